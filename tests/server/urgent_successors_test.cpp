// Symbolic delays where urgent edges carry clock guards: time passes at each valuation up to the first
// point at which an urgent synchronisation is enabled, checked point by point against the definition along
// every delay line of a grid; and getSuccessors on such models answers (it used to read a clock through a
// context without clocks).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "server/engine_session.h"
#include "tests/simulate/simulate_fixture.h"
#include "tests/support/session.h"
#include "zones/fed.h"

namespace {

using simtest::nta;
using simtest::templ;

// x_i - x_j < or <= bound over the clocks 0 (the reference), x and y.
struct Bound {
    uint32_t i;
    uint32_t j;
    int32_t bound;
    bool strict;
};
using Point = std::function<bool(double x, double y)>;

struct Case {
    const char* name;
    const char* channel; // "urgent chan" or "urgent broadcast chan"
    const char* senderGuard;
    const char* receiverGuard;
    Point enabled; // where the urgent synchronisation is enabled
    std::vector<Bound> zone;
};

const Point nowhere = [](double, double) { return false; };

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"from the origin up to x = 3",
         "urgent chan",
         "x >= 3",
         "",
         [](double x, double) { return x >= 3; },
         {{1, 2, 0, false}, {2, 1, 0, false}, {1, 0, 0, false}}},
        {"a strict guard stops time at its bound",
         "urgent chan",
         "x > 2",
         "y < 4",
         [](double x, double y) { return x > 2 && y < 4; },
         {{1, 0, 1, false}, {2, 0, 3, false}}},
        {"starts past a window run free",
         "urgent broadcast chan",
         "x >= 3 && x <= 4",
         "",
         [](double x, double) { return x >= 3 && x <= 4; },
         {{1, 0, 6, false}, {0, 2, 0, false}, {2, 0, 0, false}}},
        {"the receiver's guard joins the sender's",
         "urgent chan",
         "y >= 5",
         "x <= 2",
         [](double x, double y) { return y >= 5 && x <= 2; },
         {{1, 0, 2, false}, {2, 0, 6, false}}},
        {"enabled inside the zone already",
         "urgent chan",
         "x >= 1",
         "",
         [](double x, double) { return x >= 1; },
         {{1, 0, 4, false}, {2, 1, 0, false}, {1, 2, 0, false}}},
        {"a difference guard",
         "urgent broadcast chan",
         "y - x >= 2 && y >= 3",
         "",
         [](double x, double y) { return y - x >= 2 && y >= 3; },
         {{1, 0, 3, false}, {2, 0, 0, false}}},
        {"an integer guard that is false",
         "urgent chan",
         "x >= 1 && g == 1",
         "",
         nowhere,
         {{1, 0, 0, false}, {2, 0, 2, false}}},
        {"no clock guard: no delay at all",
         "urgent chan",
         "g == 0",
         "",
         [](double, double) { return true; },
         {{1, 0, 1, false}, {2, 0, 1, false}}},
    };
    return table;
}

std::string modelOf(const Case& c) {
    const std::string name = std::string(c.channel).find("broadcast") != std::string::npos ? "ub" : "u";
    return nta(std::string("clock x, y; int g; ") + c.channel + " " + name + ";",
               {templ("P", {{"A"}, {"B"}}, {{"A", "B", c.senderGuard, name + "!"}}),
                templ("Q", {{"A"}, {"B"}}, {{"A", "B", c.receiverGuard, name + "?"}})},
               "system P, Q;");
}

bool inZone(const std::vector<Bound>& zone, double x, double y) {
    const double v[] = {0, x, y};
    for (const Bound& b : zone) {
        const double d = v[b.i] - v[b.j];
        if (b.strict ? !(d < b.bound) : !(d <= b.bound)) return false;
    }
    return x >= 0 && y >= 0;
}

