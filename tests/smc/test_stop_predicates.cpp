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

// Every run of the fixture is in A with x = 1 at time 1: a predicate that holds at that instant only is met
// there, whatever the order of its parts, and its negation under [] fails in every run.
TEST(StopPredicates, APredicateOfOneInstantIsMet) {
    Loaded model("smc/point_window.xml");
    checkAll(model, {
                        {"Pr[<=10](<> x == 1)", JOB_SATISFIED, 72},
                        {"Pr[<=10](<> x >= 1 && x <= 1)", JOB_SATISFIED, 72},
                        {"Pr[<=10](<> x <= 1 && x >= 1)", JOB_SATISFIED, 72},
                        {"Pr[<=10](<> P.A && x == 1)", JOB_SATISFIED, 72},
                        {"Pr[<=10](<> x == 1 && P.A)", JOB_SATISFIED, 72},
                        {"Pr[<=10](<> x == 1.3)", JOB_SATISFIED, 72},
                        {"Pr[<=10](<> !(x < 2.7 || x > 2.7))", JOB_SATISFIED, 72},
                        {"Pr[<=10]([] x != 1)", JOB_SATISFIED, 0},
                        {"Pr[<=10]([] !(x == 1 && P.A))", JOB_SATISFIED, 0},
                        {"Pr[<=10](<> x == 1) >= 0.5", JOB_SATISFIED, 0},
                        {"Pr[<=10]([] x != 1) >= 0.5", JOB_UNSATISFIED, 0},
                        // A point where the rest of the predicate fails is no more reached than before.
                        {"Pr[<=10](<> x == 1 && P.B)", JOB_SATISFIED, 0},
                        {"Pr[<=10](<> x == 1 && x > 1)", JOB_SATISFIED, 0},
                        {"Pr[<=10](<> x >= 1.5 && x <= 1.2)", JOB_SATISFIED, 0},
                    });
    // The run ends at the instant itself.
    std::string error;
    const auto job = model.check("Pr[<=10](<> x == 1.3)", 3, &error);
    ASSERT_EQ(job->frequency->values.size(), 72u);
    for (const double end : job->frequency->values) EXPECT_NEAR(end, 1.3, 1e-9);
}

