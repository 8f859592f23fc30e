/*
 * Renders pages small and judges whether their opaque pixels are gray, one page or a batch at a
 * time. Both calls check the path, clamp the tolerance, look in the store, render what it cannot
 * answer inside `withRenderEngine` and store the new verdicts. They build the same keys and use
 * the same render settings and pixel test, so either one can answer from the other's entries. A
 * file whose stamp cannot be read skips the store and goes straight to the render.
 */
#include "rendering/near_gray.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/page_number.hpp"
#include "base/trim_text.hpp"
#include "pdf/pdf_path_check.hpp"
#include "rendering/colour_mode.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/scan_image.hpp"

namespace tarvex::rendering {
namespace {

constexpr uint8_t kHalfOpaque = 128;  // alpha of 8 bits; 16-bit 32768 scaled down
constexpr const char* kTooManyPages = "한 번에 검사할 수 있는 페이지는 %d쪽까지입니다";

// Page `pageNo` (1-based) of an open document of `count` pages, as every verdict sees it.
Result<Bitmap> renderGrayCheckPage(const EngineDocument& doc, int count, int64_t pageNo) {
  // Checked while the number is still 64 bits wide: 4294967297 would otherwise narrow to index 0
  // below and be answered with page 1.
  if (!isPageOf(pageNo, count)) {
    return std::unexpected(pageOutOfRange(std::string(kPageOutOfRange)));
  }
  auto image = doc.renderPage(static_cast<int>(pageNo - 1),
                              PageRender{
                                  .size = RenderSize::exactly(kGrayCheckSidePx, kGrayCheckSidePx),
                                  .format = PixelFormat::rgba,
                                  .background = Background::transparent,
                                  .annotations = Annotations::hide,
                              });
  if (!image) return failWrapped("페이지 렌더 실패", image.error());
  if (image->pixels.empty()) return fail(ErrorKind::empty, "렌더 이미지가 비어 있습니다");
  return image;
}

// Page 3 of a.pdf at tolerance 8 gives "a.pdf#3#8". Callers pass the trimmed path and the clamped
// tolerance; raw values would split one verdict over several entries.
std::string verdictKey(const std::string& file, int64_t pageNo, int tolerance) {
  return fmt::format("{}#{}#{}", file, pageNo, tolerance);
}

}  // namespace

void to_json(nlohmann::json& j, const NearGrayVerdict& verdict) {
  j = nlohmann::json{{"pageNo", verdict.pageNo}, {"gray", verdict.gray}};
  // `gray` is written even beside an error, so a reader has to look for `error` before taking
  // false as a verdict.
  if (!verdict.error.empty()) j["error"] = verdict.error;
}

int clampGrayTolerance(int tolerance) {
  return std::clamp(tolerance, kMinGrayTolerance, kMaxGrayTolerance);
}

bool imageIsNearGray(const Bitmap* image, int tolerance) {
  if (image == nullptr) return false;
  tolerance = clampGrayTolerance(tolerance);
  const bool alpha = image->format == PixelFormat::rgba;
  bool seenOpaque = false;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const uint8_t* p = image->at(x, y);
      // Only rgba has an alpha to test; pixels of any other format count as opaque.
      if (alpha && p[3] < kHalfOpaque) continue;
      seenOpaque = true;
      const int hi = std::max({p[0], p[1], p[2]});
      const int lo = std::min({p[0], p[1], p[2]});
      // A spread equal to the tolerance still passes, and the first pixel beyond it settles the
      // answer: (10, 31, 10) has a spread of 21 and fails even at the maximum of 20.
      if (hi - lo > tolerance) return false;
    }
  }
  return seenOpaque;
}

