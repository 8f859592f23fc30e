#include "pageimport/layer_carry.hpp"

#include <charconv>
#include <map>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "pageimport/layer_carry_blocks.hpp"
#include "pageimport/layer_carry_properties.hpp"
#include "pageimport/single_page_context.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {
namespace fs = std::filesystem;
namespace {

constexpr size_t kMaxSelectedPages = 1'000'000;
constexpr const char* kBadSelectionFormat = "페이지 선택이 올바르지 않습니다: %s";
constexpr const char* kMissingPageFormat = "%d페이지가 없습니다 (전체 %d페이지)";

std::string_view trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::optional<int> pageNumber(std::string_view text) {
  text = trimmed(text);
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

// Matches the target's layers against the sources' tags and writes the configuration into the
// target in memory. `loaded` gives the sources' order, groups and intent (their documents may
// be closed). True when the target changed.
bool restoreLayersInto(QPDF& target, const std::vector<LoadedOptionalContent>& loaded,
                       const std::vector<OcgTag>& tags) {
  if (loaded.empty() || tags.empty()) return false;
  const auto refs = collectOCGRefs(target);
  if (refs.empty()) return false;
  auto placements = matchOptionalContentTags(tags, refs, target);
  if (placements.empty()) return false;
  keepUnmatchedLayers(target, refs, placements);
  const LayerLayout layout = translateLayerLayout(loaded, placements);
  return attachOptionalContent(target, placements, commonIntent(loaded), layout).has_value();
}

bool restoreLayersInto(QPDF& target, const LoadedOptionalContent& source) {
  return restoreLayersInto(target, {source}, tagOptionalContent(source, 0));
}

}  // namespace

Result<std::vector<int>> parsePageSelection(std::string_view pages) {
  std::vector<int> out;
  std::string_view rest = pages;
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view part = trimmed(rest.substr(0, comma));
    const size_t dash = part.find('-');
    std::optional<int> first = pageNumber(part.substr(0, dash));
    std::optional<int> last =
        dash == std::string_view::npos ? first : pageNumber(part.substr(dash + 1));
    if (!first || !last || *last < *first ||
        out.size() + static_cast<size_t>(*last - *first) + 1 > kMaxSelectedPages) {
      return fail(fmt::sprintf(kBadSelectionFormat, std::string(pages)));
    }
    for (int n = *first; n <= *last; ++n) out.push_back(n);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return out;
}

Status trimFileKeepingLayers(const fs::path& src, const fs::path& out, std::string_view pages) {
  auto selection = parsePageSelection(pages);
  if (!selection) return std::unexpected(selection.error());
  auto opened = pdf::openPdf(src);
  if (!opened) return std::unexpected(opened.error());
  return trimDocumentKeepingLayers(*opened->pdf, out, *selection);
}

Status trimDocumentKeepingLayers(QPDF& source, const fs::path& out,
                                 std::span<const int> selection) {
  try {
    std::vector<QPDFObjectHandle> sourcePages = source.getAllPages();
    for (int n : selection) {
      if (static_cast<size_t>(n) > sourcePages.size()) {
        return fail(fmt::sprintf(kMissingPageFormat, n, static_cast<int>(sourcePages.size())));
      }
    }
    // Inherited boxes, rotation and resources move onto the pages before they leave the tree.
    QPDFPageDocumentHelper(source).pushInheritedAttributesToPage();
    QPDF extract;
    extract.emptyPDF();
    extract.setSuppressWarnings(true);
    QPDFPageDocumentHelper extractPages(extract);
    QPDFAcroFormDocumentHelper sourceForm(source);
    QPDFAcroFormDocumentHelper extractForm(extract);
    std::map<int, QPDFPageObjectHelper> added;  // a page selected twice is added as a copy
    for (int n : selection) {
      QPDFPageObjectHelper page(sourcePages[static_cast<size_t>(n) - 1]);
      if (auto it = added.find(n); it != added.end()) {
        extractPages.addPage(it->second.shallowCopyPage(), false);
        continue;
      }
      extractPages.addPage(page, false);
      QPDFPageObjectHelper copy = extractPages.getAllPages().back();
      added.emplace(n, copy);
      // The page's widgets keep their form fields in the new document's /AcroForm.
      if (sourceForm.hasAcroForm()) {
        extractForm.fixCopiedAnnotations(copy.getObjectHandle(), page.getObjectHandle(),
                                         sourceForm);
      }
    }
    try {
      LoadedOptionalContent states = readOptionalContentStates(source);
      if (states.hasStates()) restoreLayersInto(extract, states);
    } catch (const std::exception&) {
      // Layers are best effort; the extract itself stands.
    }
    auto bytes = writeContextBytes(extract);
    if (!bytes) return std::unexpected(bytes.error());
    return replaceFileContents(out, *bytes);
  } catch (const std::exception& e) {
    return fail(pdf::describeQpdfError(e));
  }
}

Status restoreOptionalContent(const fs::path& target, const std::vector<std::string>& sources) {
  const auto paths = uniqueExistingPaths(sources);
  if (paths.empty()) return ok();
  // Each source is read, tagged and closed again, so a merge of thousands of files never holds
  // them all open.
  std::vector<LoadedOptionalContent> loaded;
  std::vector<OcgTag> tags;
  for (const auto& path : paths) {
    auto opened = pdf::openPdf(path);
    if (!opened) continue;
    try {
      LoadedOptionalContent states = readOptionalContentStates(*opened->pdf);
      if (!states.hasStates()) continue;
      auto more = tagOptionalContent(states, loaded.size());
      states.ctx = nullptr;
      loaded.push_back(std::move(states));
      tags.insert(tags.end(), std::make_move_iterator(more.begin()),
                  std::make_move_iterator(more.end()));
    } catch (const std::exception&) {
      continue;
    }
  }
  if (loaded.empty()) return ok();
  auto opened = pdf::openPdf(target);
  if (!opened) return ok();
  try {
    if (!restoreLayersInto(*opened->pdf, loaded, tags)) return ok();
  } catch (const std::exception&) {
    return ok();
  }
  return writeContextReplacing(*opened->pdf, target);
}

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
    return fail(pdf::describeQpdfError(e));
  }
}

std::string keepOptionalContentState(std::string newBytes, std::string oldBytes) {
  if (newBytes.size() <= 7 || oldBytes.size() <= 7) return newBytes;
  auto restored = restoreOptionalContentBytes(newBytes, std::move(oldBytes));
  if (!restored || restored->size() <= 7) return newBytes;
  return std::move(*restored);
}

Status restoreImportedOptionalContent(std::span<const std::string> importedSources,
                                      const fs::path& out) {
  if (importedSources.empty()) return ok();
  return restoreOptionalContent(out, {importedSources.begin(), importedSources.end()});
}

Status closeImportedPDF(std::span<const std::string> importedSources,
                        const std::function<Status(const fs::path&)>& writeAndClose,
                        const fs::path& out) {
  if (writeAndClose) {
    if (auto written = writeAndClose(out); !written) return written;
  }
  return restoreImportedOptionalContent(importedSources, out);
}

bool fileMayContainOptionalContent(const fs::path& path) {
  auto opened = pdf::openPdf(path);
  if (!opened) return false;
  try {
    return optionalContentDict(*opened->pdf).isDictionary();
  } catch (const std::exception&) {
    return false;
  }
}

bool filesMayContainOptionalContent(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    if (fileMayContainOptionalContent(path)) return true;
  }
  return false;
}

}  // namespace tarvex::pageimport
