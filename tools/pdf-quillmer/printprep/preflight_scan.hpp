// What the preflight reads out of one content stream and one image, without rendering.
//
// The operator scan follows the transformation through q/Q and cm and lists the graphics
// states and colour spaces selected and the matrices at which each XObject is drawn. It reads
// content holding inline images too: the tokenizer keeps each image as one token, so its data
// is never taken for operators, and a page with an inline logo is still checked for overprint
// and spot colours.
//
// The image check decodes at qpdf's full level (DCT included) into a sink that keeps nothing,
// and stops at the size the image dictionary declares: a Flate bomb costs no more than a sound
// image of its declared size, and a sound poster image is never refused for being large.
// Thread rules: pure functions; the image check reads a document the caller's task owns.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "base/pdf_matrix.hpp"

namespace tarvex::printprep {

struct PrepOperatorScan {
  std::vector<std::string> graphicsStates;  // by "gs", each once, in order of first use
  std::vector<std::string> colorSpaces;     // by "cs" and "CS", each once
  // By "Do": every matrix the name is drawn at, in order.
  std::map<std::string, std::vector<PdfMatrix>, std::less<>> drawn;
};

PrepOperatorScan scanPrepOperators(std::string_view content);

// Images drawn at less than this many pixels per inch are reported.
inline constexpr double kMinPrintDpi = 150;
// A side drawn smaller than this (pt) tells nothing of the resolution.
inline constexpr double kMinDrawnSidePt = 0.5;

// The lower of the two resolutions of a width × height pixel image drawn at `m`; 0 when a side
// is drawn under 0.5 pt or the matrix is not finite.
double imageDisplayDPI(double width, double height, const PdfMatrix& m);

// The decoded size the image dictionary declares: rows of Width × components × bits rounded
// up to bytes, times Height, at most 4 GiB. Colour spaces the dictionary does not spell out
// (a resource name) count four components, the most a process space has, and make the size
// not exact. No size when Width or Height is missing.
struct ImageSize {
  std::optional<uint64_t> bytes;
  bool exact = false;
};
ImageSize declaredImageBytes(QPDFObjectHandle imageDict);

// Whether the image's filters hold FlateDecode or DCTDecode (by name or in an array).
bool imageHasCheckedFilter(QPDFObjectHandle imageDict);

// Whether the image stream decodes: false when decoding failed before the declared size came
// through, or the data ended early and left the image short of its declared rows.
bool imageDecodes(QPDFObjectHandle image);

}  // namespace tarvex::printprep
