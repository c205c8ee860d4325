// Zone strategies, in both storage variants: what add keeps, how the strategy restricts symbolic states,
// and the windows, permissions, delays and edges it gives a concrete simulator.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "common/random.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/states.h"
#include "tests/games/solver.h"
#include "zones/fed_text.h"

namespace gt {
namespace {

using dbm::fed_t;

// A: x <= 5 (or as given), with controllable edges to B and C and an uncontrollable one to C.
GameModel::Text arena(const Loc& a = {"A", "x <= 5"}, const std::vector<std::string>& instances = {"P"}) {
    return game("strategy", "clock x, y;", {a, {"B"}, {"C"}},
                {{"A", "B", true, "x >= 2"}, {"A", "C", true, "x >= 2"}, {"A", "C", false, "x >= 3"}},
                instances);
}

struct Fixture {
    GameModel m;
    std::shared_ptr<zerk::Strategy> s;

    Fixture(int32_t type, bool permissive, const GameModel::Text& model = arena())
        : m(model, false),
          s(zerk::makeStrategy(type, permissive, m.graph, m.system, permissive ? 1 : 0, false)) {
        s->winning = true;
    }
    // A pooled state with the processes in the locations (one per process), x and y in the boxes.
    SymbolicState* state(const std::vector<std::string>& at, const std::vector<Interval>& boxes) {
        SymbolicState* st = m.state(at[0], boxes);
        for (size_t p = 1; p < at.size(); ++p) st->setLocation(p, m.location(at[p], p));
        return st;
    }
    GraphEntry* entry(const std::vector<std::string>& at) {
        GraphEntry* e = m.insert(state(at, {})).entry;
        m.graph->leaveForwardWaiting(e);
        return e;
    }
    fed_t x(int32_t lo, int32_t hi) { return m.fed({{{"x", lo, hi}}}); }
    void add(GraphEntry* e, fed_t f, Transition t, bool status = true) {
        s->add(e->locations, e->integers, e->hash, f, zerk::Strategy::actionOf(t), status);
    }
    Transition toB() { return m.transition("A", "B"); }
    Transition toC() { return m.transition("A", "C", 0); }
    Transition toCUncontrolled() { return m.transition("A", "C", 1); }
    std::unique_ptr<ConcreteState> concrete(const std::vector<std::string>& at, double x) {
        auto c = std::make_unique<ConcreteState>(m.system.get());
        for (size_t p = 0; p < at.size(); ++p) c->setLocation(p, m.location(at[p], p));
        std::fill(c->integers.begin(), c->integers.end(), 0);
        c->values[m.clock("x")] = x;
        return c;
    }
    // Whether the action is allowed somewhere in the zone.
    bool allows(const std::vector<std::string>& at, const std::vector<Interval>& zone, Transition t) {
        return s->restrictToAction(*state(at, zone), t != nullptr ? t : emptyTransition());
    }
};

const int32_t kTypes[] = {0, 1};
const char* typeName(int32_t type) {
    return type == 0 ? "federations" : "diagrams";
}

TEST(ZoneStrategy, OnlyTwoTypes) {
    GameModel m;
    EXPECT_NE(zerk::makeStrategy(0, false, m.graph, m.system, 0, false), nullptr);
    EXPECT_NE(zerk::makeStrategy(1, false, m.graph, m.system, 0, false), nullptr);
    try {
        zerk::makeStrategy(2, false, m.graph, m.system, 0, false);
        ADD_FAILURE() << "no error";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Unknown strategy type.");
    }
}

TEST(ZoneStrategy, ActionsPerPoint) {
    struct Case {
        bool permissive;
        bool secondActionKept; // C where B was added first
    };
    for (int32_t type : kTypes) {
        for (const Case& c : {Case{false, false}, Case{true, true}}) {
            SCOPED_TRACE(std::string(typeName(type)) + (c.permissive ? ", permissive" : ", not permissive"));
            Fixture f(type, c.permissive);
            GraphEntry* a = f.entry({"A"});
            f.add(a, f.x(2, 4), f.toB());
            f.add(a, f.x(3, 5), f.toC());
            f.add(a, f.x(0, 5), nullptr);
            EXPECT_TRUE(f.allows({"A"}, {{"x", 3, 3}}, f.toB()));
            EXPECT_EQ(f.allows({"A"}, {{"x", 3, 4}}, f.toC()), c.secondActionKept);
            EXPECT_TRUE(f.allows({"A"}, {{"x", 5, 5}}, f.toC()));
            // Waiting never overlaps an action, even in a permissive strategy.
            EXPECT_FALSE(f.allows({"A"}, {{"x", 3, 3}}, nullptr));
            EXPECT_TRUE(f.allows({"A"}, {{"x", 0, 1}}, nullptr));
            // An action the node does not have, or a state without node, allows nothing.
            EXPECT_FALSE(f.allows({"A"}, {{"x", 3, 3}}, f.toCUncontrolled()));
            EXPECT_FALSE(f.allows({"B"}, {{"x", 3, 3}}, nullptr));
        }
    }
}

TEST(ZoneStrategy, EmptyAndSecondPhaseAdditions) {
    for (int32_t type : kTypes) {
        SCOPED_TRACE(typeName(type));
        Fixture f(type, false);
        GraphEntry* a = f.entry({"A"});
        f.add(a, fed_t(f.m.dim()), f.toB());
        EXPECT_EQ(f.s->findNode(*f.state({"A"}, {})), nullptr);
        f.add(a, f.x(0, 2), nullptr); // the first result
        f.s->swapTables();
        EXPECT_TRUE(f.s->swapped);
        EXPECT_TRUE(f.s->phase2);
        EXPECT_EQ(f.s->findNode(*f.state({"A"}, {})), nullptr);
        f.add(a, f.x(0, 5), f.toB(), false); // losing additions are ignored in the second phase
        EXPECT_EQ(f.s->findNode(*f.state({"A"}, {})), nullptr);
        f.add(a, f.x(1, 2), f.toB()); // wholly won before: nothing
        EXPECT_EQ(f.s->findNode(*f.state({"A"}, {})), nullptr);
        f.add(a, f.x(1, 5), f.toB()); // only what the first result did not win
        EXPECT_FALSE(f.allows({"A"}, {{"x", 1, 2}}, f.toB()));
        EXPECT_TRUE(f.allows({"A"}, {{"x", 3, 5}}, f.toB()));
        f.s->swapTables();
        EXPECT_FALSE(f.s->phase2);
        EXPECT_TRUE(f.allows({"A"}, {{"x", 0, 2}}, nullptr));
    }
}

// Time passes under a strategy through its waiting and acting points. A strategy that must reach its goal
// takes its move at the first point of a delay where it acts (y == 1 after y < 1, or the start itself); a
// delay that leaves the waiting points past their last one (x > 1 after x <= 1) meets no first acting
// point and goes on. A strategy that only avoids losing may act anywhere in its points, and without a node
// time passes freely, in both stores. Where a cooperative strategy counts on the environment alone, the
// controller does not act.
TEST(ZoneStrategy, RestrictState) {
    constexpr int32_t kFree = -1, kUnchanged = -2;
    struct Region {
        int32_t lo, hi; // x in [lo, hi] (hi -1: no upper bound), less [lo, lo] where openBelow
        bool openBelow;
        char by; // 'w' waits, 'c' the controller's move, 'e' the environment's move counted on
    };
    struct Case {
        const char* name;
        bool safety;
        bool diagonal; // the start x == y in [0, 1], else the point x == y == 0
        std::vector<Region> regions;
        int32_t upper; // of x after the restriction
    };
    const Case cases[] = {
        {"without node: free delay", false, true, {}, kFree},
        {"waiting up to where the allowed set ends", false, true, {{0, 3, false, 'w'}}, 3},
        {"reaching: the move at its first point", false, false, {{1, -1, false, 'c'}, {0, 1, false, 'w'}}, 1},
        {"reaching: no first acting point past the last waiting one",
         false,
         false,
         {{1, -1, true, 'c'}, {0, 1, false, 'w'}},
         kFree},
        {"reaching: the first point after an open acting part and more waiting",
         false,
         false,
         {{1, 2, true, 'c'}, {3, -1, false, 'c'}, {0, 3, false, 'w'}},
         3},
        {"reaching: acting at the start", false, false, {{0, -1, false, 'c'}}, kUnchanged},
        {"reaching: acting all over the start zone", false, true, {{0, -1, false, 'c'}}, kUnchanged},
        {"reaching: the environment's move counted on at the start, the controller's later",
         false,
         false,
         {{0, 0, false, 'e'}, {1, -1, false, 'c'}, {0, 1, false, 'w'}},
         1},
        {"reaching: the controller's move beside the environment's at the start",
         false,
         false,
         {{0, -1, false, 'e'}, {0, -1, false, 'c'}},
         kUnchanged},
        {"avoiding: acting and waiting alike", true, false, {{1, -1, false, 'c'}, {0, 1, false, 'w'}}, kFree},
        {"avoiding: acting everywhere", true, false, {{0, -1, false, 'c'}}, kFree},
        {"avoiding: up to where the allowed set ends",
         true,
         false,
         {{1, 4, false, 'c'}, {0, 1, false, 'w'}},
         4},
    };
    for (int32_t type : kTypes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(typeName(type)) + ": " + c.name);
            Fixture f(type, true);
            f.s->safety = c.safety;
            if (!c.regions.empty()) {
                GraphEntry* a = f.entry({"A"});
                for (const Region& r : c.regions) {
                    fed_t points = f.x(r.lo, r.hi);
                    if (r.openBelow) points.subtract(f.x(r.lo, r.lo));
                    f.add(a, points, r.by == 'c' ? f.toB() : r.by == 'e' ? f.toCUncontrolled() : nullptr);
                }
            }
            SymbolicState* st = f.state({"A"}, {{"x", 0, c.diagonal ? 1 : 0}, {"y", 0, c.diagonal ? 1 : 0}});
            st->zone.constrainDiff(f.m.clock("x"), f.m.clock("y"), dbm::LE_ZERO);
            st->zone.constrainDiff(f.m.clock("y"), f.m.clock("x"), dbm::LE_ZERO);
            fed_t expected = st->zone;
            if (c.upper != kUnchanged) expected.future();
            if (c.upper >= 0) expected.constrainDiff(f.m.clock("x"), 0, dbm::boundLE(c.upper));
            f.s->restrictState(*st);
            EXPECT_TRUE(f.m.equal(st->zone, expected)) << st->zone;
        }
    }
}

