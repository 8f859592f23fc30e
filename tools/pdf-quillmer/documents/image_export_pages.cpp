#include "documents/image_export_pages.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/temp_dir.hpp"
#include "base/trim_text.hpp"
#include "core/index_batch.hpp"
#include "documents/image_export.hpp"
#include "rendering/bitmap.hpp"
#include "rendering/page_image_codec.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/render_session.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;
using rendering::Bitmap;

constexpr const char* kBadCount = "내보낼 그림 수가 올바르지 않습니다";
constexpr const char* kBadSize = "그림 크기가 올바르지 않습니다";
constexpr const char* kNotPdfPage = "내보낼 페이지를 찾지 못했습니다";
constexpr const char* kStopped = "앞 그림을 저장하지 못해 멈췄습니다";

// Gray as the page's style sheet shows a gray-marked page (the luminance of its grayscale
// filter), in 8-bit fixed point.
constexpr int kRedWeight = 54;
constexpr int kGreenWeight = 183;
constexpr int kBlueWeight = 19;

// What one page becomes before it is encoded: RGB pixels, or one gray channel.
struct Picture {
  int width = 0;
  int height = 0;
  int channels = 3;
  std::vector<uint8_t> samples;  // rows top first, width * channels bytes each
};

Picture whitePaper(int width, int height) {
  Picture paper{width, height, 1, {}};
  paper.samples.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 255);
  return paper;
}

Picture fromBitmap(Bitmap bitmap, bool gray) {
  Picture picture{bitmap.width, bitmap.height, 3, {}};
  const size_t row = static_cast<size_t>(bitmap.width) * 3;
  if (!gray && static_cast<size_t>(bitmap.stride) == row) {
    picture.samples = std::move(bitmap.pixels);
    return picture;
  }
  picture.channels = gray ? 1 : 3;
  picture.samples.resize(static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) *
                         static_cast<size_t>(picture.channels));
  uint8_t* out = picture.samples.data();
  for (int y = 0; y < bitmap.height; ++y) {
    const uint8_t* in = bitmap.at(0, y);
    if (!gray) {
      std::copy_n(in, row, out);
      out += row;
      continue;
    }
    for (int x = 0; x < bitmap.width; ++x, in += 3) {
      *out++ = static_cast<uint8_t>(
          (kRedWeight * in[0] + kGreenWeight * in[1] + kBlueWeight * in[2] + 128) >> 8);
    }
  }
  return picture;
}

// The page's picture: rendered under the gate (which is held for this page alone).
Result<Picture> renderPicture(const ImageExportSources& sources, const ImageExportPage& page) {
  const PageItem& item = page.item;
  const int width = static_cast<int>(page.widthPx);
  const int height = static_cast<int>(page.heightPx);
  if (item.isBlank) return whitePaper(width, height);
  const std::string path(trimWhiteSpace(item.filePath));
  if (path.empty() || item.pageNo < 1) return fail(ErrorKind::invalidArgument, kNotPdfPage);

  std::optional<std::string> live;
  if (item.objectEditLive && sources.liveBytes) live = sources.liveBytes(path, item.pageNo);
  const CropWindow crop = cropWindow(item);
  rendering::PageRender render{
      .size = rendering::RenderSize::exactly(width, height),
      // Live bytes already show the page turned as the list shows it.
      .window = {.turn = live ? 0 : normalizedRotation(item),
                 .left = crop.left,
                 .bottom = crop.bottom,
                 .right = crop.right,
                 .top = crop.top},
  };
  Bitmap bitmap;
  const Status ran = rendering::withRenderEngine([&](rendering::RenderSession& session) -> Status {
    auto document = live ? session.openDocumentFromBytes(std::span(
                               reinterpret_cast<const uint8_t*>(live->data()), live->size()))
                         : session.openDocument(path);
    if (!document) return std::unexpected(document.error());
    auto rendered = document->renderPage(live ? 0 : static_cast<int>(item.pageNo - 1), render);
    if (!rendered) return std::unexpected(rendered.error());
    bitmap = std::move(*rendered);
    return ok();
  });
  if (!ran) return std::unexpected(ran.error());
  return fromBitmap(std::move(bitmap), item.grayscale && !live);
}

