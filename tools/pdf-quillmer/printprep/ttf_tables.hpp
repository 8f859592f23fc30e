// Single tables of a TrueType (sfnt) font file, read without loading the file: the table
// directory, then only the wanted table (at most 1 MiB). On top of that the naming table decoded
// into records, and the number of precomposed Hangul syllables the character maps cover, which
// is how the font catalogue tells a Korean font whose names are all Latin.
//
// All numbers in font data are big-endian. Every offset and length is checked against the size
// of the table or file before it is used, so damaged fonts never read outside their data.
// Errors ("%s table not found", "invalid %s table", "name table too small", the system's file
// errors) go back to the caller only; the catalogue falls back to names from the file name.
// Thread rules: pure functions; each call opens and closes its own file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tarvex::printprep {

// One record of the naming table, of the Unicode (0) or Windows (3) platform. `text` is the
// UTF-16 text as UTF-8, trimmed and never empty; an unpaired or paired surrogate unit reads as
// U+FFFD (pairs are not combined).
struct TtfNameRec {
  uint16_t platformID = 0;
  uint16_t languageID = 0;  // 1042 Korean, 1033 US English on the Windows platform
  uint16_t nameID = 0;
  std::string text;
};

inline constexpr uint16_t kWindowsPlatform = 3;
inline constexpr uint16_t kKoreanLanguage = 1042;
inline constexpr uint16_t kUsEnglishLanguage = 1033;

// The bytes of the first table tagged `tag` (4 letters) in the font file at `path`.
[[nodiscard]] Result<std::string> readTTFTable(const std::filesystem::path& path,
                                               std::string_view tag);

// The records of a "name" table in table order; records that are empty, of another platform,
// of odd length or pointing outside the table are skipped; reading stops at the first record
// that does not fit.
[[nodiscard]] Result<std::vector<TtfNameRec>> parseTTFNameTable(std::string_view table);

// The "name" table of the file, parsed; a table shorter than 6 bytes gives no records.
[[nodiscard]] Result<std::vector<TtfNameRec>> readTTFNameRecords(const std::filesystem::path& path);

// The bytes of the first table tagged `tag` in a font file held in memory (a PDF's embedded
// program), checked against the data as readTTFTable checks against the file.
[[nodiscard]] Result<std::string_view> findTTFTable(std::string_view font, std::string_view tag);
// The "name" table of a font in memory, parsed; a table shorter than 6 bytes gives no records.
[[nodiscard]] Result<std::vector<TtfNameRec>> ttfNameRecordsOf(std::string_view font);

// The most precomposed Hangul syllables (U+AC00..U+D7A3) that any format 4 or 12 subtable of the
// file's "cmap" covers, by its code ranges; 0 on any failure.
int ttfHangulSyllableCount(const std::filesystem::path& path);

}  // namespace tarvex::printprep
