// The user's AI connections: keys and model choices, stored sealed for this user, and the
// configuration of one image request resolved from them.
//
// Every value resolves by one rule: a stored setting, else a ".env" line (an empty value there
// still wins), else the environment, else the built-in default. No key is built in. Keys go in
// through a save and never come back out: the settings the page reads say only whether a
// provider resolves and where its key comes from. The sealed file "ai-connections.dat" and its
// key file live in the private configuration folder; ".env" is read from that folder, else
// beside the program. Nothing is cached: every call reads the files anew.
// Thread rules: any task. Saves are serialised by one process-wide lock held for the whole
// read, merge and write; readers take none and see the old file or the new one, since a save
// moves its file into place with one rename.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "pageops/page_bleed_ai.hpp"

namespace tarvex::ai {

using pageops::aiBleedConfig;

struct AIConnectionSettings {
  std::string openAIKey;  // in only
  std::string geminiKey;  // in only
  std::string openAIModel;
  std::string openAIQuality;
  std::string geminiModel;
  std::string geminiProModel;
  std::string geminiImageSize;
  std::string openAIChatModel;
  std::string geminiChatModel;
  bool clearOpenAI = false;  // in only
  bool clearGemini = false;  // in only
  bool hasOpenAI = false;    // out only
  bool hasGemini = false;    // out only
  std::string openAISource;  // out only
  std::string geminiSource;  // out only
};
void to_json(nlohmann::json& j, const AIConnectionSettings& s);
void from_json(const nlohmann::json& j, AIConnectionSettings& s);

// The stored record; an empty field is not stored.
struct aiConnectionSecrets {
  std::string OpenAIKey, GeminiKey, OpenAIModel, OpenAIQuality, GeminiModel, GeminiProModel,
      GeminiImageSize, OpenAIChatModel, GeminiChatModel;
};

// Where the settings live and what the environment holds; the bound operations fill it from
// the process, tests from a folder of their own and a fake environment.
struct AISettingsPlaces {
  std::filesystem::path settingsFile;  // ".../ai-connections.dat"; empty: not known
  std::filesystem::path configDir;     // ".env" read here first; empty: not known
  std::filesystem::path programDir;    // then here; empty: the program's folder is not known
  std::function<std::optional<std::string>(const std::string& name)> environment;
  // Tests only: true makes the save's step ("write", "sync", "rename") fail as if the disk had.
  std::function<bool(std::string_view step)> injectFailure;
};

// The places of this process: $XDG_CONFIG_HOME/TarvexPDF (or ~/.config/TarvexPDF), the folder
// of `programDir`, and the real environment.
AISettingsPlaces processAISettingsPlaces(const std::string& programDir);

// The chat-model rule of `provider`.
bool validAIChatModel(std::string_view provider, std::string_view name);

// The key rule of a chat request: 16 to 8192 bytes, no white space or other control byte, not
// starting with "your_" (the placeholder of a template ".env").
bool validAIChatKey(std::string_view key);

// The ".env" of `folder`: a missing file gives no values.
[[nodiscard]] Result<std::map<std::string, std::string>> readAIEnvValues(
    const std::filesystem::path& folder);

// The AI value lookup: (name, default) → value by the precedence rule.
using AIValueLookup = std::function<std::string(const std::string& name, const std::string& def)>;
[[nodiscard]] Result<AIValueLookup> aiConfigLookup(const AISettingsPlaces& places,
                                                   std::map<std::string, std::string> stored);

[[nodiscard]] Result<aiConnectionSecrets> readAIConnectionSecrets(
    const std::filesystem::path& path);
// The stored record as values of the lookup, by their ".env" names; empty fields left out.
std::map<std::string, std::string> aiStoredValues(const aiConnectionSecrets& secrets);
[[nodiscard]] Status saveAIConnectionSettingsAt(const AISettingsPlaces& places,
                                                const AIConnectionSettings& settings);

// The configuration of image provider "", "openai", "gemini" or "gemini-pro", hooks empty.
[[nodiscard]] Result<aiBleedConfig> loadAIBleedProviderConfig(const AISettingsPlaces& places,
                                                              std::string_view provider);

[[nodiscard]] Result<AIConnectionSettings> getAIConnectionSettings(const AISettingsPlaces& places);
[[nodiscard]] Result<AIConnectionSettings> saveAIConnectionSettings(
    const AISettingsPlaces& places, const AIConnectionSettings& settings);

}  // namespace tarvex::ai
