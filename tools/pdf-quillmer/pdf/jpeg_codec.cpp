/*
 * Decodes and encodes JPEG data in memory through libjpeg. A decode has two steps that share one
 * heap-allocated JpegDecodeJob: JpegDecoder::open reads the header and fixes the output size and
 * colours, then readRows produces the samples; decodeJpeg does both and returns the whole image.
 * An encode runs in one go on a JpegEncodeJob. Each C-style step sets its own jump target before
 * it calls libjpeg, and a failure comes back as false with the text left in the job's error
 * manager, from which the C++ callers build the error.
 */
#include "pdf/jpeg_codec.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

// jpeglib.h needs size_t and FILE declared first, jerror.h needs jpeglib.h.
#include <jpeglib.h>
// clang-format off
#include <jerror.h>
// clang-format on

#include <fmt/printf.h>

namespace tarvex::pdf {

// libjpeg holds a pointer to `pub`, and the error callbacks cast it back to the whole struct,
// which works only while `pub` is the first member.
struct JpegErrorManager {
  jpeg_error_mgr pub;  // first: libjpeg sees only this part
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Everything one decode needs between its steps. `cinfo` points at `err` and `progress` in the
// same object, so a job must stay at one address: copying is deleted, and JpegDecoder moves only
// the pointer to it. `data` is borrowed from the caller.
struct JpegDecodeJob {
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  int colorTransform = -1;  // -1: as the file's markers say
  uint32_t atLeastWidth = 0;
  uint32_t atLeastHeight = 0;
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  jpeg_progress_mgr progress;
  bool created = false;
  std::vector<unsigned char> row;  // one decoded row, for readRows with a row function

