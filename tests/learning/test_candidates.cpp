// Candidate actions of learned strategies at concrete and symbolic states of small compiled models.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/exceptions.h"
#include "explore/pipeline.h"
#include "learning/learning_strategy.h"
#include "tests/learning/doubles.h"
#include "tests/learning/learning_fixture.h"

namespace {

using ltest::LearningModel;
using ltest::Loc;
using ltest::nta;
using ltest::templ;
using ltest::Tr;

// The longest delay expected where no invariant bounds waiting, and the expected end of the window
// when a clock stands still.
constexpr double infinity = std::numeric_limits<double>::infinity();

// Reduces a candidate list to the texts of its edges, WAIT standing for the null edge. The order
// is kept, so the comparisons below check the order of the candidates too. Delay, value and
// channel are dropped and have to be checked on the list itself.
std::vector<std::string> names(const CandidateList& list) {
    std::vector<std::string> result;
    for (const ActionCandidate& c : list.candidates) result.push_back(ltest::describe(c.edge));
    return result;
}

// An environment process with one uncontrollable edge.
const std::string environment = templ("Q", {{"A"}, {"B"}}, {{"A", "B", "", "", false}});

// Concatenates the templates in the order given. That order does not decide the order of the
// candidates: the last case declares P before R but instantiates "R, P", and expects the edge of R
// first.
std::string joined(const std::vector<std::string>& templates) {
    std::string text;
    for (const std::string& t : templates) text += t;
    return text;
}

// One model with the candidates expected in a concrete state and in a symbolic one. `setup` may
// change the model before the question is put; left null, the state stays as the model starts.
struct Case {
    const char* name;
    std::string declarations;
    std::vector<std::string> templates;
    std::string system;
    std::vector<std::string> concrete;
    std::vector<std::string> symbolic;
    std::function<void(LearningModel&)> setup = nullptr;
};

// The table both tests share, built on the first call and returned by reference. The two
// expectations differ where clocks matter: at x = 0 the guard x >= 3 is false, so the concrete
// state offers WAIT, while the delayed zone contains points with x >= 3 and offers the edge.
// Likewise the bound x <= 5 leaves WAIT out only in concrete states.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"no edge: WAIT", "", {templ("P", {{"A"}}, {})}, "system P;", {"WAIT"}, {"WAIT"}},
        {"a controllable edge and trivially true invariants: no WAIT",
         "",
         {templ("P", {{"A"}, {"B"}}, {{"A", "B"}})},
         "system P;",
         {"P.A->B"},
         {"P.A->B"}},
        {"an uncontrollable edge with trivially true invariants: still no WAIT",
         "",
         {templ("P", {{"A"}, {"B"}}, {{"A", "B"}}), environment},
         "system P, Q;",
         {"P.A->B"},
         {"P.A->B"}},
        {"an uncontrollable edge and an invariant that does not bound delay: WAIT",
         "int[0,1] m;",
         {templ("P", {{"A", "m == 0"}, {"B"}}, {{"A", "B"}}), environment},
         "system P, Q;",
         {"P.A->B", "WAIT"},
         {"P.A->B", "WAIT"}},
        {"a bounded invariant: WAIT cannot wait as long as the edge",
         "clock x;",
         {templ("P", {{"A", "x &lt;= 5"}, {"B"}}, {{"A", "B"}}), environment},
         "system P, Q;",
         {"P.A->B"},
         {"P.A->B", "WAIT"}},
        {"only the environment moves: WAIT",
         "clock x;",
         {templ("P", {{"A", "x &lt;= 5"}}, {}), environment},
         "system P, Q;",
         {"WAIT"},
         {"WAIT"}},
        {"the invariant's bound is reached: no WAIT",
         "clock x;",
         {templ("P", {{"A", "x &lt;= 5"}}, {}), environment},
         "system P, Q;",
         {},
         {"WAIT"},
         [](LearningModel& m) { m.clock("x", 5); }},
        {"an urgent synchronisation leaves WAIT out",
         "urgent chan u; int[0,1] m;",
         {templ("P", {{"A", "m == 0"}, {"B"}}, {{"A", "B", "", "u!"}}),
          templ("Q", {{"A"}, {"B"}}, {{"A", "B", "", "u?", false}})},
         "system P, Q;",
         {"P.A->B"},
         {"P.A->B"}},
        {"a receiving edge is no candidate",
         "chan c;",
         {templ("P", {{"A"}, {"B"}}, {{"A", "B", "", "c?"}})},
         "system P;",
         {"WAIT"},
         {"WAIT"}},
        {"committed: only committed processes move",
         "",
         {templ("P", {{"A", "", "committed"}, {"B"}}, {{"A", "B"}}),
          templ("R", {{"A"}, {"B"}}, {{"A", "B"}})},
         "system P, R;",
         {"P.A->B"},
         {"P.A->B"}},
        {"committed with nothing to do: no WAIT",
         "",
         {templ("P", {{"A", "", "committed"}}, {}), templ("R", {{"A"}, {"B"}}, {{"A", "B"}})},
         "system P, R;",
         {},
         {}},
        {"urgent: the edge, no WAIT",
         "",
         {templ("P", {{"A", "", "urgent"}, {"B"}}, {{"A", "B"}}), environment},
         "system P, Q;",
         {"P.A->B"},
         {"P.A->B"}},
        {"a false data guard",
         "int[0,1] m;",
         {templ("P", {{"A"}, {"B"}}, {{"A", "B", "m == 1"}})},
         "system P;",
         {"WAIT"},
         {"WAIT"}},
        {"a clock guard not yet true (the zone reaches it)",
         "clock x;",
         {templ("P", {{"A"}, {"B"}}, {{"A", "B", "x &gt;= 3"}})},
         "system P;",
         {"WAIT"},
         {"P.A->B"}},
        {"edges of every process in slot order",
         "",
         {templ("P", {{"A"}, {"B"}}, {{"A", "B"}, {"A", "A"}}), templ("R", {{"A"}, {"B"}}, {{"A", "B"}})},
         "system R, P;",
         {"R.A->B", "P.A->B", "P.A->A"},
         {"R.A->B", "P.A->B", "P.A->A"}},
    };
    return all;
}