// The zone's clocks: the reference, x and y (the global time clock is left free).
struct Clocks {
    uint32_t dimension;
    uint32_t index[3];
    explicit Clocks(System& system)
        : dimension(static_cast<uint32_t>(system.clocks.size())),
          index{0, dynamic_cast<ClockVariable&>(*system.findVariable("x")).clockIndex,
                dynamic_cast<ClockVariable&>(*system.findVariable("y")).clockIndex} {}

    dbm::fed_t zoneOf(const std::vector<Bound>& zone) const {
        dbm::fed_t f(dimension);
        f.assignUniverse();
        for (const Bound& b : zone)
            f.constrainDiff(index[b.i], index[b.j], b.strict ? dbm::boundLT(b.bound) : dbm::boundLE(b.bound));
        return f;
    }
    // Whether the zone holds (x, y), with the global time far enough along that it never bounds a delay.
    bool contains(const dbm::fed_t& zone, double x, double y) const {
        std::vector<double> point(dimension, 20.0);
        point[0] = 0;
        point[index[1]] = x;
        point[index[2]] = y;
        return zone.containsPoint(point.data(), dimension);
    }
};

// Along the delay line through every point of a half-unit grid: the zones' bounds are integers, so every
// crossing lies on a quarter-unit step of the line and the steps between them decide the rest.
constexpr double step = 0.25;

// Whether w = (x, y) is reached from a point v of the zone by a delay with no enabled point in [v, w).
bool reachedByDefinition(const Case& c, double x, double y) {
    for (double t = 0; t <= std::min(x, y) + 1e-12; t += step) {
        if (!inZone(c.zone, x - t, y - t)) continue;
        bool clear = true;
        for (double s = step; s <= t + 1e-12 && clear; s += step) clear = !c.enabled(x - s, y - s);
        if (clear) return true;
    }
    return false;
}

// Whether a delay from v = (x, y) reaches the target with no enabled point in [v, w) before it.
bool reachingByDefinition(const Case& c, const std::vector<Bound>& target, double x, double y) {
    for (double t = 0; t <= 20; t += step) {
        if (inZone(target, x + t, y + t)) return true;
        if (c.enabled(x + t, y + t)) return false;
    }
    return false;
}

struct Loaded {
    engine_session session;
    PooledState state;
    explicit Loaded(const Case& c) {
        ZOLT::Document& document = session.loadSystem(modelOf(c));
        EXPECT_TRUE(document.errors.empty()) << document.errors.front().message;
        state = session.getInitialStateSymbolic();
    }
};

TEST(UrgentClockGuards, TimePassesUpToTheFirstPointWhereAnUrgentSynchronisationIsEnabled) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Loaded loaded(c);
        SymbolicState& state = *loaded.state;
        ASSERT_TRUE(state.system->urgentClockGuards || std::string(c.senderGuard) == "g == 0");
        const Clocks clocks(*state.system);
        state.zone = clocks.zoneOf(c.zone);
        state.delayUntilUrgent();
        for (double x = 0; x <= 10; x += 0.5)
            for (double y = 0; y <= 10; y += 0.5)
                EXPECT_EQ(clocks.contains(state.zone, x, y), reachedByDefinition(c, x, y)) << x << ", " << y;
    }
}

TEST(UrgentClockGuards, ThePastStopsAtPointsWhereAnUrgentSynchronisationIsEnabled) {
    // Targets: a corner far up, and a band across the delay lines.
    const std::vector<std::vector<Bound>> targets = {{{0, 1, -6, false}, {0, 2, -6, false}},
                                                     {{1, 0, 5, false}, {0, 1, -4, true}}};
    for (const Case& c : cases())
        for (const std::vector<Bound>& target : targets) {
            SCOPED_TRACE(c.name);
            Loaded loaded(c);
            const Clocks clocks(*loaded.state->system);
            dbm::fed_t zone = clocks.zoneOf(target);
            loaded.state->pastUntilUrgent(zone);
            for (double x = 0; x <= 10; x += 0.5)
                for (double y = 0; y <= 10; y += 0.5)
                    EXPECT_EQ(clocks.contains(zone, x, y), reachingByDefinition(c, target, x, y))
                        << x << ", " << y;
        }
}

