// Aligned pages from posix_memalign, mapped pages from mmap, the heap's free memory back to the system, the
// stack grown ahead of need; processor time from the C runtime's clock().
#include "platform/pages.h"

#include <algorithm>
#include <alloca.h>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/host_readings.h"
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

void* mapPages(size_t bytes) noexcept {
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void* mapAlignedPages(size_t bytes, size_t alignment) noexcept {
    // Map enough to hold an aligned block, then give back the pages before and after it.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t length = (bytes + page - 1) & ~(page - 1);
    char* start = static_cast<char*>(mapPages(length + alignment));
    if (start == nullptr) return nullptr;
    const size_t head = (alignment - (reinterpret_cast<uintptr_t>(start) & (alignment - 1))) & (alignment - 1);
    if (head > 0) munmap(start, head);
    if (alignment > head) munmap(start + head + length, alignment - head);
    return start + head;
}

void unmapPages(void* pages, size_t bytes) noexcept {
    if (pages != nullptr) munmap(pages, bytes);
}

void returnFreeMemory() noexcept {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

uint64_t freeHeapBytes() noexcept {
#if defined(__GLIBC__)
    return mallinfo2().fordblks;
#else
    return 0;
#endif
}

namespace {

// Address space left to the heap when the stack takes what little there is.
constexpr uint64_t kHeapReserve = 64 * 1024;

// The lowest address of the reserved stack when the address space left less than was asked for; 0 when
// the stack can grow as far as its own limit lets it.
uintptr_t shortStackEnd = 0;

// The lowest byte of a block below this frame: the fault there extends the mapping down to it.
__attribute__((noinline)) uintptr_t touchBelow(size_t bytes) noexcept {
    volatile char* block = static_cast<volatile char*>(alloca(bytes));
    block[0] = 0;
    return reinterpret_cast<uintptr_t>(block);
}

} // namespace

void reserveStackHeadroom(size_t bytes) noexcept {
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY)
        bytes = std::min<uint64_t>(bytes, stack.rlim_cur / 2);
    bool shortOfSpace = false;
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        // Where the address space is that short, the stack comes first: a heap that runs out is answered,
        // a stack that cannot grow ends the process.
        const uint64_t available = readHostMemoryBytes().availableVirtual;
        const uint64_t room = available > kHeapReserve ? available - kHeapReserve : 0;
        shortOfSpace = room < bytes;
        bytes = std::min<uint64_t>(bytes, room);
    }
    const uintptr_t end = bytes >= 4096 ? touchBelow(bytes) : 0;
    if (shortOfSpace)
        shortStackEnd = end != 0 ? end : reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

size_t stackHeadroom() noexcept {
    if (shortStackEnd == 0) return SIZE_MAX;
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return here > shortStackEnd ? here - shortStackEnd : 0;
}

int64_t processorTimeMs() noexcept {
    const std::clock_t ticks = std::clock();
    if (ticks == std::clock_t(-1)) return 0;
    // CLOCKS_PER_SEC differs between platforms (1000000 here); scale to milliseconds.
    return int64_t(ticks) * 1000 / int64_t(CLOCKS_PER_SEC);
}

} // namespace kavrel::platform
