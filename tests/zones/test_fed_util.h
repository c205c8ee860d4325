// Helpers of the federation tests: random federations and their comparison with the grid oracle.
#pragma once

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "zone_oracle.h"
#include "zones/fed.h"
#include "zones/fed_internal.h"

namespace kavrel::test {

inline dbm::dbmref_t handleOf(const Matrix& m, uint32_t n) {
    return dbm::fedimpl::newDbm(m.data(), n);
}

inline dbm::fed_t fedOf(const std::vector<Matrix>& dbms, uint32_t n) {
    dbm::fed_t f(n);
    // Built by pushing elements, so the list holds exactly these DBMs in this order (no reduction).
    for (auto it = dbms.rbegin(); it != dbms.rend(); ++it) {
        dbm::fedlink_t* link = dbm::allocFedLink(nullptr);
        link->dbm = handleOf(*it, n);
        f.pushFrontLink(link);
    }
    return f;
}

inline std::vector<Matrix> randomDbms(std::mt19937& rng, uint32_t n, int32_t maxConst, size_t count) {
    std::vector<Matrix> out;
    for (size_t k = 0; k < count; ++k) out.push_back(randomClosedDbm(rng, n, maxConst));
    return out;
}

// Boxes of side one or two at random places of [0, 16] per clock, half of their bounds strict: most stay
// apart, some overlap, touch or merge, so that lists grow long and still merge.
inline std::vector<Matrix> scatteredBoxes(std::mt19937& rng, uint32_t n, size_t count) {
    std::uniform_int_distribution<int32_t> place(0, 16), side(1, 2), strict(0, 1);
    std::vector<Matrix> out;
    while (out.size() < count) {
        Matrix m = universeMatrix(n);
        for (uint32_t i = 1; i < n; ++i) {
            const int32_t lo = place(rng), hi = lo + side(rng);
            naiveConstrain(m, n, i, 0, strict(rng) ? dbm::boundLT(hi) : dbm::boundLE(hi));
            naiveConstrain(m, n, 0, i, dbm::boundLE(-lo));
        }
        if (naiveClose(m, n)) out.push_back(m);
    }
    return out;
}

inline bool fedContainsScaled(const dbm::fed_t& f, const ScaledPoint& p, int64_t scale) {
    for (const dbm::fedlink_t* l = f.first(); l; l = l->next)
        if (containsScaled(dbm::fedimpl::mat(l->dbm), f.getDimension(), p, scale)) return true;
    return false;
}

inline bool setContainsScaled(const std::vector<Matrix>& dbms, uint32_t n, const ScaledPoint& p,
                              int64_t scale) {
    for (const Matrix& m : dbms)
        if (containsScaled(m.data(), n, p, scale)) return true;
    return false;
}

// The first grid point where the federation and the expected set disagree; nothing when they agree.
inline std::optional<std::string> fedSetDifference(const dbm::fed_t& f, uint32_t n, int32_t maxConst,
                                                   const std::function<bool(const ScaledPoint&)>& expected) {
    Grid grid(n, maxConst);
    std::optional<std::string> failure;
    grid.forEach([&](const ScaledPoint& p) {
        const bool got = fedContainsScaled(f, p, grid.scale), want = expected(p);
        if (got != want) {
            failure = showPoint(p, grid.scale) + (want ? " missing" : " extra");
            return false;
        }
        return true;
    });
    return failure;
}

// Structural invariants of a federation after an operation: no empty DBM, all of its dimension, closed.
inline std::optional<std::string> brokenInvariant(const dbm::fed_t& f) {
    uint64_t count = 0;
    for (const dbm::fedlink_t* l = f.first(); l; l = l->next, ++count) {
        if (!l->dbm.hasBody()) return "empty DBM in list";
        if (l->dbm.dimension() != f.getDimension()) return "dimension mismatch";
        if (!dbm::isValidDbm(dbm::fedimpl::mat(l->dbm), f.getDimension())) return "invalid DBM";
    }
    if (count != f.size()) return "count mismatch";
    return std::nullopt;
}

} // namespace kavrel::test
