/*
 * Makes documents whose CID TrueType fonts lack needed tables readable in viewers. Control enters
 * at ensureViewerFontFile, which remembers per path whether the marker was found and sends a
 * marked file through repairViewerFontFile; that parses the PDF, has repairViewerFonts replace
 * font programs in memory, and writes the result if anything changed. For each program,
 * cidUnicodeToGlyph joins the ToUnicode map with the CIDToGIDMap into the character-to-glyph pairs
 * handed to the repair. The CMap helpers pass string views into one comment-free text, which must
 * outlive them.
 */
#include "rendering/viewer_fonts.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/file_descriptor.hpp"
#include "base/temp_dir.hpp"
#include "base/trim_text.hpp"
#include "core/preview_context_store.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::rendering {
namespace {

constexpr size_t kMarkerPiece = 65535;
constexpr size_t kMinFontProgram = 12;

// Cuts each line at its first '%' so that hex tokens inside comments are not taken for mappings.
// Every line, the last included, is closed with a newline, so tokens on neighbouring lines stay
// apart; empty input gives a single newline.
std::string stripCMapComments(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (size_t pct = line.find('%'); pct != std::string_view::npos) line = line.substr(0, pct);
    out += line;
    out += '\n';
    if (end == text.size()) break;
    at = end + 1;
  }
  return out;
}

// Calls handle with the text between each begin and end keyword, in order. A block without its end
// keyword stops the scan and is not handed over. The views point into text.
template <class Handler>
void parseCMapBlock(std::string_view text, std::string_view begin, std::string_view end,
                    Handler handle) {
  size_t at = 0;
  while (true) {
    const size_t b = text.find(begin, at);
    if (b == std::string_view::npos) return;
    const size_t e = text.find(end, b + begin.size());
    if (e == std::string_view::npos) return;
    handle(text.substr(b + begin.size(), e - b - begin.size()));
    at = e + end.size();
  }
}

// Returns what stands between '<' and '>', ignoring everything outside. An empty "<>" is kept as
// an empty token, because parseToUnicode pairs tokens by position and a dropped one would shift
// all later pairs.
std::vector<std::string_view> cmapHexTokens(std::string_view text) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (true) {
    const size_t open = text.find('<', at);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) break;
    out.push_back(text.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return out;
}

// Returns -1 for empty text, a non-hex character or more than eight digits. Eight digits reach at
// most 0xFFFFFFFF, which int64_t holds as a positive number, so -1 cannot be mistaken for a value.
int64_t hexToInt(std::string_view text) {
  text = trimWhiteSpace(text);
  if (text.empty() || text.size() > 8) return -1;
  int64_t value = 0;
  for (char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

// Reads four hex digits per UTF-16 unit; a length that is not a multiple of four, or one bad unit,
// rejects the whole token with an empty result.
std::vector<uint32_t> decodeUTF16Hex(std::string_view text) {
  text = trimWhiteSpace(text);
  if (text.empty() || text.size() % 4 != 0) return {};
  std::vector<uint16_t> units;
  for (size_t i = 0; i < text.size(); i += 4) {
    const int64_t unit = hexToInt(text.substr(i, 4));
    if (unit < 0) return {};
    units.push_back(static_cast<uint16_t>(unit));
  }
  std::vector<uint32_t> out;
  for (size_t i = 0; i < units.size(); ++i) {
    const uint16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra ++i keeps the low half from being read again as a lone surrogate.
      out.push_back(0x10000 + ((u - 0xD800u) << 10) + (units[i + 1] - 0xDC00u));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A surrogate without its partner becomes the replacement character.
      out.push_back(0xFFFD);
    } else {
      out.push_back(u);
    }
  }
  return out;
}

struct HexToken {
  std::string_view text;
  // Index just past the closing '>', where the next read goes on.
  size_t after = 0;
  // Tells an empty token, which is found, from no token at all.
  bool found = false;
};

HexToken readHexToken(std::string_view text, size_t at) {
  while (at < text.size() && text[at] != '<') {
    // A '[' opens a destination array, so the search ends here instead of taking the array's first
    // entry for a plain token.
    if (text[at] == '[') return {};
    ++at;
  }
  if (at >= text.size()) return {};
  const size_t close = text.find('>', at + 1);
  if (close == std::string_view::npos) return {};
  return {text.substr(at + 1, close - at - 1), close + 1, true};
}

// One bfrange entry with inclusive bounds. With array set, runes holds one destination per code;
// otherwise destinations count up from base.
struct BfRange {
  int64_t start = 0;
  int64_t end = 0;
  uint32_t base = 0;
  bool array = false;
  std::vector<uint32_t> runes;
};

// Walks entries of the form start, end, destination, where the destination is one token or a
// bracketed list. Broken structure ends the scan and keeps the entries found so far, while an
// entry with bad numbers or a reversed range is merely dropped.
std::vector<BfRange> scanBFRanges(std::string_view text) {
  std::vector<BfRange> out;
  size_t at = 0;
  while (true) {
    const size_t next = text.find('<', at);
    if (next == std::string_view::npos) break;
    const HexToken first = readHexToken(text, next);
    if (!first.found || first.text.empty()) break;
    const HexToken second = readHexToken(text, first.after);
    if (!second.found || second.text.empty()) break;
    const int64_t start = hexToInt(first.text);
    const int64_t end = hexToInt(second.text);
    at = second.after;
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
      ++at;
    }
    if (at < text.size() && text[at] == '[') {
      const size_t close = text.find(']', at);
      if (close == std::string_view::npos) break;
      BfRange range{start, end, 0, true, {}};
      for (std::string_view token : cmapHexTokens(text.substr(at, close - at))) {
        const auto runes = decodeUTF16Hex(token);
        // An undecodable entry is stored as 0 rather than left out, so later entries keep their
        // codes; cidUnicodeToGlyph skips 0.
        range.runes.push_back(runes.empty() ? 0 : runes.front());
      }
      if (start >= 0 && end >= start) out.push_back(std::move(range));
      at = close + 1;
      continue;
    }
    const HexToken destination = readHexToken(text, at);
    if (!destination.found) break;
    at = destination.after;
    const auto runes = decodeUTF16Hex(destination.text);
    if (start >= 0 && end >= start && !runes.empty())
      out.push_back({start, end, runes.front(), false, {}});
  }
  return out;
}

