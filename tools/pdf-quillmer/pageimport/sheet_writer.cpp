#include "pageimport/sheet_writer.hpp"

#include <cmath>
#include <exception>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "base/rotation.hpp"
#include "base/units.hpp"
#include "pageimport/annotation_carry.hpp"
#include "pageimport/form_placer.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageimport/stamp_engine.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNoSheets = "배치할 페이지가 없습니다";
constexpr const char* kBadSheetSize = "용지 크기가 올바르지 않습니다";
constexpr const char* kBadPlacementValue = "배치 값이 올바르지 않습니다";
constexpr const char* kSheetCountMismatch = "용지 페이지 수가 맞지 않습니다";
constexpr const char* kSheetReadFailed = "용지 페이지 읽기 실패";

constexpr double kMinSheetSidePt = 1.0;
constexpr double kMinFormSidePt = 0.5;
constexpr double kDefaultMarkWidthPt = 0.4;

bool validSheetSide(double v) {
  return v >= kMinSheetSidePt && v <= units::kMaxPageSidePt;
}

bool finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// "-0.00000" reads the same, but is noise in a stream.
double z(double v) {
  return v == 0 ? 0.0 : v;
}

using Ops = std::string;

void writeFormPlaceOps(Ops& ops, const formPlace& place, double hpt, const cachedForm& form) {
  if (form.bw < kMinFormSidePt || form.bh < kMinFormSidePt) return;
  auto out = std::back_inserter(ops);
  if (place.hasClip && place.clipW > 0 && place.clipH > 0) {
    fmt::format_to(out, "q {:.5f} {:.5f} {:.5f} {:.5f} re W n\n", z(place.clipX),
                   z(hpt - (place.clipY + place.clipH)), z(place.clipW), z(place.clipH));
  } else {
    ops += "q\n";
  }
  const PdfMatrix m = formPlaceCM(place, hpt, form.llx, form.lly, form.bw, form.bh);
  if (m.b == 0 && m.c == 0) {
    fmt::format_to(out, "{:.5f} 0 0 {:.5f} {:.5f} {:.5f} cm /{} Do\nQ\n", z(m.a), z(m.d), z(m.e),
                   z(m.f), form.name);
  } else {
    fmt::format_to(out, "{:.5f} {:.5f} {:.5f} {:.5f} {:.5f} {:.5f} cm /{} Do\nQ\n", z(m.a), z(m.b),
                   z(m.c), z(m.d), z(m.e), z(m.f), form.name);
  }
}

void writeVectorMarkOps(Ops& ops, const std::vector<vectorMark>& marks, double hpt) {
  auto out = std::back_inserter(ops);
  for (const vectorMark& mark : marks) {
    fmt::format_to(out, "q 0 0 0 RG {:.3f} w\n", mark.width > 0 ? mark.width : kDefaultMarkWidthPt);
    if (mark.rect) {
      fmt::format_to(out, "{:.5f} {:.5f} {:.5f} {:.5f} re S\nQ\n", z(mark.x),
                     z(hpt - (mark.y + mark.h)), z(mark.w), z(mark.h));
    } else {
      fmt::format_to(out, "{:.5f} {:.5f} m {:.5f} {:.5f} l S\nQ\n", z(mark.x), z(hpt - mark.y),
                     z(mark.w), z(hpt - mark.h));
    }
  }
}

bool placed(const formPlace& place) {
  return !place.path.empty() && place.w > 0 && place.h > 0;
}

Status validateSheets(const std::vector<formSheet>& sheets) {
  if (sheets.empty()) return fail(ErrorKind::empty, kNoSheets);
  for (const formSheet& sheet : sheets) {
    if (!validSheetSide(sheet.wpt) || !validSheetSide(sheet.hpt))
      return fail(ErrorKind::invalidArgument, kBadSheetSize);
  }
  // A NaN or an infinity would be written into the content as text no reader accepts.
  const std::vector<vectorMark>* checkedShared = nullptr;  // the shared list last checked
  for (const formSheet& sheet : sheets) {
    for (const formPlace& p : sheet.places) {
      if (!finite({p.x, p.y, p.w, p.h}))
        return fail(ErrorKind::invalidArgument, kBadPlacementValue);
      if (p.hasClip && !finite({p.clipX, p.clipY, p.clipW, p.clipH})) {
        return fail(ErrorKind::invalidArgument, kBadPlacementValue);
      }
    }
    for (const vectorMark& m : sheet.marks) {
      if (!finite({m.x, m.y, m.w, m.h, m.width}))
        return fail(ErrorKind::invalidArgument, kBadPlacementValue);
    }
    if (sheet.sharedMarks == nullptr || sheet.sharedMarks.get() == checkedShared) continue;
    for (const vectorMark& m : *sheet.sharedMarks) {
      if (!finite({m.x, m.y, m.w, m.h, m.width}))
        return fail(ErrorKind::invalidArgument, kBadPlacementValue);
    }
    checkedShared = sheet.sharedMarks.get();
  }
  return ok();
}

