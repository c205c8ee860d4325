/*
 * Learns a strategy by repeated rounds of simulation. keep takes the goal, bound, objective and
 * features from the job and must run before init, which builds the trainer and the strategy from
 * them; put then picks the bound type and enters learn. Each round of learn samples a batch
 * through trainBatch, retrains, evaluates the greedy strategy and keeps a copy when it is the best
 * so far. After a batch without good runs, or too long without improvement, it goes back to a
 * fresh or base strategy. Training and evaluation share one generator and one monitor, whose
 * recorder is set for training runs only.
 */
#include "learning/zerk_smc.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "common/exceptions.h"
#include "explore/keys.h"
#include "learning/learning_method.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "simulate/run_loop.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

ExpressionPtr shared(Variable* variable) {
    return variable->shared_from_this();
}

// One run from its start to the end hooks. The recorder is detached after finish and before the
// hooks, so finish still has it while the hooks run without it; when the run throws, the hooks are
// skipped.
template <class Bound>
void guided(TraceGenerator& generator, const ConcreteState& initial, ObjectiveRunMonitor<Bound>& monitor) {
    generator.startRun(initial);
    const bool steps = monitor.reset();
    // Without a delay or a transition nothing sets the value, so the last run's must not stay
    // behind.
    monitor.value = std::numeric_limits<double>::quiet_NaN();
    {
        // The recorder belongs to this run only, also when the run fails.
        struct Detach {
            ObjectiveRunMonitor<Bound>& monitor;
            ~Detach() { monitor.recorder = nullptr; }
        } detach{monitor};
        if (steps)
            generator.runLoop<ObjectiveRunMonitor<Bound>, true, false>(*generator.currentState, monitor);
        monitor.finish(*generator.currentState);
    }
    ConcreteEvalContext context(generator.currentState.get());
    generator.system->runEndHooks(context);
}

} // namespace

void simulateGuided(TraceGenerator& generator, const ConcreteState& initial,
                    ObjectiveRunMonitor<ClockBound>& monitor) {
    guided(generator, initial, monitor);
}

void simulateGuidedSteps(TraceGenerator& generator, const ConcreteState& initial,
                         ObjectiveRunMonitor<StepBound>& monitor) {
    guided(generator, initial, monitor);
}

ZerkSMC::ZerkSMC(const VerificationOptions& learning, const VerificationOptions& simulation,
                 std::shared_ptr<StrategyInterface>* result, std::shared_ptr<StrategyInterface> under)
    : learning(learning), random(newRandomEngine()), under(std::move(under)), result(result) {
    options = &simulation;
}

ZerkSMC::~ZerkSMC() = default;

std::unique_ptr<ZerkSMCStage> makeZerkSMC(const VerificationOptions& learning,
                                          const VerificationOptions& simulation,
                                          std::shared_ptr<StrategyInterface>* result,
                                          std::shared_ptr<StrategyInterface> under) {
    return std::make_unique<ZerkSMC>(learning, simulation, result, std::move(under));
}

void installStrategyLearning() {
    setMakeZerkSMC(&makeZerkSMC);
}

