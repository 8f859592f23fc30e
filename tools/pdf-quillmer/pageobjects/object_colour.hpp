// Colour spaces as content sets them, and the screen colour of a value in one.
//
// Device spaces map by the plain formulas (CMYK as (1−c)(1−k), the program has no colour
// management); ICC-based spaces read as the device space of their component count; Separation
// and DeviceN evaluate an exponential tint transform into their alternate space (any other
// transform shows the tint as a gray of 1 − tint); Indexed looks its palette up.
//
// Thread rules: plain values holding qpdf handles of the caller's document.
#pragma once

#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace tarvex::pageobjects {

struct ColourSpace {
  std::string family = "DeviceGray";  // without the "/"
  int components = 1;
  std::string spotName;      // Separation: the colourant
  QPDFObjectHandle details;  // the space's array, when it has one
};

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// Resolves a colour space operand (a name, looked up in /Resources /ColorSpace when it is not a
// device name, or an array).
ColourSpace resolveColourSpace(QPDFObjectHandle space, QPDFObjectHandle resources);
ColourSpace deviceColourSpace(const std::string& family);

// The initial value of a space: black for the device spaces, full tint, palette entry 0.
std::vector<double> initialColour(const ColourSpace& space);

Rgb colourToRgb(const ColourSpace& space, const std::vector<double>& value);

}  // namespace tarvex::pageobjects
