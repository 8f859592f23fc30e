#include "ai/ai_operations.hpp"

namespace tarvex::ai {

Result<AIConnectionSettings> GetAIConnectionSettings(App& app) {
  return getAIConnectionSettings(processAISettingsPlaces(app.launch.programDir));
}

Result<AIConnectionSettings> SaveAIConnectionSettings(App& app, AIConnectionSettings settings) {
  auto answer = saveAIConnectionSettings(processAISettingsPlaces(app.launch.programDir), settings);
  // The keys leave the back end's memory with the call.
  std::fill(settings.openAIKey.begin(), settings.openAIKey.end(), '\0');
  std::fill(settings.geminiKey.begin(), settings.geminiKey.end(), '\0');
  return answer;
}

void registerAIOperations(OperationTable& table) {
  table.add("GetAIConnectionSettings", {}, &GetAIConnectionSettings);
  table.add("SaveAIConnectionSettings", {"settings"}, &SaveAIConnectionSettings);
}

}  // namespace tarvex::ai
