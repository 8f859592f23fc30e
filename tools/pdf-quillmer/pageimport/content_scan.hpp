// Lexical passes over content streams: what graphics state a page's content leaves behind and
// renaming the resource names an overlay's content uses (the stamp merge, on qpdf's content
// tokenizer, so bytes inside strings, comments and inline-image data are never taken for
// operators or names), and the light scan of which fonts and XObjects a stream selects with the
// read-only resource lookups that go with it (the font report, font pruning, preflight and the
// layer tools: one forward pass, no tokens, run on every stream of a document on each save).
// Thread rules: pure functions; the resource lookups read a document the caller owns and never
// change it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "base/pdf_matrix.hpp"

namespace tarvex::pageimport {

struct StampGraphicsScan {
  // The content never closes more graphics states than it opened.
  bool isolatable = true;
  // Final nesting depth + 1: the "Q"s that restore the state in force before the content once
  // the content has been preceded by one "q".
  int closeCount = 1;
  // Only when not isolatable: the transformation in force at the end is invertible and not the
  // identity, and `inverse` undoes it.
  bool compensate = false;
  PdfMatrix inverse;
};

// Scans content bytes. The tracked transformation follows q/Q: a "Q" restores the matrix saved
// by its "q"; a "Q" with nothing to restore is ignored, as viewers ignore it.
StampGraphicsScan scanStampGraphics(std::string_view content);

// Near enough to the identity that no compensation is worth writing.
bool stampCTMIdentity(const PdfMatrix& m);
// `cm` with operand matrix `m` on top of the tracked matrix `t` (m applied first).
PdfMatrix concatStampCTM(const PdfMatrix& m, const PdfMatrix& t);
// The inverse, or nullopt when |det| < 1e-8.
std::optional<PdfMatrix> invertStampCTM(const PdfMatrix& m);

// Resource categories a content stream names, in the order they are merged.
inline constexpr std::string_view kStampResourceCategories[] = {
    "/Font", "/ExtGState", "/XObject", "/ColorSpace", "/Pattern", "/Shading", "/Properties"};

// Per category (e.g. "/Font"), old name → new name, both with the leading slash.
using ResourceRenames = std::map<std::string, std::map<std::string, std::string>, std::less<>>;

// Rewrites the names that refer to resources, by the operator that uses them (Tf: font; gs:
// graphics state; Do: XObject; cs/CS and an inline image's /CS: colour space; scn/SCN: pattern;
// sh: shading; BDC/DP: properties). A name used by one category is never renamed because
// another category renamed the same spelling. Strings, comments and inline-image data are copied
// byte for byte.
[[nodiscard]] Result<std::string> renamePDFContentNames(std::string_view content,
                                                        const ResourceRenames& renames);

// The font names a stream selects with "<name> <size> Tf" and the XObject names it paints with
// "<name> Do", each once in first-use order, decoded (no slash). Strings, hexadecimal strings and
// comments are skipped; damaged content ends the scan with what was found.
struct ContentNames {
  std::vector<std::string> fonts;
  std::vector<std::string> xobjects;
};
ContentNames usedFontAndXObjectNames(std::string_view content);

// The content grammar's byte classes: NUL, TAB, LF, FF, CR and SPACE; and "%()/<>[]{}".
bool isPDFWhitespace(unsigned char c);
bool isPDFDelimiter(unsigned char c);
// From the "(" at `pos` to after the ")" that closes it (escapes and nesting counted), or the end.
size_t skipLiteralString(std::string_view content, size_t pos);

// One name token read from the byte after its slash: "#xx" escapes decoded when both digits lie
// inside the content; `end` is the byte that ended it (whitespace, delimiter or the end).
struct PDFNameRead {
  std::string name;
  size_t end = 0;
};
PDFNameRead readPDFName(std::string_view content, size_t start);

// The end of a number ("+-", digits, one point, digits; no exponent) starting at `start`;
// nullopt when no digit starts there.
std::optional<size_t> skipPDFNumber(std::string_view content, size_t start);

// The resource dictionary that applies to a page: its own /Resources when that resolves to a
// dictionary, else the nearest ancestor's (a /Resources that is missing, a dangling reference or
// not a dictionary counts as absent). Null when none. Never pushes inherited attributes.
QPDFObjectHandle pageResourceDict(QPDFObjectHandle page);
// One category ("/Font", "/XObject", ...) of a resource dictionary resolved as a dictionary;
// null when the resources or the category are missing or not dictionaries.
QPDFObjectHandle resourceCategory(QPDFObjectHandle resources, std::string_view category);

}  // namespace tarvex::pageimport
