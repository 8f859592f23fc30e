/*
 * Joins a list of PDFs into one registered working file. Each input is checked and opened once;
 * unreadable ones are set aside with a reason, and the opened documents are kept so that the page
 * count, the duplex filler and the merge all use the same read. The merge list is built from those
 * files, with blank pages put between them for duplex, and written over a reserved temporary name.
 * Ownership of that file passes to the registry only after the result has been opened and counted,
 * so an earlier failure leaves no entry behind.
 */
#include "documents/combine.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/printf.h>

#include "base/temp_dir.hpp"
#include "base/trim_text.hpp"
#include "base/units.hpp"
#include "core/working_files.hpp"
#include "pdf/balanced_merge.hpp"
#include "pdf/blank_pdf.hpp"
#include "pdf/block_file_source.hpp"
#include "pdf/page_geometry.hpp"
#include "pdf/pdf_path_check.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;

// User-visible texts. A format's placeholders must keep their number and order, since the
// arguments are matched by position at run time.
constexpr const char* kNoFilesMessage = "결합할 PDF 파일이 없습니다";
constexpr const char* kNoneReadableFormat = "결합할 PDF 파일을 하나도 읽지 못했습니다: %s";
constexpr const char* kSkippedFormat = "%s: %s";
constexpr const char* kBlankFolderMessage = "양면 맞춤 임시 폴더 생성 실패";
constexpr const char* kPageCountFormat = "%s 페이지 수 확인 실패: %s";
constexpr const char* kLastPageSizeFormat = "%s 마지막 페이지 크기 확인 실패";
constexpr const char* kBlankPageFormat = "%s 양면 맞춤 빈 페이지 생성 실패: %s";
constexpr const char* kWorkingFileMessage = "작업 PDF 준비 실패";
constexpr const char* kMergeMessage = "작업 PDF 결합 실패";
constexpr const char* kCheckMessage = "작업 PDF 확인 실패";
constexpr const char* kSummaryFormat = "%d개 파일을 %d페이지 작업 PDF로 결합했습니다.";
constexpr const char* kPaddedFormat =
    "%s 홀수 파일 %d개에 마지막 페이지와 같은 크기의 빈 페이지를 추가했습니다.";
constexpr std::string_view kCombinePhase = "combine";
constexpr const char* kBlankNameFormat = "blank-%06d.pdf";

std::string baseName(const fs::path& path) {
  return path.filename().string();
}

