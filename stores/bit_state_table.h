#pragma once
// The table of bits behind bit-state hashing: a passed zone costs one bit, found by a hash of its state's
// locations, integer variables and zone. Two zones that share a bit are confused, so a search over it may
// miss states, never invent them.

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "zones/dbmref.h"

class SymbolicState;

class BitStateTable {
public:
    static constexpr int32_t kDefaultExponent = 27;

    // The table holds 2^n bits. A changed n frees the table; the next allocate makes the new size. Values
    // below 5 (read as unsigned) make one word.
    void setExponent(int32_t n);
    int32_t exponent() const { return bits; }
    // Makes the zeroed table when there is none: 2^(n-5) words, the shift taken modulo 32 (2^31 words is
    // refused with std::bad_array_new_length, a failed allocation with std::bad_alloc).
    void allocate();
    bool allocated() const { return words != nullptr; }
    // Zeroes the table when there is one.
    void clear();
    // Bytes of the table.
    uint64_t bytes() const;

    // The hash of a state's discrete part that seeds the hashes of its zones.
    static uint32_t stateSeed(const SymbolicState& state);
    // The bit of a zone of a state with the given seed.
    uint32_t indexOf(uint32_t seed, const dbm::dbmref_t& zone) const;
    bool test(uint32_t index) const { return (words[index >> 5] >> (index & 31)) & 1; }
    void set(uint32_t index) { words[index >> 5] |= uint32_t(1) << (index & 31); }

private:
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    uint64_t wordCount() const { return uint64_t(1) << ((uint32_t(bits) - 5) & 31); }

    int32_t bits = kDefaultExponent;
    std::unique_ptr<uint32_t[], Free> words;
};
