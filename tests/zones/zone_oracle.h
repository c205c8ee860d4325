// Brute-force zone references for the zone tests.
//
// (a) A naive matrix reference: constraints applied by assignment and a plain Floyd-Warshall closure.
//     Closed non-empty DBMs are canonical, so results of the real routines must equal it entry by entry.
// (b) A set reference: exact membership of grid points. Coordinates are scaled by D = k + 1 for k clocks and
//     kept as integers; two zones whose constants (inputs and results) have magnitude <= M are equal iff they
//     agree on every grid point of [0, k(M+2)]^k with step 1/D.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zones/dbm.h"

namespace kavrel::test {

using dbm::rawbound_t;
using Matrix = std::vector<rawbound_t>;

inline Matrix universeMatrix(uint32_t n) {
    Matrix m(n * n);
    dbm::initDbm(m.data(), n);
    return m;
}

// Plain Floyd-Warshall; false when some diagonal entry drops below <= 0.
inline bool naiveClose(Matrix& m, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < n; ++j) {
                const rawbound_t a = m[i * n + k], b = m[k * n + j];
                if (a < dbm::INF && b < dbm::INF) {
                    const rawbound_t s = dbm::addFinite(a, b);
                    if (s < m[i * n + j]) m[i * n + j] = s;
                }
            }
    for (uint32_t i = 0; i < n; ++i)
        if (m[i * n + i] < 1) return false;
    return true;
}

inline bool naiveConstrain(Matrix& m, uint32_t n, uint32_t i, uint32_t j, rawbound_t b) {
    if (b < m[i * n + j]) m[i * n + j] = b;
    return naiveClose(m, n);
}

inline std::string showMatrix(const rawbound_t* m, uint32_t n) {
    std::ostringstream out;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            const rawbound_t b = m[i * n + j];
            if (b >= dbm::INF)
                out << " inf";
            else
                out << ' ' << (dbm::isStrict(b) ? "<" : "<=") << dbm::boundValue(b);
        }
        out << '\n';
    }
    return out.str();
}
inline std::string showMatrix(const Matrix& m, uint32_t n) {
    return showMatrix(m.data(), n);
}

// Largest finite constant magnitude of a matrix (the diagonal included).
inline int32_t maxConstant(const rawbound_t* m, uint32_t n) {
    int32_t best = 0;
    for (uint32_t k = 0; k < n * n; ++k) {
        if (m[k] >= dbm::INF) continue;
        const int32_t v = dbm::boundValue(m[k]);
        best = std::max(best, v < 0 ? -v : v);
    }
    return best;
}

// A random closed non-empty DBM of dimension n with constants of magnitude <= maxConst.
inline Matrix randomClosedDbm(std::mt19937& rng, uint32_t n, int32_t maxConst, uint32_t constraints = 0) {
    std::uniform_int_distribution<uint32_t> clock(0, n - 1);
    std::uniform_int_distribution<int32_t> value(-maxConst, maxConst);
    std::uniform_int_distribution<int> coin(0, 1);
    if (constraints == 0) constraints = 1 + n * n / 2;
    for (;;) {
        Matrix m = universeMatrix(n);
        if (n < 2) return m;
        std::uniform_int_distribution<uint32_t> count(0, constraints);
        const uint32_t c = count(rng);
        for (uint32_t t = 0; t < c; ++t) {
            const uint32_t i = clock(rng), j = clock(rng);
            if (i == j) continue;
            const int32_t v = value(rng);
            const rawbound_t b = coin(rng) ? dbm::boundLE(v) : dbm::boundLT(v);
            if (b < m[i * n + j]) m[i * n + j] = b;
        }
        if (naiveClose(m, n) && maxConstant(m.data(), n) <= maxConst) return m;
    }
}

// A point scaled by `scale`: coordinate 0 is the reference clock and always 0.
using ScaledPoint = std::vector<int64_t>;

