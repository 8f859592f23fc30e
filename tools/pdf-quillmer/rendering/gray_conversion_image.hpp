// The gray conversion of one image XObject.
//
// 8-bit DeviceRGB and DeviceCMYK images stored with lossless filters or as JPEG (DCTDecode,
// decoded through libjpeg) become 8-bit DeviceGray images stored with Flate: the decoded samples
// are kept rather than compressed lossily a second time. /Decode is applied before the gray is
// taken and then dropped; a colour-key /Mask, whose ranges name colours that no longer exist,
// becomes an equivalent soft mask. Every other image is left as it is and said to be in colour
// unless its space is gray (or it is a stencil mask).
// Thread rules: one QPDF per thread.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarvex::rendering {

enum class ImageOutcome { converted, gray, leftInColour };

ImageOutcome convertImageStreamToGray(QPDF& pdf, QPDFObjectHandle image);

}  // namespace tarvex::rendering
