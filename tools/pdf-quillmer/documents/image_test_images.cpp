/*
 * Makes test images in memory in several formats and renders PDF pages back to pixels so that they
 * can be checked. Apart from the one-bit PNG, each image has one colour in its upper half and
 * another in its lower half, so a flipped or misplaced picture shows. JPEG, PNG, TIFF and WebP
 * start from the shared RGBA pixels, while CMYK, GIF and BMP repeat the same split in their own
 * sample layout. TIFF and the renderer go through temporary files and read them back. The makers
 * report a detected failure by throwing, the renderer by a failed Result.
 */
#include "documents/image_test_images.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include "pdf/jpeg_codec.hpp"

extern char** environ;

namespace tarvex::documents::test {
namespace {

// Samples are interleaved, `components` bytes to a pixel. JPEG is lossy even at this quality, so
// compare decoded colours with some tolerance.
std::string compressJpeg(uint32_t width, uint32_t height, int components, bool arithmetic,
                         const std::vector<uint8_t>& samples) {
  auto jpeg = pdf::encodeJpeg(
      {.width = static_cast<int>(width),
       .height = static_cast<int>(height),
       .components = components,
       .samples = std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size()),
       .quality = 95,
       .arithmeticCoding = arithmetic});
  if (!jpeg) throw std::runtime_error(jpeg.error().message);
  return *jpeg;
}

// Expects whole RGBA pixels; 8 bytes in give 6 out.
std::vector<uint8_t> dropAlpha(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> rgb;
  rgb.reserve(rgba.size() / 4 * 3);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  }
  return rgb;
}

// giflib's output callback. UserData is the string given to EGifOpen, and a return value other
// than `length` would count as a write error.
int gifWrite(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  return length;
}

// Low byte first, whatever the machine's byte order: 0x1234 becomes 34 12.
void putLe16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void putLe32(std::string& s, uint32_t v) {
  putLe16(s, v & 0xFFFF);
  putLe16(s, v >> 16);
}

}  // namespace

std::vector<uint8_t> twoColourPixels(uint32_t width, uint32_t height, Rgba top, Rgba bottom) {
  std::vector<uint8_t> pixels;
  pixels.reserve(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    // The division rounds down, so the bottom colour gets the odd row: height 5 gives 2 rows on
    // top and 3 below, and height 1 only the bottom colour.
    const Rgba c = y < height / 2 ? top : bottom;
    for (uint32_t x = 0; x < width; ++x) pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
  }
  return pixels;
}

std::string makeJpegRgb(uint32_t width, uint32_t height, Rgba top, Rgba bottom, JpegCoding coding) {
  return compressJpeg(width, height, 3, coding == JpegCoding::Arithmetic,
                      dropAlpha(twoColourPixels(width, height, top, bottom)));
}

// The ink values are amounts of ink, 255 being full; they are turned round before encoding, so
// full ink is stored as 0.
std::string makeAdobeCmykJpeg(uint32_t width, uint32_t height, const uint8_t topInk[4],
                              const uint8_t bottomInk[4]) {
  std::vector<uint8_t> samples;
  samples.reserve(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* ink = y < height / 2 ? topInk : bottomInk;
    for (uint32_t x = 0; x < width; ++x) {
      // Stored inverted, as Adobe programs store four-component JPEGs.
      for (int i = 0; i < 4; ++i) samples.push_back(static_cast<uint8_t>(255 - ink[i]));
    }
  }
  return compressJpeg(width, height, 4, false, samples);
}

std::string makePng(uint32_t width, uint32_t height, Rgba top, Rgba bottom) {
  const auto pixels = twoColourPixels(width, height, top, bottom);
  png_image png;
  // libpng's simplified interface wants a zeroed struct with the version filled in.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer this call only works out the size; the second call writes. The row stride of 0
  // means rows packed to the image width.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
    throw std::runtime_error(png.message);
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) {
    throw std::runtime_error(png.message);
  }
  // The second call sets `size` to the bytes really written.
  bytes.resize(size);
  return bytes;
}

