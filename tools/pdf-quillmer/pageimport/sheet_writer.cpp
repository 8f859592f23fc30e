#include "pageimport/sheet_writer.hpp"

#include <cmath>
#include <exception>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/file_error_kind.hpp"
#include "base/file_replace.hpp"
#include "base/rotation.hpp"
#include "base/units.hpp"
#include "pageimport/annotation_carry.hpp"
#include "pageimport/form_placer.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageimport/streamed_pdf_writer.hpp"
#include "pdf/file_error_text.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNoSheets = "배치할 페이지가 없습니다";
constexpr const char* kBadSheetSize = "용지 크기가 올바르지 않습니다";
constexpr const char* kBadPlacementValue = "배치 값이 올바르지 않습니다";
constexpr const char* kSaveFailed = "페이지 저장 실패: PDF를 저장하지 못했습니다: ";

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

bool carriesAnnotations(const formSheet& sheet, const formPlacer& placer) {
  for (const formPlace& place : sheet.places) {
    if (!placed(place) || place.mirrorX || place.mirrorY) continue;
    const cachedForm* form = placer.cachedFormFor(place.path, place.pageNo);
    if (form != nullptr && form->annotated) return true;
  }
  return false;
}

// Each sheet goes to the file as soon as it is drawn: its content stream, then its page, with
// the forms it places (written by the placer as they are made) named in its resources. Only
// a sheet that carries annotations has a page in the output document, for the annotations'
// copies to point at; its number in the file is that page's.
Status writeSheets(QPDF& output, StreamedPdfWriter& file, formPlacer& placer,
                   const std::vector<formSheet>& sheets, int pagesObject, std::vector<int>& kids,
                   const progressFunc& progress, const CancelToken* stop) {
  const int total = static_cast<int>(sheets.size());
  const std::string parent = StreamedPdfWriter::ref(pagesObject);
  for (size_t i = 0; i < sheets.size(); ++i) {
    if (stop != nullptr) {
      if (auto st = errIfStopped(*stop); !st) return st;
    }
    const formSheet& sheet = sheets[i];
    Ops ops;
    std::map<std::string, int> xobjects;
    for (const formPlace& place : sheet.places) {
      if (!placed(place)) continue;
      auto form = placer.ensure(place.path, place.pageNo);
      if (!form) return std::unexpected(form.error());
      xobjects["/" + (*form)->name] = (*form)->object;
      writeFormPlaceOps(ops, place, sheet.hpt, **form);
    }
    writeVectorMarkOps(ops, sheet.marks, sheet.hpt);
    if (sheet.sharedMarks != nullptr) writeVectorMarkOps(ops, *sheet.sharedMarks, sheet.hpt);
    const std::string mediaBox = fmt::format("[0 0 {} {}]", StreamedPdfWriter::real(sheet.wpt),
                                             StreamedPdfWriter::real(sheet.hpt));
    std::string page =
        fmt::format("<< /Type /Page /Parent {} /MediaBox {} /Resources <<", parent, mediaBox);
    if (!xobjects.empty()) {
      page += " /XObject <<";
      for (const auto& [name, object] : xobjects) {
        page += fmt::format(" {} {}", QPDFObjectHandle::newName(name).unparse(),
                            StreamedPdfWriter::ref(object));
      }
      page += " >>";
    }
    page += " >>";
    int pageObject = 0;
    if (!ops.empty()) {
      const int content = file.allocate();
      file.writeStream(content, "/Filter /FlateDecode", StreamedPdfWriter::flate(ops));
      page += " /Contents " + StreamedPdfWriter::ref(content);
      if (carriesAnnotations(sheet, placer)) {
        QPDFObjectHandle host = QPDFObjectHandle::newDictionary();
        host.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        host.replaceKey("/MediaBox", QPDFObjectHandle::parse(mediaBox));
        host = output.makeIndirectObject(host);
        pageObject = file.allocate();
        file.alias(host.getObjGen(), pageObject);
        if (auto st = copyPlacedAnnotations(output, host, sheet, placer); !st) return st;
        if (QPDFObjectHandle annots = host.getKey("/Annots"); annots.isArray()) {
          page += " /Annots " + file.unparse(annots);
        }
      }
    }
    if (pageObject == 0) pageObject = file.allocate();
    page += " >>";
    file.writeObject(pageObject, page);
    kids.push_back(pageObject);
    if (!ops.empty() && progress) progress(static_cast<int>(i) + 1, total);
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

// Writes the sheets into the file at `target` (made or truncated), which ends with the result
// mode; `documents` give up their parses to the placer.
Status writeSheetsTo(const fs::path& target, const std::vector<formSheet>& sheets,
                     const progressFunc& progress, std::vector<formSourceDocument>& documents,
                     const CancelToken* stop) {
  try {
    // The document holds what is copied from the sources; the file gets everything else as it
    // is made. Declared in this order so the placer (and the sources it read) goes first; the
    // copied streams' data is read out of the sources before that, by writeReached.
    QPDF output;
    output.setSuppressWarnings(true);
    output.emptyPDF();
    StreamedPdfWriter file(target);
    formPlacer placer = newFormPlacer(output, file);
    for (formSourceDocument& document : documents) {
      placer.adoptSource(document.path, std::move(document.pdf));
    }
    QPDFObjectHandle root = output.getRoot();
    const int pagesObject = file.allocate();
    file.alias(root.getKey("/Pages").getObjGen(), pagesObject);
    std::vector<int> kids;
    kids.reserve(sheets.size());
    if (auto st = writeSheets(output, file, placer, sheets, pagesObject, kids, progress, stop); !st)
      return st;
    if (auto st = placer.attachOptionalContent(); !st) return st;
    std::string pages = "<< /Type /Pages /Kids [";
    for (size_t i = 0; i < kids.size(); ++i) {
      if (i > 0) pages += ' ';
      pages += StreamedPdfWriter::ref(kids[i]);
    }
    pages += fmt::format("] /Count {} >>", kids.size());
    file.writeObject(pagesObject, pages);
    const int rootObject = file.allocate();
    file.alias(root.getObjGen(), rootObject);
    // A direct copy, so the catalog is written out in full (its /Pages names the tree above).
    file.writeObject(rootObject, file.unparse(root.shallowCopy()));
    file.writeReached(output);
    file.finish(rootObject, catalogVersion(output));
  } catch (const std::system_error& e) {
    return fail(fileErrorKind(e.code()),
                fmt::format("{}{}", kSaveFailed, pdf::fileErrorText(target, e.code())));
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
  return ok();
}

// Writes the sheets into `out`: replaced whole, or, for a result file the caller reserved,
// written in place (no reader has it yet, so the file beside it and the flush buy nothing).
Status writeFormSheetsWith(const fs::path& out, const std::vector<formSheet>& sheets,
                           const progressFunc& progress, std::vector<formSourceDocument> documents,
                           bool reserved, const CancelToken* stop = nullptr) {
  if (auto st = validateSheets(sheets); !st) return st;
  const auto write = [&](const fs::path& target) {
    return writeSheetsTo(target, sheets, progress, documents, stop);
  };
  if (!reserved) return replaceFileWith(out, write);
  // Reserved private, it gets the result mode as a replaced file does.
  if (auto written = write(out); !written) return written;
  return giveResultFileMode(out);
}

}  // namespace

Status writeFormSheetsProgress(const fs::path& out, const std::vector<formSheet>& sheets,
                               const progressFunc& progress, const CancelToken* stop) {
  return writeFormSheetsWith(out, sheets, progress, {}, false, stop);
}

Status writeFormSheetsFrom(const fs::path& out, const std::vector<formSheet>& sheets,
                           std::vector<formSourceDocument> documents) {
  return writeFormSheetsWith(out, sheets, nullptr, std::move(documents), true);
}

Status writeFormSheets(const fs::path& out, const std::vector<formSheet>& sheets) {
  return writeFormSheetsProgress(out, sheets, nullptr);
}

}  // namespace tarvex::pageimport
