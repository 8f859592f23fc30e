#include "pdf/qpdf_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/regular_file.hpp"
#include "pdf/block_file_source.hpp"
#include "pdf/file_error_text.hpp"
#include "pdf/page_tree_walk_nodes.hpp"
#include "pdf/predictor_limits.hpp"

namespace tarvex::pdf {
namespace {

// A pipeline end that keeps bytes and throws once more than `limit` arrive.
class LimitedBuffer final : public Pipeline {
 public:
  LimitedBuffer(std::string& out, size_t limit)
      : Pipeline("limited buffer", nullptr), out_(out), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    if (out_.size() + len > limit_) throw std::length_error("stream data exceeds limit");
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}

 private:
  std::string& out_;
  size_t limit_;
};

std::vector<std::string> collectWarnings(QPDF& pdf) {
  std::vector<std::string> out;
  for (const auto& w : pdf.getWarnings()) out.push_back(w.what());
  return out;
}

Result<OpenedPdf> finishOpen(std::unique_ptr<QPDF> pdf, std::shared_ptr<const std::string> buffer) {
  if (auto tree = checkPageTree(*pdf); !tree) return std::unexpected(tree.error());
  // Building qpdf's page list may itself discover damage; keep it inside the validation.
  const auto& pages = pdf->getAllPages();
  if (pages.empty()) return fail(ErrorKind::empty, "PDF에 페이지가 없습니다");
  OpenedPdf opened;
  opened.buffer = std::move(buffer);
  opened.warnings = collectWarnings(*pdf);
  opened.pdf = std::move(pdf);
  return opened;
}

// How far into a file its header may lie; qpdf looks as far.
constexpr size_t kHeaderSearchBytes = 1024;

// The first bytes of a file, for telling why qpdf could not read it; nothing when it cannot be
// read at all (qpdf's own error says why then).
std::optional<std::string> leadingBytes(const std::filesystem::path& path) {
  auto file = openRegularFile(path);
  if (!file) return std::nullopt;
  std::string head(kHeaderSearchBytes, '\0');
  const ssize_t got = ::pread(file->fd.get(), head.data(), head.size(), 0);
  if (got < 0) return std::nullopt;
  head.resize(static_cast<size_t>(got));
  return head;
}

// The error of an input qpdf could not read, told in our words: an empty file and a file that is
// no PDF at all are said as such, not as damage; a damaged PDF keeps qpdf's kind and our text.
Error unreadableError(const std::exception& e, const std::optional<std::string>& head) {
  const auto* qe = dynamic_cast<const QPDFExc*>(&e);
  if (qe != nullptr && qe->getErrorCode() != qpdf_e_password && head) {
    if (head->empty()) return Error{ErrorKind::empty, "내용이 없는 빈 파일입니다"};
    if (head->find("%PDF-") == std::string::npos) {
      return Error{ErrorKind::damaged, "PDF 형식의 파일이 아닙니다"};
    }
  }
  return qpdfError(e);
}

// Each opener reads the file into `pdf` and answers the refusal of the checks made before qpdf
// reads (predictor_limits.hpp), or ok. `head` gives the file's first bytes for telling why qpdf
// could not read it.
template <class Fn, class Head>
Result<OpenedPdf> openWith(Fn&& process, Head&& head,
                           std::shared_ptr<const std::string> buffer = nullptr) {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  try {
    if (Status read = process(*pdf); !read) return std::unexpected(read.error());
    if (Status streams = checkObjectStreams(*pdf); !streams) {
      return std::unexpected(streams.error());
    }
    return finishOpen(std::move(pdf), std::move(buffer));
  } catch (const std::exception& e) {
    return std::unexpected(unreadableError(e, head()));
  }
}

// Reads `source` into `pdf` once its cross-reference streams passed the check.
Status processCheckedSource(QPDF& pdf, const std::shared_ptr<InputSource>& source) {
  if (Status checked = checkCrossReferenceStreams(source); !checked) return checked;
  source->seek(0, SEEK_SET);
  pdf.processInputSource(source);
  return ok();
}

// The error of a failed system call inside qpdf or the standard library, if it was one.
std::optional<std::error_code> systemErrorOf(const std::exception& e) {
  if (const auto* qpdfSystem = dynamic_cast<const QPDFSystemError*>(&e)) {
    return std::error_code(qpdfSystem->getErrno(), std::generic_category());
  }
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) return system->code();
  return std::nullopt;
}

}  // namespace

