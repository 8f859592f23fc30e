/*
 * Binds the extension lookups to the operations the page calls. Each operation builds a new
 * `ExtensionSources` from `app` and hands it to the matching catalog function, so nothing is
 * cached between calls. Failures pass through unchanged as the `Result` the catalog returned.
 */
#include "extensions/extensions_operations.hpp"

#include <utility>

#include "core/services.hpp"

#ifndef TARVEX_DEV_BUILD
#error "TARVEX_DEV_BUILD must be defined by the build (0 or 1)"
#endif

namespace tarvex::extensions {
namespace {

// Fixed when the program is built: what lies on disk never turns a release into a development
// build.
constexpr BuildType kBuildType = TARVEX_DEV_BUILD ? BuildType::development : BuildType::release;

}  // namespace

ExtensionSources extensionSourcesOf(const App& app) {
  CarriedFiles carried;
  // The lambda keeps a plain pointer to the store that the services own, so the sources must not
  // outlive them. Without a store, `carried` stays an empty function.
  if (const CarriedFileStore* store = app.services().carriedFiles.get()) {
    carried = [store](std::string_view storePath) { return store->find(storePath); };
  }
  return ExtensionSources{.carried = std::move(carried),
                          .programDir = app.launch.programDir,
                          .workingDir = app.launch.startupWorkingDir,
                          .dataDir = app.launch.dataDir,
                          .build = kBuildType};
}

std::vector<PluginInfo> ListPlugins(App& app) {
  return listPlugins(extensionSourcesOf(app));
}

std::vector<FeatureInfo> ListFeatures(App& app) {
  return listFeatures(extensionSourcesOf(app));
}

Result<std::string> GetPluginScript(App& app, std::string id) {
  return pluginScript(extensionSourcesOf(app), id);
}

Result<std::string> GetFeatureScript(App& app, std::string id) {
  return featureScript(extensionSourcesOf(app), id);
}

Result<UIBundle> GetPluginUI(App& app, std::string id) {
  return pluginUI(extensionSourcesOf(app), id);
}

Result<UIBundle> GetFeatureUI(App& app, std::string id) {
  return featureUI(extensionSourcesOf(app), id);
}

// The names are what the page calls, so renaming one breaks its callers; {"id"} names the argument
// that follows `App&`.
void registerExtensionsOperations(OperationTable& table) {
  table.add("ListPlugins", {}, &ListPlugins);
  table.add("ListFeatures", {}, &ListFeatures);
  table.add("GetPluginScript", {"id"}, &GetPluginScript);
  table.add("GetFeatureScript", {"id"}, &GetFeatureScript);
  table.add("GetPluginUI", {"id"}, &GetPluginUI);
  table.add("GetFeatureUI", {"id"}, &GetFeatureUI);
}

}  // namespace tarvex::extensions
