// The save engine: a page list into one verified PDF file at a target path.
//
// Every save of the program runs through `saveCombinedPDFToPath`: Save, Save As, selected and
// dragged pages, and the print file. The user's files are only read. The engine either reuses a
// source as it is (the list is exactly one file's pages in order: one file copy), or merges the
// list in balanced groups: unchanged pages straight from their sources, every other position as
// a one-page document prepared in memory (named in a private work folder, written there only
// when a step works on files alone). It checks page count and page sizes against the list in
// the merged document just before its one write, with the fonts pruned and the thumbnails
// attached there too, reads back from the written file only its page count, and only then renames
// the result onto the target, through a temporary file beside it (".pdf-combine-save-*"). The old
// target stays whole until that rename and comes back when it fails. A page that cannot be read
// becomes a blank page of its displayed size and is named in the result message and in the result's
// `blankFallbackPages`, except when the target exists already (it may be one of the sources): then
// the save is refused and names the sources that could not be read, so no file the user has is ever
// replaced by one that lost pages.
//
// Each source file is parsed once per save for its page count and all the pages the list asks
// of it (one pass), never once per page; the merge takes the pages from that same parse. The
// copy of the one-file route is verified against its source byte for byte, with page count and
// sizes from the document cache's geometry of the unchanged file (read from the file when the
// cache holds none), so that route never reads a page tree of thousands of pages twice.
//
// Thread rules: runs on the calling operation's task and holds no lock of its own; what it
// borrows from the application (SaveEnvironment) guards itself. Saves may run at the same time:
// their work folders and temporary files have random names. Two saves onto the same target are
// not guarded against each other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.hpp"
#include "core/cancel_token.hpp"
#include "core/opened_sources.hpp"
#include "core/page_item.hpp"
#include "core/progress.hpp"
#include "core/visible_info_store.hpp"
#include "pdf/balanced_merge.hpp"

class QPDF;

namespace tarvex::documents {

// Seams of the file system for faults no test disk produces on demand, and a counter of source
// parses. Unset: the real steps.
struct SaveSeams {
  // Stands in for the balanced merge into the temporary output (a disk that fills up); `inputs`
  // names the file of each merge input in list order.
  std::function<Status(std::span<const std::filesystem::path> inputs,
                       const std::filesystem::path& output,
                       const pdf::BalancedMergeOptions& options)>
      merge;
  // Stands in for the exclusive creation of the temporary output in the target's folder (a
  // folder one may not write to, a read-only file system): the new file, or the system's error.
  std::function<std::expected<std::filesystem::path, std::error_code>(
      const std::filesystem::path& folder)>
      createOutput;
  // Stands in for moving the verified temporary output onto the target.
  std::function<Status(const std::filesystem::path& tmp, const std::filesystem::path& target)>
      replaceOutput;
  // Told of every parse of a source file for its pages: once per source split, once per page
  // that has to be extracted on its own.
  std::function<void(const std::filesystem::path& source)> onSourceParsed;
  // Told when fast path A reads its source's page tree because the geometry cache holds nothing
  // trusted for the file as it is on disk.
  std::function<void(const std::filesystem::path& source)> onWholeFileTreeRead;
  // Told of every one-page file a save writes to hand a page on: only a page whose bake works on
  // files alone is written.
  std::function<void(const std::filesystem::path& file)> onPageFileWritten;
  // Stands in for the in-memory bake of a changed page's crop window and scale (content it
  // cannot rewrite, which no test file makes fail there alone): whether it baked `page`.
  std::function<bool(QPDF& page, const PageItem& item)> bakeInMemory;
};

// What later subsystems lend the engine (their services in `Services`, saveServicesOf in
// documents_operations.hpp). An unset member is that service's absent form, which changes nothing:
// no live object edits to commit, no font-repaired copies, no unused fonts removed, no thumbnails
// written.
struct SaveServices {
  // Replaces every item with `objectEditLive` by the item of its committed result file.
  std::function<Result<std::vector<PageItem>>(std::vector<PageItem>)> flushObjectEditItems;
  // The font-repaired viewer copy of an absolute PDF path, or the path itself.
  std::function<std::string(const std::string& absolutePath)> viewerFontFile;
  // Removes font resources that no content selects from the merged document before its one
  // write (fast path A: from its verified copy, rewritten only when this removed any); true
  // when it removed any.
  std::function<bool(QPDF& document)> recordDocumentFonts;
  // Attaches the list's thumbnails to the merged document before its one write (fast path A:
  // to its verified copy, then rewritten), page i belonging to item i; how many.
  std::function<Result<int64_t>(QPDF& document, std::span<const PageItem> items)>
      applySavedPageThumbnails;

