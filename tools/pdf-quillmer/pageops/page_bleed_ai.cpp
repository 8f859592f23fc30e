/*
 * Computes where a sheet with bleed lands on a fixed-size pixel canvas, and gives failures of the
 * AI path the texts and JSON that the page shows. The layout is plain arithmetic on millimetres.
 * Classification happens once: an error that already has its `info` keeps it, and any other is
 * given one of the two local categories.
 */
#include "pageops/page_bleed_ai.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tarvex::pageops {
namespace {

constexpr double kSquareToleranceMM = 0.001;

struct CategoryTexts {
  std::string_view name, title, message, action;
};

constexpr CategoryTexts kConfiguration{"configuration", "AI 연결 설정이 필요합니다",
                                       "AI 키·모델·품질 설정을 읽거나 확인하지 못했습니다.",
                                       "설정 → AI API 설정과 실행 파일 폴더의 .env를 확인하세요."};
constexpr CategoryTexts kProcessing{
    "processing", "AI 결과를 PDF로 만들지 못했습니다",
    "AI 결과 확인 또는 PDF 합성 과정에서 문제가 발생했습니다.",
    "아래 상세 로그를 확인하세요. AI 생성이 끝난 요청은 요금이 발생했을 수 있습니다."};

int roundPx(double v) {
  return static_cast<int>(std::lround(v));
}

}  // namespace

aiBleedLayout makeAIBleedLayoutInsets(double W, double H, const BleedInsets& in) {
  const double sw = W + in.left + in.right;
  const double sh = H + in.top + in.bottom;
  int cw = 1024, ch = 1536;
  if (sw > sh) {
    cw = 1536;
    ch = 1024;
  } else if (std::abs(sw - sh) < kSquareToleranceMM) {
    ch = 1024;
  }
  // The smaller ratio fits the whole sheet without distortion. A 210 x 297 mm page with 3 mm all
  // round is a 216 x 303 mm sheet: min(1024/216, 1536/303) = 4.74, so the content is 1024 x 1436
  // px and runs from row 50 to row 1486.
  const double scale = std::min(cw / sw, ch / sh);
  const int contentW = roundPx(sw * scale);
  const int contentH = roundPx(sh * scale);
  aiBleedLayout layout;
  layout.canvas = {0, 0, cw, ch};
  layout.content = {(cw - contentW) / 2, (ch - contentH) / 2, (cw + contentW) / 2,
                    (ch + contentH) / 2};
  // A band that exists keeps at least one pixel: at scale 4.74, 3 mm gives 14 px, while 0.1 mm
  // would round to 0 and is raised to 1.
  const auto inset = [scale](double mm) { return mm > 0 ? std::max(1, roundPx(mm * scale)) : 0; };
  PixelRect page{layout.content.left + inset(in.left), layout.content.top + inset(in.top),
                 layout.content.right - inset(in.right), layout.content.bottom - inset(in.bottom)};
  // Rounded insets on a tiny page can cross; swapping keeps width and height from going negative.
  if (page.left > page.right) std::swap(page.left, page.right);
  if (page.top > page.bottom) std::swap(page.top, page.bottom);
  layout.page = page;
  return layout;
}

void to_json(nlohmann::json& j, const AIBleedUsage& u) {
  j = nlohmann::ordered_json{{"provider", u.provider},
                             {"model", u.model},
                             {"inputTokens", u.inputTokens},
                             {"inputTextTokens", u.inputTextTokens},
                             {"inputImageTokens", u.inputImageTokens},
                             {"outputTokens", u.outputTokens},
                             {"outputImageTokens", u.outputImageTokens},
                             {"thinkingTokens", u.thinkingTokens}};
  // Left out when there is no estimate, so that an unknown cost is not read as zero.
  if (u.estimatedUSD) j["estimatedUSD"] = *u.estimatedUSD;
  j["status"] = u.status;
  j["pricingAsOf"] = u.pricingAsOf;
  if (!u.notice.empty()) j["notice"] = u.notice;
}

std::string AIBleedFailure::text() const {
  return title + ": " + message + " " + action;
}

void to_json(nlohmann::json& j, const AIBleedFailure& f) {
  j = nlohmann::ordered_json{
      {"provider", f.provider}, {"model", f.model}, {"category", f.category}};
  if (f.httpStatus != 0) j["httpStatus"] = f.httpStatus;
  j["title"] = f.title;
  j["message"] = f.message;
  j["action"] = f.action;
  j["details"] = f.details;
}

AIBleedError wrapAIBleedError(AIBleedError error, std::string_view category,
                              const aiBleedConfig& config) {
  if (error.info) return error;
  // Any name other than "configuration" gets the processing texts.
  const CategoryTexts& texts = category == kConfiguration.name ? kConfiguration : kProcessing;
  AIBleedFailure f;
  f.provider = config.provider.empty() ? "openai" : config.provider;
  f.model = config.model;
  f.category = std::string(texts.name);
  f.title = std::string(texts.title);
  f.message = std::string(texts.message);
  f.action = std::string(texts.action);
  f.details = "제공사: " + f.provider + "\n모델: " + f.model + "\n오류 분류: " + f.category;
  // The cause has to be copied into the details here, because the error's message is replaced by
  // the user text below; its kind is kept.
  if (!error.error.message.empty()) f.details += "\n상세 내용: " + error.error.message;
  f.details += "\n자동 재요청: 하지 않음";
  error.error = Error(error.error.kind, f.text());
  error.info = std::move(f);
  return error;
}

}  // namespace tarvex::pageops
