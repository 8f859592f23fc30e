/*
 * Turns single pages of source PDFs into templates of a page writer and finishes the output made
 * from them. The importer holds the state the steps share: parsed documents by path, the origin
 * each companion copy was made from, and results already found per path, page and box. A page is
 * tried directly first, then through a compatibility copy, then through a copy with its streams
 * re-encoded; pages after the first are cut into a one-page extract before any copying. Once the
 * pages exist, annotations can be carried over from their sources. Closing comes last, because it
 * attaches the layers and then writes the document.
 */
#include "pageimport/join_import.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <set>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "pageimport/annotation_carry.hpp"
#include "pageimport/layer_carry.hpp"
#include "pageimport/layer_carry_merge.hpp"
#include "pageimport/page_content.hpp"
#include "pageimport/single_page_context.hpp"
#include "pdf/file_bytes.hpp"

namespace tarvex::pageimport {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMinCompanionBytes = 32;
constexpr const char* kNoTemplate = "페이지를 가져오지 못했습니다";
// These three patterns go through fmt::sprintf with the page's label, the message of the failed
// direct import and the message of the step that ended the fallback, in that order.
constexpr const char* kExtractFailed = "%s 가져오기 실패: %s (페이지 추출도 실패: %s)";
constexpr const char* kVectorCopyFailed = "%s 가져오기 실패: %s (벡터 호환 재작성도 실패: %s)";
constexpr const char* kVectorImportFailed = "%s 가져오기 실패: %s (벡터 호환본도 실패: %s)";

// Filters qpdf decodes at its generalized level; a stream that also carries an image codec
// (DCT, JPX, JBIG2, CCITT) is left encoded as it is.
bool decodableFilters(QPDFObjectHandle dict) {
  static const std::set<std::string> kDecodable = {
      "/FlateDecode",    "/Fl",  "/LZWDecode",       "/LZW", "/ASCII85Decode", "/A85",
      "/ASCIIHexDecode", "/AHx", "/RunLengthDecode", "/RL"};
  QPDFObjectHandle filter = dict.getKey("/Filter");
  // Without a /Filter the data is already plain, so the stream counts as decodable.
  if (filter.isNull()) return true;
  std::vector<QPDFObjectHandle> names =
      filter.isArray() ? filter.getArrayAsVector() : std::vector<QPDFObjectHandle>{filter};
  // One foreign name rejects the whole chain: [/ASCII85Decode /DCTDecode] gives false although its
  // first filter is listed. An empty array passes.
  return std::all_of(names.begin(), names.end(), [](QPDFObjectHandle n) {
    return n.isName() && kDecodable.contains(n.getName());
  });
}

// Runs the test hook of `step`, then `fn` when the hook let the step go on.
template <class Fn>
auto runStep(const JoinImportOptions& options, ImportStep step, Fn&& fn) -> decltype(fn()) {
  // A hook's error becomes the step's own error and `fn` is not run, so the caller goes on exactly
  // as if the step had failed.
  if (options.stepHook) {
    if (auto st = options.stepHook(step); !st) return std::unexpected(st.error());
  }
  return fn();
}

// A companion file that is removed unless an import kept it.
struct Companion {
  TempFile file;
  const fs::path& path() const { return file.path(); }
};

Result<Companion> newCompanion(const TempDir& workDir, const std::string& prefix,
                               std::string_view suffix) {
  // The suffix tells the copies of one page apart in the folder: ".pdf" for an extract,
  // ".compat.pdf" and ".vector-fix.pdf" for the two rewrites.
  auto path = createUniqueFileIn(workDir.path(), prefix, suffix);
  if (!path) return std::unexpected(path.error());
  return Companion{TempFile(*path)};
}

// Keeps the file when the importer read it for a template; else removes it now.
void settle(JoinImporter& importer, Companion& companion, bool kept) {
  // An empty path means the companion was never made: its step stopped early, or page 1 needed no
  // extract.
  if (companion.path().empty()) return;
  if (kept) {
    companion.file.release();
    return;
  }
  // Must come before the next line, which replaces the file object and with it the path the
  // importer knows the companion by.
  importer.forget(companion.path().string());
  companion.file = TempFile();
}

Status fileLargeEnough(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // A size that cannot be read counts as too small; a file of exactly the minimum passes.
  if (ec || size < kMinCompanionBytes) return fail(ErrorKind::empty, "호환 PDF가 비어 있습니다");
  return ok();
}

}  // namespace

JoinImporter::JoinImporter(JoinImportOptions options) : options_(std::move(options)) {}

JoinImporter newJoinImporter(JoinImportOptions options) {
  return JoinImporter(std::move(options));
}

