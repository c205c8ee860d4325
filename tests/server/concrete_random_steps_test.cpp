// The interactive simulator's random steps through the session, in both semantics: over small models where a
// step is easy to miss or to draw wrongly (live instances of dynamic templates, urgent channels, committed
// and urgent locations, open and point-like windows, no step at all), every step drawn is one the listing of
// the same state offers and the step command takes, a state without a step answers the error for it, and
// the same seed draws the same step from the same state, whatever the requests and options before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/random.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "server/engine_session.h"
#include "simulate/concrete_commands.h"
#include "simulate/concrete_successors.h"
#include "tests/simulate/simulate_fixture.h"

namespace {

using simtest::nta;
using simtest::templ;

using EdgeSet = std::vector<const Edge*>;

EdgeSet sortedEdges(Transition transition) {
    EdgeSet edges;
    for (Transition e = transition; e != nullptr && *e != nullptr; ++e) edges.push_back(*e);
    std::sort(edges.begin(), edges.end());
    return edges;
}

Transition internEdges(const EdgeSet& edges) {
    std::vector<Edge*> tuple;
    for (const Edge* e : edges) tuple.push_back(const_cast<Edge*>(e));
    tuple.push_back(nullptr);
    return internTransition(tuple.data());
}

struct Session {
    engine_session session;

    ConcreteSuccessors listing(const ConcreteState& state) {
        StepRequest request{std::make_unique<ConcreteState>(state), 0, nullptr, 100};
        return session.concreteGetSuccessor(request);
    }

