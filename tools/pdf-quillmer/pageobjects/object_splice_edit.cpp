#include "pageobjects/object_splice_edit.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "pageimport/page_content.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageobjects/content_object_edit.hpp"
#include "pageobjects/content_stream_edit.hpp"
#include "pageobjects/fragile_page_edit.hpp"
#include "pageobjects/object_engine.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageobjects {
namespace {

constexpr double kFlatTextTolerance = 1e-6;

std::unexpected<Error> refuse(std::string_view message) {
  return fail(ErrorKind::unsupported, std::string(message));
}

struct Splice {
  int start = 0;
  int end = 0;
  std::string text;
  std::string replaces;  // when set, the bytes the splice must find there
};

// The stream's bytes with each splice applied; splices must not overlap.
Result<std::string> applySplices(std::string_view content, std::vector<Splice> splices) {
  std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
    return std::tie(a.start, a.end) < std::tie(b.start, b.end);
  });
  std::string out;
  int copied = 0;
  for (const Splice& s : splices) {
    if (s.start < copied || s.end < s.start || s.end > static_cast<int>(content.size()))
      return refuse(kMsgBlockMismatch);
    if (!s.replaces.empty() && content.substr(s.start, s.end - s.start) != s.replaces)
      return refuse(kMsgBlockMismatch);
    out.append(content.substr(copied, s.start - copied));
    out += s.text;
    copied = s.end;
  }
  out.append(content.substr(copied));
  return out;
}

std::string_view showOperator(std::string_view content, const EngineObject& o) {
  std::string_view show = content.substr(o.showFrom, o.showTo - o.showFrom);
  for (std::string_view op : {"TJ", "Tj", "'", "\""})
    if (show.ends_with(op)) return op;
  return {};
}

// A TJ number that moves the text position by `dx` in text space, or none when the font size
// or horizontal scale leave nothing to move by.
std::optional<std::string> moveByText(double dx, const EngineObject& o) {
  if (std::abs(dx) < kFlatTextTolerance) return std::string();
  const double unit = o.fontSize * o.hScale;
  if (std::abs(unit) < 1e-12) return std::nullopt;
  return "[" + formatStreamNum(-dx * 1000.0 / unit) + "] TJ";
}

// A deleted show: the position moves on as the show moved it, nothing is painted.
Result<std::string> deletedShow(std::string_view content, const EngineObject& o) {
  const std::string_view op = showOperator(content, o);
  if (op.empty() || op == "\"") return refuse(kMsgTextLayoutKept);
  auto move = moveByText(o.advance, o);
  if (!move) return std::string(op == "'" ? "T*" : "");
  return std::string(op == "'" ? "T* " : "") + *move;
}

// A moved show: out of its block, drawn on its own under `m`, the block reopened where the show
// left the text position (the line matrix restated, then the offset along the line).
Result<std::string> movedShow(std::string_view content, const EngineObject& o, const PdfMatrix& m) {
  const std::string_view op = showOperator(content, o);
  if (op.empty() || op == "\"" || o.renderMode >= 4) return refuse(kMsgTextLayoutKept);
  std::string show(content.substr(o.showFrom, o.showTo - o.showFrom));
  if (op == "'") show = show.substr(0, show.size() - 1) + "Tj";  // the line move is in `tm`
  const PdfMatrix after = PdfMatrix::translate(o.advance, 0) * o.tm;
  const auto lineInverse = o.tlm.inverse();
  if (!lineInverse) return refuse(kMsgTextLayoutKept);
  const PdfMatrix along = after * *lineInverse;
  if (std::abs(along.f) > kFlatTextTolerance) return refuse(kMsgTextLayoutKept);
  auto move = moveByText(along.e, o);
  if (!move) return refuse(kMsgTextLayoutKept);
  return fmt::format("ET q {} cm BT {} Tm {} ET Q BT {} Tm {}", formatMatrix(m), formatMatrix(o.tm),
                     show, formatMatrix(o.tlm), *move);
}

std::vector<const ContentTok*> opsIn(const std::vector<ContentTok>& tokens) {
  std::vector<const ContentTok*> ops;
  for (const ContentTok& t : tokens)
    if (t.kind == TokKind::op) ops.push_back(&t);
  return ops;
}

