// Learning queries: the learning filter that strategy learning installed runs the game from the initial
// concrete state and leaves the learned strategy as the checker's current one.
#include <memory>

#include "check/end_sinks.h"
#include "check/running_stage.h"
#include "common/exceptions.h"
#include "explore/keys.h"
#include "games/learning_hooks.h"
#include "games/zerk_model_checker.h"
#include "runtime/states.h"
#include "runtime/system.h"

std::shared_ptr<StrategyInterface> ZerkModelChecker::getImitationStrategy(const AbstractJob& j) {
    if (j.imitation.empty()) return nullptr;
    return findStrategy(j.imitation);
}

bool ZerkModelChecker::learnStrategy() {
    using namespace pipeline::key;
    // Both names are looked up before anything changes: a missing one leaves the current strategy alone.
    const std::shared_ptr<StrategyInterface> under = getUnderStrategy(*job);
    const std::shared_ptr<StrategyInterface> imitated = getImitationStrategy(*job);
    const MakeZerkSMC& make = getMakeZerkSMC();
    if (!make) throw QueryError("Strategy learning is not installed");

    strategy.reset();
    try {
        SimpleStop verdict;
        const std::unique_ptr<ZerkSMCStage> learner = make(options, options, &strategy, under);
        if (!learner) throw Bug("Strategy learning made no learning filter");
        learner->connect(&verdict);
        traceStore.reset();
        RunningStage running(runningStage, learner.get(), stopMessage);

        const bool silent = options.silenceProgress;
        learner->notify(SYSTEM, system.get());
        learner->notify(SILENT, &silent);
        learner->notify(JOB, job.get());
        learner->notify(FEEDBACK, &feedback);
        learner->notify(STRATEGY, imitated.get());
        learner->notify(SMCOPTIONS, &options);
        if (job->telemetry) learner->notify(TELEMETRY, job->telemetry.get());

        learner->init();
        pipeline::CleanupGuard cleanup(learner.get());
        const std::unique_ptr<ConcreteState> initial(system->initialConcreteState());
        learner->put(initial.get());
        return verdict.last;
    } catch (...) {
        // Whatever a failed run left in the slot is no strategy to keep.
        strategy.reset();
        throw;
    }
}
