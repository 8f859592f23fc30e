#include "base/heap_tuning.hpp"

#include <malloc.h>

namespace tarvex {

void keepFreedHeapForReuse() {
  // A refusal only leaves the default in place; nothing depends on the setting.
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapMapThresholdBytes));
  (void)mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapTrimThresholdBytes));
}

}  // namespace tarvex
