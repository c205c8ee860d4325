// Hand-picked cases of the raw bound order and the matrix routines.
#include <gtest/gtest.h>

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
