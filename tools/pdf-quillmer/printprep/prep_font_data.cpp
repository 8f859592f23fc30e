// The byte-level parts of the outline fonts: repairs of subset programs, embedded CMaps, width
// arrays and the simple encodings' tables.
#include <algorithm>
#include <cmath>
#include <exception>

#include "pdf/qpdf_io.hpp"
#include "printprep/prep_font.hpp"
#include "rendering/sfnt_tables.hpp"

namespace tarvex::printprep {
namespace {

// Reads two bytes, high byte first, with no bounds check, so callers must have shown that `at + 1`
// is inside `b`. The `uint8_t` casts keep a byte such as 0x80 from being sign-extended where
// `char` is signed.
uint16_t be16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(uint8_t(b[at]) << 8 | uint8_t(b[at + 1]));
}
uint32_t be32(std::string_view b, size_t at) {
  return uint32_t(be16(b, at)) << 16 | be16(b, at + 2);
}
void put16(std::string& b, uint16_t v) {
  b += char(v >> 8);
  b += char(v & 0xFF);
}
// Overwrites four existing bytes, high byte first, where `put16` appends. `b` must already reach
// `at + 4`.
void set32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}

// Windows code page 1252 at 0x80 … 0x9F; 0xFFFD where the code page defines nothing.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Mac OS Roman at 0x80 … 0xFF, with the PDF encoding's currency sign at 0xDB.
constexpr uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

bool isCMapSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isCMapSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isCMapSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The value of up to eight hexadecimal digits; -1 for anything else.
int64_t hexToInt(std::string_view digits) {
  // Eight digits are at most 0xFFFFFFFF, so a value that is not -1 fits the `uint32_t` casts in
  // `parseCIDCMap`. An empty `<>` also gives -1.
  if (digits.empty() || digits.size() > 8) return -1;
  int64_t v = 0;
  for (char c : digits) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The text without "%" comments; literal strings are passed over.
std::string stripCMapComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside a literal string a "%" is plain text. `depth` counts nested parentheses, so
    // "(a(b)%c)" ends at its last one.
    if (depth > 0) {
      // An escaped character is copied together with its backslash, so "\)" does not close the
      // string.
      if (c == '\\' && i + 1 < text.size()) {
        out += c;
        out += text[++i];
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')') --depth;
      out += c;
      continue;
    }
    if (c == '(') {
      depth = 1;
      out += c;
      continue;
    }
    // The line end after the comment is kept, so the words before and after it do not run
    // together.
    if (c == '%') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
      if (i < text.size()) out += text[i];
      continue;
    }
    out += c;
  }
  return out;
}

// The bodies of every `begin` … `end` block.
std::vector<std::string_view> cmapBlocks(std::string_view text, std::string_view begin,
                                         std::string_view end) {
  std::vector<std::string_view> out;
  size_t at = 0;
  // The views point into `text`, which must outlive them. A block without its `end` word is
  // dropped and stops the search, and the next search starts after the `end` just found.
  while ((at = text.find(begin, at)) != std::string_view::npos) {
    const size_t body = at + begin.size();
    const size_t stop = text.find(end, body);
    if (stop == std::string_view::npos) break;
    out.push_back(text.substr(body, stop - body));
    at = stop + end.size();
  }
  return out;
}

}  // namespace

uint32_t simpleCodeUnicode(uint8_t code, bool macRoman) {
  if (code < 0x80) return code;
  if (macRoman) return kMacRomanHigh[code - 0x80];
  // From 0xA0 up, code page 1252 agrees with Unicode, so 0xE9 is returned as U+00E9. Only 0x80 to
  // 0x9F need the table.
  if (code < 0xA0) return kCp1252High[code - 0x80];
  return code;
}

std::string minimalFontCmap() {
  std::string b;
  // Eighteen values of two bytes make the 36 bytes. The 12 is the offset of the subtable and the
  // 24 its length, so a value added or removed means changing these too.
  for (uint16_t v : {0, 1, 3, 1, 0, 12, 4, 24, 0, 2, 2, 0, 0, 0xFFFF, 0, 0xFFFF, 1, 0}) {
    put16(b, static_cast<uint16_t>(v));
  }
  return b;
}

