// UTF-8 to code points and back, for font maps and names built from file names, and the
// letters and digits such names keep.
// Thread rules: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace tarvex::pageimport {

// Every malformed sequence yields one U+FFFD, the way HarfBuzz reads it.
std::u32string decodeUtf8(std::string_view text);
void appendUtf8(std::string& out, char32_t cp);
// A letter of any script (general categories Lu, Ll, Lt, Lm, Lo) or a decimal digit (Nd).
bool isLetterOrDecimalDigit(char32_t cp);

}  // namespace tarvex::pageimport
