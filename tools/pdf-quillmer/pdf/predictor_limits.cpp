#include "pdf/predictor_limits.hpp"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFXRefEntry.hh>

namespace tarvex::pdf {
namespace {

constexpr const char* kRowTooLong = "PDF 데이터가 너무 큽니다 (예측 필터의 행이 너무 깁니다)";
constexpr const char* kIndirectParameters =
    "손상되었거나 올바르지 않은 PDF입니다 (교차 참조 스트림의 해독 매개변수가 간접 객체입니다)";

// qpdf looks for "startxref" in the last kilobyte of the file; a wider window finds every
// occurrence qpdf finds (the last one wins in both) and costs one read.
constexpr qpdf_offset_t kStartxrefWindowBytes = 4096;
// The longest digit run taken as an offset (beyond it no file has such an offset).
constexpr size_t kMaxOffsetDigits = 18;
// A cross-reference table's entries are 20 bytes; some writers end them one byte short or long.
constexpr std::initializer_list<qpdf_offset_t> kEntryWidths = {20, 19, 21};
constexpr const char* kPredictorKeys[] = {"/Predictor", "/Columns", "/Colors", "/BitsPerComponent"};

bool isPdfSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

uint64_t saturatingProduct(uint64_t a, uint64_t b) {
  return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

int64_t integerOr(QPDFObjectHandle dictionary, const char* key, int64_t fallback) {
  QPDFObjectHandle value = dictionary.getKey(key);
  return value.isInteger() ? value.getIntValue() : fallback;
}

uint64_t rowBytesOf(QPDFObjectHandle parameters) {
  if (!parameters.isDictionary()) return 0;
  // 1 (or none) is no predictor; 2 is TIFF's, 10 to 15 the PNG ones. Others are refused by qpdf
  // only when it builds the filter, so they are measured too.
  if (integerOr(parameters, "/Predictor", 1) < 2) return 0;
  const int64_t columns = integerOr(parameters, "/Columns", 1);
  const int64_t colours = integerOr(parameters, "/Colors", 1);
  const int64_t bits = integerOr(parameters, "/BitsPerComponent", 8);
  // qpdf refuses these before it allocates anything.
  if (columns <= 0 || colours <= 0 || bits <= 0) return 0;
  const uint64_t rowBits = saturatingProduct(
      saturatingProduct(static_cast<uint64_t>(columns), static_cast<uint64_t>(colours)),
      static_cast<uint64_t>(bits));
  return rowBits == UINT64_MAX ? UINT64_MAX : (rowBits + 7) / 8;
}

std::vector<QPDFObjectHandle> parameterList(QPDFObjectHandle dictionary) {
  QPDFObjectHandle parameters = dictionary.getKey("/DecodeParms");
  if (!parameters.isArray()) return {parameters};
  return parameters.getArrayAsVector();
}

// Indirect parameters of a cross-reference stream would be read through the very table the
// stream is building: their values are not known here, so they are not taken on trust.
bool hasIndirectParameters(QPDFObjectHandle dictionary) {
  if (dictionary.getKey("/DecodeParms").isIndirect()) return true;
  for (QPDFObjectHandle parameters : parameterList(dictionary)) {
    if (parameters.isIndirect()) return true;
    if (!parameters.isDictionary()) continue;
    for (const char* key : kPredictorKeys) {
      if (parameters.getKey(key).isIndirect()) return true;
    }
  }
  return false;
}

Status checkRow(QPDFObjectHandle dictionary) {
  if (predictorRowBytes(dictionary) > kMaxPredictorRowBytes) {
    return fail(ErrorKind::tooLarge, kRowTooLong);
  }
  return ok();
}

std::string readAt(InputSource& input, qpdf_offset_t offset, size_t count) {
  input.seek(offset, SEEK_SET);
  std::string out(count, '\0');
  out.resize(input.read(out.data(), count));
  return out;
}

// The offset after the last "startxref" that is followed by a number, as qpdf takes it.
std::optional<qpdf_offset_t> startxrefOffset(InputSource& input) {
  input.seek(0, SEEK_END);
  const qpdf_offset_t end = input.tell();
  const qpdf_offset_t start = std::max<qpdf_offset_t>(0, end - kStartxrefWindowBytes);
  const std::string tail = readAt(input, start, static_cast<size_t>(end - start));
  constexpr std::string_view kKeyword = "startxref";
  for (size_t at = tail.rfind(kKeyword); at != std::string::npos;
       at = at == 0 ? std::string::npos : tail.rfind(kKeyword, at - 1)) {
    size_t first = at + kKeyword.size();
    while (first < tail.size() && isPdfSpace(tail[first])) ++first;
    size_t last = first;
    while (last < tail.size() && isDigit(tail[last])) ++last;
    if (last == first || last - first > kMaxOffsetDigits) continue;
    return std::stoll(tail.substr(first, last - first));
  }
  return std::nullopt;
}

// The object that `parse` reads at the input's position, its indirect references made in
// `scratch` (where they resolve to null).
QPDFObjectHandle parseObject(const std::shared_ptr<InputSource>& input, QPDFTokenizer& tokenizer,
                             QPDF& scratch) {
  bool empty = false;
  return QPDFObjectHandle::parse(input, "cross-reference check", tokenizer, empty, nullptr,
                                 &scratch);
}

// The dictionary of the object "N G obj << … >>" at `offset`; null when there is none.
QPDFObjectHandle dictionaryAt(const std::shared_ptr<InputSource>& input, qpdf_offset_t offset,
                              QPDF& scratch) {
  input->seek(offset, SEEK_SET);
  QPDFTokenizer tokenizer;
  const auto number = tokenizer.readToken(input, "", true);
  const auto generation = tokenizer.readToken(input, "", true);
  const auto keyword = tokenizer.readToken(input, "", true);
  if (!number.isInteger() || !generation.isInteger() || !keyword.isWord("obj")) {
    return QPDFObjectHandle::newNull();
  }
  QPDFObjectHandle object = parseObject(input, tokenizer, scratch);
  return object.isDictionary() ? object : QPDFObjectHandle::newNull();
}

// Whether the line at `offset` starts a subsection ("first count" and the end of the line) or
// the trailer: where a table's entries end.
bool startsSubsectionOrTrailer(InputSource& input, qpdf_offset_t offset) {
  const std::string line = readAt(input, offset, 64);
  size_t at = 0;
  while (at < line.size() && isPdfSpace(line[at])) ++at;
  if (line.compare(at, 7, "trailer") == 0) return true;
  for (int number = 0; number < 2; ++number) {
    const size_t first = at;
    while (at < line.size() && isDigit(line[at])) ++at;
    if (at == first) return false;
    const size_t digitsEnd = at;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (number == 0 && at == digitsEnd) return false;
  }
  return at < line.size() && (line[at] == '\r' || line[at] == '\n');
}

// The trailer dictionary of the table whose "xref" keyword ends at `offset`; null when the table
// cannot be followed to it.
QPDFObjectHandle tableTrailer(const std::shared_ptr<InputSource>& input, qpdf_offset_t offset,
                              QPDF& scratch) {
  for (int subsection = 0; subsection < kMaxCrossReferenceSections; ++subsection) {
    input->seek(offset, SEEK_SET);
    QPDFTokenizer tokenizer;
    const auto first = tokenizer.readToken(input, "", true);
    if (first.isWord("trailer")) return parseObject(input, tokenizer, scratch);
    const auto count = tokenizer.readToken(input, "", true);
    if (!first.isInteger() || !count.isInteger()) break;
    const long long entries = std::stoll(count.getValue());
    if (entries < 0 || entries > (int64_t{1} << 40)) break;
    input->findAndSkipNextEOL();
    const qpdf_offset_t start = input->tell();
    const auto width = std::find_if(kEntryWidths.begin(), kEntryWidths.end(), [&](qpdf_offset_t w) {
      return startsSubsectionOrTrailer(*input, start + entries * w);
    });
    if (width != kEntryWidths.end()) {
      offset = start + entries * *width;
      continue;
    }
    // Entries of uneven length: one line each, as qpdf reads them.
    input->seek(start, SEEK_SET);
    for (long long entry = 0; entry < entries; ++entry) input->findAndSkipNextEOL();
    offset = input->tell();
  }
  return QPDFObjectHandle::newNull();
}

Status checkCrossReferenceStream(QPDFObjectHandle dictionary) {
  if (hasIndirectParameters(dictionary)) return fail(ErrorKind::damaged, kIndirectParameters);
  return checkRow(dictionary);
}

bool isCrossReferenceStream(QPDFObjectHandle dictionary) {
  return dictionary.isDictionary() && dictionary.getKey("/Type").isNameAndEquals("/XRef");
}

qpdf_offset_t integerKey(QPDFObjectHandle dictionary, const char* key) {
  QPDFObjectHandle value = dictionary.getKey(key);
  return value.isInteger() ? static_cast<qpdf_offset_t>(value.getIntValue()) : 0;
}

}  // namespace

uint64_t predictorRowBytes(QPDFObjectHandle dictionary) {
  if (!dictionary.isDictionary()) return 0;
  uint64_t widest = 0;
  for (QPDFObjectHandle parameters : parameterList(dictionary)) {
    widest = std::max(widest, rowBytesOf(parameters));
  }
  return widest;
}

Status checkStreamPredictor(QPDFObjectHandle stream) {
  if (!stream.isStream()) return ok();
  return checkRow(stream.getDict());
}

Status checkCrossReferenceStreams(const std::shared_ptr<InputSource>& input) {
  try {
    std::optional<qpdf_offset_t> offset = startxrefOffset(*input);
    if (!offset) return ok();
    QPDF scratch;
    scratch.setSuppressWarnings(true);
    scratch.emptyPDF();
    std::set<qpdf_offset_t> seen;
    for (int section = 0; *offset > 0 && section < kMaxCrossReferenceSections; ++section) {
      if (!seen.insert(*offset).second) break;
      // qpdf forgives a start that misses the keyword by some white space.
      qpdf_offset_t at = *offset;
      const std::string lead = readAt(*input, at, 256);
      size_t skipped = 0;
      while (skipped < lead.size() && isPdfSpace(lead[skipped])) ++skipped;
      at += static_cast<qpdf_offset_t>(skipped);
      const std::string head = lead.substr(std::min(skipped, lead.size()), 5);
      if (head.size() == 5 && head.starts_with("xref") && isPdfSpace(head[4])) {
        QPDFObjectHandle trailer = tableTrailer(input, at + 4, scratch);
        if (!trailer.isDictionary()) break;
        if (const qpdf_offset_t stream = integerKey(trailer, "/XRefStm"); stream > 0) {
          QPDFObjectHandle dictionary = dictionaryAt(input, stream, scratch);
          if (isCrossReferenceStream(dictionary)) {
            if (auto checked = checkCrossReferenceStream(dictionary); !checked) return checked;
          }
        }
        *offset = integerKey(trailer, "/Prev");
        continue;
      }
      QPDFObjectHandle dictionary = dictionaryAt(input, *offset, scratch);
      if (!isCrossReferenceStream(dictionary)) break;
      if (auto checked = checkCrossReferenceStream(dictionary); !checked) return checked;
      *offset = integerKey(dictionary, "/Prev");
    }
  } catch (const std::exception&) {
    // Bytes that do not parse here do not parse for qpdf either: it recovers by scanning.
  }
  return ok();
}

Status checkObjectStreams(QPDF& pdf) {
  const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
  std::set<int> streams;
  for (const auto& [object, entry] : table) {
    if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
  }
  for (int number : streams) {
    // Only a stream stored plainly is read here: reading one that claims to sit in another
    // object stream would decode that one before its own check.
    const auto entry = table.find(QPDFObjGen(number, 0));
    if (entry == table.end() || entry->second.getType() != 1) continue;
    QPDFObjectHandle stream;
    try {
      stream = pdf.getObjectByID(number, 0);
    } catch (const std::exception&) {
      continue;  // damage qpdf reports when an object inside is asked for, as before
    }
    if (auto checked = checkStreamPredictor(stream); !checked) return checked;
  }
  return ok();
}

}  // namespace tarvex::pdf
