// Hand-picked cases of the raw bound order and the matrix routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "zones/bound_range.h"
#include "zones/dbm.h"

using namespace dbm;

namespace {

std::vector<rawbound_t> universe(uint32_t n) {
    std::vector<rawbound_t> m(n * n);
    initDbm(m.data(), n);
    return m;
}

} // namespace

TEST(RawBound, EncodingAndOrder) {
    EXPECT_EQ(boundLE(3), 7);
    EXPECT_EQ(boundLT(3), 6);
    EXPECT_EQ(boundLE(0), LE_ZERO);
    EXPECT_EQ(boundLT(0), LS_ZERO);
    EXPECT_EQ(boundLE(-2), -3);
    EXPECT_EQ(boundValue(INF), INF_VALUE);
    EXPECT_TRUE(isStrict(INF));
    // < v sits between <= v-1 and <= v.
    EXPECT_LT(boundLE(2), boundLT(3));
    EXPECT_LT(boundLT(3), boundLE(3));
    // The sum is non-strict only when both operands are.
    EXPECT_EQ(addFinite(boundLE(2), boundLE(3)), boundLE(5));
    EXPECT_EQ(addFinite(boundLT(2), boundLE(3)), boundLT(5));
    EXPECT_EQ(addFinite(boundLE(2), boundLT(3)), boundLT(5));
    EXPECT_EQ(addBounds(boundLE(2), INF), INF);
    EXPECT_EQ(contradiction(boundLE(3)), boundLT(-3));
    EXPECT_EQ(relaxBound(INF), INF);
    EXPECT_EQ(strictBound(INF), INF);
}

TEST(RawBound, RelationNames) {
    EXPECT_STREQ(relationName(0), "Different");
    EXPECT_STREQ(relationName(1), "Superset");
    EXPECT_STREQ(relationName(2), "Subset");
    EXPECT_STREQ(relationName(3), "Equal");
    EXPECT_STREQ(relationName(4), "Error");
}

TEST(Dbm, UniverseIsValid) {
    for (uint32_t n = 1; n <= 5; ++n) {
        auto m = universe(n);
        EXPECT_TRUE(isValidDbm(m.data(), n)) << n;
        EXPECT_TRUE(isInitDbm(m.data(), n)) << n;
        EXPECT_TRUE(containsOriginDbm(m.data(), n)) << n;
    }
}

namespace {

constexpr int64_t LARGEST = INF_VALUE - 1; // the largest value a finite raw bound holds exactly

// Clocks x (1) and y (2) with x - y = c, as after y was reset at x = c: x >= c, y >= 0, no upper bounds.
std::vector<rawbound_t> apart(int32_t c) {
    return {LE_ZERO, boundLE(-c), LE_ZERO, INF, LE_ZERO, boundLE(c), INF, boundLE(-c), LE_ZERO};
}

} // namespace

