#pragma once
// The three-word mix of Bob Jenkins' lookup2 hash: the observation stores key sets, successor groups and
// member lists by small integers (words, action numbers), whose top bits alone would put them all in one
// bucket, so every key goes through the mix first.

#include <cstdint>

namespace zerk {

// The mixed c.
// clang-format off
inline uint32_t mixHash(uint32_t a, uint32_t b, uint32_t c) {
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
    return c;
}
// clang-format on

} // namespace zerk