Result<QPDF*> JoinImporter::readSource(const std::string& path) {
  // The lookup uses the path string as given, so two spellings of one file are parsed separately.
  // Failures are not stored, and a later call reads the file again.
  if (auto found = byPath_.find(path); found != byPath_.end()) return found->second->pdf.get();
  auto bytes = pdf::readFileBytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto opened = pdf::openPdfBytes(std::move(*bytes), path);
  if (!opened) return std::unexpected(opened.error());
  // Each document sits behind its own pointer, so the raw pointers in `byPath_` hold while
  // `streams_` grows.
  streams_.push_back(std::make_unique<pdf::OpenedPdf>(std::move(*opened)));
  byPath_.emplace(path, streams_.back().get());
  order_.push_back(path);
  return streams_.back()->pdf.get();
}

Result<int> JoinImporter::importPage(PageWriter& pdf, const std::string& path, int pageNo,
                                     std::string_view box) {
  auto source = readSource(path);
  if (!source) return std::unexpected(source.error());
  return pdf.importPage(**source, std::max(1, pageNo), box, options_.maxDecodedStreamBytes);
}

// Drops the path's lookup entries only. The parsed document stays in `streams_`, so pointers
// handed out earlier remain usable, while a new read of the path would parse the file again.
void JoinImporter::forget(const std::string& path) {
  byPath_.erase(path);
  std::erase(order_, path);
  origins_.erase(path);
}

QPDF* JoinImporter::documentOf(const std::string& path) const {
  auto it = byPath_.find(path);
  return it == byPath_.end() ? nullptr : it->second->pdf.get();
}

void JoinImporter::noteCompanion(const std::string& companion, const std::string& origin) {
  // Noting the same companion again replaces its origin.
  origins_[companion] = origin;
}

std::string JoinImporter::originOf(const std::string& path) const {
  auto it = origins_.find(path);
  return it == origins_.end() ? std::string() : it->second;
}

std::optional<RobustImport> JoinImporter::rememberedImport(const FallbackKey& key) const {
  auto it = remembered_.find(key);
  if (it == remembered_.end()) return std::nullopt;
  return it->second;
}

void JoinImporter::rememberImport(const FallbackKey& key, RobustImport result) {
  remembered_[key] = result;
}

Result<int> importPageForJoinPage(JoinImporter& importer, PageWriter& pdf, const std::string& path,
                                  int pageNo, std::string_view box) {
  const std::string_view boxName = box.empty() ? std::string_view("/MediaBox") : box;
  try {
    auto id = importer.importPage(pdf, path, std::max(1, pageNo), boxName);
    // A negative id stands for no template and is turned into an error here, so callers have a
    // single way to see failure. Zero is accepted.
    if (id && *id < 0) return fail(ErrorKind::failed, kNoTemplate);
    return id;
  } catch (const std::exception& e) {
    // Nothing the importer does may escape as an exception; it becomes the import's error.
    return fail(ErrorKind::damaged, e.what());
  }
}

Result<int> importPageForJoin(JoinImporter& importer, PageWriter& pdf, const std::string& path,
                              std::string_view box) {
  // Companions are imported through this call. Their wanted page is the first: either page 1 was
  // asked for, or the companion was made from a one-page extract.
  return importPageForJoinPage(importer, pdf, path, 1, box);
}

