// Fast path B and the one pass over each source file of a save.
//
// Every distinct source is opened once: that read gives its page count. Unchanged (or only turned)
// pages are handed to the merge as pages of their source, so they are never written on their
// own: the merge copies all pages of one source through one copy, and a layer, font or image
// they share stays one object in the output. A source qpdf had to recover (structure_check.hpp)
// is never handed on as a whole file, which the merge would copy byte for byte.
//
// Pages that only have to turn gray (turning aside) are copied together, all of one source into
// one document in memory, which is converted once: what they share is converted once and stays
// one object, so 400 gray pages that use one font carry one copy of it, not 400. That document is
// never written; the merge takes its pages as it takes a source's. Every document made here gets
// the source's layer configuration, restored from layers read once; the merge points its layer
// copies back at the source's own layers. Pages that need other baking are cut by the per-page
// preparation from the same parse, in memory, instead of parsing the source again for every
// page: a 2,000-page list from 20 files costs 20 parses, not 2,000. The parsed documents are
// kept, closed between reads, and handed to the merge, which takes the pages from them instead
// of parsing each source a second time.

#include <stdlib.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "documents/save_engine.hpp"
#include "documents/save_engine_pages.hpp"
#include "documents/save_progress.hpp"
#include "pageimport/layer_carry.hpp"
#include "pageimport/layer_carry_blocks.hpp"
#include "pdf/block_file_source.hpp"
#include "pdf/file_error_text.hpp"
#include "pdf/qpdf_io.hpp"
#include "pdf/structure_check.hpp"
#include "rendering/gray_conversion.hpp"

