// Evaluation errors of guards and synchronisation values inside the search variants' stages leave the
// stage as the evaluation error, with every state of the stage back in its pool.
#include <gtest/gtest.h>

#include "explore/copy_filters.h"
#include "explore/priority_filter.h"
#include "explore/successor_filter_broadcast.h"
#include "explore/transition_filter.h"
#include "runtime/evaluation_errors.h"
#include "tests/explore/compiled.h"

namespace {

// Each case pairs a model whose guard cannot be evaluated with the stages that meet this guard.
// The error has to travel from the failing stage back through the put on the enumeration, still as
// CannotEvaluateExpression.
TEST(EvaluationErrors, PassThroughWithTheStatesRecycled) {
    struct Case {
        const char* name;
        std::string model;
        // The stages after the enumeration.
        std::function<std::vector<std::unique_ptr<pipeline::Filter<Successor, Successor>>>()> stages;
    };
    using Stages = std::vector<std::unique_ptr<pipeline::Filter<Successor, Successor>>>;
    // A factory, not a finished vector: the stages sit in unique_ptr, which cannot be copied out
    // of the const table of cases, and every call builds fresh ones.
    auto priority = [] {
        Stages s;
        s.push_back(std::make_unique<PriorityFilter>());
        return s;
    };
    auto broadcast = [] {
        Stages s;
        s.push_back(std::make_unique<LazyCopyFilter>());
        s.push_back(std::make_unique<SuccessorFilterBroadcast>());
        return s;
    };
    // n starts at 0 and no edge in these models assigns it, so 10 / n divides by zero whenever
    // such a guard is evaluated.
    const std::string divisor = "clock x; int n = 0; chan a, b; broadcast chan c;\n";
    const Case cases[] = {
        {"the negated guard of a higher transition",
         divisor +
             "chan priority b < a;\n"
             "process P() { state A { x <= 10 }, B; init A; trans A -> B { guard x < 10 / n; sync a!; }; }\n"
             "process Q() { state A, B; init A; trans A -> B { sync a?; }, A -> A { sync b?; }; }\n"
             "process R() { state A, B; init A; trans A -> B { sync b!; }; }\nsystem P, Q, R;",
         priority},
        {"a receiver's guard while the broadcast is split",
         divisor + "process S() { state A { x <= 10 }, B; init A; trans A -> B { sync c!; }; }\n"
                   "process R() { state A, B; init A; trans A -> B { guard x < 10 / n; sync c?; }; }\n"
                   "system S, R;",
         broadcast},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xt::Compiled model(c.model);
        TransitionFilter transitions;
        xt::TextSink sink(model);
        Stages stages = c.stages();
        // out marks the current end of the chain: each stage is connected behind it and then
        // becomes the end, so the sink lands after the last stage.
        pipeline::Generator<Successor>* out = &transitions;
        for (auto& stage : stages) {
            out->connect(stage.get());
            out = stage.get();
        }
        out->connect(&sink);
        transitions.notify(pipeline::key::SYSTEM, model.sys.get());
        transitions.init();
        for (auto& stage : stages) {
            stage->notify(pipeline::key::SYSTEM, model.sys.get());
            stage->init();
        }
        EXPECT_THROW(transitions.put(model.initial()), CannotEvaluateExpression);
        // The exception can leave a stage part way through a state, so cleanup follows before the
        // stages are destroyed.
        for (auto& stage : stages) stage->cleanup();
    }
}

} // namespace
