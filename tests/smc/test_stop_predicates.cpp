// Probability queries whose predicate mixes clock constraints with integers and locations: a run reaches the
// predicate only where the whole predicate holds, whatever the order of its parts, against the predicate's
// truth along the one run of deterministic models, known in closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/simulate/simulate_fixture.h"
#include "tests/smc/smc_fixture.h"

namespace {

using namespace smctest;
using simtest::L;
using simtest::nta;
using simtest::T;
using simtest::templ;

struct Expected {
    const char* query;
    int32_t status;
    uint64_t successes; // of 72 runs; ignored for a hypothesis test
};

void checkAll(Loaded& model, const std::vector<Expected>& cases) {
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.query);
        std::string error;
        const auto job = model.check(c.query, 3, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->status, c.status);
        const bool hypothesis = std::string(c.query).find(") >= ") != std::string::npos;
        if (!hypothesis) {
            EXPECT_EQ(job->runCount, 72u);
            EXPECT_EQ(job->successCount, c.successes);
        }
    }
}

// k is never 1 and x never both at least 1 and at most 0.5: the clock constraints' window alone used to end
// every run as reaching the predicate when they came first, and no run when the integer test did.
TEST(StopPredicates, AWindowOfTheClocksAloneIsNotReached) {
    Loaded idle(nta("clock x; int k = 0;", {templ("P", {{"A"}}, {})}, "system P;"));
    checkAll(idle, {
                       {"Pr[<=2](<> x >= 1 && k == 1)", JOB_SATISFIED, 0},
                       {"Pr[<=2](<> k == 1 && x >= 1)", JOB_SATISFIED, 0},
                       {"Pr[<=2](<> x >= 1 && x <= 0.5)", JOB_SATISFIED, 0},
                       {"Pr[<=2](<> x <= 0.5 && x >= 1)", JOB_SATISFIED, 0},
                       {"Pr[<=2]([] !(x >= 1 && k == 1))", JOB_SATISFIED, 72},
                       {"Pr[<=2]([] !(k == 1 && x >= 1))", JOB_SATISFIED, 72},
                       {"Pr[<=2](<> x >= 1 && k == 1) >= 0.5", JOB_UNSATISFIED, 0},
                       {"Pr[<=2](<> k == 1 && x >= 1) >= 0.5", JOB_UNSATISFIED, 0},
                       // The clock constraints alone are reached, after 1.
                       {"Pr[<=2](<> x >= 1 && k == 0)", JOB_SATISFIED, 72},
                       {"Pr[<=2](<> k == 0 && x >= 1)", JOB_SATISFIED, 72},
                   });
    // y = e^-t is at most 0.5 only after ln 2, when t is no longer 0.
    Loaded decay(nta("clock y = 1.0; clock t;", {templ("P", {{"A", "y' == -y"}}, {})}, "system P;"));
    checkAll(decay, {
                        {"Pr[<=2](<> y <= 0.5 && t <= 0)", JOB_SATISFIED, 0},
                        {"Pr[<=2](<> t <= 0 && y <= 0.5)", JOB_SATISFIED, 0},
                        {"Pr[<=2](<> y <= 0.5 && t >= 0.5)", JOB_SATISFIED, 72},
                    });
}