void ZerkSMC::keep(const char* key, const void* value) {
    using namespace pipeline::key;
    if (key == JOB) {
        queryKind = job->kind;
        bound = job->boundValue;
        clockBound = job->boundKind != 0;
        goal = job->getCompiledExpression(1);
        // Index of the first feature list. Expression 1 is the goal; with boundKind 2 a clock sits
        // at 2 and moves the rest up by one, so the objective is at 2 or 3 and the lists at 4 and
        // 5 or at 5 and 6. The features themselves follow: with h = 4, two state features and one
        // point feature are at 6, 7 and 8.
        size_t h = 4;
        if (job->boundKind == 2) {
            boundClock = job->getCompiledExpression(2);
            h = 5;
        }
        objective = job->getCompiledExpression(h - 2);
        // Without an objective of its own the query minimises the time to the goal.
        if (objective->isConstant() && dynamic_cast<ClockVariable*>(objective.get()) == nullptr)
            objective = shared(system->getContinuousVariable(system->timeClock));
        const ZOLT::expression_t first = job->getSourceExpression(h);
        const ZOLT::expression_t second = job->getSourceExpression(h + 1);
        if (first.getType().is(ZOLT::kind_t::LIST) && second.getType().is(ZOLT::kind_t::LIST)) {
            size_t next = h + 2;
            for (uint32_t i = 0; i < first.getSize(); ++i, ++next) {
                stateFeatures.push_back(job->getCompiledExpression(next));
                stateFeatureNames.push_back(job->getSourceExpression(next).str());
            }
            for (uint32_t i = 0; i < second.getSize(); ++i, ++next) {
                pointFeatures.push_back(job->getCompiledExpression(next));
                pointFeatureNames.push_back(job->getSourceExpression(next).str());
            }
        } else {
            readFeatures();
        }
    } else if (key == STRATEGY && value != nullptr) {
        imitation = std::dynamic_pointer_cast<AbstractLearningStrategy>(strategy);
        if (!imitation) {
            strategy.reset();
            throw Bug("Imitation strategy type not supported");
        }
    }
}

// Splits the system by kind: locations and integers become state features, clocks and doubles
// point features. Each expression is pushed together with its name, so that an index means the
// same feature in both vectors.
void ZerkSMC::readFeatures() {
    for (const ProcessPtr& process : system->processes) {
        stateFeatures.push_back(process->locationExpression);
        stateFeatureNames.push_back(process->name + ".location");
    }
    for (Variable* variable : system->integerVariables) {
        if (isEngineName(variable->name)) continue;
        stateFeatures.push_back(shared(variable));
        stateFeatureNames.push_back(variable->name);
    }
    // The reference clock (index 0) and the engine's own clocks say nothing about the game.
    for (size_t i = 1; i < system->clocks.size(); ++i) {
        Variable* clock = system->clocks[i];
        if (isEngineName(clock->name)) continue;
        pointFeatures.push_back(shared(clock));
        pointFeatureNames.push_back(clock->name);
    }
    for (Variable* variable : system->doubleVariables) {
        pointFeatures.push_back(shared(variable));
        pointFeatureNames.push_back(variable->name);
    }
}

void ZerkSMC::init() {
    members.initAll();
    const bool minimize = queryKind == 36;
    trainer = makeTrainer(learning, minimize);
    std::shared_ptr<AbstractLearningStrategy> learned =
        makeLearningStrategy(system, under, learning.learningMethod, minimize, pointFeatures.empty());
    if (!learned) throw Bug("Unknown learning method");
    trainer->setStrategy(std::move(learned));
}

int32_t ZerkSMC::statistic(int32_t id) const {
    switch (id) {
    case 4:
        return int32_t(learning.maxIterations - iteration);
    case 5:
        return int32_t(learning.maxResetLearning - resets);
    case 6:
        return int32_t(iterationsSinceReset);
    case 7:
        return int32_t(learning.totalRuns - remainingRuns);
    default:
        return 0;
    }
}

bool ZerkSMC::put(ConcreteState* initial) {
    // A negative step bound would wrap in the conversion to uint64_t below: -1 would become 2^64 -
    // 1 steps.
    if (!clockBound && bound < 0) throw std::logic_error("Step bounds cannot have negative numbers");
    const std::vector<ConcreteState> initials{*initial};
    if (clockBound) return learn(initials, ClockBound{clockIndex(*system), bound});
    return learn(initials, StepBound{uint64_t(bound), 0});
}

template <class Bound>
void ZerkSMC::guidedRun(const ConcreteState& initial, ObjectiveRunMonitor<Bound>& monitor) {
    // Cleared here because the early return below skips guided; otherwise an interrupted run would
    // look like the last one, goal reached and value included.
    monitor.stopped = false;
    monitor.value = std::numeric_limits<double>::quiet_NaN();
    // A tick per run, so that runs without steps can be interrupted too.
    if (!silent && job) job->tick();
    if (stopped) {
        monitor.recorder = nullptr;
        return;
    }
    guided(*generator, initial, monitor);
}