  JpegDecodeJob() = default;
  JpegDecodeJob(const JpegDecodeJob&) = delete;
  JpegDecodeJob& operator=(const JpegDecodeJob&) = delete;
  ~JpegDecodeJob() {
    // Before jpeg_create_decompress has succeeded `cinfo` is uninitialised, so destroying it then
    // would follow garbage pointers.
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

namespace {

using RowFn = std::function<void(const unsigned char* row)>;

constexpr const char* kTooManyScans = "스캔이 너무 많습니다";
constexpr const char* kDataEnded = "데이터가 끝났습니다";
constexpr const char* kComponentsFormat = "%d개 색 성분";
constexpr const char* kTooLarge = "이미지가 너무 큽니다";
constexpr const char* kEmptyImage = "빈 이미지입니다";
constexpr const char* kBadInput = "JPEG로 만들 그림이 올바르지 않습니다";

// Replaces libjpeg's default error_exit, which would end the process. The text is formatted before
// the jump, while the error's parameters are still at hand.
void onJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// libjpeg sends warnings and trace messages here. The default would print warnings to stderr and
// count them in num_warnings; with this function, data libjpeg can recover from decodes without
// any report.
void ignoreJpegMessage(j_common_ptr, int) {}

void setUpErrors(j_common_ptr cinfo, JpegErrorManager& err) {
  // jpeg_std_error fills in the whole table, so the two replacements must come after it.
  cinfo->err = jpeg_std_error(&err.pub);
  err.pub.error_exit = &onJpegError;
  err.pub.emit_message = &ignoreJpegMessage;
  err.message[0] = '\0';
}

// A progressive file may hold any number of scans, each a pass over the whole image.
void limitScans(j_common_ptr cinfo) {
  // The monitor receives the common part of the struct; is_decompressor confirms that the cast is
  // right before decoder fields are read. Scan 1000 still passes, and 1001 stops the decode.
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->is_decompressor && d->input_scan_number > kJpegMaxScans) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "%s", kTooManyScans);
    std::longjmp(err->jump, 1);
  }
}

// The scale denominator (8, 4, 2 or 1: the scales libjpeg-turbo decodes with SIMD) whose output
// is the smallest that still covers the wanted size; libjpeg rounds scaled sizes up.
unsigned scaleDenominatorFor(uint32_t width, uint32_t height, uint32_t wantWidth,
                             uint32_t wantHeight) {
  // For a 100 x 60 image and a wanted 14 x 8, denominator 8 gives 13 x 8, too narrow, and 4 gives
  // 25 x 15, which is returned. A wanted size of 0 is met at any scale, so one side may be left
  // open.
  for (unsigned denom = 8; denom > 1; denom /= 2) {
    if ((width + denom - 1) / denom >= wantWidth && (height + denom - 1) / denom >= wantHeight) {
      return denom;
    }
  }
  return 1;
}

// Step 1 of a decode: the header and the colour spaces. C-style: see the header's note.
bool beginDecode(JpegDecodeJob* job) {
  setUpErrors(reinterpret_cast<j_common_ptr>(&job->cinfo), job->err);
  // Set before the create call, which can itself fail. After a jump, control returns here a second
  // time with a non-zero value.
  if (setjmp(job->err.jump) != 0) return false;
  jpeg_create_decompress(&job->cinfo);
  job->created = true;
  // The memory manager exists only once the create call has made it, and that call also clears
  // `cinfo`, so this limit and the progress pointer cannot be set earlier.
  job->cinfo.mem->max_memory_to_use = kJpegMaxWorkingBytes;
  job->progress.progress_monitor = &limitScans;
  job->cinfo.progress = &job->progress;
  jpeg_mem_src(&job->cinfo, job->data, job->size);
  jpeg_read_header(&job->cinfo, TRUE);
  const int components = job->cinfo.num_components;
  // The caller's transform overrides libjpeg's guess from the markers. It has to be set after the
  // header is read, which fills in that guess, and before decompression starts, which picks the
  // colour converter. Any value above 0 counts as a transform; one-component images ignore it.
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
    // Other counts keep libjpeg's default here, and `open` turns them away afterwards.
    default:
      break;
  }
  if (job->atLeastWidth > 0 || job->atLeastHeight > 0) {
    job->cinfo.scale_num = 1;
    job->cinfo.scale_denom = scaleDenominatorFor(job->cinfo.image_width, job->cinfo.image_height,
                                                 job->atLeastWidth, job->atLeastHeight);
  }
  // Fills output_width, output_height and output_components without starting the decode, so the
  // caller can size its buffers and the caps can be checked first.
  jpeg_calc_output_dimensions(&job->cinfo);
  return true;
}

// Every row into `out`, or through `onRow` when it is set. Runs inside decodeRows' jump target.
[[gnu::noinline]] void readRowsInside(JpegDecodeJob* job, unsigned char* out, size_t rowBytes,
                                      const RowFn* onRow) {
  // This loop has a function of its own, kept out of line, because locals changed after setjmp in
  // the function that called it are indeterminate after a longjmp. In callback mode every row
  // lands in the same buffer, so `onRow` must copy what it wants to keep.
  jpeg_start_decompress(&job->cinfo);
  while (job->cinfo.output_scanline < job->cinfo.output_height) {
    unsigned char* target = onRow != nullptr
                                ? job->row.data()
                                : out + static_cast<size_t>(job->cinfo.output_scanline) * rowBytes;
    JSAMPROW rows[1] = {target};
    // The memory source never suspends; no row means the decoder gave up.
    if (jpeg_read_scanlines(&job->cinfo, rows, 1) != 1) {
      std::snprintf(job->err.message, sizeof job->err.message, "%s", kDataEnded);
      std::longjmp(job->err.jump, 1);
    }
    if (onRow != nullptr) (*onRow)(target);
  }
  jpeg_finish_decompress(&job->cinfo);
}

// Step 2 of a decode: the rows. C-style: see the header's note.
bool decodeRows(JpegDecodeJob* job, unsigned char* out, size_t rowBytes, const RowFn* onRow) {
  // A new jump target is needed because the one set in beginDecode died when that function
  // returned; jumping to it would be undefined behaviour.
  if (setjmp(job->err.jump) != 0) return false;
  readRowsInside(job, out, rowBytes, onRow);
  return true;
}

// libjpeg's own failure: out of working memory is an image too large for the cap.
Error decodeError(const JpegDecodeJob& job) {
  const ErrorKind kind =
      job.err.pub.msg_code == JERR_OUT_OF_MEMORY ? ErrorKind::tooLarge : ErrorKind::damaged;
  return Error{kind, std::string(job.err.message)};
}

Status checkPixels(uint64_t width, uint64_t height) {
  // The 64-bit parameters keep the product from wrapping: 60000 x 60000 is 3,600,000,000 and is
  // refused, while exactly 400,000,000 passes.
  if (width * height > kJpegMaxPixels) return fail(ErrorKind::tooLarge, kTooLarge);
  return ok();
}

// `buffer` and `size` start at null and 0, which tells jpeg_mem_dest to allocate the output
// itself. It uses malloc, hence std::free rather than delete.
struct JpegEncodeJob {
  jpeg_compress_struct cinfo;
  JpegErrorManager err;
  bool created = false;
  unsigned char* buffer = nullptr;  // libjpeg's memory destination, freed here
  unsigned long size = 0;

