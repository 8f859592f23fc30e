// The one place that knows how the program opens, limits and writes PDFs with qpdf.
//
// Every reader of outside PDF bytes goes through `openPdf`: it reads the file (with qpdf's
// recovery for damaged cross-reference tables), refuses files that need a password, walks the page
// tree once with a visited set and a depth limit (a /Kids cycle or an absurd depth is an error, not
// a hang) and keeps qpdf's warnings instead of printing them. Stream data is decoded through
// `decodeStreamLimited` so a hostile filter chain cannot exhaust memory.
// Thread rules: a QPDF object is not thread-safe; each job opens its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"

namespace tarvex::pdf {

class BlockFileInputSource;

inline constexpr size_t kMaxDecodedStreamBytes = size_t{512} << 20;  // 512 MiB
inline constexpr int kMaxPageTreeDepth = 64;

struct OpenedPdf {
  // Bytes a memory-opened document reads in place; declared first so it outlives `pdf`.
  std::shared_ptr<const std::string> buffer;
  std::unique_ptr<QPDF> pdf;
  // qpdf's recovery notes; not empty when the file was damaged but could be read.
  std::vector<std::string> warnings;
  // Set by openPdfLazyFile only: the source through which `pdf` reads its file.
  std::shared_ptr<BlockFileInputSource> lazyFile;
  // Set by openPdfBlockRead only: the source through which `pdf` reads its file (a document
  // kept for later reads calls its closeBetweenReads).
  std::shared_ptr<BlockFileInputSource> blockFile;
  // Built by the program (pages copied from other documents), read from no file of its own.
  bool builtInMemory = false;
};

// Opens and validates a PDF file. Errors name the cause in Korean (password, not a PDF, damaged,
// page tree); callers wrap them with their own step.
[[nodiscard]] Result<OpenedPdf> openPdf(const std::filesystem::path& path);
// The same as openPdf, read by positioned reads through a small block cache (no seek per
// object): many times faster for walks over the page dictionaries of large files.
[[nodiscard]] Result<OpenedPdf> openPdfBlockRead(const std::filesystem::path& path);
// The cross-reference table and trailer of `path`, read through the block source, and nothing
// more: no page tree check and no page list, so opening a file of thousands of pages costs
// milliseconds. Only for readers that walk the page tree themselves with their own limits
// (page_tree_walk.hpp) and leave every file they cannot read that way to `openPdf`.
[[nodiscard]] Result<OpenedPdf> openPdfForPageWalk(const std::filesystem::path& path);
// The same for bytes in memory; `description` names them in messages.
[[nodiscard]] Result<OpenedPdf> openPdfBytes(std::string bytes, std::string_view description);
// The same as openPdf, read through `lazyFile`: its full block cache serves reads until the
// caller calls `lazyFile->setBulkReads(false)`, after which it keeps one small block. For jobs
// that hold hundreds of documents until one write (a merge): each costs a few KiB and one
// descriptor, and reads the file it opened even if another is put at its name meanwhile.
[[nodiscard]] Result<OpenedPdf> openPdfLazyFile(const std::filesystem::path& path);

// Checks the page tree: every /Kids entry a dictionary, no node visited twice, depth within
// kMaxPageTreeDepth. Runs before qpdf builds its page list.
[[nodiscard]] Status checkPageTree(QPDF& pdf);

// Decoded data of a stream, refused past `limit` bytes.
[[nodiscard]] Result<std::string> decodeStreamLimited(QPDFObjectHandle stream,
                                                      size_t limit = kMaxDecodedStreamBytes);

// A page attribute that may be inherited from /Pages ancestors (/MediaBox, /CropBox, /Rotate,
// /Resources, /UserUnit as callers choose): the page's own value, else the nearest ancestor's.
// Null when no node has it. Cycles in /Parent end the search.
QPDFObjectHandle inheritedPageAttribute(QPDFObjectHandle page, std::string_view key);

struct WriteOptions {
  // The page writer's importer reads only classic cross-reference tables: writes meant for it
  // turn object and cross-reference streams off and make page-content arrays direct.
  bool forImporter = false;
  bool compressStreams = true;
  // Header version written at least ("1.5"); empty keeps the document's own.
  std::string minimumVersion;
};

// Writes `pdf` to `path` (created or replaced through qpdf).
[[nodiscard]] Status writePdf(QPDF& pdf, const std::filesystem::path& path,
                              const WriteOptions& options = {});

// The same write into memory; the bytes of the whole file.
[[nodiscard]] Result<std::string> writePdfBytes(QPDF& pdf, const WriteOptions& options = {});

// Describes an exception thrown by qpdf in the words a user sees.
std::string describeQpdfError(const std::exception& e);
// The same text with its kind: encrypted (a password is needed), damaged (qpdf could not read
// the file), tooLarge (past a decoding limit), notFound or fileSystem (the file could not be
// opened), failed otherwise.
Error qpdfError(const std::exception& e);

}  // namespace tarvex::pdf