void ZerkSMC::reset() {
    // The trainer gets a copy, so that training leaves the base as it was for the next reset.
    if (resetBase)
        trainer->setStrategy(std::shared_ptr<AbstractLearningStrategy>(resetBase->copy()));
    else
        trainer->resetStrategy();
    ++resets;
    // At 0 this also keeps learn's later check from resetting a second time in the same iteration,
    // unless resetNoBetter is 0.
    noImprovement = 0;
    periodBestGoodRuns = 0;
    goodRunsSinceReset = 0;
    iterationsSinceReset = 0;
    periodBestAverage = infinity;
}

template <class Bound> bool ZerkSMC::learn(const std::vector<ConcreteState>& initials, Bound runBound) {
    bestGoodRuns = 0;
    bestValue = 0;
    resets = 0;
    iterationsSinceReset = 0;
    trainer->setObjective(objective);
    newGenerator();
    ObjectiveRunMonitor<Bound> monitor(*system, goal, runBound, objective);
    monitor.job = job;
    monitor.silent = silent;
    iteration = 0;

    std::shared_ptr<AbstractLearningStrategy> best;
    uint64_t bestResets = 0, bestIteration = 0, bestSinceReset = 0;
    if (!stopped) {
        periodBestGoodRuns = 0;
        periodBestAverage = infinity;
        noImprovement = 0;
        for (;;) {
            if (iteration >= learning.maxIterations) break;
            const std::shared_ptr<AbstractLearningStrategy>& learned = trainer->getStrategy();
            // Set again in each iteration, as a reset or the end of the imitation may have put
            // another strategy object into the trainer.
            learned->setStateFeatures(stateFeatures, stateFeatureNames);
            learned->setPointFeatures(pointFeatures, pointFeatureNames);
            ++iterationsSinceReset;
            const uint64_t good = trainBatch(initials, monitor);
            if (good == 0) {
                reset();
            } else {
                trainer->train();
                trainer->setGreedy(true);
                // The batch may have left the imitation strategy in the generator.
                generator->strategy = trainer->getStrategy();
                double sum = 0;
                uint64_t count = 0;
                for (uint64_t i = 0; i < learning.evalRuns && !stopped; ++i) {
                    const ConcreteState& start = initials[random.uniformUpTo(initials.size() - 1)];
                    ++runs;
                    guidedRun(start, monitor);
                    if (monitor.stopped) {
                        sum += monitor.value;
                        ++count;
                    }
                }
                double average = count == 0 ? 0.0 : sum / double(count);
                // Negated so that smaller is better in both directions: when maximising, averages
                // 10 and 12 become -10 and -12, and 12 wins.
                if (queryKind == 37) average = -average;
                // Reaching the goal more often counts first, the average only on a tie: 90 good
                // runs with average 50 beat 80 with average 10. Both bests start at 0, so a
                // strategy without a good run is not kept.
                if (count > bestGoodRuns || (count == bestGoodRuns && bestValue > average)) {
                    bestValue = average;
                    bestGoodRuns = count;
                    best = std::shared_ptr<AbstractLearningStrategy>(trainer->getStrategy()->copy());
                    bestResets = resets;
                    bestIteration = iteration;
                    bestSinceReset = iterationsSinceReset;
                }
                // The same order against the best of the current period: a strategy can improve on
                // its period without beating the overall best, and that postpones the next reset.
                if (count == 0) {
                    ++noImprovement;
                } else if (count > periodBestGoodRuns ||
                           (count == periodBestGoodRuns && periodBestAverage > average)) {
                    periodBestGoodRuns = count;
                    periodBestAverage = average;
                    noImprovement = 0;
                } else {
                    ++noImprovement;
                }
            }
            // No reset for lack of improvement while imitating.
            if (noImprovement >= learning.resetNoBetter &&
                (iteration + 1 > learning.maxImitation || !imitation))
                reset();
            // The last imitating iteration: with maxImitation 10 this is iteration 9, as
            // trainBatch imitates while iteration is below 10.
            if (imitation && iteration + 1 == learning.maxImitation) {
                // The imitation phase ends: later resets return to the best strategy met so far, if any.
                goodRunsSinceReset = 0;
                iterationsSinceReset = 0;
                if (best) {
                    resetBase = std::shared_ptr<AbstractLearningStrategy>(best->copy());
                    trainer->setStrategy(std::shared_ptr<AbstractLearningStrategy>(resetBase->copy()));
                }
                periodBestGoodRuns = 0;
                periodBestAverage = infinity;
                noImprovement = 0;
            }
            if (resets >= learning.maxResetLearning) break;
            ++iteration;
            if (stopped) break;
        }
    }

    if (feedback != nullptr) {
        std::ostringstream text;
        text << '(' << runs
             << " runs)\nLearning statistics for best strategy: \n\tNumber of resets: " << bestResets
             << "\n\tNumber of iterations in last reset: " << bestSinceReset
             << "\n\tNumber of iterations in total: " << bestIteration + 1 << "\n\n";
        *feedback = text.str();
    }
    const bool verdict = best != nullptr;
    if (verdict) {
        trainer->setStrategy(best);
        trainer->setGreedy(true);
        *result = best;
    }
    imitation.reset();
    resetBase.reset();
    return pass(verdict);
}

