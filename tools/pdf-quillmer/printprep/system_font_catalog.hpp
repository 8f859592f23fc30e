// The catalogue of installed TrueType fonts the stamp dialogs offer: every usable ".ttf" file of
// the font folders (walked recursively, each folder's entries in name order, since Linux keeps
// fonts in sub-folders such as truetype/nanum), once, with a display name from its naming table,
// a script class and the names under which the page may address it in CSS. A symbolic link in a
// font folder is followed only when its target lies inside one of the font folders, and files
// past the cap the page reads fonts up to (system_font_data.hpp) are not listed.
//
// The first folder wins a file seen twice (same path or same file name, without case). A font
// whose naming table cannot be read is listed under a family made from its file name. Families
// that several files share are told apart by the weight in the file name ("Bold"); files that
// still share a display name are listed once. Korean fonts come first, then Latin, then others,
// each group by display name.
// Thread rules: pure functions over the file system; every call reads the folders afresh.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvex::printprep {

inline constexpr std::string_view kHangulScript = "hangul";
inline constexpr std::string_view kLatinScript = "latin";
inline constexpr std::string_view kOtherScript = "other";

struct SystemFontInfo {
  std::string family;                 // display name
  std::string fileName;               // the file's name in its folder, with extension
  std::string path;                   // the full path
  std::string script;                 // "hangul", "latin" or "other"
  std::vector<std::string> cssNames;  // each once; left out of the JSON when empty
};

void to_json(nlohmann::json& j, const SystemFontInfo& info);

// The catalogue over `fontDirs`, in their order; folders that cannot be listed are skipped.
std::vector<SystemFontInfo> listSystemFonts(const std::vector<std::filesystem::path>& fontDirs);

// The file name without extension, "_" and "-" as spaces, trimmed; the Windows Korean fonts
// (malgun, gulim, batang, dotum, gungsuh) by their Korean names.
std::string fontFamilyFromFileName(std::string_view fileName);

// The weight a file name (without extension) ends in: two or more digits ("300"), one of the
// weight words ("SemiBold", in the name's case) or a meaningful run of capitals ("B", "EB").
std::string fileNameWeightSuffix(std::string_view stem);

// "hangul" for Hangul letters or a Korean keyword in the names, or when the file's character
// maps cover at least 64 syllables; else "other" for a Chinese or Japanese keyword; else "latin".
std::string classifyFontScript(std::string_view displayName, std::string_view fileName,
                               const std::vector<std::string>& cssNames,
                               const std::filesystem::path& fontFile);

// Appends the file name's weight to entries that share a display name with another entry and
// do not carry it yet, then drops every entry whose display name an earlier entry has.
void uniquifyDuplicateFontFamilies(std::vector<SystemFontInfo>& fonts);

}  // namespace tarvex::printprep
