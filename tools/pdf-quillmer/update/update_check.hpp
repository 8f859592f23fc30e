// Asking whether a newer version exists.
//
// Two protocols, in this order: the maker's web service (GET .../latest-version), and, when it
// did not answer usefully or when the environment names a direct server, the direct update
// server (POST .../check-update). Each exchange gives up after 12 s and reads at most 1 MiB, so
// a slow or hostile server can neither stall the start nor fill memory. A check never fails: its
// failures are results with `success` false and a message for the user.
// Thread rules: any thread; a check shares nothing with another.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "update/update_settings.hpp"

namespace tarvex::update {

inline constexpr std::chrono::milliseconds kCheckTimeout{12'000};
inline constexpr size_t kCheckBodyLimit = 1'048'576;
// The most an update archive may hold: the limit of a download whose size the server did not
// announce (or announced above it), so a hostile server cannot fill the private folder before
// the checksum refuses its body. The program's archives are a small fraction of it.
inline constexpr int64_t kMaxUpdateArchiveBytes = int64_t{512} << 20;

inline constexpr const char* kUpToDate = "최신 버전을 이용중입니다.";

struct UpdateCheckResult {
  bool success = false;
  bool needsUpdate = false;
  std::string currentVersion;
  std::string latestVersion;
  std::string releaseNotes;
  std::string fileName;
  std::string checksum;
  int64_t fileSize = 0;
  std::string message;
  std::string serverUrl;
  std::string downloadUrl;
};

void to_json(nlohmann::json& j, const UpdateCheckResult& result);

// Timing and sizes of the exchanges; tests shorten them.
struct CheckLimits {
  std::chrono::milliseconds timeout = kCheckTimeout;
  size_t bodyLimit = kCheckBodyLimit;
  int64_t archiveLimit = kMaxUpdateArchiveBytes;
};

// Both protocols in order (see above).
[[nodiscard]] UpdateCheckResult CheckForUpdate(const UpdateSettings& settings,
                                               const UpdateEnvironment& env,
                                               const CheckLimits& limits = {});

[[nodiscard]] UpdateCheckResult checkUpdateViaHomepage(const UpdateSettings& settings,
                                                       const CheckLimits& limits = {});
[[nodiscard]] UpdateCheckResult checkUpdateViaDirect(const UpdateSettings& settings,
                                                     std::string_view base,
                                                     const CheckLimits& limits = {});

// The archive's address on the web service for the `downloadUrl` it announced.
[[nodiscard]] std::string resolveHomepageDownloadURL(const UpdateSettings& settings,
                                                     std::string_view text);

// base + "/api/<display name>/download/version/<version>", both segments escaped.
[[nodiscard]] std::string directDownloadURL(const UpdateSettings& settings, std::string_view base,
                                            std::string_view version);

}  // namespace tarvex::update
