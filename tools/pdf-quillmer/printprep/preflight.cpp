/*
 * Inspects a list of page items for print problems and gathers one report. inspectPrintPrep opens
 * the document behind each item and passes its page to inspectPage, which works out the printed
 * size and then starts a PageWalk over the resources the content names, going down into forms.
 * Findings from all pages land in one accumulator under the page's label, while sizes are kept
 * aside and compared only after the last page. Pages of one file share a PrepDocument and its
 * caches, so a font, form or image seen on many pages is read once but reported for each. A
 * PageWalk needs a document that did open.
 */
#include "printprep/preflight.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/printf.h>

#include "base/trim_text.hpp"
#include "base/units.hpp"
#include "documents/save_verification.hpp"
#include "pageimport/content_scan.hpp"
#include "pageimport/page_content.hpp"
#include "pdf/page_geometry.hpp"
#include "printprep/font_describe.hpp"
#include "printprep/preflight_scan.hpp"
#include "printprep/prep_colors.hpp"
#include "printprep/prep_content.hpp"

namespace tarvex::printprep {
namespace {

namespace fs = std::filesystem;
using pageimport::resourceCategory;

// These go through fmt::sprintf, which prints by the argument's own type, so an int64_t label
// comes out whole through %d.
constexpr const char* kNoPages = "검사할 페이지가 없습니다.";
constexpr const char* kPageUnreadable = "%d페이지를 읽지 못했습니다.";
constexpr const char* kPageMissing = "%d페이지가 없습니다.";
// Live bytes shorter than this are no PDF.
constexpr size_t kMinLiveBytes = 8;

// What a form's stream says once decoded: kept per call so a logo on every page is decoded and
// scanned once.
struct FormRead {
  // When false, names and scan stay empty, and inspectForm reports the form as broken and does not
  // walk it.
  bool decoded = false;
  pageimport::ContentNames names;
  PrepOperatorScan scan;
};

// One opened document with what was learnt of its objects during this call.
struct PrepDocument {
  // Holds a value only when the file opened and its pages could be listed; callers test this
  // before touching pages.
  std::optional<pdf::OpenedPdf> opened;
  std::optional<Error> error;
  std::vector<QPDFObjectHandle> pages;
  // An empty value is remembered too, so a font that could not be described is not tried again on
  // the next page.
  std::map<QPDFObjGen, std::optional<DocumentFontInfo>> fonts;
  std::map<QPDFObjGen, bool> imageDecodes;
  std::map<QPDFObjGen, std::shared_ptr<const FormRead>> forms;
};

// Turns a failed open into a document without `opened`. The page list is taken before the move, so
// a throw from qpdf while listing leaves `opened` empty and the whole document counts as
// unreadable.
PrepDocument openDocument(Result<pdf::OpenedPdf> opened) {
  PrepDocument doc;
  if (!opened) {
    doc.error = opened.error();
    return doc;
  }
  try {
    doc.pages = opened->pdf->getAllPages();
    doc.opened = std::move(*opened);
  } catch (const std::exception& e) {
    doc.error = pdf::qpdfError(e);
  }
  return doc;
}

// Gives nothing unless the array has exactly six numbers; inspectForm then falls back to the
// default matrix.
std::optional<PdfMatrix> matrixOf(QPDFObjectHandle object) {
  const std::vector<double> m = pdfFloatArray(object);
  if (m.size() != 6) return std::nullopt;
  return PdfMatrix{m[0], m[1], m[2], m[3], m[4], m[5]};
}

// The walk of one page: its findings go to `acc` under `label`.
class PageWalk {
 public:
  // Dereferences doc.opened, so the document must have opened. The walk only borrows the document
  // and the accumulator and must not outlive them.
  PageWalk(PrepDocument& doc, prepFindingAcc& acc, int64_t label)
      : doc_(doc), pdf_(doc.opened->pdf.get()), acc_(acc), label_(label) {}

