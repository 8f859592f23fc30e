#include "pdf/balanced_merge.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/printf.h>
#include <qpdf/PDFVersion.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "base/page_number.hpp"
#include "base/regular_file.hpp"
#include "base/temp_dir.hpp"
#include "pdf/block_file_source.hpp"
#include "pdf/file_error_text.hpp"
#include "pdf/merge_bookmarks.hpp"
#include "pdf/page_geometry.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pdf {
namespace {

namespace fs = std::filesystem;
using OH = QPDFObjectHandle;

constexpr const char* kNoInputText = "병합할 PDF가 없습니다";
constexpr const char* kTempFormat = "균형 병합 임시 폴더 생성 실패: %s";
constexpr const char* kGroupFormat = "균형 병합 %d단계 %d번째 묶음 실패: %s";
constexpr const char* kFinalFormat = "균형 병합 최종 단계 실패: %s";
constexpr const char* kMissingFormat = "PDF 파일을 찾을 수 없습니다: %s";
constexpr const char* kCopyFormat = "PDF 파일을 복사하지 못했습니다: %s";
constexpr const char* kMoveFormat = "병합 결과를 저장하지 못했습니다: %s";
constexpr const char* kNoSuchPageFormat = "%d쪽이 없습니다 (전체 %d쪽)";
constexpr const char* kNoPdfFrameText = "PDF 머리글이나 끝 표시가 없습니다";
// The output is first written under this name in the output's folder, so the final rename
// never crosses a file system.
constexpr const char* kTempPrefix = ".pdf-balanced-merge-";

// Levels of the merge: one, plus one for every time the pieces are cut into groups.
int64_t mergeLevels(size_t inputs) {
  int64_t count = static_cast<int64_t>(inputs);
  int64_t levels = 1;
  while (count > static_cast<int64_t>(kBalancedMergeGroupSize)) {
    count = (count + kBalancedMergeGroupSize - 1) / kBalancedMergeGroupSize;
    ++levels;
  }
  return levels;
}

// One piece of a level: an input not merged yet, or the page-tree node of a merged group.
struct mergePiece {
  int64_t weight = 1;
  std::optional<size_t> input;
  OH node;
  int64_t pageCount = 0;  // pages under `node`
};

// A distinct input file, parsed once for all its listings.
struct Source {
  fs::path file;  // as first listed
  std::shared_ptr<OpenedPdf> opened;
  std::vector<OH> pages;             // its pages, inherited attributes pushed onto each
  std::vector<OH> merged;            // every merged page made from it, in the order made
  std::map<size_t, OH> firstCopies;  // by page index: the merged page made first for it
  std::map<size_t, OH> firstTurns;   // by page index: that page's /Rotate as copied
  bool inMemory = false;             // handed over by the caller, with no file of its own
};

// Gives a source its full block cache while its objects are read in bulk, one small block
// again on every way out.
class BulkReadScope {
 public:
  explicit BulkReadScope(const std::shared_ptr<BlockFileInputSource>& file) : file_(file) {
    if (file_) file_->setBulkReads(true);
  }
  ~BulkReadScope() {
    if (file_) file_->setBulkReads(false);
  }
  BulkReadScope(const BulkReadScope&) = delete;
  BulkReadScope& operator=(const BulkReadScope&) = delete;

 private:
  std::shared_ptr<BlockFileInputSource> file_;
};

std::string sourceKey(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return (ec ? path.lexically_normal() : canonical).string();
}

Status checkInputExists(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec))
    return fail(ErrorKind::notFound, fmt::sprintf(kMissingFormat, path.string()));
  return ok();
}

// "<file name>: <cause>", so a failed group names the input that broke it.
Error inputError(const fs::path& path, const Error& cause) {
  return wrap(path.filename().string(), cause);
}

// A second listing of a page: the same content and resources, its own page object and its own
// annotations (an annotation belongs to exactly one page).
OH duplicatePage(QPDF& merged, OH page) {
  OH copy = QPDFPageObjectHelper(page).shallowCopyPage().getObjectHandle();
  OH annots = copy.getKey("/Annots");
  if (!annots.isArray()) return copy;
  std::map<QPDFObjGen, OH> copied;
  std::vector<OH> items;
  for (OH annot : annots.aitems()) {
    if (annot.isIndirect() && annot.isDictionary()) {
      OH own = merged.makeIndirectObject(annot.shallowCopy());
      copied.emplace(annot.getObjGen(), own);
      items.push_back(own);
    } else {
      // qpdf's shallow page copy already copied direct parts; kept in place so the list still
      // lines up with the source's.
      items.push_back(annot);
    }
  }
  for (OH item : items) {
    if (!item.isDictionary()) continue;
    if (item.hasKey("/P")) item.replaceKey("/P", copy);
    for (const char* key : {"/Popup", "/Parent", "/IRT"}) {
      OH target = item.getKey(key);
      if (!target.isIndirect()) continue;
      if (auto it = copied.find(target.getObjGen()); it != copied.end()) {
        item.replaceKey(key, it->second);
      }
    }
  }
  copy.replaceKey("/Annots", OH::newArray(items));
  return copy;
}

