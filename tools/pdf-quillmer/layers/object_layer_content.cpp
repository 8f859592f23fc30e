#include "layers/object_layer_content.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "pageimport/content_scan.hpp"

namespace tarvex::layers {
namespace {

using pageobjects::ContentObj;
using pageobjects::ContentObjKind;
using pageobjects::ContentTok;
using pageobjects::TokKind;

bool isColourOperator(std::string_view op) {
  static const std::set<std::string_view> kOps{"g",  "k",  "G",  "K",  "cs",  "CS",
                                               "rg", "RG", "sc", "SC", "scn", "SCN"};
  return kOps.contains(op);
}

// A byte that is neither white space nor a delimiter: tokens of such bytes run together.
bool isRegular(char ch) {
  static constexpr char kOther[] = "\0\t\n\f\r ()<>[]{}/%";
  return std::string_view(kOther, sizeof kOther - 1).find(ch) == std::string_view::npos;
}

bool onlyWhiteSpace(std::string_view bytes) {
  return bytes.find_first_not_of(std::string_view("\0\t\n\f\r ", 6)) == std::string_view::npos;
}

std::string_view between(std::string_view content, int from, int to) {
  if (to <= from) return {};
  return content.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

bool inside(const MarkedRange& r, ObjectSpan span) {
  return r.innerFrom <= span.from && span.to <= r.innerTo;
}

// The largest span end of another object that is not after `start`; 0 when none.
int previousObjectEnd(std::span<const ObjectSpan> spans, int start) {
  int best = 0;
  for (const ObjectSpan& s : spans) {
    if (s.valid() && s.to <= start) best = std::max(best, s.to);
  }
  return best;
}

// Whether rewriting around `span` would cut a sequence in two: one that opens or closes inside
// the span but not both, or (for a split of `holder`) one nested inside the holder that holds
// the span, which the holder's EMC written before the span would close instead.
bool crossesSequence(std::span<const MarkedRange> ranges, const MarkedRange* holder,
                     ObjectSpan span) {
  for (const MarkedRange& r : ranges) {
    if (&r == holder) continue;
    const bool opensIn = r.openFrom >= span.from && r.openTo <= span.to;
    const bool closesIn = r.closeFrom >= span.from && r.closeTo <= span.to;
    if (opensIn != closesIn) return true;
    if (holder != nullptr && r.openFrom >= holder->innerFrom && r.closeTo <= holder->innerTo &&
        inside(r, span)) {
      return true;
    }
  }
  return false;
}

std::string opening(std::string_view property) {
  return "/OC " + encodedName(property) + " BDC\n";
}

}  // namespace

std::string decodedName(std::string_view content, const ContentTok& token) {
  const std::string_view raw = between(content, token.start + 1, token.end);
  return pageimport::readPDFName(raw, 0).name;
}

std::string encodedName(std::string_view name) {
  static constexpr std::string_view kDelimiters = "()<>[]{}/%#";
  std::string out = "/";
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x21 || c > 0x7E || kDelimiters.find(ch) != std::string_view::npos) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

ObjectSpan objectSpan(const ContentObj& object) {
  ObjectSpan span = object.kind == ContentObjKind::text
                        ? ObjectSpan{object.btFrom, object.btTo}
                        : ObjectSpan{object.wrapFrom, object.wrapTo};
  return span.valid() ? span : ObjectSpan{};
}

std::vector<MarkedRange> scanMarkedContent(std::span<const ContentTok> tokens,
                                           std::string_view content) {
  std::vector<MarkedRange> out;
  std::vector<MarkedRange> open;
  size_t operandsFrom = 0;  // the first token after the previous operator
  for (size_t i = 0; i < tokens.size(); ++i) {
    const ContentTok& tok = tokens[i];
    if (tok.kind != TokKind::op) continue;
    if (tok.op == "BDC" || tok.op == "BMC") {
      MarkedRange r;
      r.openFrom = operandsFrom < i ? tokens[operandsFrom].start : tok.start;
      r.openTo = tok.end;
      // "/OC /name BDC": the tag and, right after it, the property's name. A property given as
      // an inline dictionary names no /Properties entry.
      if (tok.op == "BDC" && operandsFrom + 1 < i && tokens[operandsFrom].kind == TokKind::name &&
          tokens[operandsFrom + 1].kind == TokKind::name &&
          decodedName(content, tokens[operandsFrom]) == "OC") {
        const ContentTok& name = tokens[operandsFrom + 1];
        r.prop = decodedName(content, name);
        r.nameFrom = name.start;
        r.nameTo = name.end;
      }
      open.push_back(std::move(r));
    } else if (tok.op == "EMC" && !open.empty()) {
      MarkedRange r = std::move(open.back());
      open.pop_back();
      r.innerFrom = r.openTo;
      r.innerTo = tok.start;
      r.closeFrom = tok.start;
      r.closeTo = tok.end;
      out.push_back(std::move(r));
    }
    operandsFrom = i + 1;
  }
  return out;
}

const MarkedRange* holdingRange(std::span<const MarkedRange> ranges, ObjectSpan span) {
  const MarkedRange* best = nullptr;
  for (const MarkedRange& r : ranges) {
    if (r.prop.empty() || !inside(r, span)) continue;
    if (best == nullptr || r.innerFrom >= best->innerFrom) best = &r;
  }
  return best;
}

int extendSpanOverPaint(std::span<const ContentTok> tokens, int limit, int start) {
  for (;;) {
    // The last token that ends at or before the start.
    const auto after = std::upper_bound(tokens.begin(), tokens.end(), start,
                                        [](int pos, const ContentTok& t) { return pos < t.end; });
    if (after == tokens.begin()) return start;
    size_t k = static_cast<size_t>(after - tokens.begin()) - 1;
    const ContentTok& op = tokens[k];
    if (op.start < limit || op.kind != TokKind::op || !isColourOperator(op.op)) return start;
    size_t first = k;
    while (first > 0 && tokens[first - 1].kind != TokKind::op && tokens[first - 1].start >= limit) {
      --first;
    }
    const int moved = tokens[first].start;
    if (moved >= start) return start;
    start = moved;
  }
}

Result<std::string> applyContentEdits(std::string_view content, std::vector<ContentEdit> edits) {
  const int size = static_cast<int>(content.size());
  for (const ContentEdit& e : edits) {
    if (e.start < 0 || e.start > e.end || e.end > size) {
      return fail(ErrorKind::failed, kBadContentPosition);
    }
  }
  std::stable_sort(edits.begin(), edits.end(), [](const ContentEdit& a, const ContentEdit& b) {
    return std::tie(a.start, a.end, a.rank) < std::tie(b.start, b.end, b.rank);
  });
  for (size_t i = 0; i + 1 < edits.size(); ++i) {
    if (edits[i].end > edits[i + 1].start) return fail(ErrorKind::unsupported, kMarksOverlap);
  }
  std::string out;
  out.reserve(content.size() + edits.size() * 24);
  int copied = 0;
  for (const ContentEdit& e : edits) {
    out.append(between(content, copied, e.start));
    // Text written against a word of its own kind would join it into one token ("f" and "EMC"
    // into the operator "fEMC"): a line feed keeps them apart.
    if (!e.repl.empty() && !out.empty() && isRegular(out.back()) && isRegular(e.repl.front())) {
      out += '\n';
    }
    out += e.repl;
    if (!e.repl.empty() && e.end < size && isRegular(e.repl.back()) &&
        isRegular(content[static_cast<size_t>(e.end)])) {
      out += '\n';
    }
    copied = e.end;
  }
  out.append(between(content, copied, size));
  return out;
}

namespace {

// One rewrite: the chosen objects leave their innermost layer sequence.
Result<LayerRewrite> rewriteInnermost(std::string_view content, std::span<const int64_t> indices,
                                      std::string_view property) {
  // A NUL byte is the one byte a name cannot carry, not even escaped.
  if (property.find('\0') != std::string_view::npos) {
    return fail(ErrorKind::invalidArgument, kBadLayerMark);
  }
  auto tokens = pageobjects::tokenizeContent(content);
  if (!tokens) return std::unexpected(tokens.error());
  auto objects = pageobjects::segmentContentObjects(content);
  if (!objects) return std::unexpected(objects.error());
  const auto count = static_cast<int64_t>(objects->size());

  std::vector<ObjectSpan> spans;
  spans.reserve(objects->size());
  for (const ContentObj& o : *objects) spans.push_back(objectSpan(o));

  // Text moves as whole BT blocks.
  std::set<size_t> selected;
  std::set<int> blocks;
  for (int64_t index : indices) {
    if (index < 0 || index >= count) return fail(ErrorKind::invalidArgument, kObjectMismatch);
    const auto i = static_cast<size_t>(index);
    selected.insert(i);
    if ((*objects)[i].kind == ContentObjKind::text) blocks.insert((*objects)[i].bt);
  }
  for (size_t i = 0; i < objects->size(); ++i) {
    if ((*objects)[i].kind == ContentObjKind::text && blocks.contains((*objects)[i].bt)) {
      selected.insert(i);
    }
  }
  for (size_t i : selected) {
    if (!spans[i].valid()) return fail(ErrorKind::unsupported, kObjectNotMovable);
  }

  const std::vector<MarkedRange> ranges = scanMarkedContent(*tokens, content);
  std::map<const MarkedRange*, std::vector<size_t>> groups;  // null: outside every layer
  for (size_t i : selected) groups[holdingRange(ranges, spans[i])].push_back(i);

  std::vector<ContentEdit> edits;
  int moved = 0;
  for (const auto& [range, members] : groups) {
    if (range != nullptr) {
      // The sequence holds only chosen objects: it changes as a whole.
      bool holdsOnly = !members.empty();
      for (size_t i = 0; holdsOnly && i < spans.size(); ++i) {
        if (spans[i].valid() && inside(*range, spans[i]) && !selected.contains(i)) {
          holdsOnly = false;
        }
      }
      // Objects of a sequence nested inside belong to that one, not to this.
      for (size_t i = 0; holdsOnly && i < spans.size(); ++i) {
        if (spans[i].valid() && inside(*range, spans[i]) &&
            holdingRange(ranges, spans[i]) != range) {
          holdsOnly = false;
        }
      }
      if (holdsOnly) {
        if (range->prop == property) continue;
        if (!property.empty()) {
          if (range->nameTo <= range->nameFrom)
            return fail(ErrorKind::unsupported, kMarkNotChanged);
          edits.push_back({range->nameFrom, range->nameTo, encodedName(property)});
        } else {
          edits.push_back({range->openFrom, range->openTo, ""});
          edits.push_back({range->closeFrom, range->closeTo, ""});
        }
        moved += static_cast<int>(members.size());
        continue;
      }
    }

    // One by one, from the last in the stream to the first.
    std::vector<size_t> order = members;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return spans[a].from > spans[b].from; });
    std::set<std::pair<int, int>> handled;
    for (size_t i : order) {
      ObjectSpan span = spans[i];
      if (!handled.insert({span.from, span.to}).second) continue;
      const int sharing = static_cast<int>(std::count_if(
          members.begin(), members.end(), [&](size_t m) { return spans[m] == spans[i]; }));
      const int objectsMoved = std::max(1, sharing);
      if (range == nullptr) {
        if (property.empty()) continue;
        if (crossesSequence(ranges, nullptr, span)) {
          return fail(ErrorKind::unsupported, kMarksOverlap);
        }
        edits.push_back({span.from, span.from, opening(property), 1});
        edits.push_back({span.to, span.to, "\nEMC\n", 0});
        moved += objectsMoved;
        continue;
      }
      if (range->prop == property) continue;
      const int limit = std::max(range->innerFrom, previousObjectEnd(spans, span.from));
      span.from = extendSpanOverPaint(*tokens, limit, span.from);
      if (crossesSequence(ranges, range, span)) return fail(ErrorKind::unsupported, kMarksOverlap);
      const bool before = !onlyWhiteSpace(between(content, range->innerFrom, span.from));
      const bool after = !onlyWhiteSpace(between(content, span.to, range->innerTo));
      const std::string open(between(content, range->openFrom, range->openTo));
      const bool hasName = range->nameTo > range->nameFrom;
      if (!property.empty()) {
        if (!before && !after) {
          if (hasName) {
            edits.push_back({range->nameFrom, range->nameTo, encodedName(property)});
          } else {
            edits.push_back({span.from, span.from, opening(property), 1});
            edits.push_back({span.to, span.to, "\nEMC\n", 0});
          }
        } else if (!before) {
          if (!hasName) return fail(ErrorKind::unsupported, kMarkNotChanged);
          edits.push_back({range->nameFrom, range->nameTo, encodedName(property)});
          edits.push_back({span.to, span.to, "\nEMC\n" + open + "\n", 0});
        } else if (after) {
          edits.push_back({span.from, span.from, "EMC\n" + opening(property), 1});
          edits.push_back({span.to, span.to, "\nEMC\n" + open + "\n", 0});
        } else {
          edits.push_back({span.from, span.from, "EMC\n" + opening(property), 1});
        }
      } else {
        if (!before && !after) {
          edits.push_back({range->openFrom, range->openTo, ""});
          edits.push_back({range->closeFrom, range->closeTo, ""});
        } else if (!before) {
          edits.push_back({range->openFrom, range->openTo, ""});
          edits.push_back({span.to, span.to, "\n" + open + "\n", 0});
        } else if (after) {
          edits.push_back({span.from, span.from, "EMC\n", 1});
          edits.push_back({span.to, span.to, "\n" + open + "\n", 0});
        } else {
          edits.push_back({span.from, span.from, "EMC\n", 1});
          edits.push_back({range->closeFrom, range->closeTo, ""});
        }
      }
      moved += objectsMoved;
    }
  }
  if (edits.empty()) return LayerRewrite{std::string(content), 0};
  auto rewritten = applyContentEdits(content, std::move(edits));
  if (!rewritten) return std::unexpected(rewritten.error());
  return LayerRewrite{std::move(*rewritten), moved};
}

// Sequences nested this deep around one object are taken off at most.
constexpr int kMaxNestedLayers = 32;

}  // namespace

Result<LayerRewrite> rewriteObjectsOntoLayer(std::string_view content,
                                             std::span<const int64_t> indices,
                                             std::string_view property) {
  auto first = rewriteInnermost(content, indices, property);
  if (!first || !property.empty() || first->count == 0) return first;
  // Off every layer: an object inside the sequences of two layers is hidden with either, so
  // each enclosing sequence goes too. The objects keep their indices (a rewrite adds or removes
  // no object), and each counts once, in the first pass.
  LayerRewrite out = std::move(*first);
  for (int pass = 0; pass < kMaxNestedLayers; ++pass) {
    auto next = rewriteInnermost(out.content, indices, property);
    if (!next) return std::unexpected(next.error());
    if (next->count == 0) break;
    out.content = std::move(next->content);
  }
  return out;
}

}  // namespace tarvex::layers