// The oscillator y' = v, v' = -y from (0, 1): y = sin t is at least 0.99 only on [1.429, 1.713], inside
// one integration step at the default tolerances (from 1.25 to 2.6), so no step end showed it.
TEST(StopPredicates, AnIntegratedValueMeetsThePredicateInsideAStep) {
    Loaded oscillator(nta("clock y = 0.0; clock v = 1.0; clock t;",
                          {templ("P", {{"A", "y' == v && v' == -y"}}, {})}, "system P;"));
    struct Case {
        const char* query;
        uint64_t successes;
        double from, to; // where a successful run ends
    };
    const Case cases[] = {
        {"Pr[<=3](<> y >= 0.99)", 72, std::asin(0.99), std::acos(-1.0) / 2},
        {"Pr[<=3](<> y >= 0.99 && t >= 1.5)", 72, 1.5, std::acos(-1.0) / 2},
        {"Pr[<=3](<> t >= 1.5 && y >= 0.99)", 72, 1.5, std::acos(-1.0) / 2},
        {"Pr[<=3](<> y >= 1.01)", 0, 0, 0},
        {"Pr[<=3](<> y >= 0.99 && t >= 1.8)", 0, 0, 0},
        {"Pr[<=3]([] y < 0.99)", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::string error;
        const auto job = oscillator.check(c.query, 3, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->runCount, 72u);
        EXPECT_EQ(job->successCount, c.successes);
        if (c.successes == 0) continue;
        ASSERT_EQ(job->frequency->values.size(), c.successes);
        for (const double end : job->frequency->values) {
            EXPECT_GE(end, c.from - 0.01);
            EXPECT_LE(end, c.to + 0.01);
        }
    }
}

// ---- Random predicates over a deterministic run ----

// P moves from A to B at time 1 (k = 1, y reset) and from B to C at 2.5 (k = 2), where y stops; x is the
// time. Along the run: y = t before 1, t - 1 until 2.5, then 1.5.
const std::string stepping =
    nta("clock x, y; int k = 0;",
        {templ("P", {{"A", "x <= 1"}, {"B", "x <= 2.5"}, {"C", "y' == 0"}},
               {{"A", "B", "x >= 1", "", "k = 1, y = 0"}, {"B", "C", "x >= 2.5", "", "k = 2"}})},
        "system P;");

// The run's state at time t; at the two switching times `after` picks the state after the switch.
struct RunPoint {
    double x, y;
    int k;
    char location;
};
RunPoint pointAt(double t, bool after) {
    if (t < 1 || (t == 1 && !after)) return {t, t, 0, 'A'};
    if (t < 2.5 || (t == 2.5 && !after)) return {t, t - 1, 1, 'B'};
    return {t, 1.5, 2, 'C'};
}

// A predicate as query text and as a function of the run's point.
struct Predicate {
    std::string text;
    std::function<bool(const RunPoint&)> holds;
};

class PredicateDraw {
public:
    explicit PredicateDraw(uint32_t seed) : engine(seed) {}

    Predicate draw(int depth) {
        const uint32_t kind = pick(depth > 0 ? 6 : 3);
        if (kind == 0) return clockAtom();
        if (kind == 1) return integerAtom();
        if (kind == 2) return locationAtom();
        if (kind == 3) {
            Predicate a = draw(depth - 1);
            return {"!(" + a.text + ")", [h = a.holds](const RunPoint& p) { return !h(p); }};
        }
        Predicate a = draw(depth - 1);
        Predicate b = draw(depth - 1);
        if (kind == 4)
            return {"(" + a.text + " && " + b.text + ")",
                    [f = a.holds, g = b.holds](const RunPoint& p) { return f(p) && g(p); }};
        return {"(" + a.text + " || " + b.text + ")",
                [f = a.holds, g = b.holds](const RunPoint& p) { return f(p) || g(p); }};
    }

    // The constants of the clock constraints, away from the switching times and the values that y and
    // x - y keep for a while.
    static constexpr double constants[] = {0.3, 0.7, 1.3, 1.8, 2.2, 2.7};

private:
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(engine() % n); }

    Predicate clockAtom() {
        static const char* const names[] = {"x", "y", "x - y"};
        static const char* const ops[] = {"<", "<=", ">", ">="};
        const uint32_t v = pick(3);
        const uint32_t o = pick(4);
        const double c = constants[pick(6)];
        char number[16];
        std::snprintf(number, sizeof number, "%.1f", c);
        return {std::string(names[v]) + " " + ops[o] + " " + number, [v, o, c](const RunPoint& p) {
                    const double value = v == 0 ? p.x : v == 1 ? p.y : p.x - p.y;
                    switch (o) {
                    case 0:
                        return value < c;
                    case 1:
                        return value <= c;
                    case 2:
                        return value > c;
                    default:
                        return value >= c;
                    }
                }};
    }
    Predicate integerAtom() {
        static const char* const ops[] = {"==", "!=", "<", ">="};
        const uint32_t o = pick(4);
        const int j = static_cast<int>(pick(3));
        return {"k " + std::string(ops[o]) + " " + std::to_string(j), [o, j](const RunPoint& p) {
                    switch (o) {
                    case 0:
                        return p.k == j;
                    case 1:
                        return p.k != j;
                    case 2:
                        return p.k < j;
                    default:
                        return p.k >= j;
                    }
                }};
    }
    Predicate locationAtom() {
        const char location = static_cast<char>('A' + pick(3));
        return {std::string("P.") + location,
                [location](const RunPoint& p) { return p.location == location; }};
    }

    std::mt19937 engine;
};

// Whether the predicate holds somewhere (`some`) or everywhere along the run up to `bound`, taken over the
// open pieces between the times where an atom may change; -1 when the answer depends on single points (the
// pieces' ends), which a run need not meet.
int truthAlongRun(const Predicate& p, bool some, double bound) {
    std::vector<double> cuts{0, 1, 2.5, bound};
    for (const double c : PredicateDraw::constants)
        for (const double shift : {0.0, 1.0, 1.5}) cuts.push_back(c + shift);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](double t) { return t > bound; }), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    bool onPieces = !some;
    bool onPoints = !some;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const bool h = p.holds(pointAt((cuts[i] + cuts[i + 1]) / 2, false));
        onPieces = some ? onPieces || h : onPieces && h;
    }
    for (const double t : cuts)
        for (const bool after : {false, true}) {
            const bool h = p.holds(pointAt(t, after));
            onPoints = some ? onPoints || h : onPoints && h;
        }
    onPoints = some ? onPoints || onPieces : onPoints && onPieces;
    return onPieces == onPoints ? onPieces : -1;
}

TEST(StopPredicates, RandomPredicatesAgreeWithTheRunsClosedForm) {
    Loaded model(stepping);
    PredicateDraw draw(20261216);
    int checked = 0;
    int reached = 0;
    for (int attempt = 0; attempt < 400 && checked < 160; ++attempt) {
        const Predicate p = draw.draw(1 + attempt % 3);
        for (const bool some : {true, false}) {
            const int truth = truthAlongRun(p, some, 3);
            if (truth < 0) continue;
            const std::string query = std::string("Pr[<=3](") + (some ? "<> " : "[] ") + p.text + ")";
            SCOPED_TRACE(query);
            std::string error;
            const auto job = model.check(query, 5, &error);
            ASSERT_EQ(error, "");
            ASSERT_EQ(job->runCount, 72u);
            EXPECT_EQ(job->successCount, truth == 1 ? 72u : 0u);
            ++checked;
            reached += truth;
        }
    }
    // Both answers are drawn often enough to mean something.
    EXPECT_GE(checked, 160);
    EXPECT_GE(reached, 40);
    EXPECT_LE(reached, checked - 40);
}

} // namespace
