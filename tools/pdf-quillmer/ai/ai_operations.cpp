/*
 * Binds the AI operations to the running program. Settings places are worked out from the program
 * folder in each operation, and the chat and bleed operations build a client tied to the program's
 * shutdown token, so nothing is kept between calls. The work itself is done by the settings, chat
 * and page-bleed functions called here.
 */
#include "ai/ai_operations.hpp"

#include <algorithm>

#include "ai/ai_bleed_sheet.hpp"
#include "core/services.hpp"
#include "pageops/pageops_operations.hpp"

namespace tarvex::ai {

AIEndpoints aiEndpointsOf(const App& app) {
  const AIServiceAddress* address = app.services().aiServiceAddress.get();
  const std::string fake = address != nullptr ? address->fakeAddress() : "";
  // Empty endpoints leave the services' own addresses in force; a missing address service ends
  // here too.
  if (fake.empty()) return {};
  return {.openAI = fake, .gemini = fake};
}

Result<AIConnectionSettings> GetAIConnectionSettings(App& app) {
  return getAIConnectionSettings(processAISettingsPlaces(app.launch.programDir));
}

Result<AIConnectionSettings> SaveAIConnectionSettings(App& app, AIConnectionSettings settings) {
  auto answer = saveAIConnectionSettings(processAISettingsPlaces(app.launch.programDir), settings);
  // The keys leave the back end's memory with the call.
  std::fill(settings.openAIKey.begin(), settings.openAIKey.end(), '\0');
  // `settings` is this call's own copy, so wiping it leaves the caller's untouched.
  std::fill(settings.geminiKey.begin(), settings.geminiKey.end(), '\0');
  return answer;
}

AIChatResult SendAIChat(App& app, AIChatRequest request) {
  // Settings are read anew for every turn; the request ends with the program.
  return sendAIChat(processAISettingsPlaces(app.launch.programDir),
                    AIImageClient(app.shuttingDown, aiEndpointsOf(app)), request);
}

Result<pageops::PageBleedResult> AddPageBleedWithOptions(App& app, PageItem page,
                                                         pageops::PageBleedOptions options) {
  // `services` points at this local, so it must outlive the call below.
  AIBleedService service(processAISettingsPlaces(app.launch.programDir),
                         AIImageClient(app.shuttingDown, aiEndpointsOf(app)));
  const pageops::BleedServices services{
      .provider = &service, .emit = [&app](std::string_view name, const nlohmann::json& payload) {
        app.emit(name, payload);
      }};
  return pageops::addPageBleedWithOptions(pageops::pageOpContextOf(app), services, page, options);
}

void registerAIOperations(OperationTable& table) {
  // The listed names stand for the parameters after `app`, in their order.
  table.add("GetAIConnectionSettings", {}, &GetAIConnectionSettings);
  table.add("SaveAIConnectionSettings", {"settings"}, &SaveAIConnectionSettings);
  table.add("SendAIChat", {"request"}, &SendAIChat);
  table.add("AddPageBleedWithOptions", {"page", "options"}, &AddPageBleedWithOptions);
}

}  // namespace tarvex::ai
