// TrueType font programs as tables: split into tables and assembled again with correct
// directory and checksums, and the tables a viewer needs rebuilt for a CID-keyed TrueType font
// that comes without them ("cmap", "name", "post", "OS/2") or with "maxp" limits smaller than
// its glyphs need.
//
// Assembly is HarfBuzz's face builder: it sorts the directory, sums every table, pads each to
// four bytes and sets the "head" checksum adjustment. Splitting stays ours: the programs come
// out of PDFs, damaged as often as not, and the library's reader gives up where viewers read on:
// a version word it does not know yields no tables, a directory out of tag order past 15 tables
// loses the tables its binary search misses, and a table running past the end comes back cut
// short instead of left out. A lost table would be dropped from the rebuilt program.
//
// All numbers are big-endian. Inputs are outside bytes: every read is bounds-checked.
// Thread rules: pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::rendering {

// Tag (4 bytes) to the table's bytes.
using SfntTables = std::map<std::string, std::string>;

struct UnicodeGlyph {
  uint32_t unicode = 0;
  uint16_t gid = 0;
};

// Every table the directory lists whole; a table running past the end is left out, and of two
// records with one tag the later one wins.
SfntTables parseSFNTTables(std::string_view font);
// Tables in tag order behind a sorted directory; entries whose key is not four bytes are left
// out. Empty when the library cannot lay the font out (a font of 4 GiB or more, no memory).
// A "head" of fewer than 54 bytes is not a header and gets no checksum adjustment; with a "CFF "
// or "CFF2" table the version word is 'OTTO'.
std::string buildSFNT(const SfntTables& tables);
uint16_t ttfNumGlyphs(const SfntTables& tables);

// The "cmap" of the pairs: a format 4 subtable for the basic plane and, when there are
// characters above U+FFFF, a format 12 one holding every character. When the basic plane has
// more characters than a format 4 subtable can hold, one format 12 subtable holds them all.
std::string buildUnicodeCmap(const std::vector<UnicodeGlyph>& pairs);
std::string buildNameTable(std::string_view fontName);
std::string asciiPostScriptName(std::string_view fontName);
std::string buildOS2Table(const SfntTables& tables);

struct RepairedFont {
  std::string font;
  std::string changes;  // ", "-joined, in the order of the steps
  bool repaired = false;
};
// The rebuilt program, or the program unchanged (repaired false) when it lacks the tables the
// rebuild needs or needs no repair.
RepairedFont repairIncompleteCIDTrueType(std::string_view font, std::string_view fontName,
                                         const std::vector<UnicodeGlyph>& pairs);

}  // namespace tarvex::rendering
