/*
 * Collects the fonts that listed pages really select and turns them into one report. The items are
 * first sorted into live page copies and one job per source file, so that a file is opened once
 * for all its pages. Each page then goes through collectPageFonts, whose walk follows content,
 * painted forms and annotation appearances and hands every font it finds to a shared accumulator.
 * Trouble with a source becomes a warning and the loop goes on. At the end the fonts are split by
 * embedding and sorted, and the warnings are joined into the message.
 */
#include "printprep/document_fonts.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>

#include <fmt/printf.h>

#include "base/ascii_case.hpp"
#include "base/page_number.hpp"
#include "base/trim_text.hpp"
#include "pageimport/content_scan.hpp"
#include "pageimport/page_content.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::printprep {
namespace {

namespace fs = std::filesystem;
using pageimport::resourceCategory;

// Page content is depth 0 and the first form depth 1, so the eighth nested form is still read and
// the ninth is not.
constexpr int kMaxFormDepth = 8;
// Counts from 0 at the value of /N, /R or /D. The depth is passed on to the form found there, so a
// form under /N /On starts at 1 and has fewer nested levels left.
constexpr int kMaxAppearanceDepth = 6;
// A live page shorter than this is no PDF.
constexpr size_t kMinLiveBytes = 8;

constexpr const char* kNoDocument = "열린 문서가 없습니다.";
constexpr const char* kNoPages = "이 문서에서 글꼴을 읽을 페이지가 없습니다.";
constexpr const char* kNoFonts = "이 문서에서 사용된 글꼴이 없습니다.";
constexpr const char* kNoPath = "파일 경로가 없는 페이지가 있습니다.";
constexpr const char* kFileUnreadable = "%s 글꼴을 읽지 못했습니다.";
// The file name comes before the page number, and the call must pass them in that order.
// fmt::sprintf goes by the argument's own type, so %d takes an int64_t.
constexpr const char* kPageMissing = "%s %d페이지가 없습니다.";
constexpr const char* kPageUnreadable = "%d페이지 글꼴을 읽지 못했습니다.";
constexpr const char* kContentUnreadable = "%d페이지 내용을 읽지 못했습니다.";
constexpr const char* kLiveUnreadable = "편집 중인 페이지의 글꼴을 읽지 못했습니다.";

// Lives for one page only. The visited set ends cycles, such as a form that paints itself, and
// saves work on shared forms; a fresh set for the next page lets it walk the same form again.
class PageFontWalk {
 public:
  explicit PageFontWalk(FontAccum& accum) : accum_(accum) {}

  void collectUsedFonts(QPDFObjectHandle resources, std::string_view content, int depth) {
    if (depth > kMaxFormDepth) return;
    const pageimport::ContentNames names = pageimport::usedFontAndXObjectNames(content);
    QPDFObjectHandle fonts = resourceCategory(resources, "/Font");
    if (!fonts.isNull()) {
      for (const std::string& name : names.fonts) {
        // The scan yields names without the slash, while qpdf's dictionary keys have it: "/FA 9
        // Tf" gives FA, looked up as /FA. A name the resources lack is skipped without a warning.
        const std::string key = "/" + name;
        if (fonts.hasKey(key)) accum_.addFont(fonts.getKey(key));
      }
    }
    // Looked up even when there are no fonts here, since a page may select all its text fonts
    // inside forms.
    QPDFObjectHandle xobjects = resourceCategory(resources, "/XObject");
    if (xobjects.isNull()) return;
    for (const std::string& name : names.xobjects) {
      const std::string key = "/" + name;
      if (xobjects.hasKey(key)) walkForm(xobjects.getKey(key), depth + 1, true);
    }
  }

  // `painted`: reached by "Do", which only paints forms that say so; an appearance stream is
  // a form even without its /Subtype.
  void walkForm(QPDFObjectHandle form, int depth, bool painted) {
    if (depth > kMaxFormDepth || !form.isStream()) return;
    // Marked before the content is read, so a form that leads back to itself finds its mark and
    // stops.
    if (form.isIndirect() && !visited_.insert(form.getObjGen()).second) return;
    QPDFObjectHandle dict = form.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    if (!subtype.isNameAndEquals("/Form") && (painted || !subtype.isNull())) return;
    auto content = pdf::decodeStreamLimited(form);
    QPDFObjectHandle resources = dict.getKey("/Resources");
    // The page's resources are not lent to a form that has none, so names used in such a form find
    // no font.
    if (!resources.isDictionary()) resources = QPDFObjectHandle::newNull();
    // Content that can't be decoded counts as empty: the form adds no fonts, and the page is still
    // reported.
    collectUsedFonts(resources, content ? std::string_view(*content) : std::string_view(), depth);
  }