// An all-white gray image. Eight pixels share a byte and a row is rounded up to whole bytes, so a
// width of 9 takes 2.
std::string makeOneBitPng(uint32_t width, uint32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string bytes;
  // Made before the jump point, so that a jump back never skips a destructor.
  const std::vector<png_byte> row((width + 7) / 8, 0xFF);
  // libpng reports an error by jumping back here with a non-zero value; the structs are then freed
  // before the exception leaves.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("one-bit PNG");
  }
  // The empty flush function is needed: given null, libpng would use its own, which treats the
  // string pointer as a FILE.
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), length);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

std::string makeGif(uint32_t width, uint32_t height, Rgba top, Rgba bottom) {
  std::string bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, &gifWrite, &error);
  if (gif == nullptr) throw std::runtime_error("EGifOpen");
  // The table holds only red, green and blue, so the alpha of both colours is lost. Entry 0 is the
  // top colour and entry 1 the bottom one.
  GifColorType colours[2] = {{top.r, top.g, top.b}, {bottom.r, bottom.g, bottom.b}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 1, 0, map);
  // No local colour table, so the picture uses the screen's.
  EGifPutImageDesc(gif, 0, 0, static_cast<int>(width), static_cast<int>(height), false, nullptr);
  std::vector<GifPixelType> line(width);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(line.begin(), line.end(), y < height / 2 ? 0 : 1);
    EGifPutLine(gif, line.data(), static_cast<int>(width));
  }
  // giflib made its own copy for the screen, so this one is still ours to free.
  GifFreeMapObject(map);
  // Writes the GIF trailer; `bytes` is complete only after this.
  EGifCloseFile(gif, &error);
  return bytes;
}

std::string makeBmp24(uint32_t width, uint32_t height, Rgba top, Rgba bottom) {
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels are 15 bytes, stored as 16.
  const uint32_t stride = (width * 3 + 3) / 4 * 4;
  std::string s = "BM";
  // The pixels start at byte 54, after a 14-byte file header and a 40-byte info header; the file
  // size is that plus all padded rows.
  putLe32(s, 54 + stride * height);
  putLe32(s, 0);
  putLe32(s, 54);
  putLe32(s, 40);
  putLe32(s, width);
  putLe32(s, height);  // positive: rows bottom-up
  putLe16(s, 1);
  putLe16(s, 24);
  // The last 24 bytes of the info header; zero here includes the compression field, meaning plain
  // uncompressed rows.
  for (int i = 0; i < 6; ++i) putLe32(s, 0);
  for (uint32_t row = 0; row < height; ++row) {
    // The lowest row goes first: at height 4, row 0 writes y = 3.
    const uint32_t y = height - 1 - row;
    const Rgba c = y < height / 2 ? top : bottom;
    std::string line;
    for (uint32_t x = 0; x < width; ++x)
      line += {static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r)};
    line.resize(stride, '\0');
    s += line;
  }
  return s;
}

std::string makeTiff(uint32_t width, uint32_t height, Rgba top, Rgba bottom) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tarvex-test-tiff-XXXXXX").string();
  char* name = pattern.data();
  // Replaces the X's in `pattern` itself, hence the writable pointer. The file now exists, so the
  // name is taken until it is removed.
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp");
  ::close(fd);
  TIFF* tif = TIFFOpen(name, "w");
  if (tif == nullptr) throw std::runtime_error("TIFFOpen");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // Rows are grouped in strips of 16, so a height of 40 gives strips of 16, 16 and 8.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  const auto rgb = dropAlpha(twoColourPixels(width, height, top, bottom));
  for (uint32_t y = 0; y < height; ++y) {
    // libtiff takes a non-const buffer, hence the cast. Rows must go in order, since LZW strips
    // cannot be written at random.
    TIFFWriteScanline(tif, const_cast<uint8_t*>(rgb.data() + size_t{y} * width * 3), y, 0);
  }
  // Closing writes out the last strip and the directory, so the file must not be read before.
  TIFFClose(tif);
  std::string bytes = readFile(name);
  std::remove(name);
  return bytes;
}