// Limits a hostile range: a CID font addresses at most 65,536 glyphs.
constexpr int64_t kMaxRangeCodes = 65536;

// Gives null for a missing key or a value that is not a name, so callers must test isNull before
// getName.
QPDFObjectHandle nameOr(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = dict.getKey(key);
  return v.isName() ? v : QPDFObjectHandle::newNull();
}

// Builds at most one glyph per code point, taking the character code as the CID. Without a
// decodable CIDToGIDMap stream the CID is itself the glyph number. A program that reports no
// glyphs gives no pairs.
std::vector<UnicodeGlyph> cidUnicodeToGlyph(QPDFObjectHandle type0, QPDFObjectHandle cidFont,
                                            std::string_view program) {
  const uint16_t numGlyphs = ttfNumGlyphs(parseSFNTTables(program));
  if (numGlyphs == 0) return {};
  std::string gidMap;
  bool identity = true;
  QPDFObjectHandle map = cidFont.getKey("/CIDToGIDMap");
  if (map.isStream()) {
    if (auto data = pdf::decodeStreamLimited(map)) {
      gidMap = std::move(*data);
      identity = false;
    }
  }
  std::map<int64_t, uint32_t> toUnicode;
  QPDFObjectHandle cmap = type0.getKey("/ToUnicode");
  if (cmap.isStream()) {
    if (auto data = pdf::decodeStreamLimited(cmap)) toUnicode = parseToUnicode(*data);
  }
  std::vector<UnicodeGlyph> pairs;
  std::set<uint32_t> seen;
  for (const auto& [code, unicode] : toUnicode) {
    int64_t gid = -1;
    if (identity) {
      // Glyph 0 is the missing-glyph shape, so it is not offered for a character in either branch.
      if (code > 0 && code < numGlyphs) gid = code;
    } else if (code >= 0 && gidMap.size() >= static_cast<size_t>(code) * 2 + 2) {
      gid = (static_cast<uint8_t>(gidMap[code * 2]) << 8) |
            static_cast<uint8_t>(gidMap[code * 2 + 1]);
      if (gid <= 0 || gid >= numGlyphs) gid = -1;
    }
    // The insert stands last so that a code without a usable glyph does not claim its code point.
    // Codes come in ascending order, so the lowest usable code wins a duplicate.
    if (gid < 0 || unicode == 0 || unicode == 0xFFFF || !seen.insert(unicode).second) continue;
    pairs.push_back({unicode, static_cast<uint16_t>(gid)});
  }
  std::ranges::sort(pairs, {}, &UnicodeGlyph::unicode);
  return pairs;
}

std::string sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

}  // namespace

