// Wrapping matching paint of one content stream in an optional-content sequence of a layer.
//
// The walk reads the stream's lossless tokens (printprep/prep_content.hpp) and writes every
// token back byte for byte, except that each painting operation in a matched colour (a filled
// or stroked path, a text show inside BT … ET) is written inside "/OC /<name> BDC … EMC": a
// path with q … Q around it and its colours set again inside (the sequence may not carry the
// graphics state the path was painted in), text without q and Q (they are not allowed inside a
// text object). Marked-content sequences open at the paint are closed before the layer's and
// opened again after it with the bytes that opened them, so the content's own EMC still closes
// them. Paint that already lies only on the layer is left alone, so running the move twice
// changes nothing the second time.
//
// Two cases the plain per-operation wrap would get wrong are handled whole:
// - a clipping path that is also painted ("re W f"): the clip would end with the Q around the
//   paint, so the path is set again as a clip ("… W n") right after, and later content stays
//   clipped;
// - text inside BT … ET while a sequence opened before the BT is open: closing it inside the
//   text object would nest the sequences wrongly, so the whole text object is wrapped when
//   every show in it matches, and is left (and not counted) otherwise.
// Thread rules: pure function of its input.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "layers/paint_color.hpp"
#include "printprep/prep_content.hpp"

namespace tarvex::layers {

struct PaintAssignment {
  std::string content;
  int count = 0;  // painting operations wrapped
};

// `propertyName` is the /Properties name the new sequences use; `layerNames` every name of the
// resources that points at the layer.
PaintAssignment assignPaintColor(std::span<const printprep::pdfTok> tokens, const ColorMatch& match,
                                 std::string_view propertyName,
                                 const std::set<std::string>& layerNames);

}  // namespace tarvex::layers