// Bounding y by d bounds x by c + d. Past the encodable range the sum must neither wrap nor be stored out
// of range: a lower bound becomes x > LARGEST, an upper bound none, and the loss is noted. Every closure
// route is taken, and the kept matrix must still refute (or allow) x <= LARGEST as the exact zone does.
TEST(Dbm, ClosureSumsPastTheEncodableRange) {
    struct Route {
        const char* name;
        bool atLeast, atMost; // y >= d, y <= d
        bool full;            // entries set directly, then the full closure
    };
    const Route routes[] = {{"y >= d, one entry", true, false, false}, {"y <= d, one entry", false, true, false},
                            {"y == d, many", true, true, false},       {"y >= d, full", true, false, true},
                            {"y <= d, full", false, true, true}};
    struct Case {
        int32_t c, d;
    };
    const Case cases[] = {
        {1000, 2000},           {536870911, 536870911}, {1, 1073741821},          {536870912, 536870911},
        {536870912, 536870912}, {600000000, 600000000}, {1073741822, 1073741822}, {1, 1073741822},
    };
    for (const Route& route : routes) {
        for (const Case& k : cases) {
            const int64_t exact = int64_t(k.c) + k.d;
            const bool fits = exact <= LARGEST;
            SCOPED_TRACE(testing::Message() << route.name << ", c " << k.c << ", d " << k.d);
            auto m = apart(k.c);
            std::vector<diffconstraint_t> cs;
            if (route.atLeast) cs.push_back({0, 2, boundLE(-k.d)});
            if (route.atMost) cs.push_back({2, 0, boundLE(k.d)});
            clearBoundRangeExceeded();
            bool nonEmpty;
            if (route.full) {
                for (const diffconstraint_t& c : cs) m[c.i * 3 + c.j] = c.bound;
                nonEmpty = closeDbm(m.data(), 3);
            } else if (cs.size() == 1) {
                nonEmpty = constrainDbm(m.data(), 3, cs[0].i, cs[0].j, cs[0].bound);
            } else {
                nonEmpty = constrainDbmMany(m.data(), 3, cs.data(), uint32_t(cs.size()));
            }
            ASSERT_TRUE(nonEmpty);
            const rawbound_t lowerX = m[1], upperX = m[1 * 3];
            EXPECT_EQ(lowerX, !route.atLeast ? boundLE(-k.c)
                                             : (fits ? boundLE(int32_t(-exact)) : boundLT(int32_t(-LARGEST))));
            EXPECT_EQ(upperX, route.atMost && fits ? boundLE(int32_t(exact)) : INF);
            EXPECT_EQ(boundRangeExceeded(), !fits);
            // x <= LARGEST: the exact zone meets it unless x >= c + d lies past it.
            EXPECT_EQ(constrainDbm(m.data(), 3, 1, 0, boundLE(int32_t(LARGEST))), !route.atLeast || fits);
        }
    }
    clearBoundRangeExceeded();
}

// Sums past the range whose exact value would tighten nothing lose nothing and note nothing.
TEST(Dbm, ClosureSumsPastTheRangeThatTightenNothing) {
    const int32_t most = int32_t(LARGEST);
    // x <= most and y <= most: the sums (x, y) + (y, 0) pass the range, but (x, 0) is tighter already.
    auto m = universe(3);
    clearBoundRangeExceeded();
    ASSERT_TRUE(constrainDbm(m.data(), 3, 1, 0, boundLE(most)));
    ASSERT_TRUE(constrainDbm(m.data(), 3, 2, 0, boundLE(most)));
    ASSERT_TRUE(closeDbm(m.data(), 3));
    EXPECT_FALSE(boundRangeExceeded());
    EXPECT_EQ(m[3], boundLE(most));
    EXPECT_EQ(m[5], boundLE(most));
}

namespace {

// The updates that add constants to bounds, computed again in 64 bits without any range: the independent
// answer that the kept matrix is held against.
// Infinity is kept apart from every finite sum.
using Wide = std::vector<int64_t>;
constexpr int64_t WIDE_INF = INT64_MAX;
int64_t wideSum(int64_t a, int64_t b) {
    return a + b - ((a | b) & 1);
}
Wide shiftedWide(Wide m, uint32_t n, uint32_t k, int64_t value) {
    for (uint32_t i = 0; i < n; ++i) {
        if (i == k) continue;
        if (m[k * n + i] < WIDE_INF) m[k * n + i] += 2 * value;
        if (m[i * n + k] < WIDE_INF) m[i * n + k] -= 2 * value;
    }
    return m;
}
Wide copiedPlusWide(Wide m, uint32_t n, uint32_t k, uint32_t j, int64_t value) {
    for (uint32_t i = 0; i < n; ++i) {
        if (i == k) continue;
        m[k * n + i] = m[j * n + i] < WIDE_INF ? m[j * n + i] + 2 * value : WIDE_INF;
        m[i * n + k] = m[i * n + j] < WIDE_INF ? m[i * n + j] - 2 * value : WIDE_INF;
    }
    m[k * n + k] = LE_ZERO;
    return m;
}
// The past of the running clocks while clock 1 is stopped.
Wide pastStoppedWide(Wide m, uint32_t n) {
    for (uint32_t i = 2; i < n; ++i)
        if (m[i] < 1) m[i] = LE_ZERO;
    for (uint32_t i = 2; i < n; ++i) {
        for (uint32_t j = 2; j < n; ++j)
            if (m[j] < WIDE_INF && m[j * n + i] < WIDE_INF) m[i] = std::min(m[i], wideSum(m[j], m[j * n + i]));
        if (m[i] >= WIDE_INF) continue;
        m[1 * n + i] = m[1 * n] < WIDE_INF ? wideSum(m[1 * n], m[i]) : WIDE_INF;
    }
    return m;
}

} // namespace

