// The transition stage of the liveness checks on models with priorities or clock-guarded broadcast
// receivers: one item per transition that survives both, each holding the very state given.
#include <gtest/gtest.h>

#include "explore/filter_configuration.h"
#include "explore/liveness_transition_filter.h"
#include "tests/explore/compiled.h"

namespace {

TEST(LivenessTransitions, SurvivorsHoldTheGivenState) {
    // Channel c outranks `default`, so S's broadcast beats T's plain step, and the invariant of A
    // caps x at 10. R can receive only while x < 3, so S can move without R only from 3 on, which
    // is where [3,10] in the table comes from.
    const std::string model = "clock x; broadcast chan c; chan priority default < c;\n"
                              "process S() { state A { x <= 10 }, B; init A; trans A -> B { sync c!; }; }\n"
                              "process R() { state A, B; init A; trans A -> B { guard x < 3; sync c?; }; }\n"
                              "process T() { state I, J; init I; trans I -> J {}; }\nsystem S, R, T;";
    struct Case {
        const char* name;
        bool priorities, broadcasts;
        std::vector<std::string> expected;
    };
    // T.I->J shows up only with priorities off. S moving alone shows up only with broadcasts on,
    // and then only under its condition [3,10]; with that flag off the list keeps just the joint
    // step with R.
    const Case cases[] = {
        {"priorities and broadcasts", true, true, {"S.A->B | [0,10] if [3,10]", "S.A->B R.A->B | [0,10]"}},
        {"priorities", true, false, {"S.A->B R.A->B | [0,10]"}},
        {"broadcasts",
         false,
         true,
         {"T.I->J | [0,10]", "S.A->B | [0,10] if [3,10]", "S.A->B R.A->B | [0,10]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xt::Compiled compiled(model);
        FilterConfiguration configuration;
        SpecialLivenessTransitionFilter stage(&configuration, c.priorities, c.broadcasts);
        struct Sink : xt::TextSink {
            using xt::TextSink::TextSink;
            bool put(Successor* item) override {
                EXPECT_NE(item, nullptr);
                if (item != nullptr) {
                    // The comparison is on the pointer: an equal copy of the state would fail.
                    EXPECT_EQ(item->state, given);
                }
                return xt::TextSink::put(item);
            }
            SymbolicState* given = nullptr;
        } sink(compiled, "x");
        // The items share one state, which `state` below holds, so the sink must not take it over.
        sink.own = false;
        stage.connect(&sink);
        stage.notify(pipeline::key::SYSTEM, compiled.sys.get());
        stage.init();
        StateGuard state(compiled.initial());
        sink.given = state.get();
        stage.put(state.get());
        EXPECT_EQ(sink.lines, c.expected);
        stage.cleanup();
    }
}

} // namespace
