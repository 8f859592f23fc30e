/*
 * Picks a font file for stamp text, derives a family name from it and registers it with a page
 * writer. Adding is one chain: build the name, read the file if the caller passed no bytes, add
 * the font, select it. The first step that fails ends the chain and its error comes back wrapped
 * in a Korean message.
 */
#include "pageimport/stamp_font.hpp"

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/trim_text.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageimport/utf8_text.hpp"
#include "pdf/file_bytes.hpp"

namespace tarvex::pageimport {
namespace {

namespace fs = std::filesystem;

constexpr double kChosenSizePt = 10;
constexpr const char* kLoadHint = "%s 글꼴은 PDF에 넣을 수 없습니다. TTF 글꼴을 선택하세요";

}  // namespace

fs::path defaultStampFontPath() {
  for (const char* candidate : {"/usr/share/fonts/truetype/nanum/NanumGothic.ttf",
                                "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
    // With an error_code a path that cannot be examined counts as absent instead of throwing, and
    // the next candidate is tried.
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

std::string stampUTF8FontFamily(std::string_view base, const fs::path& fontPath) {
  std::string family(trimWhiteSpace(base));
  if (family.empty()) family = "Stamp";
  // Base "Drw" with "A-1_b.ttf" gives "DrwA1b"; a stem of "--" adds nothing, so the result is
  // "DrwFont".
  bool added = false;
  for (char32_t cp : decodeUtf8(fontPath.stem().string())) {
    if (!isLetterOrDecimalDigit(cp)) continue;
    appendUtf8(family, cp);
    added = true;
  }
  if (!added) family += "Font";
  return family;
}

std::string stampFontLoadHint(const fs::path& fontPath) {
  const std::string name = fontPath.stem().string();
  return fmt::sprintf(kLoadHint, name.empty() ? std::string("선택한 글꼴") : name);
}

Result<std::string> addStampUTF8Font(PageWriter* pdf, std::string_view base,
                                     const fs::path& fontPath,
                                     std::shared_ptr<const std::string> bytes,
                                     std::shared_ptr<FontSubsets> subsets) {
  if (pdf == nullptr) return fail(ErrorKind::invalidArgument, "글꼴을 불러올 PDF가 없습니다");
  const std::string family = stampUTF8FontFamily(base, fontPath);
  if (!bytes) {
    auto read = pdf::readFileBytes(fontPath);
    if (!read) return failWrapped("글꼴 파일을 읽지 못했습니다", read.error());
    bytes = std::make_shared<const std::string>(std::move(*read));
  }
  Status added = pdf->addUTF8FontFromSharedBytes(family, std::move(bytes), std::move(subsets));
  // Runs only if the add succeeded, so `added` ends up holding whichever error came first.
  if (added) added = pdf->setFont(family, kChosenSizePt);
  if (added) return family;
  return failWrapped(stampFontLoadHint(fontPath), added.error());
}

}  // namespace tarvex::pageimport
