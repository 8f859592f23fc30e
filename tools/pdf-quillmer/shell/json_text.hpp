// The compact JSON text the bridge sends the page: calls' answers and the event stream's
// notices.
//
// The text is exactly what nlohmann's compact dump writes (invalid UTF-8 replaced, non-ASCII
// kept), only made faster for answers that carry long texts needing no escapes: base64 pictures
// and files. The dump checks every byte of every string, which for a first card's raw render
// (170 KB of base64) was a third of the call's time. Such strings are left out of the dump and
// copied into its text as they are. Thread rules: none; the value is only read.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvex::shell {

// Strings at least this long are checked for being plain (printable ASCII without '"' or '\').
inline constexpr size_t kPlainJsonStringBytes = 16 * 1024;

std::string compactJsonText(const nlohmann::json& value);

}  // namespace tarvex::shell
