// The document font report: which fonts the pages of a tab really select (page content, its
// forms and its annotation appearances, never fonts that only sit in a resource dictionary),
// each described once by `describeFont` and split into subset fonts and the others.
//
// A report is data, not an error: an unreadable file, a missing page, undecodable content or an
// unparsable live page becomes a warning in its message and the other sources are still read.
// Every source file is parsed once per report however many of its pages are listed; forms nest
// at most 8 levels and appearance-state dictionaries 6, each indirect one walked once per page.
// Thread rules: runs on its caller's task; every document it parses is its own. `liveBytes` is
// called on that task and must return a private copy.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "printprep/font_describe.hpp"

namespace tarvex::printprep {

struct DocumentFontReport {
  bool success = false;
  std::string message;
  int64_t pageCount = 0;
  std::vector<DocumentFontInfo> subset;
  std::vector<DocumentFontInfo> other;
};
void to_json(nlohmann::json& j, const DocumentFontReport& report);

// The fonts of one report, each once by its description, in first-seen order; font objects are
// described once per report.
class FontAccum {
 public:
  void addFont(QPDFObjectHandle font);
  const std::vector<DocumentFontInfo>& fonts() const { return fonts_; }

 private:
  std::map<QPDFObjGen, std::optional<DocumentFontInfo>> described_;
  std::set<std::string> keys_;
  std::vector<DocumentFontInfo> fonts_;
};

// The fonts page `pageNo` (1-based) of `pdf` selects; the error is the report's warning text.
[[nodiscard]] Status collectPageFonts(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages,
                                      int64_t pageNo, FontAccum& accum);

// The live bytes (a one-page PDF) of an item under object editing, else nothing.
using LivePageBytes = std::function<std::optional<std::string>(const PageItem&)>;

DocumentFontReport documentFontReport(std::span<const PageItem> items,
                                      const LivePageBytes& liveBytes);

}  // namespace tarvex::printprep
