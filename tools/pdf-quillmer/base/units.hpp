// Lengths: millimetres at every interface, points inside PDF files.
#pragma once

namespace tarvex::units {

inline constexpr double kPointsPerMM = 72.0 / 25.4;
inline constexpr double kMMPerPoint = 0.3527777777777778;
// Largest page side any writer may produce (shown to users as 5080 mm).
inline constexpr double kMaxPageSidePt = 14400.0;
inline constexpr double kMaxPageSideMM = 5080.0;

// A page carries a crop of its own when its CropBox differs from its MediaBox by more than this.
inline constexpr double kOwnCropTolerancePt = 0.75;
// The stamp engine and the sheet writer refuse a CropBox further off than this.
inline constexpr double kCropMismatchTolerancePt = 1.0;
// A flattened or saved page is accepted within this distance of its expected size.
inline constexpr double kPageSizeToleranceMM = 4.0;

inline constexpr double mmToPt(double mm) {
  return mm * kPointsPerMM;
}
inline constexpr double ptToMM(double pt) {
  return pt * kMMPerPoint;
}

}  // namespace tarvex::units