  // An appearance is either a form or a dictionary of states such as /On and /Off. Every state is
  // walked, not just the one the annotation currently shows.
  void walkAppearance(QPDFObjectHandle entry, int depth) {
    if (depth > kMaxAppearanceDepth) return;
    if (entry.isStream()) {
      walkForm(entry, depth, false);
      return;
    }
    if (!entry.isDictionary()) return;
    if (entry.isIndirect() && !visited_.insert(entry.getObjGen()).second) return;
    for (auto& [state, value] : entry.ditems()) walkAppearance(value, depth + 1);
  }

 private:
  FontAccum& accum_;
  std::set<QPDFObjGen> visited_;
};

// The line break between fields keeps "ab" + "c" apart from "a" + "bc". The status is not part of
// the key, so fonts that differ only there count as one.
std::string infoKey(const DocumentFontInfo& f) {
  return f.name + "\n" + f.type + "\n" + f.encoding + "\n" + f.embedded + "\n" + f.actualName +
         "\n" + f.actualType;
}

// The pages asked of one file, in the order listed; `seen` drops repeats, so items for pages 3, 1,
// 3 leave 3, 1.
struct FileJob {
  std::string path;
  std::vector<int64_t> pages;
  std::set<int64_t> seen;
};

// Keeps first-seen order and drops repeats, so ten items without a path give one sentence in the
// message.
void addWarning(std::vector<std::string>& warnings, std::string text) {
  std::string trimmed(trimWhiteSpace(text));
  if (trimmed.empty()) return;
  if (std::find(warnings.begin(), warnings.end(), trimmed) != warnings.end()) return;
  warnings.push_back(std::move(trimmed));
}

// Names are compared without ASCII case, then by the embedding word, so "full" comes before
// "none". Being stable, the sort leaves remaining ties in the order the fonts were found.
void sortFonts(std::vector<DocumentFontInfo>& fonts) {
  std::stable_sort(fonts.begin(), fonts.end(),
                   [](const DocumentFontInfo& a, const DocumentFontInfo& b) {
                     const std::string la = lowerAscii(a.name);
                     const std::string lb = lowerAscii(b.name);
                     if (la != lb) return la < lb;
                     return a.embedded < b.embedded;
                   });
}

}  // namespace

void to_json(nlohmann::json& j, const DocumentFontReport& report) {
  j = nlohmann::json{{"success", report.success},
                     {"message", report.message},
                     {"pageCount", report.pageCount},
                     {"subset", report.subset},
                     {"other", report.other}};
}

void FontAccum::addFont(QPDFObjectHandle font) {
  std::optional<DocumentFontInfo> info;
  if (font.isIndirect()) {
    auto [it, fresh] = described_.try_emplace(font.getObjGen());
    if (fresh) it->second = describeFont(font);
    info = it->second;
  } else {
    info = describeFont(font);
  }
  if (!info) return;
  // One usable name is enough; a font with neither would be an empty row in the report.
  if (trimWhiteSpace(info->name).empty() && trimWhiteSpace(info->actualName).empty()) return;
  // The key is built before the move empties `info`. Separate font objects with equal descriptions
  // end up as one entry.
  if (keys_.insert(infoKey(*info)).second) fonts_.push_back(std::move(*info));
}

Status collectPageFonts(QPDF&, const std::vector<QPDFObjectHandle>& pages, int64_t pageNo,
                        FontAccum& accum) {
  // Must come before the subtraction below, which would turn page 0 into a huge index.
  if (!isPageOf(pageNo, pages.size())) {
    return std::unexpected(pageOutOfRange(fmt::sprintf(kPageUnreadable, pageNo)));
  }
  QPDFObjectHandle page = pages[static_cast<size_t>(pageNo - 1)];
  if (!page.isDictionary()) return fail(ErrorKind::damaged, fmt::sprintf(kPageUnreadable, pageNo));
  QPDFObjectHandle resources = pageimport::pageResourceDict(page);
  auto content = pageimport::readPageContent(page);
  // Ends the page here, so its annotations are not walked either. A page that merely has no
  // content goes on with an empty string.
  if (!content) return fail(content.error().kind, fmt::sprintf(kContentUnreadable, pageNo));
  PageFontWalk walk(accum);
  walk.collectUsedFonts(resources, content->value_or(std::string()), 0);
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return ok();
  for (QPDFObjectHandle annot : annots.aitems()) {
    if (!annot.isDictionary()) continue;
    QPDFObjectHandle ap = annot.getKey("/AP");
    if (!ap.isDictionary()) continue;
    // Normal, rollover and down appearances. A missing key yields a null object, which the walk
    // ignores.
    for (const char* key : {"/N", "/R", "/D"}) walk.walkAppearance(ap.getKey(key), 0);
  }
  return ok();
}