    // The successors after the step, or none when the step command refuses it.
    std::optional<ConcreteSuccessors> step(const ConcreteState& state, double delay, const EdgeSet& edges) {
        StepRequest request{std::make_unique<ConcreteState>(state), delay, internEdges(edges), 100};
        try {
            return session.concreteGetSuccessor(request);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    RandomStep random(const ConcreteState& state, int32_t semantics) {
        return session.concreteGetRandom({std::make_unique<ConcreteState>(state), semantics, 100});
    }
};

bool offers(const ConcreteSuccessors& listing, const RandomStep& step) {
    const EdgeSet edges = sortedEdges(step.transition);
    for (const ConcreteSuccessors::Successor& s : listing.successors) {
        if (sortedEdges(s.transition) != edges) continue;
        for (const ConcreteSuccessors::Range& r : s.ranges)
            if (r.start <= step.delay && step.delay <= r.finish) return true;
    }
    return false;
}

// The edges by name: a System built anew interns its own.
std::string edgeNames(Transition transition) {
    std::string out;
    for (const Edge* e : sortedEdges(transition))
        out += " " + e->process->name + "." + e->source->name + "->" + e->target->name;
    return out;
}

std::string describe(const RandomStep& step) {
    return "delay " + std::to_string(step.delay) + ":" + edgeNames(step.transition);
}

// Two instances of W, spawned together once g reaches 1, each free to leave A between c = 1 and 3; Main has
// nothing more to do.
const std::string twoInstances =
    nta("clock g; dynamic W();",
        {templ("W", {{"A", "c <= 3"}, {"B"}}, {{"A", "B", "c >= 1"}}, "clock c;"),
         templ("Main", {{"M0", "g <= 1"}, {"M1", "g <= 5"}},
               {{"M0", "M1", "g >= 1", "", "spawn W(), spawn W()"}})},
        "system Main;");

// One instance of W, spawned at 1, exits at once; Main spawns again after every unit.
const std::string respawning =
    nta("clock g; dynamic W();",
        {templ("W", {{"A", "", "", "urgent"}}, {{"A", "A", "", "", "exit()"}}),
         templ("Main", {{"M0", "g <= 1"}}, {{"M0", "M0", "g >= 1", "", "spawn W(), g = 0"}})},
        "system Main;");

struct Case {
    const char* name;
    std::string model;
    // Steps from the initial state to the state drawn from: each the listed successor of that number, at
    // the start of its first window.
    std::vector<size_t> script;
    // Per semantics: the error text the draw answers (its beginning), empty when a step is drawn.
    const char* error[2];
};

const char* const deadlock = "Deadlock: There are no outgoing transitions to choose from";
const char* const timeLock = "Time-lock error";

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"two live instances of a dynamic template", twoInstances, {0}, {"", ""}},
        {"an urgent instance beside its spawner", respawning, {0}, {"", ""}},
        {"an urgent channel stops time at once",
         nta("clock x; urgent chan u;",
             {templ("P", {{"A"}, {"B"}}, {{"A", "B", "", "u!"}}),
              templ("Q", {{"A"}, {"B"}}, {{"A", "B", "", "u?"}}),
              templ("R", {{"A", "x <= 4"}, {"B"}}, {{"A", "B", "x >= 1"}})},
             "system P, Q, R;"),
         {},
         {"", ""}},
        {"a committed location goes first",
         nta("clock x;",
             {templ("P", {{"A", "", "", "committed"}, {"B"}}, {{"A", "B", "x >= 0"}}),
              templ("R", {{"A", "x <= 4"}, {"B"}}, {{"A", "B", "x >= 1"}})},
             "system P, R;"),
         {},
         {"", ""}},
        {"an urgent location lets no time pass",
         nta("clock x;",
             {templ("P", {{"A", "", "", "urgent"}, {"B"}}, {{"A", "B", "x <= 0"}}),
              templ("R", {{"A", "x <= 4"}, {"B"}}, {{"A", "B", "x >= 1"}})},
             "system P, R;"),
         {},
         {"", ""}},
        {"an open window between strict bounds",
         nta("clock x;", {templ("P", {{"A", "x < 2"}, {"B"}}, {{"A", "B", "x > 1"}})}, "system P;"),
         {},
         {"", ""}},
        {"a point window where the invariant ends at the guard's bound",
         nta("clock x;", {templ("P", {{"A", "x <= 2"}, {"B"}}, {{"A", "B", "x >= 2"}})}, "system P;"),
         {},
         {"", ""}},
        {"a point window of a difference",
         nta("clock x, y;",
             {templ("P", {{"A", "x - y <= 1 && x <= 3"}, {"B"}}, {{"A", "B", "x >= 3 && y >= 2"}})},
             "system P;"),
         {},
         {"", ""}},
        {"a strict guard beyond the invariant's bound",
         nta("clock x;", {templ("P", {{"A", "x <= 2"}, {"B"}}, {{"A", "B", "x > 2"}})}, "system P;"),
         {},
         {deadlock, timeLock}},
        {"a location without edges",
         nta("clock x;", {templ("P", {{"A"}}, {})}, "system P;"),
         {},
         {deadlock, deadlock}},
    };
    return table;
}

// The state the script of a case leads to, in the session.
std::unique_ptr<ConcreteState> scriptedState(Session& s, const Case& c) {
    std::unique_ptr<ConcreteState> state = s.session.concreteGetInitial();
    for (const size_t k : c.script) {
        const ConcreteSuccessors listing = s.listing(*state);
        EXPECT_LT(k, listing.successors.size());
        if (k >= listing.successors.size()) return nullptr;
        const ConcreteSuccessors::Successor& chosen = listing.successors[k];
        std::optional<ConcreteSuccessors> next =
            s.step(*state, chosen.ranges.front().start, sortedEdges(chosen.transition));
        EXPECT_TRUE(next.has_value());
        if (!next) return nullptr;
        state = std::move(next->state);
    }
    return state;
}

