// How far a font advances and how tall it stands, for the bounds of text objects.
//
// Simple fonts give their widths in /Widths from /FirstChar (codes outside read /MissingWidth);
// composite fonts in /W with /DW, two bytes per code; Type 3 fonts in glyph space, scaled by
// /FontMatrix. The standard 14 fonts usually carry no widths: theirs come from the metrics of
// the metric-compatible URW base 35 fonts installed with the system (fonts-urw-base35).
// Heights come from /FontBBox (the font's or its descriptor's), else /Ascent and /Descent.
//
// Thread rules: the metrics of the standard fonts are read once per process into constant
// tables; everything else is plain values.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace tarvex::pageobjects {

struct FontMetrics {
  bool twoByte = false;  // composite font: codes are two bytes
  bool type3 = false;
  int firstChar = 0;
  std::vector<double> widths;  // text space units per unit of font size
  double missingWidth = 0;
  struct CidRange {
    int first = 0;
    int last = 0;
    double width = 0;
  };
  std::vector<CidRange> cidWidths;
  double defaultWidth = 1.0;
  double ascent = 0.8;  // text space units per unit of font size
  double descent = -0.2;

  double width(unsigned code) const;
};

// The metrics of `font` (a font dictionary; null gives the defaults).
FontMetrics readFontMetrics(QPDFObjectHandle font);

}  // namespace tarvex::pageobjects