Result<RobustImport> importPageForJoinWithFallbackPage(JoinImporter& importer, PageWriter& pdf,
                                                       const std::string& path, int pageNo,
                                                       std::string_view box, const TempDir& workDir,
                                                       double /*widthMM*/, double /*heightMM*/,
                                                       std::string_view label) {
  const int p = std::max(1, pageNo);
  // The key holds the adjusted values, so page 0 and page 1, or an empty box and "/MediaBox",
  // share one remembered result.
  const JoinImporter::FallbackKey key{path, p, box.empty() ? "/MediaBox" : std::string(box)};
  if (auto known = importer.rememberedImport(key)) return *known;
  const JoinImportOptions& options = importer.options();
  // Called on success only. A page that failed is not remembered, and asking for it again runs all
  // the steps again.
  auto finish = [&](RobustImport result) {
    importer.rememberImport(key, result);
    return result;
  };

  auto direct = runStep(options, ImportStep::direct,
                        [&] { return importPageForJoinPage(importer, pdf, path, p, box); });
  // The flag is true only for a template taken from the re-encoded copy; direct and compatibility
  // imports give false.
  if (direct) return finish(RobustImport{*direct, false});
  // Kept for the whole fallback, since each later error message quotes why the direct import
  // failed.
  const std::string first = direct.error().message.empty() ? kNoTemplate : direct.error().message;
  const std::string name = label.empty() ? std::string("페이지") : std::string(label);

  // Companions are named after the source and made unique in the private work folder.
  const fs::path sourcePath(path);
  std::string base = sourcePath.filename().string();
  // Declared outside the branch because both rewrites below may read the extract; it has to last
  // until the second one is done.
  Companion extract;
  fs::path source = sourcePath;
  if (pageNo > 1) {
    // Page 5 of "plan.pdf" gives the base "plan-p5", while page 1 keeps "plan.pdf" as its base.
    base = fmt::format("{}-p{}", sourcePath.stem().string(), p);
    auto made = runStep(options, ImportStep::extract, [&]() -> Status {
      auto companion = newCompanion(workDir, base + "-", ".pdf");
      if (!companion) return std::unexpected(companion.error());
      extract = std::move(*companion);
      return trimFileKeepingLayers(sourcePath, extract.path(), std::array{p});
    });
    // Failing here ends the import: the copies below are imported at page 1, so without the
    // extract they would deliver the wrong page.
    if (!made)
      return fail(made.error().kind,
                  fmt::sprintf(kExtractFailed, name, first, made.error().message));
    source = extract.path();
  }

  // The compatibility copy; its failures are not reported, the re-encoded copy comes next.
  {
    Companion compat;
    auto copied = runStep(options, ImportStep::compatCopy, [&]() -> Status {
      auto companion = newCompanion(workDir, base + "-", ".compat.pdf");
      if (!companion) return std::unexpected(companion.error());
      compat = std::move(*companion);
      return preparePageForImporter(source, compat.path());
    });
    if (copied) {
      // The origin is the caller's `path`, not the extract, because layers are matched against the
      // source document. It is noted before the import; if that fails, `settle` removes the note
      // again through `forget`.
      importer.noteCompanion(compat.path().string(), path);
      auto imported = runStep(options, ImportStep::compatImport, [&] {
        return importPageForJoin(importer, pdf, compat.path().string(), box);
      });
      settle(importer, compat, imported.has_value());
      if (imported) {
        // The compatibility copy is complete and imported by now, so nothing reads the extract any
        // more.
        settle(importer, extract, false);
        return finish(RobustImport{*imported, false});
      }
    } else {
      settle(importer, compat, false);
    }
  }

  Companion vector;
  auto rewritten = runStep(options, ImportStep::vectorCopy, [&]() -> Status {
    auto companion = newCompanion(workDir, base + "-", ".vector-fix.pdf");
    if (!companion) return std::unexpected(companion.error());
    vector = std::move(*companion);
    return rewritePageAsVectorPDFForImporter(source, vector.path(), options.maxDecodedStreamBytes);
  });
  // The second rewrite was the extract's last reader, so it goes whether or not that rewrite
  // succeeded.
  settle(importer, extract, false);
  if (!rewritten) {
    settle(importer, vector, false);
    return fail(rewritten.error().kind,
                fmt::sprintf(kVectorCopyFailed, name, first, rewritten.error().message));
  }
  importer.noteCompanion(vector.path().string(), path);
  auto imported = runStep(options, ImportStep::vectorImport, [&] {
    return importPageForJoin(importer, pdf, vector.path().string(), box);
  });
  settle(importer, vector, imported.has_value());
  if (!imported) {
    const std::string cause =
        imported.error().message.empty() ? kNoTemplate : imported.error().message;
    return fail(ErrorKind::failed, fmt::sprintf(kVectorImportFailed, name, first, cause));
  }
  return finish(RobustImport{*imported, true});
}

void attachImportedOptionalContent(const JoinImporter& importer, PageWriter& pdf) {
  // Every file the templates were cut from stands as one merged input: its templates' forms are
  // the roots below which a companion's copies are pointed back at its origin's layers.
  std::vector<pdf::MergedInputDocument> inputs;
  // Maps a companion's document to its origin's. A file that is no companion, or whose origin was
  // never parsed, gets no entry, and the callback below answers null for it.
  std::map<QPDF*, QPDF*> origins;
  for (const std::string& path : importer.sourcePaths()) {
    QPDF* doc = importer.documentOf(path);
    if (doc == nullptr) continue;
    inputs.push_back(pdf::MergedInputDocument{path, doc, pdf.templateForms(*doc)});
    if (QPDF* origin = importer.documentOf(importer.originOf(path)); origin != nullptr) {
      origins.emplace(doc, origin);
    }
  }
  if (inputs.empty()) return;
  attachMergedOptionalContent(pdf.document(), inputs,
                              [&origins](const pdf::MergedInputDocument& input) -> QPDF* {
                                auto it = origins.find(input.doc);
                                return it == origins.end() ? nullptr : it->second;
                              });
}

