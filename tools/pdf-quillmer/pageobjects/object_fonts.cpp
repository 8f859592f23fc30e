/*
 * Turns a PDF font dictionary into plain widths and heights per unit of font size, which the width
 * lookup then serves code by code. Composite fonts are read from their first descendant; other
 * fonts from their own arrays, with the system's AFM files filling in for standard fonts that
 * bring no widths. Those files are loaded into one shared table on first use. Values that are
 * absent or unusable leave the defaults in place, so reading a font reports no error.
 */
#include "pageobjects/object_fonts.hpp"

#include <array>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace tarvex::pageobjects {
namespace {

constexpr double kGlyphUnits = 1000.0;
constexpr std::string_view kStandardMetricsDir = "/usr/share/fonts/type1/urw-base35/";

struct StandardMetrics {
  std::array<double, 256> widths{};  // by code of the font's built-in encoding, /1000
  double ascent = 0.8;
  double descent = -0.2;
};

// The URW file whose metrics match each standard font.
constexpr std::pair<std::string_view, std::string_view> kStandardFonts[] = {
    {"Helvetica", "NimbusSans-Regular"},
    {"Helvetica-Bold", "NimbusSans-Bold"},
    {"Helvetica-Oblique", "NimbusSans-Italic"},
    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
    {"Times-Roman", "NimbusRoman-Regular"},
    {"Times-Bold", "NimbusRoman-Bold"},
    {"Times-Italic", "NimbusRoman-Italic"},
    {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
    {"Courier", "NimbusMonoPS-Regular"},
    {"Courier-Bold", "NimbusMonoPS-Bold"},
    {"Courier-Oblique", "NimbusMonoPS-Italic"},
    {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
    {"Symbol", "StandardSymbolsPS"},
    {"ZapfDingbats", "D050000L"},
    // Names the fonts often go by in files.
    {"Arial", "NimbusSans-Regular"},
    {"TimesNewRoman", "NimbusRoman-Regular"},
    {"CourierNew", "NimbusMonoPS-Regular"},
};

// Reads the number after the first place the key occurs. from_chars accepts no leading spaces, so
// they are skipped by hand; a missing key or an unreadable number gives 0.
double numberAfter(std::string_view line, std::string_view key) {
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return 0;
  size_t i = at + key.size();
  while (i < line.size() && line[i] == ' ') ++i;
  double v = 0;
  std::from_chars(line.data() + i, line.data() + line.size(), v);
  return v;
}

// Uses two kinds of line from an AFM file: the font box, and character lines, where "C 65 ; WX 667
// ; N A ;" sets widths[65] to 0.667. A file that does not open gives nullopt, not a table of
// zeros.
std::optional<StandardMetrics> readAfm(std::string_view file) {
  std::ifstream in(std::string(kStandardMetricsDir) + std::string(file) + ".afm");
  if (!in) return std::nullopt;
  StandardMetrics m;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l(line);
    if (l.starts_with("FontBBox")) {
      double box[4] = {0, 0, 0, 0};
      const char* p = l.data() + 8;
      const char* end = l.data() + l.size();
      for (double& v : box) {
        while (p < end && *p == ' ') ++p;
        // The returned pointer is the end of the number just read, so the next turn goes on from
        // there.
        p = std::from_chars(p, end, v).ptr;
      }
      m.descent = box[1] / kGlyphUnits;
      m.ascent = box[3] / kGlyphUnits;
    } else if (l.starts_with("C ")) {
      const int code = static_cast<int>(numberAfter(l, "C "));
      // AFM gives glyphs outside the encoding the code -1; they have no slot here.
      if (code >= 0 && code < 256)
        m.widths[static_cast<size_t>(code)] = numberAfter(l, "WX") / kGlyphUnits;
    }
  }
  return m;
}

// The base name without a subset prefix ("ABCDEF+Helvetica") or a style suffix after a comma.
std::string_view plainFontName(std::string_view name) {
  if (name.starts_with('/')) name.remove_prefix(1);
  if (name.size() > 7 && name[6] == '+') name.remove_prefix(7);
  if (const size_t comma = name.find(','); comma != std::string_view::npos)
    name = name.substr(0, comma);
  return name;
}

// Returns a pointer into a table that lives until the process ends, or null for a font that is not
// listed or whose file did not open. The keys are views of string literals, so they stay valid.
const StandardMetrics* standardMetrics(std::string_view baseFont) {
  // Read once, then only read: the files belong to the system and do not change under a run.
  static const std::map<std::string_view, StandardMetrics, std::less<>> table = [] {
    std::map<std::string_view, StandardMetrics, std::less<>> t;
    for (const auto& [name, file] : kStandardFonts) {
      if (auto m = readAfm(file)) t.emplace(name, *m);
    }
    return t;
  }();
  const auto it = table.find(plainFontName(baseFont));
  return it == table.end() ? nullptr : &it->second;
}

double number(QPDFObjectHandle h, double fallback) {
  return h.isNumber() ? h.getNumericValue() : fallback;
}

// Tries the font's box, then the descriptor's, then /Ascent and /Descent. If none holds a usable
// pair, m keeps the heights it came with, so the caller must set its fallback first.
void readHeights(QPDFObjectHandle font, QPDFObjectHandle descriptor, double scale, FontMetrics& m) {
  QPDFObjectHandle box = font.getKey("/FontBBox");
  if (!box.isArray() && descriptor.isDictionary()) box = descriptor.getKey("/FontBBox");
  if (box.isArray() && box.getArrayNItems() == 4) {
    const double lo = number(box.getArrayItem(1), 0);
    const double hi = number(box.getArrayItem(3), 0);
    // A box of four zeros is passed over, since it would give text no height.
    if (hi > lo) {
      m.descent = std::min(lo, hi) * scale;
      m.ascent = std::max(lo, hi) * scale;
      return;
    }
  }
  if (descriptor.isDictionary()) {
    const double asc = number(descriptor.getKey("/Ascent"), 0);
    const double desc = number(descriptor.getKey("/Descent"), 0);
    if (asc > desc) {
      m.ascent = asc * scale;
      m.descent = desc * scale;
    }
  }
}

// The array mixes two forms: [1 [500 600] 10 20 700] gives code 1 width 0.5, code 2 width 0.6 and
// codes 10 to 20 width 0.7. A malformed entry ends the reading; the ranges before it are kept.
void readCidWidths(QPDFObjectHandle w, FontMetrics& m) {
  if (!w.isArray()) return;
  const int n = w.getArrayNItems();
  for (int i = 0; i < n;) {
    QPDFObjectHandle first = w.getArrayItem(i);
    if (!first.isNumber() || i + 1 >= n) break;
    QPDFObjectHandle second = w.getArrayItem(i + 1);
    const int c = static_cast<int>(first.getNumericValue());
    if (second.isArray()) {
      const int k = second.getArrayNItems();
      for (int j = 0; j < k; ++j) {
        m.cidWidths.push_back({c + j, c + j, number(second.getArrayItem(j), 0) / kGlyphUnits});
      }
      i += 2;
    } else if (second.isNumber() && i + 2 < n) {
      m.cidWidths.push_back({c, static_cast<int>(second.getNumericValue()),
                             number(w.getArrayItem(i + 2), 0) / kGlyphUnits});
      i += 3;
    } else {
      break;
    }
  }
}

}  // namespace

double FontMetrics::width(unsigned code) const {
  if (twoByte) {
    // Searched in file order, so where ranges overlap the earlier one wins.
    for (const CidRange& r : cidWidths) {
      if (static_cast<int>(code) >= r.first && static_cast<int>(code) <= r.last) return r.width;
    }
    return defaultWidth;
  }
  // Signed, so code 64 with firstChar 65 gives -1 and not a huge index.
  const long i = static_cast<long>(code) - firstChar;
  if (i >= 0 && i < static_cast<long>(widths.size())) return widths[static_cast<size_t>(i)];
  return missingWidth;
}

FontMetrics readFontMetrics(QPDFObjectHandle font) {
  FontMetrics m;
  if (!font.isDictionary()) return m;
  const std::string subtype =
      font.getKey("/Subtype").isName() ? font.getKey("/Subtype").getName() : "";
  // This branch returns early: a composite font never reaches /Widths or the standard fonts.
  if (subtype == "/Type0") {
    m.twoByte = true;
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    QPDFObjectHandle cid = descendants.isArray() && descendants.getArrayNItems() > 0
                               ? descendants.getArrayItem(0)
                               : QPDFObjectHandle::newNull();
    if (cid.isDictionary()) {
      m.defaultWidth = number(cid.getKey("/DW"), kGlyphUnits) / kGlyphUnits;
      readCidWidths(cid.getKey("/W"), m);
      readHeights(cid, cid.getKey("/FontDescriptor"), 1 / kGlyphUnits, m);
    } else {
      m.defaultWidth = 1.0;
    }
    return m;
  }
  double scale = 1 / kGlyphUnits;
  double yScale = 1 / kGlyphUnits;
  if (subtype == "/Type3") {
    m.type3 = true;
    QPDFObjectHandle fm = font.getKey("/FontMatrix");
    // Entries 0 and 3 scale x and y. With 0.01 there, a width of 50 becomes 0.5; without a
    // six-number matrix the usual 0.001 applies.
    scale = fm.isArray() && fm.getArrayNItems() == 6 ? number(fm.getArrayItem(0), 0.001) : 0.001;
    yScale = fm.isArray() && fm.getArrayNItems() == 6 ? number(fm.getArrayItem(3), 0.001) : 0.001;
  }
  QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
  QPDFObjectHandle widths = font.getKey("/Widths");
  if (widths.isArray()) {
    m.firstChar = static_cast<int>(number(font.getKey("/FirstChar"), 0));
    for (QPDFObjectHandle w : widths.getArrayAsVector()) m.widths.push_back(number(w, 0) * scale);
    if (descriptor.isDictionary())
      m.missingWidth = number(descriptor.getKey("/MissingWidth"), 0) * scale;
  }
  const StandardMetrics* standard = nullptr;
  if (!m.type3 && font.getKey("/BaseFont").isName())
    standard = standardMetrics(font.getKey("/BaseFont").getName());
  if (!widths.isArray() && standard) {
    // The standard table is indexed by code from 0, whatever /FirstChar says.
    m.firstChar = 0;
    m.widths.assign(standard->widths.begin(), standard->widths.end());
  }
  if (standard) {
    m.ascent = standard->ascent;
    m.descent = standard->descent;
  }
  // Runs last so that the file's own heights override the standard font's; in the other order they
  // would be lost.
  readHeights(font, descriptor, yScale, m);
  return m;
}

}  // namespace tarvex::pageobjects
