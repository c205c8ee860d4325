// Helpers of the diagram tests: a fresh kernel per test, a counted reference, diagrams of federations and
// a point oracle that walks a diagram for one valuation.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "test_fed_util.h"
#include "zones/cdd.h"
#include "zones/cdd_fed.h"
#include "zones/fed.h"

namespace kavrel::test {

// A counted diagram reference owned by the test.
class Ref {
public:
    Ref() = default;
    Ref(cddref_t r) { cddRefTake(&r_, r); } // NOLINT: built from operation results
    Ref(const Ref& other) { cddRefCopy(&r_, &other.r_); }
    Ref& operator=(const Ref& other) {
        cddRefAssign(&r_, &other.r_);
        return *this;
    }
    ~Ref() { cddRefDrop(&r_); }
    operator cddref_t() const { return r_; }
    cddref_t* location() { return &r_; }

private:
    cddref_t r_ = 0;
};

// Each test starts with a fresh kernel and shuts it down at the end.
class CddKernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        cddShutdownIfInitialized();
        ASSERT_EQ(cddInitialize(64, 10000, 10000), 0);
        cddSetCollectReportHook(nullptr);
        cddSetRehashReportHook(nullptr);
    }
    void TearDown() override { cddShutdownIfInitialized(); }
};

inline void ensureClocks(uint32_t n) {
    if (int32_t(n) > cddClockCount()) cddAddClocks(int32_t(n) - cddClockCount());
}

// The diagram of a list of DBMs (their union), reduced.
inline Ref cddOfDbms(const std::vector<Matrix>& dbms, uint32_t n) {
    ensureClocks(n);
    Ref acc = cddFalse();
    for (const Matrix& m : dbms) {
        Ref zone = cddFromDbmMatrix(m.data(), int32_t(n));
        Ref both = cddOr(acc, zone);
        acc = Ref(cddDropInfeasible(both));
    }
    return acc;
}

inline Ref cddOfFed(const dbm::fed_t& f) {
    std::vector<Matrix> dbms;
    const uint32_t n = f.getDimension();
    for (const dbm::fedlink_t* l = f.first(); l; l = l->next)
        dbms.emplace_back(l->dbm.matrix(), l->dbm.matrix() + n * n);
    return cddOfDbms(dbms, n);
}

inline bool satisfiesScaled(int64_t diff, rawbound_t b, int64_t scale) {
    if (b >= dbm::INF) return true;
    if (b == CDD_MINUS_INF) return false;
    const int64_t limit = int64_t(dbm::boundValue(b)) * scale;
    return dbm::isStrict(b) ? diff < limit : diff <= limit;
}

// Walks the diagram for the point (clock 0 is 0; clocks beyond the point count as 0), carrying complement
// bits; boolean levels read `bools` by level.
inline bool cddContainsScaled(cddref_t r, const ScaledPoint& p, int64_t scale,
                              const std::vector<bool>& bools = {}) {
    for (;;) {
        if (cddIsTerminal(r)) return cddIsTrueLike(r) != 0;
        const cddvertex_t* v = cddNodeOf(r);
        const uint32_t level = cddLevelOf(v);
        const cddlevel_t info = cddLevelInfo(int32_t(level));
        const cddref_t k = r & 1;
        if (info.type == CDD_BOOLEAN_LEVEL) {
            const bool value = level < bools.size() && bools[level];
            r = cddBooleanChildrenOf(r)[value ? 1 : 0] ^ k;
            continue;
        }
        auto coord = [&](int32_t c) { return size_t(c) < p.size() ? p[size_t(c)] : 0; };
        const int64_t diff = coord(info.i) - coord(info.j);
        const cddrecord_t* recs = cddRecordsOf(r);
        const int32_t n = cddChildCount(r);
        int32_t t = 0;
        while (t < n - 1 && !satisfiesScaled(diff, recs[t].bound, scale)) ++t;
        r = recs[t].child ^ k;
    }
}

// The first grid point where the diagram and the expected set disagree; nothing when they agree.
inline std::optional<std::string> cddSetDifference(cddref_t r, uint32_t n, int32_t maxConst,
                                                   const std::function<bool(const ScaledPoint&)>& expected) {
    Grid grid(n, maxConst);
    std::optional<std::string> failure;
    grid.forEach([&](const ScaledPoint& p) {
        const bool got = cddContainsScaled(r, p, grid.scale), want = expected(p);
        if (got != want) {
            failure = showPoint(p, grid.scale) + (want ? " missing" : " extra");
            return false;
        }
        return true;
    });
    return failure;
}

// Whether two diagrams denote the same set (over all reals).
inline bool sameSet(cddref_t a, cddref_t b) {
    Ref difference = cddXor(a, b);
    Ref reduced = cddDropInfeasible(difference);
    return reduced == cddFalse();
}

} // namespace kavrel::test
