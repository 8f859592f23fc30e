// The preflight report: findings of what would go wrong on press, each with a level, a code, a
// Korean title and detail and the pages concerned, and the one-line summary.
//
// One finding per code. The accumulator keeps the codes in the order first found, the notes
// (font and ink names) of each code once, and lists the findings danger first, then warning,
// info and ok, each level in the order found. Page numbers are the labels the page sent.
// Thread rules: plain values, one accumulator per inspection.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvex::printprep {

inline constexpr std::string_view kLevelDanger = "danger";
inline constexpr std::string_view kLevelWarning = "warning";
inline constexpr std::string_view kLevelInfo = "info";
inline constexpr std::string_view kLevelOk = "ok";

// One kind of finding: its code, level, title and detail as they first appear.
struct PrepFindingKind {
  std::string_view code;
  std::string_view level;
  std::string_view title;
  std::string_view detail;
};

inline constexpr PrepFindingKind kFindContentRead{
    "content-read", kLevelDanger, "페이지 내용을 읽지 못함", "내용 스트림을 열지 못했습니다."};
inline constexpr PrepFindingKind kFindFormBroken{"stream-broken", kLevelDanger, "내용 스트림 손상",
                                                 "폼 내용을 열지 못했습니다."};
// The detail is the image's resource name followed by kImageBrokenSuffix.
inline constexpr PrepFindingKind kFindImageBroken{"stream-broken", kLevelDanger,
                                                  "이미지 스트림 손상", ""};
inline constexpr std::string_view kImageBrokenSuffix = " 이미지를 열지 못했습니다.";
inline constexpr PrepFindingKind kFindPageRead{"page-read", kLevelWarning, "페이지를 읽지 못함",
                                               "페이지 상자를 확인하지 못했습니다."};
inline constexpr PrepFindingKind kFindFontMissing{
    "font-missing", kLevelWarning, "글꼴이 파일에 없음",
    "인쇄할 때 다른 글꼴로 바뀌거나 빠질 수 있습니다."};
inline constexpr PrepFindingKind kFindMixedSize{"mixed-size", kLevelWarning, "페이지 크기 불일치",
                                                "같은 문서 안에 서로 다른 판형이 있습니다."};
inline constexpr PrepFindingKind kFindMixedOrientation{
    "mixed-orientation", kLevelWarning, "가로/세로 혼합",
    "가로 페이지와 세로 페이지가 함께 있습니다."};
inline constexpr PrepFindingKind kFindOverprint{
    "overprint", kLevelInfo, "오버프린트",
    "흰색 글자나 칠이 인쇄에서 사라질 수 있습니다. 흰색만 해제할 수 있습니다."};
inline constexpr PrepFindingKind kFindSpot{"spot", kLevelInfo, "별색",
                                           "원하면 CMYK 4도로 바꿀 수 있습니다."};
inline constexpr PrepFindingKind kFindSpotDeviceN{
    "spot-devicen", kLevelInfo, "DeviceN 별색", "여러 색이 섞인 별색은 이번 변환에서 유지됩니다."};
// The detail is kLowDpiFormat per image.
inline constexpr PrepFindingKind kFindLowDpi{"low-dpi", kLevelInfo, "저해상도 이미지", ""};
inline constexpr const char* kLowDpiFormat = "%s 약 %.0fdpi.";
inline constexpr PrepFindingKind kFindOk{
    "ok", kLevelOk, "정상",
    "검사한 페이지에서 크기 불일치, 없는 글꼴, 오버프린트, 별색, 저해상도, 깨진 이미지가 보이지 "
    "않습니다."};

struct PrintPrepFinding {
  std::string level;
  std::string code;
  std::string title;
  std::string detail;
  std::vector<int64_t> pages;  // ascending, each once
  bool operator==(const PrintPrepFinding&) const = default;
};
void to_json(nlohmann::ordered_json& j, const PrintPrepFinding& finding);
void to_json(nlohmann::json& j, const PrintPrepFinding& finding);

struct PrintPrepReport {
  bool success = false;  // at least one page was inspected
  std::string message;
  std::vector<PrintPrepFinding> findings;  // never null in JSON
};
// Keys in the order success, message, findings (and level, code, title, detail, pages).
void to_json(nlohmann::ordered_json& j, const PrintPrepReport& report);
void to_json(nlohmann::json& j, const PrintPrepReport& report);

// The size of one inspected page as it will print, in mm.
struct prepPageSize {
  int64_t page = 0;  // its label
  double width = 0;
  double height = 0;
};

// Two sides closer than this are the same size; a page this much wider than high is landscape.
inline constexpr double kPrepSizeToleranceMM = 0.5;

class prepFindingAcc {
 public:
  // The first addition of a code makes its finding; later ones keep level and title, append a
  // detail not already there and add the page (labels below 1 are none).
  void add(const PrepFindingKind& kind, std::string_view detail, int64_t page);
  void add(const PrepFindingKind& kind, int64_t page) { add(kind, kind.detail, page); }
  // A font or ink name for the code's detail, trimmed, each once.
  void note(std::string_view code, std::string_view text);
  // mixed-size and mixed-orientation over the sizes in item order.
  void addSizeFindings(const std::vector<prepPageSize>& sizes);
  bool empty() const { return order_.empty(); }
  // The findings by level, notes sorted and appended to their details, pages ascending.
  std::vector<PrintPrepFinding> list() const;

 private:
  std::vector<std::string> order_;
  std::map<std::string, PrintPrepFinding, std::less<>> findings_;
  std::map<std::string, std::vector<std::string>, std::less<>> notes_;
};

// Empty for no findings; the detail of a lone "ok"; else "사전 검사: 위험 %d, 주의 %d, 참고 %d"
// with the levels present, each counting its findings.
std::string prepReportMessage(const std::vector<PrintPrepFinding>& findings);

}  // namespace tarvex::printprep
