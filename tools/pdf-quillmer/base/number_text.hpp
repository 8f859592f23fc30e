// Locale-free number text for PDF content, file names and JSON.
//
// GTK start-up may switch the process locale, which would make printf-style formatting write
// "0,5" into a content stream; std::to_chars never looks at the locale.
#pragma once

#include <string>

namespace tarvex {

// Shortest fixed-point text with at most `maxDecimals` decimals, trailing zeros removed,
// "-0" written as "0". Non-finite values are written as "0".
std::string pdfNumber(double value, int maxDecimals = 4);

}  // namespace tarvex