// Asks for the candidates at one valuation of the clocks. Each case gets a model of its own, so a
// clock moved by one setup cannot leak into the next case.
TEST(CandidateActions, AtConcreteStates) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Declared before the strategy, which receives a plain pointer to the system, so the model
        // is destroyed after it.
        LearningModel m(nta(c.declarations, joined(c.templates), c.system));
        // Calling an empty std::function throws, hence the test first. The setup has to run before
        // the state is read below.
        if (c.setup) c.setup(m);
        LearningStrategy<NaiveCloud> strategy(m.system.get(), nullptr, false);
        EXPECT_EQ(names(strategy.candidateActions(*m.state)), c.concrete);
    }
}

// Runs the same table on zones. It also checks what only the symbolic question promises:
// candidates without a delay, and a zone left intact.
TEST(CandidateActions, AtSymbolicStates) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        LearningModel m(nta(c.declarations, joined(c.templates), c.system));
        if (c.setup) c.setup(m);
        LearningStrategy<NaiveCloud> strategy(m.system.get(), nullptr, false);
        auto state = m.symbolic();
        // Lets time pass, so that the zone takes in later clock values. The case with x >= 3
        // depends on points beyond the start.
        state->delay();
        // Taken by value before the question; a reference would end up comparing the zone with
        // itself.
        const dbm::fed_t zone = state->zone;
        const CandidateList list = strategy.candidateActions(*state);
        EXPECT_EQ(names(list), c.symbolic);
        for (const ActionCandidate& candidate : list.candidates) EXPECT_EQ(candidate.delay, 0.0);
        // Guards are tried on the zone, which comes back as it was.
        EXPECT_EQ(state->zone.exactRelation(zone), dbm::EQUAL);
    }
}

// Checks the fields that `names` drops: channel, value and the maximal delay of the list.
TEST(CandidateActions, WindowsAndChannels) {
    LearningModel m(
        nta("clock x; chan c; urgent chan u;",
            templ("P", {{"A"}, {"B"}, {"C"}}, {{"A", "B", "", "c!"}, {"A", "C", "", "u!"}}) + environment,
            "system P, Q;"));
    LearningStrategy<NaiveCloud> strategy(m.system.get(), nullptr, false);
    const CandidateList list = strategy.candidateActions(*m.state);
    ASSERT_EQ(list.candidates.size(), 2u); // the urgent synchronisation leaves WAIT out
    EXPECT_GT(list.candidates[0].channel, 0);
    // Two edges on different channels must stay distinguishable by their channel number.
    EXPECT_NE(list.candidates[0].channel, list.candidates[1].channel);
    // Nothing has been trained here, and the candidate carries the value 1.
    EXPECT_EQ(list.candidates[0].value, 1.0);
    // No location has an invariant, so no clock value ends the wait.
    EXPECT_EQ(list.maxDelay, infinity);
}

