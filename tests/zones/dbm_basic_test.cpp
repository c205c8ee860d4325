// Hand-picked cases of the raw bound order and the matrix routines.
#include <gtest/gtest.h>

#include <vector>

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
