#include "documents/save_engine.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/printf.h>

#include "base/temp_dir.hpp"
#include "base/trim_text.hpp"
#include "documents/save_engine_pages.hpp"
#include "documents/save_engine_whole_file.hpp"
#include "documents/save_progress.hpp"
#include "documents/save_verification.hpp"
#include "pageimport/layer_carry_merge.hpp"
#include "pdf/file_error_text.hpp"
#include "pdf/qpdf_io.hpp"
#include "pdf/verified_output.hpp"

namespace tarvex::documents {
using pdf::BalancedMergeOptions;
using pdf::describeQpdfError;
using pdf::fileErrorText;
using pdf::MergeInput;
using pdf::mergePDFInputsBalancedProgress;
using pdf::OpenedPdf;
using pdf::openPdfBlockRead;
using pdf::replaceVerifiedOutput;
namespace fs = std::filesystem;
namespace {

constexpr const char* kNoPagesMessage = "저장할 페이지가 없습니다";
constexpr const char* kNoTargetMessage = "저장 경로가 없습니다";
constexpr const char* kTargetIsFolderFormat = "저장 경로가 폴더입니다: %s";
constexpr const char* kFolderFormat = "저장 폴더 준비 실패: %s";
constexpr const char* kWorkFolderFormat = "임시 폴더 생성 실패: %s";
constexpr const char* kTempOutputFormat = "저장 임시 파일 생성 실패: %s";
constexpr const char* kTempOutputPrepareFormat = "저장 임시 파일 준비 실패: %s";
constexpr const char* kMergePrefix = "PDF 결합 실패";
constexpr const char* kCountUnreadableFormat = "결합 결과 확인 실패: %s";
constexpr const char* kCountWrongFormat =
    "결합 결과 페이지 수가 올바르지 않습니다: 예상 %d, 결과 %d";
constexpr const char* kPrintCancelledMessage = "인쇄가 취소되었습니다";
constexpr const char* kOverSourceLossFormat =
    "원본 파일에 덮어써 저장하려 했지만 %s번 페이지를 읽지 못해 빈 페이지가 됩니다. 원본의 "
    "페이지를 잃지 않도록 저장하지 않았습니다. 다른 이름으로 저장하세요.\n오류 상세: %s";
constexpr const char* kOverFileLossFormat =
    "%s 파일을 바꾸지 않았습니다: 원본 %s을(를) 읽지 못해 %s번 페이지가 빈 페이지가 됩니다. "
    "원본을 확인하거나 새 파일로 저장하세요.\n오류 상세: %s";

constexpr const char* kChangedSourceFormat =
    "열린 뒤 다른 파일로 바뀌었거나 고쳐 쓰인 원본이라 저장하지 않았습니다: %s — 파일을 다시 "
    "열어 주세요";
constexpr const char* kPreprocessFormat = "전처리 중… (%d/%d)";
constexpr const char* kSaveStartFormat = "페이지 저장 중… (0/%d)";
constexpr const char* kSaveFormat = "페이지 저장 중… (%d/%d)";
constexpr const char* kVerifyFormat = "저장 결과 확인 중… (%d/%d)";
constexpr const char* kDoneMessage = "저장 완료";

constexpr const char* kSavedFormat = "%d페이지 PDF를 저장했습니다.";
constexpr const char* kRepairedFormat =
    " 추출 오류가 난 %s번 페이지는 PDF 구조를 자동 수정해 저장했습니다.";
constexpr const char* kRepairedDetails = "\n자동 수정 상세: ";
constexpr const char* kBlankFormat = " 추출 오류가 난 %s번 페이지는 빈 페이지로 저장했습니다.";
constexpr const char* kBlankDetails = "\n오류 상세: ";
constexpr const char* kColourFormat =
    " 회색으로 지정한 %s번 페이지는 일부 또는 전부가 컬러로 남았습니다.";
constexpr const char* kColourDetails = "\n회색 변환 상세: ";
constexpr const char* kThumbnailsFormat = " 페이지 썸네일 %d개를 포함했습니다.";

constexpr std::string_view kWorkFolderPrefix = "pdf-combine-pages-";
constexpr std::string_view kTempOutputPrefix = ".pdf-combine-save-";
constexpr fs::perms kTargetFolderPerms = fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec;

std::string trimmed(std::string_view s) {
  return std::string(trimWhiteSpace(s));
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::string joinedPositions(const std::vector<int64_t>& positions) {
  std::vector<std::string> parts;
  parts.reserve(positions.size());
  for (int64_t p : positions) parts.push_back(std::to_string(p));
  return joined(parts, ", ");
}

// One spelling of a file for "is the target one of the sources": absolute, with links and
// "." / ".." resolved as far as the file system knows them.
std::string fileIdentity(std::string_view path) {
  const std::string text = trimmed(path);
  if (text.empty()) return {};
  std::error_code ec;
  fs::path abs = fs::absolute(text, ec);
  if (ec) abs = text;
  fs::path canonical = fs::weakly_canonical(abs, ec);
  return (ec ? abs.lexically_normal() : canonical).string();
}

// The files the items name, as spelled; thousands of items name a few files.
// Refuses the save when a file the list reads is no longer the one its tab opened: its pages
// would be another file's under the tab's name.
Status checkOpenedSources(const SaveEnvironment& env, std::span<const PageItem> items) {
  if (env.openedSources == nullptr) return ok();
  std::vector<std::string> read;
  for (const PageItem& item : items) {
    if (item.isBlank || item.filePath.empty()) continue;
    if (read.empty() || read.back() != item.filePath) read.push_back(item.filePath);
  }
  if (auto changed = env.openedSources->firstChanged(read)) {
    return fail(ErrorKind::fileSystem, fmt::sprintf(kChangedSourceFormat, *changed));
  }
  return ok();
}

std::set<std::string> sourceSpellings(std::span<const PageItem> items) {
  std::set<std::string> out;
  const PageItem* previous = nullptr;
  for (const PageItem& item : items) {
    if (item.isBlank) continue;
    // Runs of pages of one file are the rule: only a change of spelling is looked up.
    if (previous != nullptr && previous->filePath == item.filePath &&
        previous->originalFilePath == item.originalFilePath) {
      continue;
    }
    previous = &item;
    out.insert(item.filePath);
    out.insert(item.originalFilePath);
  }
  return out;
}

// Whether `target` is one of the files spelled in `spellings`; resolved on disk only when asked.
bool isOneOfTheSources(const std::set<std::string>& spellings, std::string_view target) {
  const std::string wanted = fileIdentity(target);
  return !wanted.empty() && std::ranges::any_of(spellings, [&](const std::string& path) {
    return fileIdentity(path) == wanted;
  });
}

// Each non-blank item's file replaced by its font-repaired viewer copy; every distinct path
// is asked once.
std::vector<PageItem> useViewerFontFiles(std::vector<PageItem> items,
                                         const SaveServices& services) {
  if (!services.viewerFontFile) return items;
  std::map<std::string, std::string> answers;
  for (PageItem& item : items) {
    if (item.isBlank) continue;
    const std::string path = trimmed(item.filePath);
    if (path.empty()) continue;
    auto it = answers.find(path);
    if (it == answers.end()) {
      std::error_code ec;
      const fs::path abs = fs::absolute(path, ec);
      const std::string asked = ec ? path : abs.string();
      // The service answers the path itself when the file needs no repaired copy.
      std::string copy = services.viewerFontFile(asked);
      if (copy == asked) copy.clear();
      it = answers.emplace(path, std::move(copy)).first;
    }
    if (!it->second.empty()) item.filePath = it->second;
  }
  return items;
}

Status prepareTargetFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return ok();
  std::error_code created;
  fs::create_directories(folder, created);
  if (!created) fs::permissions(folder, kTargetFolderPerms, fs::perm_options::replace, ec);
  if (fs::is_directory(folder, ec)) return ok();
  const std::error_code cause = created ? created : ec;
  return fail(pdf::fileErrorKind(cause),
              fmt::sprintf(kFolderFormat, pdf::folderWriteErrorText(folder, cause)));
}

// Whether something is at `target` that a save would replace (a dangling link counts too).
bool targetExists(const fs::path& target) {
  std::error_code ec;
  return fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec;
}

// The distinct files, in first order.
std::vector<std::string> distinct(const std::vector<std::string>& files) {
  std::vector<std::string> out;
  for (const std::string& file : files) {
    if (std::ranges::find(out, file) == out.end()) out.push_back(file);
  }
  return out;
}

// The merge's (done, total) as pages of the list.
int64_t mergedPages(int64_t done, int64_t total, int64_t n) {
  if (total <= 0) return 0;
  int64_t c = done * n / total;
  if (done > 0 && c == 0) c = 1;
  return std::min(c, n);
}

std::string resultMessage(int64_t pageCount, const SavePageRecord& record, int64_t thumbnails) {
  std::string message = fmt::sprintf(kSavedFormat, pageCount);
  if (!record.repaired.empty()) {
    message += fmt::sprintf(kRepairedFormat, joinedPositions(record.repaired));
    message += kRepairedDetails + joined(record.repairDetails, " / ");
  }
  if (!record.blank.empty()) {
    message += fmt::sprintf(kBlankFormat, joinedPositions(record.blank));
    message += kBlankDetails + joined(record.blankDetails, " / ");
  }
  if (!record.leftInColour.empty()) {
    message += fmt::sprintf(kColourFormat, joinedPositions(record.leftInColour));
    message += kColourDetails + joined(record.colourDetails, " / ");
  }
  if (thumbnails > 0) message += fmt::sprintf(kThumbnailsFormat, thumbnails);
  return message;
}

// Where the layer carry-over finds the source a page file was cut from: the merge's own document
// of that file when the merge also took pages straight from it (under any spelling of the same
// file), else the one-pass parse. A page cut from a source the one pass could not read has none.
pageimport::LayerOriginLookup layerOrigins(const DirectSavePages& split,
                                           const std::map<std::string, std::string>& cutFrom,
                                           std::span<const pdf::MergedInputDocument> inputs) {
  std::map<std::string, QPDF*> byFile;
  for (const pdf::MergedInputDocument& input : inputs) {
    if (!cutFrom.contains(input.file.string())) {
      byFile.emplace(fileIdentity(input.file.string()), input.doc);
    }
  }
  // Thousands of page files are cut from a few sources: each source is looked up once.
  auto origins = std::make_shared<std::map<std::string, QPDF*>>();
  for (const auto& [file, source] : cutFrom) {
    auto [origin, added] = origins->try_emplace(source, nullptr);
    if (!added) continue;
    if (auto merged = byFile.find(fileIdentity(source)); merged != byFile.end()) {
      origin->second = merged->second;
    } else if (auto parsed = split.parsed.find(source); parsed != split.parsed.end()) {
      origin->second = parsed->second->pdf.get();
    }
  }
  return [&cutFrom, origins](const pdf::MergedInputDocument& input) -> QPDF* {
    auto source = cutFrom.find(input.file.string());
    return source == cutFrom.end() ? nullptr : origins->at(source->second);
  };
}

// The page count, sizes, fonts and thumbnails of the merged document, just before its write:
// the pages are those the writer is about to write, so nothing is parsed again for them. The
// number of thumbnails attached, or the step's error, unchanged.
Result<int64_t> finishMergedDocument(QPDF& document, std::span<const PageItem> work,
                                     const SaveServices& services) {
  const auto n = static_cast<int64_t>(work.size());
  int64_t count = 0;
  try {
    // The merge built the page tree itself: the page list is read from that tree.
    document.updateAllPagesCache();
    count = static_cast<int64_t>(document.getAllPages().size());
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, fmt::sprintf(kCountUnreadableFormat, describeQpdfError(e)));
  }
  if (count != n) return fail(ErrorKind::failed, fmt::sprintf(kCountWrongFormat, n, count));
  if (auto verified = verifySavedPageDimensions(document, work); !verified) {
    return std::unexpected(verified.error());
  }
  // Pruning only makes the file smaller: whatever it could not do leaves the fonts as they are.
  if (services.recordDocumentFonts) (void)services.recordDocumentFonts(document);
  if (!services.applySavedPageThumbnails) return 0;
  return services.applySavedPageThumbnails(document, work);
}

// The page count the written file's catalog states, read through its cross-reference table and
// trailer: the file opens, and it holds the pages its writer was given.
Result<int64_t> writtenPageCount(const fs::path& file) {
  auto opened = pdf::openPdfForPageWalk(file);
  if (!opened) return std::unexpected(opened.error());
  try {
    QPDFObjectHandle count = opened->pdf->getRoot().getKey("/Pages").getKey("/Count");
    if (!count.isInteger()) return fail(ErrorKind::damaged, "페이지 수가 없습니다");
    return count.getIntValue();
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, describeQpdfError(e));
  }
}