// Follows one strategy object through changing windows and a reached goal. The steps build on each
// other: the strategy remembers the goal until `reset`, so their order matters.
TEST(CandidateActions, UnderAStrategy) {
    // The invariant is not trivially true, so WAIT is considered beside the edges.
    LearningModel m(nta("int[0,1] m;",
                        templ("P", {{"A", "m == 0"}, {"B"}, {"C"}}, {{"A", "B"}, {"A", "C"}}) + environment,
                        "system P, Q;"));
    // Shared with the strategy below, so windows and goal changed here later take effect without
    // building a new strategy.
    auto under = std::make_shared<ltest::UnderStrategy>();
    const Edge* toB = m.edge("P", "A", "B");
    const Edge* toC = m.edge("P", "A", "C");
    under->windows[toB] = {true, 2.0, 8.0}; // allowed, but only later: no candidate now
    under->windows[toC] = {true, 0.0, 4.0};
    under->windows[nullptr] = {true, 0.0, 3.0};
    LearningStrategy<NaiveCloud> strategy(m.system.get(), under, false);
    // WAIT is missing because its window ends at 3, before the 4 of A->C.
    EXPECT_EQ(names(strategy.candidateActions(*m.state)), (std::vector<std::string>{"P.A->C"}));
    // The 4 comes from A->C. The 8 of A->B does not count, as that edge is no candidate before 2
    // time units have passed.
    EXPECT_EQ(strategy.candidateActions(*m.state).maxDelay, 4.0);

    under->windows[nullptr] = {true, 0.0, 4.0}; // WAIT as long as the edges: a candidate
    EXPECT_EQ(names(strategy.candidateActions(*m.state)), (std::vector<std::string>{"P.A->C", "WAIT"}));

    // Once the goal is reached every action is allowed, until the next run.
    under->goal = true;
    // A->B returns although its window still opens only at 2, since the windows no longer restrict
    // anything.
    EXPECT_EQ(names(strategy.candidateActions(*m.state)),
              (std::vector<std::string>{"P.A->B", "P.A->C", "WAIT"}));
    // The double now denies the goal, but the strategy has already noted it. The count of
    // questions shows that it does not ask again.
    under->goal = false;
    const int asked = under->goalQuestions;
    strategy.candidateActions(*m.state);
    EXPECT_EQ(under->goalQuestions, asked); // the flag stays set
    // Clears the remembered goal, so the windows apply again and A->B drops out.
    strategy.reset();
    EXPECT_EQ(names(strategy.candidateActions(*m.state)), (std::vector<std::string>{"P.A->C", "WAIT"}));

    // Symbolic use of a strategy learned under another is refused.
    auto symbolic = m.symbolic();
    // Caught by hand because the text of the exception is compared as well.
    try {
        strategy.candidateActions(*symbolic);
        // Without this line the test would pass silently if nothing were thrown.
        ADD_FAILURE() << "no refusal";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Verification of multi-level strategies not supported.");
    }
    // Restricting a symbolic state is refused in the same way, though only the exception type is
    // checked.
    EXPECT_THROW(strategy.restrictToAction(*symbolic, emptyTransition()), Bug);
}

// The window of waiting ends after (bound - x) / rate time units: with bound 10, x = 4 and rate 2
// that is 3. A rate of 0 never reaches the bound, so the window is endless. With x already at 10
// no time is left, and waiting is not allowed.
TEST(AllowedWindow, WaitingFollowsTheRatesOfTheClocks) {
    struct Case {
        const char* invariant;
        double x;
        double upper;
        bool allowed;
    };
    // The invariants are written with XML entities because they are placed in the text of a model.
    const Case cases[] = {
        {"x &lt;= 10", 0, 10, true},
        {"x &lt;= 10 &amp;&amp; x' == 2", 0, 5, true},
        {"x &lt;= 10 &amp;&amp; x' == 2", 4, 3, true},
        {"x &lt;= 10 &amp;&amp; x' == 0", 4, infinity, true},
        {"x &lt;= 10", 10, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.invariant);
        LearningModel m(nta("clock x;", templ("P", {{"A", c.invariant}}, {}), "system P;"));
        m.clock("x", c.x);
        LearningStrategy<NaiveCloud> strategy(m.system.get(), nullptr, false);
        double lower = 0.0;
        // Starts at a value no case expects, so the check below proves that the bound is written
        // even when waiting is refused.
        double upper = -1.0;
        // The null edge asks about waiting.
        EXPECT_EQ(strategy.allowedWindow(*m.state, nullptr, lower, upper), c.allowed);
        EXPECT_EQ(upper, c.upper);
    }
}

} // namespace