  // `placement` takes the stream's space to the page's.
  void inspectResources(QPDFObjectHandle resources, const pageimport::ContentNames& names,
                        const PrepOperatorScan& scan, int depth, const PdfMatrix& placement) {
    // The page's own content is depth 0 and each form adds one, so content at depth 6 is still
    // walked. A form drawn from there is decoded, and reported if broken, but its resources at
    // depth 7 are not looked at. This bounds the recursion even for direct objects, which the
    // visited set does not hold.
    if (depth > kMaxPrepFormDepth) return;
    const prepResources view = prepResourcesFrom(pdf_, resources);
    // Only names the content uses are looked up, so a font listed in the resources but not used
    // raises nothing.
    if (QPDFObjectHandle fonts = resourceCategory(resources, "/Font"); !fonts.isNull()) {
      for (const std::string& name : names.fonts) inspectFont(fonts, name);
    }
    for (const std::string& name : scan.graphicsStates) {
      auto gs = view.gs.find(name);
      // Either flag is enough: op governs fills and OP strokes.
      if (gs != view.gs.end() && (gs->second.op || gs->second.OP)) acc_.add(kFindOverprint, label_);
    }
    for (const std::string& name : scan.colorSpaces) {
      auto space = view.spaces.find(name);
      if (space == view.spaces.end()) continue;
      // DeviceN is tested first, so a space flagged both ways is reported as DeviceN, with its
      // resource name as the note; a plain spot is noted by its ink.
      if (space->second.deviceN) {
        acc_.add(kFindSpotDeviceN, label_);
        acc_.note(kFindSpotDeviceN.code, name);
      } else if (space->second.spot) {
        acc_.add(kFindSpot, label_);
        acc_.note(kFindSpot.code, space->second.ink);
      }
    }
    QPDFObjectHandle xobjects = resourceCategory(resources, "/XObject");
    if (xobjects.isNull()) return;
    // Static, so the reference passed below binds to a lasting empty list and no placement list is
    // copied.
    static const std::vector<PdfMatrix> kNotDrawn;
    for (const std::string& name : names.xobjects) {
      // The try sits inside the loop so that the names after a damaged object are still inspected.
      try {
        const std::string key = "/" + name;
        if (!xobjects.hasKey(key)) continue;
        auto drawn = scan.drawn.find(name);
        inspectXObject(name, xobjects.getKey(key),
                       drawn == scan.drawn.end() ? kNotDrawn : drawn->second, depth, placement,
                       resources);
      } catch (const std::exception&) {
        // A damaged object is skipped without a finding.
      }
    }
  }

 private:
  // Reports a font that describeFont finds not embedded. Indirect fonts are cached by object id; a
  // direct font has no id of its own and is described on each use.
  void inspectFont(QPDFObjectHandle fonts, const std::string& name) {
    try {
      const std::string key = "/" + name;
      if (!fonts.hasKey(key)) return;
      QPDFObjectHandle font = fonts.getKey(key);
      std::optional<DocumentFontInfo> info;
      if (font.isIndirect()) {
        // The entry is made before the font is described. If describeFont throws, the empty entry
        // stays and later pages skip the font.
        auto [it, fresh] = doc_.fonts.try_emplace(font.getObjGen());
        if (fresh) it->second = describeFont(font);
        info = it->second;
      } else {
        info = describeFont(font);
      }
      if (!info || info->embedded != kEmbeddedNone) return;
      acc_.add(kFindFontMissing, label_);
      // The note falls back to actualName when the name is blank, because the accumulator drops
      // blank notes.
      acc_.note(kFindFontMissing.code,
                trimWhiteSpace(info->name).empty() ? info->actualName : info->name);
    } catch (const std::exception&) {
      // An unreadable font is no finding of its own.
    }
  }

  void inspectXObject(const std::string& name, QPDFObjectHandle object,
                      const std::vector<PdfMatrix>& drawn, int depth, const PdfMatrix& placement,
                      QPDFObjectHandle parentResources) {
    // Marking the object before it is inspected ends a cycle, such as a form that draws itself. It
    // also means an indirect object is inspected at the first place the walk reaches it on the
    // page.
    if (object.isIndirect() && !visited_.insert(object.getObjGen()).second) return;
    if (!object.isStream()) return;
    QPDFObjectHandle dict = object.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    if (subtype.isNameAndEquals("/Form")) {
      inspectForm(object, drawn, depth, placement, parentResources);
    } else if (subtype.isNameAndEquals("/Image") || subtype.isNull()) {
      // A stream without a /Subtype is treated as an image.
      inspectImage(name, object, drawn, placement);
    }
  }

