// The one rotation normaliser: quarter turns only.
#pragma once

#include <cstdint>

namespace tarvex {

// Degrees modulo 360 with a negative remainder raised by 360; only 90, 180 and 270 stand,
// every other value (45, 135, 0) reads as 0.
inline constexpr int normalizeRotation(int64_t degrees) {
  int64_t r = degrees % 360;
  if (r < 0) r += 360;
  return (r == 90 || r == 180 || r == 270) ? static_cast<int>(r) : 0;
}

}  // namespace tarvex