std::string describeQpdfError(const std::exception& e) {
  // The library's own texts are English ("open x: Permission denied"); callers name the file.
  if (auto code = systemErrorOf(e)) return "파일 입출력 오류: " + fileErrorReason(*code);
  if (const auto* qe = dynamic_cast<const QPDFExc*>(&e)) {
    if (qe->getErrorCode() == qpdf_e_password) return "암호로 보호된 PDF입니다";
    // The library's own words ("unable to find trailer dictionary while recovering damaged
    // file") are English and mean nothing to the user: they go to the log only.
    std::fprintf(stderr, "tarvex: qpdf: %s\n", qe->what());
    return "손상되었거나 올바르지 않은 PDF입니다";
  }
  if (dynamic_cast<const std::length_error*>(&e) != nullptr) {
    return "PDF 데이터가 너무 큽니다";
  }
  return fmt::format("PDF 처리 오류 ({})", e.what());
}

Error qpdfError(const std::exception& e) {
  ErrorKind kind = ErrorKind::failed;
  if (const auto* qe = dynamic_cast<const QPDFExc*>(&e)) {
    kind = qe->getErrorCode() == qpdf_e_password ? ErrorKind::encrypted : ErrorKind::damaged;
  } else if (dynamic_cast<const std::length_error*>(&e) != nullptr) {
    kind = ErrorKind::tooLarge;
  } else if (auto code = systemErrorOf(e)) {
    kind = fileErrorKind(*code);
  }
  return Error{kind, describeQpdfError(e)};
}

Result<OpenedPdf> openPdf(const std::filesystem::path& path) {
  return openWith(
      [&](QPDF& pdf) -> Status {
        // Opened by us, not by qpdf's fopen: a FIFO under a PDF name must fail, not wait.
        auto file = openRegularFile(path);
        if (!file) throw std::system_error(file.error(), path.string());
        {
          // The check reads the same file through a second descriptor: positioned reads leave
          // the stream's own position alone.
          auto check = std::make_shared<BlockFileInputSource>(
              path, OpenedFile{FileDescriptor(::fcntl(file->fd.get(), F_DUPFD_CLOEXEC, 0)),
                               file->identity});
          if (Status checked = checkCrossReferenceStreams(check); !checked) return checked;
        }
        std::FILE* stream = ::fdopen(file->fd.get(), "rb");
        if (stream == nullptr)
          throw std::system_error(errno, std::generic_category(), path.string());
        file->fd.release();  // the stream owns it now
        pdf.processFile(path.c_str(), stream, true);
        return ok();
      },
      [&] { return leadingBytes(path); });
}

Result<OpenedPdf> openPdfLazyFile(const std::filesystem::path& path) {
  // Every later read goes through this one checked descriptor, never through the name again.
  auto file = openRegularFile(path);
  if (!file) return std::unexpected(fileError(path, file.error()));
  auto source = std::make_shared<BlockFileInputSource>(path, std::move(*file));
  auto opened = openWith([&](QPDF& pdf) { return processCheckedSource(pdf, source); },
                         [&] { return leadingBytes(path); });
  if (opened) opened->lazyFile = std::move(source);
  return opened;
}

Result<OpenedPdf> openPdfBlockRead(const std::filesystem::path& path) {
  std::shared_ptr<BlockFileInputSource> source;
  auto opened = openWith(
      [&](QPDF& pdf) {
        source = std::make_shared<BlockFileInputSource>(path);
        return processCheckedSource(pdf, source);
      },
      [&] { return leadingBytes(path); });
  if (opened) opened->blockFile = std::move(source);
  return opened;
}

Result<OpenedPdf> openPdfForPageWalk(const std::filesystem::path& path) {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  try {
    auto source = std::make_shared<BlockFileInputSource>(path);
    if (Status read = processCheckedSource(*pdf, source); !read) {
      return std::unexpected(read.error());
    }
    if (Status streams = checkObjectStreams(*pdf); !streams) {
      return std::unexpected(streams.error());
    }
    OpenedPdf opened;
    opened.warnings = collectWarnings(*pdf);
    opened.pdf = std::move(pdf);
    opened.blockFile = std::move(source);
    return opened;
  } catch (const std::exception& e) {
    return std::unexpected(unreadableError(e, leadingBytes(path)));
  }
}

Result<OpenedPdf> openPdfBytes(std::string bytes, std::string_view description) {
  // qpdf reads memory files in place: keep the buffer alive as long as the QPDF object.
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  const std::string name(description);
  return openWith(
      [&](QPDF& pdf) {
        // The check reads the same bytes in place (a Buffer made this way does not own them).
        Buffer view(reinterpret_cast<unsigned char*>(const_cast<char*>(owned->data())),
                    owned->size());
        auto check = std::make_shared<BufferInputSource>(name, &view);
        if (Status checked = checkCrossReferenceStreams(check); !checked) return checked;
        pdf.processMemoryFile(name.c_str(), owned->data(), owned->size());
        return ok();
      },
      [&] { return std::optional<std::string>(owned->substr(0, kHeaderSearchBytes)); }, owned);
}