// The splice that carries out the action on one object of its holder's stream.
Result<Splice> objectSplice(std::string_view content, const EngineObject& o,
                            const std::optional<PdfMatrix>& holderEdit) {
  if (o.type == PageObjectType::text) {
    if (o.showFrom < 0 || o.showTo > static_cast<int>(content.size()) || o.showTo <= o.showFrom)
      return refuse(kMsgTextLayoutKept);
    if (!holderEdit) {
      auto text = deletedShow(content, o);
      if (!text) return std::unexpected(text.error());
      return Splice{o.showFrom, o.showTo, std::move(*text)};
    }
    const auto m = transformLocalMatrix(o.ctm, *holderEdit);
    if (!m) return refuse(kMsgTextMatrix);
    auto text = movedShow(content, o, *m);
    if (!text) return std::unexpected(text.error());
    return Splice{o.showFrom, o.showTo, std::move(*text)};
  }
  if (o.from < 0 || o.to > static_cast<int>(content.size()) || o.to <= o.from)
    return refuse(kMsgBlockMismatch);
  const std::string_view bytes = content.substr(o.from, o.to - o.from);
  std::optional<std::string> clip;
  if (o.type == PageObjectType::path) {
    auto tokens = tokenizeContent(bytes);
    if (!tokens) return std::unexpected(tokens.error());
    const auto ops = opsIn(*tokens);
    const bool clips = std::any_of(
        ops.begin(), ops.end(), [](const ContentTok* t) { return t->op == "W" || t->op == "W*"; });
    if (clips && !ops.empty()) {
      // The painter goes; the clip it set stays for the content after it.
      clip = std::string(bytes.substr(0, ops.back()->start)) + "n";
    }
  }
  if (!holderEdit) return Splice{o.from, o.to, clip.value_or(std::string())};
  // A form's ctm includes its /Matrix, which its "Do" applies before the "cm" put ahead of it:
  // the wrap works on the CTM at the operator.
  const auto m = transformLocalMatrix(o.paintCtm, *holderEdit);
  if (!m) return refuse(kMsgShapeMatrix);
  std::string text = "q " + formatMatrix(*m) + " cm " + std::string(bytes) + " Q";
  if (clip) text += " " + *clip;
  return Splice{o.from, o.to, std::move(text)};
}

struct PageEdit {
  QPDF& pdf;
  QPDFObjectHandle page;
  const PageObjectWalk& walk;
};

QPDFObjectHandle formObject(const PageEdit& edit, const EngineObject& form) {
  return edit.pdf.getObjectByID(form.objectNumber, form.objectGeneration);
}

// The resources a holder's content is read with: the form's own, else its holder's.
QPDFObjectHandle holderResources(const PageEdit& edit, int holder) {
  while (holder >= 0) {
    const EngineObject& form = edit.walk.objects[static_cast<size_t>(holder)];
    QPDFObjectHandle stream = formObject(edit, form);
    if (stream.isStream()) {
      QPDFObjectHandle res = stream.getDict().getKey("/Resources");
      if (res.isDictionary()) return res;
    }
    holder = form.parent;
  }
  QPDFObjectHandle page = edit.page;
  return page.getKey("/Resources");
}

// A name for a new XObject that `resources` does not use yet.
std::string freshName(QPDFObjectHandle xobjects, int& counter) {
  for (;;) {
    std::string name = fmt::format("/TvxEdit{}", ++counter);
    if (!xobjects.isDictionary() || !xobjects.hasKey(name)) return name;
  }
}

// `resources` (a private shallow copy) with each name bound to its form copy.
QPDFObjectHandle resourcesWith(QPDFObjectHandle resources,
                               const std::vector<std::pair<std::string, QPDFObjectHandle>>& names) {
  QPDFObjectHandle out =
      resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
  QPDFObjectHandle xobjects = out.getKey("/XObject");
  xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
  for (const auto& [name, form] : names) xobjects.replaceKey(name, form);
  out.replaceKey("/XObject", xobjects);
  return out;
}

}  // namespace

