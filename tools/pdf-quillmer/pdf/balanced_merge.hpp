// The balanced merge: any number of PDF files joined in order into one output.
//
// The inputs are joined in groups of at most 16, level by level, so that a list of thousands of
// page files is never handled in one flat step. Nothing is written between levels: every merged
// group becomes a /Pages node of the output, so the levels of the merge become the levels of the
// output's page tree, with at most 16 groups below a node. Progress is reported after every
// group of every level and once at the end, out of (number of inputs) x (number of levels).
//
// Every distinct input file is parsed once, even when it is listed several times (each listing
// gets pages of its own), read through a source that closes the file between reads, and the
// output is written once, to a temporary file beside it that replaces the output only when
// everything succeeded: a failed merge leaves no partial output and an old output untouched.
// Bookmarks travel with their pages (see merge_bookmarks.hpp). Pages of one input file are copied
// through one foreign-object copy, so objects they share (fonts, images, layers) stay shared.
// Layers are rebuilt by the layer carry-over when the caller passes it; without it the merged
// pages keep their marked content but the output has no layer list. Form fields are not
// carried: their widgets keep their appearance, but the output has no /AcroForm.
//
// Thread rules: runs on the caller's task; merges share nothing and may run at the same time.
// The progress function is called on that task.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pdf {

inline constexpr size_t kBalancedMergeGroupSize = 16;

// What a merge took from one distinct input file, shown to the layer carry-over before the output
// is written: the parsed document (borrowed, open until the merge returns) and every page of the
// output made from it, second listings of a page included.
struct MergedInputDocument {
  std::filesystem::path file;  // as first listed
  QPDF* doc = nullptr;
  std::vector<QPDFObjectHandle> mergedPages;
};

// The layer carry-over a merge uses: the configuration is written into the merged document
// before its one write. Nothing set: layers are not rebuilt (the carry-over is not there).
struct MergeLayerCarryOver {
  // Writes the layer configuration into `merged` from the documents its pages came from, in the
  // order of their first listing; an error fails the merge.
  std::function<Status(QPDF& merged, std::span<const MergedInputDocument> inputs)> attachToMerged;
};

struct BalancedMergeOptions {
  // (done, total); optional.
  std::function<void(int64_t done, int64_t total)> progress;
  MergeLayerCarryOver layers;
  // The caller read the page tree of a single input earlier in the same run: before its byte
  // copy, its header and the end of the file are checked instead of every page.
  bool singleInputValidated = false;
  // The document the caller already parsed (and validated) for an input file, looked up by the
  // path as the input names it; null lets the merge parse the file itself. The merge reads and
  // changes it (inherited attributes pushed onto the pages) until its write, so the caller
  // leaves it alone meanwhile; it should read through a source closed between reads, as the
  // merge's own parses do, so that hundreds of kept documents hold no open files. A document
  // built in memory (`builtInMemory`) needs no file at its path: the path only names it.
  std::function<std::shared_ptr<OpenedPdf>(const std::filesystem::path& file)> parsedInput;
  // Called with the merged document once its pages and layers are in place, just before its one
  // write: the caller checks or completes what it is about to write (its pages, fonts,
  // thumbnails) without reading the written file back. An error fails the merge, and nothing is
  // written. Not called for a single whole-file input, which is copied as it is.
  std::function<Status(QPDF& merged)> beforeWrite;
};

// One input of a merge: every page of `file`, or only its page `page` (1-based). Page inputs of
// one file share that file's single parse; they carry links between the pages taken but not
// the file's outline or named destinations (a page alone has none).
struct MergeInput {
  std::filesystem::path file;
  int64_t page = 0;  // 0: the whole file
  int rotation = 0;  // page inputs: degrees clockwise, added to the page's own turn
};

// Joins `inputs` in order into `output` (created or replaced). One input is checked to be a
// readable PDF and copied as it is.
[[nodiscard]] Status mergePDFFilesBalancedProgress(std::span<const std::filesystem::path> inputs,
                                                   const std::filesystem::path& output,
                                                   const BalancedMergeOptions& options = {});
// The same with inputs that may be single pages of a file. A single whole-file input is copied
// as above; a single page input is merged like any other list.
[[nodiscard]] Status mergePDFInputsBalancedProgress(std::span<const MergeInput> inputs,
                                                    const std::filesystem::path& output,
                                                    const BalancedMergeOptions& options = {});

}  // namespace tarvex::pdf