// One empty page per sheet, each exactly the sheet's size, added to `output` in order.
Status writeBlankFormSheets(QPDF& output, const std::vector<formSheet>& sheets) {
  QPDFPageDocumentHelper pages(output);
  // The names and numbers every sheet repeats are one object each (never changed in place, so
  // the file is the same): tens of thousands of sheets would otherwise hold as many copies.
  const QPDFObjectHandle pageName = QPDFObjectHandle::newName("/Page");
  const QPDFObjectHandle zero = QPDFObjectHandle::newInteger(0);
  std::map<double, QPDFObjectHandle> sides;
  const auto side = [&sides](double v) {
    auto [it, added] = sides.try_emplace(v);
    if (added) it->second = QPDFObjectHandle::newReal(v, 5);
    return it->second;
  };
  // Sheets of one size share their MediaBox array as well.
  std::map<std::pair<double, double>, QPDFObjectHandle> boxes;
  const auto mediaBox = [&](double w, double h) {
    auto [it, added] = boxes.try_emplace(std::pair{w, h});
    if (added) {
      it->second =
          QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{zero, zero, side(w), side(h)});
    }
    return it->second;
  };
  for (const formSheet& sheet : sheets) {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", pageName);
    dict.replaceKey("/MediaBox", mediaBox(sheet.wpt, sheet.hpt));
    dict.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    pages.addPage(QPDFPageObjectHelper(output.makeIndirectObject(dict)), false);
  }
  return ok();
}

Status copyPlacedAnnotations(QPDF& output, QPDFObjectHandle sheetPage, const formSheet& sheet,
                             formPlacer& placer) {
  for (const formPlace& place : sheet.places) {
    if (!placed(place) || place.mirrorX || place.mirrorY) continue;
    QPDF* source = placer.cachedSource(place.path);
    const cachedForm* form = placer.cachedFormFor(place.path, place.pageNo);
    if (source == nullptr || form == nullptr || !form->annotated) continue;
    const PdfMatrix m = formPlaceCM(place, sheet.hpt, form->llx, form->lly, form->bw, form->bh);
    auto appended = appendSourceAnnotations(output, sheetPage, *source, place.pageNo, m);
    if (!appended) return std::unexpected(appended.error());
  }
  return ok();
}

// The blank sheet's one content stream. Compressed now rather than by the writer: tens of
// thousands of sheets would otherwise hold their whole drawing text until the one write. The
// filter's name is one object every sheet shares.
void setSheetContent(QPDF& output, QPDFObjectHandle page, const Ops& ops,
                     const QPDFObjectHandle& flate) {
  std::string encoded;
  {
    Pl_String sink("sheet content", nullptr, encoded);
    Pl_Flate deflate("sheet content flate", &sink, Pl_Flate::a_deflate);
    deflate.writeString(ops);
    deflate.finish();
  }
  QPDFObjectHandle stream = output.newStream();
  stream.replaceStreamData(encoded, flate, QPDFObjectHandle::newNull());
  page.replaceKey("/Contents", stream);
}

