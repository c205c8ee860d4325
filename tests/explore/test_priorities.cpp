// The priority stage behind the transition enumeration, on compiled models: which transitions of a state
// go on, with which zone and condition.
#include <gtest/gtest.h>

#include "explore/priority_filter.h"
#include "explore/transition_filter.h"
#include "tests/explore/compiled.h"

namespace {

// Two processes that synchronise on `channel` from A to B, with an optional clock guard on the sender.
std::string pair(const std::string& sender, const std::string& receiver, const std::string& channel,
                 const std::string& guard = "") {
    // The invariant keeps x in [0,10], the range the expected lines show. The sender's clock is
    // local, so it is named after the process, such as P.x.
    return "process " + sender + "() { clock x; state A { x <= 10 }, B; init A; trans A -> B { " +
           (guard.empty() ? "" : "guard " + guard + "; ") + "sync " + channel + "!; }; }\n" + "process " +
           receiver + "() { state A, B; init A; trans A -> B { sync " + channel + "?; }; }\n";
}

std::string single(const std::string& name, const std::string& edges = "A -> B {}") {
    return "process " + name + "() { state A, B; init A; trans " + edges + "; }\n";
}

// The transition stage, the priority stage and a sink over the delayed initial state; with a clock name the
// lines give its range in each zone and where each condition holds.
std::vector<std::string> flush(const xt::Compiled& model, bool* partial = nullptr, const char* clock = "P.x",
                               bool conditions = true) {
    TransitionFilter transitions;
    PriorityFilter priorities;
    xt::TextSink sink(model, clock);
    sink.withConditions = conditions;
    transitions.connect(&priorities);
    priorities.connect(&sink);
    for (pipeline::Connectable* stage : {static_cast<pipeline::Connectable*>(&transitions),
                                         static_cast<pipeline::Connectable*>(&priorities)}) {
        // Each stage is told the system and initialised on its own; both have to be done before
        // the put below.
        stage->notify(pipeline::key::SYSTEM, model.sys.get());
        stage->init();
    }
    // Read only after the system was notified, because the flag follows from the model's
    // priorities.
    if (partial != nullptr) *partial = priorities.partial;
    transitions.put(model.initial());
    return sink.lines;
}

TEST(Priorities, WhichTransitionsGoOn) {
    struct Case {
        const char* name;
        std::string model;
        // True in the cases that rank two channels and leave `default` out, false where `default`
        // is ranked or no channel priority is given.
        bool partial;
        std::vector<std::string> expected;
    };
    // A lower step is cut down by the guards above it: with a guarded by x < 3 in [0,10], it keeps
    // [3,10]. The guards of a top class count together: x < 3 and x >= 3 each cover part of [0,10]
    // and jointly all of it, so T is dropped. An item's own guard is not applied to its zone,
    // hence P's [0,10] under x < 3. Each list ends in the null item.
    const Case cases[] = {
        {"no priority between two transitions of equal process priority: both",
         "chan a, b; chan priority b < a;\n" + single("P", "A -> B {}, A -> A {}") + "system P;",
         true,
         {"P.A->B", "P.A->A", "null"}},
        {"the channel matrix beats the process priorities",
         "chan a, b; chan priority b < a;\n" + pair("P", "Q", "a") + pair("R", "S", "b") +
             "system P, Q < R, S;",
         true,
         {"P.A->B Q.A->B | [0,10]", "null"}},
        {"a broadcast counts its sender's priority, not its receiver's",
         "broadcast chan c;\n" + pair("S", "R", "c") + single("T") + "system S < T < R;",
         false,
         {"T.A->B", "null"}},
        {"a transition dominated by a dominated one is dropped too",
         "chan a, b; chan priority b < a;\n" + pair("P", "Q", "a") + pair("R", "S", "b") + single("T") +
             "system P, Q, T < R, S;",
         true,
         {"P.A->B Q.A->B | [0,10]", "null"}},
        {"the zone and the condition of a lower transition are where the higher one is disabled",
         "chan a, b; chan priority b < a;\n" + pair("P", "Q", "a", "x < 3") + pair("R", "S", "b") +
             "system P, Q, R, S;",
         true,
         {"P.A->B Q.A->B | [0,10]", "R.A->B S.A->B | [3,10] if [3,10]", "null"}},
        {"total order: a top class that covers the zone lets no lower class through",
         "chan a; chan priority default < a;\n"
         "process P() { clock x; state A { x <= 10 }, B, C; init A;\n"
         "  trans A -> B { guard x < 3; sync a!; }, A -> C { guard x >= 3; sync a!; }; }\n"
         "process Q() { state A, B; init A; trans A -> B { sync a?; }; }\n" +
             single("T") + "system P, Q, T;",
         false,
         {"P.A->B Q.A->B | [0,10]", "P.A->C Q.A->B | [0,10]", "null"}},
        {"total order: a lower class goes on where the higher classes are disabled",
         "chan a; chan priority default < a;\n" + pair("P", "Q", "a", "x < 3") + single("T") +
             "system P, Q, T;",
         false,
         {"P.A->B Q.A->B | [0,10]", "T.A->B | [3,10] if [3,10]", "null"}},
        {"a state without transitions gives the null item alone",
         "chan a; chan priority default < a;\nprocess P() { state A; init A; }\nsystem P;",
         false,
         {"null"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xt::Compiled model(c.model);
        bool partial = false;
        EXPECT_EQ(flush(model, &partial), c.expected);
        EXPECT_EQ(partial, c.partial);
    }
}

TEST(Priorities, HasPriorityReadsTheMatrixThenTheProcesses) {
    // Three kinds of step: a by P and Q, b by R and S, and T's step without a channel. The matrix
    // ranks a over b; `T < R` puts P, Q and T on one process level below R and S.
    xt::Compiled model("chan a, b; chan priority b < a;\n" + pair("P", "Q", "a") + pair("R", "S", "b") +
                       single("T") + "system P, Q, T < R, S;");
    PriorityFilter filter;
    filter.notify(pipeline::key::SYSTEM, model.sys.get());
    StateGuard state(model.initial());
    auto transition = [&](std::vector<Edge*> edges) {
        // The edge list handed to internTransition ends in a null pointer; the vector came by
        // value, so the caller's is untouched.
        edges.push_back(nullptr);
        return internTransition(edges.data());
    };
    auto edgeOf = [&](const char* process) { return model.process(process).edges.front().get(); };
    const Transition a = transition({edgeOf("P"), edgeOf("Q")});
    const Transition b = transition({edgeOf("R"), edgeOf("S")});
    const Transition tau = transition({edgeOf("T")});
    EXPECT_TRUE(filter.hasPriority(a, b, *state.get()));
    EXPECT_FALSE(filter.hasPriority(b, a, *state.get()));
    EXPECT_TRUE(filter.hasPriority(b, tau, *state.get()));
    // The matrix does not rank a against a step without a channel, and P, Q and T share a level,
    // so neither wins. The relation is thus not transitive: a beats b and b beats T's step, which
    // is why a flush must still count b as a rival when b itself is dropped.
    EXPECT_FALSE(filter.hasPriority(a, tau, *state.get()));
    EXPECT_FALSE(filter.hasPriority(tau, a, *state.get()));
    EXPECT_FALSE(filter.hasPriority(a, a, *state.get())) << "equal transitions";
}

// A zone without clocks (the reference clock alone; no compiled model has one) takes the flushes that
// need no condition: the partial one drops what any transition dominates and hands the last survivor the
// state itself, the total one lets the top class alone through.
TEST(Priorities, WithoutClocks) {
    struct Case {
        const char* order;
        std::vector<std::string> expected;
    };
    // R and S are left out of the system, so b never occurs. Without `default` in the order, T's
    // step and a cannot be compared and both go on; with it, a is the top class and T's step is
    // dropped.
    const Case cases[] = {
        {"chan a, b; chan priority b < a;", {"T.A->B", "P.A->B Q.A->B", "null"}},
        {"chan a, b; chan priority default < b < a;", {"P.A->B Q.A->B", "null"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        xt::Compiled model(std::string(c.order) + "\n" + pair("P", "Q", "a") + pair("R", "S", "b") +
                           single("T") + "system P, Q, T;");
        TransitionFilter transitions;
        PriorityFilter priorities;
        xt::TextSink sink(model);
        transitions.connect(&priorities);
        priorities.connect(&sink);
        transitions.notify(pipeline::key::SYSTEM, model.sys.get());
        priorities.notify(pipeline::key::SYSTEM, model.sys.get());
        transitions.init();
        SymbolicState* state = model.initial();
        // Dimension 1 is the reference clock alone. A new federation is empty, so it has to be
        // filled before use.
        state->zone = dbm::fed_t(1);
        state->zone.assignUniverse();
        transitions.put(state);
        EXPECT_EQ(sink.lines, c.expected);
    }
}

// Ten thousand pending transitions of two classes: the lower ones share one condition of ten thousand
// negated guards, built once.
TEST(Priorities, FlushOfTenThousandTransitions) {
    // No edge uses c or d: ranking them changes the order the stage works with, not the result.
    for (const char* order :
         {"chan priority default < a; chan priority c < d;", "chan priority default < a;"}) {
        SCOPED_TRACE(order);
        // At x = 0 the guard x > i fails for all i, while any x > 0 already satisfies it for i =
        // 0. T can therefore go only at that one point, although A has no invariant and x is
        // otherwise unbounded.
        xt::Compiled model(std::string("chan a, c, d; ") + order +
                           "\nprocess P() { clock x; state A; init A;\n"
                           "  trans A -> A { select i : int[0,9999]; guard x > i; sync a!; }; }\n"
                           "process Q() { state A; init A; trans A -> A { sync a?; }; }\n"
                           "process T() { state A; init A; trans A -> A { select j : int[0,9999]; }; }\n"
                           "system P, Q, T;");
        const std::vector<std::string> lines = flush(model, nullptr, "P.x", false);
        // 10000 joint steps of P with Q, 10000 steps of T and the null item.
        ASSERT_EQ(lines.size(), 20001u);
        size_t lower = 0;
        for (const std::string& line : lines)
            if (line.rfind("T.A->A", 0) == 0) {
                ++lower;
                EXPECT_EQ(line, "T.A->A | [0,0]");
            }
        EXPECT_EQ(lower, 10000u);
        EXPECT_EQ(lines.back(), "null");
    }
}

} // namespace