size_t hmtxSpecLength(std::string_view maxp, std::string_view hhea, size_t hmtxLength) {
  // The counts sit at bytes 4 and 5 of "maxp" and bytes 34 and 35 of "hhea". A missing table
  // arrives as an empty view and ends here.
  if (maxp.size() <= 5 || hhea.size() <= 35) return 0;
  const size_t glyphs = be16(maxp, 4);
  const size_t metrics = be16(hhea, 34);
  if (glyphs == 0 || metrics == 0 || glyphs < metrics) return 0;
  // A full metric takes four bytes, and each glyph after the last one only a two-byte side
  // bearing. With 3 glyphs and 2 metrics that is 4·2 + 2·1 = 10.
  const size_t full = 4 * metrics + 2 * (glyphs - metrics);
  if (hmtxLength >= full) return full;
  // When the bearings are cut short, the full metrics alone are kept: 9 bytes give 8 in the same
  // example, and 7 give 0. The result is never longer than the table itself.
  if (hmtxLength >= 4 * metrics) return 4 * metrics;
  return 0;
}

std::optional<std::string> repairSubsetFont(std::string_view program) {
  // Only programs with the TrueType version tag are repaired, so one starting with "OTTO" is
  // refused. The explicit length 4 is needed because the literal contains zero bytes.
  if (program.size() <= 11 || program.substr(0, 4) != std::string_view("\0\1\0\0", 4)) {
    return std::nullopt;
  }
  rendering::SfntTables tables = rendering::parseSFNTTables(program);
  if (tables.empty()) return std::nullopt;
  auto table = [&](const char* tag) -> std::string_view {
    auto it = tables.find(tag);
    return it == tables.end() ? std::string_view() : std::string_view(it->second);
  };
  if (auto hmtx = tables.find("hmtx"); hmtx != tables.end()) {
    const size_t want = hmtxSpecLength(table("maxp"), table("hhea"), hmtx->second.size());
    // The table is only ever shortened. A `want` of 0 means the counts are unusable and leaves it
    // alone.
    if (want > 0 && want < hmtx->second.size()) hmtx->second.resize(want);
  }
  if (!tables.contains("cmap")) tables["cmap"] = minimalFontCmap();
  // Version 3.0 of "post" carries no glyph names, so its 32-byte header is a complete table.
  if (!tables.contains("post")) {
    std::string post(32, '\0');
    set32(post, 0, 0x00030000);
    post[8] = char(0xFF), post[9] = char(0x9C);  // underline position -100
    post[11] = 50;                               // underline thickness 50
    tables["post"] = post;
  }
  // The program is rebuilt even when no table needed a change, so a returned value does not mean
  // that something was wrong.
  std::string rebuilt = rendering::buildSFNT(tables);
  if (rebuilt.empty()) return std::nullopt;
  return rebuilt;
}

// Edits the table directory in place and does not rebuild the program. It replaces a "cmap" that
// exists; a program without that entry gives nullopt, since adding one would mean growing the
// directory.
std::optional<std::string> patchFontCmap(std::string_view program) {
  if (program.size() <= 11) return std::nullopt;
  const size_t count = be16(program, 4);
  // The header is 12 bytes and each directory entry 16: tag, checksum, offset, length. This check
  // makes the reads in the loop and at `entry + 8` and `entry + 12` stay inside the program.
  if (count == 0 || 12 + 16 * count > program.size()) return std::nullopt;
  // Zero can mean "not found" because the first entry is at 12.
  size_t entry = 0;
  for (size_t i = 0; i < count; ++i) {
    if (program.substr(12 + 16 * i, 4) == "cmap") {
      entry = 12 + 16 * i;
      break;
    }
  }
  if (entry == 0) return std::nullopt;
  std::string out(program);
  const std::string map = minimalFontCmap();
  const size_t offset = be32(program, entry + 8);
  const size_t length = be32(program, entry + 12);
  // Comparing `length` with `program.size() - offset` after checking `offset` avoids a sum that
  // could overflow. If the old table is in range and has at least 36 bytes, the new map overwrites
  // its start and no other table moves.
  if (length >= map.size() && offset <= program.size() && length <= program.size() - offset) {
    out.replace(offset, map.size(), map);
  } else {
    while (out.size() % 4 != 0) out += '\0';
    // The old place is too small or out of range, so the map goes to the end, on a four-byte
    // boundary, and the entry is pointed there.
    set32(out, entry + 8, static_cast<uint32_t>(out.size()));
    out += map;
  }
  set32(out, entry + 12, static_cast<uint32_t>(map.size()));
  return out;
}

std::optional<std::vector<uint32_t>> cidCMap::codes(std::string_view bytes) const {
  std::vector<uint32_t> out;
  size_t at = 0;
  while (at < bytes.size()) {
    bool matched = false;
    for (const codeSpace& space : spaces) {
      // A space needing more bytes than remain is passed over, which also keeps the read below in
      // range. A shorter space may still match the tail.
      if (size_t(space.n) > bytes.size() - at) continue;
      uint32_t value = 0;
      for (int i = 0; i < space.n; ++i) value = value << 8 | uint8_t(bytes[at + i]);
      if (value < space.lo || value > space.hi) continue;
      // A code inside a code space but in no span becomes CID 0, which is not a failure. The first
      // span that holds the code wins: with <8140> mapped from 100 on, 0x8142 gives 100 + 2 = 102.
      uint32_t cid = 0;
      for (const cidSpan& span : spans) {
        if (value >= span.start && value <= span.end) {
          cid = span.cid + (value - span.start);
          break;
        }
      }
      out.push_back(cid);
      // Progress depends on `n` being at least 1, which `parseCIDCMap` ensures for the spaces it
      // stores.
      at += space.n;
      matched = true;
      break;
    }
    if (!matched) return std::nullopt;
  }
  return out;
}

