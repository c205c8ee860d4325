// The comparison of two probabilities: its paired tests over scripted runs (exact pair counts), the grid of
// the parametric comparison, its refusals, and whole queries through the model checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "check/end_sinks.h"
#include "common/exceptions.h"
#include "explore/keys.h"
#include "model/kind.h"
#include "smc/proba_compare_checker.h"
#include "tests/smc/scripted.h"

namespace {

using namespace smctest;
using namespace pipeline::key;

const int32_t BOX = static_cast<int32_t>(ZOLT::kind_t::BOX);
const int32_t DIAMOND = static_cast<int32_t>(ZOLT::kind_t::DIAMOND);

class ScriptedComparison : public ProbaCompareChecker {
public:
    std::function<Outcome(size_t)> sides[2] = {[](size_t) { return always(true); },
                                               [](size_t) { return always(true); }};
    size_t calls[2] = {0, 0};
    const std::shared_ptr<StrategyInterface>& installed() const { return generator->strategy; }

protected:
    std::unique_ptr<ProbabilityRuns> makeRuns(const Side& side, uint32_t clockIndex) override {
        const size_t i = side.predicate == job->getCompiledExpression(0) ? 0 : 1;
        return std::make_unique<ScriptedRuns>(sides[i], clockIndex, calls[i]);
    }
};

// Counts the verdicts passed on.
struct Verdicts : pipeline::Sink<bool> {
    bool put(bool* item) override {
        seen.push_back(*item);
        return *item;
    }
    std::vector<bool> seen;
};

// A comparison over M1 notified as the model checker does it.
struct Comparison : Driven<Comparison, ScriptedComparison, Verdicts> {
    // Bound kinds 0 steps, 1 time.
    Comparison(int32_t kind1 = 1, int32_t bound1 = 10, int32_t kind2 = 1, int32_t bound2 = 10) : Driven(9) {
        job->boundKind = kind1;
        job->boundValue = bound1;
        job->secondBoundKind = kind2;
        job->secondBoundValue = bound2;
        job->pathQuantifiers[0] = DIAMOND;
        job->pathQuantifiers[1] = DIAMOND;
        job->addExpression({}, std::make_shared<Constant>(0));
        job->addExpression({}, std::make_shared<Constant>(0));
    }

    void notify() {
        notifyFirst();
        checker.notify(FEEDBACK, &feedback);
        checker.notify(SMCOPTIONS, &options);
    }