  // Walks a form's content one level deeper, with a placement that carries its space through to
  // the page.
  void inspectForm(QPDFObjectHandle form, const std::vector<PdfMatrix>& drawn, int depth,
                   const PdfMatrix& placement, QPDFObjectHandle parentResources) {
    std::shared_ptr<const FormRead> read = formRead(form);
    if (!read->decoded) {
      acc_.add(kFindFormBroken, label_);
      return;
    }
    QPDFObjectHandle dict = form.getDict();
    QPDFObjectHandle resources = dict.getKey("/Resources");
    // A form without resources of its own uses those of the stream that draws it.
    if (!resources.isDictionary()) resources = parentResources;
    const PdfMatrix formMatrix = matrixOf(dict.getKey("/Matrix")).value_or(PdfMatrix{});
    // The last recorded placement is the one used; a form with none recorded gets the default
    // matrix.
    const PdfMatrix at = drawn.empty() ? PdfMatrix{} : drawn.back();
    // The left matrix applies first: form space, then the form's placement in the drawing stream,
    // then that stream's placement on the page. An image drawn 288 points wide in a form placed at
    // scale 0.5 is thus measured at 144 points.
    inspectResources(resources, read->names, read->scan, depth + 1, formMatrix * (at * placement));
  }

  // Returns the cached reading of a form or makes it. A failed decode is cached as well, so a
  // broken form is tried once yet reported on each page that reaches it.
  std::shared_ptr<const FormRead> formRead(QPDFObjectHandle form) {
    const QPDFObjGen og = form.getObjGen();
    if (auto it = doc_.forms.find(og); it != doc_.forms.end()) return it->second;
    auto read = std::make_shared<FormRead>();
    if (auto content = pdf::decodeStreamLimited(form)) {
      read->decoded = true;
      read->names = pageimport::usedFontAndXObjectNames(*content);
      read->scan = scanPrepOperators(*content);
    }
    // Direct objects all carry object number 0, so caching under it would hand one object's
    // reading to another.
    if (og.getObj() > 0) doc_.forms.emplace(og, read);
    return read;
  }

  // Checks colour space, resolution and decoding independently, so one image can raise several
  // findings.
  void inspectImage(const std::string& name, QPDFObjectHandle image,
                    const std::vector<PdfMatrix>& drawn, const PdfMatrix& placement) {
    QPDFObjectHandle dict = image.getDict();
    const prepSpace space = parsePrepSpace("", dict.getKey("/ColorSpace"));
    if (space.deviceN) {
      acc_.add(kFindSpotDeviceN, label_);
    } else if (space.spot) {
      acc_.add(kFindSpot, label_);
      acc_.note(kFindSpot.code, space.ink);
    }
    const double width = pdf::dictPositiveNumber(dict, "/Width");
    const double height = pdf::dictPositiveNumber(dict, "/Height");
    // Without a pixel size or a recorded placement there is no printed size to measure, so
    // resolution is left unjudged.
    if (width > 0 && height > 0 && !drawn.empty()) {
      // Pixels per inch on the page: 300 by 300 pixels drawn 288 points (4 inches) square give 75
      // dpi and are reported; at 144 points square they give 150, which is not below the limit.
      const double dpi = imageDisplayDPI(width, height, drawn.back() * placement);
      if (dpi > 0 && dpi < kMinPrintDpi) {
        acc_.add(kFindLowDpi, fmt::sprintf(kLowDpiFormat, name, dpi), label_);
      }
    }
    // Images with other filters are not test-decoded and raise no decoding finding.
    if (!imageHasCheckedFilter(dict)) return;
    bool decodes = false;
    const QPDFObjGen og = image.getObjGen();
    if (auto it = doc_.imageDecodes.find(og); og.getObj() > 0 && it != doc_.imageDecodes.end()) {
      decodes = it->second;
    } else {
      decodes = imageDecodes(image);
      if (og.getObj() > 0) doc_.imageDecodes.emplace(og, decodes);
    }
    // The cache holds only the verdict; the finding is added again for each page, under the name
    // that page's resources use.
    if (!decodes) acc_.add(kFindImageBroken, name + std::string(kImageBrokenSuffix), label_);
  }