Status writeSheets(QPDF& output, formPlacer& placer, const std::vector<formSheet>& sheets,
                   const progressFunc& progress, const CancelToken* stop) {
  const std::vector<QPDFObjectHandle> pages = output.getAllPages();
  if (pages.size() != sheets.size()) return fail(ErrorKind::internal, kSheetCountMismatch);
  const int total = static_cast<int>(sheets.size());
  const QPDFObjectHandle flate = QPDFObjectHandle::newName("/FlateDecode");
  for (size_t i = 0; i < sheets.size(); ++i) {
    if (stop != nullptr) {
      if (auto st = errIfStopped(*stop); !st) return st;
    }
    const formSheet& sheet = sheets[i];
    QPDFObjectHandle page = pages[i];
    if (!page.isDictionary()) return fail(ErrorKind::damaged, kSheetReadFailed);
    Ops ops;
    std::map<std::string, QPDFObjectHandle> xobjects;
    for (const formPlace& place : sheet.places) {
      if (!placed(place)) continue;
      auto form = placer.ensure(place.path, place.pageNo);
      if (!form) return std::unexpected(form.error());
      xobjects["/" + (*form)->name] = (*form)->ref;
      writeFormPlaceOps(ops, place, sheet.hpt, **form);
    }
    writeVectorMarkOps(ops, sheet.marks, sheet.hpt);
    if (sheet.sharedMarks != nullptr) writeVectorMarkOps(ops, *sheet.sharedMarks, sheet.hpt);
    if (ops.empty()) continue;
    if (!xobjects.empty()) {
      QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
      resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary(xobjects));
      page.replaceKey("/Resources", resources);
    }
    setSheetContent(output, page, ops, flate);
    if (page.isIndirect()) {
      if (auto st = copyPlacedAnnotations(output, page, sheet, placer); !st) return st;
    }
    page.removeKey("/Thumb");
    if (progress) progress(static_cast<int>(i) + 1, total);
  }
  return ok();
}

}  // namespace

PdfMatrix formPlaceCM(const formPlace& place, double hpt, double llx, double lly, double bw,
                      double bh) {
  const double x = place.x;
  const double w = place.w;
  const double h = place.h;
  const double bottom = hpt - place.y - h;  // the box's lower edge in PDF space
  PdfMatrix m;
  switch (normalizeRotation(place.rotation)) {
    case 90:
      // The page's left edge lands at the top of the box, its bottom edge at the box's left.
      m = {0, -h / bw, w / bh, 0, x - lly * w / bh, bottom + h + llx * h / bw};
      break;
    case 180:
      m = {-w / bw, 0, 0, -h / bh, x + w + llx * w / bw, bottom + h + lly * h / bh};
      break;
    case 270:
      // The page's left edge lands at the bottom of the box, its bottom edge at the box's right.
      m = {0, h / bw, -w / bh, 0, x + w + lly * w / bh, bottom - llx * h / bw};
      break;
    default:
      m = {w / bw, 0, 0, h / bh, x - llx * w / bw, bottom - lly * h / bh};
      break;
  }
  // Mirrors flip about the box's centre lines, after the turn.
  if (place.mirrorX) {
    m.a = -m.a;
    m.c = -m.c;
    m.e = 2 * x + w - m.e;
  }
  if (place.mirrorY) {
    m.b = -m.b;
    m.d = -m.d;
    m.f = 2 * bottom + h - m.f;
  }
  return m;
}

namespace {

// `write` puts the finished document into `out`: over an existing file, or into a result file
// the caller reserved.
using SheetFileWrite = Status (*)(QPDF&, const fs::path&);

Status writeFormSheetsWith(const fs::path& out, const std::vector<formSheet>& sheets,
                           const progressFunc& progress, std::vector<formSourceDocument> documents,
                           SheetFileWrite write, const CancelToken* stop = nullptr) {
  if (auto st = validateSheets(sheets); !st) return st;
  try {
    QPDF output;
    output.setSuppressWarnings(true);
    output.emptyPDF();
    if (auto st = writeBlankFormSheets(output, sheets); !st) return st;
    // Declared after the output so it is dropped first; both live until the write below has
    // read the copied stream data out of the sources.
    formPlacer placer = newFormPlacer(output);
    for (formSourceDocument& document : documents) {
      placer.adoptSource(document.path, std::move(document.pdf));
    }
    if (auto st = writeSheets(output, placer, sheets, progress, stop); !st) return st;
    if (auto st = placer.attachOptionalContent(); !st) return st;
    return write(output, out);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

}  // namespace

Status writeFormSheetsProgress(const fs::path& out, const std::vector<formSheet>& sheets,
                               const progressFunc& progress, const CancelToken* stop) {
  return writeFormSheetsWith(out, sheets, progress, {}, &writeStampContext, stop);
}

Status writeFormSheetsFrom(const fs::path& out, const std::vector<formSheet>& sheets,
                           std::vector<formSourceDocument> documents) {
  return writeFormSheetsWith(out, sheets, nullptr, std::move(documents),
                             &writeStampContextIntoReserved);
}

Status writeFormSheets(const fs::path& out, const std::vector<formSheet>& sheets) {
  return writeFormSheetsProgress(out, sheets, nullptr);
}

}  // namespace tarvex::pageimport
