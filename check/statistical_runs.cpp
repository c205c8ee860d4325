// Statistical queries: the model checker hands the query to the checker of its kind, made by the factory
// that statistical model checking installed, drives it from the initial concrete state (a simulation from
// the given start state, when there is one) and words the result the checker left in the job.
#include <memory>
#include <sstream>
#include <vector>

#include "check/end_sinks.h"
#include "check/model_checker.h"
#include "check/running_stage.h"
#include "check/statistical_hooks.h"
#include "common/exceptions.h"
#include "explore/keys.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {

// Null covers two cases that the caller reports alike: the slot is still empty, or the kind has
// none here. Kinds 0 and 1 fall to the default, since checkRandomized reads its own slot.
StatisticalCheckerFactory factoryFor(int32_t kind) {
    const StatisticalCheckerFactories& f = statisticalCheckerFactories();
    switch (kind) {
    case 5:
    case 6:
    case 7:
    case 8:
        return f.proba;
    case 9:
        return f.compare;
    case 10:
        return f.expectation;
    case 11:
    case 12:
        return f.simulator;
    case 13:
        return f.mitl;
    default:
        return nullptr;
    }
}

// The start state's locations and variables, and clock values inside its zone.
void startFrom(ConcreteState& state, const SymbolicState& start) {
    state.copyFrom(start);
    const auto dim = static_cast<uint32_t>(start.zone.getDimension());
    std::vector<double> valuation(dim, 0.0);
    // Index 0 is the zone's reference clock, so copying starts at 1, and the second bound keeps
    // writes inside the state: with dimension 4 and size 3, only values 1 and 2 are set. If no
    // valuation is found, the state stays as copied.
    if (dim > 0 && start.zone.pickValuation(valuation.data(), dim))
        for (uint32_t i = 1; i < dim && i < state.size; ++i) state.values[i] = valuation[i];
}

} // namespace

// Wires up one checker, passes its settings through notify, then calls init and a single put,
// after which the verdict is read from the local SimpleStop. The settings go in as raw pointers to
// locals and members, so these have to outlive the put.
CheckResult ModelChecker::checkStatistical() {
    using namespace pipeline::key;
    const StatisticalCheckerFactory factory = factoryFor(job->kind);
    if (factory == nullptr) throw QueryError("Statistical model checking is not installed");
    // Declared before the checker so that it is destroyed after it, because the checker is
    // connected to its address.
    SimpleStop verdict;
    const std::unique_ptr<StatisticalStage> checker(factory(nullptr));
    checker->connect(&verdict);

    const bool silent = options.silenceProgress;
    const uint8_t traceOption = options.traceKind;
    checker->notify(SYSTEM, system.get());
    checker->notify(SILENT, &silent);
    checker->notify(JOB, job.get());
    // A comparison gets neither a compiled expression nor the trace option, and it receives one
    // STRATEGY notification per listed name, in list order, where the other kinds receive exactly
    // one.
    if (job->kind == 9) {
        checker->notify(FEEDBACK, &feedback);
        checker->notify(SMCOPTIONS, &options);
        // Each side's strategy by name; a name the table lacks is refused (std::out_of_range).
        for (const std::string& name : job->underStrategies)
            checker->notify(STRATEGY, strategies.at(name).get());
    } else {
        const ExpressionPtr expression = job->getCompiledExpression(0);
        checker->notify(EXPRESSION, expression.get());
        // Kinds 10 to 12 get no bound, since they estimate a value or simulate.
        if ((job->kind >= 5 && job->kind <= 8) || job->kind == 13)
            checker->notify(PROBABILITY_BOUND, &job->probabilityBound);
        checker->notify(FEEDBACK, &feedback);
        // The local shared pointer keeps the strategy alive during the run, as the checker is
        // handed only the raw pointer.
        const std::shared_ptr<StrategyInterface> under = getUnderStrategy(*job);
        checker->notify(STRATEGY, under.get());
        checker->notify(SMCOPTIONS, &options);
        checker->notify(OPTIONTRACE, &traceOption);
    }
    if (job->telemetry) checker->notify(TELEMETRY, job->telemetry.get());

    // The checker is the stage a stop request reaches while it runs.
    RunningStage running(runningStage, checker.get(), stopMessage);
    checker->init();
    // Built after init, so an init that throws never reaches this guard. On return it is destroyed
    // after the initial state but before the running-stage registration and the checker.
    pipeline::CleanupGuard cleanup(checker.get());
    const std::unique_ptr<ConcreteState> initial(system->initialConcreteState());
    // Simulations run from a given start state; the estimates and tests are about runs of the model itself.
    if (const SymbolicState* start = job->getStartState();
        start != nullptr && (job->kind == 11 || job->kind == 12))
        startFrom(*initial, *start);
    checker->put(initial.get());
    return {verdict.last, -1, -1};
}