// Looks at the first "/WMode" and the first character after it. Comments must be stripped
// beforehand, or a commented-out entry would count.
int cmapWMode(std::string_view text) {
  const size_t at = text.find("/WMode");
  if (at == std::string_view::npos) return 0;
  std::string_view rest = trim(text.substr(at + 6));
  return !rest.empty() && rest.front() == '1' ? 1 : 0;
}

std::vector<cmapToken> cmapCodeTokens(std::string_view block) {
  std::vector<cmapToken> out;
  size_t i = 0;
  while (i < block.size()) {
    const char c = block[i];
    if (c == '<') {
      const size_t close = block.find('>', i + 1);
      if (close == std::string_view::npos) break;
      const std::string_view digits = trim(block.substr(i + 1, close - i - 1));
      // A malformed token is kept with value -1, because the callers read tokens in fixed groups
      // and a dropped one would shift all that follow. Two digits make one byte, so <8140> has `n`
      // 2.
      out.push_back({true, hexToInt(digits), static_cast<int>(digits.size() / 2)});
      i = close + 1;
      continue;
    }
    const bool sign = (c == '+' || c == '-') && i + 1 < block.size() && block[i + 1] >= '0' &&
                      block[i + 1] <= '9';
    if (sign || (c >= '0' && c <= '9')) {
      size_t j = sign ? i + 1 : i;
      int64_t v = 0;
      while (j < block.size() && block[j] >= '0' && block[j] <= '9') {
        // Growth stops at 2^40, so a long run of digits cannot overflow, yet the value stays above
        // 0xFFFFFFFF and `parseCIDCMap` refuses it. The remaining digits are still consumed as
        // part of this number.
        if (v < (int64_t{1} << 40)) v = v * 10 + (block[j] - '0');
        ++j;
      }
      out.push_back({false, c == '-' ? -v : v, 0});
      i = j;
      continue;
    }
    ++i;
  }
  return out;
}

Result<cidCMap> parseCIDCMap(std::string_view raw) {
  // The blocks below are views into this string, so it has to live until the end of the function.
  const std::string text = stripCMapComments(raw);
  // Tested before the entries are collected, so a vertical CMap reports the vertical reason even
  // when it has no code spaces.
  if (cmapWMode(text) == 1) return fail(ErrorKind::unsupported, std::string(kReasonVertical));
  cidCMap map;
  for (std::string_view block : cmapBlocks(text, "begincodespacerange", "endcodespacerange")) {
    const std::vector<cmapToken> toks = cmapCodeTokens(block);
    for (size_t i = 0; i + 1 < toks.size(); i += 2) {
      const cmapToken& lo = toks[i];
      const cmapToken& hi = toks[i + 1];
      // A bad pair is skipped as a pair, so the next one stays aligned. The low end sets the code
      // length, which must be one to four bytes.
      if (!lo.hex || !hi.hex || lo.n < 1 || lo.n > 4 || lo.val < 0 || hi.val < lo.val) continue;
      map.spaces.push_back({static_cast<uint32_t>(lo.val), static_cast<uint32_t>(hi.val), lo.n});
    }
  }
  for (std::string_view block : cmapBlocks(text, "begincidrange", "endcidrange")) {
    const std::vector<cmapToken> toks = cmapCodeTokens(block);
    for (size_t i = 0; i + 2 < toks.size(); i += 3) {
      const cmapToken& start = toks[i];
      const cmapToken& end = toks[i + 1];
      const cmapToken& cid = toks[i + 2];
      if (!start.hex || !end.hex || cid.hex || start.val < 0 || end.val < start.val ||
          cid.val < 0 || cid.val > 0xFFFFFFFF) {
        continue;
      }
      map.spans.push_back({static_cast<uint32_t>(start.val), static_cast<uint32_t>(end.val),
                           static_cast<uint32_t>(cid.val)});
    }
  }
  for (std::string_view block : cmapBlocks(text, "begincidchar", "endcidchar")) {
    const std::vector<cmapToken> toks = cmapCodeTokens(block);
    for (size_t i = 0; i + 1 < toks.size(); i += 2) {
      const cmapToken& code = toks[i];
      const cmapToken& cid = toks[i + 1];
      if (!code.hex || cid.hex || code.val < 0 || cid.val < 0 || cid.val > 0xFFFFFFFF) continue;
      // A single code is a span of length one. These follow all ranges, so where both name a code,
      // `cidCMap::codes` takes the range.
      map.spans.push_back({static_cast<uint32_t>(code.val), static_cast<uint32_t>(code.val),
                           static_cast<uint32_t>(cid.val)});
    }
  }
  if (map.spaces.empty() || map.spans.empty()) {
    return fail(ErrorKind::unsupported, std::string(kReasonEncoding));
  }
  // Longest codes first, by selection with swaps.
  for (size_t i = 0; i < map.spaces.size(); ++i) {
    // `cidCMap::codes` takes the first space that matches, so a one-byte <00> to <FF> ahead of a
    // two-byte space would split every two-byte code. Spaces of equal length may change places.
    size_t best = i;
    for (size_t j = i + 1; j < map.spaces.size(); ++j) {
      if (map.spaces[j].n > map.spaces[best].n) best = j;
    }
    std::swap(map.spaces[i], map.spaces[best]);
  }
  return map;
}

