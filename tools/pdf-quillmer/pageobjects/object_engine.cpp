/*
 * Reads a page's content stream operator by operator and lists what it paints: paths, texts,
 * images, shadings and forms, each with its byte range, matrix, colours and bounds.
 * walkPageObjects fetches content and resources, walkContentObjects sets up a Walker, and
 * Walker::walk keeps the graphics state and appends objects. For a form, walk calls paintForm,
 * which lists the form and then calls walk again on the form's own content, so a parent stands
 * before its children. The result list, the caches and the work limits are shared by all nested
 * walks. Byte ranges and bounds refer to the stream that directly holds the object.
 */
#include "pageobjects/object_engine.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "pageimport/page_content.hpp"
#include "pageobjects/object_colour.hpp"
#include "pageobjects/object_fonts.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageobjects {
namespace {

// Forms inside forms are entered this deep; deeper content is counted as skipped.
constexpr int kMaxFormDepth = 8;
// A page whose forms repeat forms can multiply its work without bound; a walk stops here.
constexpr size_t kMaxWalkObjects = 1'000'000;
// Counted over the page and all forms together, not per stream.
constexpr size_t kMaxWalkTokens = 50'000'000;

// One operand in front of an operator. Booleans and nulls are kept as `other`, so the operands
// around them keep their positions.
struct Operand {
  enum class Kind { number, name, string, array, dict, other };
  Kind kind = Kind::other;
  double num = 0;
  std::string text;  // names with their "/", strings decoded
  // For a dictionary, keys and values alternate in this flat list.
  std::vector<Operand> items;
};

// What "q" saves and "Q" restores, copied as a whole. The text matrices are missing on purpose:
// the PDF operators "q" and "Q" do not cover them, so walk keeps them apart.
struct GraphicsState {
  // Maps to the space of the stream being walked, not to the page: it starts over at identity
  // inside each form.
  PdfMatrix ctm;
  double lineWidth = 1;
  ColourSpace fillSpace = deviceColourSpace("DeviceGray");
  ColourSpace strokeSpace = deviceColourSpace("DeviceGray");
  std::vector<double> fillValue{0};
  std::vector<double> strokeValue{0};
  double fillAlpha = 1;
  double strokeAlpha = 1;
  // `clip` has a meaning only while this is true. It is the bounding box of the clip paths, not
  // their exact shape.
  bool clipped = false;
  PdfRect clip;  // in the holding form's space
  std::shared_ptr<const FontMetrics> font;
  double fontSize = 0;
  double charSpace = 0;
  double wordSpace = 0;
  double hScale = 1;
  double leading = 0;
  double rise = 0;
  int renderMode = 0;
};

// Grows a box around points. `any` tells "no point yet" from a box of size zero, and points that
// are not finite are dropped so they cannot ruin the box.
struct Bounds {
  bool any = false;
  PdfRect r;
  void add(PdfPoint p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    if (!any) {
      r = {p.x, p.y, p.x, p.y};
      any = true;
      return;
    }
    r.llx = std::min(r.llx, p.x);
    r.lly = std::min(r.lly, p.y);
    r.urx = std::max(r.urx, p.x);
    r.ury = std::max(r.ury, p.y);
  }
  // All four corners are needed because a turn swaps which of them are extreme. Under 0 1 -1 0 0 0
  // the box 0 0 10 20 becomes -20 0 0 10.
  void addRect(const PdfRect& q, const PdfMatrix& m) {
    add(m.apply({q.llx, q.lly}));
    add(m.apply({q.urx, q.lly}));
    add(m.apply({q.llx, q.ury}));
    add(m.apply({q.urx, q.ury}));
  }
};

// Boxes that do not meet give an empty box, never a reversed one: x ranges 0..10 and 20..30 end as
// 20..20.
PdfRect intersect(const PdfRect& a, const PdfRect& b) {
  PdfRect r{std::max(a.llx, b.llx), std::max(a.lly, b.lly), std::min(a.urx, b.urx),
            std::min(a.ury, b.ury)};
  if (r.urx < r.llx) r.urx = r.llx;
  if (r.ury < r.lly) r.ury = r.lly;
  return r;
}

// Puts the corners in order, as PDF allows any two opposite ones: [200 100 0 0] becomes 0 0 200
// 100. Anything but four numbers gives no rectangle.
std::optional<PdfRect> rectOf(QPDFObjectHandle a) {
  if (!a.isArray() || a.getArrayNItems() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle x = a.getArrayItem(i);
    if (!x.isNumber()) return std::nullopt;
    v[i] = x.getNumericValue();
  }
  return PdfRect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                 std::max(v[1], v[3])};
}