DocumentFontReport documentFontReport(std::span<const PageItem> items,
                                      const LivePageBytes& liveBytes) {
  DocumentFontReport report;
  if (items.empty()) {
    report.message = kNoDocument;
    return report;
  }
  std::vector<std::string> warnings;
  std::vector<FileJob> files;
  std::map<std::string, size_t> fileIndex;
  std::vector<std::string> live;
  for (const PageItem& item : items) {
    if (item.isBlank) continue;
    // Counts listed items and not distinct pages, before any check of their source, so repeats and
    // items without a path are included.
    ++report.pageCount;
    if (liveBytes) {
      // Bytes that are too short fall through to the item's file; longer ones are taken as the
      // page even if they later fail to parse.
      if (auto bytes = liveBytes(item); bytes && bytes->size() >= kMinLiveBytes) {
        live.push_back(std::move(*bytes));
        continue;
      }
    }
    const std::string_view trimmed = trimWhiteSpace(item.filePath);
    if (trimmed.empty()) {
      addWarning(warnings, kNoPath);
      continue;
    }
    const std::string clean = fs::path(trimmed).lexically_normal().string();
    // The index offered is the slot the push_back below will fill. Paths are compared after
    // lexical clean-up only, so "a/./b.pdf" and "a/b.pdf" share one job.
    auto [it, fresh] = fileIndex.try_emplace(clean, files.size());
    if (fresh) files.push_back({clean, {}, {}});
    FileJob& job = files[it->second];
    // A page number of 0 or less is read as page 1.
    const int64_t pageNo = std::max<int64_t>(item.pageNo, 1);
    if (job.seen.insert(pageNo).second) job.pages.push_back(pageNo);
  }
  if (report.pageCount == 0) {
    report.success = true;
    report.message = kNoPages;
    return report;
  }

  FontAccum accum;
  bool anyRead = false;
  // A live page is page 1 of its own document, read when that has a page at all.
  auto readDocument = [&](QPDF& pdf, const std::vector<int64_t>& pageNos,
                          const std::string& baseName, bool live) {
    std::vector<QPDFObjectHandle> pages;
    // qpdf throws when the page tree can't be used; the false return makes the caller warn about
    // the whole source.
    try {
      pages = pdf.getAllPages();
    } catch (const std::exception&) {
      return false;
    }
    for (int64_t pageNo : pageNos) {
      if (pageNo > static_cast<int64_t>(pages.size())) {
        if (live) continue;
        addWarning(warnings, fmt::sprintf(kPageMissing, baseName, pageNo));
        continue;
      }
      // Guarded page by page, so an exception from one costs only that page and the rest of the
      // file is still read.
      try {
        if (auto read = collectPageFonts(pdf, pages, pageNo, accum); !read) {
          addWarning(warnings, read.error().message);
        }
      } catch (const std::exception&) {
        addWarning(warnings, fmt::sprintf(kPageUnreadable, pageNo));
      }
    }
    return true;
  };
  for (const FileJob& job : files) {
    const std::string baseName = fs::path(job.path).filename().string();
    auto opened = pdf::openPdfBlockRead(job.path);
    if (!opened || !readDocument(*opened->pdf, job.pages, baseName, false)) {
      addWarning(warnings, fmt::sprintf(kFileUnreadable, baseName));
      continue;
    }
    // Set once the page list could be read, even if single pages then gave warnings.
    anyRead = true;
  }
  for (std::string& bytes : live) {
    auto opened = pdf::openPdfBytes(std::move(bytes), "live page");
    std::vector<int64_t> first{1};
    if (!opened || !readDocument(*opened->pdf, first, "", true)) {
      addWarning(warnings, kLiveUnreadable);
      continue;
    }
    anyRead = true;
  }

  for (const DocumentFontInfo& font : accum.fonts()) {
    (font.embedded == kEmbeddedSubset ? report.subset : report.other).push_back(font);
  }
  sortFonts(report.subset);
  sortFonts(report.other);
  for (size_t i = 0; i < warnings.size(); ++i) {
    if (i > 0) report.message += ' ';
    report.message += warnings[i];
  }
  report.success = anyRead || warnings.empty();
  // Said only when there is no warning, because a source that failed might have held fonts.
  if (report.success && report.subset.empty() && report.other.empty() && report.message.empty()) {
    report.message = kNoFonts;
  }
  return report;
}

}  // namespace tarvex::printprep
