#pragma once
// Aligned page memory and processor time, for allocators that find a block's owner by rounding an address
// down to the block's alignment.
#include <cstddef>
#include <cstdint>

namespace kavrel::platform {

// `bytes` of memory aligned on `alignment` (a power of two, a multiple of the pointer size); null when the
// system has none to give.
void* allocateAlignedPages(size_t bytes, size_t alignment) noexcept;
// Returns memory from allocateAlignedPages. A null pointer is ignored.
void freeAlignedPages(void* pages) noexcept;
// Hands memory that the heap holds free back to the system, so that an idle process does not stay as
// large as its largest search made it.
void returnFreeMemory() noexcept;
// Processor time used by the process so far, in milliseconds.
int64_t processorTimeMs() noexcept;

} // namespace kavrel::platform
