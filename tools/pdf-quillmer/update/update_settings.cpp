/*
 * Puts together the update client's configuration from build macros and from environment
 * variables, both brought to the same form: lists split, trailing slashes cut. An empty string
 * stands for "not set" throughout, and the choice between the environment's server and the
 * built-in one rests on that.
 */
#include "update/update_settings.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "base/trim_text.hpp"

namespace tarvex::update {

namespace {

// An unset variable and a blank one both give an empty string, so callers need a single test.
std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(trimWhiteSpace(value));
}

// A text of slashes alone ends up empty and so counts as not set.
std::string withoutTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::vector<std::string> splitHosts(std::string_view list) {
  std::vector<std::string> hosts;
  while (!list.empty()) {
    // Without a comma the position is npos and substr takes the whole rest. Blank entries are
    // dropped: "a, ,b" gives "a" and "b".
    const auto comma = list.find(',');
    const auto host = trimWhiteSpace(list.substr(0, comma));
    if (!host.empty()) hosts.emplace_back(host);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return hosts;
}

}  // namespace

UpdateSettings builtInUpdateSettings(std::string currentVersion, std::string displayName) {
  return {
      .currentVersion = std::move(currentVersion),
      .displayName = std::move(displayName),
      .productId = TARVEX_UPDATE_PRODUCT_ID,
      .serviceBase = withoutTrailingSlashes(TARVEX_UPDATE_SERVICE_BASE),
      .directServer = withoutTrailingSlashes(TARVEX_UPDATE_DIRECT_SERVER),
      .allowedHosts = splitHosts(TARVEX_UPDATE_ALLOWED_HOSTS),
  };
}

UpdateEnvironment readUpdateEnvironment() {
  UpdateEnvironment env;
  for (const char* name : {"TARVEX_PDF_UPDATE_URL", "VUVORUDO_UPDATE_URL"}) {
    // The first name with a usable value wins; the second is read only when the first comes out
    // empty.
    env.directServer = withoutTrailingSlashes(environmentValue(name));
    if (!env.directServer.empty()) break;
  }
  env.updater = environmentValue("TARVEX_UPDATER");
  return env;
}

std::string updateBaseURL(const UpdateSettings& settings, const UpdateEnvironment& env) {
  return env.directServer.empty() ? settings.directServer : env.directServer;
}

bool preferDirectUpdateServer(const UpdateEnvironment& env) {
  return !env.directServer.empty();
}

}  // namespace tarvex::update