  PrepDocument& doc_;
  QPDF* pdf_;
  prepFindingAcc& acc_;
  int64_t label_;
  // Belongs to one walk, and each page gets a new walk, so an object shared by pages is reported
  // for all of them.
  std::set<QPDFObjGen> visited_;
};

// The page's size as it will print, or nullopt (with "page-read") when its box is unreadable.
std::optional<SizeMM> inspectPage(PrepDocument& doc, QPDFObjectHandle page, const PageItem& item,
                                  prepFindingAcc& acc, int64_t label) {
  SizeMM printed;
  try {
    // The media box must be checked first: value_or below evaluates its argument even when there
    // is a crop box, so mediaBox is dereferenced either way.
    if (!page.isDictionary() || !pdf::pageHasMediaBox(page)) {
      acc.add(kFindPageRead, label);
      return std::nullopt;
    }
    const pdf::PageBoundaries boxes = pdf::readPageBoundaries(page);
    const PdfRect box = boxes.cropBox.value_or(*boxes.mediaBox);
    SizeMM shown{units::ptToMM(box.width()), units::ptToMM(box.height())};
    // A quarter turn swaps the sides: a 210 by 297 mm box with rotation 90 is shown as 297 by 210.
    if (boxes.rotation == 90 || boxes.rotation == 270) std::swap(shown.widthMM, shown.heightMM);
    // The save sizes the page from the item when it knows its size, from the page otherwise,
    // and then turns, crops and scales it as the item says.
    PageItem measured = item;
    // Written as !(x > 0) so that NaN counts as unknown too. One unknown side replaces both, so an
    // item's width is not paired with the page's height.
    if (!(measured.widthMM > 0) || !(measured.heightMM > 0)) {
      measured.widthMM = shown.widthMM;
      measured.heightMM = shown.heightMM;
    }
    printed = documents::expectedSavedDisplayMM(measured).value_or(shown);
  } catch (const std::exception&) {
    // Without a size the page stays out of the size comparison, and its content is not inspected.
    acc.add(kFindPageRead, label);
    return std::nullopt;
  }

  QPDFObjectHandle resources;
  std::string content;
  try {
    resources = pageimport::pageResourceDict(page);
    if (auto read = pageimport::readPageContent(page); !read) {
      // A failed read is a finding, while a page that simply has no content is not. In both cases
      // `content` stays empty, the walk finds no names, and the size is still returned.
      acc.add(kFindContentRead, label);
    } else if (*read) {
      content = std::move(**read);
    }
  } catch (const std::exception&) {
    acc.add(kFindContentRead, label);
  }
  try {
    PageWalk walk(doc, acc, label);
    walk.inspectResources(resources, pageimport::usedFontAndXObjectNames(content),
                          scanPrepOperators(content), 0, PdfMatrix{});
  } catch (const std::exception&) {
    // What was found before the damaged object stays; the page still counts as inspected.
  }
  return printed;
}

}  // namespace

PrintPrepReport inspectPrintPrep(std::span<const PageItem> items,
                                 std::span<const int64_t> pageNumbers,
                                 const PrepInspectOptions& options) {
  PrintPrepReport report;
  if (items.empty()) {
    report.message = kNoPages;
    return report;
  }
  const auto openFile = options.openFile ? options.openFile : [](const fs::path& path) {
    return pdf::openPdfBlockRead(path);
  };
  // Keyed by trimmed path. Documents that failed to open are kept as well, so a bad file listed
  // ten times is opened once. Map entries do not move, so the pointer taken below stays valid as
  // files are added.
  std::map<std::string, PrepDocument> files;
  std::vector<std::string> messages;
  std::vector<prepPageSize> sizes;
  std::vector<int64_t> labels;
  prepFindingAcc acc;
  int inspected = 0;
  const bool labelled = pageNumbers.size() == items.size();

  for (size_t i = 0; i < items.size(); ++i) {
    const PageItem& item = items[i];
    // With three items and pageNumbers 5, 0, 9 the labels are 5, 2, 9; with only two numbers they
    // are 1, 2, 3.
    const int64_t label =
        labelled && pageNumbers[i] >= 1 ? pageNumbers[i] : static_cast<int64_t>(i) + 1;
    labels.push_back(label);
    // A blank page has no content to walk, so it adds only its size, yet it counts as inspected.
    if (item.isBlank) {
      ++inspected;
      if (auto size = documents::expectedSavedDisplayMM(item)) {
        sizes.push_back({label, size->widthMM, size->heightMM});
      }
      continue;
    }
    try {
      // Opening the page: the live bytes of an object edit, else the file (once per call).
      std::optional<PrepDocument> live;
      PrepDocument* doc = nullptr;
      int64_t pageNo = 1;
      if (options.liveBytes) {
        // Missing or too short bytes fall through to the file. Bytes long enough but unreadable do
        // not: the item is then reported as unreadable.
        if (auto bytes = options.liveBytes(item); bytes && bytes->size() >= kMinLiveBytes) {
          live = openDocument(pdf::openPdfBytes(std::move(*bytes), "live page"));
          doc = &*live;
        }
      }
      if (doc == nullptr) {
        const std::string path(trimWhiteSpace(item.filePath));
        if (path.empty()) {
          messages.push_back(fmt::sprintf(kPageUnreadable, label));
          continue;
        }
        auto it = files.find(path);
        if (it == files.end()) it = files.emplace(path, openDocument(openFile(path))).first;
        doc = &it->second;
        // Only the file path uses the item's page number; live bytes keep page 1.
        pageNo = item.pageNo >= 1 ? item.pageNo : 1;
      }
      if (!doc->opened) {
        messages.push_back(fmt::sprintf(kPageUnreadable, label));
        continue;
      }
      // pageNo is at least 1 here, so past this test the index pageNo - 1 lies inside the list.
      if (pageNo > static_cast<int64_t>(doc->pages.size())) {
        messages.push_back(fmt::sprintf(kPageMissing, label));
        continue;
      }
      // Counted before the inspection, so a page with an unreadable box still makes the report a
      // success, with a finding that names it.
      ++inspected;
      auto size = inspectPage(*doc, doc->pages[static_cast<size_t>(pageNo - 1)], item, acc, label);
      if (size) sizes.push_back({label, size->widthMM, size->heightMM});
    } catch (const std::exception&) {
      messages.push_back(fmt::sprintf(kPageUnreadable, label));
    }
  }

  // Must follow the loop, since sizes are judged against the first one collected, and precede
  // list(), which copies the findings as they stand.
  acc.addSizeFindings(sizes);
  report.findings = acc.list();
  // When no page could be inspected there is no "ok" finding; the messages alone explain why.
  if (report.findings.empty() && inspected > 0) {
    PrintPrepFinding ok{std::string(kFindOk.level), std::string(kFindOk.code),
                        std::string(kFindOk.title), std::string(kFindOk.detail), labels};
    // Labels come from the caller and may repeat or be out of order; unique drops only neighbours,
    // so the sort comes first.
    std::sort(ok.pages.begin(), ok.pages.end());
    ok.pages.erase(std::unique(ok.pages.begin(), ok.pages.end()), ok.pages.end());
    report.findings.push_back(std::move(ok));
  }
  report.success = inspected > 0;
  // The summary comes last, after the per-page messages. It is empty when there are no findings,
  // and the loop below skips it so that no stray space is added.
  messages.push_back(prepReportMessage(report.findings));
  std::string message;
  for (const std::string& part : messages) {
    if (part.empty()) continue;
    if (!message.empty()) message += ' ';
    message += part;
  }
  report.message = std::string(trimWhiteSpace(message));
  return report;
}

}  // namespace tarvex::printprep
