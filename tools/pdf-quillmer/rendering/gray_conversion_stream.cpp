/*
 * Reads and replaces stream data for the gray conversion. decodeLosslessStream takes the filter
 * names from filterChain and refuses the stream before any decoding if one of them is not on the
 * lossless list; storeFlate goes the other way and puts new data into a stream in place.
 */
#include "rendering/gray_conversion_stream.hpp"

#include <array>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include "pdf/qpdf_io.hpp"

namespace tarvex::rendering {
namespace {

constexpr std::array<std::string_view, 5> kLosslessFilters = {
    "/LZWDecode", "/FlateDecode", "/ASCII85Decode", "/ASCIIHexDecode", "/RunLengthDecode"};

}  // namespace

std::optional<std::vector<std::string>> filterChain(QPDFObjectHandle stream) {
  QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
  // No filter is an empty list, which decodes as plain data; an empty optional means the entry is
  // malformed.
  if (filter.isNull()) return std::vector<std::string>{};
  if (filter.isName()) return std::vector<std::string>{filter.getName()};
  if (!filter.isArray()) return std::nullopt;
  std::vector<std::string> names;
  for (QPDFObjectHandle item : filter.aitems()) {
    if (!item.isName()) return std::nullopt;
    names.push_back(item.getName());
  }
  return names;
}

bool isLosslessFilter(std::string_view name) {
  for (std::string_view known : kLosslessFilters) {
    if (name == known) return true;
  }
  return false;
}

Result<std::string> decodeLosslessStream(QPDFObjectHandle stream) {
  auto chain = filterChain(stream);
  if (!chain) return fail(ErrorKind::damaged, "필터 목록을 읽을 수 없습니다");
  for (const std::string& name : *chain) {
    if (!isLosslessFilter(name))
      return fail(ErrorKind::unsupported, "무손실 필터가 아닙니다: " + name);
  }
  return pdf::decodeStreamLimited(stream);
}

void storeFlate(QPDFObjectHandle stream, std::string_view data) {
  std::string compressed;
  Pl_String sink("gray content", nullptr, compressed);
  Pl_Flate flate("gray flate", &sink, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // Flushes the last compressed bytes into the string, which has to be complete before it is
  // handed to the stream.
  flate.finish();
  stream.replaceStreamData(compressed, QPDFObjectHandle::newName("/FlateDecode"),
                           QPDFObjectHandle::newNull());
  QPDFObjectHandle dict = stream.getDict();
  // Both keys described the old data: the parameters of its filters and its decoded length.
  dict.removeKey("/DecodeParms");
  dict.removeKey("/DL");
}

}  // namespace tarvex::rendering
