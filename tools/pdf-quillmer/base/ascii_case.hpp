// ASCII case folding for names compared without case: file extensions, style words, keywords.
//
// Only the letters A-Z change; every other byte (UTF-8 sequences included) is kept, so the
// result of a UTF-8 text is still UTF-8. Thread rules: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace tarvex {

inline std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace tarvex