namespace tarvex::documents {
using pdf::MergeInput;
using pdf::OpenedPdf;
using pdf::openPdfBlockRead;
namespace fs = std::filesystem;
namespace {

constexpr const char* kSplittingMessage = "전처리 중… 원본 페이지를 나누는 중";
constexpr std::string_view kSplitFolderPrefix = "src-";

// A list position that takes a page as it is, or only turned on top of its own rotation.
struct DirectPage {
  size_t position = 0;
  int64_t page = 0;
  int rotation = 0;
};

// What the list asks of one source: the positions of unchanged (or only turned) items, of items
// that only turn gray (and maybe turn), and the pages that items needing baking will start from.
struct SourceRequest {
  std::vector<DirectPage> unchanged;
  std::vector<DirectPage> grayOnly;
  std::set<int64_t> bakedPages;
};

// Turning is the only change: the merge turns the page itself, no page file is needed.
bool onlyTurned(const PageItem& item) {
  return !item.isBlank && !item.grayscale && !item.objectEditLive && item.pageNo >= 1 &&
         normalizedRotation(item) != 0 && !needsVisibleFlatten(item);
}

// Gray is the only change besides turning: the page goes into its source's gray file.
bool onlyGray(const PageItem& item) {
  return !item.isBlank && item.grayscale && !item.objectEditLive && item.pageNo >= 1 &&
         !needsVisibleFlatten(item);
}

Result<fs::path> makeFolderIn(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    return fail(pdf::fileErrorKind(std::error_code(errno, std::generic_category())),
                "추출 폴더를 만들지 못했습니다");
  }
  return fs::path(buf.data());
}

// The source's layer configuration, read once and tagged while its document is open.
struct SourceLayers {
  std::vector<pageimport::LoadedOptionalContent> loaded;
  std::vector<pageimport::OcgTag> tags;
};

SourceLayers readSourceLayers(QPDF& source) {
  SourceLayers layers;
  try {
    pageimport::LoadedOptionalContent states = pageimport::readOptionalContentStates(source);
    if (!states.hasStates()) return layers;
    layers.tags = pageimport::tagOptionalContent(states, 0);
    layers.loaded.push_back(std::move(states));
  } catch (const std::exception&) {
    // Layers are best effort: the pages stand without their configuration.
    return {};
  }
  return layers;
}

// The extract keeps the layer dictionaries its content references but not the catalog's
// configuration (visibility, locks, panel order); it is written back from the source's.
void restoreLayers(QPDF& extract, const SourceLayers& layers) {
  if (layers.tags.empty()) return;
  const auto refs = pageimport::collectOCGRefs(extract);
  if (refs.empty()) return;
  auto placements = pageimport::matchOptionalContentTags(layers.tags, refs, extract);
  if (placements.empty()) return;
  pageimport::keepUnmatchedLayers(extract, refs, placements);
  const pageimport::LayerLayout layout =
      pageimport::translateLayerLayout(layers.loaded, placements);
  (void)pageimport::attachOptionalContent(extract, placements,
                                          pageimport::commonIntent(layers.loaded), layout);
}

// The pages, in order, copied into one new document with the source's layer configuration;
// objects they share are copied once. The new document still reads its streams from the source,
// which must stay open while it is used. Throws what qpdf throws.
std::unique_ptr<QPDF> copyPages(std::span<const QPDFObjectHandle> sourcePages,
                                QPDFAcroFormDocumentHelper& sourceForm,
                                const SourceLayers& layers) {
  auto document = std::make_unique<QPDF>();
  QPDF& extract = *document;
  extract.emptyPDF();
  extract.setSuppressWarnings(true);
  QPDFPageDocumentHelper extractPages(extract);
  for (const QPDFObjectHandle& sourcePage : sourcePages) {
    extractPages.addPage(QPDFPageObjectHelper(sourcePage), false);
    // The page's widgets keep their form fields in the new document's /AcroForm. The helper's
    // page list is a fresh copy of every page each time; the document's own is not.
    if (sourceForm.hasAcroForm()) {
      QPDFAcroFormDocumentHelper extractForm(extract);
      extractForm.fixCopiedAnnotations(extract.getAllPages().back(), sourcePage, sourceForm);
    }
  }
  try {
    restoreLayers(extract, layers);
  } catch (const std::exception&) {
    // The page itself stands.
  }
  return document;
}

// The wanted pages (1-based, within the page count), in page order, copied into one document
// and turned gray there in one conversion. The document is never written: the merge takes its
// pages as they are in memory, so they are copied and written once more only into the output.
// False when the pages could not be copied: their items take the per-page path. A failed
// conversion hands the pages on in colour and says why in `conversion`.
bool grayPagesDocument(QPDF& source, std::vector<QPDFObjectHandle>& pages,
                       const std::set<int64_t>& wanted, rendering::GrayConversion& conversion,
                       std::unique_ptr<QPDF>& kept) {
  try {
    QPDFPageDocumentHelper(source).pushInheritedAttributesToPage();
    QPDFAcroFormDocumentHelper sourceForm(source);
    const SourceLayers layers = readSourceLayers(source);
    std::vector<QPDFObjectHandle> chosen;
    chosen.reserve(wanted.size());
    for (int64_t page : wanted) chosen.push_back(pages[static_cast<size_t>(page - 1)]);
    std::unique_ptr<QPDF> document = copyPages(chosen, sourceForm, layers);
    Result<rendering::GrayReport> report = rendering::convertDocumentToGray(*document);
    if (report) {
      conversion.status = ok();
      conversion.report = std::move(*report);
      kept = std::move(document);
      return true;
    }
    // A half-converted document is never handed on: the pages go in colour, and say why.
    conversion.status = std::unexpected(report.error());
    kept = copyPages(chosen, sourceForm, layers);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Where the gray pages of one source went: its gray file, each position's page in it, and what
// the conversion left in colour.
void placeGrayPages(const std::string& key, const SourceRequest& request,
                    const std::set<int64_t>& wanted, const fs::path& file,
                    const rendering::GrayConversion& conversion, DirectSavePages& out) {
  std::map<int64_t, int64_t> indexOf;  // source page → page of the gray file
  for (int64_t page : wanted) indexOf.emplace(page, static_cast<int64_t>(indexOf.size()) + 1);
  std::map<int64_t, std::string> leftInColour;  // page of the gray file → what stayed
  if (conversion.status) {
    for (const auto& page : conversion.report.pagesLeftInColour) {
      leftInColour.emplace(page.pageNumber, rendering::describeColourLeft(page.left));
    }
  }
  for (const DirectPage& asked : request.grayOnly) {
    auto index = indexOf.find(asked.page);
    if (index == indexOf.end()) continue;  // past the end: the per-page path names it
    out.direct.emplace(asked.position,
                       MergeInput{.file = file, .page = index->second, .rotation = asked.rotation});
    if (!conversion.status) {
      out.colourNotes.emplace(asked.position, conversion.status.error().message);
    } else if (auto left = leftInColour.find(index->second); left != leftInColour.end()) {
      out.colourNotes.emplace(asked.position, left->second);
    }
  }
  out.cutFrom.emplace(file.string(), key);
}

}  // namespace

DirectSavePages directSavePages(ProgressSink& progress, std::span<const PageItem> workList,
                                const fs::path& workFolder, const SaveSeams& seams) {
  DirectSavePages out;
  std::vector<std::string> order;
  std::map<std::string, SourceRequest> requests;
  for (size_t i = 0; i < workList.size(); ++i) {
    const PageItem& item = workList[i];
    if (item.isBlank) continue;
    const std::string key = cleanedSourcePath(item.filePath);
    if (key.empty()) continue;
    const bool baked = saveItemNeedsBake(item);
    if (baked && item.pageNo < 1) continue;  // its check sends it to a blank page
    auto [it, inserted] = requests.try_emplace(key);
    if (inserted) order.push_back(key);
    if (!baked) {
      it->second.unchanged.push_back(DirectPage{.position = i, .page = item.pageNo});
    } else if (onlyTurned(item)) {
      it->second.unchanged.push_back(
          DirectPage{.position = i, .page = item.pageNo, .rotation = normalizedRotation(item)});
    } else if (onlyGray(item)) {
      it->second.grayOnly.push_back(
          DirectPage{.position = i, .page = item.pageNo, .rotation = normalizedRotation(item)});
    } else {
      it->second.bakedPages.insert(item.pageNo);
    }
  }

  const auto total = static_cast<int64_t>(workList.size());
  bool announced = false;
  for (const std::string& key : order) {
    SourceRequest& request = requests[key];
    if (seams.onSourceParsed) seams.onSourceParsed(key);
    auto read = openPdfBlockRead(key);
    if (!read) continue;  // unusable: its items take the per-page path
    auto opened = std::make_shared<OpenedPdf>(std::move(*read));
    std::vector<QPDFObjectHandle> pages;
    try {
      pages = opened->pdf->getAllPages();
    } catch (const std::exception&) {
      continue;
    }
    const auto count = static_cast<int64_t>(pages.size());
    if (count <= 0) continue;
    // Kept for the merge; whatever reads it next opens the file for each block it needs.
    struct CloseWhenDone {
      OpenedPdf& doc;
      ~CloseWhenDone() {
        if (doc.blockFile) doc.blockFile->closeBetweenReads();
      }
    } closeWhenDone{*opened};
    out.parsed.emplace(key, opened);

    std::set<int64_t> grayWanted;
    for (const DirectPage& asked : request.grayOnly) {
      if (asked.page <= count) grayWanted.insert(asked.page);
    }
    // A byte copy of a file that needed recovery would hand its damage on.
    const bool copyable = !pdf::structureNeedsRewrite(*opened);
    // An unchanged page is merged straight from its source, layers and all: a page file of its
    // own would bring its own copy of every layer it uses.
    for (const DirectPage& asked : request.unchanged) {
      if (asked.page > count) continue;  // the per-page path names the missing page
      if (count == 1 && asked.rotation == 0 && copyable) {
        // A one-page file is its own page file.
        out.direct.emplace(asked.position, MergeInput{.file = key});
      } else {
        out.direct.emplace(asked.position,
                           MergeInput{.file = key, .page = asked.page, .rotation = asked.rotation});
      }
    }
    if (grayWanted.empty()) continue;

    if (!announced) {
      emitSaveProgress(progress, "preprocess", 0, total, kSplittingMessage);
      announced = true;
    }
    auto folder = makeFolderIn(workFolder, kSplitFolderPrefix);
    if (!folder) continue;
    {
      // Only a name: the document lives in memory, handed to the merge below.
      const fs::path grayFile = *folder / "gray.pdf";
      rendering::GrayConversion conversion;
      std::unique_ptr<QPDF> grayDocument;
      if (grayPagesDocument(*opened->pdf, pages, grayWanted, conversion, grayDocument)) {
        placeGrayPages(key, request, grayWanted, grayFile, conversion, out);
        auto parsed = std::make_shared<OpenedPdf>();
        parsed->pdf = std::move(grayDocument);
        parsed->builtInMemory = true;
        out.parsed.emplace(grayFile.string(), std::move(parsed));
      }
      // Otherwise each gray page is cut from the kept parse and converted on its own.
    }
  }
  return out;
}

}  // namespace tarvex::documents
