// Shadings turned gray, so a gradient on a page marked gray prints gray like the rest of it.
//
// A shading whose colours come from a function (function-based, axial and radial shadings, and
// mesh shadings that give one parameter per vertex) keeps its geometry and gets the gray
// DeviceGray space with a function of the original: a sampled function becomes a sampled
// function of the grays of its samples; an exponential or calculator function, a stitching of
// those or an array of them becomes one calculator function that runs the original and then
// the same luminance formula as the content (gray_conversion_colour.hpp); a stitching of
// sampled functions stitches their gray copies. A /Background turns gray with it. What cannot be
// rewritten (mesh shadings with colours per vertex, DeviceN or unknown spaces, functions that
// cannot be read) is left as it was.
// Thread rules: one QPDF per thread, as for every qpdf call.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarvex::rendering {

enum class ShadingOutcome { gray, converted, leftInColour };

// Converts the shading (a dictionary, or a stream for mesh shadings) in place. A shading already
// gray, or one that paints nothing, is `gray` and is not touched.
ShadingOutcome convertShadingToGray(QPDF& pdf, QPDFObjectHandle shading);

}  // namespace tarvex::rendering
