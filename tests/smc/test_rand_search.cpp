// Randomized verification: the candidate transitions and their windows, time passing, firing and the
// retry of an arrival that breaks an invariant; the runs, heuristics and bias of the search; and the
// checker's verdicts, depth bounds and traces through the model checker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "explore/keys.h"
#include "runtime/model.h"
#include "smc/rand_simulator.h"
#include "smc/random_run_search.h"
#include "tests/smc/smc_fixture.h"
#include "tests/support/xml_text.h"

namespace {

using namespace smctest;
using kvtest::xmlText;

// A model of the given global declarations, templates (each a complete <template> element) and system line.
std::string model(const std::string& declarations, const std::string& templates, const std::string& system) {
    // The declarations are escaped, so they may hold < and &&. The templates go in as markup, and
    // the system line goes in raw too, so it must hold no characters that XML reserves.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" + xmlText(declarations) +
           "</declaration>" + templates + "<system>" + system + "</system></nta>";
}

// A template with locations {id, name, invariant, kind ("", "urgent", "committed")}, the first initial, and
// edges {source, target, guard, sync, update}.
struct L {
    // Serves as the shown name as it is and, with the template's name in front, as the XML id.
    const char* id;
    // Empty means that no label is written. The optional fields here and in E are tested through
    // their first character, so they must not be null.
    const char* invariant = "";
    // Written as the element's name, so it must be spelled as the model format spells it.
    const char* kind = "";
};
struct E {
    const char* source;
    const char* target;
    const char* guard = "";
    const char* sync = "";
    const char* update = "";
};
std::string templ(const std::string& name, const std::vector<L>& locations, const std::vector<E>& edges,
                  const std::string& declarations = "") {
    // Unlike in model, the local declarations are not escaped here, so a caller must pass text
    // without < or &.
    std::string out = "<template><name>" + name + "</name><declaration>" + declarations + "</declaration>";
    for (const L& l : locations) {
        // Ids must be unique in the whole document, while several templates here use A and B. The
        // prefix keeps them apart: A of P becomes PA and A of Q becomes QA.
        out += std::string("<location id=\"") + name + l.id + "\"><name>" + l.id + "</name>";
        if (*l.invariant)
            out += std::string("<label kind=\"invariant\">") + xmlText(l.invariant) + "</label>";
        if (*l.kind) out += std::string("<") + l.kind + "/>";
        out += "</location>";
    }
    // Needs at least one location, since front() of an empty vector is undefined.
    out += "<init ref=\"" + name + locations.front().id + "\"/>";
    for (const E& e : edges) {
        // The references get the same prefix as the location ids, so source and target must name
        // ids from this template's own list.
        out += std::string("<transition><source ref=\"") + name + e.source + "\"/><target ref=\"" + name +
               e.target + "\"/>";
        if (*e.guard) out += std::string("<label kind=\"guard\">") + xmlText(e.guard) + "</label>";
        if (*e.sync) out += std::string("<label kind=\"synchronisation\">") + e.sync + "</label>";
        if (*e.update) out += std::string("<label kind=\"assignment\">") + xmlText(e.update) + "</label>";
        out += "</transition>";
    }
    return out + "</template>";
}

// A candidate as "P.A->P.B P2.C->P2.D [lo, hi]".
std::string describe(const RandomRunSearch& search, const CandidateTransition& c) {
    std::string out;
    // edgesOf gives an array that ends with a null pointer. The process name is printed before the
    // source only, so one edge reads "P.A->B", and the edges of a synchronisation follow one
    // another in the array's order.
    for (Edge* const* e = search.edgesOf(c); *e != nullptr; ++e)
        out += (*e)->process->name + "." + (*e)->source->name + "->" + (*e)->target->name + " ";
    // Ten significant digits are what the expected strings need: 1073741823 and 3.000000001 both
    // have ten, and with fewer the gap of 1e-9 between adjacent windows would vanish from the
    // text.
    char window[80];
    std::snprintf(window, sizeof window, "[%.10g, %.10g]", c.lo, c.hi);
    return out + window;
}

// A clock's continuous index: what the clock evaluates to without a state.
size_t clockIndex(System& system, const char* name) {
    EvaluationContext none(nullptr);
    return static_cast<size_t>(system.findVariable(name)->evaluate(none));
}

int32_t valueOf(System& system, const ConcreteState& state, const char* name) {
    // The context takes a pointer to a state that is not const, so the value is read from a copy
    // and the caller's state stays as it was.
    ConcreteState copy(state);
    ConcreteEvalContext context(&copy);
    return system.findVariable(name)->getValue(context, nullptr);
}

// Lets the preparation run inside Search's initialiser list, before the initial state is taken
// from the system.
System& prepared(Loaded& loaded) {
    loaded.checker->ensurePrepared();
    return loaded.system();
}

// A loaded model, one state of it and a search over it, driven directly by the tests without the
// checker's own query run. A test may change the state between calls, and candidates() then works
// from the changed state.
struct Search {
    explicit Search(const std::string& xml, int32_t heuristic = 0)
        : loaded(xml), state(prepared(loaded).initialConcreteState()),
          search(loaded.system().shared_from_this(), heuristic) {
        // One rate for each value of the state, all 1, so a delay of d moves a clock by d.
        search.rates.assign(state->size, 1.0);
        search.initRows(*state);
    }
    std::vector<std::string> candidates() {
        // Leaves its result in search.candidates, which the loop then turns into text in the order
        // found.
        search.enabledTransitions(*state);
        std::vector<std::string> out;
        for (const CandidateTransition& c : search.candidates) out.push_back(describe(search, c));
        return out;
    }
    // Returns a reference into the state's values, so a test can set a clock as well as read it.
    double& clock(const char* name) { return state->values[clockIndex(loaded.system(), name)]; }

