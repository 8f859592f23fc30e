// Base64 text of binary data, the standard alphabet with "=" padding, as the page's bridge sends
// whole files and page images.
//
// Decoding is strict about the alphabet and the padding (a text cut short or carrying foreign
// characters is refused with the position of the first bad character) and skips line breaks,
// which some encoders insert every 76 characters. Thread rules: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tarvex {

std::string encodeBase64(std::string_view bytes);

// Fails with "base64 데이터가 올바르지 않습니다 (%d번째 문자)" naming the 1-based position.
[[nodiscard]] Result<std::string> decodeBase64(std::string_view text);

}  // namespace tarvex
