// Lexical passes over content streams for the stamp merge: what graphics state a page's content
// leaves behind, and renaming the resource names an overlay's content uses.
//
// Both passes run on qpdf's content tokenizer, so bytes inside strings, comments and
// inline-image data are never taken for operators or names. Thread rules: pure functions.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace tarvex::pageimport
