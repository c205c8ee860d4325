// The property stage on compiled queries: an expression decided by location tests alone is answered from
// a table by the tests' truth values; one that also reads integers, clocks or calls code may not be, and
// states with equal locations must still get their own answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explore/copy_filters.h"
#include "explore/keys.h"
#include "runtime/variables.h"
#include "tests/explore/compiled.h"
#include "typecheck/loading.h"
#include "vm/program_expression.h"

namespace {

const char* const kModel = "clock x; int n = 0; int a[2] = {0, 1};\n"
                           "int f() { int s = 0; for (i : int[0,1]) { s = s + a[i] * n; } return s; }\n"
                           "process P() { state A, B, C; init A; trans A -> B {}, B -> C {}; }\n"
                           "P1 = P(); P2 = P(); P3 = P();\n"
                           "system P1, P2, P3;";

// A state of the model: the processes' locations by name, n (also in a[1]), and x at exactly `clock`.
struct Setting {
    const char* locations; // one letter per process
    int32_t n;
    int32_t clock;
};

TEST(Query, LocationOnlyExpressionsAgreeWithTheirEvaluation) {
    struct Case {
        const char* query;
        size_t tests; // location tests that decide it; 0: not decided by locations alone
        std::vector<std::pair<Setting, bool>> states;
    };
    const Case cases[] = {
        {"!((P1.C && P2.C) || (P1.C && P3.C) || (P2.C && P3.C))",
         3,
         {{{"CCA", 0, 0}, false},
          {{"CAC", 0, 0}, false},
          {{"CAA", 0, 0}, true},
          {{"CCC", 0, 0}, false},
          {{"BBB", 0, 0}, true},
          {{"CCA", 1, 5}, false},
          {{"ACC", 0, 0}, false}}},
        {"P1.B", 1, {{{"BAA", 0, 0}, true}, {{"AAA", 0, 0}, false}, {{"BCC", 0, 0}, true}}},
        {"P1.B + P2.B + P3.B == 2 || P3.A",
         4,
         {{{"BBA", 0, 0}, true}, {{"BBC", 0, 0}, true}, {{"BCC", 0, 0}, false}, {{"CCA", 0, 0}, true}}},
        // Equal locations, other integers or clocks: the answer must not be taken from a table.
        {"P1.B && n == 1", 0, {{{"BAA", 1, 0}, true}, {{"BAA", 0, 0}, false}, {{"BAA", 1, 0}, true}}},
        {"P1.B && f() == 1", 0, {{{"BAA", 1, 0}, true}, {{"BAA", 0, 0}, false}}},
        {"a[P2.B] == 1", 0, {{{"ABA", 1, 0}, true}, {{"ABA", 0, 0}, false}, {{"AAA", 1, 0}, false}}},
        {"P1.B && x > 3", 0, {{{"BAA", 0, 5}, true}, {{"BAA", 0, 2}, false}, {{"BAA", 0, 7}, true}}},
        {"!(P1.B || x > 3)", 0, {{{"BAA", 0, 5}, false}, {{"AAA", 0, 2}, true}, {{"AAA", 0, 7}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        xt::Compiled model(kModel);
        const ZOLT::expression_t parsed = parseExpression(c.query, *model.document, true);
        ASSERT_FALSE(parsed.empty());
        ExpressionPtr expression = model.compiler->compilePredicate(parsed, nullptr);
        std::vector<LocationVariable*> tests;
        EXPECT_EQ(locationTestsOf(*expression, tests) ? tests.size() : 0, c.tests);
        if (c.tests > 1) {
            std::vector<LocationVariable*> fewer;
            EXPECT_FALSE(locationTestsOf(*expression, fewer, c.tests - 1)); // more tests than allowed
        }

        QueryFilter query;
        xt::TextSink sink(model);
        query.connect(&sink);
        query.notify(pipeline::key::EXPRESSION, expression.get());
        const auto* n = dynamic_cast<StateVariable*>(model.sys->findVariable("n").get());
        const auto* x = dynamic_cast<ClockVariable*>(model.sys->findVariable("x").get());
        const auto* a = dynamic_cast<StateVariable*>(model.sys->findVariable("a[1]").get());
        ASSERT_NE(a, nullptr);
        ASSERT_NE(n, nullptr);
        ASSERT_NE(x, nullptr);
        for (const auto& [setting, expected] : c.states) {
            SCOPED_TRACE(std::string(setting.locations) + " n=" + std::to_string(setting.n) +
                         " x=" + std::to_string(setting.clock));
            SymbolicState* s = model.initial(false);
            for (int p = 0; p < 3; ++p) {
                const std::string name = "P" + std::to_string(p + 1);
                s->locations[model.process(name).index] =
                    model.location(name, std::string(1, setting.locations[p]));
            }
            s->integers[n->getIndex()] = setting.n;
            s->integers[a->getIndex()] = setting.n;
            s->zone.assignUniverse();
            s->zone.constrainDiff(x->clockIndex, 0, dbm::boundLE(setting.clock));
            s->zone.constrainDiff(0, x->clockIndex, dbm::boundLE(-setting.clock));
            Successor item{s, emptyTransition(), nullptr};
            const size_t before = sink.lines.size();
            EXPECT_EQ(query.put(&item), expected);
            EXPECT_EQ(sink.lines.size() - before, expected ? 1u : 0u);
        }
    }
}

} // namespace