TEST(ConcreteRandomSteps, EveryDrawIsAnOfferedStepOrTheErrorForNone) {
    for (const Case& c : cases())
        for (const int32_t semantics : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + ", semantics " + std::to_string(semantics));
            Session s;
            ASSERT_TRUE(s.session.loadSystem(c.model).errors.empty());
            const std::unique_ptr<ConcreteState> state = scriptedState(s, c);
            ASSERT_NE(state, nullptr);
            const ConcreteSuccessors listing = s.listing(*state);
            const std::string error = c.error[semantics];
            EXPECT_EQ(listing.successors.empty(), std::string(c.error[0]).size() != 0);
            for (uint32_t seed = 1; seed <= 12; ++seed) {
                SCOPED_TRACE("seed " + std::to_string(seed));
                setRandomSeedCounter(seed);
                RandomStep step;
                try {
                    step = s.random(*state, semantics);
                } catch (const std::exception& e) {
                    EXPECT_EQ(std::string(e.what()).substr(0, error.size()), error);
                    EXPECT_FALSE(error.empty()) << e.what();
                    continue;
                }
                ASSERT_TRUE(error.empty()) << describe(step);
                EXPECT_TRUE(offers(listing, step)) << describe(step);
                EXPECT_TRUE(s.step(*state, step.delay, sortedEdges(step.transition)).has_value())
                    << describe(step);
                // The same seed from the same state, after other requests: the same step.
                setRandomSeedCounter(seed);
                const RandomStep again = s.random(*state, semantics);
                EXPECT_EQ(again.transition, step.transition) << describe(again);
                EXPECT_EQ(again.delay, step.delay) << describe(again);
            }
        }
}

// Every step the listing offers from the two live instances is drawn by both semantics: neither loses an
// instance.
TEST(ConcreteRandomSteps, LiveInstancesAreDrawnFrom) {
    for (const int32_t semantics : {0, 1}) {
        SCOPED_TRACE("semantics " + std::to_string(semantics));
        Session s;
        ASSERT_TRUE(s.session.loadSystem(twoInstances).errors.empty());
        const std::unique_ptr<ConcreteState> state = scriptedState(s, cases().front());
        ASSERT_NE(state, nullptr);
        const ConcreteSuccessors listing = s.listing(*state);
        ASSERT_EQ(listing.successors.size(), 2u);
        std::vector<EdgeSet> drawn;
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            setRandomSeedCounter(seed);
            drawn.push_back(sortedEdges(s.random(*state, semantics).transition));
        }
        for (const ConcreteSuccessors::Successor& offered : listing.successors)
            EXPECT_NE(std::count(drawn.begin(), drawn.end(), sortedEdges(offered.transition)), 0);
    }
}

// A seed given with the options is where the random steps after them start: the first options of a session
// and options that change how states are stored build the checker anew, which must not move the seed's
// start, whatever came before.
TEST(ConcreteRandomSteps, ASeedGivenWithOptionsDrawsTheSameSteps) {
    const Case& c = cases()[5]; // an open window: every seed draws another delay
    const std::vector<std::vector<std::string>> sequences = {
        {"--seed 5", "--seed 5"},
        {"--seed 5 -n 2", "--seed 5 -n 2", "--seed 5", "--seed 5 -n 2"},
        {"-n 2", "--seed 5", "--seed 5 -H 20", "--seed 5"},
    };
    for (const int32_t semantics : {0, 1}) {
        std::optional<std::pair<std::string, double>> first;
        for (const std::vector<std::string>& sequence : sequences) {
            Session s;
            ASSERT_TRUE(s.session.loadSystem(c.model).errors.empty());
            for (size_t k = 0; k < sequence.size(); ++k) {
                SCOPED_TRACE("semantics " + std::to_string(semantics) + ", options " + std::to_string(k) +
                             ": " + sequence[k]);
                s.session.reset_options(sequence[k]);
                // Options that rebuild the checker make a new System: the state is read for it anew, as a
                // client's is.
                const std::unique_ptr<ConcreteState> state = s.session.concreteGetInitial();
                const RandomStep step = s.random(*state, semantics);
                // Draws without a seed in between move the counter on.
                s.random(*state, semantics);
                if (sequence[k].find("--seed") == std::string::npos) continue;
                if (!first) first = {edgeNames(step.transition), step.delay};
                EXPECT_EQ(edgeNames(step.transition), first->first);
                EXPECT_EQ(step.delay, first->second);
            }
        }
    }
}

} // namespace