// Blocks of single characters are read first and ranges second, so a range overwrites a character
// entry for the same code. Destinations of several code points keep the first.
std::map<int64_t, uint32_t> parseToUnicode(std::string_view cmap) {
  const std::string text = stripCMapComments(cmap);
  std::map<int64_t, uint32_t> out;
  parseCMapBlock(text, "beginbfchar", "endbfchar", [&](std::string_view block) {
    const auto tokens = cmapHexTokens(block);
    // A trailing code without a destination is ignored.
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
      const int64_t code = hexToInt(tokens[i]);
      const auto runes = decodeUTF16Hex(tokens[i + 1]);
      if (code >= 0 && !runes.empty()) out[code] = runes.front();
    }
  });
  parseCMapBlock(text, "beginbfrange", "endbfrange", [&](std::string_view block) {
    for (const BfRange& range : scanBFRanges(block)) {
      // Bounds the loops below: 0 to FFFFFFFF is cut to 0 to 65535. The sum cannot overflow, as
      // start has at most 32 bits.
      const int64_t last = std::min(range.end, range.start + kMaxRangeCodes - 1);
      if (range.array) {
        // Codes beyond the end of a short array stay unmapped.
        for (size_t k = 0; range.start + static_cast<int64_t>(k) <= last && k < range.runes.size();
             ++k) {
          out[range.start + static_cast<int64_t>(k)] = range.runes[k];
        }
      } else {
        for (int64_t c = range.start; c <= last; ++c) {
          out[c] = range.base + static_cast<uint32_t>(c - range.start);
        }
      }
    }
  });
  return out;
}

// Searches the raw bytes without parsing the PDF. An empty marker counts as found before the file
// is even opened.
bool fileContainsMarker(const std::filesystem::path& path, std::string_view marker) {
  if (marker.empty()) return true;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  std::string buffer;
  std::string piece(kMarkerPiece, '\0');
  while (true) {
    const ssize_t got = ::read(fd.get(), piece.data(), piece.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
    buffer.append(piece.data(), static_cast<size_t>(got));
    if (buffer.find(marker) != std::string::npos) return true;
    // Keeps the last marker.size() - 1 bytes, enough to complete a marker split between reads: for
    // the 14-byte marker, 13 bytes stay. It also keeps the buffer from growing with the file.
    if (buffer.size() >= marker.size()) buffer.erase(0, buffer.size() - (marker.size() - 1));
  }
}

std::vector<std::string> repairViewerFonts(QPDF& pdf) {
  std::vector<std::string> lines;
  std::set<QPDFObjGen> handled;
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    // The try spans one Type0 object: an exception skips its remaining descendants, while lines
    // already added stay.
    try {
      if (!object.isDictionary() || object.getObjectID() <= 0) continue;
      QPDFObjectHandle subtype = nameOr(object, "/Subtype");
      if (subtype.isNull() || subtype.getName() != "/Type0") continue;
      QPDFObjectHandle base = object.getKey("/BaseFont");
      // getName includes the leading slash, which is dropped here.
      const std::string fontName = base.isName() ? base.getName().substr(1) : "CIDFont";
      QPDFObjectHandle descendants = object.getKey("/DescendantFonts");
      if (!descendants.isArray()) continue;
      for (int i = 0; i < descendants.getArrayNItems(); ++i) {
        QPDFObjectHandle cid = descendants.getArrayItem(i);
        if (!cid.isDictionary()) continue;
        QPDFObjectHandle cidType = nameOr(cid, "/Subtype");
        if (cidType.isNull() || cidType.getName() != "/CIDFontType2") continue;
        QPDFObjectHandle descriptor = cid.getKey("/FontDescriptor");
        if (!descriptor.isDictionary()) continue;
        QPDFObjectHandle file = descriptor.getKey("/FontFile2");
        if (!file.isStream()) continue;
        // Fonts can share one program. The first to reach it supplies the name and the ToUnicode
        // map, and later ones skip it, so a program is not rebuilt twice.
        if (file.isIndirect() && !handled.insert(file.getObjGen()).second) continue;
        auto program = pdf::decodeStreamLimited(file);
        if (!program || program->size() < kMinFontProgram) continue;
        const auto pairs = cidUnicodeToGlyph(object, cid, *program);
        RepairedFont repaired = repairIncompleteCIDTrueType(*program, fontName, pairs);
        if (!repaired.repaired) continue;
        QPDFObjectHandle dict = file.getDict();
        const auto length = static_cast<long long>(repaired.font.size());
        // Stored unfiltered; the writer compresses it.
        file.replaceStreamData(repaired.font, QPDFObjectHandle::newNull(),
                               QPDFObjectHandle::newNull());
        // Length1 is the uncompressed program size and must follow the new data.
        if (dict.hasKey("/Length1"))
          dict.replaceKey("/Length1", QPDFObjectHandle::newInteger(length));
        lines.push_back(fontName + ": " + repaired.changes);
      }
    } catch (const std::exception&) {
      // A font that cannot be read stays as it is; the others are still repaired.
    }
  }
  std::ranges::sort(lines);
  return lines;
}

