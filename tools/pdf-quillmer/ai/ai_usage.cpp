/*
 * Turns the token counts of a provider's reply into a usage record with an estimated price. The
 * read functions parse the "usage" JSON into typed counts and fail on a value of the wrong kind;
 * the cost functions take those counts with the request's config and look up the model's price. A
 * cost function starts from a record marked "unknown" and switches it to "estimated" as its last
 * step, so an early return hands back a usable record holding whatever counts were copied so far.
 * The two providers differ in what they can tell apart: OpenAI totals stay optional, while Gemini
 * totals default to 0.
 */
#include "ai/ai_usage.hpp"

#include <string_view>

namespace tarvex::ai {

namespace {

// Goes into each record, estimated or not. It dates the two price tables below, so it has to
// change together with them.
constexpr const char* kPricingAsOf = "2026-10-16";
constexpr const char* kEstimatedNotice =
    "반환된 사용량과 공식 단가로 계산한 예상 USD입니다. 실제 청구액은 제공사에서 확인하세요.";
constexpr const char* kUnknownNotice =
    "API가 반환한 사용량으로 금액을 확인하지 못했습니다. 0달러를 뜻하지 않습니다.";

// US dollars per million tokens, for text input, image input and image output; the cost functions
// divide the weighted sum by 1,000,000.
struct OpenAIPrice {
  double textIn, imageIn, imageOut;
};

// The first two names match as prefixes, so a dated name such as "gpt-image-2.5-sunburst-2026-11"
// is priced too. "gpt-image-2" must match exactly or go on with "-2026-"; a plain prefix test
// there would also price "gpt-image-2x" and the 2.5 names.
std::optional<OpenAIPrice> openAIPrice(std::string_view model) {
  if (model.starts_with("gpt-image-2.5-sunburst")) return OpenAIPrice{5, 8, 30};
  if (model.starts_with("gpt-image-2.5-flare")) return OpenAIPrice{5, 8, 30};
  if (model == "gpt-image-2" || model.starts_with("gpt-image-2-2026-")) {
    return OpenAIPrice{2.5, 4, 15};
  }
  return std::nullopt;
}

struct GeminiPrice {
  double input, textOut, imageOut;
};

// Exact names only: "gemini-3-pro-image-preview" finds no price, and its record stays "unknown".
std::optional<GeminiPrice> geminiPrice(std::string_view model) {
  if (model == "gemini-nano-banana-2.1") return GeminiPrice{1.5, 7.5, 30};
  if (model == "gemini-3-pro-image") return GeminiPrice{2, 12, 120};
  if (model == "gemini-3.1-flash-image") return GeminiPrice{0.5, 3, 60};
  return std::nullopt;
}

// An empty provider is recorded as "openai". The unknown status and notice are set up front so
// that callers can return the record at any point without further work.
AIBleedUsage startRecord(const aiBleedConfig& config) {
  AIBleedUsage u;
  u.provider = config.provider.empty() ? "openai" : config.provider;
  u.model = config.model;
  u.status = "unknown";
  u.pricingAsOf = kPricingAsOf;
  u.notice = kUnknownNotice;
  return u;
}

// Amount, status and notice change together here, so a record cannot carry an amount under the
// "unknown" notice.
void estimated(AIBleedUsage& u, double usd) {
  u.estimatedUSD = usd;
  u.status = "estimated";
  u.notice = kEstimatedNotice;
}

std::string fieldError(std::string_view path) {
  return "json: " + std::string(path) + " 값이 정수가 아닙니다";
}

// An integer member: absent or null leaves `out` alone, anything but an integer fails.
Status readCount(const nlohmann::json& j, std::string_view key, std::string_view path,
                 std::optional<int64_t>& out) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return ok();
  // Strings, booleans and fractions are refused, and so is 3000.0, which the JSON library holds as
  // a float. Negative integers pass; the cost functions reject them later.
  if (!it->is_number_integer()) return fail(ErrorKind::damaged, fieldError(path));
  out = it->get<int64_t>();
  return ok();
}

// For counts where absence means 0: the caller's default survives when the member is absent or
// null, and the caller can no longer tell that from a reported 0.
Status readCount(const nlohmann::json& j, std::string_view key, std::string_view path,
                 int64_t& out) {
  std::optional<int64_t> value;
  if (auto st = readCount(j, key, path, value); !st) return st;
  if (value) out = *value;
  return ok();
}

Status requireObject(const nlohmann::json& j, std::string_view path) {
  if (!j.is_object())
    return fail(ErrorKind::damaged, "json: " + std::string(path) + " 값이 객체가 아닙니다");
  return ok();
}

Result<std::vector<geminiModalityTokens>> readModalities(const nlohmann::json& j,
                                                         std::string_view key) {
  std::vector<geminiModalityTokens> out;
  const auto it = j.find(key);
  // An absent list and an empty one both come back as an empty vector, which geminiBleedCost takes
  // as "no breakdown given".
  if (it == j.end() || it->is_null()) return out;
  const std::string path = "usage." + std::string(key);
  if (!it->is_array()) return fail(ErrorKind::damaged, "json: " + path + " 값이 목록이 아닙니다");
  for (const auto& entry : *it) {
    if (auto st = requireObject(entry, path); !st) return std::unexpected(st.error());
    // An entry without a modality keeps an empty name. It is not an error here, but its tokens
    // join neither the text nor the image sum, so a nonzero count makes the totals disagree later.
    geminiModalityTokens m;
    if (const auto name = entry.find("modality"); name != entry.end() && !name->is_null()) {
      if (!name->is_string())
        return fail(ErrorKind::damaged, "json: " + path + ".modality 값이 문자열이 아닙니다");
      m.modality = name->get<std::string>();
    }
    if (auto st = readCount(entry, "tokens", path + ".tokens", m.tokens); !st) {
      return std::unexpected(st.error());
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

Result<openAIBleedTokenUsage> readOpenAIBleedTokenUsage(const nlohmann::json& j) {
  if (auto st = requireObject(j, "usage"); !st) return std::unexpected(st.error());
  openAIBleedTokenUsage u;
  if (auto st = readCount(j, "input_tokens", "usage.input_tokens", u.inputTokens); !st) {
    return std::unexpected(st.error());
  }
  if (auto st = readCount(j, "output_tokens", "usage.output_tokens", u.outputTokens); !st) {
    return std::unexpected(st.error());
  }
  if (const auto in = j.find("input_tokens_details"); in != j.end() && !in->is_null()) {
    if (auto st = requireObject(*in, "usage.input_tokens_details"); !st) {
      return std::unexpected(st.error());
    }
    openAIBleedTokenUsage::InputDetails d;
    // The braced list runs all three reads, in order, before the loop looks at a status. When
    // several fail, the first one listed is reported and `d` is dropped.
    for (auto st :
         {readCount(*in, "text_tokens", "usage.input_tokens_details.text_tokens", d.textTokens),
          readCount(*in, "image_tokens", "usage.input_tokens_details.image_tokens", d.imageTokens),
          readCount(*in, "cached_tokens", "usage.input_tokens_details.cached_tokens",
                    d.cachedTokens)}) {
      if (!st) return std::unexpected(st.error());
    }
    // Set only if the reply has the object, so the cost function can tell a missing breakdown from
    // one with missing members.
    u.inputDetails = d;
  }
  if (const auto out = j.find("output_tokens_details"); out != j.end() && !out->is_null()) {
    if (auto st = requireObject(*out, "usage.output_tokens_details"); !st) {
      return std::unexpected(st.error());
    }
    openAIBleedTokenUsage::OutputDetails d;
    for (auto st :
         {readCount(*out, "text_tokens", "usage.output_tokens_details.text_tokens", d.textTokens),
          readCount(*out, "image_tokens", "usage.output_tokens_details.image_tokens",
                    d.imageTokens)}) {
      if (!st) return std::unexpected(st.error());
    }
    u.outputDetails = d;
  }
  return u;
}

Result<geminiBleedTokenUsage> readGeminiBleedTokenUsage(const nlohmann::json& j) {
  if (auto st = requireObject(j, "usage"); !st) return std::unexpected(st.error());
  geminiBleedTokenUsage u;
  // Members that are absent stay 0 without an error; geminiBleedCost decides whether such totals
  // can be priced.
  for (auto st :
       {readCount(j, "total_input_tokens", "usage.total_input_tokens", u.totalInputTokens),
        readCount(j, "total_output_tokens", "usage.total_output_tokens", u.totalOutputTokens),
        readCount(j, "total_thought_tokens", "usage.total_thought_tokens", u.totalThoughtTokens),
        readCount(j, "total_cached_tokens", "usage.total_cached_tokens", u.totalCachedTokens),
        readCount(j, "total_tool_use_tokens", "usage.total_tool_use_tokens",
                  u.totalToolUseTokens)}) {
    if (!st) return std::unexpected(st.error());
  }
  auto in = readModalities(j, "input_tokens_by_modality");
  if (!in) return std::unexpected(in.error());
  auto out = readModalities(j, "output_tokens_by_modality");
  if (!out) return std::unexpected(out.error());
  u.inputByModality = std::move(*in);
  u.outputByModality = std::move(*out);
  return u;
}

AIBleedUsage provisionalAIBleedUsage(const aiBleedConfig& config) {
  return startRecord(config);
}

// Prices a reply only if its input breakdown is complete, its sums match and the model is known.
// The checks run from presence to consistency to price, and the counts copied before a failed
// check stay in the record for display.
AIBleedUsage openAIBleedCost(const std::optional<openAIBleedTokenUsage>& usage,
                             const aiBleedConfig& config) {
  AIBleedUsage u = startRecord(config);
  if (!usage || !usage->inputTokens || !usage->outputTokens) return u;
  u.inputTokens = *usage->inputTokens;
  u.outputTokens = *usage->outputTokens;
  const auto& in = usage->inputDetails;
  if (!in || !in->textTokens || !in->imageTokens) return u;
  u.inputTextTokens = *in->textTokens;
  u.inputImageTokens = *in->imageTokens;
  // Without output details the whole output is taken as image tokens; details can replace that
  // number below.
  u.outputImageTokens = u.outputTokens;
  if (const auto& out = usage->outputDetails) {
    // The price table has no rate for text output, so a single text token leaves the amount
    // unknown.
    if (out->textTokens != 0) return u;
    if (out->imageTokens) u.outputImageTokens = *out->imageTokens;
  }
  // The parts must equal the totals exactly: 3001 input tokens against 1000 text and 2000 image
  // tokens give no estimate. Cached tokens have no rate in the table either, so a count other than
  // 0 ends here.
  if (u.inputTokens < 0 || u.outputTokens < 0 || u.inputTextTokens < 0 || u.inputImageTokens < 0 ||
      u.outputImageTokens < 0 || u.inputTokens != u.inputTextTokens + u.inputImageTokens ||
      u.outputTokens != u.outputImageTokens || in->cachedTokens != 0) {
    return u;
  }
  const auto price = openAIPrice(config.model);
  if (!price) return u;
  // For "gpt-image-2" with 1000 text, 2000 image and 4000 output tokens: 2.5 * 1000 + 4 * 2000 +
  // 15 * 4000 = 70,500, which gives $0.0705.
  estimated(u, (price->textIn * static_cast<double>(u.inputTextTokens) +
                price->imageIn * static_cast<double>(u.inputImageTokens) +
                price->imageOut * static_cast<double>(u.outputImageTokens)) /
                   1'000'000);
  return u;
}

// `noTextPart` matters only when the reply has no output breakdown: it permits counting the whole
// output as image.
AIBleedUsage geminiBleedCost(const std::optional<geminiBleedTokenUsage>& usage, bool noTextPart,
                             const aiBleedConfig& config) {
  AIBleedUsage u = startRecord(config);
  if (!usage) return u;
  u.inputTokens = usage->totalInputTokens;
  u.outputTokens = usage->totalOutputTokens;
  u.thinkingTokens = usage->totalThoughtTokens;
  int64_t outputText = 0;
  // Entries of the same modality add up. Tokens of any other modality are left out of both sums,
  // so the comparison with the total below fails instead of pricing them at a wrong rate.
  for (const auto& m : usage->inputByModality) {
    if (m.modality == "text") u.inputTextTokens += m.tokens;
    if (m.modality == "image") u.inputImageTokens += m.tokens;
  }
  for (const auto& m : usage->outputByModality) {
    if (m.modality == "image") u.outputImageTokens += m.tokens;
    if (m.modality == "text") outputText += m.tokens;
  }
  if (usage->outputByModality.empty() && noTextPart) u.outputImageTokens = usage->totalOutputTokens;
  // Output and image output must be above 0, while the other counts may be 0. Thought tokens are
  // not part of the output sum; they are priced on their own below.
  if (u.inputTokens < 0 || u.thinkingTokens < 0 || u.inputTextTokens < 0 ||
      u.inputImageTokens < 0 || outputText < 0 || u.outputTokens <= 0 || u.outputImageTokens <= 0 ||
      usage->totalCachedTokens != 0 || usage->totalToolUseTokens != 0 ||
      u.inputTokens != u.inputTextTokens + u.inputImageTokens ||
      u.outputTokens != u.outputImageTokens + outputText) {
    return u;
  }
  const auto price = geminiPrice(config.model);
  if (!price) return u;
  // Thought tokens cost the text output rate. For "gemini-3-pro-image" with 1000 input, 500
  // thought and 2000 image tokens: 2 * 1000 + 12 * 500 + 120 * 2000 = 248,000, which gives $0.248.
  estimated(u, (price->input * static_cast<double>(usage->totalInputTokens) +
                price->textOut * static_cast<double>(usage->totalThoughtTokens + outputText) +
                price->imageOut * static_cast<double>(u.outputImageTokens)) /
                   1'000'000);
  return u;
}

}  // namespace tarvex::ai
