// The AI subsystem's bound operations: reading and saving the user's AI connections, one turn
// of the assistant chat, and the bleed operation with the AI image service plugged into its
// provider seam.
//
// The settings answered to the page never hold a key; a save takes keys in and answers what a
// read answers. Both read the files anew (see ai_settings.hpp). The bleed binding replaces the
// page-operations subsystem's own (which has no service to offer the "ai" method): it is the
// same operation with the service behind the seam, made anew for each call, and its requests
// end when the program shuts down.
// Thread rules: each operation runs on its caller's task; saves serialise on the settings'
// own lock, nothing of App is locked while a service is waited for.
#pragma once

#include "ai/ai_chat.hpp"
#include "ai/ai_image_requests.hpp"
#include "ai/ai_settings.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "pageops/page_bleed.hpp"

namespace tarvex::ai {

[[nodiscard]] Result<AIConnectionSettings> GetAIConnectionSettings(App& app);
[[nodiscard]] Result<AIConnectionSettings> SaveAIConnectionSettings(App& app,
                                                                    AIConnectionSettings settings);
// Never an error: every failure of the turn is in the result's `aiError`.
AIChatResult SendAIChat(App& app, AIChatRequest request);
[[nodiscard]] Result<pageops::PageBleedResult> AddPageBleedWithOptions(
    App& app, PageItem page, pageops::PageBleedOptions options);

// Where this program's AI requests go: the services' fixed addresses, or both to the loopback
// fake a browser test named (App's test hook).
AIEndpoints aiEndpointsOf(const App& app);

// Adds the operations above by their names; after the page operations' own.
void registerAIOperations(OperationTable& table);

}  // namespace tarvex::ai