// "/1.5" as a version; anything unreadable as the lowest one.
PDFVersion parsedVersion(std::string_view name) {
  if (name.starts_with('/')) name.remove_prefix(1);
  int major = 0;
  int minor = 0;
  const char* end = name.data() + name.size();
  auto [dot, ec] = std::from_chars(name.data(), end, major);
  if (ec != std::errc() || dot == end || *dot != '.') return PDFVersion(1, 3);
  if (std::from_chars(dot + 1, end, minor).ec != std::errc()) return PDFVersion(1, 3);
  return PDFVersion(major, minor);
}

class BalancedMerge {
 public:
  BalancedMerge(std::span<const MergeInput> inputs,
                std::function<std::shared_ptr<OpenedPdf>(const fs::path&)> parsedInput)
      : inputs_(inputs), parsedInput_(std::move(parsedInput)), bookmarks_(merged_) {
    merged_.emptyPDF();
    merged_.setSuppressWarnings(true);
  }

  OH newNode() { return merged_.makeIndirectObject(OH::newDictionary()); }
  OH rootNode() { return merged_.getRoot().getKey("/Pages"); }

  // Puts the members' pages and nodes, in order, under `node`; answers the pages under it.
  Result<int64_t> mergeGroup(std::span<const mergePiece> members, OH node) {
    try {
      OH kids = OH::newArray();
      int64_t count = 0;
      for (const mergePiece& member : members) {
        if (member.input) {
          auto pages = listingPages(*member.input);
          if (!pages) return std::unexpected(pages.error());
          for (OH page : *pages) {
            page.replaceKey("/Parent", node);
            kids.appendItem(page);
          }
          count += static_cast<int64_t>(pages->size());
        } else {
          OH child = member.node;  // a handle: the node itself is changed
          child.replaceKey("/Parent", node);
          kids.appendItem(child);
          count += member.pageCount;
        }
      }
      node.replaceKey("/Type", OH::newName("/Pages"));
      node.replaceKey("/Kids", kids);
      node.replaceKey("/Count", OH::newInteger(count));
      return count;
    } catch (const std::exception& e) {
      return fail(qpdfError(e).kind, describeQpdfError(e));
    }
  }

  // Hands the merged document and what it took from each input to the layer carry-over.
  Status attachLayers(const MergeLayerCarryOver& layers) {
    std::vector<MergedInputDocument> taken;
    taken.reserve(listed_.size());
    for (const Source* source : listed_) {
      taken.push_back(MergedInputDocument{
          .file = source->file, .doc = source->opened->pdf.get(), .mergedPages = source->merged});
    }
    try {
      return layers.attachToMerged(merged_, taken);
    } catch (const std::exception& e) {
      return fail(qpdfError(e).kind, describeQpdfError(e));
    }
  }

  QPDF& document() { return merged_; }

  Status write(const fs::path& target) {
    try {
      bookmarks_.install();
      // A layer configuration raises the catalog's version; the header says the same.
      if (OH version = merged_.getRoot().getKey("/Version"); version.isName()) {
        version_ = std::max(version_, parsedVersion(version.getName()));
      }
    } catch (const std::exception& e) {
      return fail(qpdfError(e).kind, describeQpdfError(e));
    }
    WriteOptions options;
    int extension = 0;
    version_.getVersion(options.minimumVersion, extension);
    return writePdf(merged_, target, options);
  }

 private:
  // The merged page for page `index` of `source`: a copy the first time, then a page of its own
  // sharing that copy's content.
  OH takePage(Source& source, size_t index) {
    if (auto it = source.firstCopies.find(index); it != source.firstCopies.end()) {
      OH copy = duplicatePage(merged_, it->second);
      // The first copy may have been turned for its own listing.
      OH turn = source.firstTurns[index];
      if (turn.isNull()) {
        copy.removeKey("/Rotate");
      } else {
        copy.replaceKey("/Rotate", turn);
      }
      source.merged.push_back(copy);
      return copy;
    }
    OH copy = merged_.copyForeignObject(source.pages[index]);
    source.firstCopies.emplace(index, copy);
    source.firstTurns.emplace(index, copy.getKey("/Rotate"));
    source.merged.push_back(copy);
    return copy;
  }