std::string makeWebP(uint32_t width, uint32_t height, Rgba top, Rgba bottom) {
  const auto pixels = twoColourPixels(width, height, top, bottom);
  uint8_t* out = nullptr;
  const size_t size =
      WebPEncodeLosslessRGBA(pixels.data(), static_cast<int>(width), static_cast<int>(height),
                             static_cast<int>(width * 4), &out);
  if (size == 0) throw std::runtime_error("WebPEncodeLosslessRGBA");
  std::string bytes(reinterpret_cast<const char*>(out), size);
  // The encoder allocated `out`, so its own free function releases it, after the copy.
  WebPFree(out);
  return bytes;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, not an error; callers have to notice that
// themselves.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// x and y must lie inside the page; there is no check. At width 10, at(2, 1) starts at (10 + 2) *
// 3 = 36. The alpha is fixed at 255, as the samples have none.
Rgba RenderedPage::at(int x, int y) const {
  const size_t i =
      (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2], 255};
}

// Runs the mutool program found on PATH and reads its picture back. mutool counts pages from 1,
// and 72 dpi gives one pixel per point.
Result<RenderedPage> renderWithMutool(const std::filesystem::path& pdf, int page, int dpi) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tarvex-test-render-XXXXXX").string();
  char* name = pattern.data();
  const int fd = ::mkstemp(name);
  if (fd < 0) return fail(ErrorKind::failed, "mkstemp");
  ::close(fd);
  // The temporary file only reserves a unique name; the picture goes to that name with a suffix,
  // and the empty file is removed after the spawn.
  const std::string out = std::string(name) + ".ppm";
  // RGB output even for pages without colour, so the reader below has one format to read.
  std::vector<std::string> args = {"mutool",
                                   "draw",
                                   "-q",
                                   "-c",
                                   "rgb",
                                   "-F",
                                   "pnm",
                                   "-r",
                                   std::to_string(dpi),
                                   "-o",
                                   out,
                                   pdf.string(),
                                   std::to_string(page)};
  std::vector<char*> argv;
  // These point into the strings of `args`, which must not change until the spawn; the null ends
  // the list.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 is the child's stderr, so its warnings stay out of the test output.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "mutool", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::remove(name);
  // posix_spawnp returns the error number itself; without a child there is nothing to wait for.
  if (spawned != 0) return fail(ErrorKind::failed, "mutool을 실행하지 못했습니다");
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The exit code means something only if the child ended by itself rather than by a signal.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail(ErrorKind::failed, "mutool draw 실패");
  const std::string bytes = readFile(out);
  std::remove(out.c_str());
  // Binary PPM: "P6\n<w> <h>\n255\n" and the samples.
  std::istringstream header(bytes);
  std::string magic;
  int maxValue = 0;
  RenderedPage rendered;
  header >> magic >> rendered.width >> rendered.height >> maxValue;
  // Also catches a missing or empty output file, where the magic stays empty.
  if (magic != "P6" || maxValue != 255) {
    return fail(ErrorKind::failed, "PPM이 아닙니다: " + magic + " " + std::to_string(bytes.size()));
  }
  // Reading stops right after the maximum value, and exactly one whitespace byte follows, since a
  // sample may itself look like whitespace. For "P6\n10 20\n255\n" the position is 12 and the
  // samples start at 13.
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  const size_t count =
      static_cast<size_t>(rendered.width) * static_cast<size_t>(rendered.height) * 3;
  // Those 10 x 20 pixels need 600 bytes, so 613 in all; anything beyond that is ignored.
  if (bytes.size() < start + count) return fail(ErrorKind::failed, "PPM이 잘렸습니다");
  rendered.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                      bytes.begin() + static_cast<std::ptrdiff_t>(start + count));
  return rendered;
}

}  // namespace tarvex::documents::test