inline bool containsScaled(const rawbound_t* m, uint32_t n, const ScaledPoint& p, int64_t scale) {
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) {
            const rawbound_t b = m[i * n + j];
            if (b >= dbm::INF) continue;
            const int64_t diff = p[i] - p[j], limit = int64_t(dbm::boundValue(b)) * scale;
            if (dbm::isStrict(b) ? diff >= limit : diff > limit) return false;
        }
    return true;
}

// Whether some t >= 0 puts base + t * dir (dir entries in {-1, 0, 1}) inside the zone. Exact: bounds on 2t
// are integers.
inline bool existsOnRay(const rawbound_t* m, uint32_t n, const ScaledPoint& base, const std::vector<int>& dir,
                        int64_t scale) {
    // Interval of u = 2t: [lo, hi] with strictness flags.
    int64_t lo = 0, hi = 0;
    bool loStrict = false, hiInfinite = true, hiStrict = false;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) {
            const rawbound_t b = m[i * n + j];
            if (b >= dbm::INF) continue;
            const bool strict = dbm::isStrict(b);
            // (base_i - base_j) + t (dir_i - dir_j) < or <= v * scale
            const int64_t a = dir[i] - dir[j];
            const int64_t r = int64_t(dbm::boundValue(b)) * scale - (base[i] - base[j]);
            if (a == 0) {
                if (strict ? !(0 < r) : !(0 <= r)) return false;
                continue;
            }
            // a * u / 2 < r  <=>  u < 2r / a for a > 0, u > 2r / a for a < 0 (a divides 2r).
            const int64_t limit = 2 * r / a;
            if (a > 0) {
                if (hiInfinite || limit < hi || (limit == hi && strict)) {
                    if (hiInfinite || limit < hi)
                        hiStrict = strict;
                    else
                        hiStrict = hiStrict || strict;
                    hi = limit;
                    hiInfinite = false;
                }
            } else if (limit > lo || (limit == lo && strict)) {
                loStrict = limit > lo ? strict : (loStrict || strict);
                lo = limit;
            }
        }
    if (hiInfinite) return true;
    return lo < hi || (lo == hi && !loStrict && !hiStrict);
}

// The grid of a k-clock zone with constants <= maxConst: all scaled points in [0, k(M+2)]^k, step 1/(k+1).
struct Grid {
    uint32_t dim;  // k + 1
    int64_t scale; // k + 1
    int64_t top;   // k (M + 2) scaled

    Grid(uint32_t dimension, int32_t maxConst)
        : dim(dimension), scale(dimension), top(int64_t(dimension - 1) * (maxConst + 2) * dimension) {}

    // Calls f on every grid point until it returns false; false when stopped.
    bool forEach(const std::function<bool(const ScaledPoint&)>& f) const {
        ScaledPoint p(dim, 0);
        if (dim == 1) return f(p);
        for (;;) {
            if (!f(p)) return false;
            uint32_t c = 1;
            while (c < dim && p[c] == top) p[c++] = 0;
            if (c == dim) return true;
            ++p[c];
        }
    }
};

inline std::string showPoint(const ScaledPoint& p, int64_t scale) {
    std::ostringstream out;
    out << '(';
    for (size_t i = 1; i < p.size(); ++i) out << (i > 1 ? ", " : "") << p[i] << '/' << scale;
    out << ')';
    return out.str();
}

// The first grid point where the zone and the expected set disagree, as text; nothing when they agree.
inline std::optional<std::string> setDifference(const rawbound_t* m, uint32_t n, int32_t maxConst,
                                                const std::function<bool(const ScaledPoint&)>& expected) {
    Grid grid(n, maxConst);
    std::optional<std::string> failure;
    grid.forEach([&](const ScaledPoint& p) {
        const bool got = containsScaled(m, n, p, grid.scale), want = expected(p);
        if (got != want) {
            failure = showPoint(p, grid.scale) + (want ? " missing" : " extra");
            return false;
        }
        return true;
    });
    return failure;
}

} // namespace kavrel::test
