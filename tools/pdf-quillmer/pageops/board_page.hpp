// Placing one page, unscaled and centred, on a new page (the board) of a given size: a smaller
// board crops the page around its centre, a larger one adds a white margin.
//
// Writers in order: the form sheet; the page writer with the prepared page; the page writer
// again with a one-page extract of it and with a compatibility copy of that (both in the work
// folder, never beside a source); and a direct rewrite of the extract's page dictionary (boxes,
// /Rotate, /UserUnit and the media box origin folded into one matrix that content and
// annotations share, /Thumb dropped as its picture no longer shows the page). A page that
// cannot be extracted never reaches the direct rewrite, which would board another page.
// Thread rules: each call owns its work folder and result; calls may run at the same time.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::pageops {

inline constexpr double kMinBoardMM = 1;
inline constexpr double kMaxBoardMM = 5080;

inline constexpr std::string_view kBoardFormSheetRoute = "board-form-sheet";
inline constexpr std::string_view kBoardPageWriterRoute = "board-page-writer";
inline constexpr std::string_view kBoardRetryRoute = "board-retry";
inline constexpr std::string_view kBoardDirectRoute = "board-direct";

// PlacePageOnBoard: the result item (board size, scales 1, the input's originalFilePath).
[[nodiscard]] Result<PageItem> placePageOnBoard(const PageOpContext& ctx, const PageItem& item,
                                                double widthMM, double heightMM);

// The direct rewrite of the first page of the one-page `src` onto a board of bw x bh pt.
[[nodiscard]] Status writeContentOnBoardDirect(const std::filesystem::path& out,
                                               const std::filesystem::path& src, double boardWPt,
                                               double boardHPt);

}  // namespace tarvex::pageops