  // The merged pages of one listing of an input; a whole file's bookmarks are carried.
  Result<std::vector<OH>> listingPages(size_t input) {
    const fs::path& path = inputs_[input].file;
    const int64_t pageNo = inputs_[input].page;
    // Resolving a path on disk costs system calls: once per spelling, not once per listing.
    auto spelled = keyOfSpelling_.find(path.native());
    if (spelled == keyOfSpelling_.end()) {
      spelled = keyOfSpelling_.emplace(path.native(), sourceKey(path)).first;
    }
    const std::string& key = spelled->second;
    Source* source = nullptr;
    if (auto it = sources_.find(key); it != sources_.end()) source = it->second.get();
    const bool firstListing = source == nullptr;
    if (!firstListing && !source->inMemory) {
      if (auto exists = checkInputExists(path); !exists) return std::unexpected(exists.error());
    }
    if (firstListing) {
      auto fresh = std::make_unique<Source>();
      fresh->file = path;
      if (parsedInput_) fresh->opened = parsedInput_(path);
      // A document the caller built in memory has no file behind it: nothing to look for.
      fresh->inMemory = fresh->opened && fresh->opened->builtInMemory;
      if (!fresh->inMemory) {
        if (auto exists = checkInputExists(path); !exists) return std::unexpected(exists.error());
      }
      if (!fresh->opened) {
        auto opened = openPdfLazyFile(path);
        if (!opened) return std::unexpected(inputError(path, opened.error()));
        fresh->opened = std::make_shared<OpenedPdf>(std::move(*opened));
      }
      source = fresh.get();
      listed_.push_back(source);
      sources_.emplace(key, std::move(fresh));
    }
    // The full cache while this listing is read in bulk; later reads keep one small block.
    BulkReadScope scope(source->opened->lazyFile);
    std::vector<OH> pages;
    if (firstListing) {
      QPDF& pdf = *source->opened->pdf;
      QPDFPageDocumentHelper helper(pdf);
      // A copied page must not rely on attributes of its old page tree.
      helper.pushInheritedAttributesToPage();
      for (QPDFPageObjectHelper& page : helper.getAllPages()) {
        // A page without a media box is shown as US Letter; written so, every reader agrees.
        ensurePageMediaBox(page.getObjectHandle());
        source->pages.push_back(page.getObjectHandle());
      }
      version_ = std::max(version_, pdf.getVersionAsPDFVersion());
    }
    if (pageNo > 0) {
      const auto count = static_cast<int64_t>(source->pages.size());
      if (!isPageOf(pageNo, count)) {
        return std::unexpected(
            inputError(path, pageOutOfRange(fmt::sprintf(kNoSuchPageFormat, pageNo, count))));
      }
      OH page = takePage(*source, static_cast<size_t>(pageNo - 1));
      if (inputs_[input].rotation != 0) {
        QPDFPageObjectHelper(page).rotatePage(inputs_[input].rotation, true);
      }
      pages.push_back(page);
      return pages;
    }
    for (size_t i = 0; i < source->pages.size(); ++i) pages.push_back(takePage(*source, i));
    bookmarks_.carryOccurrence(*source->opened->pdf, source->pages, pages, input + 1);
    return pages;
  }

  std::span<const MergeInput> inputs_;
  std::function<std::shared_ptr<OpenedPdf>(const fs::path&)> parsedInput_;
  std::map<std::string, std::string> keyOfSpelling_;
  QPDF merged_;
  MergedBookmarks bookmarks_;
  // Kept until the write: the merged stream data is read from their files then.
  std::map<std::string, std::unique_ptr<Source>> sources_;
  std::vector<const Source*> listed_;  // the sources in the order of their first listing
  PDFVersion version_{1, 3};
};

// A private file beside `output` for the result, removed unless released.
Result<TempFile> reserveBeside(const fs::path& output) {
  fs::path folder = output.parent_path();
  if (folder.empty()) folder = ".";
  auto path = createUniqueFileCode(folder, kTempPrefix, ".pdf");
  if (!path) {
    return fail(fileErrorKind(path.error()),
                fmt::sprintf(kTempFormat, folderWriteErrorText(folder, path.error())));
  }
  return TempFile(std::move(*path));
}

Status moveInto(TempFile& temp, const fs::path& output) {
  std::error_code ec;
  fs::rename(temp.path(), output, ec);
  if (ec)
    return fail(fileErrorKind(ec),
                fmt::sprintf(kMoveFormat, fileErrorText(temp.path(), output, ec)));
  temp.release();
  return ok();
}

