/*
 * Reads, extends and replaces page content at object level, turning qpdf exceptions into error
 * results. Prepending and appending share one routine that wraps old and new streams in a fresh
 * array, while replacing encodes the bytes first and then swaps /Contents. Reading spends one byte
 * limit across the parts of a page. The changes stay in the QPDF object in memory; writing the
 * document is left to the caller.
 */
#include "pageimport/page_content.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

namespace tarvex::pageimport {
namespace {

enum class Placement { before, after };

// Builds a new array rather than editing the old one, because several pages may refer to the same
// array object. /Contents is replaced as the last step, so an error leaves the page as it was.
Status addContentStream(QPDF& pdf, QPDFObjectHandle page, std::string_view bytes, Placement where) {
  QPDFObjectHandle fresh;
  try {
    // Written uncompressed here; the document writer compresses every stream on the way out.
    fresh = pdf.newStream(std::string(bytes));
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
  QPDFObjectHandle contents;
  try {
    contents = page.getKey("/Contents");
    // Null covers a missing key and a reference to an object that does not exist; either way the
    // new stream becomes the whole content.
    if (contents.isNull()) {
      page.replaceKey("/Contents", fresh);
      return ok();
    }
    // Touching the type resolves the reference; a damaged object throws here.
    (void)contents.getTypeCode();
  } catch (const std::exception& e) {
    return failWrapped("기존 내용 읽기 실패", pdf::qpdfError(e));
  }
  if (contents.isArray()) {
    auto copy = derefContentArray(contents);
    if (!copy) return std::unexpected(copy.error());
    std::vector<QPDFObjectHandle> items = copy->getArrayAsVector();
    if (where == Placement::before) {
      // With existing parts [A B] and new stream N, `before` gives [N A B] and `after` gives [A B
      // N].
      items.insert(items.begin(), fresh);
    } else {
      items.push_back(fresh);
    }
    page.replaceKey("/Contents", QPDFObjectHandle::newArray(items));
    return ok();
  }
  if (contents.isStream()) {
    // Array elements can hold a stream only by reference, so a stream without an object number
    // cannot be listed beside the new one.
    if (!contents.isIndirect()) return fail(ErrorKind::damaged, "기존 내용 참조가 없습니다");
    std::vector<QPDFObjectHandle> items = where == Placement::before
                                              ? std::vector<QPDFObjectHandle>{fresh, contents}
                                              : std::vector<QPDFObjectHandle>{contents, fresh};
    page.replaceKey("/Contents", QPDFObjectHandle::newArray(items));
    return ok();
  }
  return fail(ErrorKind::unsupported, "기존 내용 형식을 덧붙일 수 없습니다");
}

}  // namespace

Result<std::optional<std::string>> readPageContent(QPDFObjectHandle page, size_t limit) {
  try {
    QPDFObjectHandle contents = page.getKey("/Contents");
    std::vector<QPDFObjectHandle> parts;
    if (contents.isStream()) {
      parts.push_back(contents);
    } else if (contents.isArray()) {
      // Anything but a stream inside the array carries no content; readers skip it too.
      for (QPDFObjectHandle item : contents.getArrayAsVector()) {
        if (item.isStream()) parts.push_back(item);
      }
    }
    // Also reached when /Contents has another type or its array holds no stream. A page with an
    // empty stream differs: it returns an empty string, not nullopt.
    if (parts.empty()) return std::optional<std::string>{};
    std::string joined;
    for (QPDFObjectHandle part : parts) {
      // Each part gets what the earlier ones left: with a limit of 100 and 60 bytes joined, 40
      // remain. Line feeds can push the joined size past the limit, say to 101, and std::min then
      // yields 0 instead of letting the unsigned subtraction wrap to a huge allowance.
      auto data = pdf::decodeStreamLimited(part, limit - std::min(limit, joined.size()));
      if (!data) return std::unexpected(data.error());
      // Without the separator, "0 0 m" and "10 10 l" would fuse into "m10".
      if (!joined.empty()) joined += '\n';
      joined += *data;
    }
    return std::optional<std::string>{std::move(joined)};
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

Result<QPDFObjectHandle> derefContentArray(QPDFObjectHandle contents) {
  try {
    if (!contents.isArray()) return fail(ErrorKind::damaged, "내용 배열이 아닙니다");
    // Only the array is new; its elements still refer to the same streams.
    return QPDFObjectHandle::newArray(contents.getArrayAsVector());
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

Status prependPageContentStream(QPDF& pdf, QPDFObjectHandle page, std::string_view bytes) {
  return addContentStream(pdf, page, bytes, Placement::before);
}

Status appendPageContentStream(QPDF& pdf, QPDFObjectHandle page, std::string_view bytes) {
  return addContentStream(pdf, page, bytes, Placement::after);
}

Status setPageContentStream(QPDF& pdf, QPDFObjectHandle page, std::string_view bytes) {
  try {
    // Encoded now rather than by the writer: the stream carries /FlateDecode whatever options
    // the document is later written with.
    std::string encoded;
    {
      Pl_String sink("content", nullptr, encoded);
      Pl_Flate deflate("content-flate", &sink, Pl_Flate::a_deflate);
      deflate.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
      // Flushes the compressor's remaining output into `encoded`; without it the stream data would
      // be cut short.
      deflate.finish();
    }
    // A new indirect object; the old content objects stay, unreferenced.
    QPDFObjectHandle stream = pdf.newStream();
    stream.replaceStreamData(encoded, QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
    // Runs after encoding has succeeded, so a failure up to here leaves the old content in place.
    page.replaceKey("/Contents", stream);
    page.removeKey("/Thumb");
    return ok();
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

Result<int> normalizeJoinIndirectContents(QPDF& pdf) {
  std::vector<QPDFObjectHandle> pages;
  try {
    pages = pdf.getAllPages();
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
  int changed = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    const int pageNo = static_cast<int>(i) + 1;
    QPDFObjectHandle page = pages[i];
    QPDFObjectHandle contents;
    try {
      // Thrown so that the catch below reports it with the page number, like a qpdf failure.
      if (!page.isDictionary()) throw std::runtime_error("not a dictionary");
      contents = page.getKey("/Contents");
    } catch (const std::exception& e) {
      return fail(pdf::qpdfError(e).kind,
                  fmt::format("{}페이지 사전 읽기 실패: {}", pageNo, pdf::describeQpdfError(e)));
    }
    if (!contents.isIndirect()) continue;
    try {
      // A reference to a single stream is already the normal form and stays. A failure on a later
      // page does not undo pages changed earlier.
      if (!contents.isArray()) continue;
      page.replaceKey("/Contents", QPDFObjectHandle::newArray(contents.getArrayAsVector()));
      ++changed;
    } catch (const std::exception& e) {
      return fail(pdf::qpdfError(e).kind, fmt::format("{}페이지 콘텐츠 참조 해석 실패: {}", pageNo,
                                                      pdf::describeQpdfError(e)));
    }
  }
  return changed;
}

}  // namespace tarvex::pageimport
