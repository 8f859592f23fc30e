// Encryption of the user's AI settings for this user only: the stand-in for the platform's data
// protection. A random 32-byte key lives in a file of its own ("ai-connections.key", mode 0600)
// in the user's private configuration folder; the sealed bytes are a fresh 24-byte nonce and
// libsodium's crypto_secretbox of the plain bytes under that key, nothing before or after.
//
// Only sealing makes a key, and only when none exists: opening never creates one, so a sealed
// file whose key is gone stays unreadable instead of being silently replaced. A key file that is
// a link, not a regular file, not owned by this user, readable by others or of the wrong size is
// refused, as if the key were unknown. The key is never returned, logged or put in an error.
// Thread rules: any thread; two first seals at once agree on one key (the second adopts the
// first's file, which is moved into place with link(2), never over an existing one).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tarvex::ai {

inline constexpr std::string_view kLocalKeyFileName = "ai-connections.key";

// `folder` holds the key file and exists (made private by the caller).
[[nodiscard]] Result<std::string> protectLocalCredential(const std::filesystem::path& folder,
                                                         std::string_view plain);
[[nodiscard]] Result<std::string> unprotectLocalCredential(const std::filesystem::path& folder,
                                                           std::string_view sealed);

}  // namespace tarvex::ai
