// Stack space for the per-call clock sets and tables of the matrix routines (no heap on these paths).
#pragma once

#include <alloca.h>
#include <cstdint>
#include <cstring>

#include "zones/dbm.h"

// A zeroed clock set of clockSetWords(dim) words (at least one) in the caller's stack frame; sets of up to
// 128 clocks need no call.
#define KAVREL_STACK_CLOCKSET(name, dim)                                                                     \
    const uint32_t name##Words_ = ::dbm::clockSetWords(dim) ? ::dbm::clockSetWords(dim) : 1u;                \
    uint32_t name##Small_[4] = {0, 0, 0, 0};                                                                 \
    uint32_t* name = name##Small_;                                                                           \
    if (name##Words_ > 4) {                                                                                  \
        name = static_cast<uint32_t*>(alloca(name##Words_ * sizeof(uint32_t)));                              \
        std::memset(name, 0, name##Words_ * sizeof(uint32_t));                                               \
    }

#include <memory>

namespace dbm::detail {

// Four bounds at a time, in whatever vector registers the target has.
using Lanes = int32_t __attribute__((vector_size(16)));
inline Lanes loadLanes(const int32_t* from) {
    Lanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
inline void storeLanes(int32_t* to, const Lanes& v) {
    std::memcpy(to, &v, sizeof v);
}
// Whether any lane is not zero.
inline bool anyLane(const Lanes& v) {
    uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Scratch words on the stack for the usual sizes; larger requests (huge dimensions) fall back to the heap
// rather than overflow the stack.
class WordBuffer {
public:
    explicit WordBuffer(size_t words) {
        if (words > kInline) {
            heap_ = std::make_unique<uint32_t[]>(words);
            data_ = heap_.get();
        }
        std::memset(data_, 0, (words ? words : 1) * sizeof(uint32_t));
    }
    WordBuffer(const WordBuffer&) = delete;
    WordBuffer& operator=(const WordBuffer&) = delete;
    uint32_t* data() { return data_; }

private:
    static constexpr size_t kInline = 1024;
    uint32_t inline_[kInline];
    std::unique_ptr<uint32_t[]> heap_;
    uint32_t* data_ = inline_;
};

} // namespace dbm::detail