// The header and the end of the file (its last cross-reference offset and end marker): what a
// byte copy needs of a file whose pages the caller has already read in full.
Status checkPdfFrame(const fs::path& input) {
  constexpr size_t kEdge = 1024;
  auto file = openRegularFile(input);
  if (!file) return fail(ErrorKind::damaged, kNoPdfFrameText);
  const auto readAt = [&](int64_t offset, size_t count) -> std::optional<std::string> {
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
      const ssize_t n = ::pread(file->fd.get(), bytes.data() + got, count - got,
                                static_cast<off_t>(offset) + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  };
  const int64_t size = file->identity.size;
  const int64_t from = std::max<int64_t>(0, size - static_cast<int64_t>(kEdge));
  const auto head = readAt(0, kEdge);
  const auto tail = readAt(from, static_cast<size_t>(size - from));
  if (!head || !tail || head->find("%PDF-") == std::string::npos ||
      tail->find("startxref") == std::string::npos || tail->find("%%EOF") == std::string::npos) {
    return fail(ErrorKind::damaged, kNoPdfFrameText);
  }
  return ok();
}

Status copySingleInput(const fs::path& input, const fs::path& output, bool validated) {
  if (auto exists = checkInputExists(input); !exists) return exists;
  if (validated) {
    if (auto framed = checkPdfFrame(input); !framed) {
      return std::unexpected(inputError(input, framed.error()));
    }
  } else if (auto opened = openPdf(input); !opened) {
    return std::unexpected(inputError(input, opened.error()));
  }
  auto temp = reserveBeside(output);
  if (!temp) return std::unexpected(temp.error());
  std::error_code ec;
  fs::copy_file(input, temp->path(), fs::copy_options::overwrite_existing, ec);
  if (ec)
    return fail(fileErrorKind(ec),
                fmt::sprintf(kCopyFormat, fileErrorText(input, temp->path(), ec)));
  return moveInto(*temp, output);
}

}  // namespace

Status mergePDFFilesBalancedProgress(std::span<const fs::path> inputs, const fs::path& output,
                                     const BalancedMergeOptions& options) {
  std::vector<MergeInput> files;
  files.reserve(inputs.size());
  for (const fs::path& input : inputs) files.push_back(MergeInput{.file = input});
  return mergePDFInputsBalancedProgress(files, output, options);
}

Status mergePDFInputsBalancedProgress(std::span<const MergeInput> inputs, const fs::path& output,
                                      const BalancedMergeOptions& options) {
  auto report = [&](int64_t done, int64_t total) {
    if (options.progress) options.progress(done, total);
  };
  if (inputs.empty()) return fail(ErrorKind::empty, kNoInputText);
  if (inputs.size() == 1 && inputs.front().page <= 0) {
    report(1, 1);
    return copySingleInput(inputs.front().file, output, options.singleInputValidated);
  }

  auto temp = reserveBeside(output);
  if (!temp) return std::unexpected(temp.error());
  const int64_t n = static_cast<int64_t>(inputs.size());
  const int64_t total = n * mergeLevels(inputs.size());
  int64_t done = 0;

  BalancedMerge merge(inputs, options.parsedInput);
  std::vector<mergePiece> pieces;
  pieces.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) pieces.push_back(mergePiece{.weight = 1, .input = i});

  for (int level = 1; pieces.size() > kBalancedMergeGroupSize; ++level) {
    std::vector<mergePiece> next;
    for (size_t start = 0, group = 1; start < pieces.size();
         start += kBalancedMergeGroupSize, ++group) {
      const size_t end = std::min(start + kBalancedMergeGroupSize, pieces.size());
      std::span<const mergePiece> members(pieces.data() + start, end - start);
      int64_t weight = 0;
      for (const mergePiece& member : members) weight += member.weight;
      if (members.size() == 1) {
        // A lone piece moves up unchanged; its input is read where it joins others.
        next.push_back(members.front());
      } else {
        OH node = merge.newNode();
        auto count = merge.mergeGroup(members, node);
        if (!count)
          return fail(count.error().kind,
                      fmt::sprintf(kGroupFormat, level, group, count.error().message));
        next.push_back(mergePiece{.weight = weight, .node = node, .pageCount = *count});
      }
      done += weight;
      report(std::min(done, total), total);
    }
    pieces = std::move(next);
  }

  if (auto count = merge.mergeGroup(pieces, merge.rootNode()); !count) {
    return fail(count.error().kind, fmt::sprintf(kFinalFormat, count.error().message));
  }
  const MergeLayerCarryOver& layers = options.layers;
  if (layers.attachToMerged) {
    if (auto attached = merge.attachLayers(layers); !attached) return attached;
  }
  if (options.beforeWrite) {
    try {
      if (auto checked = options.beforeWrite(merge.document()); !checked) return checked;
    } catch (const std::exception& e) {
      return std::unexpected(qpdfError(e));
    }
  }
  if (auto written = merge.write(temp->path()); !written) {
    return fail(written.error().kind, fmt::sprintf(kFinalFormat, written.error().message));
  }
  if (auto moved = moveInto(*temp, output); !moved) {
    return fail(moved.error().kind, fmt::sprintf(kFinalFormat, moved.error().message));
  }
  int64_t remaining = 0;
  for (const mergePiece& piece : pieces) remaining += piece.weight;
  report(std::min(done + remaining, total), total);
  return ok();
}

}  // namespace tarvex::pdf
