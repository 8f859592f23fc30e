// Fixtures of the text-to-outline tests: real fonts embedded by cairo (DejaVu Sans as TrueType,
// the URW Nimbus Sans as a bare CFF program), pages that show them with a content stream of the
// test's own, and the MuPDF render comparison that judges an outlined page against its source.
// Test-only. Thread rules: one test at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarvex::printprep::testing {

// One 200 x 100 pt page made by cairo showing `utf8` in `family` at 24 pt.
std::string cairoTextPdf(const std::string& family, const std::string& utf8);

// A font of a cairo page: its first font whose /Subtype is `subtype`.
struct FontPick {
  std::string pdf;
  std::string subtype;  // "/TrueType", "/Type1", "/Type0"
};

// Called with the new document, its page and the page's /Font dictionary before writing.
using PageTweak = std::function<void(QPDF&, QPDFObjectHandle page, QPDFObjectHandle fonts)>;

// A one-page 200 x 100 pt PDF drawing `content`, with the picked fonts as /F1, /F2, ...
std::string pageWithFonts(const std::vector<FontPick>& fonts, std::string_view content,
                          const PageTweak& tweak = {});

// A form XObject of `content` (bbox the page) whose resources are `resources`.
QPDFObjectHandle makeForm(QPDF& pdf, std::string_view content, QPDFObjectHandle resources);

// Writes `bytes` to `dir`/`name` and answers the path.
std::filesystem::path saveBytes(const std::filesystem::path& dir, const std::string& name,
                                std::string_view bytes);

// The share of pixels (0..1) whose channels differ by more than 96 between MuPDF renders of
// page 1 of two files at 150 dpi; 1 when they cannot be rendered alike. Anti-aliased glyph edges
// differ by less; a glyph moved or missing differs by far more.
double renderMismatch(const std::filesystem::path& a, const std::filesystem::path& b);
// The share of dark pixels (a channel below 128) of page 1 at 150 dpi: whether anything shows.
double inkShare(const std::filesystem::path& pdf);

// A render mismatch above this is a glyph moved, missing or painted differently, not its edge
// pixels.
inline constexpr double kMaxMismatch = 0.002;

// Saves `before` and `after` as "before.pdf" and "after.pdf" in `dir` and expects `after`, the
// rewritten page, to pass qpdf --check and to render as `before` does (at most kMaxMismatch
// apart). Answers where `before` was saved.
std::filesystem::path expectRendersAsBefore(const std::filesystem::path& dir,
                                            std::string_view before, std::string_view after);

// The page's content, decoded.
std::string firstPageContent(std::string_view pdf);

}  // namespace tarvex::printprep::testing
