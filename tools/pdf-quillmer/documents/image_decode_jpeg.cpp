// JPEG decoding through libjpeg, for the files a PDF cannot embed as they are (arithmetic or
// lossless coding, odd component counts) and for every re-encoding route.
//
// libjpeg reports errors by calling a function that must not return: it jumps back with
// longjmp. The jumps stay inside the two small C-style steps below, which hold no object with a
// destructor, so no C++ clean-up is ever skipped; the decompressor itself is destroyed by the
// caller's guard.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <fmt/printf.h>

#include "documents/image_decode.hpp"

namespace tarvex::documents {
namespace {

constexpr const char* kJpegFormat = "JPEG 해석 실패: %s";
// libjpeg without a backing store refuses an image that needs more working memory than this
// (a progressive image keeps all its coefficients).
constexpr long kMaxJpegWorkingBytes = 2L << 30;
// A progressive file may hold any number of scans, each a pass over the whole image; real
// encoders write about ten.
constexpr int kMaxJpegScans = 1000;

struct JpegErrorManager {
  jpeg_error_mgr pub;  // first: libjpeg sees only this part
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

struct JpegJob {
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  jpeg_progress_mgr progress;
  bool created = false;
  bool invertedCmyk = false;
};

void onJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void ignoreJpegMessage(j_common_ptr, int) {}

void limitScans(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->is_decompressor && d->input_scan_number > kMaxJpegScans) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "스캔이 너무 많습니다");
    std::longjmp(err->jump, 1);
  }
}

// Step 1: the header, and the colour space the rows will come in. C-style: see the file note.
bool beginJpeg(JpegJob* job) {
  job->cinfo.err = jpeg_std_error(&job->err.pub);
  job->err.pub.error_exit = &onJpegError;
  job->err.pub.emit_message = &ignoreJpegMessage;
  job->err.message[0] = '\0';
  if (setjmp(job->err.jump) != 0) return false;
  jpeg_create_decompress(&job->cinfo);
  job->created = true;
  job->cinfo.mem->max_memory_to_use = kMaxJpegWorkingBytes;
  job->progress.progress_monitor = &limitScans;
  job->cinfo.progress = &job->progress;
  jpeg_mem_src(&job->cinfo, job->data, job->size);
  jpeg_read_header(&job->cinfo, TRUE);
  switch (job->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      job->cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      job->cinfo.out_color_space = JCS_CMYK;
      // Adobe programs store four-component JPEGs inverted and say so with their marker.
      job->invertedCmyk = job->cinfo.saw_Adobe_marker != 0;
      break;
    default:
      job->cinfo.out_color_space = JCS_RGB;
      break;
  }
  jpeg_calc_output_dimensions(&job->cinfo);
  return true;
}

// Every row, turned into RGBA in `out` (width * height * 4 bytes); `row` holds one decoded row
// (width * output components bytes). Runs inside decodeJpegRows' jump target.
[[gnu::noinline]] void readJpegRows(JpegJob* job, unsigned char* out, unsigned char* row) {
  jpeg_start_decompress(&job->cinfo);
  const JDIMENSION width = job->cinfo.output_width;
  const int components = job->cinfo.output_components;
  while (job->cinfo.output_scanline < job->cinfo.output_height) {
    JSAMPROW rows[1] = {row};
    // The memory source never suspends; no row means the decoder gave up.
    if (jpeg_read_scanlines(&job->cinfo, rows, 1) != 1) {
      std::snprintf(job->err.message, sizeof job->err.message, "데이터가 끝났습니다");
      std::longjmp(job->err.jump, 1);
    }
    for (JDIMENSION x = 0; x < width; ++x, out += 4) {
      const unsigned char* p = row + static_cast<size_t>(x) * components;
      if (components == 1) {
        out[0] = out[1] = out[2] = p[0];
      } else if (components == 3) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
      } else {
        // No colour management: the plain formula, R = (1 - C) (1 - K).
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!job->invertedCmyk) {
          c = 255 - c;
          m = 255 - m;
          y = 255 - y;
          k = 255 - k;
        }
        out[0] = static_cast<unsigned char>((c * k + 127) / 255);
        out[1] = static_cast<unsigned char>((m * k + 127) / 255);
        out[2] = static_cast<unsigned char>((y * k + 127) / 255);
      }
      out[3] = 0xFF;
    }
  }
  jpeg_finish_decompress(&job->cinfo);
}

// Step 2: the rows. C-style: see the file note.
bool decodeJpegRows(JpegJob* job, unsigned char* out, unsigned char* row) {
  if (setjmp(job->err.jump) != 0) return false;
  readJpegRows(job, out, row);
  return true;
}

class JpegJobGuard {
 public:
  explicit JpegJobGuard(JpegJob& job) : job_(job) {}
  JpegJobGuard(const JpegJobGuard&) = delete;
  JpegJobGuard& operator=(const JpegJobGuard&) = delete;
  ~JpegJobGuard() {
    if (job_.created) jpeg_destroy_decompress(&job_.cinfo);
  }

 private:
  JpegJob& job_;
};

std::unexpected<Error> jpegError(const JpegJob& job) {
  return fail(fmt::sprintf(kJpegFormat, std::string(job.err.message)));
}

}  // namespace

Result<RgbaImage> decodeJPEGImage(std::string_view bytes) {
  JpegJob job;
  job.data = reinterpret_cast<const unsigned char*>(bytes.data());
  job.size = static_cast<unsigned long>(bytes.size());
  JpegJobGuard guard(job);
  if (!beginJpeg(&job)) return jpegError(job);
  auto image = makeRgbaImage(job.cinfo.output_width, job.cinfo.output_height);
  if (!image) return image;
  const int components = job.cinfo.output_components;
  if (components != 1 && components != 3 && components != 4) {
    return fail(fmt::sprintf(kJpegFormat, fmt::sprintf("%d개 색 성분", components)));
  }
  std::vector<unsigned char> row(static_cast<size_t>(job.cinfo.output_width) *
                                 static_cast<size_t>(components));
  if (!decodeJpegRows(&job, image->pixels.data(), row.data())) return jpegError(job);
  return image;
}

}  // namespace tarvex::documents
