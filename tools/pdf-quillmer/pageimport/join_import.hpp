// Importing pages of other PDFs into a page-writer document, with ordered fallbacks.
//
// A `JoinImporter` serves one output document: every source file is read into memory on first
// use and kept (with its parsed document) for the importer's lifetime, so a 500-page n-up reads
// its source once, and copied stream data stays readable until the document is written.
//
// The robust import tries, in order: the page as it is; a one-page extract (pages above 1); a
// compatibility copy (content arrays direct, classic cross-reference table); a copy with every
// stream re-encoded and the page content joined into one stream. The copies are companion files
// in the operation's private work folder, each under a name of its own, so two sources that
// share a base name ("book.pdf" in two folders) never share or overwrite a companion, and none
// is ever written beside the user's files. A companion that gave no template is removed at once;
// one that did stays in the work folder (its path is among `sourcePaths`) until the operation
// removes the folder.
// A writer finishes with closeImportedPDF(importer, document, out): the document's layers are
// configured in memory from the parsed sources, then it is written once.
// Thread rules: an importer and its page-writer document belong to one task.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "base/temp_dir.hpp"
#include "pageimport/annotation_carry.hpp"
#include "pageimport/page_writer.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {

// The steps of the robust import, in the order they run.
enum class ImportStep { direct, extract, compatCopy, compatImport, vectorCopy, vectorImport };

struct JoinImportOptions {
  // Decoded content of one imported page is refused past this size.
  size_t maxDecodedStreamBytes = pdf::kMaxDecodedStreamBytes;
  // Test seam: called before each step; an error makes that step fail with it.
  std::function<Status(ImportStep)> stepHook;
};

struct RobustImport {
  int templateId = -1;
  bool rewritten = false;  // the template comes from the re-encoded copy
};

class JoinImporter {
 public:
  explicit JoinImporter(JoinImportOptions options = {});

  // Page `pageNo` (below 1 means 1) of the file at `path`, cut to `box`, as a template of
  // `pdf`. The path is used exactly as given. A file read once stays in memory.
  [[nodiscard]] Result<int> importPage(PageWriter& pdf, const std::string& path, int pageNo,
                                       std::string_view box);

  // The parsed document of the file at `path`, read now unless it was read before; it stays
  // among `sourcePaths` (and so takes part in the layer configuration) like an imported file.
  [[nodiscard]] Result<QPDF*> readSource(const std::string& path);

  // Every file read so far and not forgotten, in the order first read.
  std::vector<std::string> sourcePaths() const { return order_; }
  // Drops `path` from `sourcePaths` (a companion that gave no template and is being removed);
  // its parsed document stays alive, since objects copied from it may still read its bytes.
  void forget(const std::string& path);
  // The parsed document of a file of `sourcePaths`; null for any other path.
  QPDF* documentOf(const std::string& path) const;
  // Records that the companion at `companion` was made from the file at `origin`; originOf gives
  // it back (empty for a file read for itself).
  void noteCompanion(const std::string& companion, const std::string& origin);
  std::string originOf(const std::string& path) const;

  const JoinImportOptions& options() const { return options_; }

  // The robust import's answer for (path, page, box), so a page imported twice builds no
  // second set of companions.
  using FallbackKey = std::tuple<std::string, int, std::string>;
  std::optional<RobustImport> rememberedImport(const FallbackKey& key) const;
  void rememberImport(const FallbackKey& key, RobustImport result);

 private:
  JoinImportOptions options_;
  std::vector<std::unique_ptr<pdf::OpenedPdf>> streams_;
  std::map<std::string, pdf::OpenedPdf*> byPath_;
  std::vector<std::string> order_;
  std::map<std::string, std::string> origins_;
  std::map<FallbackKey, RobustImport> remembered_;
};

[[nodiscard]] JoinImporter newJoinImporter(JoinImportOptions options = {});

// `importPage` with "/MediaBox" for an empty box; the error text is the importer's own.
[[nodiscard]] Result<int> importPageForJoinPage(JoinImporter& importer, PageWriter& pdf,
                                                const std::string& path, int pageNo,
                                                std::string_view box);
[[nodiscard]] Result<int> importPageForJoin(JoinImporter& importer, PageWriter& pdf,
                                            const std::string& path, std::string_view box);

// The robust import. Companions go into `workDir`, the operation's private folder. `widthMM`
// and `heightMM` are taken for the callers' symmetry and not used. The final error names the
// label ("페이지" when empty), the first failure and the step that ended the chain.
[[nodiscard]] Result<RobustImport> importPageForJoinWithFallbackPage(
    JoinImporter& importer, PageWriter& pdf, const std::string& path, int pageNo,
    std::string_view box, const TempDir& workDir, double widthMM, double heightMM,
    std::string_view label);

// Writes into `pdf` the layer configuration (catalog /OCProperties) of the layers its templates
// copied from the importer's sources, in memory, before the one write. Each copy is known from
// the copy qpdf made of the source's layer, so layers alike in every key stay apart, each with its
// own source's state, lock, automatic states, panel place and radio group. A companion was read
// from a file again, which loses that link: its layers are taken back to the one layer of its
// origin with the same dictionary, else the same name, intent and usage, or kept as the companion
// configures them. Layers no source configures stay listed and visible. Best effort: never fails.
void attachImportedOptionalContent(const JoinImporter& importer, PageWriter& pdf);
// The annotations of each carry's source page onto its page (0-based) of `pdf`, in memory, so
// they go through the one write and the layer configuration with the content: a source read by
// the importer is the very document its templates were cut from, and a layer an annotation is on
// is copied as the copy its content already has. A file the importer has not read is read and
// kept by it. A blank or unreadable source, or a page `pdf` does not have, carries nothing.
// Call it before attachImportedOptionalContent (closeImportedPDF). Errors: copy errors.
[[nodiscard]] Status carryImportedAnnotations(JoinImporter& importer, PageWriter& pdf,
                                              std::span<const AnnotationCarry> carries);
// attachImportedOptionalContent, then PageWriter::write into `out`.
[[nodiscard]] Status closeImportedPDF(const JoinImporter& importer, PageWriter& pdf,
                                      const std::filesystem::path& out);

// The compatibility copy of `src` at `out`.
[[nodiscard]] Status preparePageForImporter(const std::filesystem::path& src,
                                            const std::filesystem::path& out);
// The re-encoded copy of `src` at `out`.
[[nodiscard]] Status rewritePageAsVectorPDFForImporter(const std::filesystem::path& src,
                                                       const std::filesystem::path& out,
                                                       size_t limit = pdf::kMaxDecodedStreamBytes);
// Decodes every stream (up to `limit` bytes) and encodes it again through its own filters;
// streams that do not decode stay as they are.
[[nodiscard]] Status reencodeAllPDFStreams(QPDF& pdf, size_t limit = pdf::kMaxDecodedStreamBytes);

}  // namespace tarvex::pageimport
