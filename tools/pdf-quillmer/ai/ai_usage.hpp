// The usage of one AI image request and its estimated price in US dollars, from the token
// counts the provider reports and a built-in price table with its pricing date. For display
// only: nothing is billed, limited or stored on its account.
//
// A count the reply leaves out is told apart from a count of 0: only a reply whose counts are
// all there and add up gets an estimate; any other gets status "unknown", which the page must
// never read as zero dollars.
// Thread rules: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "pageops/page_bleed_ai.hpp"

namespace tarvex::ai {

using pageops::aiBleedConfig;
using pageops::AIBleedUsage;

struct openAIBleedTokenUsage {
  std::optional<int64_t> inputTokens, outputTokens;
  struct InputDetails {
    std::optional<int64_t> textTokens, imageTokens;
    int64_t cachedTokens = 0;
  };
  struct OutputDetails {
    int64_t textTokens = 0;
    std::optional<int64_t> imageTokens;
  };
  std::optional<InputDetails> inputDetails;
  std::optional<OutputDetails> outputDetails;
};

struct geminiModalityTokens {
  std::string modality;
  int64_t tokens = 0;
};

struct geminiBleedTokenUsage {
  int64_t totalInputTokens = 0, totalOutputTokens = 0, totalThoughtTokens = 0,
          totalCachedTokens = 0, totalToolUseTokens = 0;
  std::vector<geminiModalityTokens> inputByModality, outputByModality;
};

// Strict about kinds (a count that is no integer fails with the field's name), lenient about
// absent members; the message is the decoder's text of a failed reply.
[[nodiscard]] Result<openAIBleedTokenUsage> readOpenAIBleedTokenUsage(const nlohmann::json& j);
[[nodiscard]] Result<geminiBleedTokenUsage> readGeminiBleedTokenUsage(const nlohmann::json& j);

// The provisional record sent before a request: no counts, status "unknown".
AIBleedUsage provisionalAIBleedUsage(const aiBleedConfig& config);

AIBleedUsage openAIBleedCost(const std::optional<openAIBleedTokenUsage>& usage,
                             const aiBleedConfig& config);
AIBleedUsage geminiBleedCost(const std::optional<geminiBleedTokenUsage>& usage, bool noTextPart,
                             const aiBleedConfig& config);

}  // namespace tarvex::ai