// Runs the same sequence as checkStatistical, but with a factory slot of its own and extra search
// settings, and it honours a given start state whatever the job's kind.
CheckResult ModelChecker::checkRandomized() {
    using namespace pipeline::key;
    const StatisticalCheckerFactory factory = statisticalCheckerFactories().randomized;
    if (factory == nullptr) throw QueryError("Randomized exploration is not installed");
    SimpleStop verdict;
    const std::unique_ptr<StatisticalStage> checker(factory(nullptr));
    checker->connect(&verdict);

    const bool silent = options.silenceProgress;
    const uint8_t traceOption = options.traceKind;
    // The criterion counts only for trace kind 2; with kind 1 and criterion 3, the checker
    // receives 0.
    const uint8_t optimality = options.traceKind == 2 ? options.traceCriterion : 0;
    const RandomizedOptions randomized{options.randHeuristic, options.randomDepth, options.randomTimeout};
    const bool liveness = false;
    checker->notify(SYSTEM, system.get());
    checker->notify(SILENT, &silent);
    checker->notify(JOB, job.get());
    const ExpressionPtr formula = job->getCompiledExpression(0);
    checker->notify(EXPRESSION, formula.get());
    checker->notify(FEEDBACK, &feedback);
    checker->notify(OPTIONTRACE, &traceOption);
    checker->notify(OPTIMALITY, &optimality);
    checker->notify(RANDOPTIONS, &randomized);
    checker->notify(LIVENESS, &liveness);
    if (job->telemetry) checker->notify(TELEMETRY, job->telemetry.get());

    RunningStage running(runningStage, checker.get(), stopMessage);
    checker->init();
    pipeline::CleanupGuard cleanup(checker.get());
    const std::unique_ptr<ConcreteState> initial(system->initialConcreteState());
    if (const SymbolicState* start = job->getStartState()) startFrom(*initial, *start);
    checker->put(initial.get());
    return {verdict.last, -1, -1};
}

// Builds the text from the job's kind, bound and estimate. The result is empty for simulations,
// for kinds the switch lacks, and for kinds 7 and 8 when the verdict is false.
std::string ModelChecker::statisticalText(const AbstractJob& j, bool verdict) const {
    std::ostringstream text;
    const char* path = j.kind == 5 || j.kind == 7 ? "[] \u2026" : "<> \u2026";
    switch (j.kind) {
    case 5:
    case 6:
        // With a bound of 0.5 and both deltas 0.01, a true verdict claims at least 0.51 and a
        // false one at most 0.49. The confidence comes from beta or alpha respectively: a beta of
        // 0.05 prints 0.95.
        if (verdict)
            text << "H0: Pr(" << path << ") >= " << j.probabilityBound + options.upperDelta
                 << "\nwith confidence " << 1 - options.beta << ".\n";
        else
            text << "H1: Pr(" << path << ") <= " << j.probabilityBound - options.lowerDelta
                 << "\nwith confidence " << 1 - options.alpha << ".\n";
        break;
    case 7:
    case 8:
        if (verdict) {
            text << "Pr(" << path << ") in ";
            statisticalTests().printEstimate(j.estimate, text);
        }
        break;
    case 9:
        if (verdict)
            text << "Pr(\u2026)/Pr(\u2026) >= " << options.u1;
        else
            text << "Pr(\u2026)/Pr(\u2026) <= " << options.u0;
        text << " with confidence " << 1 - options.alpha << ".\n";
        break;
    case 10:
        text << (j.maximise != 0 ? "E(max) = " : "E(min) = ");
        statisticalTests().printEstimateWithCI(j.estimate, text);
        text << "\n";
        break;
    case 13:
        text << "Pr(MITL) in ";
        statisticalTests().printEstimate(j.estimate, text);
        text << ".\n";
        break;
    default:
        break;
    }
    return text.str();
}
