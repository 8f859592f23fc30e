// Where the update client looks for updates, and what it says about itself.
//
// The addresses are settings of the build (CMake cache variables, see CMakeLists.txt) so no code
// path carries an address of its own; tests and the benchmark make their own settings pointing at
// a loopback server. The environment can name another direct server and another updater program;
// it is read once per operation into `UpdateEnvironment`, so the engine itself reads no globals.
// Thread rules: plain values.
#pragma once

#include <string>
#include <vector>

namespace tarvex::update {

struct UpdateSettings {
  std::string currentVersion;  // "1.0.7"
  std::string displayName;     // "타르벡스 PDF": the updater's --app and the direct path
  std::string productId;       // "tarvex_pdf": the web service's path
  std::string serviceBase;     // the maker's web service, no trailing "/"
  std::string directServer;    // the default direct update server (HTTPS)
  std::vector<std::string> allowedHosts;  // host names downloads and service checks may use
};

// The settings this build was made with, for the given identity.
[[nodiscard]] UpdateSettings builtInUpdateSettings(std::string currentVersion,
                                                   std::string displayName);

struct UpdateEnvironment {
  std::string directServer;  // TARVEX_PDF_UPDATE_URL, else VUVORUDO_UPDATE_URL; trimmed, no "/"
  std::string updater;       // TARVEX_UPDATER, trimmed
};

[[nodiscard]] UpdateEnvironment readUpdateEnvironment();

// The direct server the checks use: the environment's, else the built-in one.
[[nodiscard]] std::string updateBaseURL(const UpdateSettings& settings,
                                        const UpdateEnvironment& env);
// True when the environment names a direct server: the web service is then not asked.
[[nodiscard]] bool preferDirectUpdateServer(const UpdateEnvironment& env);

}  // namespace tarvex::update
