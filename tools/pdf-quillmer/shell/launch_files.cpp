/*
 * Turns raw start arguments into existing PDF paths and sends them to the page. Each argument is
 * normalised, resolved against a list of folders, checked by name and on disk, and kept once per
 * file. This start's arguments come from the record in App, which has to be filled before they are
 * asked for; a later start brings its own arguments and working folder. Both ways end in
 * emitLaunchFiles, which needs a shell context and at least one path.
 */
#include "shell/launch_files.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"

namespace tarvex::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLaunchEvent = "launch:open-files";

// Removes whole runs at both ends, paired or not: two quotes before a name and one after it all
// go.
std::string_view stripAll(std::string_view s, char quote) {
  while (!s.empty() && s.front() == quote) s.remove_prefix(1);
  while (!s.empty() && s.back() == quote) s.remove_suffix(1);
  return s;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; nothing when an escape is broken.
std::optional<std::string> percentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two more characters must follow the percent sign: "%2" at the end of the text fails here,
    // while "%20" passes.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hexValue(s[i + 1]);
    const int lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    // Steps over both digits, so a decoded percent sign is not read again: "%2520" gives "%20",
    // not a space.
    i += 2;
  }
  return out;
}

// The local path of a "file:" URL: "" for another host, nothing when it does not parse.
std::optional<std::string> fileUrlPath(std::string_view url) {
  // The caller has already matched the five characters of the scheme in any letter case; substr
  // would throw on a shorter text.
  std::string_view rest = url.substr(5);  // after "file:"
  // The query and the fragment are no part of the path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string_view host;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    host = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  if (!rest.starts_with("/")) return std::nullopt;
  // Decoding comes before the host check, so a broken escape gives nothing even for another host,
  // and the caller then keeps the text as written.
  auto path = percentDecoded(rest);
  if (!path) return std::nullopt;
  // A network path has no meaning on this system's file tree.
  if (!host.empty() && lowerAscii(host) != "localhost") return std::string();
  return path;
}

// The form under which two spellings of one file compare equal.
std::string fileKey(const std::string& path) {
  std::error_code ec;
  // Follows links in the part of the path that exists, so a link and its target share one key. If
  // that fails, the path is only tidied as text.
  const fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? fs::path(path).lexically_normal().string() : canonical.string();
}

}  // namespace

LaunchRecord readLaunchRecord(int argc, const char* const* argv) {
  LaunchRecord record;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (!ec) record.startupWorkingDir = cwd.string();
  // Both calls set ec afresh, so an unreadable working folder does not stop the program's folder
  // from being recorded. A field whose call failed stays empty.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) record.programDir = program.parent_path().string();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // The raw command line of other systems adds nothing here: argv is the command line.
  record.launchArgs = uniqueStrings({args});
  return record;
}

std::string normalizeLaunchArg(std::string_view text) {
  // Double quotes go first and the trim then exposes single quotes inside them, so "  '/a.pdf'  "
  // in double quotes ends as /a.pdf.
  text = trimWhiteSpace(stripAll(text, '"'));
  text = trimWhiteSpace(stripAll(text, '\''));
  if (text.empty()) return {};
  if (lowerAscii(text.substr(0, 5)) == "file:") {
    // An empty path, from a URL naming another host, is returned as it is; text that did not parse
    // falls through and is kept unchanged.
    if (auto path = fileUrlPath(text)) return *path;
  }
  return std::string(text);
}

bool looksLikePDFPath(std::string_view path) {
  while (!path.empty() && path.back() == '.') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "/a.pdf/file" the name has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return false;
  }
  return lowerAscii(path.substr(dot)) == ".pdf";
}

ResolvedLaunchPath resolveLaunchPath(std::string_view argument, std::string_view base) {
  const std::string normalized = normalizeLaunchArg(argument);
  if (normalized.empty()) return {};
  ResolvedLaunchPath out;
  out.wasAbsolute = normalized.starts_with('/');
  fs::path path(normalized);
  const std::string_view cleanBase = trimWhiteSpace(base);
  if (!out.wasAbsolute && !cleanBase.empty()) path = fs::path(std::string(cleanBase)) / path;
  std::error_code ec;
  // Does not need the file to exist. A path still relative here, because the base was blank, is
  // taken from the current working folder.
  const fs::path absolute = fs::absolute(path, ec);
  if (!ec) path = absolute;
  // Works on the text alone: "/x/./../first//a.pdf" becomes "/first/a.pdf" without looking at
  // links. The loop below drops trailing slashes but leaves the root "/" intact.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  out.path = std::move(text);
  return out;
}

