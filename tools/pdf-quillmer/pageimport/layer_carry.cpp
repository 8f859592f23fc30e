#include "pageimport/layer_carry.hpp"

#include <charconv>
#include <map>
#include <memory>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "base/page_number.hpp"
#include "pageimport/layer_carry_blocks.hpp"
#include "pageimport/layer_carry_merge.hpp"
#include "pageimport/layer_carry_properties.hpp"
#include "pageimport/single_page_context.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {
namespace fs = std::filesystem;
namespace {

constexpr const char* kBadSelectionFormat = "페이지 선택이 올바르지 않습니다: %s";
constexpr const char* kMissingPageFormat = "%d페이지가 없습니다 (전체 %d페이지)";

// Matches the target's layers against the source's by dictionary, then by name, intent and
// usage (the target was written and read again, so no other link is left) and writes the
// configuration into the target in memory. True when the target changed.
bool restoreLayersInto(QPDF& target, const LoadedOptionalContent& source) {
  const auto refs = collectOCGRefs(target);
  if (refs.empty()) return false;
  auto placements = matchOptionalContentTags(tagOptionalContent(source, 0), refs, target);
  if (placements.empty()) return false;
  keepUnmatchedLayers(target, refs, placements);
  const LayerLayout layout = translateLayerLayout({source}, placements);
  return attachOptionalContent(target, placements, commonIntent({source}), layout).has_value();
}

// A source whose pages can be written out one selection at a time: opened here (its inherited
// attributes pushed onto its pages), or borrowed from a caller who keeps it unchanged.
struct ExtractSource {
  pdf::OpenedPdf opened;  // empty when borrowed
  QPDF* pdf = nullptr;
  std::vector<QPDFObjectHandle> pages;
  // Whether an extract gets the source's layer configuration of its own.
  bool configureLayers = true;
  bool inheritedPushed = false;
};

Result<ExtractSource> openExtractSource(const fs::path& src) {
  auto opened = pdf::openPdfBlockRead(src);
  if (!opened) return std::unexpected(opened.error());
  ExtractSource source;
  source.opened = std::move(*opened);
  source.pdf = source.opened.pdf.get();
  source.pages = source.pdf->getAllPages();
  // Inherited boxes, rotation and resources move onto the pages before they leave the tree.
  QPDFPageDocumentHelper(*source.pdf).pushInheritedAttributesToPage();
  source.inheritedPushed = true;
  return source;
}

// Where a borrowed source's inherited attributes stay: in its page tree, copied onto each
// extracted page, or pushed onto its own pages first (which changes the caller's document).
enum class Inherited { copyOnExtract, pushOntoPages };

// A caller's document as a source, once every selected page is in range.
Result<ExtractSource> borrowExtractSource(QPDF& pdf, std::span<const int> pages,
                                          Inherited inherited,
                                          CutLayers layers = CutLayers::configure) {
  ExtractSource borrowed;
  borrowed.pdf = &pdf;
  borrowed.pages = pdf.getAllPages();
  for (int n : pages) {
    if (!isPageOf(n, borrowed.pages.size())) {
      return std::unexpected(pageOutOfRange(
          fmt::sprintf(kMissingPageFormat, n, static_cast<int>(borrowed.pages.size()))));
    }
  }
  if (inherited == Inherited::pushOntoPages) {
    // Inherited boxes, rotation and resources move onto the pages before they leave the tree.
    QPDFPageDocumentHelper(pdf).pushInheritedAttributesToPage();
    borrowed.inheritedPushed = true;
  }
  borrowed.configureLayers = layers == CutLayers::configure;
  return borrowed;
}

// A copy of `value` of another document for `target`: references through qpdf's foreign-object
// copy (each object once per document pair), direct containers rebuilt around them.
QPDFObjectHandle copyForeignValue(QPDF& target, QPDFObjectHandle value) {
  if (value.isIndirect()) return target.copyForeignObject(value);
  if (value.isArray()) {
    std::vector<QPDFObjectHandle> items;
    for (QPDFObjectHandle item : value.getArrayAsVector()) {
      items.push_back(copyForeignValue(target, item));
    }
    return QPDFObjectHandle::newArray(items);
  }
  if (value.isDictionary()) {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    for (const std::string& key : value.getKeys()) {
      dict.replaceKey(key, copyForeignValue(target, value.getKey(key)));
    }
    return dict;
  }
  return value.unsafeShallowCopy();
}

// The selected pages (each in range) as a new document, whose streams may still read their data
// from the source.
std::unique_ptr<QPDF> buildExtract(ExtractSource& source, const std::vector<int>& selection) {
  auto document = std::make_unique<QPDF>();
  QPDF& extract = *document;
  extract.emptyPDF();
  extract.setSuppressWarnings(true);
  QPDFPageDocumentHelper extractPages(extract);
  QPDFAcroFormDocumentHelper sourceForm(*source.pdf);
  QPDFAcroFormDocumentHelper extractForm(extract);
  std::map<int, QPDFPageObjectHelper> added;  // a page selected twice is added as a copy
  for (int n : selection) {
    QPDFPageObjectHelper page(source.pages[static_cast<size_t>(n) - 1]);
    if (auto it = added.find(n); it != added.end()) {
      extractPages.addPage(it->second.shallowCopyPage(), false);
      continue;
    }
    extractPages.addPage(page, false);
    QPDFPageObjectHelper copy = extractPages.getAllPages().back();
    if (!source.inheritedPushed) {
      // The page leaves its tree: what it inherited goes with it (the source stays as it is).
      QPDFObjectHandle copied = copy.getObjectHandle();
      for (const char* key : {"/MediaBox", "/CropBox", "/Rotate", "/Resources"}) {
        if (copied.hasKey(key)) continue;
        QPDFObjectHandle inherited = pdf::inheritedPageAttribute(page.getObjectHandle(), key);
        if (!inherited.isNull()) copied.replaceKey(key, copyForeignValue(extract, inherited));
      }
    }
    added.emplace(n, copy);
    // The page's widgets keep their form fields in the new document's /AcroForm.
    if (sourceForm.hasAcroForm()) {
      extractForm.fixCopiedAnnotations(copy.getObjectHandle(), page.getObjectHandle(), sourceForm);
    }
  }
  if (source.configureLayers) {
    // The extract's layers are the copies qpdf made of the source's, each configured as the
    // source configures its original.
    const pdf::MergedInputDocument input{{}, source.pdf, {}};
    attachMergedOptionalContent(extract, std::span(&input, 1));
  }
  return document;
}

// The selected pages (each in range) as the bytes of a new document.
Result<std::string> extractBytes(ExtractSource& source, const std::vector<int>& selection) {
  std::unique_ptr<QPDF> extract = buildExtract(source, selection);
  return writeContextBytes(*extract);
}

}  // namespace

