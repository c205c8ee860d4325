#pragma once
// Counts the allocations of a benchmark program through the global operator new, so that a benchmark can
// report allocations per operation. Include it in exactly one source file of the program: it replaces the
// global allocation functions.

#include <cstdint>
#include <cstdlib>
#include <new>

namespace counted {
inline uint64_t allocations = 0;
}

// The compiler cannot see that these replace the allocation functions it would pair with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++counted::allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
