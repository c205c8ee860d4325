// Aligned pages from posix_memalign; processor time from the C runtime's clock().
#include "platform/pages.h"

#include <cstdlib>
#include <ctime>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kavrel::platform {

void* allocateAlignedPages(size_t bytes, size_t alignment) noexcept {
    void* pages = nullptr;
    if (posix_memalign(&pages, alignment, bytes) != 0) return nullptr;
    return pages;
}

void freeAlignedPages(void* pages) noexcept {
    std::free(pages);
}

void returnFreeMemory() noexcept {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

int64_t processorTimeMs() noexcept {
    const std::clock_t ticks = std::clock();
    if (ticks == std::clock_t(-1)) return 0;
    // CLOCKS_PER_SEC differs between platforms (1000000 here); scale to milliseconds.
    return int64_t(ticks) * 1000 / int64_t(CLOCKS_PER_SEC);
}

} // namespace kavrel::platform
