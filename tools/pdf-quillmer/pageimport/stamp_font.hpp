// Fonts for the overlays the stamp callers draw (rectangles with text, numbering).
//
// A font file is added to a page-writer document under a family name derived from the caller's
// base and the file's name, so two fonts never share a family by accident. Thread rules: the
// document belongs to the calling task.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "pageimport/page_writer.hpp"

namespace tarvex::pageimport {

// The default stamp font: NanumGothic, else DejaVu Sans; empty when neither is installed.
std::filesystem::path defaultStampFontPath();

// `base` trimmed ("Stamp" when empty) followed by the letters and decimal digits of the font
// file's name without its extension ("Font" when it has none): ("Drw", "나눔 고딕.ttf") gives
// "Drw나눔고딕".
std::string stampUTF8FontFamily(std::string_view base, const std::filesystem::path& fontPath);

// "<name> 글꼴은 PDF에 넣을 수 없습니다. TTF 글꼴을 선택하세요".
std::string stampFontLoadHint(const std::filesystem::path& fontPath);

// Adds the font to `pdf` and leaves it chosen at 10 pt; returns the family name. A failure
// leaves `pdf` as it was. `bytes`, when given, are the file's bytes a batch read once for all
// its documents; otherwise the file is read here. `subsets`, when given, are the subsets of those
// bytes the batch's documents share.
[[nodiscard]] Result<std::string> addStampUTF8Font(
    PageWriter* pdf, std::string_view base, const std::filesystem::path& fontPath,
    std::shared_ptr<const std::string> bytes = nullptr,
    std::shared_ptr<FontSubsets> subsets = nullptr);

}  // namespace tarvex::pageimport
