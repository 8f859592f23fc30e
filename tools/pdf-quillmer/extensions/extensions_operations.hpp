// The extension host's bound operations: the lists of plug-ins and features and the files of one
// of them (entry script, view, style sheet), as the page calls them by name.
//
// Each call builds the sources from `app` — the files the program carries (App::hooks), the
// program's folder and the user's data folder (App::launch) — and the build type this program
// was compiled as; a development build also reads the working folder the program started in.
// Thread rules: the operations keep no state; concurrent calls are independent.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "extensions/extension_catalog.hpp"

namespace tarvex::extensions {

// What the lookups read for `app`.
ExtensionSources extensionSourcesOf(const App& app);

std::vector<PluginInfo> ListPlugins(App& app);
std::vector<FeatureInfo> ListFeatures(App& app);
[[nodiscard]] Result<std::string> GetPluginScript(App& app, std::string id);
[[nodiscard]] Result<std::string> GetFeatureScript(App& app, std::string id);
[[nodiscard]] Result<UIBundle> GetPluginUI(App& app, std::string id);
[[nodiscard]] Result<UIBundle> GetFeatureUI(App& app, std::string id);

// Adds every operation above by its name.
void registerExtensionsOperations(OperationTable& table);

}  // namespace tarvex::extensions
