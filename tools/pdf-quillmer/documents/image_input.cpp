#include "documents/image_input.hpp"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include <fmt/printf.h>

#include "base/ascii_case.hpp"
#include "base/temp_dir.hpp"
#include "base/trim_text.hpp"
#include "core/working_files.hpp"
#include "documents/image_pdf.hpp"
#include "pdf/file_bytes.hpp"
#include "pdf/file_error_text.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoImageMessage = "변환할 그림 파일이 없습니다";
constexpr const char* kPathMessage = "그림 파일 경로 확인 실패";
constexpr const char* kUnsupportedFormat = "지원하지 않는 그림 형식입니다: %s";
constexpr const char* kMissingFormat = "그림 파일을 찾을 수 없습니다: %s";
constexpr const char* kFolderMessage = "그림 변환 임시 폴더 생성 실패";
constexpr const char* kKindMessage = "그림 파일 형식 확인 실패";
constexpr const char* kOpenMessage = "그림 파일 열기 실패";
constexpr const char* kDecodeMessage = "그림 파일 해석 실패";
constexpr const char* kPngCreateMessage = "그림 변환 임시 파일 생성 실패";
constexpr const char* kPngEncodeMessage = "그림 PNG 변환 실패";
constexpr const char* kDoneFormat = "%s 그림을 PDF 페이지로 변환했습니다.";
// Beyond this an image file is not read into memory at all. With the decoded pixels (4 bytes
// each, up to kMaxImagePixels) the decode stays within 512 MiB; the file's bytes are freed
// before the page is written.
constexpr uint64_t kMaxImageFileBytes = uint64_t{256} << 20;

// The text from the last "." of the last path element on, as written; "" without one.
std::string extensionAsWritten(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes 8-bit RGBA pixels as a PNG with libpng's default settings.
Status writeRgbaPng(const RgbaImage& image, const fs::path& pngPath) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(pngPath.c_str(), "wb"));
  if (!file) {
    return failWrapped(kPngCreateMessage,
                       pdf::fileError(pngPath, {errno, std::generic_category()}));
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  const bool encoded =
      png_image_write_to_stdio(&png, file.get(), 0, image.pixels.data(), 0, nullptr) != 0;
  const std::string reason = png.message;
  png_image_free(&png);
  if (!encoded) return failWrapped(kPngEncodeMessage, Error{ErrorKind::internal, reason});
  if (std::fclose(file.release()) != 0) {
    return failWrapped(kPngEncodeMessage,
                       pdf::fileError(pngPath, {errno, std::generic_category()}));
  }
  return ok();
}

}  // namespace

bool isImageSourcePath(std::string_view path) {
  const std::string extension = lowerAscii(extensionAsWritten(trimWhiteSpace(path)));
  return std::ranges::find(imageSourceExtensions, extension) != imageSourceExtensions.end();
}

Result<ImageFileKind> detectImageFileKind(const fs::path& path) {
  auto leading = pdf::readFilePrefix(path, kImageKindProbeBytes);
  if (!leading) return std::unexpected(leading.error());
  const ImageFileKind kind = imageKindOfBytes(*leading);
  if (kind == ImageFileKind::Unknown) return fail(ErrorKind::unsupported, kUnknownImageKindMessage);
  return kind;
}

Result<RgbaImage> rasterizeImageTo8BitPNG(const fs::path& imagePath, const fs::path& pngPath) {
  Result<RgbaImage> image = fail(ErrorKind::damaged, kDecodeMessage);
  {
    // The file's bytes live only as long as the decode.
    auto bytes = pdf::readFileBytes(imagePath, kMaxImageFileBytes);
    if (!bytes) return failWrapped(kOpenMessage, bytes.error());
    image = decodeImageBytes(*bytes);
  }
  if (!image) {
    // A decoder that found no pixels at all says so in the words of an empty image.
    if (image.error().kind == ErrorKind::empty) return image;
    return failWrapped(kDecodeMessage, image.error());
  }
  if (image->width == 0 || image->height == 0) return fail(ErrorKind::empty, kBadImageSizeMessage);
  if (auto written = writeRgbaPng(*image, pngPath); !written) {
    return std::unexpected(written.error());
  }
  return image;
}

Status writeImagePDFFromRasterizedPNG(const fs::path& imagePath, const fs::path& pngPath,
                                      const fs::path& pdfPath) {
  // The PDF is placed from the very pixels the PNG holds, rather than decoding the PNG again.
  auto image = rasterizeImageTo8BitPNG(imagePath, pngPath);
  if (!image) return std::unexpected(image.error());
  return writeImagePDFFromPixels(*image, pdfPath);
}

Result<SaveResult> convertImageToPDF(WorkingFileList files, std::string_view rawPath) {
  const std::string_view given = trimWhiteSpace(rawPath);
  if (given.empty()) return fail(ErrorKind::empty, kNoImageMessage);
  std::error_code ec;
  const fs::path path = fs::absolute(fs::path(std::string(given)), ec);
  if (ec) return failWrapped(kPathMessage, pdf::fileError(fs::path(given), ec));

  const std::string extension = extensionAsWritten(path.string());
  if (!isImageSourcePath(path.string())) {
    return fail(ErrorKind::unsupported, fmt::sprintf(kUnsupportedFormat, extension));
  }
  const std::string baseName = path.filename().string();
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) {
    return fail(ErrorKind::notFound, fmt::sprintf(kMissingFormat, baseName));
  }

  auto folder = TempDir::create("tarvex-image-page-");
  if (!folder) return failWrapped(kFolderMessage, folder.error());
  const fs::path pdfPath = folder->path() / "image.pdf";
  const fs::path pngPath = folder->path() / "image.png";

  auto kind = detectImageFileKind(path);
  if (!kind) return failWrapped(kKindMessage, kind.error());

  // A JPEG the PDF cannot hold as it is (arithmetic or lossless coding, 12 bits) goes the way
  // of the other kinds; only a failure there is reported.
  bool embedded = false;
  if (*kind == ImageFileKind::JPEG) embedded = writeImagePDFFromJPEG(path, pdfPath).has_value();
  if (!embedded) {
    if (auto written = writeImagePDFFromRasterizedPNG(path, pngPath, pdfPath); !written) {
      return std::unexpected(written.error());
    }
  }

  const fs::path folderPath = folder->release();
  registerEditResultPDF(files, pdfPath.string());
  if (!embedded) registerEditResultPDF(files, pngPath.string());
  registerEditResultPDF(files, folderPath.string());
  return SaveResult{.success = true,
                    .filePath = pdfPath.string(),
                    .pageCount = 1,
                    .message = fmt::sprintf(kDoneFormat, baseName)};
}

}  // namespace tarvex::documents
