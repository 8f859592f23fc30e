// Usage records and their estimates, from the token counts of both services' replies.
#include "ai/ai_usage.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvex::ai {
namespace {

using nlohmann::json;

aiBleedConfig configOf(std::string provider, std::string model) {
  aiBleedConfig c;
  c.provider = std::move(provider);
  c.model = std::move(model);
  return c;
}

// Runs a reply through both steps, reading and pricing. The streamed message is evaluated only
// when the check fails, so error() is not touched on a good read.
AIBleedUsage openAI(const json& usage, const std::string& model = "gpt-image-2") {
  auto read = readOpenAIBleedTokenUsage(usage);
  EXPECT_TRUE(read) << read.error().message;
  return openAIBleedCost(*read, configOf("openai", model));
}

// Starts from one complete reply that gets a price, then breaks one rule at a time and expects the
// amount to disappear.
TEST(AIUsage, OpenAIEstimatesOnlyCompleteCountsThatAddUp) {
  const json full = {{"input_tokens", 3000},
                     {"output_tokens", 4000},
                     {"input_tokens_details", {{"text_tokens", 1000}, {"image_tokens", 2000}}}};
  const AIBleedUsage priced = openAI(full);
  ASSERT_TRUE(priced.estimatedUSD);
  // 2.5 * 1000 + 4 * 2000 + 15 * 4000 = 70,500 per million. The reply has no output details, so
  // all 4000 output tokens count as image.
  EXPECT_NEAR(*priced.estimatedUSD, 0.0705, 1e-12);
  EXPECT_EQ(priced.status, "estimated");
  EXPECT_EQ(priced.outputImageTokens, 4000);
  EXPECT_EQ(
      priced.notice,
      "반환된 사용량과 공식 단가로 계산한 예상 USD입니다. 실제 청구액은 제공사에서 확인하세요.");
  // The date suffix is accepted because this model is matched by prefix; the sum is 141,000, or
  // $0.141.
  EXPECT_NEAR(*openAI(full, "gpt-image-2.5-sunburst-2026-11").estimatedUSD,
              (5.0 * 1000 + 8.0 * 2000 + 30.0 * 4000) / 1e6, 1e-12);

  struct Case {
    const char* name;
    json usage;
    const char* model;
  };
  // Each variant is a copy of `full` with a single change, so a failing case points at one check
  // in openAIBleedCost.
  json cached = full;
  cached["input_tokens_details"]["cached_tokens"] = 5;
  json textOut = full;
  textOut["output_tokens_details"] = {{"text_tokens", 1}};
  json noImage = full;
  // Erased rather than set to 0: this has to stop at the presence check, before the sums are
  // compared.
  noImage["input_tokens_details"].erase("image_tokens");
  json zeroNotMissing = full;
  // The counterpart to the erased count: 0 text and 3000 image tokens still add up to 3000, so
  // this one must be priced.
  zeroNotMissing["input_tokens_details"] = {{"text_tokens", 0}, {"image_tokens", 3000}};
  json noSum = full;
  noSum["input_tokens"] = 3001;
  const std::vector<Case> unknown = {
      {"cached input", cached, "gpt-image-2"},
      {"text output", textOut, "gpt-image-2"},
      {"image count missing", noImage, "gpt-image-2"},
      {"counts that do not add up", noSum, "gpt-image-2"},
      {"a model without prices", full, "gpt-image-3"},
      {"a dated name of another model", full, "gpt-image-2x"},
  };
  for (const auto& c : unknown) {
    SCOPED_TRACE(c.name);
    const AIBleedUsage u = openAI(c.usage, c.model);
    EXPECT_FALSE(u.estimatedUSD);
    EXPECT_EQ(u.status, "unknown");
  }
  EXPECT_TRUE(openAI(zeroNotMissing).estimatedUSD) << "a count of 0 is a count";

  // An empty provider must come out as "openai", and missing usage must leave the counts at 0.
  const AIBleedUsage none = openAIBleedCost(std::nullopt, configOf("", "gpt-image-2"));
  const json j = none;
  // Comparing the whole object also proves that no key for the estimate is written while there is
  // none.
  EXPECT_EQ(
      j, (json{{"provider", "openai"},
               {"model", "gpt-image-2"},
               {"inputTokens", 0},
               {"inputTextTokens", 0},
               {"inputImageTokens", 0},
               {"outputTokens", 0},
               {"outputImageTokens", 0},
               {"thinkingTokens", 0},
               {"status", "unknown"},
               {"pricingAsOf", "2026-10-16"},
               {"notice",
                "API가 반환한 사용량으로 금액을 확인하지 못했습니다. 0달러를 뜻하지 않습니다."}}));
}

// Covers both sources of the image output count, the modality list and the total, and then the
// cases that must stay unpriced.
TEST(AIUsage, GeminiEstimatesFromModalitiesOrFromTheTotal) {
  const json pro = {
      {"total_input_tokens", 1000},
      {"total_output_tokens", 2000},
      {"total_thought_tokens", 500},
      {"input_tokens_by_modality",
       {{{"modality", "text"}, {"tokens", 300}}, {{"modality", "image"}, {"tokens", 700}}}},
      {"output_tokens_by_modality", {{{"modality", "image"}, {"tokens", 2000}}}}};
  auto read = readGeminiBleedTokenUsage(pro);
  ASSERT_TRUE(read);
  const AIBleedUsage priced =
      geminiBleedCost(*read, true, configOf("gemini-pro", "gemini-3-pro-image"));
  ASSERT_TRUE(priced.estimatedUSD);
  // 2 * 1000 + 12 * 500 + 120 * 2000 = 248,000 per million. The provider name plays no part in the
  // price; the model does.
  EXPECT_NEAR(*priced.estimatedUSD, 0.248, 1e-12);
  EXPECT_EQ(priced.thinkingTokens, 500);

  // With the list gone, the same reply is priced or not depending on the `noTextPart` argument
  // alone.
  json noOutputList = pro;
  noOutputList.erase("output_tokens_by_modality");
  auto total = readGeminiBleedTokenUsage(noOutputList);
  EXPECT_TRUE(geminiBleedCost(*total, true, configOf("gemini", "gemini-3-pro-image")).estimatedUSD);
  EXPECT_FALSE(
      geminiBleedCost(*total, false, configOf("gemini", "gemini-3-pro-image")).estimatedUSD)
      << "with a text part the output is not all image";

  json mismatch = pro;
  // Entry 0 is the text one: 299 + 700 = 999 no longer matches the total of 1000.
  mismatch["input_tokens_by_modality"][0]["tokens"] = 299;
  EXPECT_FALSE(geminiBleedCost(*readGeminiBleedTokenUsage(mismatch), true,
                               configOf("gemini", "gemini-3-pro-image"))
                   .estimatedUSD);
  EXPECT_FALSE(
      geminiBleedCost(*read, true, configOf("gemini", "gemini-3-pro-image-preview")).estimatedUSD)
      << "Gemini models are priced by their exact name";
}

// Checks strings, fractions and a boolean, at the top level, in a nested object and in a list
// entry.
TEST(AIUsage, ACountOfTheWrongKindFailsTheReplyNamingTheField) {
  struct Case {
    json usage;
    bool openAI;
    // The full dotted path expected somewhere in the message; for list entries it names the list,
    // without an index.
    const char* field;
  };
  const std::vector<Case> cases = {
      {{{"input_tokens", "3000"}}, true, "usage.input_tokens"},
      {{{"input_tokens", 1.5}}, true, "usage.input_tokens"},
      {{{"input_tokens_details", {{"image_tokens", true}}}},
       true,
       "usage.input_tokens_details.image_tokens"},
      {{{"total_output_tokens", 2.5}}, false, "usage.total_output_tokens"},
      {{{"output_tokens_by_modality", {{{"tokens", "9"}}}}},
       false,
       "usage.output_tokens_by_modality.tokens"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usage.dump());
    // The two readers return different Result types, so the error is copied into one variable that
    // both branches can fill.
    std::optional<Error> error;
    if (c.openAI) {
      if (auto r = readOpenAIBleedTokenUsage(c.usage); !r) error = r.error();
    } else if (auto r = readGeminiBleedTokenUsage(c.usage); !r) {
      error = r.error();
    }
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find(c.field), std::string::npos) << error->message;
  }
}

}  // namespace
}  // namespace tarvex::ai
