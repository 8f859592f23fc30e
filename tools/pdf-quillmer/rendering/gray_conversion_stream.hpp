// Stream data for the gray conversion: filter chains, bounded decoding and Flate re-encoding.
//
// Only streams whose every filter is lossless (LZW, Flate, ASCII85, ASCIIHex, RunLength) are
// decoded and written back; anything else keeps its bytes. Decoding never goes past 512 MiB.
// Thread rules: one QPDF per thread, as for every qpdf call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"

namespace tarvex::rendering {

// The /Filter names of a stream in order ("/FlateDecode"); none when /Filter is malformed.
std::optional<std::vector<std::string>> filterChain(QPDFObjectHandle stream);
bool isLosslessFilter(std::string_view name);

// The decoded data of a stream whose filters are all lossless, within the decode limit.
[[nodiscard]] Result<std::string> decodeLosslessStream(QPDFObjectHandle stream);

// Replaces the stream's data by `data` compressed with Flate: /Filter becomes /FlateDecode,
// /DecodeParms and /DL go.
void storeFlate(QPDFObjectHandle stream, std::string_view data);

}  // namespace tarvex::rendering
