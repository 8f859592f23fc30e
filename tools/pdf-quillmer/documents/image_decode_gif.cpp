// GIF through giflib, read record by record so that only the first frame is decoded (a long
// animation costs nothing beyond its first image).
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/printf.h>

#include "documents/image_decode.hpp"

namespace tarvex::documents {
namespace {

constexpr const char* kGifFormat = "GIF 해석 실패: %s";
constexpr const char* kNoFrameMessage = "GIF에 그림이 없습니다";
constexpr const char* kNoColorsMessage = "GIF에 색상표가 없습니다";
constexpr int kGraphicControlExtension = 0xF9;

struct GifReadState {
  std::string_view bytes;
  size_t pos = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
  auto* state = static_cast<GifReadState*>(gif->UserData);
  if (wanted <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(wanted), state->bytes.size() - state->pos);
  std::memcpy(out, state->bytes.data() + state->pos, n);
  state->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

std::unexpected<Error> gifError(int code) {
  const char* text = GifErrorString(code);
  return fail(ErrorKind::damaged,
              fmt::sprintf(kGifFormat, text != nullptr ? text : "알 수 없는 오류"));
}

// The transparent colour index a graphic control extension names, or -1.
int transparentIndexOf(const GifByteType* block) {
  // block[0] is the length (4); then the packed flags, the delay (2 bytes) and the index.
  if (block == nullptr || block[0] < 4) return -1;
  return (block[1] & 0x01) != 0 ? block[4] : -1;
}

// Rows of an interlaced image arrive in four passes: every 8th from 0, every 8th from 4, every
// 4th from 2, every 2nd from 1.
std::vector<uint32_t> rowOrder(uint32_t height, bool interlaced) {
  std::vector<uint32_t> order;
  order.reserve(height);
  if (!interlaced) {
    for (uint32_t y = 0; y < height; ++y) order.push_back(y);
    return order;
  }
  constexpr uint32_t kStart[] = {0, 4, 2, 1};
  constexpr uint32_t kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (uint32_t y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
  }
  return order;
}

}  // namespace

Result<RgbaImage> decodeGIFImage(std::string_view bytes) {
  GifReadState state{bytes};
  int error = 0;
  GifHandle gif(DGifOpen(&state, &readFromMemory, &error));
  if (!gif) return gifError(error);

  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return gifError(gif->Error);
    if (record == TERMINATE_RECORD_TYPE) return fail(ErrorKind::empty, kNoFrameMessage);
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return gifError(gif->Error);
      if (code == kGraphicControlExtension) transparent = transparentIndexOf(block);
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return gifError(gif->Error);
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gifError(gif->Error);
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) return fail(ErrorKind::empty, kBadImageSizeMessage);
    const ColorMapObject* colors = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (colors == nullptr || colors->Colors == nullptr || colors->ColorCount <= 0) {
      return fail(ErrorKind::damaged, kNoColorsMessage);
    }
    auto image =
        makeRgbaImage(static_cast<uint64_t>(desc.Width), static_cast<uint64_t>(desc.Height));
    if (!image) return image;

    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    for (const uint32_t y : rowOrder(image->height, desc.Interlace)) {
      if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
        return gifError(gif->Error);
      }
      uint8_t* out = image->pixels.data() + size_t{y} * image->width * 4;
      for (const GifPixelType index : line) {
        // An index past the colour table is drawn black rather than refusing the whole image.
        if (index < colors->ColorCount) {
          const GifColorType& c = colors->Colors[index];
          out[0] = c.Red;
          out[1] = c.Green;
          out[2] = c.Blue;
        }
        out[3] = index == transparent ? 0 : 0xFF;
        out += 4;
      }
    }
    return image;
  }
}

}  // namespace tarvex::documents
