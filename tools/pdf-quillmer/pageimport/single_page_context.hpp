// One-page documents in memory, and the ways a parsed document goes back to bytes and files.
//
// Rewrites of a single page (object edits, annotation and layer restoration, text outlining)
// parse PDF bytes, change the parsed document and write it back. The written form is always the
// one the page writer's importer can read: a classic cross-reference table, no object streams,
// page-content arrays made direct. A file is never overwritten in place but replaced whole
// (base/file_replace.hpp), so a reader of the old file (qpdf reads lazily) and a crash half-way
// both keep a whole file.
// Thread rules: no shared state; a context belongs to the task that read it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {

inline constexpr size_t kMinContextBytes = 32;  // anything shorter is no usable PDF

// A parsed document and its first page.
struct SinglePageContext {
  pdf::OpenedPdf doc;
  QPDFObjectHandle page;  // dictionary of page 1 (an indirect object)

  QPDF& pdf() { return *doc.pdf; }
};

// Parses PDF bytes (validated by the wrapper) and takes page 1; more pages are accepted and
// ignored. Inputs of 7 bytes or fewer, parse and validation failures: "페이지 읽기 실패".
[[nodiscard]] Result<SinglePageContext> readSinglePageContext(std::string pdfBytes);

// The catalog's /Version ("1.7") when it is a name, else empty; a write raises the header to it.
// Throws what qpdf throws for a damaged catalog.
[[nodiscard]] std::string catalogVersion(QPDF& doc);

// The whole document written for the importer. The header version is raised to the catalog's
// /Version when that is higher. Errors: "페이지 저장 실패: %s", "결과 페이지가 비어 있습니다".
[[nodiscard]] Result<std::string> writeContextBytes(QPDF& doc);

// Writes `doc` to `path` directly (created or truncated, mode 0644).
[[nodiscard]] Status writeContextFile(QPDF& doc, const std::filesystem::path& path);

// Writes `doc` over `path` through a file beside it and rename(2); the old file stays whole
// until the rename, and a failure leaves it untouched. This and the next write the document
// straight into the file, so the output is never held whole in memory.
[[nodiscard]] Status writeContextReplacing(QPDF& doc, const std::filesystem::path& path);

// Writes `doc` into the existing file `path` itself (truncated), with the mode a replaced file
// gets. For a result file its operation reserved empty in the private folder: no reader has it
// yet and a failure leaves only that file to empty, so the file beside it, the rename and the
// flush to disk of writeContextReplacing buy nothing there. A failure may leave part of a
// document in it.
[[nodiscard]] Status writeContextIntoReserved(QPDF& doc, const std::filesystem::path& path);
// The same for bytes that are already made.
[[nodiscard]] Status writeBytesIntoReserved(const std::filesystem::path& path,
                                            std::string_view bytes);

// The same replacement for bytes that are already made.
[[nodiscard]] Status replaceFileContents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tarvex::pageimport
