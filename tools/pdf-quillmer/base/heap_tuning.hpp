// How the process's heap takes memory from the system and gives it back.
//
// The workers of a batch (masking, saving) each write many small PDFs; every compressed stream
// allocates and frees a few hundred kilobytes of compressor state, and page extracts pass
// buffers of a few hundred kilobytes from step to step. With the allocator's defaults each of
// those frees shrinks the worker's heap or unmaps the buffer, and each shrink or unmap makes the
// kernel flush the page tables of every core the process runs on; the next allocation faults
// the pages in again. On a batch of hundreds of pages that costs more than the writing. Buffers
// up to kHeapMapThresholdBytes come from the heap, and up to kHeapTrimThresholdBytes of freed
// memory stays there for reuse; the peak memory barely moves.
// Thread rules: call once at start-up, before the first worker thread.
#pragma once

#include <cstddef>

namespace tarvex {

inline constexpr size_t kHeapMapThresholdBytes = size_t{32} << 20;
inline constexpr size_t kHeapTrimThresholdBytes = size_t{64} << 20;

// Sets both thresholds (fixed, instead of the allocator's moving defaults).
void keepFreedHeapForReuse();

}  // namespace tarvex