// Has three outcomes: an error, an empty list with target left unwritten, or the repair lines once
// target has been written. Callers must tell the last two apart before using target.
Result<std::vector<std::string>> repairViewerFontFile(const std::filesystem::path& path,
                                                      const std::filesystem::path& target) {
  auto opened = pdf::openPdf(path);
  if (!opened) return std::unexpected(opened.error());
  std::vector<std::string> lines = repairViewerFonts(*opened->pdf);
  if (lines.empty()) return lines;
  if (auto written = pdf::writePdf(*opened->pdf, target, {.forImporter = true}); !written) {
    return std::unexpected(written.error());
  }
  return lines;
}

ViewerFontFiles::ViewerFontFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

// An empty result means no private temporary folder is available; the caller then shows the file
// itself.
std::filesystem::path ViewerFontFiles::folder() const {
  if (!folder_.empty()) return folder_;
  auto root = privateTempRoot();
  if (!root) return {};
  return *root / std::string(kViewerFontFolder);
}

int ViewerFontFiles::repairsTried() const {
  std::lock_guard lock(answersMu_);
  return repairsTried_;
}

std::string ViewerFontFiles::ensureViewerFontFile(std::string_view given) {
  const std::string path(trimWhiteSpace(given));
  if (path.empty()) return path;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return path;
  auto stamp = readFileStamp(path);
  if (!stamp) return path;
  Answer answer;
  bool known = false;
  {
    std::lock_guard lock(answersMu_);
    // An answer counts only while size and modification time both match, so a changed file is
    // scanned again.
    if (auto it = answers_.find(path);
        it != answers_.end() && it->second.size == stamp->size && it->second.mod == stamp->mod) {
      answer = it->second;
      known = true;
    }
  }
  if (!known) {
    // The scan runs without answersMu_, so reading a large file does not hold up callers asking
    // about others.
    answer = Answer{stamp->size, stamp->mod, fileContainsMarker(path, kViewerFontMarker), false};
    std::lock_guard lock(answersMu_);
    answers_[path] = answer;
  }
  if (!answer.marked || answer.needsNoRepair) return path;

  const std::filesystem::path dir = folder();
  if (dir.empty()) return path;
  // The NUL separators keep the fields apart: without them size 12 with time 3 and size 1 with
  // time 23 would both hash as "123" after the path.
  const std::string name =
      sha256Hex(fmt::format("{}{}{}{}{}", path, '\0', stamp->size, '\0', stamp->mod)) + ".pdf";
  const std::filesystem::path copy = dir / name;
  // Taken before looking for the copy, so a caller that waited sees the finished one. One lock
  // serves all files. answersMu_ may be taken while this is held, not the other way round.
  std::lock_guard repairing(repairMu_);
  // On failure file_size returns the largest value, which is above zero, so ec must be tested too.
  // An empty copy is made again.
  if (std::filesystem::file_size(copy, ec) > 0 && !ec) return copy.string();
  std::filesystem::create_directories(dir, ec);
  if (ec) return path;
  // Written beside its final name and renamed: a copy that exists is always whole.
  auto partial = createUniqueFileIn(dir, ".viewer-font-", ".pdf");
  if (!partial) return path;
  TempFile tmp(*partial);
  {
    std::lock_guard lock(answersMu_);
    ++repairsTried_;
  }
  auto repaired = repairViewerFontFile(path, tmp.path());
  // A failure is not remembered and will be tried again on the next call; an empty list means the
  // fonts are sound, which is remembered.
  if (!repaired || repaired->empty()) {
    if (repaired) {
      std::lock_guard lock(answersMu_);
      // The answer is looked up again because the lock was released during the repair and another
      // caller may have stored one for a newer version.
      if (auto it = answers_.find(path);
          it != answers_.end() && it->second.size == stamp->size && it->second.mod == stamp->mod) {
        it->second.needsNoRepair = true;
      }
    }
    return path;
  }
  std::filesystem::rename(tmp.path(), copy, ec);
  if (ec) return path;
  // The temporary name no longer exists after the rename, so the guard gives it up.
  tmp.release();
  return copy.string();
}

}  // namespace tarvex::rendering
