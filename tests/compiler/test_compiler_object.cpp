// The compiler object: its queries after a compilation.

#include "tests/compiler/compiler_fixture.h"

namespace kavrel::test {
namespace {

std::string withUpdate(const std::string& update) {
    std::string text = readFixture("clock_resets.xml");
    text.replace(text.find("UPDATE"), 6, update);
    return text;
}

TEST(CompilerObject, ClockResetsToValuesOtherThanZero) {
    struct Case {
        const char* update;
        bool expected;
    };
    const Case cases[] = {
        {"c = 0", false},         {"c = 1", true},
        {"c = b", true},                                      // range [0, 1]
        {"c = 0.5", true},        {"c = d", false},           // a copy is not a reset
        {"v = 2, c = 1", true},                               // inside a comma expression
        {"v = hc(c = 1)", true},                              // inside a call argument
        {"v = hc(c = 0)", false}, {"c = 0, d = v - v", true}, // the range of v - v is not [0, 0]
    };
    for (const Case& c : cases) {
        CompilerFixture f(withUpdate(c.update));
        EXPECT_EQ(f.compiler->hasNonZeroClockResets(), c.expected) << c.update;
        EXPECT_EQ(f.compiler->getCurrentScope(), f.compiler->rootScope) << c.update;
    }
}

TEST(CompilerObject, ScalarsetsAreReportedOnceMet) {
    CompilerFixture f(withUpdate("c = 0"));
    EXPECT_FALSE(f.compiler->hasScalarsets());
    f.compiler->getScalarsetInfo().pushType(ZOLT::type_t::createPrimitive(ZOLT::INT));
    f.compiler->getScalarsetInfo().popScope();
    EXPECT_FALSE(f.compiler->hasScalarsets());
    // A scalar set of its own at each use when it carries no label.
    const ZOLT::type_t scalar = ZOLT::type_t::createRange(ZOLT::type_t::createPrimitive(ZOLT::SCALAR),
                                                          ZOLT::expression_t::createConstant(0),
                                                          ZOLT::expression_t::createConstant(2));
    f.compiler->getScalarsetInfo().pushType(scalar);
    EXPECT_TRUE(f.compiler->hasScalarsets());
    f.compiler->getScalarsetInfo().popScope();
    f.compiler->getScalarsetInfo().pushType(scalar);
    f.compiler->getScalarsetInfo().popScope();
    EXPECT_EQ(f.compiler->getScalarsetInfo().getScalarsets().size(), 2u);
    EXPECT_EQ(&f.compiler->getScalarsetInfo(), &f.compiler->scalarsetInfo);
}

} // namespace
} // namespace kavrel::test