std::vector<std::string> uniqueStrings(const std::vector<std::vector<std::string>>& lists) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& list : lists) {
    for (const auto& item : list) {
      const std::string_view text = trimWhiteSpace(item);
      // The set's std::less<> allows a lookup by string_view, so a repeat costs no new string.
      if (text.empty() || seen.contains(text)) continue;
      seen.emplace(text);
      out.emplace_back(text);
    }
  }
  return out;
}

std::vector<std::string> collectLaunchFilePaths(const std::vector<std::string>& arguments,
                                                const std::vector<std::string>& bases) {
  std::vector<std::string> folders;
  for (const auto& base : bases) {
    if (const auto text = trimWhiteSpace(base); !text.empty()) folders.emplace_back(text);
  }
  std::error_code ec;
  // The current folder goes last, so matches from the given bases come first in the result.
  if (const fs::path cwd = fs::current_path(ec); !ec) folders.push_back(cwd.string());
  // With no folder at all, one blank entry keeps the loops below running, so absolute arguments
  // are still tried.
  if (folders.empty()) folders.emplace_back();

  std::vector<std::string> found;
  std::set<std::string> seen;
  auto add = [&](const std::string& path) {
    if (path.empty() || !looksLikePDFPath(path)) return;
    std::error_code statusError;
    const auto status = fs::status(path, statusError);  // follows links
    // Anything that exists and is no folder passes, and a folder named "x.pdf" is refused here.
    if (statusError || !fs::exists(status) || fs::is_directory(status)) return;
    // The key is recorded after the file is known to exist. The list keeps the spelling that came
    // first, not the canonical one.
    if (!seen.insert(fileKey(path)).second) return;
    found.push_back(path);
  };

  std::vector<std::string> plain;  // the arguments that are not options, normalised
  for (const auto& argument : arguments) {
    if (argument.empty() || argument.front() == '-') continue;
    // There is no stop at the first match: "a.pdf" present in two folders gives two paths. An
    // absolute argument resolves alike for each folder and is kept once.
    for (const auto& folder : folders) add(resolveLaunchPath(argument, folder).path);
    if (std::string normalized = normalizeLaunchArg(argument); !normalized.empty()) {
      plain.push_back(std::move(normalized));
    }
  }
  // "/d/My" and "Docs/c.pdf" become "/d/My Docs/c.pdf". One argument alone is not retried, as
  // joining would change nothing, and one file found earlier rules the retry out.
  if (found.empty() && plain.size() >= 2) {
    std::string joined;
    for (const auto& part : plain) {
      if (!joined.empty()) joined += ' ';
      joined += part;
    }
    for (const auto& folder : folders) add(resolveLaunchPath(joined, folder).path);
  }
  return found;
}

// Nothing is cached: each call looks at the disk again, so the answer changes when a file is
// removed or created.
std::vector<std::string> GetLaunchFilePaths(App& app) {
  const LaunchRecord& record = app.launch;
  return collectLaunchFilePaths(record.launchArgs,
                                uniqueStrings({{record.startupWorkingDir, record.programDir}}));
}

void emitLaunchFiles(App& app, const std::vector<std::string>& paths, LaunchSource source) {
  if (paths.empty() || !app.context()) return;
  nlohmann::json payload{{"paths", paths}};
  // For a later start the key is left out rather than sent as false.
  if (source == LaunchSource::commandLine) payload["commandLine"] = true;
  app.emit(kLaunchEvent, payload);
}

void onSecondInstanceLaunch(App& app, const SecondInstanceData& data) {
  const auto ctx = app.context();
  if (!ctx) return;
  // Comes before the paths are resolved, so a second start without usable files still brings the
  // window up.
  ctx->showAndRaise();
  const LaunchRecord& record = app.launch;
  emitLaunchFiles(app, collectLaunchFilePaths(
                           data.args, uniqueStrings({{record.startupWorkingDir, record.programDir,
                                                      data.workingDirectory}})));
}

void registerLaunchFileOperations(OperationTable& table) {
  table.add("GetLaunchFilePaths", {}, &GetLaunchFilePaths);
}

void emitThisStartsLaunchFiles(App& app) {
  emitLaunchFiles(app, GetLaunchFilePaths(app), LaunchSource::commandLine);
}

}  // namespace tarvex::shell
