/*
 * Moves, scales or turns page objects by inserting text into the content stream around them.
 * applyContentStreamObjectEdit turns the refs into object indexes, rewriteContentObjects collects
 * the insertions and applies them in one pass, and writePageContentStream puts the result into a
 * freshly opened copy of the same bytes. Offsets from the segmenter and the tokenizer refer to the
 * unedited content, so nothing may change that string before the insertions are applied. A wrap
 * ends in Q, which undoes more than the matrix; helpers therefore replay the clip and state that
 * later content relies on.
 */
#include "pageobjects/content_object_edit.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include <fmt/format.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pageimport/page_content.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageobjects/content_object_check.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageobjects {
namespace {

// Operators whose effect outlives a text block and that a Q would take back: text state,
// colours, the graphics-state dictionary and line style.
bool outlivesBlock(std::string_view op) {
  // Td, Tm and the other positioning operators are absent because the text position ends with ET
  // anyway.
  static const std::set<std::string_view> kOps = {
      "Tf", "Tc", "Tw", "Tz",  "TL",  "Ts", "Tr", "g", "G", "rg", "RG", "k",  "K", "cs",
      "CS", "sc", "SC", "scn", "SCN", "gs", "w",  "J", "j", "M",  "d",  "ri", "i"};
  return kOps.contains(op);
}

// Insertions at byte offsets; at one offset, what closes an earlier object comes before what
// opens the next one.
struct Insertions {
  // The values are sort keys: where one object ends and the next begins at the same byte, the Q
  // must come before the new q, or the two wraps would interlock.
  enum Order { closing = 0, opening = 1 };
  std::vector<std::tuple<size_t, int, size_t, std::string>> items;
  void add(size_t at, Order order, std::string text) {
    // The running number keeps insertions with equal offset and order in the sequence they were
    // added; without it the sort would go on to compare their texts.
    items.emplace_back(at, order, items.size(), std::move(text));
  }
  Result<std::string> apply(std::string_view content) {
    // Ascending offsets ensure that `copied` never passes `at`, so the subtraction below cannot
    // wrap around.
    std::sort(items.begin(), items.end());
    std::string out;
    size_t extra = 0;
    for (const auto& item : items) extra += std::get<3>(item).size();
    out.reserve(content.size() + extra);
    size_t copied = 0;
    for (const auto& [at, order, seq, text] : items) {
      // substr throws when it starts beyond the end, so a bad offset is turned into a refusal
      // first.
      if (at > content.size()) return fail(ErrorKind::damaged, std::string(kMsgBadSplice));
      out.append(content.substr(copied, at - copied));
      out += text;
      copied = at;
    }
    out.append(content.substr(copied));
    return out;
  }
};

// The tokens lying inside [from, to).
std::vector<const ContentTok*> tokensIn(const std::vector<ContentTok>& tokens, int from, int to) {
  std::vector<const ContentTok*> out;
  // The binary search relies on the tokens being ordered by start offset.
  const auto first = std::lower_bound(tokens.begin(), tokens.end(), from,
                                      [](const ContentTok& t, int at) { return t.start < at; });
  for (auto it = first; it != tokens.end() && it->end <= to; ++it) out.push_back(&*it);
  return out;
}

// For a path that sets a clip: its construction and clip operator with "n" as the painter,
// which sets the same clip again without painting.
std::optional<std::string> clipAgain(std::string_view content,
                                     const std::vector<const ContentTok*>& inRange) {
  // The last W or W* wins. For "0 0 50 50 re W f" the copy runs from the first token to the end of
  // W, which gives "0 0 50 50 re W n" and leaves the fill out.
  const ContentTok* clip = nullptr;
  for (const ContentTok* t : inRange)
    if (t->kind == TokKind::op && (t->op == "W" || t->op == "W*")) clip = t;
  if (!clip || inRange.empty()) return std::nullopt;
  const int from = inRange.front()->start;
  return std::string(content.substr(from, clip->end - from)) + " n";
}

// The operators of a block that outlive it, in order, with their operands.
std::string blockStateAgain(std::string_view content,
                            const std::vector<const ContentTok*>& inBlock) {
  std::string out;
  // Start of the operands waiting for their operator, or -1 when there are none. For "/F1 12 Tf"
  // it is the offset of /F1.
  int operandsStart = -1;
  for (const ContentTok* t : inBlock) {
    if (t->kind != TokKind::op) {
      if (operandsStart < 0) operandsStart = t->start;
      continue;
    }
    const int from = operandsStart >= 0 ? operandsStart : t->start;
    // Reset for skipped operators too; otherwise the "72 70" of a Td would be copied along with
    // the next operator.
    operandsStart = -1;
    if (!outlivesBlock(t->op)) continue;
    out += ' ';
    out.append(content.substr(from, t->end - from));
  }
  return out;
}

// A block whose text adds to the clip (render modes 4 to 7), again with invisible text in
// clip-only mode: the clip it set holds after the Q as it did before. None when it never clips.
std::optional<std::string> textClipAgain(std::string_view content, const ContentObj& block,
                                         bool clips,
                                         const std::vector<const ContentTok*>& inBlock) {
  if (!clips || inBlock.empty()) return std::nullopt;
  // Kept in ascending order: the insertion after BT comes first and the Tr operands follow in
  // token order, so the copy loop below runs forward only.
  std::vector<std::tuple<int, int, std::string_view>> edits;  // replaced bytes, in order
  // Right after BT: a mode that only clips, whatever the block inherited.
  edits.emplace_back(inBlock.front()->end, inBlock.front()->end, " 7 Tr");
  bool setsMode = false;
  // Starts at 1 so that the token before, the operand, exists.
  for (size_t i = 1; i < inBlock.size(); ++i) {
    const ContentTok* t = inBlock[i];
    const ContentTok* operand = inBlock[i - 1];
    if (t->kind != TokKind::op || t->op != "Tr" || operand->kind != TokKind::num) continue;
    setsMode = true;
    // Modes 4 to 7 become 7, which clips without painting; the others become 3, which does
    // neither. Text that did not clip the first time is thus kept out of the clip.
    const bool clipMode = operand->num >= 4 && operand->num <= 7;
    edits.emplace_back(operand->start, operand->end, clipMode ? "7" : "3");
  }
  std::string out;
  int copied = block.btFrom;
  for (const auto& [start, end, text] : edits) {
    out.append(content.substr(copied, start - copied));
    out += text;
    copied = end;
  }
  out.append(content.substr(copied, block.btTo - copied));
  // The block's own Tr comes back with the state set again after it; an inherited one here.
  if (!setsMode) out += fmt::format(" {} Tr", block.btRenderMode);
  return out;
}

// The height of the text origin after the block's matrix and then the page's. "0 10 Td" under "1 0
// 0 1 0 40 cm" gives 50.
double baselineY(const ContentObj& o) {
  return (o.tm * o.ctm).f;
}

}  // namespace