// The page rendered and written beside its final name, not yet renamed.
Result<TempFile> writeOne(const ImageExportSources& sources, const fs::path& path,
                          const ImageExportPage& page) {
  auto picture = renderPicture(sources, page);
  if (!picture) return std::unexpected(picture.error());
  return writeImageExportFileBeside(path, [&](int fd) {
    return rendering::writePngFileFast(fd, picture->width, picture->height, picture->channels,
                                       picture->samples.data(), picture->width * picture->channels);
  });
}

}  // namespace

void from_json(const nlohmann::json& j, ImageExportPage& page) {
  page = {};
  if (j.is_null()) return;
  if (!j.is_object()) throw std::invalid_argument("ImageExportPage: 객체가 아닙니다");
  if (const auto it = j.find("name"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) throw std::invalid_argument("name: 문자열이 아닙니다");
    page.name = it->get<std::string>();
  }
  if (const auto it = j.find("item"); it != j.end()) page.item = it->get<PageItem>();
  for (auto [key, field] :
       {std::pair{"widthPx", &page.widthPx}, std::pair{"heightPx", &page.heightPx}}) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_number_integer() && !it->is_number_unsigned()) {
      throw std::invalid_argument(fmt::format("{}: 정수가 아닙니다", key));
    }
    // Rendered as int pixel sizes: a wider value would wrap into a small, wrong size.
    if (it->is_number_unsigned() ? !std::in_range<int>(it->get<uint64_t>())
                                 : !std::in_range<int>(it->get<int64_t>())) {
      throw std::invalid_argument(fmt::format("{}: 범위를 벗어났습니다: {}", key, it->dump()));
    }
    *field = it->get<int64_t>();
  }
}

Result<SaveResult> exportImagePages(const ImageExportSources& sources, std::string_view folder,
                                    std::string_view title, int64_t fileCount,
                                    std::span<const ImageExportPage> pages) {
  if (trimWhiteSpace(folder).empty()) return imageExportCancelled();
  if (fileCount < static_cast<int64_t>(pages.size()) || (fileCount < 1 && !pages.empty())) {
    return fail(ErrorKind::invalidArgument, kBadCount);
  }
  auto target =
      imageExportTarget(folder, title, pages.empty() ? 0 : static_cast<size_t>(fileCount));
  if (!target) return std::unexpected(target.error());
  if (!*target) return imageExportCancelled();

  // Every name and size of the batch is checked before anything renders.
  std::vector<std::string> names;
  names.reserve(pages.size());
  for (const ImageExportPage& page : pages) {
    auto name = imageExportFileName(page.name);
    if (!name) return std::unexpected(name.error());
    if (page.widthPx < 1 || page.heightPx < 1 || page.widthPx > rendering::kMaxRenderSidePx ||
        page.heightPx > rendering::kMaxRenderSidePx ||
        page.widthPx * page.heightPx > rendering::kMaxRenderPixels) {
      return std::unexpected(
          imageExportWriteError(*name, Error{ErrorKind::invalidArgument, kBadSize}));
    }
    names.push_back(std::move(*name));
  }

  // Up to four pages are written beside their names at once (renders still take the gate one
  // page at a time); once one fails, the pages after it are not started. The names are given
  // only at the end, in order, to the pages before the first failure, so what stays is exactly
  // the files before it and nothing half-written or out of order.
  std::mutex mu;  // guards firstFailure
  size_t firstFailure = pages.size();
  std::vector<std::optional<TempFile>> written(pages.size());
  std::vector<std::optional<Error>> errors(pages.size());
  const std::function<Result<bool>(size_t)> job = [&](size_t i) -> Result<bool> {
    {
      std::lock_guard lock(mu);
      if (i > firstFailure) return fail(ErrorKind::cancelled, kStopped);
    }
    auto file = writeOne(sources, **target / names[i], pages[i]);
    if (file) {
      written[i] = std::move(*file);
      return true;
    }
    errors[i] = imageExportWriteError(names[i], file.error());
    std::lock_guard lock(mu);
    firstFailure = std::min(firstFailure, i);
    return std::unexpected(*errors[i]);
  };
  (void)runIndexBatch<bool>(pages.size(), job, nullptr);
  for (size_t i = 0; i < firstFailure; ++i) {
    if (Status placed = placeImageExportFile(*written[i], **target / names[i]); !placed) {
      return std::unexpected(imageExportWriteError(names[i], placed.error()));
    }
  }
  if (firstFailure < pages.size()) return std::unexpected(*errors[firstFailure]);
  return imageExportDone(**target, pages.size());
}

}  // namespace tarvex::documents