// A node that a fill has finished may be stored compactly: it prints, restricts and permits as before,
// also when printed twice, and adds after it come out as in a strategy that never stored it so.
TEST(ZoneStrategy, FilledNodesReadAsBefore) {
    for (const bool permissive : {false, true}) {
        SCOPED_TRACE(permissive ? "permissive" : "one action per point");
        Fixture packed(0, permissive), plain(0, permissive);
        auto fill = [](Fixture& f, bool more) {
            GraphEntry* a = f.entry({"A"});
            fed_t scattered = f.x(4, 5);
            scattered.uniteWith(f.x(0, 1));
            scattered.uniteWith(f.x(2, 3));
            if (!more) {
                f.add(a, scattered, f.toB());
                f.add(a, f.x(1, 4), f.toC());
                f.add(a, f.x(0, 5), nullptr);
            } else {
                f.add(a, f.x(3, 5), f.toC());
            }
            return a;
        };
        auto print = [](Fixture& f) {
            std::ostringstream out;
            f.s->print(out);
            return out.str();
        };
        GraphEntry* a = fill(packed, false);
        fill(plain, false);
        packed.s->nodeFilled(a->hash, a->locations, a->integers);
        EXPECT_EQ(print(packed), print(plain));
        EXPECT_EQ(print(packed), print(plain)) << "printed again";
        for (const bool toB : {true, false}) {
            auto permission = [toB](Fixture& f) {
                return f.s->checkTransition(*f.concrete({"A"}, 2.5), toB ? f.toB() : f.toC());
            };
            const TransitionPermission p = permission(packed), q = permission(plain);
            EXPECT_EQ(p.allowed, q.allowed);
            EXPECT_EQ(p.earliest, q.earliest);
            EXPECT_EQ(p.latest, q.latest);
        }
        SymbolicState* st = packed.state({"A"}, {{"x", 0, 1}, {"y", 0, 1}});
        SymbolicState* su = plain.state({"A"}, {{"x", 0, 1}, {"y", 0, 1}});
        packed.s->restrictState(*st);
        plain.s->restrictState(*su);
        ASSERT_EQ(st->zone.size(), su->zone.size());
        for (const dbm::fedlink_t *p = st->zone.first(), *q = su->zone.first(); p; p = p->next, q = q->next)
            EXPECT_TRUE(p->dbm.equals(q->dbm)) << st->zone << " against " << su->zone;
        packed.s->nodeFilled(a->hash, a->locations, a->integers);
        fill(packed, true);
        fill(plain, true);
        EXPECT_EQ(print(packed), print(plain)) << "after more adds";
    }
}

