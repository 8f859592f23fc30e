// The object engine: the objects a page paints, found by our own content interpreter.
//
// The rendering engine cannot tie what it paints to the bytes that painted it (its device calls
// carry no stream position and merge or split operators), so the objects of a page are found
// here, on qpdf's content tokenizer over the page's joined content (inline images as one token).
// One walk gives, per object: its type, its index path, its bytes, its transformation, its bounds
// in the space of the form that holds it, what it paints with which colour, its layer marks,
// whether a clip is in force, its text render mode and its path segments.
//
// Numbering (the one table every caller relies on): a path per painting operator (an "n" only
// when no clip is pending), a text per show operator with a non-empty string, an image per image
// "Do" or inline image, a form per form "Do", a shading per "sh". A form's children follow it in
// the list, numbered from 0 inside the form; forms are entered to a depth of 8, and a form that
// paints itself (or an ancestor) is not entered again.
//
// Bad input never ends a walk: an unreadable token spoils only the operator it belongs to, a
// "Q" without "q" is ignored, an object that cannot be read (a missing resource, a form too deep
// or painting itself, a cut inline image, a walk past its budget) is counted in `skipped`.
//
// Thread rules: a walk uses the QPDF document of its caller's task and keeps no state after it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "base/pdf_matrix.hpp"
#include "pdf/page_geometry.hpp"

namespace tarvex::pageobjects {

// The engine's object types, with the numbers the page side uses.
enum class PageObjectType { text = 1, path = 2, image = 3, shading = 4, form = 5 };

// Path segment types as the page side numbers them; points in the object's own space.
enum class SegmentType { line = 0, bezier = 1, move = 2 };
struct PathSegment {
  SegmentType type = SegmentType::move;
  double x = 0;
  double y = 0;
  bool close = false;  // the subpath closes after this point
};

// A colour as the content set it, and as it shows on screen.
struct ObjectColour {
  std::string space;     // "DeviceGray", "DeviceRGB", "DeviceCMYK", "Separation", "DeviceN", ...
  std::string spotName;  // the colourant of a Separation space
  std::vector<double> components;
  double r = 0, g = 0, b = 0, a = 1;  // 0..1; a from the graphics state's ca / CA
};

struct EngineObject {
  PageObjectType type = PageObjectType::path;
  std::vector<int> indexPath;  // {i} on the page, {i, j} for child j of form i, ...
  int parent = -1;             // index in the walk's list of the holding form, -1 on the page
  int depth = 0;               // 0 on the page, 1 inside a form on the page, ...
  // The object's bytes inside the stream that holds it (the page's joined content, or the form's
  // stream): from the first operand of the operator that began it to the end of the painter; for
  // text the whole BT … ET block (-1 as its end when the block never ends).
  int from = 0;
  int to = 0;
  // Object space to the holding form's space (page space on the page); a form's includes its
  // /Matrix.
  PdfMatrix ctm;
  PdfMatrix paintCtm;  // the CTM at the painting operator (a form's ctm adds its /Matrix)
  PdfMatrix tm;        // text: the text matrix when it was shown
  PdfMatrix tlm;       // text: the text line matrix then
  // Text: the show operator's own bytes (first operand to operator), how far it moves the text
  // matrix along its line (text space), and the font size and horizontal scale that convert it.
  int showFrom = -1;
  int showTo = -1;
  double advance = 0;
  double fontSize = 0;
  double hScale = 1;
  PdfRect bounds;  // in the holding form's space
  bool hasBounds = false;
  bool fills = false;
  bool strokes = false;
  ObjectColour fill;
  ObjectColour stroke;
  double lineWidth = 1;
  std::vector<std::string> ocMarks;  // names of the /OC marked contents around the object
  bool clipped = false;
  int renderMode = 0;  // text: Tr
  std::vector<PathSegment> segments;
  std::string resourceName;  // Do: the XObject's name ("/Im1"); inline images: empty
  int childCount = 0;        // forms: direct children listed
  // Images: the sample grid and, for image masks, that the fill colour paints them.
  int imageWidth = 0;
  int imageHeight = 0;
  bool imageMask = false;
  bool isInline = false;
  int objectNumber = 0;  // image and form XObjects: their PDF object number (0 when direct)
  int objectGeneration = 0;
};

struct PageObjectWalk {
  std::string content;  // the page's joined content, the stream the top-level ranges index
  std::vector<EngineObject> objects;  // walk order: a form, then its children
  int topLevelCount = 0;
  int skipped = 0;        // objects not read, anywhere
  int skippedOnPage = 0;  // of those, the ones the page's own content paints
};

// Walks the page `page`. Fails only when the page's content cannot be decoded.
[[nodiscard]] Result<PageObjectWalk> walkPageObjects(QPDFObjectHandle page);

// Walks content bytes with the given resources (may be null) as if they were a page's; `area` is
// what a shading without a clip covers (the page's media box).
[[nodiscard]] PageObjectWalk walkContentObjects(std::string content, QPDFObjectHandle resources,
                                                PdfRect area = {});

// The top-level objects of a walk, in order.
std::vector<const EngineObject*> topLevelObjects(const PageObjectWalk& walk);

}  // namespace tarvex::pageobjects