Status trimFileKeepingLayers(const fs::path& src, const fs::path& out, std::span<const int> pages) {
  if (pages.empty()) return fail(ErrorKind::invalidArgument, fmt::sprintf(kBadSelectionFormat, ""));
  for (int n : pages) {
    if (n < 1) {
      return fail(ErrorKind::invalidArgument, fmt::sprintf(kBadSelectionFormat, std::to_string(n)));
    }
  }
  try {
    auto source = openExtractSource(src);
    if (!source) return std::unexpected(source.error());
    for (int n : pages) {
      if (!isPageOf(n, source->pages.size())) {
        return std::unexpected(pageOutOfRange(
            fmt::sprintf(kMissingPageFormat, n, static_cast<int>(source->pages.size()))));
      }
    }
    auto bytes = extractBytes(*source, std::vector<int>(pages.begin(), pages.end()));
    if (!bytes) return std::unexpected(bytes.error());
    return replaceFileContents(out, *bytes);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

Status trimDocumentKeepingLayers(QPDF& source, const fs::path& out, std::span<const int> pages) {
  try {
    auto borrowed = borrowExtractSource(source, pages, Inherited::pushOntoPages);
    if (!borrowed) return std::unexpected(borrowed.error());
    std::unique_ptr<QPDF> extract =
        buildExtract(*borrowed, std::vector<int>(pages.begin(), pages.end()));
    auto bytes = writeContextBytes(*extract);
    if (!bytes) return std::unexpected(bytes.error());
    return replaceFileContents(out, *bytes);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

namespace {

// One page of the split: extracted, named and written.
Status writeSplitPage(ExtractSource& source, int page,
                      const std::function<Result<fs::path>(int page)>& outFor,
                      std::map<int, fs::path>& written) {
  try {
    std::unique_ptr<QPDF> extract = buildExtract(source, {page});
    auto out = outFor(page);
    if (!out) return std::unexpected(out.error());
    // A name just claimed for this extract, read by nobody yet: written in place, without the
    // atomic replace and its flush to disk, which a many-page split would pay once a page.
    if (auto st = writeContextFile(*extract, *out); !st) return st;
    written.emplace(page, *out);
    return ok();
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

// Each page once; the first failure ends the split, files written before it stay.
Status splitPages(ExtractSource& source, std::span<const int> pages,
                  const std::function<Result<fs::path>(int page)>& outFor) {
  std::map<int, fs::path> written;
  for (int n : pages) {
    if (n < 1 || static_cast<size_t>(n) > source.pages.size() || written.contains(n)) continue;
    if (Status st = writeSplitPage(source, n, outFor, written); !st) return st;
  }
  return ok();
}

}  // namespace

Status extractSinglePagesKeepingLayers(const fs::path& src, std::span<const int> pages,
                                       const std::function<Result<fs::path>(int page)>& outFor) {
  try {
    auto source = openExtractSource(src);
    if (!source) return std::unexpected(source.error());
    return splitPages(*source, pages, outFor);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

Result<std::unique_ptr<QPDF>> extractPageDocument(QPDF& source, int pageNo) {
  return extractPagesDocument(source, std::span<const int>(&pageNo, 1));
}

Result<std::unique_ptr<QPDF>> cutPagesDocument(QPDF& source, std::span<const int> pages,
                                               CutLayers layers) {
  try {
    auto borrowed = borrowExtractSource(source, pages, Inherited::copyOnExtract, layers);
    if (!borrowed) return std::unexpected(borrowed.error());
    return buildExtract(*borrowed, std::vector<int>(pages.begin(), pages.end()));
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

Result<std::unique_ptr<QPDF>> extractPagesDocument(QPDF& source, std::span<const int> pages) {
  auto cut = cutPagesDocument(source, pages, CutLayers::configure);
  if (!cut) return cut;
  try {
    std::unique_ptr<QPDF> extract = std::move(*cut);
    // Copied streams read their data from the source lazily; take it now, so the extract stands
    // alone once the caller lets go of the source.
    for (QPDFObjectHandle object : extract->getAllObjects()) {
      if (!object.isStream()) continue;
      QPDFObjectHandle dict = object.getDict();
      object.replaceStreamData(object.getRawStreamData(), dict.getKey("/Filter"),
                               dict.getKey("/DecodeParms"));
    }
    return extract;
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

namespace {

// The worker of keepOptionalContentState: parse errors of either input are returned.
Result<std::string> restoreOptionalContentBytes(std::string newBytes, std::string oldBytes) {
  auto old = pdf::openPdfBytes(std::move(oldBytes), "old document");
  if (!old) return std::unexpected(old.error());
  try {
    LoadedOptionalContent states = readOptionalContentStates(*old->pdf);
    if (!states.hasStates()) return newBytes;
    auto fresh = pdf::openPdfBytes(newBytes, "new document");
    if (!fresh) return std::unexpected(fresh.error());
    if (!restoreLayersInto(*fresh->pdf, states)) return newBytes;
    restoreMissingContentProperties(*fresh->pdf, *old->pdf);
    return writeContextBytes(*fresh->pdf);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

}  // namespace

std::string keepOptionalContentState(std::string newBytes, std::string oldBytes) {
  if (newBytes.size() <= 7 || oldBytes.size() <= 7) return newBytes;
  auto restored = restoreOptionalContentBytes(newBytes, std::move(oldBytes));
  if (!restored || restored->size() <= 7) return newBytes;
  return std::move(*restored);
}

}  // namespace tarvex::pageimport