// A missing category or name gives a null object, so callers only need to test the type they
// expect. `name` includes its "/".
QPDFObjectHandle resourceEntry(QPDFObjectHandle resources, const char* category,
                               const std::string& name) {
  if (!resources.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle group = resources.getKey(category);
  if (!group.isDictionary() || !group.hasKey(name)) return QPDFObjectHandle::newNull();
  return group.getKey(name);
}

ObjectColour makeColour(const ColourSpace& space, const std::vector<double>& value, double alpha) {
  ObjectColour c;
  c.space = space.family;
  c.spotName = space.spotName;
  c.components = value;
  const Rgb rgb = colourToRgb(space, value);
  c.r = rgb.r;
  c.g = rgb.g;
  c.b = rgb.b;
  c.a = alpha;
  return c;
}

// The stream being walked: the page's content or one form's. Its objects take their position from
// `count` and their path from `prefix`.
struct Frame {
  QPDFObjectHandle resources;
  int parent = -1;
  int depth = 0;
  std::vector<int> prefix;
  PdfRect area;   // what an unclipped shading covers, in this stream's space
  int count = 0;  // objects listed directly in this stream
};

class Walker {
 public:
  explicit Walker(PageObjectWalk& out) : out_(out) {}

  void walk(std::string_view content, Frame& frame, GraphicsState start);

 private:
  struct Stream;
  EngineObject& add(Frame& frame, PageObjectType type, const GraphicsState& gs);
  void paintForm(Frame& frame, GraphicsState& gs, QPDFObjectHandle form, int from, int to,
                 const std::string& name);
  std::shared_ptr<const FontMetrics> fontFor(QPDFObjectHandle font);
  // Counts content that could not be listed, and separately the part lying directly on the page
  // (depth 0).
  void skip(int depth) {
    ++out_.skipped;
    if (depth == 0) ++out_.skippedOnPage;
  }
  bool exhausted() const {
    return out_.objects.size() >= kMaxWalkObjects || tokens_ >= kMaxWalkTokens;
  }

  PageObjectWalk& out_;
  // Only the forms being painted right now. A form painted twice side by side is listed twice;
  // only one met again inside itself is refused.
  std::set<QPDFObjGen> chain_;
  std::map<QPDFObjGen, std::shared_ptr<const FontMetrics>> fonts_;
  // Decoded form contents by object, so a form painted many times is decoded once.
  std::map<QPDFObjGen, std::shared_ptr<const std::string>> formContents_;
  size_t tokens_ = 0;
  // Set when a limit is reached. Being shared, it ends the loops of all enclosing streams too.
  bool stopped_ = false;
};

// Appends an object with the state at its operator. The index path is zero-based: the second
// object of a form that is the page's fourth gets {3, 1}. The returned reference should be used
// only until the next object is appended.
EngineObject& Walker::add(Frame& frame, PageObjectType type, const GraphicsState& gs) {
  EngineObject& o = out_.objects.emplace_back();
  o.type = type;
  o.indexPath = frame.prefix;
  o.indexPath.push_back(frame.count++);
  o.parent = frame.parent;
  o.depth = frame.depth;
  o.ctm = gs.ctm;
  o.paintCtm = gs.ctm;
  o.lineWidth = gs.lineWidth;
  o.clipped = gs.clipped;
  o.fill = makeColour(gs.fillSpace, gs.fillValue, gs.fillAlpha);
  o.stroke = makeColour(gs.strokeSpace, gs.strokeValue, gs.strokeAlpha);
  return o;
}

std::shared_ptr<const FontMetrics> Walker::fontFor(QPDFObjectHandle font) {
  // Direct dictionaries have no object number of their own to serve as a cache key, so their
  // metrics are read each time.
  if (!font.isIndirect()) return std::make_shared<const FontMetrics>(readFontMetrics(font));
  auto& slot = fonts_[font.getObjGen()];
  if (!slot) slot = std::make_shared<const FontMetrics>(readFontMetrics(font));
  return slot;
}

void Walker::paintForm(Frame& frame, GraphicsState& gs, QPDFObjectHandle form, int from, int to,
                       const std::string& name) {
  const QPDFObjGen id = form.getObjGen();
  if (chain_.contains(id)) {  // a form that paints itself, directly or through its children
    skip(frame.depth);
    return;
  }
  QPDFObjectHandle dict = form.getDict();
  PdfMatrix matrix;
  if (QPDFObjectHandle m = dict.getKey("/Matrix"); m.isArray() && m.getArrayNItems() == 6) {
    double v[6];
    // One entry that is not a number discards the whole matrix, and the default one stays in use.
    bool good = true;
    for (int i = 0; i < 6; ++i) {
      good = good && m.getArrayItem(i).isNumber();
      v[i] = good ? m.getArrayItem(i).getNumericValue() : 0;
    }
    if (good) matrix = {v[0], v[1], v[2], v[3], v[4], v[5]};
  }
  const std::optional<PdfRect> bbox = rectOf(dict.getKey("/BBox"));
  // Remembered as an index, because the nested walk appends to the list and a reference taken here
  // might not survive that.
  const size_t index = out_.objects.size();
  {
    EngineObject& o = add(frame, PageObjectType::form, gs);
    // Form space to holder space: the form's own matrix applies first, then the matrix at the
    // "Do". paintCtm keeps the latter alone.
    o.ctm = matrix * gs.ctm;
    o.from = from;
    o.to = to;
    o.resourceName = name;
    o.objectNumber = form.isIndirect() ? form.getObjectID() : 0;
    o.objectGeneration = form.isIndirect() ? form.getGeneration() : 0;
  }
  // The form itself stays listed, but its content counts as one skip and its bounds come from
  // /BBox instead of from children.
  if (frame.depth + 1 > kMaxFormDepth) {
    skip(frame.depth + 1);
    if (bbox) {
      Bounds b;
      b.addRect(*bbox, out_.objects[index].ctm);
      out_.objects[index].bounds = b.r;
      out_.objects[index].hasBounds = b.any;
    }
    return;
  }
  // The slot stays null when decoding fails, so a later paint of the same form tries again and is
  // skipped again.
  std::shared_ptr<const std::string>& content = formContents_[id];
  if (!content) {
    auto data = pdf::decodeStreamLimited(form);
    if (!data) {
      skip(frame.depth + 1);
      return;
    }
    content = std::make_shared<const std::string>(std::move(*data));
  }
  // The nested walk reads through a view of this string, so a share is held until it ends.
  const std::shared_ptr<const std::string> keep = content;
  Frame child;
  child.resources =
      dict.getKey("/Resources").isDictionary() ? dict.getKey("/Resources") : frame.resources;
  child.parent = static_cast<int>(index);
  child.depth = frame.depth + 1;
  child.prefix = out_.objects[index].indexPath;
  child.area = bbox.value_or(PdfRect{0, 0, 0, 0});
  // The form starts with a copy of the colours, font and line settings in force, and nothing it
  // changes comes back out. Matrix and clip start anew, since its objects are measured in form
  // space.
  GraphicsState inner = gs;
  inner.ctm = PdfMatrix::identity();
  inner.clipped = bbox.has_value();
  if (bbox) inner.clip = *bbox;
  chain_.insert(id);
  walk(*keep, child, inner);
  chain_.erase(id);

  Bounds b;
  const PdfMatrix formCtm = out_.objects[index].ctm;
  // Direct children suffice, since nested forms already carry the bounds of their own content.
  // Each box is cut to /BBox and then mapped outward: a child at 50..150 in a box 0..100 under a
  // scale of 2 counts as 100..200.
  for (size_t i = index + 1; i < out_.objects.size(); ++i) {
    const EngineObject& c = out_.objects[i];
    if (c.parent != static_cast<int>(index) || !c.hasBounds) continue;
    PdfRect r = c.bounds;
    if (bbox) r = intersect(r, *bbox);
    b.addRect(r, formCtm);
  }
  EngineObject& o = out_.objects[index];
  o.childCount = child.count;
  o.bounds = b.r;
  o.hasBounds = b.any;
}

double numberOf(const Operand& o) {
  return o.kind == Operand::Kind::number ? o.num : 0;
}

}  // namespace

