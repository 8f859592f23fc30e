// How a layer is named: its id (the object reference as text) and its display name (the /Name
// string turned into UTF-8).
//
// A PDF text string is UTF-16BE when it starts with the byte-order mark FE FF, else
// PDFDocEncoding; writers in the wild also put raw UTF-8 there. Names are read in that order:
// UTF-16 (when it decodes), UTF-8 (when the bytes are valid UTF-8), else PDFDocEncoding. Reading
// the last case as UTF-8 would turn every Latin-1 letter into U+FFFD, so "Café" and "Cafè"
// would both list as "Caf�" and a lookup by name could not tell them apart.
// Thread rules: pure functions; the object readers read a document the caller owns.
#pragma once

#include <string>
#include <string_view>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarvex::layers {

// "12" for object 12 generation 0, "12:1" for generation 1.
std::string ocgLayerID(QPDFObjGen ref);

// The bytes of a PDF text string as UTF-8, trimmed of surrounding white space (rules above).
std::string pdfTextFromBytes(std::string_view bytes);

// A string object's text by the rule above; every other object gives empty text.
std::string pdfDisplayString(QPDFObjectHandle obj);

// The layer dictionary's /Name as text; empty when missing, not a string or empty.
std::string ocgDisplayName(QPDFObjectHandle layer);

// True when `bytes` are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace tarvex::layers