Status carryImportedAnnotations(JoinImporter& importer, PageWriter& pdf,
                                std::span<const AnnotationCarry> carries) {
  if (carries.empty()) return ok();
  try {
    // The page list is taken once, before the loop; `targetPage` is a zero-based index into it,
    // and carries pointing past its end are skipped.
    const std::vector<QPDFObjectHandle> pages = pdf.document().getAllPages();
    for (const AnnotationCarry& carry : carries) {
      if (carry.targetPage >= pages.size()) continue;
      if (carry.sourcePath.find_first_not_of(" \t\r\n") == std::string::npos) continue;
      // A source that cannot be read has no annotations to give; the page goes on without.
      auto source = importer.readSource(carry.sourcePath);
      if (!source) continue;
      auto added = appendSourceAnnotations(pdf.document(), pages[carry.targetPage], **source,
                                           carry.sourcePageNo, carry.m);
      // Unlike an unreadable source, a failed append stops the run; annotations added by earlier
      // carries stay in the document.
      if (!added) return std::unexpected(added.error());
    }
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
  return ok();
}

Status closeImportedPDF(const JoinImporter& importer, PageWriter& pdf, const fs::path& out) {
  // Must precede the write, or the file would lack the layer entries.
  attachImportedOptionalContent(importer, pdf);
  return pdf.write(out);
}

Status preparePageForImporter(const fs::path& src, const fs::path& out) {
  auto opened = pdf::openPdf(src);
  // Works on the whole document, not one page: every page of `src` goes into the copy.
  if (!opened) return failWrapped("PDF 읽기 실패", opened.error());
  if (auto changed = normalizeJoinIndirectContents(*opened->pdf); !changed) {
    return std::unexpected(changed.error());
  }
  pdf::WriteOptions options;
  options.forImporter = true;
  if (auto st = pdf::writePdf(*opened->pdf, out, options); !st) {
    return failWrapped("PDF 저장 실패", st.error());
  }
  return ok();
}

Status reencodeAllPDFStreams(QPDF& pdf, size_t limit) {
  std::vector<QPDFObjectHandle> objects;
  try {
    objects = pdf.getAllObjects();
  } catch (const std::exception& e) {
    return failWrapped("PDF 참조 테이블이 없습니다", pdf::qpdfError(e));
  }
  // An empty object list is reported like an unreadable one, since there is nothing to rewrite.
  if (objects.empty()) return fail(ErrorKind::damaged, "PDF 참조 테이블이 없습니다");
  for (QPDFObjectHandle object : objects) {
    try {
      if (!object.isStream() || !decodableFilters(object.getDict())) continue;
      auto decoded = pdf::decodeStreamLimited(object, limit);
      // A stream that fails to decode, or exceeds `limit`, keeps its old encoding and does not
      // fail the copy.
      if (!decoded) continue;
      // Stored decoded; the writer compresses it afresh, which drops whatever was odd about
      // the old encoding (bad predictors, stray bytes after the data, wrong lengths).
      object.replaceStreamData(*decoded, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    } catch (const std::exception&) {
      // A stream that cannot be read stays as it was.
    }
  }
  return ok();
}

Status rewritePageAsVectorPDFForImporter(const fs::path& src, const fs::path& out, size_t limit) {
  auto opened = pdf::openPdf(src);
  if (!opened) return failWrapped("PDF 읽기 실패", opened.error());
  QPDF& pdf = *opened->pdf;
  std::vector<QPDFObjectHandle> pages;
  try {
    pages = pdf.getAllPages();
  } catch (const std::exception& e) {
    return failWrapped("PDF 읽기 실패", pdf::qpdfError(e));
  }
  // Checked before `pages.front()` below, which needs at least one page.
  if (pages.empty()) return fail(ErrorKind::empty, "PDF 페이지가 없습니다");
  if (auto changed = normalizeJoinIndirectContents(pdf); !changed) {
    return std::unexpected(changed.error());
  }
  if (auto st = reencodeAllPDFStreams(pdf, limit); !st) return st;
  QPDFObjectHandle page = pages.front();
  if (page.isDictionary()) {
    auto content = readPageContent(page, limit);
    // Stricter than the stream pass above: if the first page's content cannot be read, the copy is
    // given up. A successful read that holds no content leaves /Contents alone.
    if (!content) return failWrapped("페이지 콘텐츠 읽기 실패", content.error());
    if (content->has_value()) {
      try {
        // The first page gets one new stream with the content read above in place of its former
        // /Contents; other pages keep theirs.
        page.replaceKey("/Contents", pdf.newStream(**content));
      } catch (const std::exception&) {
        // /Contents stays as it was; the copy is still worth a try.
      }
    }
  }
  pdf::WriteOptions options;
  options.forImporter = true;
  if (auto st = pdf::writePdf(pdf, out, options); !st) {
    return failWrapped("호환 PDF 저장 실패", st.error());
  }
  // A write can succeed and still leave next to nothing, so the size is checked before the caller
  // imports the copy.
  return fileLargeEnough(out);
}

}  // namespace tarvex::pageimport
