// The row buffers of predictor filters, refused before qpdf allocates them.
//
// A Flate or LZW stream with a PNG or TIFF predictor is undone row by row, and qpdf allocates two
// rows of /Columns × /Colors × /BitsPerComponent bits as soon as it builds the filter, before a
// single byte is decoded. A file of a few hundred bytes can name 2^31 columns: about 1.6 GB and
// seconds of clearing memory for each open, however small the stream's data. Three kinds of
// stream are decoded by qpdf on its own: the cross-reference streams while the file is opened,
// the object streams when an object inside them is first asked for, and any stream we decode
// (decodeStreamLimited). The first are checked here from the file's bytes before qpdf reads them,
// the others from their dictionaries once the cross-reference data is known; all with one cap.
// Thread rules: pure functions; each works on the input source or document it is given, which
// the caller does not share with another task meanwhile.
#pragma once

#include <cstdint>
#include <memory>

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"

namespace tarvex::pdf {

// The widest predictor row decoded: far above any real image row (a row of 16 MiB holds two
// million pixels of four 16-bit samples) and far below what a hostile header can ask.
inline constexpr uint64_t kMaxPredictorRowBytes = uint64_t{16} << 20;
// How many cross-reference sections a file's chain is followed through before giving up.
inline constexpr int kMaxCrossReferenceSections = 4096;

// Bytes in one predictor row of a stream with `dictionary`: the largest row named by its
// /DecodeParms (a dictionary, or an array of them beside a filter array); 0 without a predictor.
uint64_t predictorRowBytes(QPDFObjectHandle dictionary);

// Error (tooLarge, "PDF 데이터가 너무 큽니다 (예측 행 %d바이트)") when the stream's predictor row
// passes kMaxPredictorRowBytes.
[[nodiscard]] Status checkStreamPredictor(QPDFObjectHandle stream);

// Follows the cross-reference chain of the file in `input` as qpdf will (the last "startxref" near
// the end, each table's trailer with its /XRefStm and /Prev, each stream's /Prev) and checks the
// dictionary of every cross-reference stream on it. Error (tooLarge) for a row past the cap, or
// (damaged) for predictor parameters given as indirect objects, which cannot be checked before
// the file is read. A chain it cannot follow is no error: qpdf then recovers the file by scanning
// it, which decodes no cross-reference stream. Leaves `input` at an unspecified position.
[[nodiscard]] Status checkCrossReferenceStreams(const std::shared_ptr<InputSource>& input);

// Checks the dictionary of every object stream that `pdf`'s cross-reference data names, before
// any object in them is read. Only for a document whose file has just been read.
[[nodiscard]] Status checkObjectStreams(QPDF& pdf);

}  // namespace tarvex::pdf