// Writes `document` over `file`, which it may still read from: into a new file beside it first.
Status rewriteBeside(QPDF& document, const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  auto reserved = createUniqueFileCode(folder, kTempOutputPrefix, ".pdf");
  if (!reserved) {
    return fail(
        pdf::fileErrorKind(reserved.error()),
        fmt::sprintf(kTempOutputFormat, pdf::folderWriteErrorText(folder, reserved.error())));
  }
  TempFile beside(std::move(*reserved));
  if (auto written = pdf::writePdf(document, beside.path()); !written) return written;
  std::error_code ec;
  fs::rename(beside.path(), file, ec);
  if (ec) return fail(pdf::fileErrorKind(ec), fileErrorText(beside.path(), file, ec));
  beside.release();
  return ok();
}

// Fonts and thumbnails of an output the merge did not finish in memory (fast path A's copy, a
// stand-in merge): done on its read-back (`readBack`, or a parse made here when needed) and
// written over it only when something changed. Pruning never fails the save; thumbnails do.
Result<int64_t> finishWrittenFile(const fs::path& file, std::optional<pdf::OpenedPdf> readBack,
                                  std::span<const PageItem> work, const SaveServices& services) {
  if (!services.recordDocumentFonts && !services.applySavedPageThumbnails) return 0;
  if (!readBack) {
    auto opened = openPdfBlockRead(file);
    // Unreadable for the finish only: the verified file is saved as it is, as a failed pruning
    // always left it.
    if (!opened) return 0;
    readBack = std::move(*opened);
  }
  QPDF& document = *readBack->pdf;
  bool changed = services.recordDocumentFonts && services.recordDocumentFonts(document);
  int64_t thumbnails = 0;
  if (services.applySavedPageThumbnails) {
    auto attached = services.applySavedPageThumbnails(document, work);
    if (!attached) return std::unexpected(attached.error());
    thumbnails = *attached;
    changed = changed || thumbnails > 0;
  }
  if (!changed) return thumbnails;
  // The document still reads from `file`: written beside it and renamed over it.
  if (auto written = rewriteBeside(document, file); !written) {
    if (thumbnails > 0) return std::unexpected(written.error());
    return 0;  // only pruning was lost: the file stays as verified
  }
  return thumbnails;
}

}  // namespace