TEST(ZoneStrategy, CheckTransition) {
    Fixture f(0, false);
    GraphEntry* a = f.entry({"A"});
    // Actions first, as back-propagation adds them: waiting takes what they leave.
    f.add(a, f.x(2, 4), f.toB());
    f.add(a, f.x(0, 5), nullptr);
    struct Case {
        const char* name;
        std::vector<std::string> at;
        double x;
        Transition t;
        TransitionPermission expected;
    };
    const Case cases[] = {
        {"allowed controllable", {"A"}, 0, f.toB(), {4, 2, 4, true}},
        {"controllable not allowed: the empty interval", {"A"}, 0, f.toC(), {5, 1.0, 0.0, true}},
        {"uncontrollable: whenever the allowed set lasts", {"A"}, 1, f.toCUncontrolled(), {4, 0, 4, true}},
        {"outside the allowed set", {"A"}, 6, f.toB(), {}},
        {"no node", {"B"}, 0, f.toB(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = f.concrete(c.at, c.x);
        const TransitionPermission p = f.s->checkTransition(*state, c.t);
        EXPECT_EQ(p.allowed, c.expected.allowed);
        if (!c.expected.allowed) continue;
        EXPECT_NEAR(p.limit, c.expected.limit, 1e-9);
        EXPECT_NEAR(p.earliest, c.expected.earliest, 1e-9);
        EXPECT_NEAR(p.latest, c.expected.latest, 1e-9);
    }
    Fixture d(1, false);
    d.add(d.entry({"A"}), d.x(0, 5), nullptr);
    try {
        d.s->checkTransition(*d.concrete({"A"}, 0), d.toB());
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "CDDStrategies does not yet support concrete simulator");
    }
}

TEST(ZoneStrategy, ActionWindows) {
    for (int32_t type : kTypes) {
        SCOPED_TRACE(typeName(type));
        Fixture f(type, false);
        GraphEntry* a = f.entry({"A"});
        f.add(a, f.x(2, 4), f.toB());
        f.add(a, f.x(1, 5), nullptr);
        f.add(a, f.x(3, 6), f.toCUncontrolled(), false);
        const Edge* b = f.toB()[0];
        double lo = -1, hi = -1;
        EXPECT_TRUE(f.s->actionWindow(*f.concrete({"A"}, 1), b, lo, hi));
        EXPECT_NEAR(lo, 1, 1e-9);
        EXPECT_NEAR(hi, 3, 1e-9);
        // Just below the allowed set, within the tolerance, still counts as inside.
        EXPECT_TRUE(f.s->actionWindow(*f.concrete({"A"}, 1 - 1e-6), b, lo, hi));
        EXPECT_FALSE(f.s->actionWindow(*f.concrete({"A"}, 1), f.toC()[0], lo, hi));
        EXPECT_FALSE(f.s->actionWindow(*f.concrete({"B"}, 1), b, lo, hi));
        if (type == 0) {
            EXPECT_THROW(f.s->actionWindow(*f.concrete({"A"}, 0.5), b, lo, hi), zerk::ReachedLosing);
            EXPECT_THROW(f.s->actionWindow(*f.concrete({"A"}, 5.5), b, lo, hi), zerk::ReachedLosing);
            try {
                f.s->actionWindow(*f.concrete({"A"}, 0.5), b, lo, hi);
            } catch (const zerk::ReachedLosing& e) {
                EXPECT_STREQ(e.what(), "Strategies only work from winning states.");
            }
            // Waiting from 2: until the allowed set ends at 5.
            EXPECT_TRUE(f.s->actionWindow(*f.concrete({"A"}, 2), nullptr, lo, hi));
            EXPECT_NEAR(lo, 0, 1e-9);
            EXPECT_NEAR(hi, 3, 1e-9);
        }
        // A counter strategy answers from its losing map.
        f.s->winning = false;
        EXPECT_TRUE(f.s->actionWindow(*f.concrete({"A"}, 0), f.toCUncontrolled()[0], lo, hi));
        EXPECT_NEAR(lo, 3, 1e-9);
        EXPECT_NEAR(hi, 6, 1e-9);
    }
}

TEST(ZoneStrategy, ChooseDelay) {
    struct Case {
        const char* name;
        Loc a;
        double x;   // the state's clock
        double low; // the delay lies in [low, high]
        double high;
        const char* error; // context of the expected error, or null
    };
    const Case cases[] = {
        {"a single point: its delay", {"A", "x <= 5"}, 5, 0, 0, nullptr},
        {"bounded by the invariant: uniform", {"A", "x <= 5"}, 2, 0, 3, nullptr},
        {"exponential rate", {"A", "", "", "2"}, 2, 0, 3, nullptr},
        {"zero rate: no proposal, the window's end", {"A", "", "", "0"}, 2, 3, 3, nullptr},
        {"neither invariant nor rate", {"A"}, 2, 0, 0, "P.A"},
        {"negative rate", {"A", "", "", "-2"}, 2, 0, 0, "Rate -2.000000 in P.A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(0, false, arena(c.a));
        f.add(f.entry({"A"}), f.x(1, 5), nullptr);
        auto state = f.concrete({"A"}, c.x);
        for (int k = 0; k < 20; ++k) {
            if (c.error != nullptr) {
                try {
                    f.s->chooseDelay(*state);
                    ADD_FAILURE() << "no error";
                } catch (const CannotEvaluateExpression& e) {
                    EXPECT_EQ(e.context, c.error);
                }
                break;
            }
            const double d = f.s->chooseDelay(*state);
            EXPECT_FALSE(std::isnan(d));
            EXPECT_GE(d, c.low);
            EXPECT_LE(d, c.high);
        }
        // Without a node there is no waiting to choose.
        EXPECT_EQ(f.s->chooseDelay(*f.concrete({"B"}, 2)), 0.0);
    }
}

TEST(ZoneStrategy, ChooseEdgeUniformlyAmongTies) {
    // Two processes, each with two controllable edges allowed at x == 2 only: four tied candidates.
    setRandomSeedCounter(7);
    Fixture f(0, true,
              game("ties", "clock x;", {{"A", "x <= 5"}, {"B"}, {"C"}},
                   {{"A", "B", true, "x >= 2"}, {"A", "C", true, "x >= 2"}}, {"P", "Q"}));
    GraphEntry* a = f.entry({"A", "A"});
    std::vector<const Edge*> edges;
    for (size_t p = 0; p < 2; ++p) {
        for (const char* to : {"B", "C"}) {
            const Transition t = f.m.transition("A", to, 0, p);
            edges.push_back(t[0]);
            f.add(a, f.x(2, 2), t);
        }
    }
    f.add(a, f.x(0, 2), nullptr);
    std::map<const Edge*, int> counts;
    const int runs = 4000;
    auto state = f.concrete({"A", "A"}, 0);
    for (int k = 0; k < runs; ++k) {
        const EdgeChoice choice = f.s->chooseEdge(*state, 10.0);
        ASSERT_NE(choice.edge, nullptr);
        EXPECT_NEAR(choice.delay, 2.0, 1e-9);
        ++counts[choice.edge];
    }
    ASSERT_EQ(counts.size(), 4u);
    for (const Edge* e : edges) EXPECT_NEAR(counts[e] / double(runs), 0.25, 0.04) << counts[e];
    // Beyond the horizon there is no candidate.
    EXPECT_EQ(f.s->chooseEdge(*state, 1.0).edge, nullptr);
}

TEST(ZoneStrategy, ChooseEdgeSkipsAZeroRateProcess) {
    // The only candidate's window is [1, 3] from x = 0, and its process never leaves by its rate.
    for (const char* rate : {"0", "1"}) {
        SCOPED_TRACE(rate);
        Fixture f(0, false, arena({"A", "", "", rate}));
        GraphEntry* a = f.entry({"A"});
        f.add(a, f.x(1, 3), f.toB());
        f.add(a, f.x(0, 1), nullptr);
        const EdgeChoice choice = f.s->chooseEdge(*f.concrete({"A"}, 0), 10.0);
        if (*rate == '0') {
            EXPECT_EQ(choice.edge, nullptr);
        } else {
            EXPECT_EQ(choice.edge, f.toB()[0]);
            EXPECT_GE(choice.delay, 1.0);
            EXPECT_LE(choice.delay, 3.0);
        }
    }
}

TEST(ZoneStrategy, PointZones) {
    struct Case {
        const char* name;
        double x;
        double y;
        const char* expected; // over x and y, or null when only sanity is checked
    };
    const Case cases[] = {
        {"whole values", 2, 3, "x == 2 && y == 3"},
        {"fractions: the open unit boxes", 2.5, 3, "x > 2 && x < 3 && y == 3 && y - x > 0 && y - x < 1"},
        {"beyond the zones' range", 3e9, 1, nullptr},
        {"far apart", 0, 5e15, nullptr},
    };
    GameModel m(arena(), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> v(m.dim(), 0.0);
        v[m.clock("x")] = c.x;
        v[m.clock("y")] = c.y;
        const fed_t point = zerk::FedStrategy::pointZone(v.data(), m.dim());
        ASSERT_FALSE(point.isEmpty());
        if (c.expected == nullptr) continue;
        SymbolicState* s = m.state("A", {});
        SymbolicEvalContext context(s);
        const ExpressionPtr p = m.predicate(c.expected);
        fed_t expected = zerk::partWhere(p.get(), context, s->zone);
        expected.constrainClockEquals(m.system->timeClock, 0); // the global time of the valuation
        EXPECT_TRUE(m.equal(point, expected)) << point;
    }
}

TEST(ZoneStrategy, GoalReached) {
    for (bool buchi : {false, true}) {
        GameModel m(arena(), false);
        auto s = zerk::makeStrategy(0, false, m.graph, m.system, 0, buchi);
        s->winCondition = m.predicate("P.B");
        ConcreteState in(m.system.get()), out(m.system.get());
        in.setLocation(0, m.location("B"));
        out.setLocation(0, m.location("A"));
        EXPECT_EQ(s->goalReached(in), !buchi);
        EXPECT_FALSE(s->goalReached(out));
        s.reset();
    }
}

} // namespace
} // namespace gt
