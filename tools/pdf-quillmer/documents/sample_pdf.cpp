/*
 * Draws numbered A4 pages and publishes the PDF under a name that was free at the moment it
 * appeared. createSamplePDF checks the request, picks the font and hands over to
 * createSampleNumberPDF, which makes the folder, lets writeSample draw into a temporary file
 * there, and hard-links that file to the name automaticSampleOutputPath offers. The temporary file
 * must be in the target folder, because a hard link cannot cross file systems. Calls share no
 * state in memory; two that run at once settle the name through the link.
 */
#include "documents/sample_pdf.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/temp_dir.hpp"
#include "pageimport/page_writer.hpp"
#include "pageimport/stamp_font.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;

// 210 x 297 mm in points: 210 * 72 / 25.4 = 595.28 and 297 * 72 / 25.4 = 841.89.
constexpr double kA4WidthPt = 595.275590551;
constexpr double kA4HeightPt = 841.88976378;
constexpr double kNumberSizePt = 128;
constexpr int kLastNumberedName = 99999;
constexpr const char* kNumberFamily = "SampleNumber";

constexpr const char* kCountFormat = "페이지 수는 1~%d 사이로 입력하세요";
constexpr const char* kFolderFailedFormat = "샘플 PDF 저장 폴더 생성 실패(%s): %s";
constexpr const char* kNoFreeNameMessage = "새 샘플 PDF 파일 이름을 만들 수 없습니다";
constexpr const char* kCreateFailedPrefix = "샘플 PDF 생성 실패";
constexpr const char* kSaveFailedPrefix = "샘플 PDF 저장 실패";
constexpr const char* kResultFormat = "샘플 PDF %d페이지를 저장하고 열었습니다.";

// Both ends are allowed: 1 and 5000 pass, 0 and 5001 are refused.
Status checkCount(int count) {
  if (count < 1 || count > kMaxSamplePages) {
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kCountFormat, kMaxSamplePages));
  }
  return ok();
}

// Try 1 is "sample.pdf"; try n (2..99999) is "sample_n.pdf".
fs::path candidateName(const fs::path& folder, int n) {
  return folder / (n == 1 ? std::string("sample.pdf") : fmt::format("sample_{}.pdf", n));
}

Status ensureFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // is_directory answers false on an error of its own too, so that case is also reported as
  // not_a_directory.
  if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    return fail(ErrorKind::fileSystem,
                fmt::sprintf(kFolderFailedFormat, folder.string(), ec.message()));
  }
  fs::permissions(folder, fs::perms(0755), fs::perm_options::replace, ec);  // best effort
  return ok();
}

// The pages, numbers centred in a cell of the page's width and one font size high.
Status writeSample(const fs::path& out, int count, const fs::path& fontPath) {
  pageimport::PageWriter pdf(pageimport::WriterUnit::pt);
  bool embedded = false;
  if (!fontPath.empty()) {
    embedded = pdf.addUTF8Font(kNumberFamily, fontPath).has_value();
    // A font that failed to load must not leave its error in the writer: the page loop and the
    // check after it would take it for a failed drawing.
    pdf.clearError();
  }
  // The fallback is registered under the same family name, so the setFont below need not know
  // which font was found.
  if (!embedded) {
    if (Status builtin = pdf.addBuiltinHelvetica(kNumberFamily); !builtin) {
      return failWrapped(kCreateFailedPrefix, builtin.error());
    }
  }
  // (841.89 - 128) / 2 = 356.94; half the size (64) and 0.35 of it (44.8) then put the baseline at
  // about 465.74 on each page.
  const double cellTop = (kA4HeightPt - kNumberSizePt) / 2;
  for (int n = 1; n <= count && !pdf.error(); ++n) {
    pdf.addPage(kA4WidthPt, kA4HeightPt);
    if (Status font = pdf.setFont(kNumberFamily, kNumberSizePt); !font) {
      return failWrapped(kCreateFailedPrefix, font.error());
    }
    const std::string text = fmt::format("{}", n);
    const double x = (kA4WidthPt - pdf.textWidth(text)) / 2;
    // Digits sit on the baseline and reach about 0.7 of the size: that band is centred in the
    // cell, as a cell centres its line.
    const double baseline = cellTop + kNumberSizePt / 2 + kNumberSizePt * 0.35;
    pdf.text(x, baseline, text);
  }
  // The loop also ends early when the writer holds an error, so this must come before the write or
  // a short document could be saved.
  if (pdf.error()) return failWrapped(kCreateFailedPrefix, *pdf.error());
  if (Status written = pdf.write(out); !written)
    return failWrapped(kSaveFailedPrefix, written.error());
  return ok();
}

}  // namespace

fs::path resolveSampleFontPath() {
  return pageimport::defaultStampFontPath();
}

// The answer is a snapshot: another process may take the name before the caller uses it. A folder
// that does not exist makes "sample.pdf" count as free.
Result<fs::path> automaticSampleOutputPath(const fs::path& folder) {
  for (int n = 1; n <= kLastNumberedName; ++n) {
    const fs::path candidate = candidateName(folder, n);
    std::error_code ec;
    // Free only when the file system says it is not there.
    const fs::file_status st = fs::symlink_status(candidate, ec);
    if (st.type() == fs::file_type::not_found) return candidate;
  }
  return fail(ErrorKind::failed, kNoFreeNameMessage);
}

Result<fs::path> createSampleNumberPDF(const fs::path& folder, int count,
                                       const fs::path& fontPath) {
  if (Status counted = checkCount(count); !counted) return std::unexpected(counted.error());
  if (Status made = ensureFolder(folder); !made) return std::unexpected(made.error());
  auto beside = createUniqueFileCode(folder, ".sample-", ".pdf");
  if (!beside) {
    return fail(ErrorKind::fileSystem,
                fmt::sprintf("%s: %s", kSaveFailedPrefix, beside.error().message()));
  }
  const TempFile written(*beside);
  if (Status wrote = writeSample(written.path(), count, fontPath); !wrote) {
    return std::unexpected(wrote.error());
  }
  // link(2) refuses a name that exists: the finished file appears under a free name at once,
  // and never over a file that came into being after the name was chosen.
  for (;;) {
    // Asked again on each round: after EEXIST the name just lost is seen as taken, and the loop
    // ends with a link, another error or no names left.
    auto target = automaticSampleOutputPath(folder);
    if (!target) return std::unexpected(target.error());
    // From here the content has two names, so the sample stays when the temporary name is removed.
    if (::link(written.path().c_str(), target->c_str()) == 0) return *target;
    if (errno != EEXIST) {
      return fail(ErrorKind::fileSystem,
                  fmt::sprintf("%s: %s", kSaveFailedPrefix, std::strerror(errno)));
    }
  }
}

Result<SaveResult> createSamplePDF(const fs::path& documentsFolder, int count) {
  // Checked here as well as in createSampleNumberPDF, so a bad count is reported ahead of an
  // unknown documents folder.
  if (Status counted = checkCount(count); !counted) return std::unexpected(counted.error());
  if (documentsFolder.empty()) {
    return fail(ErrorKind::fileSystem,
                fmt::sprintf(kFolderFailedFormat, "문서", "문서 폴더를 알 수 없습니다"));
  }
  auto path = createSampleNumberPDF(documentsFolder, count, resolveSampleFontPath());
  if (!path) return std::unexpected(path.error());
  SaveResult result;
  result.success = true;
  result.filePath = path->string();
  result.pageCount = count;
  result.message = fmt::sprintf(kResultFormat, count);
  return result;
}

}  // namespace tarvex::documents
