// The PDF files the program is started with, and those of every later start.
//
// Arguments come from the desktop's open-with command, a file association or a drag onto the
// program's icon: quoted or not, plain paths or file URLs, relative to the folder the start ran
// in. They are turned into a list of existing PDF files (options, which start with "-", are
// skipped; absolute paths start with "/" here and are kept) and handed to the page, which opens
// each in a tab: on request (`GetLaunchFilePaths`), when the page has loaded
// (`emitThisStartsLaunchFiles`, from the shell's `domReady`) and when a second start hands its
// arguments over. The event sent when the page has loaded is marked as this start's command line,
// so the page, which also asks for it, opens it once whichever reaches it first.
//
// Thread rules: the launch record (`App::launch`) is read by `readLaunchRecord` at the top of
// main, stored before any other thread uses `App`, and only read afterwards. Everything else is
// pure or sends events.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "shell/single_instance.hpp"

namespace tarvex::shell {

// The working folder, the program's folder and the arguments of this start.
LaunchRecord readLaunchRecord(int argc, const char* const* argv);

// Quotes and surrounding white space removed; a file URL ("file:///a%20b.pdf",
// "file://localhost/...") becomes its local path, decoded once. A file URL naming another host
// has no local path here and gives "". Other text is returned as it is.
std::string normalizeLaunchArg(std::string_view text);

// The last extension of the name, trailing dots ignored, is ".pdf" in any letter case.
bool looksLikePDFPath(std::string_view path);

struct ResolvedLaunchPath {
  std::string path;  // absolute and cleaned; "" when the argument normalises to nothing
  bool wasAbsolute = false;
};

// The normalised argument, joined to `base` when relative and `base` is not blank, made
// absolute and cleaned.
ResolvedLaunchPath resolveLaunchPath(std::string_view argument, std::string_view base);

// Every text of the lists in order, trimmed, without empty ones and repeats (exact comparison).
std::vector<std::string> uniqueStrings(const std::vector<std::vector<std::string>>& lists);

// The existing PDF files the arguments name, tried against every base folder (and the current
// working folder) in order; a file named twice, in any spelling that resolves to it, comes
// once. When nothing is found and several arguments were given, they are tried once more
// joined by spaces (a path with spaces that reached the program unquoted).
std::vector<std::string> collectLaunchFilePaths(const std::vector<std::string>& arguments,
                                                const std::vector<std::string>& bases);

// Bound operation: the launch files of this start. Never fails.
std::vector<std::string> GetLaunchFilePaths(App& app);

// Where the files of a "launch:open-files" event come from.
enum class LaunchSource { commandLine, laterStart };

// Sends "launch:open-files" {"paths": [...]}, with "commandLine": true for this start's own
// files; nothing without a shell context or paths.
void emitLaunchFiles(App& app, const std::vector<std::string>& paths,
                     LaunchSource source = LaunchSource::laterStart);

// The single-instance callback: shows the window and sends the later start's files, resolved
// against its working folder as well as this start's. Dropped while there is no context.
void onSecondInstanceLaunch(App& app, const SecondInstanceData& data);

// Adds "GetLaunchFilePaths".
void registerLaunchFileOperations(OperationTable& table);

// Sends this start's launch files, marked as the command line (once the page has loaded).
void emitThisStartsLaunchFiles(App& app);

}  // namespace tarvex::shell
