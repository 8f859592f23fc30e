// The print-preparation rewrite of content streams: white paint that overprints gets overprint
// switched off around exactly the operation that paints it, and spot-colour settings whose tint
// the space can compute become DeviceCMYK settings.
//
// White that overprints vanishes on press: the white "ink" is no ink at all, so overprinting
// lets everything below show through. Overprint is a graphics-state parameter that only a
// graphics-state dictionary and "gs" can set, so the rewrite adds four one-entry dictionaries
// (fill off, stroke off, fill on, stroke on) to the stream's resource dictionary, once each, and
// wraps a white paint operation between an "off" and an "on". It only wraps where overprint was
// on, so switching it on again restores the state as it was.
//
// A spot setting is converted only where the output then really paints in DeviceCMYK: the usual
// "cs" directly followed by its "scn" becomes one "k", and later settings in the same space and
// graphics state follow. A "cs" followed by anything else is written back where it was and the
// settings after it are left alone, since the space is then still set in the output.
//
// Every token the rewrite does not change is written back byte for byte (the tokenizer of
// prep_content.hpp); content holding an inline image is left alone, because its data is read
// by length and filter, not as tokens, and rewriting around it cannot be proved safe.
//
// Thread rules: functions of their input; the ones taking a document change that document,
// which belongs to the caller's task.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

#include "base/error.hpp"
#include "printprep/prep_colors.hpp"

namespace tarvex::printprep {

// The counts of one or more rewritten streams.
struct prepStats {
  int overprintFixes = 0;  // paint operations around which overprint was switched off
  int spotFixes = 0;       // spot settings turned into CMYK
  int outlinedRuns = 0;    // text runs turned into outlines
  int outlinedChars = 0;
  int skippedInline = 0;    // streams left alone because they hold an inline image
  int outlinedObjects = 0;  // text objects replaced by their outlines
  int keptObjects = 0;      // text objects left as text because a show could not be drawn
  // Fonts left as text, with the reason; the first reason given for a font is kept.
  std::map<std::string, std::string> skippedFonts;

  // Adds `other`'s counts and the fonts this one does not list yet.
  void add(const prepStats& other);
  // Anything was changed: overprint, spot or outline fixes.
  bool changed() const { return overprintFixes > 0 || spotFixes > 0 || outlinedRuns > 0; }
  // The Korean summary ("흰색 오버프린트 2곳 해제. 별색 1곳 CMYK 변환."), or
  // "바꿀 내용이 없습니다." with nothing to report.
  std::string message() const;
  // "name (reason)" per skipped font (the name alone without a reason), in byte order.
  std::vector<std::string> skippedFontList() const;
};

inline constexpr std::string_view kMsgNothingToChange = "바꿀 내용이 없습니다.";

// Which rewrites run: the two colour rewrites and then text to outlines (prep_outlines.hpp).
struct PrepColorSwitches {
  bool clearWhiteOverprint = false;
  bool spotToCMYK = false;
  bool outlineFonts = false;

  // A colour rewrite runs.
  bool any() const { return clearWhiteOverprint || spotToCMYK; }
};

// The colour state a rewrite tracks; q and Q save and restore a copy.
struct prepGfx {
  bool op = false;  // fill overprint
  bool OP = false;  // stroke overprint
  prepPaint fill;
  prepPaint stroke;
  std::string fillSpace;  // set by cs; cleared by g, rg, k
  std::string strokeSpace;
  int tr = 0;  // text rendering mode
  // An earlier setting in the current space was converted, so the output paints in DeviceCMYK
  // there and later settings in that space must be converted too.
  bool fillConverted = false;
  bool strokeConverted = false;
};

// Which sides of a paint operation are white while they overprint.
struct OverprintTargets {
  bool fill = false;
  bool stroke = false;
};
// `op` is a paint operator word (f, S, B, Tj, ...); any other word has no targets.
OverprintTargets overprintTargets(std::string_view op, const prepGfx& state);

// Rewrites one stream with the rewrites `switches` asks for, the colours first, so outlined
// text keeps the fixed colours. `view` names the stream's resources (null: none); the
// overprint dictionaries are added to its dictionary, which must then exist (a view without
// one gets no wrap), and its fonts are the outline fonts. Never fails: unchanged content comes
// back as it was, with zero counts. Content holding an inline image gets only the outline
// rewrite (the tokens carry the image whole); without it, `skippedInline` is 1.
std::pair<std::string, prepStats> rewritePrepStream(std::string_view content, prepResources* view,
                                                    const PrepColorSwitches& switches);

// Rewrites every form object reachable through `view`'s XObject category, each once per walk
// (`visited` holds the object numbers already taken), and replaces changed form streams. A form
// with resources of its own is rewritten with their view, else with `view`. Adds to `stats`.
// Errors: the write-back's (kMsgWriteBackFailed, or qpdf's refusal).
[[nodiscard]] Status rewritePrepForms(QPDF& pdf, prepResources& view, prepStats& stats,
                                      std::set<QPDFObjGen>& visited,
                                      const PrepColorSwitches& switches);

}  // namespace tarvex::printprep
