/*
 * Converts the pages of a PDF to gray through one page loop that serves both a file on disk and a
 * document already in memory. For a file, the order is backup, conversion in memory, writing a
 * temporary file, renaming it over the original and reopening it as a check; a failure after the
 * backup leads to the restore step. Colour that stays behind is no failure: it is counted per page
 * and returned with the success. A third entry point runs the same walk on a freshly opened copy
 * and keeps only the wording of those counts. Exceptions thrown during conversion become error
 * results at the public functions.
 */
#include "rendering/gray_conversion.hpp"

#include <sys/stat.h>

#include <string>
#include <system_error>
#include <utility>

#include <fmt/printf.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/page_number.hpp"
#include "base/temp_dir.hpp"
#include "pdf/file_copy.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/gray_conversion_walk.hpp"

namespace tarvex::rendering {
namespace fs = std::filesystem;
namespace {

constexpr const char* kBackupFailed = "회색 변환 백업 실패";
constexpr const char* kReadFailed = "회색 변환용 PDF 읽기 실패";
constexpr const char* kPageFailed = "%d페이지 회색 변환 실패: %s";
constexpr const char* kPageContentFailed = "%d페이지 콘텐츠 회색 변환 실패: %s";
constexpr const char* kWriteFailed = "회색 변환 PDF 저장 실패";
constexpr const char* kVerifyFailed = "회색 변환 결과 검증 실패";
constexpr const char* kLibraryFault = "회색 변환 중 예외: %s";
constexpr const char* kRestoreFailed = "%s (원본 복원 실패, 백업 파일: %s)";
constexpr const char* kBackupSuffix = ".pregray.bak";

Status injected(const GrayConversionOptions& options, GrayStep step, int pageNumber) {
  // An empty std::function throws when called, so the unset hook has to be answered here.
  if (!options.injectFailure) return ok();
  return options.injectFailure(step, pageNumber);
}

Result<GrayReport> convertPages(QPDF& pdf, const GrayConversionOptions& options) {
  GrayWalk walk(pdf);
  GrayReport report;
  // A copy: pushing inherited attributes down (which the walk may do) rebuilds qpdf's page list.
  const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
  const int pageCount = static_cast<int>(pages.size());
  for (int i = 0; i < pageCount; ++i) {
    const int pageNumber = i + 1;
    QPDFObjectHandle page = pages[static_cast<size_t>(i)];
    // An injected error takes the same branch as a page object that is no dictionary, so both get
    // the page number in their message and keep their error kind.
    Status readable = injected(options, GrayStep::readPage, pageNumber);
    if (readable && !page.isDictionary())
      readable = fail(ErrorKind::damaged, "페이지 사전이 아닙니다");
    if (!readable)
      return fail(readable.error().kind,
                  fmt::sprintf(kPageFailed, pageNumber, readable.error().message));
    auto left = walk.convertPage(page);
    // The first failing page ends the run, and the counts gathered for earlier pages are dropped
    // with it.
    if (!left)
      return fail(left.error().kind,
                  fmt::sprintf(kPageContentFailed, pageNumber, left.error().message));
    if (left->any()) report.pagesLeftInColour.push_back({pageNumber, *left});
  }
  return report;
}

// Converts the file; the caller owns the backup and puts it back when this fails or throws.
Result<GrayReport> convertFile(const fs::path& path, const GrayConversionOptions& options) {
  auto opened = pdf::openPdf(path);
  if (!opened) return failWrapped(kReadFailed, opened.error());
  QPDF& pdf = *opened->pdf;

  // Taken before the conversion, because the check at the end needs it when this document is
  // already closed.
  const int pageCount = static_cast<int>(pdf.getAllPages().size());
  Result<GrayReport> report = convertPages(pdf, options);
  if (!report) return report;

  // Written beside the file and renamed over it: qpdf still reads the original while it writes.
  std::error_code ec;
  // Read before the rename, which would otherwise leave the file with the temporary file's
  // permissions.
  const auto mode = fs::status(path, ec).permissions();
  // The temporary file lies in the target's own directory because a rename cannot cross file
  // systems. A bare name such as "scan.pdf" has an empty parent path, hence ".".
  auto created = createUniqueFileIn(path.parent_path().empty() ? fs::path(".") : path.parent_path(),
                                    "." + path.filename().string() + ".gray-", ".tmp");
  if (!created) return failWrapped(kWriteFailed, created.error());
  TempFile written(*created);
  pdf::WriteOptions write;
  write.forImporter = true;  // no object streams, no cross-reference streams
  Status saved = injected(options, GrayStep::writeResult, 0);
  if (saved) saved = pdf::writePdf(pdf, written.path(), write);
  if (!saved) return failWrapped(kWriteFailed, saved.error());
  // qpdf loads objects from its input on demand, so the document may close only once writing is
  // done. From here on the reference `pdf` is dangling and must not be used.
  opened->pdf.reset();
  // Skipped when the mode could not be read. An error from setting it does not count, since the
  // rename sets `ec` anew.
  if (!ec) fs::permissions(written.path(), mode, ec);
  fs::rename(written.path(), path, ec);
  if (ec) return failWrapped(kWriteFailed, Error{ErrorKind::fileSystem, ec.message()});
  // After the rename the temporary path no longer exists, so there is nothing left for `written`
  // to own.
  written.release();

  // The original is already replaced here, so an error from this check relies on the caller's
  // backup to undo the rename. The file is opened again from disk and must have as many pages as
  // before.
  Status verified = injected(options, GrayStep::verifyResult, 0);
  if (verified) {
    auto check = pdf::openPdf(path);
    if (!check) {
      verified = std::unexpected(check.error());
    } else if (static_cast<int>(check->pdf->getAllPages().size()) != pageCount) {
      verified = fail(ErrorKind::failed, fmt::format("페이지 수가 {}에서 {}(으)로 바뀌었습니다",
                                                     pageCount, check->pdf->getAllPages().size()));
    }
  }
  if (!verified) return failWrapped(kVerifyFailed, verified.error());
  return report;
}

// Puts the backup back over the file; on failure keeps the backup and says where it is.
Error restoreFromBackup(const fs::path& path, const fs::path& backup, Error cause) {
  // The backup is deleted only after it was copied back in full. If the copy fails, the error kind
  // becomes fileSystem and the message joins the first cause with the backup's path; otherwise the
  // cause is returned unchanged.
  if (auto restored = pdf::copyFileContents(backup, path); !restored) {
    return Error{ErrorKind::fileSystem,
                 fmt::sprintf(kRestoreFailed, cause.message, backup.string())};
  }
  std::error_code ec;
  fs::remove(backup, ec);
  return cause;
}

}  // namespace

// A new counter must be added here, in operator+= and in describeColourLeft; missing here, a page
// whose only colour is of that kind would not be reported.
bool ColourLeft::any() const {
  return shadings > 0 || inlineImages > 0 || images > 0 || annotationAppearances > 0 ||
         colourSettings > 0 || unreadContents > 0;
}

ColourLeft& ColourLeft::operator+=(const ColourLeft& other) {
  shadings += other.shadings;
  inlineImages += other.inlineImages;
  images += other.images;
  annotationAppearances += other.annotationAppearances;
  colourSettings += other.colourSettings;
  unreadContents += other.unreadContents;
  return *this;
}

std::string describeColourLeft(const ColourLeft& left) {
  std::string out;
  // Zero counts are left out and the comma comes only between parts: 3 inline images and 1 unread
  // content give "인라인 이미지 3개, 읽지 못한 내용 1개".
  auto add = [&](int count, const char* format) {
    if (count <= 0) return;
    if (!out.empty()) out += ", ";
    out += fmt::sprintf(format, count);
  };
  add(left.shadings, "그라데이션 %d곳");
  add(left.inlineImages, "인라인 이미지 %d개");
  add(left.images, "이미지 %d개");
  add(left.annotationAppearances, "주석 %d개");
  add(left.colourSettings, "특수 색상 지정 %d곳");
  add(left.unreadContents, "읽지 못한 내용 %d개");
  return out;
}

Result<std::vector<std::string>> grayConversionLeftovers(const fs::path& path,
                                                         std::span<const int64_t> pageNos) {
  auto opened = pdf::openPdf(path);
  if (!opened) return failWrapped(kReadFailed, opened.error());
  try {
    QPDF& pdf = *opened->pdf;
    // The walk changes the objects of this opened document, but nothing writes them out, so the
    // changes end with `opened`.
    GrayWalk walk(pdf);
    const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    std::vector<std::string> out;
    out.reserve(pageNos.size());
    for (const int64_t pageNo : pageNos) {
      // A page the file lacks still gets an empty entry, so that out[i] answers pageNos[i]. The
      // check also keeps pageNo - 1 within the vector.
      if (!isPageOf(pageNo, pages.size())) {
        out.emplace_back();
        continue;
      }
      auto left = walk.convertPage(pages[static_cast<size_t>(pageNo - 1)]);
      if (!left) {
        return fail(left.error().kind, fmt::sprintf(kPageContentFailed, static_cast<int>(pageNo),
                                                    left.error().message));
      }
      out.push_back(describeColourLeft(*left));
    }
    return out;
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, fmt::sprintf(kLibraryFault, pdf::describeQpdfError(e)));
  }
}

