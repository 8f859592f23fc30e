// libjpeg reports errors through a function that must not return: it jumps back with longjmp.
// The jumps stay inside the small C-style steps below, which hold no object with a destructor,
// so no C++ clean-up is ever skipped; the decompressor is destroyed by the caller's guard.
#include "rendering/gray_conversion_jpeg.hpp"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <fmt/printf.h>

namespace tarvex::rendering {
namespace {

constexpr const char* kDctFailed = "JPEG 이미지 해독 실패: %s";
// libjpeg without a backing store refuses images needing more working memory than this.
constexpr long kMaxDctWorkingBytes = 1L << 30;
constexpr int kMaxDctScans = 1000;

struct DctErrorManager {
  jpeg_error_mgr pub;  // first: libjpeg sees only this part
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

struct DctJob {
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  int colorTransform = -1;  // -1: as the file's markers say
  jpeg_decompress_struct cinfo;
  DctErrorManager err;
  jpeg_progress_mgr progress;
  bool created = false;
};

void onDctError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<DctErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void ignoreDctMessage(j_common_ptr, int) {}

// A progressive file may hold any number of scans, each a pass over the whole image.
void limitDctScans(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->is_decompressor && d->input_scan_number > kMaxDctScans) {
    auto* err = reinterpret_cast<DctErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "스캔이 너무 많습니다");
    std::longjmp(err->jump, 1);
  }
}

// Step 1: the header and the colour spaces. C-style: see the file note.
bool beginDct(DctJob* job) {
  job->cinfo.err = jpeg_std_error(&job->err.pub);
  job->err.pub.error_exit = &onDctError;
  job->err.pub.emit_message = &ignoreDctMessage;
  job->err.message[0] = '\0';
  if (setjmp(job->err.jump) != 0) return false;
  jpeg_create_decompress(&job->cinfo);
  job->created = true;
  job->cinfo.mem->max_memory_to_use = kMaxDctWorkingBytes;
  job->progress.progress_monitor = &limitDctScans;
  job->cinfo.progress = &job->progress;
  jpeg_mem_src(&job->cinfo, job->data, job->size);
  jpeg_read_header(&job->cinfo, TRUE);
  const int components = job->cinfo.num_components;
  if (components == 3 && job->colorTransform >= 0) {
    job->cinfo.jpeg_color_space = job->colorTransform != 0 ? JCS_YCbCr : JCS_RGB;
  } else if (components == 4 && job->colorTransform >= 0) {
    job->cinfo.jpeg_color_space = job->colorTransform != 0 ? JCS_YCCK : JCS_CMYK;
  }
  switch (components) {
    case 1:
      job->cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    case 3:
      job->cinfo.out_color_space = JCS_RGB;
      break;
    case 4:
      job->cinfo.out_color_space = JCS_CMYK;
      break;
    default:
      break;
  }
  jpeg_calc_output_dimensions(&job->cinfo);
  return true;
}

[[gnu::noinline]] void readDctRows(DctJob* job, unsigned char* out, size_t rowBytes) {
  jpeg_start_decompress(&job->cinfo);
  while (job->cinfo.output_scanline < job->cinfo.output_height) {
    JSAMPROW rows[1] = {out + static_cast<size_t>(job->cinfo.output_scanline) * rowBytes};
    // The memory source never suspends; no row means the decoder gave up.
    if (jpeg_read_scanlines(&job->cinfo, rows, 1) != 1) {
      std::snprintf(job->err.message, sizeof job->err.message, "데이터가 끝났습니다");
      std::longjmp(job->err.jump, 1);
    }
  }
  jpeg_finish_decompress(&job->cinfo);
}

// Step 2: the rows. C-style: see the file note.
bool decodeDctRows(DctJob* job, unsigned char* out, size_t rowBytes) {
  if (setjmp(job->err.jump) != 0) return false;
  readDctRows(job, out, rowBytes);
  return true;
}

class DctJobGuard {
 public:
  explicit DctJobGuard(DctJob& job) : job_(job) {}
  DctJobGuard(const DctJobGuard&) = delete;
  DctJobGuard& operator=(const DctJobGuard&) = delete;
  ~DctJobGuard() {
    if (job_.created) jpeg_destroy_decompress(&job_.cinfo);
  }

 private:
  DctJob& job_;
};

std::unexpected<Error> dctError(const DctJob& job) {
  return fail(fmt::sprintf(kDctFailed, std::string(job.err.message)));
}

}  // namespace

Result<DctSamples> decodeDctSamples(std::string_view jpeg, std::optional<int> colorTransform,
                                    size_t limit) {
  DctJob job;
  job.data = reinterpret_cast<const unsigned char*>(jpeg.data());
  job.size = static_cast<unsigned long>(jpeg.size());
  job.colorTransform = colorTransform.value_or(-1);
  DctJobGuard guard(job);
  if (!beginDct(&job)) return dctError(job);
  const int components = job.cinfo.output_components;
  if (components != 1 && components != 3 && components != 4) {
    return fail(fmt::sprintf(kDctFailed, fmt::sprintf("%d개 색 성분", components)));
  }
  const uint64_t rowBytes = uint64_t{job.cinfo.output_width} * static_cast<uint64_t>(components);
  const uint64_t total = rowBytes * uint64_t{job.cinfo.output_height};
  if (total == 0) return fail(fmt::sprintf(kDctFailed, "빈 이미지입니다"));
  if (total > limit) return fail(fmt::sprintf(kDctFailed, "이미지가 너무 큽니다"));
  DctSamples out;
  out.width = static_cast<int>(job.cinfo.output_width);
  out.height = static_cast<int>(job.cinfo.output_height);
  out.components = components;
  out.samples.resize(static_cast<size_t>(total));
  if (!decodeDctRows(&job, reinterpret_cast<unsigned char*>(out.samples.data()),
                     static_cast<size_t>(rowBytes))) {
    return dctError(job);
  }
  return out;
}

}  // namespace tarvex::rendering
