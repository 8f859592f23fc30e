// Viewer font repair: a CID-keyed TrueType font (Type0 over CIDFontType2 with a FontFile2
// program) written without "cmap", "name", "post" or "OS/2", or with "maxp" limits smaller than
// its glyphs need, shows blank or garbled in viewers. Files that carry such fonts name them
// with "WinCharSetFFFF"; for those a repaired copy of the document is made, with each affected
// program rebuilt, and shown, sent and saved in place of the file.
//
// Copies live in the private per-user temporary folder, under "tarvexpdf-viewer-fonts", named
// by the SHA-256 of the path, size and modification time, so a changed source gets a new copy
// and a copy is found again in later runs. A copy is written under a temporary name and renamed
// into place, so a crash never leaves a truncated copy that would be used for good. Whatever
// fails, the file itself is used.
//
// Thread rules: a ViewerFontFiles object may be used from any task. The marker answers are kept
// under a small lock of their own; making a copy holds the viewer-font lock, so concurrent
// callers for one file wait and find the finished copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>

#include "base/error.hpp"
#include "rendering/sfnt_tables.hpp"

namespace tarvex::rendering {

inline constexpr std::string_view kViewerFontMarker = "WinCharSetFFFF";
inline constexpr std::string_view kViewerFontFolder = "tarvexpdf-viewer-fonts";

// Character code to its first code point, from a ToUnicode CMap.
std::map<int64_t, uint32_t> parseToUnicode(std::string_view cmap);

// True when the file holds `marker` (streamed in 64 KiB pieces); false when it cannot be read.
bool fileContainsMarker(const std::filesystem::path& path, std::string_view marker);

// Repairs the fonts of a parsed document in memory; one line per repaired font program (font
// name, ": ", its changes), sorted.
std::vector<std::string> repairViewerFonts(QPDF& pdf);

// Reads `path`, repairs it and, when anything was repaired, writes it to `target`.
[[nodiscard]] Result<std::vector<std::string>> repairViewerFontFile(
    const std::filesystem::path& path, const std::filesystem::path& target);

class ViewerFontFiles {
 public:
  // `folder`: where copies go; empty: "tarvexpdf-viewer-fonts" in the private temporary folder.
  explicit ViewerFontFiles(std::filesystem::path folder = {});

  // ensureViewerFontFile: the repaired copy of `path`, or the trimmed path itself.
  std::string ensureViewerFontFile(std::string_view path);

  // How many times a document was parsed for repair (tests).
  int repairsTried() const;

 private:
  struct Answer {
    int64_t size = 0;
    int64_t mod = 0;
    bool marked = false;
    bool needsNoRepair = false;  // a marked file found sound: not parsed again while unchanged
  };
  std::filesystem::path folder() const;

  std::filesystem::path folder_;
  mutable std::mutex answersMu_;  // guards answers_ and repairsTried_
  std::map<std::string, Answer, std::less<>> answers_;
  int repairsTried_ = 0;
  std::mutex repairMu_;  // the viewer-font lock
};

}  // namespace tarvex::rendering
