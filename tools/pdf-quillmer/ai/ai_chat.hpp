// The assistant chat: one turn of a conversation the page keeps, sent to OpenAI's responses or
// Gemini's interactions endpoint with our fixed instruction, answered as text or as a failure
// report adapted to the chat.
//
// The assistant has no tools and sees nothing but the typed history: a request carries the
// instruction and the messages, never a page, a file name or the screen. The back end keeps no
// conversation; every turn reads the settings and ".env" anew, resolves the chosen provider's
// key and chat model, and sends exactly one request (no retry) under the program's shut-down
// token and a 120 s deadline. A turn never fails as an error: every failure, the history's own
// checks included, comes back in `aiError`.
// Thread rules: pure functions and values; a turn holds no lock while it waits and may run
// beside any other call.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ai_image_requests.hpp"
#include "ai/ai_settings.hpp"

namespace tarvex::ai {

using pageops::AIBleedFailure;

inline constexpr size_t kMaxAIChatMessages = 64;
inline constexpr size_t kMaxAIChatMessageChars = 16'000;  // code points
inline constexpr size_t kMaxAIChatTotalChars = 64'000;    // code points
inline constexpr size_t kAIChatReplyCap = 4'194'304;      // 4 MiB
inline constexpr int kAIChatMaxOutputTokens = 4096;
inline constexpr std::chrono::seconds kAIChatTimeout{120};
// What the bridge decodes at most: past this the call is refused before its messages are read;
// below it, a history longer than the chat's own limit is the chat's configuration failure.
inline constexpr size_t kMaxAIChatMessagesDecoded = 1024;

// The instruction sent with every request, to both services.
extern const std::string_view aiChatSystemInstruction;

struct AIChatMessage {
  std::string role;  // "user" or "assistant"
  std::string content;
};
void from_json(const nlohmann::json& j, AIChatMessage& message);

struct AIChatRequest {
  std::string provider;                 // "openai" or "gemini"
  std::vector<AIChatMessage> messages;  // oldest first
};
void from_json(const nlohmann::json& j, AIChatRequest& request);

struct AIChatResult {
  std::string text;
  std::string model;  // the configured chat model, not a name from the reply
  bool incomplete = false;
  std::optional<AIBleedFailure> aiError;
};
void to_json(nlohmann::json& j, const AIChatResult& result);

// The Unicode code points of UTF-8 `text`.
size_t countCodePoints(std::string_view text);

// The history's checks; the first that fails names itself.
[[nodiscard]] Status validateAIChatMessages(const std::vector<AIChatMessage>& messages);

// The chat configuration of `provider` by the AI value lookup (`stored` first, then ".env",
// the environment, the default). `config` holds what was resolved so far also when it fails,
// so the report names the provider and hides the key.
[[nodiscard]] Status loadAIChatConfigFrom(const AISettingsPlaces& places, std::string_view provider,
                                          std::map<std::string, std::string> stored,
                                          aiBleedConfig& config);

// The request body of the configuration's provider (Gemini's form for "gemini", OpenAI's for
// any other); fails only for text that is not UTF-8.
[[nodiscard]] Result<std::string> aiChatRequestBody(const std::vector<AIChatMessage>& messages,
                                                    const aiBleedConfig& config);

struct AIChatAnswer {
  std::string text;
  std::string model;
  bool incomplete = false;
};

// One request and its answer; every failure is a classified report.
[[nodiscard]] AIResult<AIChatAnswer> requestAIChat(const AIImageClient& client,
                                                   const std::vector<AIChatMessage>& messages,
                                                   const aiBleedConfig& config);

// The failure's texts as the chat words them; category, provider, model, status and details
// stay.
AIBleedFailure adaptAIChatFailure(AIBleedFailure failure);

// A whole turn: checks, settings, request; never an error.
AIChatResult sendAIChat(const AISettingsPlaces& places, const AIImageClient& client,
                        const AIChatRequest& request);

}  // namespace tarvex::ai