  JpegEncodeJob() = default;
  JpegEncodeJob(const JpegEncodeJob&) = delete;
  JpegEncodeJob& operator=(const JpegEncodeJob&) = delete;
  ~JpegEncodeJob() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
};

// The whole encode. C-style: see the header's note.
bool encodeRows(JpegEncodeJob* job, const JpegEncodeInput* in) {
  setUpErrors(reinterpret_cast<j_common_ptr>(&job->cinfo), job->err);
  if (setjmp(job->err.jump) != 0) return false;
  jpeg_create_compress(&job->cinfo);
  job->created = true;
  job->cinfo.mem->max_memory_to_use = kJpegMaxWorkingBytes;
  jpeg_mem_dest(&job->cinfo, &job->buffer, &job->size);
  job->cinfo.image_width = static_cast<JDIMENSION>(in->width);
  job->cinfo.image_height = static_cast<JDIMENSION>(in->height);
  job->cinfo.input_components = in->components;
  job->cinfo.in_color_space = in->components == 1   ? JCS_GRAYSCALE
                              : in->components == 3 ? JCS_RGB
                                                    : JCS_CMYK;
  // Derives the stored colour space from in_color_space, so the input fields come first. It also
  // resets the coding options and allocates comp_info, so the settings below must follow it.
  jpeg_set_defaults(&job->cinfo);
  // Four components are stored as CMYK with the Adobe marker, as Adobe programs write them.
  if (in->components == 4) jpeg_set_colorspace(&job->cinfo, JCS_CMYK);
  job->cinfo.arith_code = in->arithmeticCoding ? TRUE : FALSE;
  // TRUE limits the quantisation values to 255, as baseline JPEG requires.
  jpeg_set_quality(&job->cinfo, in->quality, TRUE);
  // For RGB input the defaults store colour at half resolution each way; factors of 1 for each
  // component turn that off.
  if (in->fullResolutionColour) {
    for (int c = 0; c < job->cinfo.num_components; ++c) {
      job->cinfo.comp_info[c].h_samp_factor = 1;
      job->cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  jpeg_start_compress(&job->cinfo, TRUE);
  const size_t rowBytes = static_cast<size_t>(in->width) * static_cast<size_t>(in->components);
  while (job->cinfo.next_scanline < job->cinfo.image_height) {
    // libjpeg's row type is not const, but the encoder only reads the samples.
    JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(
        in->samples.data() + static_cast<size_t>(job->cinfo.next_scanline) * rowBytes));
    jpeg_write_scanlines(&job->cinfo, &row, 1);
  }
  // Writes the end of the file and stores the final address and length in `buffer` and `size`, so
  // neither is ready to use before this call.
  jpeg_finish_compress(&job->cinfo);
  return true;
}

}  // namespace

Result<JpegDecoder> JpegDecoder::open(std::string_view jpeg, const JpegDecodeOptions& options) {
  // On the heap, so that the addresses libjpeg keeps stay valid when the decoder is moved.
  auto job = std::make_unique<JpegDecodeJob>();
  job->data = reinterpret_cast<const unsigned char*>(jpeg.data());
  job->size = static_cast<unsigned long>(jpeg.size());
  // An unset option becomes -1, which beginDecode reads as leaving the choice to the markers.
  job->colorTransform = options.colorTransform.value_or(-1);
  job->atLeastWidth = options.atLeastWidth;
  job->atLeastHeight = options.atLeastHeight;
  if (!beginDecode(job.get())) return std::unexpected(decodeError(*job));
  const int components = job->cinfo.output_components;
  if (components != 1 && components != 3 && components != 4) {
    return fail(ErrorKind::unsupported, fmt::sprintf(kComponentsFormat, components));
  }
  return JpegDecoder(std::move(job));
}

JpegDecoder::JpegDecoder(std::unique_ptr<JpegDecodeJob> job) : job_(std::move(job)) {}
// Defaulted here because the header only declares JpegDecodeJob, and unique_ptr needs the full
// type to delete it. A moved-from decoder holds no job, so its accessors must not be called.
JpegDecoder::JpegDecoder(JpegDecoder&&) noexcept = default;
JpegDecoder& JpegDecoder::operator=(JpegDecoder&&) noexcept = default;
JpegDecoder::~JpegDecoder() = default;

uint32_t JpegDecoder::width() const {
  return job_->cinfo.output_width;
}

uint32_t JpegDecoder::height() const {
  return job_->cinfo.output_height;
}

int JpegDecoder::components() const {
  return job_->cinfo.output_components;
}

bool JpegDecoder::adobeMarker() const {
  return job_->cinfo.saw_Adobe_marker != 0;
}

Status JpegDecoder::readRows(unsigned char* out, size_t rowBytes) {
  if (auto checked = checkPixels(width(), height()); !checked) return checked;
  if (!decodeRows(job_.get(), out, rowBytes, nullptr)) return std::unexpected(decodeError(*job_));
  return ok();
}

Status JpegDecoder::readRows(const RowFn& onRow) {
  if (auto checked = checkPixels(width(), height()); !checked) return checked;
  // Allocated before decodeRows sets its jump target, so no longjmp can cross the vector's work.
  // The pixel check above also bounds this size.
  job_->row.assign(static_cast<size_t>(width()) * static_cast<size_t>(components()), 0);
  if (!decodeRows(job_.get(), nullptr, 0, &onRow)) return std::unexpected(decodeError(*job_));
  return ok();
}

Result<JpegSamples> decodeJpeg(std::string_view jpeg, const JpegDecodeOptions& options,
                               size_t maxSampleBytes) {
  auto decoder = JpegDecoder::open(jpeg, options);
  if (!decoder) return std::unexpected(decoder.error());
  const uint64_t rowBytes =
      uint64_t{decoder->width()} * static_cast<uint64_t>(decoder->components());
  const uint64_t total = rowBytes * uint64_t{decoder->height()};
  if (total == 0) return fail(ErrorKind::empty, kEmptyImage);
  // The limits are checked before the resize below, so a small file that announces a huge size
  // costs no sample memory. A 16 x 16 RGB image needs 768 bytes and is refused at a limit of 767.
  if (auto checked = checkPixels(decoder->width(), decoder->height()); !checked) {
    return std::unexpected(checked.error());
  }
  if (total > maxSampleBytes) return fail(ErrorKind::tooLarge, kTooLarge);
  JpegSamples out;
  out.width = static_cast<int>(decoder->width());
  out.height = static_cast<int>(decoder->height());
  out.components = decoder->components();
  out.adobeMarker = decoder->adobeMarker();
  out.samples.resize(static_cast<size_t>(total));
  if (auto read = decoder->readRows(reinterpret_cast<unsigned char*>(out.samples.data()),
                                    static_cast<size_t>(rowBytes));
      !read) {
    return std::unexpected(read.error());
  }
  return out;
}

Result<std::string> encodeJpeg(const JpegEncodeInput& input) {
  // The shape is tested first, so a negative size never reaches the casts to size_t, where it
  // would turn into a huge number. Samples beyond the needed count are ignored.
  const bool validShape = input.width > 0 && input.height > 0 &&
                          (input.components == 1 || input.components == 3 || input.components == 4);
  if (!validShape || input.samples.size() < static_cast<size_t>(input.width) *
                                                static_cast<size_t>(input.height) *
                                                static_cast<size_t>(input.components)) {
    return fail(ErrorKind::invalidArgument, kBadInput);
  }
  JpegEncodeJob job;
  if (!encodeRows(&job, &input)) return fail(ErrorKind::damaged, std::string(job.err.message));
  // Copies the bytes out before the job's destructor frees them.
  return std::string(reinterpret_cast<const char*>(job.buffer), job.size);
}

}  // namespace tarvex::pdf
