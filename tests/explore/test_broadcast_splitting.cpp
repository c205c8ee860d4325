// The successor step for clock-guarded broadcast receivers, on compiled models: one successor per part of
// the zone with an exact set of receivers, in the order the state's transitions are closed.
#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "explore/copy_filters.h"
#include "explore/successor_filter_broadcast.h"
#include "explore/transition_filter.h"
#include "tests/explore/compiled.h"

namespace {

const std::string sender = "process S() { state A { x <= 10 }, B; init A; trans A -> B { sync c!; }; }\n";

// The enumeration, the copy stage, the broadcast stage and a sink over the delayed initial state (or the
// given state); the lines give the range of x in each successor and where its condition holds.
struct Chain {
    explicit Chain(const xt::Compiled& model) : sink(model, "x") {
        transitions.connect(&copy);
        copy.connect(&broadcast);
        broadcast.connect(&sink);
        for (pipeline::Connectable* stage :
             std::initializer_list<pipeline::Connectable*>{&transitions, &copy, &broadcast}) {
            stage->notify(pipeline::key::SYSTEM, model.sys.get());
            stage->init();
        }
    }
    TransitionFilter transitions;
    LazyCopyFilter copy;
    SuccessorFilterBroadcast broadcast;
    xt::TextSink sink;
};

TEST(BroadcastSplitting, OneSuccessorPerReceiverSet) {
    struct Case {
        const char* name;
        std::string processes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a receiver whose guard holds in part of the zone: without it, then with it",
         sender + "process R() { state A, B; init A; trans A -> B { guard x < 3; sync c?; }; }\nsystem S, R;",
         {"S.A->B | [3,10] if [3,10]", "S.A->B R.A->B | [0,3)"}},
        {"a receiver whose guard holds in the whole zone",
         sender +
             "process R() { state A, B; init A; trans A -> B { guard x >= 0; sync c?; }; }\nsystem S, R;",
         {"S.A->B R.A->B | [0,10]"}},
        {"a receiver whose guard holds nowhere",
         sender +
             "process R() { state A, B; init A; trans A -> B { guard x > 20; sync c?; }; }\nsystem S, R;",
         {"S.A->B | [0,10]"}},
        {"two receiving edges of one process: each where it holds, no receiver where neither does",
         sender +
             "process R() { state A, B, C; init A;\n"
             "  trans A -> B { guard x < 3; sync c?; }, A -> C { guard x > 5; sync c?; }; }\nsystem S, R;",
         {"S.A->B R.A->B | [0,3)", "S.A->B | [3,5] if [0,5]", "S.A->B R.A->C | (5,10]"}},
        {"two senders are two transitions: neither cuts the other",
         "process S() { state A { x <= 10 }, B, C; init A;\n"
         "  trans A -> B { sync c!; }, A -> C { sync c!; }; }\n"
         "process R() { state A, B; init A; trans A -> B { guard x < 3; sync c?; }; }\nsystem S, R;",
         {"S.A->B | [3,10] if [3,10]", "S.A->B R.A->B | [0,3)", "S.A->C | [3,10] if [3,10]",
          "S.A->C R.A->B | [0,3)"}},
        {"a broadcast with receivers leaves after the other transitions of the state",
         sender + "process R() { state A, B; init A; trans A -> B { guard x < 3; sync c?; }; }\n"
                  "process P() { state A, B; init A; trans A -> B { sync d!; }; }\n"
                  "process Q() { state A, B; init A; trans A -> B { sync d?; }; }\nsystem S, R, P, Q;",
         {"P.A->B Q.A->B | [0,10]", "S.A->B | [3,10] if [3,10]", "S.A->B R.A->B | [0,3)"}},
        {"a sender without receivers is computed at once",
         sender + "process P() { state A, B; init A; trans A -> B { sync d!; }; }\n"
                  "process Q() { state A, B; init A; trans A -> B { sync d?; }; }\nsystem S, P, Q;",
         {"S.A->B | [0,10]", "P.A->B Q.A->B | [0,10]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xt::Compiled model("clock x; broadcast chan c; chan d;\n" + c.processes);
        Chain chain(model);
        chain.transitions.put(model.initial());
        EXPECT_EQ(chain.sink.lines, c.expected);
    }
}

TEST(BroadcastSplitting, SuccessorsAreComputed) {
    xt::Compiled model(
        "clock x; broadcast chan c; int n;\n"
        "process S() { state A { x <= 10 }, B; init A; trans A -> B { sync c!; assign n = 1; }; }\n"
        "process R() { state A, B; init A; trans A -> B { guard x < 3; sync c?; assign x = 0; }; }\n"
        "system S, R;");
    Chain chain(model);
    chain.sink.own = false;
    std::vector<SymbolicState*> states;
    struct Keep : pipeline::Sink<Successor> {
        bool put(Successor* item) override {
            kept->push_back(item->state);
            return true;
        }
        std::vector<SymbolicState*>* kept;
    } keep;
    keep.kept = &states;
    chain.broadcast.connect(&keep);
    chain.transitions.put(model.initial());
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0]->getLocation(1), model.location("R", "A"));
    EXPECT_EQ(states[1]->getLocation(1), model.location("R", "B"));
    for (SymbolicState* s : states) {
        EXPECT_EQ(s->getLocation(0), model.location("S", "B"));
        EXPECT_EQ(s->integers[0], 1);
        EXPECT_EQ(s->storeKey, 1u);
        SymbolicState::recycle(s);
    }
}