Result<Bitmap> renderPDFPageForGrayCheck(std::string_view path, int pageNo) {
  const std::string file(trimWhiteSpace(path));
  // The job itself returns only a Status, so the bitmap leaves through this variable; it holds an
  // error until a render has succeeded.
  Result<Bitmap> out = fail(ErrorKind::empty, "렌더 이미지가 비어 있습니다");
  auto st = withRenderEngine([&](RenderSession& session) -> Status {
    auto doc = openMeasuredFile(session, file);
    if (!doc) return std::unexpected(doc.error());
    auto count = doc->pageCount();
    if (!count) return failWrapped("PDF 열기 실패", count.error());
    auto image = renderGrayCheckPage(*doc, *count, pageNo);
    if (!image) return std::unexpected(image.error());
    out = std::move(*image);
    return ok();
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

Result<bool> isPDFPageNearGray(AnswerStore<bool>& store, std::string_view path, int pageNo,
                               int tolerance) {
  if (auto st = pdf::validatePDFPath(path); !st) return std::unexpected(st.error());
  if (pageNo <= 0) return std::unexpected(pageOutOfRange(std::string(kPageOutOfRange)));
  tolerance = clampGrayTolerance(tolerance);
  const std::string file(trimWhiteSpace(path));
  std::string key = verdictKey(file, pageNo, tolerance);
  // Read before the render: if the file is replaced meanwhile, the verdict is kept beside the old
  // stamp, not the new one.
  auto stamp = readFileStamp(file);
  if (stamp) {
    if (auto hit = store.find(key, *stamp)) return *hit;
  }
  // Noted before the render and handed to `store` with the verdict, so the store can see whether
  // its generation moved on in between.
  const uint64_t noted = store.generation();
  auto image = renderPDFPageForGrayCheck(file, pageNo);
  if (!image) return std::unexpected(image.error());
  const bool gray = imageIsNearGray(&*image, tolerance);
  if (stamp) store.store(std::move(key), file, noted, *stamp, gray);
  return gray;
}

// Works in three passes: answer what needs no render, render the rest in one job, store the new
// verdicts. For pages {5, 0, 1} with only page 1 stored, position 1 gets its error, position 2 its
// stored verdict, and `missing` holds position 0.
Result<std::vector<NearGrayVerdict>> arePDFPagesNearGray(AnswerStore<bool>& store,
                                                         std::string_view path,
                                                         const std::vector<int64_t>& pageNos,
                                                         int tolerance) {
  if (auto st = pdf::validatePDFPath(path); !st) return std::unexpected(st.error());
  if (pageNos.size() > kMaxNearGrayPages) {
    return fail(ErrorKind::invalidArgument,
                fmt::sprintf(kTooManyPages, static_cast<int>(kMaxNearGrayPages)));
  }
  tolerance = clampGrayTolerance(tolerance);
  const std::string file(trimWhiteSpace(path));
  std::vector<NearGrayVerdict> out;
  out.reserve(pageNos.size());
  std::vector<size_t> missing;  // positions in `out` that need a render
  auto stamp = readFileStamp(file);
  for (int64_t pageNo : pageNos) {
    NearGrayVerdict& verdict = out.emplace_back(NearGrayVerdict{.pageNo = pageNo});
    if (pageNo <= 0) {
      verdict.error = kPageOutOfRange;
      continue;
    }
    if (stamp) {
      if (auto hit = store.find(verdictKey(file, pageNo, tolerance), *stamp)) {
        verdict.gray = *hit;
        continue;
      }
    }
    // A page asked twice and not yet stored is listed twice, so both of its answers get filled.
    missing.push_back(out.size() - 1);
  }
  // Stored pages and numbers below 1 need no engine, so a call with nothing else ends without
  // opening the file.
  if (missing.empty()) return out;

  const uint64_t noted = store.generation();
  // Tells a real "not gray" from a page whose render failed; both have `gray` false, but a failure
  // must not be stored as a verdict.
  std::vector<bool> judged(out.size(), false);
  auto st = withRenderEngine([&](RenderSession& session) -> Status {
    auto doc = openMeasuredFile(session, file);
    if (!doc) return std::unexpected(doc.error());
    auto count = doc->pageCount();
    if (!count) return failWrapped("PDF 열기 실패", count.error());
    for (size_t at : missing) {
      // An abort fails the whole call: verdicts already reached in this job are neither returned
      // nor stored.
      if (auto stopped = session.checkAborted(); !stopped) return stopped;
      NearGrayVerdict& verdict = out[at];
      auto image = renderGrayCheckPage(*doc, *count, verdict.pageNo);
      if (!image) {
        verdict.error = image.error().message;
        continue;
      }
      verdict.gray = imageIsNearGray(&*image, tolerance);
      judged[at] = true;
    }
    return ok();
  });
  if (!st) return std::unexpected(st.error());
  if (stamp) {
    for (size_t at : missing) {
      if (!judged[at]) continue;
      store.store(verdictKey(file, out[at].pageNo, tolerance), file, noted, *stamp, out[at].gray);
    }
  }
  return out;
}

}  // namespace tarvex::rendering