// Collects operands until an operator word arrives, applies that operator to the state and then
// clears the operands. Objects are added at painting operators with the state of that moment.
void Walker::walk(std::string_view content, Frame& frame, GraphicsState start) {
  // qpdf reads through a Buffer that borrows the bytes; it never writes to them.
  Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())),
                content.size());
  auto input = std::make_shared<BufferInputSource>("content", &buffer, false);
  QPDFTokenizer tokenizer;
  // Makes the end of the content arrive as an ordinary token, which ends the loop.
  tokenizer.allowEOF();

  std::vector<GraphicsState> saved;
  GraphicsState gs = std::move(start);
  std::vector<Operand> operands;
  std::vector<Operand> containers;  // arrays and dictionaries being read
  // Byte offset of the first operand of the current operator, or -1 while there is none. An
  // object's range starts here, so it includes the operands.
  int operandsStart = -1;
  bool spoiled = false;  // the current operator's operands held an unreadable token

  std::vector<PathSegment> path;
  Bounds pathBounds;  // in the holding space
  int pathStart = -1;
  // One unreadable segment makes the whole path unusable; it is then counted as skipped at the
  // painting operator.
  bool pathSpoiled = false;
  // "W" takes effect only after the next painting operator, so it is noted here first.
  bool pendingClip = false;

  PdfMatrix tm;
  PdfMatrix tlm;
  bool inText = false;
  int blockStart = -1;
  // Text objects of the open block, whose end offset is known only at "ET".
  std::vector<size_t> blockObjects;
  // One entry for each open marked-content sequence, including those that are not /OC, so that
  // each "EMC" removes its own entry.
  std::vector<std::optional<std::string>> marks;
  int inlineStart = -1;
  Operand inlineDict;

  auto ocMarks = [&] {
    std::vector<std::string> names;
    for (const auto& m : marks)
      if (m && !m->empty()) names.push_back(*m);
    return names;
  };
  // Takes the last n operands and ignores extra ones in front. On false, `v` may be partly filled
  // and must not be used.
  auto nums = [&](size_t n, double* v) {
    if (spoiled || operands.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
      const Operand& o = operands[operands.size() - n + i];
      if (o.kind != Operand::Kind::number) return false;
      v[i] = o.num;
    }
    return true;
  };
  // The segment keeps the coordinates as written, while the bounds are mapped by the matrix in
  // force now, because "cm" may change it later. Control points of curves count too, so the box
  // can be larger than the curve.
  auto addPoint = [&](SegmentType type, double x, double y) {
    path.push_back({type, x, y, false});
    pathBounds.add(gs.ctm.apply({x, y}));
  };
  // Counts from the last operand, which is 1. A missing operand or one that is not a name gives an
  // empty string.
  auto nameOperand = [&](size_t fromEnd) -> std::string {
    if (operands.size() < fromEnd) return {};
    const Operand& o = operands[operands.size() - fromEnd];
    return o.kind == Operand::Kind::name ? o.text : std::string();
  };
  // With a space it selects that space and its initial colour; without one it replaces the
  // components. A count of 0 accepts any number of them, and with any other count a mismatch
  // leaves the colour alone.
  auto setColour = [&](bool stroke, std::optional<ColourSpace> space, size_t count) {
    ColourSpace& cs = stroke ? gs.strokeSpace : gs.fillSpace;
    std::vector<double>& value = stroke ? gs.strokeValue : gs.fillValue;
    if (space) {
      cs = *space;
      value = initialColour(cs);
      return;
    }
    std::vector<double> v;
    for (const Operand& o : operands)
      if (o.kind == Operand::Kind::number) v.push_back(o.num);
    if (count > 0 && v.size() != count) return;
    value = std::move(v);
  };
  // Measures the shown strings along the baseline, lists them as one text object and moves the
  // text matrix on by the advance.
  auto showText = [&](const std::vector<const Operand*>& parts, int from, int to) {
    bool anyText = false;
    double x = 0;
    double lo = 0;
    double hi = 0;
    const FontMetrics fallback;
    const FontMetrics& font = gs.font ? *gs.font : fallback;
    const double fs = gs.fontSize;
    for (const Operand* p : parts) {
      if (p->kind == Operand::Kind::number) {
        // "TJ" numbers are thousandths of the font size and move backwards: -500 at size 12 moves
        // the pen 6 units forward.
        x -= p->num / 1000.0 * fs * gs.hScale;
      } else if (p->kind == Operand::Kind::string) {
        const std::string& s = p->text;
        if (!s.empty()) anyText = true;
        const size_t step = font.twoByte ? 2 : 1;
        // With two-byte codes a last odd byte is ignored instead of being read past the end.
        for (size_t i = 0; i + step <= s.size(); i += step) {
          const unsigned code = font.twoByte ? (static_cast<unsigned char>(s[i]) << 8) |
                                                   static_cast<unsigned char>(s[i + 1])
                                             : static_cast<unsigned char>(s[i]);
          // Word spacing belongs to the single-byte code 32 only; two-byte codes never get it.
          const double space = (!font.twoByte && code == 32) ? gs.wordSpace : 0;
          x += (font.width(code) * fs + gs.charSpace + space) * gs.hScale;
          // Negative spacing or adjustments can move the pen left of the start, so both extremes
          // are tracked instead of using the final x.
          lo = std::min(lo, x);
          hi = std::max(hi, x);
        }
      }
    }
    if (anyText && !exhausted()) {
      const PdfMatrix toHolder = tm * gs.ctm;
      Bounds b;
      b.addRect({lo, font.descent * fs + gs.rise, hi, font.ascent * fs + gs.rise}, toHolder);
      EngineObject& o = add(frame, PageObjectType::text, gs);
      // Texts in one BT/ET block share the block's range, with `to` left at -1 until "ET" fills it
      // in. showFrom and showTo give the range of the single operator.
      o.from = inText ? blockStart : from;
      o.to = inText ? -1 : to;
      o.tm = tm;
      o.tlm = tlm;
      o.showFrom = from;
      o.showTo = to;
      o.advance = x;
      o.fontSize = fs;
      o.hScale = gs.hScale;
      o.bounds = b.r;
      o.hasBounds = b.any;
      o.renderMode = gs.renderMode;
      // PDF's text modes: 0 fills, 1 strokes, 2 does both and 3 shows nothing; 4 to 7 are the same
      // with clipping added.
      const int mode = gs.renderMode;
      o.fills = mode == 0 || mode == 2 || mode == 4 || mode == 6;
      o.strokes = mode == 1 || mode == 2 || mode == 5 || mode == 6;
      o.ocMarks = ocMarks();
      if (inText) blockObjects.push_back(out_.objects.size() - 1);
    }
    // Done even when no object was listed, since spacing alone also moves the text that follows.
    tm = PdfMatrix::translate(x, 0) * tm;
  };
  auto nextLine = [&] {
    tlm = PdfMatrix::translate(0, -gs.leading) * tlm;
    tm = tlm;
  };

  while (!stopped_) {
    // Counted once, in the stream where the limit is met; enclosing loops then end through
    // stopped_.
    if (exhausted()) {
      skip(frame.depth);
      stopped_ = true;
      break;
    }
    QPDFTokenizer::Token t = tokenizer.readToken(input, "content", true, 0);
    ++tokens_;
    const auto type = t.getType();
    if (type == QPDFTokenizer::tt_eof) break;
    const int tokStart = static_cast<int>(input->getLastOffset());
    const int tokEnd = static_cast<int>(input->tell());
    if (type != QPDFTokenizer::tt_word && operandsStart < 0) operandsStart = tokStart;

    Operand value;
    bool isValue = true;
    switch (type) {
      case QPDFTokenizer::tt_integer:
      case QPDFTokenizer::tt_real: {
        std::string_view text = t.getValue();
        // std::from_chars does not accept a leading plus sign, which PDF numbers may have.
        if (text.starts_with('+')) text.remove_prefix(1);
        value.kind = Operand::Kind::number;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value.num);
        if (ec != std::errc() || !std::isfinite(value.num)) spoiled = true, value.num = 0;
        break;
      }
      case QPDFTokenizer::tt_name:
        value.kind = Operand::Kind::name;
        value.text = t.getValue();
        break;
      case QPDFTokenizer::tt_string:
        value.kind = Operand::Kind::string;
        value.text = t.getValue();
        break;
      case QPDFTokenizer::tt_array_open:
      case QPDFTokenizer::tt_dict_open:
        // Open containers form a stack. On closing, the innermost one becomes an ordinary value
        // and joins the container around it, or the operands when none is left.
        containers.emplace_back().kind =
            type == QPDFTokenizer::tt_array_open ? Operand::Kind::array : Operand::Kind::dict;
        isValue = false;
        break;
      case QPDFTokenizer::tt_array_close:
      case QPDFTokenizer::tt_dict_close:
        if (containers.empty()) {
          spoiled = true;
          isValue = false;
        } else {
          value = std::move(containers.back());
          containers.pop_back();
        }
        break;
      case QPDFTokenizer::tt_null:
      case QPDFTokenizer::tt_bool:
        break;
      case QPDFTokenizer::tt_word:
        isValue = false;
        break;
      default:  // tt_bad, braces, a stray inline image
        spoiled = true;
        isValue = false;
        break;
    }
    if (isValue) {
      if (!containers.empty()) {
        containers.back().items.push_back(std::move(value));
      } else {
        operands.push_back(std::move(value));
      }
      continue;
    }
    if (type != QPDFTokenizer::tt_word) continue;

    // An operator inside an unclosed array or dictionary spoils those operands.
    if (!containers.empty()) {
      containers.clear();
      spoiled = true;
    }
    const std::string& op = t.getValue();
    const int argsStart = operandsStart >= 0 ? operandsStart : tokStart;
    double v[6];

    try {
      if (op == "q") {
        saved.push_back(gs);
      } else if (op == "Q") {
        if (!saved.empty()) {  // a "Q" with nothing to restore is ignored, as viewers do
          gs = std::move(saved.back());
          saved.pop_back();
        }
      } else if (op == "cm") {
        // The new matrix is put in front, so it applies to coordinates before the matrices already
        // in force.
        if (nums(6, v)) gs.ctm = PdfMatrix{v[0], v[1], v[2], v[3], v[4], v[5]} * gs.ctm;
      } else if (op == "w") {
        if (nums(1, v)) gs.lineWidth = v[0];
      } else if (op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "re" ||
                 op == "h") {
        // The first construction operator fixes where the path's range begins and drops a "W" that
        // came before any path.
        if (pathStart < 0) {
          pathStart = argsStart;
          pendingClip = false;
        }
        const size_t need = op == "c"                                ? 6
                            : (op == "v" || op == "y" || op == "re") ? 4
                            : op == "h"                              ? 0
                                                                     : 2;
        if (need > 0 && !nums(need, v)) {
          pathSpoiled = true;
        } else if (op == "m") {
          addPoint(SegmentType::move, v[0], v[1]);
        } else if (op == "l") {
          addPoint(SegmentType::line, v[0], v[1]);
        } else if (op == "c") {
          addPoint(SegmentType::bezier, v[0], v[1]);
          addPoint(SegmentType::bezier, v[2], v[3]);
          addPoint(SegmentType::bezier, v[4], v[5]);
        } else if (op == "v" || op == "y") {
          // "v" uses the current point as its first control point, "y" uses the end point as its
          // second. Both are stored as three full curve points, like "c".
          const PathSegment last = path.empty() ? PathSegment{} : path.back();
          if (op == "v") {
            addPoint(SegmentType::bezier, last.x, last.y);
            addPoint(SegmentType::bezier, v[0], v[1]);
          } else {
            addPoint(SegmentType::bezier, v[0], v[1]);
            addPoint(SegmentType::bezier, v[2], v[3]);
          }
          addPoint(SegmentType::bezier, v[2], v[3]);
        } else if (op == "re") {
          // "10 20 30 40 re" becomes (10,20), (40,20), (40,60), (10,60); the close flag stands for
          // the fourth side.
          addPoint(SegmentType::move, v[0], v[1]);
          addPoint(SegmentType::line, v[0] + v[2], v[1]);
          addPoint(SegmentType::line, v[0] + v[2], v[1] + v[3]);
          addPoint(SegmentType::line, v[0], v[1] + v[3]);
          path.back().close = true;
        } else if (op == "h" && !path.empty()) {
          path.back().close = true;
        }
      } else if (op == "W" || op == "W*") {
        pendingClip = true;
      } else if (op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" ||
                 op == "B*" || op == "b" || op == "b*" || op == "n") {
        const bool strokes =
            op == "S" || op == "s" || op == "B" || op == "B*" || op == "b" || op == "b*";
        const bool fills = op != "S" && op != "s" && op != "n";
        if (pathStart >= 0 && pathSpoiled) {
          // Without a paint the path would be missing unnoticed, so it is counted as skipped.
          skip(frame.depth);
        } else if (pathStart >= 0 && (op != "n" || !pendingClip)) {
          // These three operators close the path before painting it.
          if ((op == "s" || op == "b" || op == "b*") && !path.empty()) path.back().close = true;
          EngineObject& o = add(frame, PageObjectType::path, gs);
          o.from = pathStart;
          o.to = tokEnd;
          o.fills = fills;
          o.strokes = strokes;
          o.segments = std::move(path);
          o.hasBounds = pathBounds.any;
          o.bounds = pathBounds.r;
          if (strokes && pathBounds.any) {
            // Half the line width reaches past the path on every side.
            const double half = gs.lineWidth / 2 * std::sqrt(std::abs(gs.ctm.determinant()));
            // The root of the determinant is the matrix's mean scale: a width of 2 under a scale
            // of 3 widens the box by 3 on each side.
            o.bounds = {o.bounds.llx - half, o.bounds.lly - half, o.bounds.urx + half,
                        o.bounds.ury + half};
          }
          o.ocMarks = ocMarks();
        }
        // Done after the object is listed, because the clip affects later painting only. "0 0 9 9
        // re W n" therefore lists nothing but narrows the clip, which can only shrink until a "Q"
        // restores it.
        if (pendingClip && pathBounds.any) {
          gs.clip = gs.clipped ? intersect(gs.clip, pathBounds.r) : pathBounds.r;
          gs.clipped = true;
        }
        path.clear();
        pathBounds = {};
        pathStart = -1;
        pathSpoiled = false;
        pendingClip = false;
      } else if (op == "BT") {
        inText = true;
        blockStart = tokStart;
        blockObjects.clear();
        tm = tlm = PdfMatrix::identity();
      } else if (op == "ET") {
        // Gives all texts of the block the same end, just behind "ET".
        for (size_t i : blockObjects) out_.objects[i].to = tokEnd;
        blockObjects.clear();
        inText = false;
      } else if (op == "Tf") {
        if (nums(1, v)) gs.fontSize = v[0];
        const std::string name = nameOperand(2);
        QPDFObjectHandle font = resourceEntry(frame.resources, "/Font", name);
        // A font that cannot be found clears the old one, and showText then measures with default
        // metrics.
        gs.font = font.isDictionary() ? fontFor(font) : nullptr;
      } else if (op == "Tc") {
        if (nums(1, v)) gs.charSpace = v[0];
      } else if (op == "Tw") {
        if (nums(1, v)) gs.wordSpace = v[0];
      } else if (op == "Tz") {
        if (nums(1, v)) gs.hScale = v[0] / 100.0;
      } else if (op == "TL") {
        if (nums(1, v)) gs.leading = v[0];
      } else if (op == "Ts") {
        if (nums(1, v)) gs.rise = v[0];
      } else if (op == "Tr") {
        if (nums(1, v)) gs.renderMode = static_cast<int>(v[0]);
      } else if (op == "Td" || op == "TD") {
        if (nums(2, v)) {
          tlm = PdfMatrix::translate(v[0], v[1]) * tlm;
          tm = tlm;
          // "TD" also sets the leading: "0 -14 TD" makes it 14, so a later "T*" moves down by the
          // same step.
          if (op == "TD") gs.leading = -v[1];
        }
      } else if (op == "Tm") {
        if (nums(6, v)) tm = tlm = PdfMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
      } else if (op == "T*") {
        nextLine();
      } else if (op == "Tj" || op == "'" || op == "\"" || op == "TJ") {
        if (op == "\"" && !spoiled && operands.size() >= 3 &&
            operands[operands.size() - 3].kind == Operand::Kind::number &&
            operands[operands.size() - 2].kind == Operand::Kind::number) {
          // The operands of this operator are word spacing, character spacing and the string. Both
          // spacings stay in force for later text.
          gs.wordSpace = operands[operands.size() - 3].num;
          gs.charSpace = operands[operands.size() - 2].num;
        }
        // The line move happens even when the string is unreadable, so the following lines keep
        // their places.
        if (op == "'" || op == "\"") nextLine();
        // These pointers refer into `operands`, which must stay unchanged until showText returns.
        std::vector<const Operand*> parts;
        if (!spoiled && !operands.empty()) {
          const Operand& last = operands.back();
          if (op == "TJ" && last.kind == Operand::Kind::array) {
            for (const Operand& item : last.items) parts.push_back(&item);
          } else if (op != "TJ" && last.kind == Operand::Kind::string) {
            parts.push_back(&last);
          }
        }
        if (spoiled) skip(frame.depth);
        showText(parts, argsStart, tokEnd);
      } else if (op == "g" || op == "G") {
        // Two steps: select the space with its initial colour, then set the component. With a
        // wrong number of components the initial colour remains.
        setColour(op == "G", deviceColourSpace("DeviceGray"), 0);
        setColour(op == "G", std::nullopt, 1);
      } else if (op == "rg" || op == "RG") {
        setColour(op == "RG", deviceColourSpace("DeviceRGB"), 0);
        setColour(op == "RG", std::nullopt, 3);
      } else if (op == "k" || op == "K") {
        setColour(op == "K", deviceColourSpace("DeviceCMYK"), 0);
        setColour(op == "K", std::nullopt, 4);
      } else if (op == "cs" || op == "CS") {
        const std::string name = nameOperand(1);
        if (!name.empty())
          setColour(op == "CS",
                    resolveColourSpace(QPDFObjectHandle::newName(name), frame.resources), 0);
      } else if (op == "sc" || op == "scn" || op == "SC" || op == "SCN") {
        const bool stroke = op == "SC" || op == "SCN";
        // Only numbers become components, so a pattern name given to "scn" or "SCN" is left out.
        setColour(stroke, std::nullopt, 0);
      } else if (op == "gs") {
        QPDFObjectHandle state = resourceEntry(frame.resources, "/ExtGState", nameOperand(1));
        if (state.isDictionary()) {
          if (QPDFObjectHandle x = state.getKey("/ca"); x.isNumber())
            gs.fillAlpha = x.getNumericValue();
          if (QPDFObjectHandle x = state.getKey("/CA"); x.isNumber())
            gs.strokeAlpha = x.getNumericValue();
          if (QPDFObjectHandle x = state.getKey("/LW"); x.isNumber())
            gs.lineWidth = x.getNumericValue();
        }
      } else if (op == "BMC" || op == "BDC") {
        std::optional<std::string> mark;
        if (op == "BDC" && operands.size() >= 2 &&
            operands[operands.size() - 2].kind == Operand::Kind::name &&
            operands[operands.size() - 2].text == "/OC") {
          // "/OC /MC0 BDC" is noted as "MC0". A dictionary written in place has no name and is
          // noted as empty, which ocMarks leaves out.
          mark = operands.back().kind == Operand::Kind::name ? operands.back().text.substr(1) : "";
        }
        marks.push_back(mark);
      } else if (op == "EMC") {
        if (!marks.empty()) marks.pop_back();
      } else if (op == "Do") {
        const std::string name = nameOperand(1);
        QPDFObjectHandle x = resourceEntry(frame.resources, "/XObject", name);
        QPDFObjectHandle subtype =
            x.isStream() ? x.getDict().getKey("/Subtype") : QPDFObjectHandle::newNull();
        if (spoiled || !subtype.isName()) {
          skip(frame.depth);
        } else if (subtype.getName() == "/Image") {
          EngineObject& o = add(frame, PageObjectType::image, gs);
          QPDFObjectHandle d = x.getDict();
          o.from = argsStart;
          o.to = tokEnd;
          o.resourceName = name;
          o.objectNumber = x.isIndirect() ? x.getObjectID() : 0;
          o.imageWidth = d.getKey("/Width").isInteger()
                             ? static_cast<int>(d.getKey("/Width").getIntValue())
                             : 0;
          o.imageHeight = d.getKey("/Height").isInteger()
                              ? static_cast<int>(d.getKey("/Height").getIntValue())
                              : 0;
          o.imageMask = d.getKey("/ImageMask").isBool() && d.getKey("/ImageMask").getBoolValue();
          // A mask has no colours of its own and is painted in the fill colour.
          o.fills = o.imageMask;
          Bounds b;
          // PDF paints an image into the unit square, so the matrix alone gives its place: 100 0 0
          // 50 20 30 covers 20 30 120 80.
          b.addRect({0, 0, 1, 1}, gs.ctm);
          o.bounds = b.r;
          o.hasBounds = b.any;
          o.ocMarks = ocMarks();
        } else if (subtype.getName() == "/Form") {
          const size_t before = out_.objects.size();
          paintForm(frame, gs, x, argsStart, tokEnd, name);
          // paintForm lists the form first, so it sits at `before`. A form refused for painting
          // itself adds nothing, hence the check.
          if (out_.objects.size() > before) out_.objects[before].ocMarks = ocMarks();
        } else {
          skip(frame.depth);
        }
      } else if (op == "sh") {
        EngineObject& o = add(frame, PageObjectType::shading, gs);
        o.from = argsStart;
        o.to = tokEnd;
        o.resourceName = nameOperand(1);
        o.fills = true;
        Bounds b;
        // A shading fills whatever the clip leaves open, or the whole stream area when there is
        // none. Both boxes are already in the holding space, hence the identity matrix.
        if (gs.clipped) {
          b.addRect(gs.clip, PdfMatrix::identity());
        } else {
          b.addRect(frame.area, PdfMatrix::identity());
        }
        o.bounds = b.r;
        o.hasBounds = b.any;
        o.ocMarks = ocMarks();
      } else if (op == "BI") {
        inlineStart = tokStart;
      } else if (op == "ID") {
        // An inline image's dictionary has no brackets, so its keys and values have gathered as
        // plain operands.
        inlineDict.items = std::move(operands);
        // The byte after "ID" separates it from the data.
        char separator = ' ';
        input->read(&separator, 1);
        // Makes the tokenizer take the raw data as one token up to "EI"; otherwise its bytes would
        // be read as operators.
        tokenizer.expectInlineImage(input);
        QPDFTokenizer::Token data = tokenizer.readToken(input, "content", true, 0);
        if (data.getType() != QPDFTokenizer::tt_inline_image) {
          skip(frame.depth);  // the image is cut: its data runs to the end
          // Leaves the token loop, not just this branch: the current stream ends here, while
          // enclosing streams go on.
          break;
        }
      } else if (op == "EI") {
        if (inlineStart >= 0) {
          EngineObject& o = add(frame, PageObjectType::image, gs);
          o.from = inlineStart;
          o.to = tokEnd;
          o.isInline = true;
          const auto& items = inlineDict.items;
          // Keys and values alternate; a last key without a value is ignored.
          for (size_t i = 0; i + 1 < items.size(); i += 2) {
            const std::string& key = items[i].text;
            if (key == "/W" || key == "/Width")
              o.imageWidth = static_cast<int>(numberOf(items[i + 1]));
            if (key == "/H" || key == "/Height")
              o.imageHeight = static_cast<int>(numberOf(items[i + 1]));
            if ((key == "/IM" || key == "/ImageMask") && items[i + 1].kind == Operand::Kind::other)
              o.imageMask = true;
          }
          o.fills = o.imageMask;
          Bounds b;
          b.addRect({0, 0, 1, 1}, gs.ctm);
          o.bounds = b.r;
          o.hasBounds = b.any;
          o.ocMarks = ocMarks();
        }
        inlineStart = -1;
        inlineDict = {};
      }
    } catch (const std::exception&) {
      // A damaged resource spoils only the operator that reached for it.
      skip(frame.depth);
    }
    // Runs after each operator, known or not, so leftover operands never reach the next one.
    operands.clear();
    operandsStart = -1;
    spoiled = false;
  }
}