// Each of three waiting receivers hears c in two ways, and a transmitting one only early: eight enumerated
// broadcasts of one state, each split once. Their transitions are handed on as they are and keep nothing in
// the table of interned transitions, which lives as long as the engine.
TEST(BroadcastSplitting, EnumeratedBroadcastsAreNotInterned) {
    xt::Compiled model("clock x; broadcast chan c;\n" + sender +
                       "process W(const int[0,2] i) { state A, B; init A;\n"
                       "  trans A -> B { sync c?; }, A -> A { sync c?; }; }\n"
                       "process R() { state A, B; init A; trans A -> B { guard x < 3; sync c?; }; }\n"
                       "system S, W, R;");
    Chain chain(model);
    chain.sink.withConditions = false;
    emptyTransition();
    const size_t interned = transitionTableSize();
    chain.transitions.put(model.initial());
    EXPECT_EQ(transitionTableSize(), interned);
    ASSERT_EQ(chain.sink.lines.size(), 16u);
    EXPECT_EQ(chain.sink.lines[0], "S.A->B W(0).A->B W(1).A->B W(2).A->B | [3,10]");
    EXPECT_EQ(chain.sink.lines[1], "S.A->B W(0).A->B W(1).A->B W(2).A->B R.A->B | [0,3)");
    EXPECT_EQ(chain.sink.lines[15], "S.A->B W(0).A->A W(1).A->A W(2).A->A R.A->B | [0,3)");
}

TEST(BroadcastSplitting, NothingBufferedAndTheEndOfAState) {
    xt::Compiled model("clock x; broadcast chan c;\n" + sender + "system S;");
    Chain chain(model);
    EXPECT_FALSE(chain.broadcast.put(nullptr));
    Successor end{model.initial(), emptyTransition(), nullptr};
    EXPECT_FALSE(chain.broadcast.put(&end));
    EXPECT_TRUE(chain.sink.lines.empty());
}

// Thirty receivers with clocks of their own, free of one another: every set of receivers holds somewhere,
// so the candidates would double thirty times. The stage refuses before memory runs out, and gives every
// state back.
TEST(BroadcastSplitting, ThirtyPartiallyGuardedReceivers) {
    xt::Compiled model("clock x; broadcast chan c;\n" + sender +
                       "process R(const int[0,29] i) { clock y; state A, B; init A;\n"
                       "  trans A -> B { guard y < 1; sync c?; }; }\nsystem S, R;");
    Chain chain(model);
    SymbolicState* state = model.initial(false);
    state->zone.assignUniverse();
    try {
        chain.transitions.put(state);
        ADD_FAILURE() << "no refusal";
    } catch (const SuccessorException& e) {
        EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
        EXPECT_STREQ(e.getChannelName(), "c");
    }
    chain.broadcast.cleanup();
}

} // namespace