Result<GrayReport> convertDocumentToGray(QPDF& pdf, const GrayConversionOptions& options) {
  try {
    // There is no undo here: pages converted before an error or exception stay changed in the
    // caller's document.
    return convertPages(pdf, options);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, fmt::sprintf(kLibraryFault, pdf::describeQpdfError(e)));
  }
}

GrayConversion applyPageGrayscale(const fs::path& path, const GrayConversionOptions& options) {
  GrayConversion result;
  fs::path backup = path;
  backup += kBackupSuffix;
  if (auto copied = pdf::copyFileContents(path, backup); !copied) {
    std::error_code ec;
    // A failed copy can leave part of a backup behind. symlink_status does not follow links, so
    // only a regular file is removed, while a link or directory of that name stays.
    if (fs::is_regular_file(fs::symlink_status(backup, ec))) fs::remove(backup, ec);
    result.status = failWrapped(kBackupFailed, copied.error());
    return result;
  }
  // A placeholder, since Result needs a value; either the conversion or the handler replaces it.
  Result<GrayReport> converted = fail(ErrorKind::internal, "");
  try {
    // An exception unwinds convertFile first, so its open document is gone before the restore
    // writes to the same path.
    converted = convertFile(path, options);
  } catch (const std::exception& e) {
    converted =
        fail(pdf::qpdfError(e).kind, fmt::sprintf(kLibraryFault, pdf::describeQpdfError(e)));
  }
  // Every failure restores, even one before the rename, when the file still has its old bytes and
  // merely gets them again. No branch has to know how far the conversion came.
  if (!converted) {
    result.status = std::unexpected(restoreFromBackup(path, backup, converted.error()));
    return result;
  }
  std::error_code ec;
  // The error code is ignored: a backup that cannot be removed does not turn a finished conversion
  // into a failure.
  fs::remove(backup, ec);
  result.status = ok();
  result.report = std::move(*converted);
  return result;
}

}  // namespace tarvex::rendering
