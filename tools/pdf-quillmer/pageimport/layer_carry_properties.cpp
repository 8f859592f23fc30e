/*
 * Gives pages of a target document back the /Properties entries that their content names but their
 * resources lack, taking each name's meaning from the same-numbered page of a source document. For
 * each page pair, the target's decoded content yields the names, the source page's /Properties
 * tells which layer a name stood for, and findMatchingOCG finds that layer in the target. The
 * target page's dictionaries are created or copied only once a name proves missing. Pages are
 * paired by index alone, so both documents must hold their pages in the same order.
 */
#include "pageimport/layer_carry_properties.hpp"

#include <algorithm>

#include "pageimport/layer_carry_blocks.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {

// A page without /Contents gives an empty string and array items that are not streams are skipped,
// but one stream that fails to decode fails the whole page.
Result<std::string> pageContentBytes(QPDFObjectHandle page) {
  QPDFObjectHandle contents = page.getKey("/Contents");
  std::vector<QPDFObjectHandle> streams;
  if (contents.isStream()) {
    streams.push_back(contents);
  } else if (contents.isArray()) {
    for (auto item : contents.getArrayAsVector()) {
      if (item.isStream()) streams.push_back(item);
    }
  }
  std::string out;
  for (const auto& stream : streams) {
    const size_t used = out.size();
    // Must come before the subtraction below, which is unsigned: the line break is not counted in
    // the budget. With a limit of 10, a 9-byte stream leaves 1 byte for the next, and the break
    // makes 11.
    if (used >= pdf::kMaxDecodedStreamBytes)
      return fail(ErrorKind::tooLarge, "PDF 데이터가 너무 큽니다");
    auto data = pdf::decodeStreamLimited(stream, pdf::kMaxDecodedStreamBytes - used);
    if (!data) return std::unexpected(data.error());
    // Streams of one page join at token boundaries; a line break keeps them apart.
    if (!out.empty()) out += '\n';
    out += *data;
  }
  return out;
}

QPDFObjectHandle pagePropertiesDict(QPDFObjectHandle page) {
  QPDFObjectHandle resources = pdf::inheritedPageAttribute(page, "/Resources");
  if (!resources.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle properties = resources.getKey("/Properties");
  return properties.isDictionary() ? properties : QPDFObjectHandle::newNull();
}

QPDFObjectHandle ensurePageResourceDict(QPDFObjectHandle page) {
  if (!page.isDictionary()) return QPDFObjectHandle::newDictionary();
  QPDFObjectHandle own = page.getKey("/Resources");
  if (own.isDictionary()) return own;
  // A value of another type stays in place, and the caller gets a dictionary attached to nothing.
  if (!own.isNull()) return QPDFObjectHandle::newDictionary();
  QPDFObjectHandle inherited = pdf::inheritedPageAttribute(page, "/Resources");
  // A page's own /Resources hides the inherited one entirely, so it has to start with all
  // inherited entries. Copying keeps new keys out of the ancestor's dictionary, which other pages
  // may share.
  QPDFObjectHandle resources =
      inherited.isDictionary() ? inherited.shallowCopy() : QPDFObjectHandle::newDictionary();
  page.replaceKey("/Resources", resources);
  return resources;
}

QPDFObjectHandle ensurePropertiesDict(QPDFObjectHandle resources) {
  if (!resources.isDictionary()) return QPDFObjectHandle::newDictionary();
  QPDFObjectHandle properties = resources.getKey("/Properties");
  if (properties.isDictionary()) return properties;
  if (!properties.isNull()) return QPDFObjectHandle::newDictionary();
  QPDFObjectHandle made = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Properties", made);
  return resources.getKey("/Properties");
}

int restoreMissingPageProperties(QPDF& target, QPDF& source, size_t pageIndex) {
  const auto& targetPages = target.getAllPages();
  const auto& sourcePages = source.getAllPages();
  if (pageIndex >= targetPages.size() || pageIndex >= sourcePages.size()) return 0;
  QPDFObjectHandle targetPage = targetPages[pageIndex];
  QPDFObjectHandle sourcePage = sourcePages[pageIndex];
  if (!targetPage.isDictionary() || !sourcePage.isDictionary()) return 0;
  auto content = pageContentBytes(targetPage);
  if (!content || content->empty()) return 0;
  const auto names = optionalContentPropertyNames(*content);
  if (names.empty()) return 0;
  QPDFObjectHandle sourceProperties = pagePropertiesDict(sourcePage);
  if (!sourceProperties.isDictionary() || sourceProperties.getKeys().empty()) return 0;

  // Only a missing name needs the target's resources; look them up lazily.
  QPDFObjectHandle targetProperties;
  int entered = 0;
  for (const auto& name : names) {
    const std::string key = "/" + name;
    if (targetProperties.isInitialized() && targetProperties.hasKey(key)) continue;
    auto ocg = optionalContentGroupRef(sourceProperties.getKey(key));
    if (!ocg) continue;
    if (!targetProperties.isInitialized()) {
      // This lookup changes nothing, so a page that already has all its names gets no /Resources
      // of its own.
      QPDFObjectHandle current = pagePropertiesDict(targetPage);
      if (current.isDictionary() && current.hasKey(key)) continue;
      targetProperties = ensurePropertiesDict(ensurePageResourceDict(targetPage));
      if (targetProperties.hasKey(key)) continue;
    }
    // The source's layer object belongs to another QPDF, so the entry must point at the target's
    // counterpart; without one the name stays missing.
    auto match = findMatchingOCG(target, source, *ocg);
    if (!match) continue;
    targetProperties.replaceKey(key, target.getObject(*match));
    ++entered;
  }
  return entered;
}

int restoreMissingContentProperties(QPDF& target, QPDF& source) {
  // Surplus pages on either side are left alone: with 5 and 3 pages, indexes 0 to 2 are handled.
  const size_t count = std::min(target.getAllPages().size(), source.getAllPages().size());
  int entered = 0;
  for (size_t i = 0; i < count; ++i) entered += restoreMissingPageProperties(target, source, i);
  return entered;
}

}  // namespace tarvex::pageimport
