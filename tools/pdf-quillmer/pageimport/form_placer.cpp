#include "pageimport/form_placer.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/page_number.hpp"
#include "base/regular_file.hpp"
#include "base/units.hpp"
#include "pageimport/layer_carry_blocks.hpp"
#include "pageimport/page_content.hpp"
#include "pdf/block_file_source.hpp"
#include "pdf/page_geometry.hpp"

namespace tarvex::pageimport {
namespace {

constexpr const char* kNoSuchPage = "페이지 번호가 없습니다";
constexpr const char* kNoPageBox = "페이지 상자를 읽지 못했습니다";
constexpr const char* kTurnedPage = "회전된 페이지";
constexpr const char* kUserUnit = "UserUnit";
constexpr const char* kCropBox = "CropBox";
constexpr const char* kNoPageSize = "페이지 크기가 없습니다";

constexpr double kUserUnitTolerance = 0.001;
constexpr double kMinFormSidePt = 0.5;
constexpr size_t kSourcesFullyCached = 16;

std::string formKey(const std::string& cleaned, int pageNo) {
  return cleaned + "#" + std::to_string(std::max(pageNo, 1));
}

// A direct reader of the file at `path`, when it reads it plainly and it is not encrypted.
std::unique_ptr<pdf::direct::Document> openDirect(const std::string& path, FileIdentity& identity) {
  auto file = openRegularFile(path);
  if (!file) return nullptr;
  identity = file->identity;
  try {
    auto doc = std::make_unique<pdf::direct::Document>(std::move(*file));
    if (!doc->trailer().get("Encrypt").isNull()) return nullptr;
    return doc;
  } catch (const pdf::direct::Unreadable&) {
    return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The file at `path` is still the one `identity` describes.
bool sameFileAt(const std::string& path, const FileIdentity& identity) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && identityOf(info) == identity;
}

// The page's content as readPageContent reads it (its streams decoded, joined by a line end),
// read through the direct reader; nothing when that reader cannot read it plainly, and qpdf
// reads it instead.
std::optional<std::optional<std::string>> directPageContent(pdf::direct::Document& doc,
                                                            QPDFObjectHandle page) {
  try {
    // Naming an indirect entry does not make qpdf parse it.
    QPDFObjectHandle contents = page.getKey("/Contents");
    const auto fetch = [&](QPDFObjGen og) { return doc.fetch({og.getObj(), og.getGen()}); };
    std::vector<pdf::direct::Read> reads;
    if (contents.isIndirect()) {
      pdf::direct::Read read = fetch(contents.getObjGen());
      if (read.stream) {
        reads.push_back(std::move(read));
      } else if (read.object.kind == pdf::direct::Object::Kind::array) {
        for (const pdf::direct::Object& item : read.object.items) {
          if (item.kind == pdf::direct::Object::Kind::ref) reads.push_back(doc.fetch(item.ref));
        }
      }
    } else if (contents.isArray()) {
      for (QPDFObjectHandle item : contents.getArrayAsVector()) {
        if (!item.isIndirect()) continue;  // a direct value is never a stream
        reads.push_back(fetch(item.getObjGen()));
      }
    } else {
      return std::nullopt;
    }
    std::string joined;
    bool any = false;
    for (const pdf::direct::Read& read : reads) {
      // Anything but a stream carries no content, as for qpdf's read.
      if (!read.stream) continue;
      const std::string data = doc.streamData(read);
      any = true;
      if (!joined.empty()) joined += '\n';
      joined += data;
      if (joined.size() > pdf::kMaxDecodedStreamBytes) return std::nullopt;
    }
    if (!any) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(joined)};
  } catch (const pdf::direct::Unreadable&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool isNamed(QPDFObjectHandle dict, const char* key, const char* name) {
  QPDFObjectHandle value = dict.getKey(key);
  return value.isName() && value.getName() == name;
}

}  // namespace

std::string cleanSourcePath(std::string_view path) {
  std::string cleaned = std::filesystem::path(path).lexically_normal().string();
  // "dir/" and "dir" name the same thing; keep the root itself.
  while (cleaned.size() > 1 && cleaned.back() == '/') cleaned.pop_back();
  return cleaned;
}

formPlacer::formPlacer(QPDF& output, StreamedPdfWriter& file) : output_(&output), file_(&file) {}

formPlacer::formPlacer(formPlacer&&) noexcept = default;
formPlacer::~formPlacer() = default;

formPlacer newFormPlacer(QPDF& output, StreamedPdfWriter& file) {
  return formPlacer(output, file);
}

Result<formPlacer::Source*> formPlacer::source(const std::string& path) {
  const std::string cleaned = cleanSourcePath(path);
  if (auto hit = sources_.find(cleaned); hit != sources_.end()) return hit->second.get();
  // The path as given is read: lexical cleaning is only the cache key, and resolving ".." across
  // a symbolic link lexically could name another file.
  // The first sources are read through a full block cache; later ones (an n-up of hundreds of
  // one-page extracts) keep one small block each on their own descriptor, so a run never holds
  // more than a few block caches in memory.
  const bool keepOpen = sources_.size() < kSourcesFullyCached;
  // Opened before the parse and checked after it, so both read the same file; only for the
  // first sources, which keep their descriptors anyway.
  FileIdentity directIdentity;
  std::unique_ptr<pdf::direct::Document> direct =
      keepOpen ? openDirect(path, directIdentity) : nullptr;
  auto opened = keepOpen ? pdf::openPdfBlockRead(path) : pdf::openPdfLazyFile(path);
  if (!opened) return std::unexpected(opened.error());
  if (!keepOpen && opened->lazyFile) opened->lazyFile->setBulkReads(false);
  auto src = std::make_unique<Source>();
  src->doc = std::move(*opened);
  if (direct && sameFileAt(path, directIdentity) && !src->doc.pdf->isEncrypted()) {
    src->direct = std::move(direct);
  }
  try {
    src->hasLayers = optionalContentDict(*src->doc.pdf).isDictionary();
  } catch (const std::exception&) {
    src->hasLayers = false;  // an unreadable catalog entry has nothing to restore
  }
  Source* raw = src.get();
  sources_.emplace(cleaned, std::move(src));
  return raw;
}

void formPlacer::adoptSource(const std::string& path, std::unique_ptr<QPDF> document) {
  if (!document) return;
  const std::string cleaned = cleanSourcePath(path);
  if (sources_.contains(cleaned)) return;
  auto src = std::make_unique<Source>();
  src->doc.pdf = std::move(document);
  src->doc.builtInMemory = true;
  try {
    src->hasLayers = optionalContentDict(*src->doc.pdf).isDictionary();
  } catch (const std::exception&) {
    src->hasLayers = false;  // as for a source read from its file
  }
  sources_.emplace(cleaned, std::move(src));
}

Result<QPDF*> formPlacer::sourceContext(const std::string& path) {
  auto src = source(path);
  if (!src) return std::unexpected(src.error());
  return (*src)->doc.pdf.get();
}

QPDF* formPlacer::cachedSource(const std::string& path) const {
  auto hit = sources_.find(cleanSourcePath(path));
  return hit == sources_.end() ? nullptr : hit->second->doc.pdf.get();
}

const cachedForm* formPlacer::cachedFormFor(const std::string& path, int pageNo) const {
  auto hit = forms_.find(formKey(cleanSourcePath(path), pageNo));
  return hit == forms_.end() ? nullptr : &hit->second;
}

Result<const cachedForm*> formPlacer::ensure(const std::string& path, int pageNo) {
  const std::string key = formKey(cleanSourcePath(path), pageNo);
  if (auto hit = forms_.find(key); hit != forms_.end()) return &hit->second;
  auto src = source(path);
  if (!src) return std::unexpected(src.error());
  Result<cachedForm> made = fail(ErrorKind::declined, kNoPageBox);
  try {
    made = makeForm(**src, std::max(pageNo, 1));
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
  if (!made) return std::unexpected(made.error());
  ++formCount_;
  made->name = fmt::format("Nf{}", formCount_);
  auto [it, inserted] = forms_.emplace(key, std::move(*made));
  return &it->second;
}

Result<cachedForm> formPlacer::makeForm(Source& src, int pageNo) {
  QPDF& source = *src.doc.pdf;
  const std::vector<QPDFObjectHandle>& pages = source.getAllPages();
  if (!isPageOf(pageNo, pages.size())) return std::unexpected(pageOutOfRange(kNoSuchPage));
  QPDFObjectHandle page = pages[static_cast<size_t>(pageNo) - 1];
  if (!page.isDictionary()) return fail(ErrorKind::declined, kNoPageBox);

  const pdf::PageBoundaries boxes = pdf::readPageBoundaries(page);
  if (!boxes.mediaBox) return fail(ErrorKind::declined, kNoPageBox);
  const PdfRect& media = *boxes.mediaBox;
  if (boxes.rotation != 0) return fail(ErrorKind::declined, kTurnedPage);
  // The page-size readers inherit /UserUnit from the page tree; a form ignoring an inherited
  // unit would come out at a size the rest of the program does not expect.
  QPDFObjectHandle unit = pdf::inheritedPageAttribute(page, "/UserUnit");
  if (unit.isNumber()) {
    const double uu = unit.getNumericValue();
    if (std::isfinite(uu) && uu > 0 && std::abs(uu - 1) > kUserUnitTolerance)
      return fail(ErrorKind::declined, kUserUnit);
  }
  if (boxes.cropBox) {
    // What a viewer shows is the crop clipped to the media box (the PDF rule), so a crop box
    // reaching past the media box, or lying wholly outside it, shows the media box and passes.
    const auto shown = pdf::visiblePageRect(boxes);
    if (!shown) return fail(ErrorKind::declined, kNoPageBox);
    const double tol = units::kCropMismatchTolerancePt;
    if (std::abs(shown->llx - media.llx) > tol || std::abs(shown->lly - media.lly) > tol ||
        std::abs(shown->urx - media.urx) > tol || std::abs(shown->ury - media.ury) > tol) {
      return fail(ErrorKind::declined, kCropBox);
    }
  }
  if (media.width() < kMinFormSidePt || media.height() < kMinFormSidePt)
    return fail(ErrorKind::declined, kNoPageSize);

  std::optional<std::optional<std::string>> direct;
  if (src.direct) direct = directPageContent(*src.direct, page);
  Result<std::optional<std::string>> content =
      direct ? Result<std::optional<std::string>>(std::move(*direct)) : readPageContent(page);
  if (!content) return std::unexpected(content.error());

  QPDFObjectHandle resources = pdf::inheritedPageAttribute(page, "/Resources");
  QPDFObjectHandle copiedResources;
  if (resources.isDictionary()) {
    if (src.hasLayers) {
      try {
        noteLayers(src, resources);
      } catch (const std::exception&) {
        // A damaged corner of the resources only costs its layers their saved state; the copy
        // below reports the damage if it matters for drawing.
      }
    }
    auto copied = copier_.copyValue(*output_, source, resources);
    if (!copied) return std::unexpected(copied.error());
    copiedResources = *copied;
  }

  std::string dict =
      fmt::format("/Type /XObject /Subtype /Form /BBox [{} {} {} {}]",
                  StreamedPdfWriter::real(media.llx), StreamedPdfWriter::real(media.lly),
                  StreamedPdfWriter::real(media.urx), StreamedPdfWriter::real(media.ury));
  if (copiedResources.isInitialized()) dict += " /Resources " + file_->unparse(copiedResources);
  // A page's transparency group says how its content composites; the form keeps it so the page
  // looks the same when drawn on a sheet.
  if (QPDFObjectHandle group = page.getKey("/Group"); group.isDictionary()) {
    auto copied = copier_.copyValue(*output_, source, group);
    if (!copied) return std::unexpected(copied.error());
    dict += " /Group " + file_->unparse(*copied);
  }
  dict += " /Filter /FlateDecode";
  const int object = file_->allocate();
  file_->writeStream(object, dict, StreamedPdfWriter::flate(content->value_or(std::string())));

  QPDFObjectHandle annots = page.getKey("/Annots");
  cachedForm made;
  made.object = object;
  made.llx = media.llx;
  made.lly = media.lly;
  made.bw = media.width();
  made.bh = media.height();
  made.annotated = annots.isArray() && annots.getArrayNItems() > 0;
  return made;
}

void formPlacer::noteLayers(Source& src, QPDFObjectHandle resources) {
  // The same closure the copier follows: everything reachable, streams through their
  // dictionaries, never across into another page.
  std::vector<QPDFObjectHandle> stack{resources};
  while (!stack.empty()) {
    QPDFObjectHandle node = stack.back();
    stack.pop_back();
    if (node.isIndirect() && !src.walked.insert(node.getObjGen()).second) continue;
    const QPDFObjGen og = node.isIndirect() ? node.getObjGen() : QPDFObjGen();
    if (node.isStream()) node = node.getDict();
    if (node.isArray()) {
      for (QPDFObjectHandle item : node.getArrayAsVector()) stack.push_back(item);
    } else if (node.isDictionary()) {
      if (isNamed(node, "/Type", "/Page") || isNamed(node, "/Type", "/Pages")) continue;
      if (og.getObj() > 0 && isNamed(node, "/Type", "/OCG")) src.reachedLayers.insert(og);
      for (const auto& [key, value] : node.getDictAsMap()) {
        if (key != "/Parent") stack.push_back(value);
      }
    }
  }
}

Status formPlacer::attachOptionalContent() {
  std::vector<LoadedOptionalContent> loaded;
  std::vector<OcgPlacement> placements;
  try {
    for (auto& [cleaned, src] : sources_) {
      if (!src->hasLayers) continue;
      QPDF& source = *src->doc.pdf;
      LoadedOptionalContent states = readOptionalContentStates(source);
      if (!states.hasStates()) continue;
      const size_t index = loaded.size();
      for (const OcgSourceState& state : states.states) {
        if (!src->reachedLayers.contains(state.ref)) continue;
        // Already copied with the resources: the copier hands back that same copy.
        auto copy = copier_.copyRef(*output_, source, source.getObject(state.ref));
        if (!copy) return std::unexpected(copy.error());
        if (!copy->isIndirect()) continue;
        placements.push_back(
            OcgPlacement{copy->getObjGen(), state.policy, {{index, state.ref.getObj()}}});
      }
      loaded.push_back(std::move(states));
    }
    if (placements.empty()) return ok();
    // Layers of the output no source configuration covers stay listed and visible.
    keepUnmatchedLayers(*output_, collectOCGRefs(*output_), placements);
    const LayerLayout layout = translateLayerLayout(loaded, placements);
    return pageimport::attachOptionalContent(*output_, placements, commonIntent(loaded), layout);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

}  // namespace tarvex::pageimport