Result<cidCMap> readCIDCMap(QPDFObjectHandle stream) {
  // qpdf reports damaged objects by throwing. Such errors become the encoding reason here, while a
  // vertical CMap keeps its own reason from `parseCIDCMap`.
  try {
    if (!stream.isStream()) return fail(ErrorKind::unsupported, std::string(kReasonEncoding));
    auto bytes = pdf::decodeStreamLimited(stream);
    if (!bytes || bytes->empty()) return fail(ErrorKind::unsupported, std::string(kReasonEncoding));
    return parseCIDCMap(*bytes);
  } catch (const std::exception&) {
    return fail(ErrorKind::unsupported, std::string(kReasonEncoding));
  }
}

std::map<uint32_t, double> mapWidths(QPDFObjectHandle widths, int firstChar) {
  std::map<uint32_t, double> out;
  const std::vector<double> values = pdfFloatArray(widths);
  for (size_t i = 0; i < values.size() && i < kMaxMappedCodes; ++i) {
    // The sum is taken in 64 bits so a large `firstChar` cannot overflow. Codes below zero are
    // dropped but keep their place: -1 with [500 600] stores only 600, for code 0.
    const int64_t code = int64_t{firstChar} + int64_t(i);
    if (code >= 0 && code <= 0xFFFFFFFF) out[static_cast<uint32_t>(code)] = values[i];
  }
  return out;
}

std::map<uint32_t, double> mapCIDWidths(QPDFObjectHandle w) {
  std::map<uint32_t, double> out;
  if (!w.isArray()) return out;
  std::vector<QPDFObjectHandle> items = w.getArrayAsVector();
  // Counts the writes, not the distinct codes, so an array repeating the same codes runs into the
  // cap as well. For a repeated code the last width stays.
  size_t filled = 0;
  auto set = [&](int64_t code, double width) {
    if (code < 0 || code > 0xFFFFFFFF || filled >= kMaxMappedCodes) return;
    out[static_cast<uint32_t>(code)] = width;
    ++filled;
  };
  size_t i = 0;
  while (i < items.size() && filled < kMaxMappedCodes) {
    auto first = pdfObjFloat(items[i]);
    // Without a number here the grouping is lost, so reading ends and the widths found so far are
    // kept.
    if (!first) break;
    const auto code = static_cast<int64_t>(std::trunc(*first));
    if (i + 1 >= items.size()) break;
    QPDFObjectHandle next = items[i + 1];
    // The form "first [w1 w2 …]" gives consecutive codes their own widths: 1 [500 600] sets 1 to
    // 500 and 2 to 600. An item that is not a number leaves its code unset but still uses up the
    // code.
    if (next.isArray()) {
      int64_t c = code;
      for (const QPDFObjectHandle& item : next.getArrayAsVector()) {
        if (auto width = pdfObjFloat(item)) set(c, *width);
        ++c;
      }
      i += 2;
      continue;
    }
    // The form "first last width" needs three items; an incomplete group at the end is ignored.
    if (i + 2 >= items.size()) break;
    auto last = pdfObjFloat(next);
    auto width = pdfObjFloat(items[i + 2]);
    if (last && width) {
      const auto end = static_cast<int64_t>(std::trunc(*last));
      // The cap belongs in the loop condition too: `set` alone would refuse the extra codes, but
      // [0 4294967295 500] would still count through four billion of them.
      for (int64_t c = code; c <= end && filled < kMaxMappedCodes; ++c) set(c, *width);
    }
    i += 3;
  }
  return out;
}

}  // namespace tarvex::printprep
