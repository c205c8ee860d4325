// Seeded random zones and federations for the zone benchmarks: boxes of width up to maxConst / 2 + 1 with a
// few strict diagonal constraints, so that federations of them overlap and fragment.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "zones/dbm.h"
#include "zones/fed.h"

namespace benchzones {

using Matrix = std::vector<dbm::rawbound_t>;

inline Matrix randomZone(std::mt19937& rng, uint32_t n, int32_t maxConst) {
    std::uniform_int_distribution<uint32_t> clock(1, n - 1);
    std::uniform_int_distribution<int32_t> value(0, maxConst);
    for (;;) {
        Matrix m(n * n);
        dbm::initDbm(m.data(), n);
        for (uint32_t i = 1; i < n; ++i) {
            const int32_t lo = value(rng), width = 1 + value(rng) / 2;
            m[i] = dbm::boundLE(-lo);
            m[i * n] = dbm::boundLE(lo + width);
        }
        for (uint32_t k = 0; k < n / 2; ++k) {
            const uint32_t i = clock(rng), j = clock(rng);
            if (i != j) m[i * n + j] = std::min(m[i * n + j], dbm::boundLT(value(rng) / 3));
        }
        if (dbm::closeDbm(m.data(), n)) return m;
    }
}

// The union of `count` random zones with constants up to 20.
inline dbm::fed_t randomFed(std::mt19937& rng, uint32_t n, size_t count) {
    dbm::fed_t f(n);
    for (size_t k = 0; k < count; ++k) f.uniteWithMatrix(randomZone(rng, n, 20).data());
    return f;
}

inline dbm::fed_t randomFed(uint32_t seed, uint32_t n, size_t count) {
    std::mt19937 rng(seed);
    return randomFed(rng, n, count);
}

} // namespace benchzones
