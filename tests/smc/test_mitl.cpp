// MITL formula progression through single observations, and the probability of MITL formulas over the
// counter model's runs.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "explore/keys.h"
#include "runtime/mitl.h"
#include "runtime/variables.h"
#include "smc/alterator.h"
#include "smc/mitl_monitor.h"
#include "smc/proba_mitl.h"
#include "tests/smc/smc_fixture.h"

namespace {

using namespace smctest;

MitlPtr atom(bool value) {
    return std::make_shared<MitlAtom>(std::make_shared<Constant>(value ? 1 : 0), ZOLT::expression_t());
}
MitlPtr until(MitlPtr l, MitlPtr r, double a, double b) {
    return std::make_shared<MitlUntil>(std::move(l), std::move(r), a, b, false);
}
MitlPtr release(MitlPtr l, MitlPtr r, double a, double b) {
    return std::make_shared<MitlRelease>(std::move(l), std::move(r), a, b, false);
}
MitlPtr next(MitlPtr f) {
    return std::make_shared<MitlNext>(std::move(f));
}

// "true", "false", or the bounds of a residual until or release ("U[0,2]").
std::string describe(const MitlPtr& f) {
    if (f->isTrue()) return "true";
    if (f->isFalse()) return "false";
    if (auto* u = dynamic_cast<MitlBounded*>(f.get())) {
        const char* op = dynamic_cast<MitlUntil*>(f.get()) != nullptr ? "U" : "R";
        return op + ("[" + std::to_string(static_cast<int>(u->lower)) + "," +
                     std::to_string(static_cast<int>(u->upper)) + "]");
    }
    return "other";
}

struct Progression : testing::Test {
    Loaded counter{"smc/counter.xml"};
    std::unique_ptr<ConcreteState> state{counter.system().initialConcreteState()};
    Alterator alterator;