// Shifting a clock, copying one plus a constant and the past of stopwatches add constants to bounds without
// a closure. Within the encodable range every entry is the exact one; past it nothing wraps: each entry is
// encodable, no tighter than the exact one (the zone only grows), and the loss is noted, exactly when some
// exact entry lies past the range.
TEST(Dbm, UpdatesThatAddConstantsPastTheEncodableRange) {
    const int32_t most = int32_t(LARGEST);
    // x == a, y == b, and for the stopwatch z (clock 3) z == a - b + c.
    struct Zone {
        int32_t a, b;
    };
    const Zone zones[] = {{0, 0}, {1000, 7}, {1000000000, 0}, {1000000000, 1000000000}, {most, 0}, {most, most},
                          {0, most},  {536870911, 536870912}};
    const int32_t values[] = {1, -1, 1073741822, -1073741822, 73741823, -73741823, 536870912};
    for (const Zone& z : zones) {
        auto m = universe(4);
        for (const diffconstraint_t& c :
             {diffconstraint_t{1, 0, boundLE(z.a)}, {0, 1, boundLE(-z.a)}, {2, 0, boundLE(z.b)},
              {0, 2, boundLE(-z.b)}, {3, 0, boundLE(z.b)}})
            ASSERT_TRUE(constrainDbm(m.data(), 4, c.i, c.j, c.bound));
        Wide wide(m.begin(), m.end());
        for (int64_t& e : wide)
            if (e >= INF) e = WIDE_INF;
        struct Op {
            std::string name;
            Wide exact;
            std::function<void(rawbound_t*)> apply;
        };
        std::vector<Op> ops;
        for (const int32_t v : values) {
            const std::string by = std::to_string(v);
            ops.push_back({"x += " + by, shiftedWide(wide, 4, 1, v), [v](rawbound_t* d) { shiftClockDbm(d, 4, 1, v); }});
            ops.push_back({"x = y + " + by, copiedPlusWide(wide, 4, 1, 2, v),
                           [v](rawbound_t* d) { assignClockPlusDbm(d, 4, 1, 2, v); }});
            ops.push_back({"y = x + " + by, copiedPlusWide(wide, 4, 2, 1, v),
                           [v](rawbound_t* d) { assignClockPlusDbm(d, 4, 2, 1, v); }});
        }
        // The past with x stopped: y and z move back to 0 together, x keeps its value.
        const uint32_t stopped[] = {1u << 1};
        ops.push_back({"past, x stopped", pastStoppedWide(wide, 4),
                       [&](rawbound_t* d) { pastWithStoppedDbm(d, 4, stopped); }});
        for (const Op& op : ops) {
            SCOPED_TRACE(testing::Message() << "x == " << z.a << ", y == " << z.b << ": " << op.name);
            std::vector<rawbound_t> kept = m;
            clearBoundRangeExceeded();
            op.apply(kept.data());
            bool past = false;
            for (size_t e = 0; e < kept.size(); ++e) {
                const int64_t exact = op.exact[e];
                const bool fits = exact == WIDE_INF || (exact <= boundLE(most) && exact >= boundLT(-most));
                past |= !fits;
                if (exact == WIDE_INF) {
                    EXPECT_EQ(kept[e], INF) << e;
                } else if (fits) {
                    EXPECT_EQ(kept[e], exact) << e;
                } else {
                    EXPECT_TRUE(kept[e] == INF || int64_t(kept[e]) >= exact) << e;
                    EXPECT_TRUE(kept[e] == INF || kept[e] == boundLT(-most)) << e << " " << kept[e];
                }
            }
            EXPECT_EQ(boundRangeExceeded(), past);
        }
    }
    clearBoundRangeExceeded();
}