// x's upper bound in the first zone of a record's source (x is global or P's).
dbm::rawbound_t upperOfX(const SymbolicState& state) {
    const System& system = *state.system;
    for (size_t n = 0; n < system.clockCount(); ++n) {
        const auto& clock = static_cast<const ClockVariable&>(*system.clockAt(n));
        if (clock.name == "x" || clock.name == "P.x")
            return state.zone.first()->dbm.matrix()[clock.clockIndex * state.zone.getDimension()];
    }
    ADD_FAILURE() << "no clock x";
    return 0;
}

TEST(UrgentClockGuards, SuccessorsOfTheIssuesModels) {
    struct Model {
        const char* fixture;
        dbm::rawbound_t sourceUpper; // of x, before the transitions
        size_t transitions;          // records with a destination
        bool deadlock;               // a record without one
    };
    const Model models[] = {
        // The loop needs x > 1 but time stops at 1, where it is not enabled: a time-lock.
        {"server/urgent_guard_broadcast_loop.xml", dbm::boundLE(1), 0, true},
        // The pair is enabled at once and again after it: time never passes.
        {"server/urgent_guard_receiver.xml", dbm::boundLE(0), 1, false},
        {"simulate/urgent_guard_pair.xml", dbm::boundLE(3), 1, false},
        {"simulate/urgent_guard_broadcast.xml", dbm::boundLE(1), 1, false},
    };
    for (const Model& m : models) {
        SCOPED_TRACE(m.fixture);
        engine_session session;
        ZOLT::Document& document = session.loadSystem(kavrel::test::fixture(m.fixture));
        ASSERT_TRUE(document.errors.empty());
        ASSERT_TRUE(session.getModelChecker().getSystem().urgentClockGuards);
        PooledState state = session.getInitialStateSymbolic();
        const std::vector<SuccessorRecord> records = session.getSuccessors(*state, nullptr);
        size_t transitions = 0;
        size_t deadlocks = 0;
        for (const SuccessorRecord& r : records) {
            EXPECT_EQ(upperOfX(*r.source), m.sourceUpper);
            (r.destination ? transitions : deadlocks) += 1;
        }
        EXPECT_EQ(transitions, m.transitions);
        EXPECT_EQ(deadlocks, m.deadlock ? 1u : 0u);
    }
}

// getSuccessors over every model among the fixtures, three transitions deep: an answer or an error, never a
// crash (a failure of the engine's own here ends the test binary).
TEST(UrgentClockGuards, GetSuccessorsOverEveryFixtureAnswers) {
    size_t models = 0;
    size_t asked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(KAVREL_FIXTURES_DIR)) {
        if (entry.path().extension() != ".xml") continue;
        SCOPED_TRACE(entry.path().string());
        engine_session session;
        try {
            if (!session
                     .loadSystem(kavrel::test::fixture(
                         std::filesystem::relative(entry.path(), KAVREL_FIXTURES_DIR).string()))
                     .errors.empty())
                continue;
        } catch (...) {
            continue; // models that the loader refuses (with its own exceptions)
        }
        ++models;
        std::vector<PooledState> frontier;
        try {
            frontier.push_back(session.getInitialStateSymbolic());
        } catch (...) {
            continue; // no initial state (an error of the model's own)
        }
        for (int depth = 0; depth < 3 && !frontier.empty(); ++depth) {
            std::vector<PooledState> next;
            for (PooledState& state : frontier) {
                ++asked;
                try {
                    for (SuccessorRecord& record : session.getSuccessors(*state, nullptr))
                        if (record.destination && next.size() < 20)
                            next.push_back(std::move(record.destination));
                } catch (const std::exception&) {
                    // an error reply
                }
            }
            frontier = std::move(next);
        }
    }
    EXPECT_GT(models, 50u);
    EXPECT_GT(asked, 200u);
}

} // namespace