    MitlPtr alter(const MitlPtr& f, double d) { return alterator.alter(f, *state, d); }
};

TEST_F(Progression, Cases) {
    const MitlPtr T = atom(true), F = atom(false);
    struct Case {
        const char* name;
        MitlPtr formula;
        std::vector<double> delays; // one observation each, in the same state
        std::string result;
    };
    const Case cases[] = {
        {"an observation at the lower bound opens the window", until(T, F, 3, 5), {3}, "U[0,2]"},
        {"the window's first observation accepts psi", until(T, T, 3, 5), {3, 0}, "true"},
        {"at the upper bound the window is still open", until(T, F, 0, 5), {5}, "U[0,0]"},
        {"a step at the upper bound still accepts psi", until(F, T, 0, 0), {0}, "true"},
        {"the next delay closes the window on psi", until(T, F, 0, 5), {5, 1}, "false"},
        {"until: a window inside one delay fails", until(T, T, 3, 5), {10}, "false"},
        {"release: a window inside one delay checks psi", release(T, T, 3, 5), {10}, "true"},
        {"release: psi false in such a window", release(T, F, 3, 5), {10}, "false"},
        {"a step before the window needs phi", until(T, F, 2, 4), {0}, "U[2,4]"},
        {"a step before the window without phi", until(F, T, 2, 4), {0}, "false"},
        {"release asks nothing before its window", release(F, F, 2, 4), {1}, "R[1,3]"},
        {"release: phi releases in the window", release(T, T, 0, 4), {1}, "true"},
        {"a bound that is not a number fails until", until(T, T, 0, std::numeric_limits<double>::quiet_NaN()), {1},
         "false"},
        {"an infinite delay closes until on psi", until(T, T, 0, 5), {std::numeric_limits<double>::infinity()},
         "true"},
        {"true", std::make_shared<MitlTrue>(), {1}, "true"},
        {"false", std::make_shared<MitlFalse>(), {1}, "false"},
        {"a forall over no live instance", std::make_shared<MitlForall>(nullptr, F, 0), {1}, "true"},
        {"an exists over no live instance", std::make_shared<MitlExists>(nullptr, T, 0), {1}, "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MitlPtr f = c.formula;
        for (double d : c.delays) f = alter(f, d);
        EXPECT_EQ(describe(f), c.result);
    }
}

TEST_F(Progression, SharesWhatItDoesNotRewrite) {
    const MitlPtr T = atom(true), F = atom(false);
    // Residuals refer to the same operands.
    const MitlPtr u = until(T, F, 3, 5);
    const MitlPtr r = alter(u, 1);
    auto* residual = dynamic_cast<MitlUntil*>(r.get());
    ASSERT_NE(residual, nullptr);
    EXPECT_NE(r, u);
    EXPECT_EQ(residual->left, T);
    EXPECT_EQ(residual->right, F);
    EXPECT_EQ(residual->lower, 2);
    EXPECT_EQ(residual->upper, 4);
    const auto* original = static_cast<MitlUntil*>(u.get());
    EXPECT_EQ(original->lower, 3) << "the given formula is unchanged";

    // True and false come back as new nodes.
    const MitlPtr t = std::make_shared<MitlTrue>();
    EXPECT_NE(alter(t, 1), t);

    // X (X p): the operand itself, twice, then p is evaluated.
    const MitlPtr p = atom(true);
    const MitlPtr inner = next(p);
    const MitlPtr outer = next(inner);
    EXPECT_EQ(alter(outer, 1), inner);
    EXPECT_EQ(alter(inner, 1), p);
    EXPECT_TRUE(alter(p, 1)->isTrue());

    // A conjunction with one side decided true is the other side's result itself.
    const MitlPtr c = std::make_shared<MitlConj>(T, next(u));
    EXPECT_EQ(alter(c, 1), u);
}

TEST_F(Progression, ExpandedQuantifierProgressedInPlace) {
    // The bound variable is set to each instance's slot before its formula is looked at.
    VariablePtr a;
    for (const VariablePtr& v : counter.system().variables)
        if (v->getName() == "a") a = v;
    ASSERT_TRUE(a);
    const MitlPtr readsSlot = std::make_shared<MitlAtom>(a, ZOLT::expression_t());
    auto forall = std::make_shared<MitlForall>(a, readsSlot, 0);
    forall->addInstance(0, atom(true));                           // done: removed
    forall->addInstance(1, readsSlot);                            // a = 1: true, removed
    forall->addInstance(2, until(atom(true), atom(false), 0, 9)); // open: kept, rewritten
    const MitlPtr before = forall;
    const MitlPtr after = alter(before, 1);
    EXPECT_EQ(after, before) << "the same node object";
    ASSERT_EQ(forall->instances.size(), 1u);
    EXPECT_EQ(forall->values, std::vector<int32_t>{2});
    EXPECT_EQ(describe(forall->instances[0]), "U[0,8]");
    EXPECT_FALSE(after->isTrue());
    // An instance that turns false decides the forall.
    forall->instances[0] = readsSlot;
    forall->values[0] = 0;
    EXPECT_TRUE(alter(before, 1)->isFalse());
    // All instances done: the node is true and a conjunction over it simplifies.
    forall->instances[0] = readsSlot;
    forall->values[0] = 5;
    const MitlPtr conj = std::make_shared<MitlConj>(before, atom(true));
    EXPECT_TRUE(alter(conj, 1)->isTrue());
    EXPECT_TRUE(forall->isTrue());
}

TEST_F(Progression, DeepFormulas) {
    // At the parser's nesting cap: nexts are discharged one per observation, a conjunction chain in one.
    MitlPtr nexts = atom(true);
    for (int k = 0; k < 4000; ++k) nexts = next(nexts);
    MitlPtr f = nexts;
    for (int k = 0; k < 4000; ++k) f = alter(f, 1);
    EXPECT_TRUE(alter(f, 1)->isTrue());
    MitlPtr chain = until(atom(true), atom(false), 0, 100);
    for (int k = 0; k < 4000; ++k) chain = std::make_shared<MitlConj>(until(atom(true), atom(false), 0, 100), chain);
    const MitlPtr rest = alter(chain, 1);
    EXPECT_EQ(describe(rest), "other");
    EXPECT_TRUE(alter(rest, 200)->isFalse());
}

TEST(MitlQueries, OnTheCounter) {
    struct Case {
        const char* query;
        std::string feedback;
        uint64_t runs;
        uint64_t successes;
        bool histogram;
    };
    const Case cases[] = {
        {"Pr (true U[0,5] a == 3)", "(72/72 runs) Pr(MITL) in [0.950056,1] (95% CI).\n", 72, 72, true},
        {"Pr (true U[0,2] a == 3)", "(0/72 runs) Pr(MITL) in [0,0.0499441] (95% CI).\n", 72, 0, false},
        // Decided in the initial state: the first delay still passes.
        {"Pr (a >= 0)", "(72/72 runs) Pr(MITL) in [0.950056,1] (95% CI).\n", 72, 72, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Loaded counter("smc/counter.xml");
        std::string error;
        const auto job = counter.check(c.query, 1, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->status, JOB_SATISFIED);
        EXPECT_EQ(counter.checker->getFeedback(), c.feedback);
        EXPECT_EQ(job->runCount, c.runs);
        EXPECT_EQ(job->successCount, c.successes);
        EXPECT_EQ(job->frequency->hasHistogram(), c.histogram);
    }
    Loaded counter("smc/counter.xml");
    EXPECT_EQ(counter.check("Pr (true U[0,5] a == 3)")->frequency->values, std::vector<double>(72, 3.0));
    // M1 ends in a location without invariant: the release is decided by the infinite delay there, which
    // is recorded as the largest double.
    Loaded m1("smc/m1.xml");
    const auto infinite = m1.check("Pr (x == 1 R[10,20] x == 1)");
    EXPECT_EQ(infinite->successCount, 72u);
    EXPECT_EQ(infinite->frequency->values, std::vector<double>(72, std::numeric_limits<double>::max()));
    EXPECT_EQ(infinite->frequency->mean, std::numeric_limits<double>::max());
    EXPECT_EQ(counter.check("Pr (a >= 0)")->frequency->values, std::vector<double>(72, 1.0));
}

// An MITL atom takes every predicate a single estimate takes, with the same answer: g, x and y run together
// from 0, so y + 11 != g and its other written forms hold at every observation, and their negations at none.
TEST(MitlQueries, AtomsAsASingleEstimateTakesThem) {
    Loaded model(
        "<nta><declaration>clock g, x, y;</declaration><template><name>PT</name><location "
        "id=\"l0\"><name>L0</name><label kind=\"invariant\">x &lt;= 2</label></location><location "
        "id=\"l1\"><name>L1</name></location><init ref=\"l0\"/><transition><source ref=\"l0\"/><target "
        "ref=\"l1\"/><label kind=\"guard\">x &gt;= 2</label></transition></template><system>P = PT(); "
        "system P;</system></nta>");
    const char* const holding[] = {"y + 11 != g",    "y - g != -11",   "11 + y != g", "g - y - 11 != 0",
                                   "-(y) != 11 - g", "!(y + 11 == g)", "y - 2.5 < g", "x - y == 0",
                                   "!(x != y)",      "y + 0.5 > x"};
    for (const char* atom : holding) {
        for (const bool negated : {false, true}) {
            const std::string predicate = negated ? std::string("!(") + atom + ")" : std::string(atom);
            for (const std::string& query :
                 {"Pr (<>[0,5] (" + predicate + "))", "Pr ([][0,5] (" + predicate + "))"}) {
                SCOPED_TRACE(query);
                std::string error;
                const auto job = model.check(query, 1, &error);
                EXPECT_EQ(error, "");
                EXPECT_EQ(job->runCount, 72u);
                EXPECT_EQ(job->successCount, negated ? 0u : 72u);
                const auto single = model.check("Pr[<=5](<> " + predicate + ")");
                EXPECT_EQ(single->successCount, negated ? 0u : 72u) << "the single estimate";
            }
        }
    }
}

TEST(MitlQueries, EndsAndTraces) {
    {
        // Wide enough before the first run: the interval of no runs.
        VerificationOptions options;
        options.epsilon = 0.5;
        Loaded counter("smc/counter.xml", options);
        const auto job = counter.check("Pr (a >= 0)");
        EXPECT_EQ(job->runCount, 0u);
        EXPECT_EQ(job->estimate.lower, 0);
        EXPECT_EQ(job->estimate.upper, 1);
        EXPECT_EQ(counter.checker->getFeedback(), "(0/0 runs) Pr(MITL) in [0,1] (0% CI).\n");
    }
    {
        // Stopped in the first run (its first tick): one run, not satisfying.
        VerificationOptions options;
        options.silenceProgress = false;
        Loaded counter("smc/counter.xml", options);
        auto job = counter.job<StoppingJob>("Pr (true U[0,5] a == 3)");
        job->stopAt = 1;
        job->checker = counter.checker.get();
        counter.check(job);
        EXPECT_EQ(job->runCount, 1u);
        EXPECT_EQ(job->successCount, 0u);
    }
    for (uint8_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        VerificationOptions options;
        options.traceKind = mode;
        Loaded counter("smc/counter.xml", options);
        const auto job = counter.check("Pr (true U[0,5] a == 3)");
        ASSERT_NE(job->concreteTrace, nullptr);
        EXPECT_EQ(job->concreteTrace->lastState().getValuesConst()[counter.system().timeClock], 3);
        EXPECT_GT(job->concreteTrace->size(), 0u) << "the run is recorded";
    }
}

} // namespace