Status checkPageTree(QPDF& pdf) {
  QPDFObjectHandle root = pdf.getRoot();
  QPDFObjectHandle pages = root.getKey("/Pages");
  if (!pages.isDictionary()) return fail(ErrorKind::damaged, "PDF 페이지 트리가 없습니다");
  std::set<QPDFObjGen> visited;
  struct Frame {
    QPDFObjectHandle node;
    int depth;
  };
  std::vector<Frame> stack{{pages, 0}};
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    if (frame.depth > kMaxPageTreeDepth) {
      return fail(ErrorKind::tooLarge, "PDF 페이지 트리가 너무 깊습니다");
    }
    if (frame.node.isIndirect() && !visited.insert(frame.node.getObjGen()).second) {
      return fail(ErrorKind::damaged, "PDF 페이지 트리에 순환 참조가 있습니다");
    }
    QPDFObjectHandle kids = frame.node.getKey("/Kids");
    if (!kids.isArray()) continue;
    for (int i = kids.getArrayNItems() - 1; i >= 0; --i) {
      QPDFObjectHandle kid = kids.getArrayItem(i);
      if (!kid.isDictionary()) continue;
      stack.push_back({kid, frame.depth + 1});
    }
  }
  return ok();
}

Result<std::string> decodeStreamLimited(QPDFObjectHandle stream, size_t limit) {
  if (!stream.isStream()) return fail(ErrorKind::damaged, "PDF 스트림이 아닙니다");
  std::string out;
  try {
    // The filter's row buffers are allocated before the first byte is decoded: no output limit
    // can stop them.
    if (Status row = checkStreamPredictor(stream); !row) return std::unexpected(row.error());
  } catch (const std::exception& e) {
    return std::unexpected(qpdfError(e));
  }
  LimitedBuffer sink(out, limit);
  try {
    if (!stream.pipeStreamData(&sink, 0, qpdf_dl_generalized)) {
      return fail(ErrorKind::damaged, "PDF 스트림을 해독하지 못했습니다");
    }
  } catch (const std::exception& e) {
    return std::unexpected(qpdfError(e));
  }
  return out;
}

QPDFObjectHandle inheritedPageAttribute(QPDFObjectHandle page, std::string_view key) {
  return tree_walk::inheritedAttribute(page, key, QPDFObjectHandle::newNull());
}

namespace {

// Applies the options shared by file and memory writes; `writer` is fresh for every write.
void prepareWrite(QPDF& pdf, QPDFWriter& writer, const WriteOptions& options) {
  // The writer decodes every stream whose filters it can write anew (all but a lone
  // /FlateDecode) and would build a hostile predictor's rows for each: refused before it starts.
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    if (object.isStream() && predictorRowBytes(object.getDict()) > kMaxPredictorRowBytes) {
      throw std::length_error("predictor row exceeds limit");
    }
  }
  if (options.forImporter) {
    for (QPDFObjectHandle page : pdf.getAllPages()) {
      QPDFObjectHandle contents = page.getKey("/Contents");
      if (contents.isArray() && contents.isIndirect()) {
        page.replaceKey("/Contents", contents.shallowCopy());
      }
    }
  }
  writer.setObjectStreamMode(options.forImporter ? qpdf_o_disable : qpdf_o_preserve);
  writer.setCompressStreams(options.compressStreams);
  if (!options.minimumVersion.empty()) writer.setMinimumPDFVersion(options.minimumVersion);
}

}  // namespace

Status writePdf(QPDF& pdf, const std::filesystem::path& path, const WriteOptions& options) {
  try {
    QPDFWriter writer(pdf, path.c_str());
    prepareWrite(pdf, writer, options);
    writer.write();
    return ok();
  } catch (const std::exception& e) {
    // A full disk or a folder that went away: the file that could not be written is named.
    const std::string cause =
        systemErrorOf(e) ? fileErrorText(path, *systemErrorOf(e)) : describeQpdfError(e);
    return fail(qpdfError(e).kind, fmt::format("PDF를 저장하지 못했습니다: {}", cause));
  }
}

Result<std::string> writePdfBytes(QPDF& pdf, const WriteOptions& options) {
  try {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    prepareWrite(pdf, writer, options);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    if (!buffer) return std::string();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& e) {
    return fail(qpdfError(e).kind,
                fmt::format("PDF를 저장하지 못했습니다: {}", describeQpdfError(e)));
  }
}

}  // namespace tarvex::pdf