    // The order of these members matters: they are initialised from top to bottom, and both the
    // state and the search are made from the loaded system.
    Loaded loaded;
    std::unique_ptr<ConcreteState> state;
    RandomRunSearch search;
};

TEST(RandomizedStepping, CandidatesAndWindows) {
    // The sender may wait in A until x = 5, so the windows of its steps cover delays 0 to 5 at
    // most. All clocks start at 0, which lets the delays be read as clock values.
    const std::string sender = templ("S", {{"A", "x <= 5"}, {"B"}}, {{"A", "B", "", "b!"}});
    struct Case {
        const char* name;
        std::string xml;
        std::vector<std::string> expected;
    };
    // Receivers cut a broadcast's window where their guards open or close. In the overlapping case
    // R is ready on [1, 3] and T on [2, 4], so the cuts fall at 1, 2, just after 3 and just after
    // 4, which makes five windows. Neighbours lie 1e-9 apart, so a bound belongs to one window. A
    // binary send instead gives one candidate per receiver, each over the full [0, 5].
    const Case cases[] = {
        {"a location without invariant bound: delays up to 2^30 - 1",
         model("clock x;", templ("P", {{"A"}, {"B"}}, {{"A", "B", "x >= 2"}}), "system P;"),
         {"P.A->B [2, 1073741823]"}},
        {"an urgent location: delay 0 only",
         model("clock x;", templ("P", {{"A", "", "urgent"}, {"B"}}, {{"A", "B"}, {"A", "B", "x >= 1"}}),
               "system P;"),
         {"P.A->B [0, 0]"}},
        {"a committed location: only its edges, at delay 0",
         model("clock x;",
               templ("P", {{"A", "", "committed"}, {"B"}}, {{"A", "B"}}) +
                   templ("Q", {{"A"}, {"B"}}, {{"A", "B"}}),
               "system P, Q;"),
         {"P.A->B [0, 0]"}},
        {"a broadcast with nested receiver windows",
         model("clock x, y; broadcast chan b;",
               sender + templ("R", {{"A"}, {"B"}}, {{"A", "B", "y >= 1 && y <= 3", "b?"}}) +
                   templ("T", {{"A"}, {"B"}}, {{"A", "B", "y >= 2 && y <= 3", "b?"}}),
               "system S, R, T;"),
         {"S.A->B [0, 0.999999999]", "S.A->B R.A->B [1, 1.999999999]", "S.A->B R.A->B T.A->B [2, 3]",
          "S.A->B [3.000000001, 5]"}},
        {"overlapping receiver windows: the one that closes leaves",
         model("clock x, y; broadcast chan b;",
               sender + templ("R", {{"A"}, {"B"}}, {{"A", "B", "y >= 1 && y <= 3", "b?"}}) +
                   templ("T", {{"A"}, {"B"}}, {{"A", "B", "y >= 2 && y <= 4", "b?"}}),
               "system S, R, T;"),
         {"S.A->B [0, 0.999999999]", "S.A->B R.A->B [1, 1.999999999]", "S.A->B R.A->B T.A->B [2, 3]",
          "S.A->B T.A->B [3.000000001, 4]", "S.A->B [4.000000001, 5]"}},
        {"a process with two receivers takes part with one of them",
         model("clock x; broadcast chan b;",
               sender + templ("R", {{"A"}, {"B"}, {"C"}}, {{"A", "B", "", "b?"}, {"A", "C", "", "b?"}}),
               "system S, R;"),
         {"S.A->B R.A->B [0, 5]"}},
        {"a binary send with three receivers",
         model("clock x; chan b;",
               sender + templ("R", {{"A"}, {"B"}}, {{"A", "B", "", "b?"}}) +
                   templ("T", {{"A"}, {"B"}}, {{"A", "B", "", "b?"}}) +
                   templ("U", {{"A"}, {"B"}}, {{"A", "B", "", "b?"}}),
               "system S, R, T, U;"),
         {"S.A->B R.A->B [0, 5]", "S.A->B T.A->B [0, 5]", "S.A->B U.A->B [0, 5]"}},
        {"a guard that can never hold",
         model("clock x; int n;",
               templ("P", {{"A", "x <= 5"}, {"B"}}, {{"A", "B", "x > 7"}, {"A", "B", "n == 1"}}),
               "system P;"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Search s(c.xml);
        // Compares the whole list, order included; an empty list demands that there is no
        // candidate.
        EXPECT_EQ(s.candidates(), c.expected);
    }
}

TEST(RandomizedStepping, TimePassing) {
    Search s(model("clock x;", templ("P", {{"A"}}, {}), "system P;"));
    struct Case {
        double start, delay, expected;
    };
    // 2 + 0.9999999998 lies 2e-10 below 3 and becomes 3, while 2.9999999 lies 1e-7 below and must
    // stay. The last two rows hold values that do not fit a signed 32-bit integer, so rounding
    // through one would spoil them; the last also shows that a fraction of .25 survives.
    const Case cases[] = {
        {2, 0.9999999998, 3},      // within 5e-10 of an integer: snapped
        {2, 0.9999999, 2.9999999}, // not
        {3e9 - 0.5, 0.5, 3e9},     // beyond 2^31, rounded in double
        {4294967296.25, 1.0, 4294967297.25},
    };
    for (const Case& c : cases) {
        // Each row sets the clock afresh, so no row depends on the one before.
        s.clock("x") = c.start;
        s.search.advance(*s.state, c.delay);
        // An exact comparison: a snapped clock has to be the integer itself, not a value close to
        // it.
        EXPECT_EQ(s.clock("x"), c.expected) << c.start << " + " << c.delay;
    }
}

TEST(RandomizedStepping, LatestSafeDelay) {
    // The state stands at delay b in B, whose invariant bounds x; x was 0 at the step's start.
    struct Case {
        const char* invariant;
        // The ends of the range of delays to search; the state handed over has already passed the
        // time b.
        double a, b;
        double low, high; // the answer lies in [low, high]
    };
    // The expected -1 stands for no delay found. In the second row ceil(2.5) and floor(3.5) are
    // both 3, so the range holds no two different integers to search between. In the third the
    // midpoint of [0, 5] is 2.5, which holds, and that of [2.5, 5] is 3.75, which fails, leaving
    // the integer 3 to try.
    const Case cases[] = {
        {"x <= 3", 4, 4, -1, -1},                // a = b
        {"x <= 3", 2.5, 3.5, -1, -1},            // ceil(a) = floor(b)
        {"x <= 3", 0, 5, 3, 3},                  // tests 2.5 and 3.75, then 3
        {"x <= 2.5", 2.1, 2.9, 2.1, 2.5 + 1e-8}, // a boundary between integers ends too (within the
                                                 // tolerance of clock comparisons)
        {"x < 3", 0, 5, 3 - 2e-9, 3 - 1e-12},    // just below the integer that fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.invariant);
        Search s(model("clock x;", templ("P", {{"A"}, {"B", c.invariant}}, {{"A", "B"}}), "system P;"));
        // Puts the process into B directly, without firing the edge, so that B's invariant is the
        // one tested.
        s.state->setLocation(0, s.loaded.system().processes[0]->locations[1]);
        // The clock was 0 at the start of the step, so after a delay of b it reads b.
        s.clock("x") = c.b;
        const double n = s.search.latestSafeDelay(*s.state, c.a, c.b);
        // Where low and high are equal, the two checks together demand that exact value.
        EXPECT_GE(n, c.low);
        EXPECT_LE(n, c.high) << std::setprecision(17) << n;
        // The search hands the state back at the start of the step, with the delay b taken out
        // again, also when the answer is -1. The caller then has to apply the delay it chose.
        EXPECT_EQ(s.clock("x"), 0.0);
    }
}

// One run of the search from the initial state under a monitor of `predicate` (none when empty).
bool runOnce(Search& s, uint32_t depthBound, const ExpressionPtr& predicate = nullptr) {
    // Adds to the search's start states, so the tests call this once per Search.
    s.search.addStartState(*s.state);
    UnboundedRunMonitor monitor(s.loaded.system(), predicate, NoBound{});
    // True of the callers here, which pass no predicate; a predicate over clocks would contradict
    // it.
    monitor.predicateReadsClocks = false;
    // The result does not tell whether a goal was found: the run with depth bound 0 below returns
    // true while found() is false.
    return s.search.run(monitor, depthBound);
}

TEST(RandomizedSearch, RetriedArrivalFiresOnce) {
    // The upper end of A's window overshoots B's invariant: the arrival is retried at delay 3.
    Search s(model("clock x; int n;",
                   templ("P", {{"A", "x <= 10"}, {"B", "x <= 3"}}, {{"A", "B", "", "", "n = n + 1"}}),
                   "system P;"));
    for (int k = 0; k < 4; ++k) s.search.nextBias(); // always the upper end
    // The rest of the test relies on the delay being the window's upper end, 10, so it stops here
    // if the bias is not at 100.
    ASSERT_EQ(s.search.upperBias, 100u);
    // With a depth bound of 1 the run takes the single step from A to B.
    EXPECT_TRUE(runOnce(s, 1));
    const ConcreteState& reached = *s.search.current;
    EXPECT_EQ(reached.locations[0]->name, "B");
    // The first arrival, at x = 10, had run the update as well. A value of 2 would mean that its
    // effect was kept when the step was tried again.
    EXPECT_EQ(valueOf(s.loaded.system(), reached, "n"), 1);
    // The latest delay that B allows, found by going back from 10.
    EXPECT_EQ(reached.values[clockIndex(s.loaded.system(), "x")], 3.0);
    EXPECT_FALSE(s.search.isInsane());
}

TEST(RandomizedSearch, RunsAndBias) {
    // A has no invariant and neither edge has a guard, so both edges are candidates and the choice
    // between them is up to the heuristic.
    const std::string twoEdges =
        model("clock x;", templ("P", {{"A"}, {"B"}, {"C"}}, {{"A", "B"}, {"A", "C"}}), "system P;");
    {
        SCOPED_TRACE("a depth bound not above the start depth takes no step");
        Search s(twoEdges);
        EXPECT_TRUE(runOnce(s, 0));
        EXPECT_EQ(s.search.current->locations[0]->name, "A");
        EXPECT_FALSE(s.search.found());
    }
    {
        SCOPED_TRACE("delays by the bias");
        Search s(twoEdges);
        // A window of one point leaves nothing to choose, whatever the bias.
        EXPECT_EQ(s.search.chooseDelay(2, 2), 2);
        s.search.lowerBias = 0;
        s.search.upperBias = 0;
        int low = 0;
        // The window is just 5e-10 wide, and the count is of the draws that give its lower end.
        // Among 200 even draws about 100 do, with a standard deviation of about 7, so the limits
        // 50 and 150 lie some seven deviations away and chance hardly ever reaches them.
        for (int k = 0; k < 200; ++k) low += s.search.chooseDelay(1, 1 + 5e-10) == 1 ? 1 : 0;
        EXPECT_GT(low, 50); // 50 : 50 when both are 0
        EXPECT_LT(low, 150);
        s.search.lowerBias = 100;
        EXPECT_EQ(s.search.chooseDelay(1, 1 + 5e-10), 1);
        // Eleven calls have to arrive at 40 and 60 even though the fields were set by hand to 100
        // and 0 before.
        for (int k = 0; k < 11; ++k) s.search.nextBias();
        EXPECT_EQ(s.search.lowerBias, 40u);
        EXPECT_EQ(s.search.upperBias, 60u);
    }
    {
        SCOPED_TRACE("least coverage compares visit counts in 64 bits");
        Search s(twoEdges, 2);
        const auto& edges = s.loaded.system().processes[0]->edges;
        Edge& toB = *edges[0];
        Edge& toC = *edges[1];
        // Makes sure that the edges come in the order they were written, since the counts below
        // are given by position.
        ASSERT_EQ(toB.target->name, "B");
        // Cut to 32 bits this count would be 1, less than the 5 of the other edge, and the search
        // would go to B. In 64 bits C has the smaller count.
        toB.visitCount = (uint64_t{1} << 32) + 1;
        toC.visitCount = 5;
        EXPECT_TRUE(runOnce(s, 1));
        EXPECT_EQ(s.search.current->locations[0]->name, "C");
        // Firing an edge counts as a visit: 5 becomes 6.
        EXPECT_EQ(toC.visitCount, 6u);
    }
    {
        SCOPED_TRACE("a stored state is retired at its fifth choice, the initial state never");
        Search s(twoEdges, 3);
        s.search.addStartState(*s.state);
        // A copy of the start state, entered by hand with depth 7 and no choices so far. The depth
        // is what tells the two entries apart in the checks below.
        s.search.pool.push_back({std::make_unique<ConcreteState>(*s.state), 7, 0, nullptr});
        UnboundedRunMonitor monitor(s.loaded.system(), nullptr, NoBound{});
        // A depth bound of 0 is not above either entry's depth, so these runs take no step and the
        // pool changes through the choosing alone.
        for (int k = 0; k < 200; ++k) s.search.run(monitor, 0);
        ASSERT_EQ(s.search.retired.size(), 1u);
        EXPECT_EQ(s.search.retired[0].depth, 7);
        EXPECT_EQ(s.search.retired[0].choices, 5);
        // The start state has to stay, as later runs would otherwise have nothing to start from.
        ASSERT_EQ(s.search.pool.size(), 1u);
        EXPECT_EQ(s.search.pool[0].depth, 0);
    }
}

TEST(RandomizedVerification, DepthBounds) {
    struct Case {
        uint32_t maximum;
        // In ascending order of runs, because the loop below walks the list once.
        std::vector<std::pair<uint64_t, uint32_t>> expected; // (run, bound of that run)
    };
    // The bound doubles after every 11 runs until it meets the maximum. For 15 it is 1, 2, 4 and 8
    // from runs 1, 12, 23 and 34, and at run 45 the next value, 16, is cut to 15. For 0xffffffff
    // the step after 2^31 would wrap to 0 in 32 bits, so it must end at the maximum instead. A
    // maximum of 0 leaves the bound at 1.
    const Case cases[] = {
        {15, {{1, 1}, {11, 1}, {12, 2}, {22, 2}, {23, 4}, {34, 8}, {44, 8}, {45, 15}, {200, 15}}},
        {0, {{1, 1}, {12, 1}, {100, 1}}},
        {16, {{1, 16}, {12, 16}, {100, 16}}},
        {262144, {{1, 16}, {12, 32}, {154, 131072}, {155, 262144}, {1000, 262144}}},
        {0xffffffffu, {{1, 16}, {300, 1u << 31}, {309, 0xffffffffu}, {5000, 0xffffffffu}}},
    };
    for (const Case& c : cases) {
        // The first bound is 16 where the maximum allows it and 1 otherwise.
        uint32_t bound = c.maximum >= 16 ? 16 : 1;
        size_t next = 0;
        for (uint64_t run = 1; run <= 5000 && next < c.expected.size(); ++run) {
            if (run == c.expected[next].first) {
                EXPECT_EQ(bound, c.expected[next].second) << "maximum " << c.maximum << ", run " << run;
                ++next;
            }
            // Comes after the check, since it takes the number of the run just done and gives the
            // bound of the next: run 11 still has bound 1, and the call with 11 makes it 2 for run
            // 12.
            bound = nextDepthBound(bound, c.maximum, run, true);
        }
    }
}

TEST(RandomizedVerification, VerdictsAndTraces) {
    const std::string m1 = "smc/m1.xml";
    struct Case {
        const char* name;
        const char* options;
        const char* query;
        int32_t status;
        // The end of the expected feedback, as depth reached over depth bound; null stands for the
        // timeout message instead.
        const char* feedback;
        bool trace;
    };
    const std::string found = "Found with probability distribution: LB/UB: 40/60 and curr. depth/max depth: ";
    // The 16 is the first depth bound. A trace is expected where a diagnostic option is given and
    // a run was found. Random runs that miss a state do not prove it unreachable, so the timeout
    // row expects the "maybe" status rather than a plain refusal.
    const Case cases[] = {
        {"found in one step", "--exploration 1", "E<> P.L1", JOB_SATISFIED, "1/16", false},
        {"true initially: found at depth 0", "--exploration 1", "E<> P.L0", JOB_SATISFIED, "0/16", false},
        {"false initially: violated at depth 0", "--exploration 1", "A[] P.L1", JOB_UNSATISFIED, "0/16",
         false},
        {"the first found run as trace", "--exploration 1 --diagnostic 0", "E<> P.L1", JOB_SATISFIED, "1/16",
         true},
        {"found runs go on until the time is up", "--exploration 1 --diagnostic 1 --rtimeout 1", "E<> P.L1",
         JOB_SATISFIED, "1/16", true},
        {"nothing found within the time", "--exploration 1 --rtimeout 1 --diagnostic 0", "E<> x == 2",
         JOB_MAYBE_UNSATISFIED, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded(m1, c.options);
        std::string error;
        const auto job = loaded.check(c.query, 1, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->status, c.status);
        EXPECT_EQ(loaded.checker->getFeedback(),
                  c.feedback ? found + c.feedback : "Timeout reached before any results were produced");
        // Checks both directions: a trace has to be there when expected and absent when not.
        ASSERT_EQ(job->concreteTrace != nullptr, c.trace);
        if (c.trace) {
            // A real run from the initial state: one step into L1.
            ASSERT_EQ(job->concreteTrace->entries.size(), 1u);
            // The initial state is held apart from the entries, and an entry holds the state after
            // its step, so one step gives one entry.
            EXPECT_EQ(job->concreteTrace->initial->locations[0]->name, "L0");
            EXPECT_EQ(job->concreteTrace->entries[0].state->locations[0]->name, "L1");
        }
    }
    // The goal is one step away, so each heuristic has to find it.
    for (int heuristic = 0; heuristic <= 4; ++heuristic) {
        Loaded loaded(m1, ("--exploration 1 --rand-heur " + std::to_string(heuristic)).c_str());
        EXPECT_EQ(loaded.check("E<> P.L1")->status, JOB_SATISFIED) << heuristic;
    }
}

TEST(RandomizedVerification, OvershotInvariantStillReachesTheGoal) {
    // The guard n == 1 makes the goal depend on a clean retry. If the overshot arrival left its
    // update behind, n would be 2 in B, and as no edge lowers it, C would stay out of reach.
    const std::string xml = model("clock x; int n;",
                                  templ("P", {{"A", "x <= 10"}, {"B", "x <= 3"}, {"C"}},
                                        {{"A", "B", "", "", "n = n + 1"}, {"B", "C", "n == 1"}}),
                                  "system P;");
    for (int heuristic = 0; heuristic <= 4; ++heuristic) {
        Loaded loaded(xml, ("--exploration 1 --rtimeout 5 --rand-heur " + std::to_string(heuristic)).c_str());
        EXPECT_EQ(loaded.check("E<> P.C")->status, JOB_SATISFIED) << heuristic;
    }
}

TEST(RandomizedVerification, StopBeforePut) {
    Loaded loaded("smc/m1.xml", "--exploration 1");
    std::unique_ptr<StatisticalStage> stage(makeRandSimulator(nullptr));
    // The test reads the member runs, which needs the concrete class behind the stage interface.
    auto& checker = static_cast<RandSimulator&>(*stage);
    const auto job = loaded.job("E<> P.L1");
    // A text that is not empty, so that the check below can tell a message written over it from
    // one not written.
    std::string feedback = "old";
    // The stage gets its system, job and feedback string through notify, and these have to be in
    // place before put.
    checker.notify(pipeline::key::SYSTEM, &loaded.system());
    checker.notify(pipeline::key::JOB, job.get());
    checker.notify(pipeline::key::FEEDBACK, &feedback);
    EXPECT_EQ(checker.statistic(0), 0);
    // Sent before the first state arrives, so put has to refuse it without starting a run.
    checker.notify(pipeline::key::STOP, "Interrupted by the user");
    std::unique_ptr<ConcreteState> initial(loaded.system().initialConcreteState());
    EXPECT_FALSE(checker.put(initial.get()));
    EXPECT_EQ(checker.runs, 0u);
    // The message is written even though no run took place.
    EXPECT_EQ(feedback, "Timeout reached before any results were produced");
    EXPECT_EQ(checker.statistic(3), 0);
}

TEST(RandomizedVerification, TraceFromStoredStateStartsAtTheInitialState) {
    // Runs of the tokenized heuristic start from states stored after 100 steps (each step changes three
    // variables, enough to count as a new state); the goal lies 300 steps deep, so the run that finds it
    // most likely starts from one, and its trace still counts every step.
    const std::string xml = model(
        "int n, m, k;", templ("P", {{"A"}}, {{"A", "A", "n < 1000", "", "n = n + 1, m = m + 2, k = k + 3"}}),
        "system P;");
    Loaded loaded(xml, "--exploration 1 --rand-heur 3 --diagnostic 0 --rtimeout 20");
    const auto job = loaded.check("E<> n == 300");
    EXPECT_EQ(job->status, JOB_SATISFIED);
    // Ends the test here if there is no trace, as the next lines dereference it.
    ASSERT_NE(job->concreteTrace, nullptr);
    const ConcreteTrace& trace = *job->concreteTrace;
    System& system = loaded.system();
    EXPECT_EQ(valueOf(system, *trace.initial, "n"), 0);
    // Every step adds 1 to n, so reaching 300 from 0 takes 300 steps. A trace that began at a
    // state stored at n = 100 would have 200 entries.
    ASSERT_EQ(trace.entries.size(), 300u);
    // Entry k holds the state after step k + 1. Checking each value catches a step lost or
    // repeated where the stored prefix meets the steps of the final run.
    for (size_t k = 0; k < trace.entries.size(); ++k)
        ASSERT_EQ(valueOf(system, *trace.entries[k].state, "n"), static_cast<int32_t>(k + 1)) << k;
}

} // namespace
