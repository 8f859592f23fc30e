// Image files opened like PDF files: each image becomes a working PDF of one page whose size is
// the image's proportions fitted to A4.
//
// The route is chosen by the file's bytes, never its name: a JPEG is embedded as it is (not
// decoded at all), and only when a PDF cannot hold it so is it decoded like every other kind
// (PNG, GIF, BMP, TIFF, WebP) into 8-bit RGBA, written as "image.png" and placed from those
// pixels. The name decides only whether a file is accepted. Each conversion works in a folder
// "tarvex-image-page-*" of its own, kept in the working-file registry with its files until
// shut-down; a failed conversion removes it.
//
// Thread rules: every call runs on its caller's task and touches shared state only to register
// its files (under stateMu).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "core/working_files.hpp"
#include "documents/image_decode.hpp"

namespace tarvex::documents {

// The accepted extensions, lower case; the save commands read the same set.
inline constexpr std::array<std::string_view, 9> imageSourceExtensions = {
    ".jpg", ".jpeg", ".jpe", ".png", ".bmp", ".gif", ".tif", ".tiff", ".webp"};

// True when the lower-case extension of the last path element is in imageSourceExtensions.
bool isImageSourcePath(std::string_view path);

// The kind of the image file by its first 16 bytes: the read's failure, or
// "알 수 없는 그림 형식입니다".
[[nodiscard]] Result<ImageFileKind> detectImageFileKind(const std::filesystem::path& path);

// Decodes the image file (any kind) and writes its pixels to `pngPath` as an 8-bit RGBA PNG;
// answers the pixels written. Fails with "그림 파일 열기 실패: %s", "그림 파일 해석 실패: %s",
// "그림 크기가 올바르지 않습니다", "그림 변환 임시 파일 생성 실패: %s", "그림 PNG 변환 실패: %s".
[[nodiscard]] Result<RgbaImage> rasterizeImageTo8BitPNG(const std::filesystem::path& imagePath,
                                                        const std::filesystem::path& pngPath);

// rasterizeImageTo8BitPNG, then the one-page PDF of those pixels.
[[nodiscard]] Status writeImagePDFFromRasterizedPNG(const std::filesystem::path& imagePath,
                                                    const std::filesystem::path& pngPath,
                                                    const std::filesystem::path& pdfPath);

// The one-page working PDF of the image at `path` (the bound ConvertImageToPDF); its folder and
// files are registered in `files`.
[[nodiscard]] Result<SaveResult> convertImageToPDF(WorkingFileList files, std::string_view path);

}  // namespace tarvex::documents