Status errIfPrintCancelled(const CancelToken& cancel) {
  if (cancel.cancelled()) return fail(ErrorKind::cancelled, kPrintCancelledMessage);
  return ok();
}

bool saveItemNeedsBake(const PageItem& item) {
  return item.isBlank || item.grayscale || item.objectEditLive || normalizedRotation(item) != 0 ||
         needsVisibleFlatten(item) || trimWhiteSpace(item.filePath).empty() || item.pageNo <= 0;
}

Result<SaveResult> saveCombinedPDFToPath(const SaveEnvironment& env, std::vector<PageItem> items,
                                         std::string_view rawTarget, RecordOutput recordOutput) {
  const SaveServices& services = env.services;
  const SaveSeams& seams = services.seams;
  if (items.empty()) return fail(ErrorKind::empty, kNoPagesMessage);
  if (services.flushObjectEditItems) {
    auto flushed = services.flushObjectEditItems(std::move(items));
    if (!flushed) return std::unexpected(flushed.error());
    items = std::move(*flushed);
  }
  if (auto same = checkOpenedSources(env, items); !same) return std::unexpected(same.error());
  // The user's files as the list names them, before viewer copies stand in for them.
  const std::set<std::string> sources = sourceSpellings(items);
  const std::vector<PageItem> listed = items;
  const std::vector<PageItem> work = useViewerFontFiles(std::move(items), services);
  const auto n = static_cast<int64_t>(work.size());

  const std::string target = trimmed(rawTarget);
  if (target.empty()) return fail(ErrorKind::invalidArgument, kNoTargetMessage);
  const fs::path targetPath(target);
  {
    std::error_code ec;
    // Replacing a folder would move the user's folder aside and put a file in its place.
    if (fs::is_directory(targetPath, ec))
      return fail(ErrorKind::fileSystem, fmt::sprintf(kTargetIsFolderFormat, target));
  }
  const fs::path folder = targetPath.has_parent_path() ? targetPath.parent_path() : fs::path(".");
  if (auto ready = prepareTargetFolder(folder); !ready) return std::unexpected(ready.error());

  // Fast path A writes nothing of its own: the work folder is made only for the other route.
  std::optional<TempDir> workDir;

  emitSaveProgress(env.progress, "preprocess", 0, n, fmt::sprintf(kPreprocessFormat, 0, n));
  SavePageRecord record;
  std::vector<MergeInput> pageFiles;
  // Files cut from a source, by the cleaned path of the source they were cut from.
  std::map<std::string, std::string> cutFrom;
  const std::optional<WholeFileSource> whole = wholeFileSource(env.geometry, work, seams);
  const bool wholeFile = whole.has_value();
  DirectSavePages split;
  if (wholeFile) {
    pageFiles.push_back(MergeInput{.file = whole->file});
    emitSaveProgress(env.progress, "preprocess", n, n, fmt::sprintf(kPreprocessFormat, n, n));
  } else {
    auto made = TempDir::create(kWorkFolderPrefix);
    if (!made)
      return fail(made.error().kind, fmt::sprintf(kWorkFolderFormat, made.error().message));
    workDir.emplace(std::move(*made));
    split = directSavePages(env.progress, work, workDir->path(), seams);
    cutFrom = split.cutFrom;
    pageFiles.reserve(work.size());
    for (int64_t i = 1; i <= n; ++i) {
      if (auto cancelled = errIfPrintCancelled(env.cancel); !cancelled) {
        return std::unexpected(cancelled.error());
      }
      if (auto stopped = errIfStopped(env.stop); !stopped) return std::unexpected(stopped.error());
      emitSaveProgress(env.progress, "preprocess", i - 1, n, fmt::sprintf(kPreprocessFormat, i, n));
      const auto position = static_cast<size_t>(i - 1);
      if (auto direct = split.direct.find(position);
          direct != split.direct.end() && !direct->second.file.empty()) {
        pageFiles.push_back(direct->second);
        if (auto note = split.colourNotes.find(position); note != split.colourNotes.end()) {
          recordLeftInColour(record, i, note->second);
        }
      } else {
        auto page = prepareSavePage(work[position], i, workDir->path(), split, seams, record);
        if (!page) return std::unexpected(page.error());
        if (!work[position].isBlank) {
          cutFrom.emplace(page->file.string(), cleanedSourcePath(work[position].filePath));
        }
        if (page->document) {
          // A page held in memory is taken as page 1 of its document: a lone whole-file input
          // would be copied from a file that does not exist.
          split.parsed.emplace(page->file.string(), std::move(page->document));
          pageFiles.push_back(MergeInput{.file = page->file, .page = 1});
        } else {
          pageFiles.push_back(MergeInput{.file = std::move(page->file)});
        }
      }
      emitSaveProgress(env.progress, "preprocess", i, n, fmt::sprintf(kPreprocessFormat, i, n));
    }
  }

  // Saving over a file replaces the user's copy: a page that could not be read would be lost
  // for good (and over a source, the very page), so that save is refused instead of completed
  // with blank pages. A new file only adds, and tells which pages are blank.
  if (!record.blank.empty()) {
    if (isOneOfTheSources(sources, target)) {
      return fail(ErrorKind::damaged,
                  fmt::sprintf(kOverSourceLossFormat, joinedPositions(record.blank),
                               joined(record.blankDetails, " / ")));
    }
    if (targetExists(targetPath)) {
      return fail(
          ErrorKind::damaged,
          fmt::sprintf(kOverFileLossFormat, target, joined(distinct(record.blankSources), ", "),
                       joinedPositions(record.blank), joined(record.blankDetails, " / ")));
    }
  }

  if (auto cancelled = errIfPrintCancelled(env.cancel); !cancelled) {
    return std::unexpected(cancelled.error());
  }
  if (auto stopped = errIfStopped(env.stop); !stopped) return std::unexpected(stopped.error());
  emitSaveProgress(env.progress, "save", 0, n, fmt::sprintf(kSaveStartFormat, n));

  auto reserved = seams.createOutput ? seams.createOutput(folder)
                                     : createUniqueFileCode(folder, kTempOutputPrefix, ".pdf");
  if (!reserved) {
    return fail(
        pdf::fileErrorKind(reserved.error()),
        fmt::sprintf(kTempOutputFormat, pdf::folderWriteErrorText(folder, reserved.error())));
  }
  TempFile tmp(std::move(*reserved));
  // The merge of one whole file is a byte copy, which fast path A makes straight into the
  // reserved file: the copy is compared with its source below, so the merge's own checks and
  // temporary file would only repeat that. Any other merge writes the file itself, so only the
  // name is kept.
  const bool copyDirectly = wholeFile && !seams.merge;
  if (!copyDirectly) {
    std::error_code ec;
    fs::remove(tmp.path(), ec);
    if (ec) {
      return fail(pdf::fileErrorKind(ec),
                  fmt::sprintf(kTempOutputPrepareFormat, fileErrorText(tmp.path(), ec)));
    }
  }

  BalancedMergeOptions options;
  options.layers.attachToMerged = [&](QPDF& merged,
                                      std::span<const pdf::MergedInputDocument> inputs) {
    pageimport::attachMergedOptionalContent(merged, inputs, layerOrigins(split, cutFrom, inputs));
    return ok();
  };
  options.parsedInput = [&split](const fs::path& file) -> std::shared_ptr<OpenedPdf> {
    auto it = split.parsed.find(file.string());
    return it == split.parsed.end() ? nullptr : it->second;
  };
  // Fast path A knows the file's pages; the copy itself is compared with it below.
  options.singleInputValidated = wholeFile;
  options.progress = [&](int64_t done, int64_t total) {
    const int64_t c = mergedPages(done, total, n);
    emitSaveProgress(env.progress, "save", c, n, fmt::sprintf(kSaveFormat, c, n));
  };
  // The merged document is checked, pruned and given its thumbnails just before its one write,
  // so the output is never parsed again for them nor rewritten. An error of those steps is the
  // save's own, not the merge's.
  int64_t thumbnails = 0;
  bool finishedInMemory = false;
  std::optional<Error> finishError;
  options.beforeWrite = [&](QPDF& document) -> Status {
    auto finished = finishMergedDocument(document, work, services);
    if (!finished) {
      finishError = finished.error();
      return std::unexpected(finished.error());
    }
    thumbnails = *finished;
    finishedInMemory = true;
    return ok();
  };
  Status merged;
  if (copyDirectly) {
    std::error_code ec;
    fs::copy_file(whole->file, tmp.path(), fs::copy_options::overwrite_existing, ec);
    merged = ec ? fail(pdf::fileErrorKind(ec), fileErrorText(whole->file, tmp.path(), ec)) : ok();
    if (merged) options.progress(1, 1);
  } else if (seams.merge) {
    std::vector<fs::path> files;
    files.reserve(pageFiles.size());
    for (const MergeInput& input : pageFiles) files.push_back(input.file);
    merged = seams.merge(files, tmp.path(), options);
  } else {
    merged = mergePDFInputsBalancedProgress(pageFiles, tmp.path(), options);
  }
  if (!merged) {
    if (finishError) return std::unexpected(*finishError);
    return failWrapped(kMergePrefix, merged.error());
  }
  // The sources' documents are not needed any more.
  split = DirectSavePages{};

  emitSaveProgress(env.progress, "verify", n, n, fmt::sprintf(kVerifyFormat, n, n));
  int64_t count = 0;
  if (finishedInMemory) {
    // Pages and sizes were checked in the document as written; the file is read back only as
    // far as its cross-reference table, trailer and page count.
    auto written = writtenPageCount(tmp.path());
    if (!written)
      return fail(written.error().kind,
                  fmt::sprintf(kCountUnreadableFormat, written.error().message));
    count = *written;
    if (count != n) return fail(ErrorKind::failed, fmt::sprintf(kCountWrongFormat, n, count));
  } else {
    // A byte copy of fast path A has the source's pages exactly when it has the source's bytes;
    // an output the merge did not check (a stand-in merge) is read back for its pages and sizes.
    std::optional<pdf::OpenedPdf> readBack;
    if (wholeFile) {
      if (auto same = verifyWholeFileCopy(tmp.path(), *whole); !same) {
        return fail(same.error().kind, fmt::sprintf(kCountUnreadableFormat, same.error().message));
      }
      count = static_cast<int64_t>(whole->pageDims.size());
      if (count != n) return fail(ErrorKind::failed, fmt::sprintf(kCountWrongFormat, n, count));
      if (auto verified = verifySavedPageDimensions(whole->pageDims, work); !verified) {
        return std::unexpected(verified.error());
      }
    } else {
      auto opened = openPdfBlockRead(tmp.path());
      if (!opened)
        return fail(opened.error().kind,
                    fmt::sprintf(kCountUnreadableFormat, opened.error().message));
      readBack = std::move(*opened);
      try {
        count = static_cast<int64_t>(readBack->pdf->getAllPages().size());
      } catch (const std::exception& e) {
        return fail(pdf::qpdfError(e).kind,
                    fmt::sprintf(kCountUnreadableFormat, describeQpdfError(e)));
      }
      if (count != n) return fail(ErrorKind::failed, fmt::sprintf(kCountWrongFormat, n, count));
      if (auto verified = verifySavedPageDimensions(*readBack->pdf, work); !verified) {
        return std::unexpected(verified.error());
      }
    }
    auto finished = finishWrittenFile(tmp.path(), std::move(readBack), work, services);
    if (!finished) return std::unexpected(finished.error());
    thumbnails = *finished;
  }

  // A source replaced while the pages were read may have given the new file's pages.
  if (auto same = checkOpenedSources(env, listed); !same) return std::unexpected(same.error());
  const Status replaced = seams.replaceOutput ? seams.replaceOutput(tmp.path(), targetPath)
                                              : replaceVerifiedOutput(tmp.path(), targetPath);
  if (!replaced) return std::unexpected(replaced.error());
  tmp.release();
  if (env.openedSources != nullptr) env.openedSources->renew(target);

  if (recordOutput == RecordOutput::yes && env.markSavedOutput) env.markSavedOutput(target);
  emitSaveProgress(env.progress, "done", n, n, kDoneMessage);
  return SaveResult{.success = true,
                    .filePath = target,
                    .pageCount = count,
                    .message = resultMessage(count, record, thumbnails),
                    .blankFallbackPages = record.blank};
}

}  // namespace tarvex::documents
