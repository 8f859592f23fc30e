// Numbers written into page content by this folder's writers: fixed five decimals, a dot as the
// decimal separator whatever the process locale (GTK start-up may switch it), through
// std::to_chars, which never looks at the locale.
// Thread rules: pure functions.
#pragma once

#include <string>

#include "base/pdf_matrix.hpp"

namespace tarvex::pageops {

// "%.5f" of the value, locale-free; "-0.00000" is written "0.00000", a value that is not finite
// "0.00000".
std::string fixed5(double value);

// "a b c d e f cm" with each number as fixed5.
std::string cmText(const PdfMatrix& m);

}  // namespace tarvex::pageops