// cm puts its matrix in front of the current one, so the object ends up under CTM × E. With a CTM
// that scales by 2, a move by (10, 20) on the page becomes (5, 10) here.
std::optional<PdfMatrix> transformLocalMatrix(const PdfMatrix& ctm, const PdfMatrix& e) {
  const auto inverse = ctm.inverse();
  if (!inverse) return std::nullopt;
  return ctm * e * *inverse;
}

// Fixed notation, since PDF numbers have no exponent form. "2.00000" becomes "2"; a tiny negative
// number at or above the cutoff, such as -0.000001, comes out as "-0".
std::string formatStreamNum(double x) {
  if (std::abs(x) < 1e-8) return "0";
  std::string s = fmt::format("{:.5f}", x);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string formatMatrix(const PdfMatrix& m) {
  return fmt::format("{} {} {} {} {} {}", formatStreamNum(m.a), formatStreamNum(m.b),
                     formatStreamNum(m.c), formatStreamNum(m.d), formatStreamNum(m.e),
                     formatStreamNum(m.f));
}

std::optional<PdfMatrix> actionMatrix(const objectEditAction& action) {
  const EditMatrix m = action.matrix();
  if (!m.ok) return std::nullopt;
  return PdfMatrix{m.m[0], m.m[1], m.m[2], m.m[3], m.m[4], m.m[5]};
}

// `selection` is taken by value because text on the same line is added to it below.
Result<std::string> rewriteContentObjects(std::string_view content,
                                          const std::vector<ContentObj>& objects,
                                          std::set<size_t> selection, const PdfMatrix& e) {
  const auto refuse = [](std::string_view message) {
    return fail(ErrorKind::unsupported, std::string(message));
  };
  std::set<int> blocks;
  for (size_t i : selection) {
    if (i >= objects.size()) return refuse(kMsgRefMismatch);
    if (objects[i].kind != ContentObjKind::text) continue;
    if (!objects[i].simple) return refuse(kMsgTextLayoutKept);
    blocks.insert(objects[i].bt);
  }
  // Lines are compared where they show: two blocks drawn under different matrices can share a
  // text-space y and still stand on different lines of the page.
  std::vector<double> lines;
  // Takes the baselines of whole blocks, including text that was not selected, because a block
  // moves as one.
  for (const ContentObj& o : objects)
    if (o.kind == ContentObjKind::text && blocks.contains(o.bt)) lines.push_back(baselineY(o));
  // `lines` does not grow in this loop, so a block pulled in does not pull in its own neighbours.
  // With baselines 70, 82 and 94, selecting the first brings the second along and leaves the
  // third.
  for (size_t i = 0; i < objects.size(); ++i) {
    const ContentObj& o = objects[i];
    if (o.kind != ContentObjKind::text || blocks.contains(o.bt)) continue;
    const double y = baselineY(o);
    const bool sameLine = std::any_of(
        lines.begin(), lines.end(), [&](double line) { return std::abs(line - y) <= kSameLinePt; });
    if (!sameLine) continue;
    if (!o.simple) return refuse(kMsgTextLayoutKept);
    blocks.insert(o.bt);
    selection.insert(i);
  }

  auto tokens = tokenizeContent(content);
  if (!tokens) return std::unexpected(tokens.error());
  Insertions splices;
  // A block can hold several text objects; the first one met wraps it and the rest are skipped.
  std::set<int> wrapped;
  for (size_t i = 0; i < objects.size(); ++i) {
    const ContentObj& o = objects[i];
    if (o.kind != ContentObjKind::text) {
      if (!selection.contains(i)) continue;
      const auto m = transformLocalMatrix(o.ctm, e);
      if (!m) return refuse(kMsgShapeMatrix);
      splices.add(static_cast<size_t>(o.wrapFrom), Insertions::opening,
                  "q " + formatMatrix(*m) + " cm ");
      std::string close = " Q";
      if (o.kind == ContentObjKind::path) {
        // The clip is replayed after the Q, under the original matrix, so it stays where it was
        // while the path moves.
        if (auto clip = clipAgain(content, tokensIn(*tokens, o.wrapFrom, o.wrapTo)))
          close += " " + *clip;
      }
      splices.add(static_cast<size_t>(o.wrapTo), Insertions::closing, std::move(close));
      continue;
    }
    if (!blocks.contains(o.bt) || wrapped.contains(o.bt)) continue;
    if (!o.simple || o.btFrom < 0 || o.btFrom >= o.btTo) return refuse(kMsgTextLayoutKept);
    // The first text object's matrix serves the whole block, since cm is not allowed between BT
    // and ET.
    const auto m = transformLocalMatrix(o.ctm, e);
    if (!m) return refuse(kMsgTextMatrix);
    splices.add(static_cast<size_t>(o.btFrom), Insertions::opening,
                "q " + formatMatrix(*m) + " cm\n");
    const auto inBlock = tokensIn(*tokens, o.btFrom, o.btTo);
    std::string close = "\nQ";
    // One clipping object is enough, whether the block sets the mode itself or inherits it.
    const bool clips = std::any_of(objects.begin(), objects.end(), [&](const ContentObj& t) {
      return t.kind == ContentObjKind::text && t.bt == o.bt && t.renderMode >= 4;
    });
    // The clip replay must come before the state replay. It leaves the render mode at 7 or 3, and
    // the block's own Tr, repeated with the state, then sets the real mode again.
    if (auto clip = textClipAgain(content, o, clips, inBlock)) close += "\n" + *clip;
    close += blockStateAgain(content, inBlock);
    splices.add(static_cast<size_t>(o.btTo), Insertions::closing, std::move(close));
    wrapped.insert(o.bt);
  }
  return splices.apply(content);
}

Result<std::string> writeEditedDocument(QPDF& pdf, std::string_view writeFailPrefix) {
  auto out = pageimport::writeContextBytes(pdf);
  if (!out) {
    if (writeFailPrefix.empty()) return std::unexpected(out.error());
    return failWrapped(writeFailPrefix, out.error());
  }
  if (out->size() < 8) return fail(ErrorKind::empty, std::string(kMsgEmptySave));
  return out;
}

Result<std::string> writePageContentStream(std::string_view pdfBytes, std::string_view content) {
  auto opened = pdf::openPdfBytes(std::string(pdfBytes), "page");
  if (!opened) return std::unexpected(opened.error());
  try {
    auto page = firstPageDict(*opened->pdf);
    if (!page) return std::unexpected(page.error());
    if (auto st = pageimport::setPageContentStream(*opened->pdf, *page, content); !st)
      return std::unexpected(st.error());
    return writeEditedDocument(*opened->pdf, {});
  } catch (const std::exception& e) {
    return fail(ErrorKind::damaged, pdf::describeQpdfError(e));
  }
}

Result<std::string> applyContentStreamObjectEdit(std::string_view pdfBytes,
                                                 const std::vector<wantedRef>& refs,
                                                 const objectEditAction& action) {
  // Deletes and actions without a matrix are refused before the PDF is parsed.
  if (action.isDelete()) return fail(ErrorKind::unsupported, std::string(kMsgNoDeleteBySplice));
  const auto e = actionMatrix(action);
  if (!e) return fail(ErrorKind::invalidArgument, std::string(kMsgNoEditMatrix));
  auto matched = contentObjectsMatchingEngine(pdfBytes);
  if (!matched) return std::unexpected(matched.error());
  std::set<size_t> selection;
  for (const wantedRef& ref : refs) {
    // A path of one index names a top-level object; a longer one points into a form. The sign is
    // checked before the cast, which would turn -1 into a huge index.
    if (ref.path.size() != 1 || ref.path[0] < 0 ||
        static_cast<size_t>(ref.path[0]) >= matched->objects.size())
      return fail(ErrorKind::unsupported, std::string(kMsgRefMismatch));
    const ContentObjKind kind = matched->objects[static_cast<size_t>(ref.path[0])].kind;
    // An empty type accepts whatever object stands at the index. Image and form are not told apart
    // here, because the segmented object is an xobject in both cases.
    const bool fits =
        ref.typ.empty() || (ref.typ == "text" && kind == ContentObjKind::text) ||
        (ref.typ == "path" && kind == ContentObjKind::path) ||
        ((ref.typ == "image" || ref.typ == "form") && kind == ContentObjKind::xobject) ||
        (ref.typ == "shading" && kind == ContentObjKind::shading);
    if (!fits) return fail(ErrorKind::unsupported, std::string(kMsgRefMismatch));
    // A set, so the same ref given twice wraps its object once.
    selection.insert(static_cast<size_t>(ref.path[0]));
  }
  if (selection.empty()) return fail(ErrorKind::invalidArgument, std::string(kMsgNothingToEdit));
  auto content = rewriteContentObjects(matched->content, matched->objects, selection, *e);
  if (!content) return std::unexpected(content.error());
  return writePageContentStream(pdfBytes, *content);
}

}  // namespace tarvex::pageobjects
