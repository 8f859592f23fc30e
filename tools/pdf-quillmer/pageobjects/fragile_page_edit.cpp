/*
 * Edits a page by cutting out or prefixing whole q … Q runs of its content text.
 * applyFragilePageObjectEdit reads the first page, lists the depth-0 blocks, walks the page's
 * objects and proves for each wanted index that block and object belong together before it changes
 * a byte. Then it erases the blocks or passes them through injectMatrixAfterOpeningQ, writes the
 * content back and serialises the document. The kind of a failure steers editPageObjectBytes:
 * `declined` lets the next route try, another kind ends the edit.
 */
#include "pageobjects/fragile_page_edit.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pageimport/page_content.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageobjects/content_object_edit.hpp"
#include "pageobjects/content_stream_edit.hpp"
#include "pageobjects/object_engine.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageobjects {
namespace {

// A refusal the pipeline answers by running the next route; its text shows only when no
// route takes the edit.
std::unexpected<Error> refuse(std::string_view message) {
  return fail(ErrorKind::declined, std::string(message));
}

// Block i holds top-level object i and nothing else of the page.
bool blockHoldsOnly(const std::vector<const EngineObject*>& top, size_t index,
                    const std::pair<int, int>& block) {
  if (index >= top.size()) return false;
  for (size_t k = 0; k < top.size(); ++k) {
    const EngineObject& o = *top[k];
    const bool inside = o.to >= 0 && o.from >= block.first && o.to <= block.second;
    // A negative `to` is treated as an object that runs on without an end, so it overlaps a block
    // unless it starts at or after the block's end, and it never counts as inside. Ranges are
    // half-open: for the block [10, 50), objects [0, 10) and [50, 60) do not overlap.
    const bool overlaps =
        o.to < 0 ? o.from < block.second : o.from < block.second && o.to > block.first;
    if (k == index ? !inside : overlaps) return false;
  }
  return true;
}

}  // namespace

std::vector<std::pair<int, int>> findTopLevelQBlocks(std::string_view content) {
  std::vector<std::pair<int, int>> blocks;
  auto tokens = tokenizeContent(content);
  if (!tokens) return blocks;
  // For "q q Q Q 0 g q Q" the result is [0, 7) and [12, 15): the inner pair only moves the depth
  // from 1 to 2 and back. A "Q" at depth 0 is ignored, so the depth cannot go negative and spoil
  // the pairs after it.
  int depth = 0;
  int start = -1;
  for (const ContentTok& t : *tokens) {
    if (t.kind != TokKind::op) continue;
    if (t.op == "q") {
      if (depth == 0) start = t.start;
      ++depth;
    } else if (t.op == "Q" && depth > 0) {
      if (depth == 1) blocks.emplace_back(start, t.end);
      --depth;
    }
  }
  return blocks;
}

Result<std::string> injectMatrixAfterOpeningQ(std::string_view block,
                                              const std::array<float, 6>& m) {
  auto tokens = tokenizeContent(block);
  if (tokens) {
    for (const ContentTok& t : *tokens) {
      if (t.kind != TokKind::op || t.op != "q") continue;
      // Placed before the block's own operators, the matrix acts on the finished object in the
      // coordinates in force where the block opens, after any "cm" the block already has. The
      // block's closing "Q" undoes it, so later content stays where it was.
      std::string out(block.substr(0, t.end));
      out += fmt::format(" {:.5f} {:.5f} {:.5f} {:.5f} {:.5f} {:.5f} cm", double{m[0]},
                         double{m[1]}, double{m[2]}, double{m[3]}, double{m[4]}, double{m[5]});
      out.append(block.substr(t.end));
      return out;
    }
  }
  return fail(ErrorKind::notFound, std::string(kMsgNoBlockQ));
}

Result<std::string> applyFragilePageObjectEdit(std::string_view pdfBytes,
                                               const std::vector<wantedRef>& refs,
                                               const objectEditAction& action) {
  if (pdfBytes.size() < 8) return fail(ErrorKind::empty, std::string(kMsgFragileEmpty));
  auto opened = pdf::openPdfBytes(std::string(pdfBytes), "page");
  if (!opened) return failWrapped("페이지 읽기 실패", opened.error());
  try {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*opened->pdf).getAllPages();
    if (pages.empty()) return fail(ErrorKind::damaged, "페이지 사전 확인 실패");
    QPDFObjectHandle page = pages.front().getObjectHandle();
    auto read = pageimport::readPageContent(page);
    if (!read) return failWrapped("페이지 내용 읽기 실패", read.error());
    // A page without content becomes an empty string here, which has no blocks and so ends as a
    // `declined` refusal.
    const std::string content = read->value_or(std::string());
    const auto blocks = findTopLevelQBlocks(content);
    if (blocks.empty()) return refuse(kMsgNoBlocks);
    // The set drops duplicates, since an object named twice would otherwise be transformed twice,
    // or a second erase would hit the bytes that follow it. Its order also serves the backward
    // loop below.
    std::set<int64_t> indexes;
    for (const wantedRef& ref : refs) {
      if (ref.path.size() != 1 || ref.path[0] < 0) return refuse(kMsgNotDirect);
      indexes.insert(ref.path[0]);
    }
    if (indexes.empty()) return fail(ErrorKind::invalidArgument, std::string(kMsgNothingToEdit));
    auto walk = walkPageObjects(page);
    if (!walk || walk->skippedOnPage != 0) return refuse(kMsgBlockMismatch);
    const auto top = topLevelObjects(*walk);
    // All indexes are checked before the first change, so one mismatch leaves the whole request to
    // the next route. The casts are sound because negative indexes were refused above.
    for (const int64_t i : indexes) {
      if (static_cast<size_t>(i) >= blocks.size() ||
          !blockHoldsOnly(top, static_cast<size_t>(i), blocks[static_cast<size_t>(i)]))
        return refuse(kMsgBlockMismatch);
    }
    const EditMatrix m = action.matrix();
    // `invalidArgument` is not a fall-back kind: an action without a usable matrix stops here and
    // no other route is tried.
    if (!action.isDelete() && !m.ok)
      return fail(ErrorKind::invalidArgument, std::string(kMsgNoEditMatrix));
    std::string edited = content;
    // Largest index first: the blocks still to be changed keep their offsets.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
      const auto [start, end] = blocks[static_cast<size_t>(*it)];
      if (action.isDelete()) {
        // The range takes in both the "q" and its "Q", so the rest of the content keeps its save
        // and restore pairs balanced.
        edited.erase(static_cast<size_t>(start), static_cast<size_t>(end - start));
        continue;
      }
      auto block = injectMatrixAfterOpeningQ(
          std::string_view(edited).substr(static_cast<size_t>(start),
                                          static_cast<size_t>(end - start)),
          m.m);
      if (!block) return std::unexpected(block.error());
      edited.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), *block);
    }
    if (auto st = pageimport::setPageContentStream(*opened->pdf, page, edited); !st)
      return failWrapped("페이지 내용 저장 실패", st.error());
    return writeEditedDocument(*opened->pdf, "PDF 저장 실패");
  } catch (const std::exception& e) {
    return failWrapped("페이지 읽기 실패", pdf::qpdfError(e));
  }
}

}  // namespace tarvex::pageobjects
