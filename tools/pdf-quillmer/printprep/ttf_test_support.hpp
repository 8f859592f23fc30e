// Tiny TrueType files for the font tests: an sfnt directory over chosen tables, a "name" table
// from records and "cmap" tables of format 4 or 12 from code ranges. No outlines: the readers
// under test look at nothing else.
// Thread rules: pure functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvex::printprep::testfonts {

inline void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

inline void put32(std::string& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

struct NameEntry {
  uint16_t platform = 3;
  uint16_t language = 1033;
  uint16_t nameID = 1;
  std::u16string text;
};

// A Windows US English record.
inline NameEntry english(uint16_t nameID, std::u16string text) {
  return {3, 1033, nameID, std::move(text)};
}

inline std::string nameTable(const std::vector<NameEntry>& entries) {
  std::string storage;
  std::string out;
  put16(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(6 + 12 * entries.size()));
  for (const NameEntry& e : entries) {
    put16(out, e.platform);
    put16(out, e.platform == 3 ? 1 : 0);
    put16(out, e.language);
    put16(out, e.nameID);
    put16(out, static_cast<uint32_t>(2 * e.text.size()));
    put16(out, static_cast<uint32_t>(storage.size()));
    for (char16_t u : e.text) put16(storage, u);
  }
  return out + storage;
}

// One format 4 subtable whose segments run from first to second, inclusive.
inline std::string cmapFormat4(const std::vector<std::pair<uint16_t, uint16_t>>& segments) {
  const auto n = static_cast<uint32_t>(segments.size());
  std::string sub;
  put16(sub, 4);
  put16(sub, 16 + 8 * n);
  put16(sub, 0);
  put16(sub, 2 * n);
  put16(sub, 0);
  put16(sub, 0);
  put16(sub, 0);
  for (const auto& s : segments) put16(sub, s.second);
  put16(sub, 0);
  for (const auto& s : segments) put16(sub, s.first);
  for (size_t i = 0; i < 2 * segments.size(); ++i) put16(sub, 0);  // deltas, range offsets
  std::string out;
  put16(out, 0);
  put16(out, 1);
  put16(out, 3);
  put16(out, 1);
  put32(out, 12);
  return out + sub;
}

inline std::string cmapFormat12(const std::vector<std::pair<uint32_t, uint32_t>>& groups) {
  std::string sub;
  put16(sub, 12);
  put16(sub, 0);
  put32(sub, static_cast<uint32_t>(16 + 12 * groups.size()));
  put32(sub, 0);
  put32(sub, static_cast<uint32_t>(groups.size()));
  for (const auto& g : groups) {
    put32(sub, g.first);
    put32(sub, g.second);
    put32(sub, 1);
  }
  std::string out;
  put16(out, 0);
  put16(out, 1);
  put16(out, 3);
  put16(out, 10);
  put32(out, 12);
  return out + sub;
}

struct Table {
  std::string tag;
  std::string bytes;
  uint32_t claimedLength = 0;  // 0: the real length
};

inline std::string sfnt(const std::vector<Table>& tables,
                        std::string_view signature = std::string_view("\0\1\0\0", 4)) {
  std::string out(signature);
  put16(out, static_cast<uint32_t>(tables.size()));
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
  std::string data;
  for (const Table& t : tables) {
    out += t.tag;
    put32(out, 0);
    put32(out, offset + static_cast<uint32_t>(data.size()));
    put32(out, t.claimedLength != 0 ? t.claimedLength : static_cast<uint32_t>(t.bytes.size()));
    data += t.bytes;
  }
  return out + data;
}

// A font with the given family (and, when not empty, subfamily) in US English and, when given,
// a cmap covering `hangul` code ranges.
inline std::string namedFont(std::u16string family, std::u16string subfamily = u"",
                             const std::vector<std::pair<uint16_t, uint16_t>>& hangul = {}) {
  std::vector<NameEntry> names = {english(1, family)};
  if (!subfamily.empty()) names.push_back(english(2, subfamily));
  std::vector<Table> tables = {{"name", nameTable(names)}};
  if (!hangul.empty()) tables.push_back({"cmap", cmapFormat4(hangul)});
  return sfnt(tables);
}

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace tarvex::printprep::testfonts