// The number of pages of an opened document; qpdf's failure as text.
Result<int64_t> countPages(pdf::OpenedPdf& opened) {
  // Walking the page tree can throw on a damaged file, so the exception is turned into an error
  // result here and callers need no handler.
  try {
    return static_cast<int64_t>(opened.pdf->getAllPages().size());
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

Result<int64_t> countPagesOfFile(const fs::path& path) {
  auto opened = pdf::openPdfBlockRead(path);
  if (!opened) return std::unexpected(opened.error());
  return countPages(*opened);
}

// A file of the list, read once; the merge takes its pages from this read.
struct ReadFile {
  // The trimmed path, also used as the lookup key when the merge asks for a parsed input, so the
  // merge list must carry this same value.
  fs::path file;
  // Shared, because the merge is handed the same parsed document; entries are added only after a
  // successful open, so it is set for every file in the list.
  std::shared_ptr<pdf::OpenedPdf> opened;
};

// The files of `paths` that can be read, in order; the others go to `skipped` with their reason.
std::vector<ReadFile> readFiles(const std::vector<std::string>& paths,
                                std::vector<SkippedFile>& skipped, ErrorKind& firstKind) {
  std::vector<ReadFile> files;
  for (const std::string& path : paths) {
    const std::string trimmed(trimWhiteSpace(path));
    // Called on the spot, so that a failed path check and a failed open both end in the single
    // skip branch below.
    auto readable = [&]() -> Result<std::shared_ptr<pdf::OpenedPdf>> {
      if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
      auto opened = pdf::openPdfBlockRead(trimmed);
      if (!opened) return std::unexpected(opened.error());
      // Kept until the merge: closed between reads, so a long list holds no open files.
      if (opened->blockFile) opened->blockFile->closeBetweenReads();
      return std::make_shared<pdf::OpenedPdf>(std::move(*opened));
    }();
    if (!readable) {
      // Must be tested before the push: only the first skipped file sets the kind, which becomes
      // the kind of the whole call if nothing can be read.
      if (skipped.empty()) firstKind = readable.error().kind;
      skipped.push_back(SkippedFile{.filePath = trimmed, .reason = readable.error().message});
      continue;
    }
    files.push_back(ReadFile{.file = trimmed, .opened = std::move(*readable)});
  }
  return files;
}

// The duplex filler for one file: a blank page of its last page's size when its count is odd.
Result<std::optional<fs::path>> duplexBlankFor(const ReadFile& read, const fs::path& folder,
                                               int fileNumber) {
  const std::string name = baseName(read.file);
  auto count = countPages(*read.opened);
  if (!count)
    return fail(count.error().kind, fmt::sprintf(kPageCountFormat, name, count.error().message));
  // An even count needs no filler, and a file of 0 pages counts as even. A 3-page file goes on to
  // get one, so the next file starts on page 5.
  if (*count % 2 == 0) return std::optional<fs::path>();

  auto sizes = pdf::pageMediaDims(*read.opened->pdf);
  // The sizes must cover every counted page, otherwise `back()` would give the size of some
  // earlier page or, on an empty list, read nothing valid.
  if (!sizes || static_cast<int64_t>(sizes->size()) < *count || sizes->empty()) {
    return fail(ErrorKind::damaged, fmt::sprintf(kLastPageSizeFormat, name));
  }
  const pdf::PageSizePt last = sizes->back();
  // The name uses the file's position in the list, so two inputs with the same base name get
  // separate fillers: number 3 gives "blank-000003.pdf".
  const fs::path blank = folder / fmt::sprintf(kBlankNameFormat, fileNumber);
  // Page sizes are in points but the blank is made in millimetres: a width of 612 pt becomes 215.9
  // mm.
  if (auto made = pdf::createBlankPDF(blank, units::ptToMM(last.width), units::ptToMM(last.height));
      !made) {
    return fail(made.error().kind, fmt::sprintf(kBlankPageFormat, name, made.error().message));
  }
  return std::optional<fs::path>(blank);
}

}  // namespace

Result<SaveResult> prepareCombinedPDF(WorkingFileList registry, std::vector<std::string> paths,
                                      bool duplex, ProgressSink& progress) {
  if (paths.empty()) return fail(ErrorKind::empty, kNoFilesMessage);
  std::vector<SkippedFile> skipped;
  // The starting value is never reported: `paths` is not empty here, so having no readable file
  // means at least one was skipped and set the kind.
  ErrorKind firstKind = ErrorKind::failed;
  const std::vector<ReadFile> files = readFiles(paths, skipped, firstKind);
  if (files.empty()) {
    std::vector<std::string> lines;
    for (const SkippedFile& file : skipped) {
      lines.push_back(fmt::sprintf(kSkippedFormat, baseName(file.filePath), file.reason));
    }
    std::string all;
    // The separator goes in front of every line but the first, giving "a.pdf: reason / b.pdf:
    // reason".
    for (const std::string& line : lines) all += (all.empty() ? "" : " / ") + line;
    return fail(firstKind, fmt::sprintf(kNoneReadableFormat, all));
  }
  const int64_t fileCount = static_cast<int64_t>(files.size());

  // The blank fillers live only as long as this call: the merge copies their pages.
  std::optional<TempDir> blankFolder;
  std::vector<fs::path> mergeList;
  int64_t blanks = 0;
  if (!duplex) {
    for (const ReadFile& read : files) mergeList.push_back(read.file);
  } else {
    auto folder = TempDir::create("pdf-merge-duplex-blanks-");
    if (!folder) return failWrapped(kBlankFolderMessage, folder.error());
    blankFolder.emplace(std::move(*folder));
    // Each filler goes directly after its file. Files of 3, 4 and 5 pages give file, blank, file,
    // file, blank: `blanks` is 2 and the result has 14 pages.
    for (size_t i = 0; i < files.size(); ++i) {
      mergeList.push_back(files[i].file);
      auto blank = duplexBlankFor(files[i], blankFolder->path(), static_cast<int>(i + 1));
      if (!blank) return std::unexpected(blank.error());
      if (*blank) {
        mergeList.push_back(**blank);
        ++blanks;
      }
    }
  }

  // The reserved name stays taken by its empty file until the merge renames its result onto
  // it; every failure from here on removes it.
  auto reserved = createUniqueFile("pdf-merge-working-", ".pdf");
  if (!reserved) return failWrapped(kWorkingFileMessage, reserved.error());
  TempFile working(*reserved);

  pdf::BalancedMergeOptions options;
  // A filler is not among the files read, so it yields null. A path listed twice finds its first
  // read both times. The lambda holds a reference, which is fine because `files` outlives the
  // merge call.
  options.parsedInput = [&files](const fs::path& file) -> std::shared_ptr<pdf::OpenedPdf> {
    for (const ReadFile& read : files) {
      if (read.file == file) return read.opened;
    }
    return nullptr;
  };
  // The merge counts its steps over every level of its tree; the user counts files.
  options.progress = [&progress, fileCount](int64_t done, int64_t total) {
    // Whole-number division rounds down, so the last file counts as done only at the last step:
    // with 3 files and 8 steps, step 4 reports 1, step 7 reports 2 and step 8 reports 3. A total
    // of 0 reports 0 instead of dividing.
    const int64_t filesDone = total > 0 ? done * fileCount / total : 0;
    progress.report(Progress{.phase = kCombinePhase, .current = filesDone, .total = fileCount});
  };
  if (auto merged = pdf::mergePDFFilesBalancedProgress(mergeList, working.path(), options);
      !merged) {
    return failWrapped(kMergeMessage, merged.error());
  }
  // Counted from the written file and not summed from the inputs, which also proves that the
  // result opens. The fillers are part of this count.
  auto pageCount = countPagesOfFile(working.path());
  if (!pageCount) return failWrapped(kCheckMessage, pageCount.error());

  // From here the file is no longer removed on leaving the function. This must come after the last
  // step that can return an error, and the registry takes over at once so that a clean-up can find
  // the file.
  const std::string workingPath = working.release().string();
  registerEditResultPDF(registry, workingPath);

  std::string message = fmt::sprintf(kSummaryFormat, fileCount, *pageCount);
  // The padded text wraps the finished summary as its first argument, so the order of these two
  // lines matters.
  if (blanks >= 1) message = fmt::sprintf(kPaddedFormat, message, blanks);
  return SaveResult{.success = true,
                    .filePath = workingPath,
                    .pageCount = *pageCount,
                    .message = message,
                    .skippedFiles = std::move(skipped)};
}

}  // namespace tarvex::documents
