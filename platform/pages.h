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
// `bytes` of zero-filled memory mapped from the system for a pool that carves it up itself: a page costs
// nothing until it is touched, and no heap bookkeeping (the sanitizers' shadow of the whole block among it)
// is written when it comes or goes. Null when the system has none to give.
void* mapPages(size_t bytes) noexcept;
// The same, aligned on `alignment` (a power of two, a multiple of the page size).
void* mapAlignedPages(size_t bytes, size_t alignment) noexcept;
// Returns memory from mapPages or mapAlignedPages, of the size it was mapped with. A null pointer is ignored.
void unmapPages(void* pages, size_t bytes) noexcept;
// Hands memory that the heap holds free back to the system, so that an idle process does not stay as
// large as its largest search made it.
void returnFreeMemory() noexcept;
// Bytes that the heap holds free for the next allocations: mapped, so counted as used by the process's
// figures, yet there to be taken again. 0 where the heap does not say.
uint64_t freeHeapBytes() noexcept;
// Extends the main thread's stack mapping by up to `bytes` below the caller (within half the stack limit
// and what the address-space limit leaves), without touching the pages in between. A stack that must grow
// while the address space is used up cannot, and the thread dies: growing it early keeps the room for
// deep calls, such as the unwinding of a failed allocation, when memory runs out later.
void reserveStackHeadroom(size_t bytes) noexcept;
// Bytes of stack below the caller that need no growth of the mapping, when the address space did not leave
// room for all the headroom asked for; SIZE_MAX when the stack may grow up to its own limit.
size_t stackHeadroom() noexcept;
// Processor time used by the process so far, in milliseconds.
int64_t processorTimeMs() noexcept;

} // namespace kavrel::platform
