#pragma once
// Runs that follow a script instead of simulating, for the statistics of the checkers.
#include <cstdint>
#include <functional>
#include <memory>

#include "explore/keys.h"
#include "simulate/simulation_errors.h"
#include "simulate/trace_recorder.h"
#include "smc/statistical_checker.h"
#include "tests/smc/smc_fixture.h"

namespace smctest {

// What one scripted run does: whether it completes, reaches its predicate and where it ends (the bound
// clock's value, or the steps taken), and something to do while it runs.
struct Outcome {
    bool completed = true;
    bool reached = true;
    double end = 1;
    std::function<void()> during{};
    bool invalid = false; // ends in an invalid state
};

// Runs that follow a script instead of simulating; the recorder, when given, records one delay to the end.
class ScriptedRuns : public ProbabilityRuns {
public:
    ScriptedRuns(std::function<Outcome(size_t)> script, uint32_t clock, size_t& calls)
        : script(std::move(script)), clock(clock), calls(calls) {}
    bool run(ConcreteState& initial, AbstractTraceRecorder* recorder) override {
        const Outcome o = script(calls++);
        if (o.during) o.during();
        state = std::make_unique<ConcreteState>(initial);
        // A step bound resolves no clock: the end goes to the global time clock then.
        state->values[clock == 0 ? 1 : clock] = o.end;
        if (recorder != nullptr) {
            recorder->addDelay(o.end, *state);
            recorder->finish(*state);
        }
        if (o.invalid) throw InvalidStateReachedError("time-lock");
        reached = o.reached;
        endValue = o.end;
        finalState = state.get();
        return o.completed;
    }

private:
    std::function<Outcome(size_t)> script;
    uint32_t clock;
    size_t& calls;
    std::unique_ptr<ConcreteState> state;
};

// A checker over M1 with a job of the given kind, connected to a verdict sink; the model checker's
// notifications are sent by the Test's notify, which begins with notifyFirst, and its verdict is checked
// against the sink by the Test's received.
template <class Test, class Checker, class Verdict> struct Driven {
    Loaded model{"smc/m1.xml"};
    VerificationOptions options;
    std::shared_ptr<Job> job;
    std::string feedback;
    Verdict sink;
    Checker checker;
    std::unique_ptr<ConcreteState> initial;

    explicit Driven(int32_t kind) : job(std::make_shared<Job>(kind)) {
        initial.reset(model.system().initialConcreteState());
        checker.connect(&sink);
    }

    void notifyFirst() {
        const bool silent = true;
        checker.notify(pipeline::key::SYSTEM, &model.system());
        checker.notify(pipeline::key::SILENT, &silent);
        checker.notify(pipeline::key::JOB, job.get());
    }

    // Notified, initialised, put and cleaned up as the model checker does it.
    bool run() {
        Test& test = static_cast<Test&>(*this);
        test.notify();
        checker.init();
        const bool verdict = checker.put(initial.get());
        checker.cleanup();
        test.received(verdict);
        return verdict;
    }
};

inline Outcome always(bool reached) {
    return {true, reached, 1, {}, false};
}

} // namespace smctest
