// The page record every page-taking operation speaks, and the answer of whole-document writes.
//
// A `PageItem` is one page as the page script holds it: a page of some PDF file (or a blank
// page) plus the list-level edits made in the page (rotation, crop window, scale, gray marking)
// and the object-edit state. The raw fields are kept exactly as sent; the readings below give
// every interpreter the same meaning of odd values (45° turns, inverted crop windows, zero
// scales), so no caller re-derives them. Thread rules: plain values.
//
// JSON: keys in the field order below, written in that order into `nlohmann::ordered_json`
// (plain `nlohmann::json` sorts its keys). Decoding is lenient about absence: a missing or null
// key reads as the zero value, unknown keys are ignored. A value of the wrong kind, a
// fractional number where an integer is expected, or geometry no page can have (a rotation that
// is not a quarter turn, a crop window given but inverted or empty, a negative size or scale)
// throws `std::invalid_argument` whose text names the field, so the operation table reports
// which argument and which field was wrong. Records built in C++ are not checked: the readings
// below still give every odd value one meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/geometry.hpp"

namespace tarvex {

// The most entries one call's list of pages may hold: the page list's largest tab. One numbering
// run alone may fill a tab with 199,998 results, so a tab holds a little more than that.
inline constexpr size_t kMaxPageListEntries = 200'000;
// The most tabs the page keeps open, and so the most files all its tabs may name together.
inline constexpr size_t kMaxTabs = 20;
inline constexpr size_t kMaxPathsInUse = kMaxTabs * kMaxPageListEntries;

struct PageItem {
  std::string filePath;          // empty for a blank page
  std::string originalFilePath;  // only for output names and the output folder
  int pageNo = 0;                // 1-based inside filePath
  int64_t rotation = 0;          // clockwise degrees added to the page as the source shows it
  bool isBlank = false;
  double widthMM = 0;  // visible size as the source shows it, before rotation, crop and scale
  double heightMM = 0;
  // Fractions 0..1 of the page as shown after the item's rotation, from its bottom-left.
  double cropLeft = 0;
  double cropBottom = 0;
  double cropRight = 0;
  double cropTop = 0;
  bool grayscale = false;
  std::string thumbnailJpeg;  // base64 JPEG, only for saves; left out when empty
  double scaleX = 0;
  double scaleY = 0;
  std::string warning;          // carried along, never read by saving; left out when empty
  std::string saveSuggestName;  // left out when empty
  bool objectEditLive = false;  // left out when false
  int64_t objectEditRev = 0;    // left out when 0
  int objectEditFromPage = 0;   // left out when 0

  bool operator==(const PageItem&) const = default;
};

// A file an operation over several files left out, and why (the reason the file's read gave).
struct SkippedFile {
  std::string filePath;
  std::string reason;

  bool operator==(const SkippedFile&) const = default;
};

struct SaveResult {
  bool success = false;
  std::string filePath;
  int64_t pageCount = 0;
  std::string message;
  // 1-based places of the saved list whose page could not be read and was saved blank; left out
  // when empty. The page decides on this, never on the message's words.
  std::vector<int64_t> blankFallbackPages;
  // Input files left out because they could not be read (opening several files); left out when
  // empty.
  std::vector<SkippedFile> skippedFiles;
  // Not saved because the work was cancelled (success false); left out when false. The page
  // decides on this, never on the message's words.
  bool cancelled = false;

  bool operator==(const SaveResult&) const = default;
};

void to_json(nlohmann::json& j, const PageItem& item);
void to_json(nlohmann::ordered_json& j, const PageItem& item);
void from_json(const nlohmann::json& j, PageItem& item);
void from_json(const nlohmann::ordered_json& j, PageItem& item);

void to_json(nlohmann::json& j, const SaveResult& result);
void to_json(nlohmann::ordered_json& j, const SaveResult& result);
void from_json(const nlohmann::json& j, SaveResult& result);
void from_json(const nlohmann::ordered_json& j, SaveResult& result);

// The crop window as fractions of the shown page, always inside 0..1.
struct CropWindow {
  double left = 0;
  double bottom = 0;
  double right = 1;
  double top = 1;

  bool operator==(const CropWindow&) const = default;
};

struct Scale {
  double x = 1;
  double y = 1;
};

// 0, 90, 180 or 270: quarter turns only, anything else reads as no turn.
int normalizedRotation(const PageItem& item);

// The window only when left < right and bottom < top, clamped to the page; every other set of
// values (all zero, empty, inverted) is the whole page.
CropWindow cropWindow(const PageItem& item);

// Scales not above 0 read as 1.
Scale effectiveScale(const PageItem& item);

// The size of a blank page: a side not above 0 takes A4's (210 x 297 mm).
SizeMM blankSizeMM(const PageItem& item);

// True when the crop window or the scale must be baked into a real page; rotation, gray marking
// and blankness play no part.
bool needsVisibleFlatten(const PageItem& item);

}  // namespace tarvex