    void received(bool verdict) {
        EXPECT_FALSE(sink.seen.empty());
        if (!sink.seen.empty()) {
            EXPECT_EQ(sink.seen.back(), verdict);
        }
    }
};

TEST(ProbaCompareChecker, PairedTests) {
    // Agreement: ln(0.98/0.99) per concordant pair reaches ln(0.05/0.95) after 291 pairs; ln 2 per
    // discordant pair passes ln(0.95/0.05) after 5. Odds: the lines start at ±14.673 and move by 0.49874
    // per discordant pair, so 30 pairs won by one side decide.
    struct Case {
        const char* name;
        bool first, second;
        bool box[2];
        bool verdict;
        int32_t status;
        uint64_t runs;
        int32_t concordant, discordant, wins;
    };
    const Case cases[] = {
        {"both always", true, true, {false, false}, true, 2, 582, 291, 0, 0},
        {"both never", false, false, {false, false}, true, 2, 582, 291, 0, 0},
        {"first always, second never", true, false, {false, false}, true, 3, 60, 0, 30, 30},
        {"first never, second always", false, true, {false, false}, false, 4, 60, 0, 30, 0},
        {"a box side counts the runs that never reach", false, false, {true, false}, true, 3, 60, 0, 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Comparison s;
        s.options.parametricComparison = false;
        s.job->pathQuantifiers[0] = c.box[0] ? BOX : DIAMOND;
        s.job->pathQuantifiers[1] = c.box[1] ? BOX : DIAMOND;
        s.checker.sides[0] = [&](size_t) { return always(c.first); };
        s.checker.sides[1] = [&](size_t) { return always(c.second); };
        EXPECT_EQ(s.run(), c.verdict);
        ASSERT_EQ(s.checker.tests.size(), 1u);
        const auto& t = s.checker.tests[0];
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(t.concordant, c.concordant);
        EXPECT_EQ(t.discordant, c.discordant);
        EXPECT_EQ(t.wins, c.wins);
        EXPECT_EQ(s.checker.runs, c.runs);
        EXPECT_EQ(s.checker.calls[0] + s.checker.calls[1], c.runs);
        EXPECT_EQ(s.feedback, "(" + std::to_string(c.runs) + " runs) ");
        EXPECT_EQ(s.job->comparison->count, 0u);
        EXPECT_EQ(s.sink.seen.size(), 1u);
    }
}

TEST(ProbaCompareChecker, ParametricGrid) {
    struct Case {
        const char* name;
        int32_t kind1, bound1, kind2, bound2;
        double width;
        int32_t count;
        uint64_t points;
        double step;
        std::string label;
    };
    // No threshold lies past the bound, and the last one is the bound itself.
    const Case cases[] = {
        {"bound 100 in steps of 10: thresholds 10 to 100", 1, 100, 1, 100, 10, 0, 10, 10, "time"},
        {"bound 100 in steps of 30: thresholds 30, 60, 90 and 100", 1, 100, 1, 100, 30, 0, 4, 30, "time"},
        {"a width past the bound: the bound alone", 1, 100, 1, 100, 150, 0, 1, 150, "time"},
        {"four points asked", 1, 100, 1, 100, 0, 4, 4, 25, "time"},
        {"three points asked: the last at 100 exactly", 1, 100, 1, 100, 0, 3, 3, 100.0 / 3, "time"},
        {"automatic: 200 points", 0, 100, 0, 100, 0, 0, 200, 0.5, "steps"},
        {"a width of 1e-9 is widened to 10^6 points", 1, 100, 1, 100, 1e-9, 0, 1000000, 1e-4, "time"},
        {"different bound types: no grid", 1, 100, 0, 100, 10, 0, 1, 0, ""},
        {"different bound values: no grid", 1, 100, 1, 50, 10, 0, 1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Comparison s(c.kind1, c.bound1, c.kind2, c.bound2);
        s.options.histogramBarWidth = c.width;
        s.options.histogramBarCount = c.count;
        // The first side succeeds at 15, the second never: equal below 15, first better from there.
        s.checker.sides[0] = [](size_t) { return Outcome{true, true, 15, {}, false}; };
        s.checker.sides[1] = [](size_t) { return always(false); };
        EXPECT_TRUE(s.run());
        ASSERT_EQ(s.checker.tests.size(), c.points);
        const ComparisonSeries& series = *s.job->comparison;
        if (c.label.empty()) {
            EXPECT_EQ(series.count, 0u);
            EXPECT_EQ(s.checker.runs, 60u);
            continue;
        }
        EXPECT_EQ(series.label, c.label);
        EXPECT_EQ(series.count, c.points);
        EXPECT_EQ(series.values.size(), c.points);
        EXPECT_EQ(series.start, 0);
        EXPECT_EQ(series.step, c.step);
        EXPECT_EQ(series.end, static_cast<double>(c.points) * c.step);
        bool someEqual = false;
        for (uint64_t p = 0; p < c.points; ++p) {
            const double threshold = p + 1 == c.points ? 100 : static_cast<double>(p + 1) * c.step;
            ASSERT_EQ(series.values[p], threshold >= 15 ? 1.0 : 0.5) << p;
            someEqual = someEqual || threshold < 15;
        }
        EXPECT_EQ(s.checker.runs, someEqual ? 582u : 60u);
    }
}

TEST(ProbaCompareChecker, ABoxSideHoldsUntilItBreaks) {
    // Bound 10, thresholds 1 to 10. The first side's `[]` breaks at 4.5 in every run (its negated
    // predicate is reached there), so it holds at thresholds 1 to 4 and fails from 5 on; the second side's
    // `<>` is reached at 7.5, so it holds from 8 on. A box run that never breaks holds at every threshold,
    // up to the bound, where the verdict is read.
    struct Case {
        const char* name;
        bool breaks;
        std::vector<double> values; // 1 first better, 0 second better, 0.5 equal
        bool verdict;
    };
    const Case cases[] = {
        {"broken at 4.5", true, {1, 1, 1, 1, 0.5, 0.5, 0.5, 0, 0, 0}, false},
        {"never broken", false, {1, 1, 1, 1, 1, 1, 1, 0.5, 0.5, 0.5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Comparison s;
        s.options.histogramBarWidth = 1;
        s.job->pathQuantifiers[0] = BOX;
        s.checker.sides[0] = [&c](size_t) { return Outcome{true, c.breaks, c.breaks ? 4.5 : 10, {}, false}; };
        s.checker.sides[1] = [](size_t) { return Outcome{true, true, 7.5, {}, false}; };
        EXPECT_EQ(s.run(), c.verdict);
        EXPECT_EQ(s.job->comparison->values, c.values);
        // Every pair at an unequal point is discordant; the points where the sides agree count none.
        for (size_t p = 0; p < c.values.size(); ++p) {
            const auto& t = s.checker.tests[p];
            EXPECT_EQ(t.discordant == 0, c.values[p] == 0.5) << p;
            EXPECT_EQ(t.wins, c.values[p] == 1 ? t.discordant : 0) << p;
        }
    }
}

TEST(ProbaCompareChecker, StrategiesBySide) {
    Comparison s;
    s.options.parametricComparison = false;
    auto first = std::make_shared<kavrel::test::StubStrategy>();
    auto second = std::make_shared<kavrel::test::StubStrategy>();
    s.checker.sides[0] = [&](size_t) {
        EXPECT_EQ(s.checker.installed(), first);
        return always(true);
    };
    s.checker.sides[1] = [&](size_t) {
        EXPECT_EQ(s.checker.installed(), second);
        return always(false);
    };
    s.notify();
    s.checker.notify(STRATEGY, nullptr);
    s.checker.notify(STRATEGY, first.get());
    s.checker.notify(STRATEGY, second.get());
    EXPECT_TRUE(s.checker.put(s.initial.get()));
    EXPECT_EQ(s.checker.strategies[0], first);
    EXPECT_EQ(s.checker.strategies[1], second);
}

TEST(ProbaCompareChecker, Stops) {
    {
        SCOPED_TRACE("inside the first side of the third pair");
        Comparison s;
        s.checker.sides[0] = [](size_t k) { return Outcome{k != 2, true, 1, {}, false}; };
        s.checker.sides[1] = [](size_t) { return always(false); };
        EXPECT_FALSE(s.run());
        EXPECT_EQ(s.sink.seen, (std::vector<bool>{false, false})) << "at the stop and as the verdict";
        EXPECT_EQ(s.checker.runs, 4u);
        EXPECT_EQ(s.checker.calls[1], 2u) << "the rest of the pair is not run";
        EXPECT_EQ(s.feedback, "(4 runs) ");
        EXPECT_EQ(s.job->comparison->count, 0u);
    }
    {
        SCOPED_TRACE("between pairs");
        Comparison s;
        s.checker.sides[0] = [&s](size_t k) {
            Outcome o = always(true);
            if (k == 1) o.during = [&s] { s.checker.notify(STOP, "Interrupted by the user"); };
            return o;
        };
        EXPECT_FALSE(s.run());
        EXPECT_EQ(s.sink.seen, (std::vector<bool>{false}));
        EXPECT_EQ(s.checker.runs, 4u);
        EXPECT_EQ(s.job->comparison->count, 0u);
    }
}

TEST(ProbaCompareChecker, RefusedParameters) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double upperDelta, lowerDelta, u0, u1;
        std::string message;
        double alpha = 0.05, beta = 0.05;
    };
    const Case cases[] = {
        {"no upper delta", 0, 0.01, 0.9, 1.1, "Invalid theta+delta = 1"},
        {"deltas past 0", 0.5, 0.6, 0.9, 1.1, "Invalid theta-delta = -0.1"},
        {"u0 of 0", 0.01, 0.01, 0, 1.1, "u0 must be > 0"},
        {"u0 NaN", 0.01, 0.01, nan, 1.1, "u0 must be > 0"},
        {"u1 negative", 0.01, 0.01, 0.9, -1, "u1 must be > 0"},
        {"u1 NaN", 0.01, 0.01, 0.9, nan, "u1 must be > 0"},
        {"u0 above u1", 0.01, 0.01, 1.1, 0.9, "u0 and u1 must respect u0 < u1"},
        {"both unbounded", 0.01, 0.01, inf, inf, "u0 and u1 must respect u0 < u1"},
        {"alpha and beta 0.9", 0.01, 0.01, 0.9, 1.1, "alpha and beta must respect alpha + beta < 1", 0.9,
         0.9},
        {"alpha and beta summing to 1", 0.01, 0.01, 0.9, 1.1, "alpha and beta must respect alpha + beta < 1",
         0.4, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Comparison s;
        s.options.upperDelta = c.upperDelta;
        s.options.lowerDelta = c.lowerDelta;
        s.options.u0 = c.u0;
        s.options.u1 = c.u1;
        s.options.alpha = c.alpha;
        s.options.beta = c.beta;
        s.notify();
        try {
            s.checker.put(s.initial.get());
            ADD_FAILURE() << "accepted";
        } catch (const std::logic_error& e) { // answered by the protocol, which goes on serving
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(s.checker.calls[0], 0u);
    }
    Comparison steps(0, 10, 0, -1);
    steps.notify();
    try {
        steps.checker.put(steps.initial.get());
        ADD_FAILURE() << "accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Step bounds cannot have negative numbers");
    }
    // An unbounded u1 is never reached: the first pair won by the first side already accepts u0.
    Comparison unbounded;
    unbounded.options.parametricComparison = false;
    unbounded.options.u1 = inf;
    unbounded.checker.sides[1] = [](size_t) { return always(false); };
    EXPECT_FALSE(unbounded.run());
    EXPECT_EQ(unbounded.checker.tests[0].status, 4);
    EXPECT_EQ(unbounded.checker.runs, 2u);
}

TEST(ProbaComparisons, OnM1) {
    struct Case {
        const char* query;
        const char* options;
        int32_t status;
        std::string feedback;
        uint64_t points; // of the comparison series; 0: none
        double value;    // of every point
    };
    const std::string greater = " Pr(\u2026)/Pr(\u2026) >= 1.1 with confidence 0.95.\n";
    const Case cases[] = {
        {"Pr[<=10](<> x == 1) >= Pr[<=10](<> x == 1)", "", JOB_SATISFIED, "(582 runs)" + greater, 200, 0.5},
        {"Pr[<=100](<> x == 1) >= Pr[<=100](<> x == 0)", "-w 10", JOB_SATISFIED, "(60 runs)" + greater, 10,
         1},
        {"Pr[<=10](<> x == 1) >= Pr[#<=10](<> x == 0)", "", JOB_SATISFIED, "(60 runs)" + greater, 0, 0},
        {"Pr[<=10]([] x == 1) >= Pr[<=10](<> x == 0)", "-c 0", JOB_SATISFIED, "(60 runs)" + greater, 0, 0},
        {"Pr[<=10](<> x == 0) >= Pr[<=10](<> x == 1)", "-c 0", JOB_UNSATISFIED,
         "(60 runs) Pr(\u2026)/Pr(\u2026) <= 0.9 with confidence 0.95.\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Loaded m1("smc/m1.xml", c.options);
        std::string error;
        const auto job = m1.check(c.query, 1, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->status, c.status);
        EXPECT_EQ(m1.checker->getFeedback(), c.feedback);
        EXPECT_EQ(job->comparison->count, c.points);
        for (double v : job->comparison->values) ASSERT_EQ(v, c.value);
    }
}

TEST(ProbaComparisons, BoxSidesAgainstTheirClosedForms) {
    // On M1 the process leaves L0 after a delay uniform on [0, 5] (its invariant c <= 5): by threshold t,
    // Pr(<> P.L1) = min(t / 5, 1) and Pr([] P.L0) = max(1 - t / 5, 0), while [] x == 1 always holds. Each
    // point of the grid 1, 2, ..., bound must answer as these probabilities compare, and the verdict is
    // the last point's, at the bound.
    struct Case {
        const char* query;
        int32_t bound;
        double (*first)(double t);
        double (*second)(double t);
        int32_t status;
    };
    const auto holds = [](double) { return 1.0; };
    const auto left = [](double t) { return std::max(1 - t / 5, 0.0); };
    const auto arrived = [](double t) { return std::min(t / 5, 1.0); };
    const Case cases[] = {
        {"Pr[<=10]([] x == 1) >= Pr[<=10](<> P.L1)", 10, holds, arrived, JOB_SATISFIED},
        {"Pr[<=5]([] P.L0) >= Pr[<=5](<> P.L1)", 5, left, arrived, JOB_UNSATISFIED},
        {"Pr[<=5](<> P.L1) >= Pr[<=5]([] P.L0)", 5, arrived, left, JOB_SATISFIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Loaded m1("smc/m1.xml", "-w 1");
        std::string error;
        const auto job = m1.check(c.query, 1, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->status, c.status);
        const ComparisonSeries& series = *job->comparison;
        ASSERT_EQ(series.count, static_cast<uint64_t>(c.bound));
        for (int32_t k = 1; k <= c.bound; ++k) {
            const double p1 = c.first(k), p2 = c.second(k);
            const double expected = p1 > p2 ? 1 : p1 < p2 ? 0 : 0.5;
            EXPECT_EQ(series.values[k - 1], expected) << "t = " << k << ": " << p1 << " against " << p2;
        }
    }
}

// A side of a comparison takes every predicate a single estimate takes, with the same answer. P leaves L0 at
// x = 3, so x passes 2 and 2.7 in every run while i stays 0: the first side never holds and the second
// always does. These sides used to be compiled as plain code, where a sum of a clock and a number was no
// clock constraint (read only where delays end) and an inequality or a negated constraint of clocks could
// not be compiled at all.
TEST(ProbaComparisons, SidesAsASingleEstimateTakesThem) {
    Loaded model(
        "<nta><declaration>clock x; int i = 0;</declaration><template><name>PT</name><location "
        "id=\"l0\"><name>L0</name><label kind=\"invariant\">x &lt;= 3</label></location><location "
        "id=\"l1\"><name>L1</name></location><init ref=\"l0\"/><transition><source ref=\"l0\"/><target "
        "ref=\"l1\"/><label kind=\"guard\">x &gt;= 3</label></transition></template><system>P = PT(); "
        "system P;</system></nta>");
    const char* const seconds[] = {"x - 2.7 == 0",
                                   "0 == 2.7 - x",
                                   "-x == -2",
                                   "2 - x == 0",
                                   "!(x != 2.7)",
                                   "x == 2.7",
                                   "x != 2",
                                   "!(x < 2)",
                                   "!(x <= 2.5)",
                                   "x >= 2 imply x > 1",
                                   "(x < 2) imply P.L1",
                                   "-(x) > -2.5 && x > 2"};
    for (const char* second : seconds) {
        for (const bool first : {true, false}) {
            const std::string never = "Pr[<=5](<> i == 5)";
            const std::string always = std::string("Pr[<=5](<> ") + second + ")";
            const std::string query = first ? always + " >= " + never : never + " >= " + always;
            SCOPED_TRACE(query);
            const auto single = model.check(always);
            EXPECT_EQ(single->successCount, single->runCount) << "the single estimate";
            std::string error;
            const auto job = model.check(query, 1, &error);
            EXPECT_EQ(error, "");
            EXPECT_EQ(job->status, first ? JOB_SATISFIED : JOB_UNSATISFIED);
        }
    }
}

TEST(ProbaComparisons, StrategiesByName) {
    Loaded m1("smc/m1.xml");
    // Both predicates hold initially, so that the stub, which chooses nothing, is never asked.
    m1.checker->getStrategies()["s"] = std::make_shared<kavrel::test::StubStrategy>();
    auto named = m1.job("Pr[<=10](<> x == 1) >= Pr[<=10](<> x == 1)");
    named->underStrategies = {"s", "s"};
    std::string error;
    m1.check(named, 1, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(named->status, JOB_SATISFIED);
    // A name the strategy table lacks: the query ends with the table's error, and the checker goes on.
    auto unknown = m1.job("Pr[<=10](<> x == 1) >= Pr[<=10](<> x == 0)");
    unknown->underStrategies = {"s", "nope"};
    m1.check(unknown, 1, &error);
    EXPECT_EQ(unknown->status, JOB_ERROR);
    EXPECT_EQ(error, "map::at");
    EXPECT_EQ(m1.check("Pr[<=10](<> x == 1) >= 0.5")->status, JOB_SATISFIED);
}

} // namespace