// Resources and media box may come from a parent node of the page tree. A page without content
// gives an empty walk, and exceptions thrown on the way become a `damaged` error.
Result<PageObjectWalk> walkPageObjects(QPDFObjectHandle page) {
  try {
    auto content = pageimport::readPageContent(page);
    if (!content) return std::unexpected(content.error());
    QPDFObjectHandle resources = pdf::inheritedPageAttribute(page, "/Resources");
    const auto box = rectOf(pdf::inheritedPageAttribute(page, "/MediaBox"));
    return walkContentObjects(content->value_or(std::string()), resources, box.value_or(PdfRect{}));
  } catch (const std::exception& e) {
    return fail(ErrorKind::damaged, pdf::describeQpdfError(e));
  }
}

PageObjectWalk walkContentObjects(std::string content, QPDFObjectHandle resources, PdfRect area) {
  PageObjectWalk walk;
  // Moved into the result before walking, so the byte ranges of page-level objects index
  // walk.content. They are offsets, not pointers, and stay right when the result is moved.
  walk.content = std::move(content);
  Walker walker(walk);
  Frame frame;
  frame.resources = resources;
  frame.area = area;
  walker.walk(walk.content, frame, GraphicsState{});
  walk.topLevelCount = frame.count;
  return walk;
}

// Returns the objects lying directly on the page, in painting order. The pointers refer into
// `walk`, which must outlive them and keep its object list unchanged.
std::vector<const EngineObject*> topLevelObjects(const PageObjectWalk& walk) {
  std::vector<const EngineObject*> top;
  top.reserve(static_cast<size_t>(walk.topLevelCount));
  for (const EngineObject& o : walk.objects)
    if (o.depth == 0) top.push_back(&o);
  return top;
}

}  // namespace tarvex::pageobjects