  SaveSeams seams;
};

// What one save borrows from the application (documents_operations.hpp makes it of `App`).
struct SaveEnvironment {
  // Where the steps are reported: "preprocess", "save", "verify", "done" (save_progress.hpp).
  ProgressSink& progress;
  // Stops the save between steps; a print job hands its own, every other save one nobody
  // cancels.
  CancelToken cancel;
  // The program's shut-down: stops the save between its pages (kStoppedByShutdown).
  CancelToken stop;
  // The page geometry the whole-file route trusts when it describes the file as it is.
  VisibleInfoStore& geometry;
  // Records the target as the last saved output, for saves that mark it; unset: not recorded.
  std::function<void(std::string_view target)> markSavedOutput;
  // The identities the sources had when their tabs opened them: a source replaced since is
  // refused by name, and a target that is one of them is recorded as written. Unset: unchecked.
  OpenedSources* openedSources = nullptr;
  SaveServices services;
};

// Whether a save records its target as the last saved output (Save and Save As do; copies of
// pages, dragged pages and print files do not).
enum class RecordOutput { no, yes };

// Saves `items` in list order to `target` (trimmed), with the environment's services. With
// `RecordOutput::yes` the target becomes the recorded last saved output. A source file that is
// no longer the file its tab opened is refused by name, before anything is written and again
// before the target is replaced. The result's message tells of repaired pages, blank pages,
// pages left in colour and thumbnails. Errors carry the step's Korean message; after any error
// the target is as it was and no work folder or temporary output is left.
[[nodiscard]] Result<SaveResult> saveCombinedPDFToPath(const SaveEnvironment& env,
                                                       std::vector<PageItem> items,
                                                       std::string_view target,
                                                       RecordOutput record);

// True when the item cannot be taken unchanged from its source: blank, gray-marked, live in an
// object edit, turned, cropped or scaled, without a file or without a page number.
bool saveItemNeedsBake(const PageItem& item);

// Fast path B and the one pass over each source. `direct` maps a list position (0-based) of an
// item that needs no baking, only turning or only gray to its merge input: a one-page file, a
// page of its source (turned by the merge), or a page of the source's gray document; a source
// that cannot be read leaves its items out. Nothing is written: a gray document's name in a
// "src-*" folder of `workFolder` stands for the converted document in `parsed`. `parsed` keeps
// each source's document (closed between reads), and each gray document, for the merge and for
// the pages cut from it in memory (the save adds those too), so no file is parsed twice in one
// save, and for the layer carry-over, which points the layers of documents cut from a source
// back at that source's own; `cutFrom` names the source (cleaned path) of each such document
// that `direct` hands to the merge. `colourNotes` tells, by position, what the gray conversion
// left in colour.
struct DirectSavePages {
  std::map<size_t, pdf::MergeInput> direct;
  std::map<std::string, std::shared_ptr<pdf::OpenedPdf>> parsed;
  std::map<std::string, std::string> cutFrom;
  std::map<size_t, std::string> colourNotes;
};
DirectSavePages directSavePages(ProgressSink& progress, std::span<const PageItem> workList,
                                const std::filesystem::path& workFolder, const SaveSeams& seams);

// "인쇄가 취소되었습니다" once `cancel` was cancelled (only a print job cancels a save); no error
// otherwise.
[[nodiscard]] Status errIfPrintCancelled(const CancelToken& cancel);

}  // namespace tarvex::documents