template <class Bound>
uint64_t ZerkSMC::trainBatch(const std::vector<ConcreteState>& initials,
                             ObjectiveRunMonitor<Bound>& monitor) {
    // The learned strategy explores while sampling; learn turns greedy back on for the evaluation.
    // The imitation strategy only serves as a model and is greedy here.
    trainer->setGreedy(false);
    if (imitation) imitation->setGreedy(true);
    uint64_t good = 0;
    remainingRuns = learning.totalRuns;
    if (stopped) return 0;
    while (remainingRuns > 0) {
        // Every second run follows the imitation strategy: with totalRuns 100, those with 100, 98,
        // 96 and so on remaining, the first run among them.
        const bool imitate = imitation && iteration < learning.maxImitation && remainingRuns % 2 == 0;
        const std::shared_ptr<AbstractLearningStrategy> sampler =
            imitate ? imitation : trainer->getStrategy();
        // Recorder and generator must name the same strategy, since the recorder asks it what was
        // chosen.
        trainer->setSamplingStrategy(sampler);
        generator->strategy = sampler;
        const ConcreteState& start = initials[random.uniformUpTo(initials.size() - 1)];
        ++runs;
        trainer->beginRun(start, good, learning.totalRuns);
        monitor.recorder = trainer.get();
        guidedRun(start, monitor);
        if (!monitor.stopped) {
            trainer->discardRun();
        } else {
            // Rounds, this one included, that can still come before the limit or a reset for lack
            // of improvement. With maxIterations 30, iteration 10, resetNoBetter 5 and goodRuns
            // 100 this is min(20, 6) = 6 and the horizon 600. The product is formed in double and
            // saturated, so large options do not wrap.
            const double iterationsLeft =
                std::min(double(learning.maxIterations - iteration), double(learning.resetNoBetter) + 1.0);
            const uint64_t horizon = saturatingCount(double(learning.goodRuns) * iterationsLeft);
            ++good;
            // Must come before the next run replaces currentState. goodRunsSinceReset is passed
            // before its increment, so the first good run has index 0.
            trainer->acceptRun(*generator->currentState, monitor.value, horizon, goodRunsSinceReset);
            ++goodRunsSinceReset;
            if (good >= learning.goodRuns) return good;
        }
        --remainingRuns;
        if (stopped) return good;
    }
    return good;
}