// A difference that a reset leaves on its bound stays there while both clocks run: no instant of B has it
// below or above the bound, however the two values round as they grow.
TEST(StopPredicates, ADifferenceOnItsBoundStaysOnIt) {
    Loaded model("smc/difference_on_bound.xml");
    checkAll(model, {
                        {"Pr[<=3](<> P.B && x - y < 2)", JOB_SATISFIED, 0},
                        {"Pr[<=3](<> P.B && x - y > 2)", JOB_SATISFIED, 0},
                        {"Pr[<=3](<> P.B && x - y < 2 && y > 0.25)", JOB_SATISFIED, 0},
                        {"Pr[<=3](<> P.B && y - x > -2)", JOB_SATISFIED, 0},
                        {"Pr[<=3]([] (P.B imply x - y == 2))", JOB_SATISFIED, 72},
                        {"Pr[<=3]([] (P.B imply x - y >= 2))", JOB_SATISFIED, 72},
                        {"Pr[<=3](<> P.B && x - y == 2 && y >= 0.5)", JOB_SATISFIED, 72},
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

// Bands of integrated values met between two crossings inside one integration step, with values that do not
// turn there. y = 1 + t^2 on the fixture; z = 1.2 - e^-t from 0.2; the thermostat's T = 30 - 10 e^-(t/2)
// from 20. The answers come from these closed forms, with each band drawn at random and kept only where it
// lasts at least 2e-3 and is entered at least 2e-3 away from the time limit s.
TEST(StopPredicates, BandsOfMonotoneValuesAreMetInsideAStep) {
    struct Model {
        std::string xml;
        const char* value;
        std::function<double(double)> at; // the value at time t
        double bound;
    };
    const std::vector<Model> models = {
        {"smc/square_rise.xml", "y", [](double t) { return 1 + t * t; }, 3},
        {nta("clock t; clock z = 0.2;", {templ("P", {{"A", "z' == exp(-t)"}}, {})}, "system P;"), "z",
         [](double t) { return 1.2 - std::exp(-t); }, 5},
        {nta("clock t; clock T = 20.0;", {templ("H", {{"On", "T' == 0.5 * (30 - T)"}}, {})}, "system H;"),
         "T", [](double t) { return 30 - 10 * std::exp(-t / 2); }, 5},
    };
    std::mt19937 engine(86);
    std::uniform_real_distribution<double> unit(0, 1);
    int checked = 0;
    int met = 0;
    for (const Model& m : models) {
        Loaded model(m.xml);
        const double low = m.at(0);
        const double high = m.at(m.bound);
        for (int k = 0; k < 8; ++k) {
            // A band (a, b) of the value, and a time s before which it must be met: the value is monotone,
            // so the band is met by s exactly when it is entered before s, at the time where it reaches a.
            const double a = low + (high - low) * unit(engine) * 0.8;
            const double b = a + (high - low) * (k % 2 == 0 ? 0.02 : 0.2) * unit(engine);
            const double s = m.bound * unit(engine);
            // The times the value reaches a and b, by bisection of the monotone closed form.
            auto reaches = [&](double v) {
                double lo = 0;
                double hi = m.bound;
                for (int i = 0; i < 200; ++i) (m.at((lo + hi) / 2) < v ? lo : hi) = (lo + hi) / 2;
                return hi;
            };
            const double entered = reaches(a);
            if (std::fabs(entered - s) < 2e-3 || reaches(b) - entered < 2e-3) continue;
            const bool truth = entered < s;
            char query[200];
            std::snprintf(query, sizeof query, "Pr[<=%d](<> (%s > %.6f && %s < %.6f && t <= %.6f))",
                          static_cast<int>(m.bound), m.value, a, m.value, b, s);
            char reversed[200];
            std::snprintf(reversed, sizeof reversed, "Pr[<=%d](<> (t <= %.6f && %s < %.6f && %s > %.6f))",
                          static_cast<int>(m.bound), s, m.value, b, m.value, a);
            char always[200];
            std::snprintf(always, sizeof always, "Pr[<=%d]([] (t > %.6f || %s <= %.6f || %s >= %.6f))",
                          static_cast<int>(m.bound), s, m.value, a, m.value, b);
            for (const char* q : {static_cast<const char*>(query), static_cast<const char*>(reversed),
                                  static_cast<const char*>(always)}) {
                SCOPED_TRACE(q);
                std::string error;
                const auto job = model.check(q, 7, &error);
                ASSERT_EQ(error, "");
                EXPECT_EQ(job->runCount, 72u);
                EXPECT_EQ(job->successCount, (q != always) == truth ? 72u : 0u);
                ++checked;
            }
            met += truth;
        }
    }
    EXPECT_GE(checked, 45);
    EXPECT_GE(met, 4);
    EXPECT_LE(met, checked / 3 - 4);
}

// The same look serves guards: an urgent edge whose guard holds on a band of y = 1 + t^2 fires where y
// enters the band, inside a step in which y does not turn, and y keeps that value after it.
TEST(StopPredicates, AGuardOnABandOfAMonotoneValueFiresInsideAStep) {
    struct Case {
        double a, b; // the band [a, b] of y
    };
    for (const Case c : {Case{2, 2.1}, Case{4.18, 7.05}, Case{3, 3.02}, Case{9.5, 9.9}}) {
        char guard[64];
        std::snprintf(guard, sizeof guard, "y >= %g && y <= %g", c.a, c.b);
        SCOPED_TRACE(guard);
        Loaded model(
            nta("clock t; clock y = 1.0; urgent broadcast chan go;",
                {templ("P", {{"A", "y' == 2 * t"}, {"B", "y' == 0"}}, {{"A", "B", guard, "go!", ""}})},
                "system P;"));
        std::string error;
        const auto fired = model.check("Pr[<=4](<> P.B)", 3, &error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(fired->successCount, fired->runCount);
        const auto highest = model.check("E[<=4; 8](max: y)", 3, &error);
        ASSERT_EQ(error, "");
        EXPECT_NEAR(highest->estimate.estimate, c.a, 1e-3 * c.a);
    }
}

// A rate whose domain ends at the bound of its location's invariant: no stage of a step is evaluated beyond
// the bound, where no run gets, so every run reaches L1 with y = 1 + 2/3 (the integral of sqrt(1 - x)).
TEST(StopPredicates, ARateWhoseDomainEndsAtTheInvariantsBound) {
    for (const char* options : {"", "--discretization 0.0001"}) {
        SCOPED_TRACE(options);
        Loaded model("smc/sqrt_domain.xml", options);
        std::string error;
        const auto reached = model.check("Pr[<=3](<> P.L1)", 3, &error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(reached->status, JOB_SATISFIED);
        EXPECT_EQ(reached->successCount, reached->runCount);
        const auto highest = model.check("E[<=3; 4](max: y)", 3, &error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(highest->status, JOB_SATISFIED);
        EXPECT_NEAR(highest->estimate.estimate, 1 + 2.0 / 3, 0.005 * (1 + 2.0 / 3));
    }
    // A location left where its invariant bounds the time, short of the end of the rate's domain.
    Loaded early(nta("clock t; clock y = 1.0;",
                     {templ("P", {{"A", "t <= 0.999 && y' == sqrt(1 - t)"}, {"B", "y' == 0"}},
                            {{"A", "B", "t >= 0.999", "", ""}})},
                     "system P;"));
    std::string error;
    const auto highest = early.check("E[<=2; 4](max: y)", 3, &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(highest->status, JOB_SATISFIED);
    EXPECT_NEAR(highest->estimate.estimate, 1 + 2.0 / 3 * (1 - std::pow(0.001, 1.5)), 0.005);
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

// x, y or x - y at the point; the closed form's own rounding (t - 1 at t = c + 1) is taken off a value that
// is c.
double valueOf(uint32_t v, const RunPoint& p, double c) {
    const double value = v == 0 ? p.x : v == 1 ? p.y : p.x - p.y;
    return std::fabs(value - c) < 1e-12 ? c : value;
}

class PredicateDraw {
public:
    explicit PredicateDraw(uint32_t seed) : engine(seed) {}

    Predicate draw(int depth) {
        const uint32_t kind = pick(depth > 0 ? 7 : 4);
        if (kind == 0) return clockAtom();
        if (kind == 3) return pointAtom();
        if (kind == 1) return integerAtom();
        if (kind == 2) return locationAtom();
        if (kind == 4) {
            Predicate a = draw(depth - 1);
            return {"!(" + a.text + ")", [h = a.holds](const RunPoint& p) { return !h(p); }};
        }
        Predicate a = draw(depth - 1);
        Predicate b = draw(depth - 1);
        if (kind == 5)
            return {"(" + a.text + " && " + b.text + ")",
                    [f = a.holds, g = b.holds](const RunPoint& p) { return f(p) && g(p); }};
        return {"(" + a.text + " || " + b.text + ")",
                [f = a.holds, g = b.holds](const RunPoint& p) { return f(p) || g(p); }};
    }

    // The constants of the clock constraints, away from the switching times and the values that y and
    // x - y keep for a while.
    static constexpr double constants[] = {0.3, 0.7, 1.3, 1.8, 2.2, 2.7};
    int pointsDrawn = 0;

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
                    const double value = valueOf(v, p, c);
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
    // A window of one point: an equality, or two bounds on one value that meet.
    Predicate pointAtom() {
        ++pointsDrawn;
        static const char* const names[] = {"x", "y", "x - y"};
        const uint32_t v = pick(3);
        const double c = constants[pick(6)];
        char number[16];
        std::snprintf(number, sizeof number, "%.1f", c);
        const std::string name = names[v];
        const bool equality = pick(2) == 0;
        return {equality ? name + " == " + number : name + " >= " + number + " && " + name + " <= " + number,
                [v, c](const RunPoint& p) { return valueOf(v, p, c) == c; }};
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

// Whether the predicate holds somewhere (`some`) or everywhere along the run up to `bound`: on the open
// pieces between the times where an atom may change, and at those times themselves, where the run passes
// through the state before a switch and the one after it.
bool truthAlongRun(const Predicate& p, bool some, double bound) {
    std::vector<double> cuts{0, 1, 2.5, bound};
    for (const double c : PredicateDraw::constants)
        for (const double shift : {0.0, 1.0, 1.5}) cuts.push_back(c + shift);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](double t) { return t > bound; }), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    bool truth = !some;
    auto see = [&](bool h) { truth = some ? truth || h : truth && h; };
    for (size_t i = 0; i + 1 < cuts.size(); ++i) see(p.holds(pointAt((cuts[i] + cuts[i + 1]) / 2, false)));
    for (const double t : cuts)
        for (const bool after : {false, true}) see(p.holds(pointAt(t, after)));
    return truth;
}

TEST(StopPredicates, RandomPredicatesAgreeWithTheRunsClosedForm) {
    Loaded model(stepping);
    PredicateDraw draw(20261216);
    int checked = 0;
    int reached = 0;
    for (int attempt = 0; attempt < 400 && checked < 200; ++attempt) {
        const Predicate p = draw.draw(1 + attempt % 3);
        for (const bool some : {true, false}) {
            const bool truth = truthAlongRun(p, some, 3);
            const std::string query = std::string("Pr[<=3](") + (some ? "<> " : "[] ") + p.text + ")";
            SCOPED_TRACE(query);
            std::string error;
            const auto job = model.check(query, 5, &error);
            ASSERT_EQ(error, "");
            ASSERT_EQ(job->runCount, 72u);
            EXPECT_EQ(job->successCount, truth ? 72u : 0u);
            ++checked;
            reached += truth;
        }
    }
    // Both answers, and windows of one point, are drawn often enough to mean something.
    EXPECT_GE(checked, 200);
    EXPECT_GE(draw.pointsDrawn, 40);
    EXPECT_GE(reached, 40);
    EXPECT_LE(reached, checked - 40);
}

} // namespace
