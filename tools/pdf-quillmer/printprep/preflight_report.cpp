/*
 * Collects print findings and turns them into a sorted list, a summary line and JSON.
 * prepFindingAcc keeps one finding per code: add merges pages and detail text into it, note stores
 * extra words apart, and list joins and orders everything. list copies the state of the moment, so
 * it belongs after the last add, note and addSizeFindings. prepReportMessage then counts the
 * finished list by level.
 */
#include "printprep/preflight_report.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/trim_text.hpp"

namespace tarvex::printprep {
namespace {

// Lower ranks are listed first; a level other than the three named goes last.
int levelRank(std::string_view level) {
  if (level == kLevelDanger) return 0;
  if (level == kLevelWarning) return 1;
  if (level == kLevelInfo) return 2;
  return 3;
}

// One template serves both JSON types so their fields cannot drift apart; ordered_json keeps the
// order written here, while json sorts its keys.
template <class Json>
void findingToJson(Json& j, const PrintPrepFinding& f) {
  j = Json::object();
  j["level"] = f.level;
  j["code"] = f.code;
  j["title"] = f.title;
  j["detail"] = f.detail;
  // Set to an array explicitly, so a finding without pages is written as [] and not as null.
  j["pages"] = Json::array();
  for (int64_t page : f.pages) j["pages"].push_back(page);
}

template <class Json>
void reportToJson(Json& j, const PrintPrepReport& r) {
  j = Json::object();
  j["success"] = r.success;
  j["message"] = r.message;
  j["findings"] = Json::array();
  for (const PrintPrepFinding& f : r.findings) {
    Json item;
    findingToJson(item, f);
    j["findings"].push_back(std::move(item));
  }
}

// False for a zero, negative or NaN side, which keeps such a page from being compared.
bool positive(const prepPageSize& s) {
  return s.width > 0 && s.height > 0;
}

}  // namespace

// The JSON library finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the types they convert.
void to_json(nlohmann::ordered_json& j, const PrintPrepFinding& finding) {
  findingToJson(j, finding);
}
void to_json(nlohmann::json& j, const PrintPrepFinding& finding) {
  findingToJson(j, finding);
}
void to_json(nlohmann::ordered_json& j, const PrintPrepReport& report) {
  reportToJson(j, report);
}
void to_json(nlohmann::json& j, const PrintPrepReport& report) {
  reportToJson(j, report);
}

// The first call for a code fixes its level, title and place in the order; later ones only add
// detail and pages. Detail already contained in the text is not repeated, so the same message from
// pages 2 and 3 appears once with both pages. A page below 1 records the finding without a page.
void prepFindingAcc::add(const PrepFindingKind& kind, std::string_view detail, int64_t page) {
  auto it = findings_.find(kind.code);
  if (it == findings_.end()) {
    order_.emplace_back(kind.code);
    PrintPrepFinding finding{std::string(kind.level),
                             std::string(kind.code),
                             std::string(kind.title),
                             std::string(detail),
                             {}};
    it = findings_.emplace(std::string(kind.code), std::move(finding)).first;
  } else if (!detail.empty() && it->second.detail.find(detail) == std::string::npos) {
    if (!it->second.detail.empty()) it->second.detail += ' ';
    it->second.detail += detail;
  }
  std::vector<int64_t>& pages = it->second.pages;
  if (page >= 1 && std::find(pages.begin(), pages.end(), page) == pages.end()) {
    pages.push_back(page);
  }
}

// Notes are kept per code apart from the findings, so note may come before or after add. A note
// whose code has no finding never reaches the list.
void prepFindingAcc::note(std::string_view code, std::string_view text) {
  const std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return;
  std::vector<std::string>& notes = notes_[std::string(code)];
  if (std::find(notes.begin(), notes.end(), trimmed) == notes.end()) notes.emplace_back(trimmed);
}

void prepFindingAcc::addSizeFindings(const std::vector<prepPageSize>& sizes) {
  if (sizes.size() < 2) return;
  // The first size is the yardstick: with pages of 210, 210 and 148 mm width only the third is
  // named, not the first two.
  const prepPageSize& reference = sizes.front();
  for (size_t i = 1; i < sizes.size(); ++i) {
    const prepPageSize& s = sizes[i];
    if (!positive(s)) continue;
    if (std::abs(s.width - reference.width) > kPrepSizeToleranceMM ||
        std::abs(s.height - reference.height) > kPrepSizeToleranceMM) {
      add(kFindMixedSize, s.page);
    }
  }
  bool landscape = false;
  bool portrait = false;
  for (const prepPageSize& s : sizes) {
    if (!positive(s)) continue;
    // A page must be wider than tall by more than the tolerance to count as landscape, and the
    // reverse for portrait, so a square page is neither.
    landscape = landscape || s.width - s.height > kPrepSizeToleranceMM;
    portrait = portrait || s.height - s.width > kPrepSizeToleranceMM;
  }
  if (landscape && portrait) {
    // Once both directions occur, each page in the list is named, not just those of the rarer
    // direction.
    for (const prepPageSize& s : sizes) add(kFindMixedOrientation, s.page);
  }
}

std::vector<PrintPrepFinding> prepFindingAcc::list() const {
  std::vector<std::string> codes = order_;
  // The stable sort keeps codes of equal level in the order they were first found. The lookups
  // cannot miss, because add enters a code in order_ and findings_ together.
  std::stable_sort(codes.begin(), codes.end(), [&](const std::string& a, const std::string& b) {
    return levelRank(findings_.find(a)->second.level) < levelRank(findings_.find(b)->second.level);
  });
  std::vector<PrintPrepFinding> out;
  out.reserve(codes.size());
  for (const std::string& code : codes) {
    // Works on a copy, so calling list again does not append the notes twice.
    PrintPrepFinding finding = findings_.find(code)->second;
    if (auto notes = notes_.find(code); notes != notes_.end() && !notes->second.empty()) {
      std::vector<std::string> sorted = notes->second;
      // Sorted so the text does not depend on which page named an ink or font first.
      std::sort(sorted.begin(), sorted.end());
      const std::string joined = fmt::format("{}", fmt::join(sorted, ", "));
      // The trim removes the leading space left when the finding has no detail of its own.
      finding.detail = std::string(trimWhiteSpace(finding.detail + " " + joined));
    }
    std::sort(finding.pages.begin(), finding.pages.end());
    out.push_back(std::move(finding));
  }
  return out;
}

std::string prepReportMessage(const std::vector<PrintPrepFinding>& findings) {
  if (findings.empty()) return {};
  // A lone "ok" finding speaks through its own detail instead of a count.
  if (findings.size() == 1 && findings.front().code == kFindOk.code) return findings.front().detail;
  int danger = 0;
  int warning = 0;
  int info = 0;
  for (const PrintPrepFinding& f : findings) {
    if (f.level == kLevelDanger) ++danger;
    if (f.level == kLevelWarning) ++warning;
    if (f.level == kLevelInfo) ++info;
  }
  std::vector<std::string> parts;
  // Levels with no findings are left out: two warnings and one info give "사전 검사: 주의 2, 참고 1".
  if (danger > 0) parts.push_back(fmt::format("위험 {}", danger));
  if (warning > 0) parts.push_back(fmt::format("주의 {}", warning));
  if (info > 0) parts.push_back(fmt::format("참고 {}", info));
  return fmt::format("사전 검사: {}", fmt::join(parts, ", "));
}

}  // namespace tarvex::printprep