Result<std::string> applyObjectSpliceEdit(std::string_view pdfBytes,
                                          const std::vector<wantedRef>& refs,
                                          const objectEditAction& action) {
  const std::optional<PdfMatrix> e = actionMatrix(action);
  if (!action.isDelete() && !e)
    return fail(ErrorKind::invalidArgument, std::string(kMsgNoEditMatrix));
  auto opened = pdf::openPdfBytes(std::string(pdfBytes), "page");
  if (!opened) return failWrapped("PDF 열기 실패", opened.error());
  try {
    QPDF& pdf = *opened->pdf;
    // New names go into the page's own resources, never into a /Pages ancestor's.
    pdf.pushInheritedAttributesToPage();
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.empty())
      return failWrapped("페이지 열기 실패", Error(ErrorKind::empty, "페이지가 없습니다"));
    QPDFObjectHandle page = pages.front().getObjectHandle();
    auto walk = walkPageObjects(page);
    if (!walk) return failWrapped("페이지 열기 실패", walk.error());
    const PageEdit edit{pdf, page, *walk};

    std::map<std::string, size_t> byPath;
    for (size_t i = 0; i < walk->objects.size(); ++i)
      byPath.emplace(objectPathKey(std::vector<int64_t>(walk->objects[i].indexPath.begin(),
                                                        walk->objects[i].indexPath.end())),
                     i);
    std::set<size_t> targets;
    for (const wantedRef& ref : refs) {
      const auto it = byPath.find(objectPathKey(ref.path));
      if (it == byPath.end()) {
        const Error cause(ErrorKind::notFound, "객체를 찾지 못했습니다");
        return ref.path.size() > 1 ? failWrapped("Form 안 객체 조회 실패", cause)
                                   : failWrapped("객체 조회 실패", cause);
      }
      const EngineObject& o = walk->objects[it->second];
      if (o.type == PageObjectType::shading) return refuse(kMsgOnlyEditable);
      static const std::map<PageObjectType, std::string_view> kNames = {
          {PageObjectType::text, "text"},
          {PageObjectType::path, "path"},
          {PageObjectType::image, "image"},
          {PageObjectType::form, "form"}};
      if (!ref.typ.empty() && kNames.at(o.type) != ref.typ) return refuse(kMsgBlockMismatch);
      targets.insert(it->second);
    }
    // An object whose form is itself edited goes with the form.
    std::erase_if(targets, [&](size_t i) {
      for (int p = walk->objects[i].parent; p >= 0;
           p = walk->objects[static_cast<size_t>(p)].parent)
        if (targets.contains(static_cast<size_t>(p))) return true;
      return false;
    });
    if (targets.empty()) return fail(ErrorKind::notFound, std::string(kMsgNothingFound));

    // The holders to copy (every form on a target's path) and each target's matrix in its
    // holder's space: A × E × A⁻¹, A the holder's map to the page.
    std::set<int> copied;
    std::map<size_t, std::optional<PdfMatrix>> holderEdits;
    for (size_t i : targets) {
      const EngineObject& o = walk->objects[i];
      PdfMatrix toPage;
      for (int p = o.parent; p >= 0; p = walk->objects[static_cast<size_t>(p)].parent) {
        copied.insert(p);
        toPage = toPage * walk->objects[static_cast<size_t>(p)].ctm;
      }
      std::optional<PdfMatrix> holderEdit;
      if (e) {
        const auto inverse = toPage.inverse();
        if (!inverse) return refuse(kMsgShapeMatrix);
        holderEdit = toPage * *e * *inverse;
      }
      holderEdits[i] = holderEdit;
    }
    std::map<int, std::vector<Splice>> splices;  // per holder, -1 the page

    // Holders deepest first: a form's copy exists before its holder renames its use.
    std::vector<int> order(copied.begin(), copied.end());
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return walk->objects[static_cast<size_t>(a)].depth >
             walk->objects[static_cast<size_t>(b)].depth;
    });
    order.push_back(-1);
    std::map<int, std::vector<std::pair<std::string, QPDFObjectHandle>>> newNames;
    std::map<int, int> nameCounters;
    for (const int holder : order) {
      std::string content;
      QPDFObjectHandle original;
      if (holder < 0) {
        content = walk->content;
      } else {
        original = formObject(edit, walk->objects[static_cast<size_t>(holder)]);
        if (!original.isStream()) return refuse(kMsgBlockMismatch);
        auto data = pdf::decodeStreamLimited(original);
        if (!data) return std::unexpected(data.error());
        content = std::move(*data);
      }
      std::vector<Splice> own = std::move(splices[holder]);
      for (size_t i : targets) {
        const EngineObject& o = walk->objects[i];
        if (o.parent != holder) continue;
        auto splice = objectSplice(content, o, holderEdits[i]);
        if (!splice) return std::unexpected(splice.error());
        own.push_back(std::move(*splice));
      }
      auto rewritten = applySplices(content, std::move(own));
      if (!rewritten) return std::unexpected(rewritten.error());
      QPDFObjectHandle resources =
          newNames[holder].empty() ? QPDFObjectHandle::newNull()
                                   : resourcesWith(holderResources(edit, holder), newNames[holder]);
      if (holder < 0) {
        if (!resources.isNull()) page.replaceKey("/Resources", resources);
        if (auto st = pageimport::setPageContentStream(pdf, page, *rewritten); !st)
          return failWrapped("페이지 내용 저장 실패", st.error());
        break;
      }
      // The copy: the form's dictionary with the new content, drawn at this one use only.
      QPDFObjectHandle copy = QPDFObjectHandle::newStream(&pdf, *rewritten);
      QPDFObjectHandle dict = original.getDict();
      for (const std::string& key : dict.getKeys()) {
        if (key == "/Length" || key == "/Filter" || key == "/DecodeParms" || key == "/DL") continue;
        copy.getDict().replaceKey(key, dict.getKey(key));
      }
      if (!resources.isNull()) copy.getDict().replaceKey("/Resources", resources);
      const EngineObject& use = walk->objects[static_cast<size_t>(holder)];
      QPDFObjectHandle parentRes = holderResources(edit, use.parent);
      const std::string name =
          freshName(parentRes.isDictionary() ? parentRes.getKey("/XObject") : QPDFObjectHandle(),
                    nameCounters[use.parent]);
      newNames[use.parent].emplace_back(name, pdf.makeIndirectObject(copy));
      // The use of the form names the copy; its "Do" and whatever wraps it stay.
      splices[use.parent].push_back(
          {use.from, use.from + static_cast<int>(use.resourceName.size()), name, use.resourceName});
    }
    return writeEditedDocument(pdf, "PDF 저장 실패");
  } catch (const std::exception& ex) {
    return failWrapped("PDF 열기 실패", pdf::qpdfError(ex));
  }
}

}  // namespace tarvex::pageobjects
