#pragma once
// The work behind the interactive simulator's commands: take the step the user chose and list what can
// happen next; let the engine choose a random next step, uniformly among the listed successors or by one
// step of the stochastic simulator; and show how the continuous values evolve up to a time horizon when no
// transition is taken. Each call builds its own generator over the System, the options and the strategy.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/options.h"
#include "explore/strategy.h"
#include "runtime/states.h"
#include "runtime/transition.h"
#include "simulate/concrete_successors.h"
#include "simulate/data_set.h"

class System;

// A step the user chose: wait `delay`, take `transition` (the empty one: none), then list the successors
// within `interval`.
struct StepRequest {
    std::unique_ptr<ConcreteState> state;
    double delay = 0;
    Transition transition = nullptr;
    double interval = 0;
};

// A random step: semantics 0 chooses uniformly among the successors, 1 runs the stochastic simulator.
struct RandomRequest {
    std::unique_ptr<ConcreteState> state;
    int32_t semantics = 0;
    double horizon = 0;
};

struct HorizonRequest {
    std::unique_ptr<ConcreteState> state;
    double horizon = 0;
};

struct RandomStep {
    Transition transition = nullptr;
    double delay = 0;
};

// The series of one run that only lets time pass: every continuous value, then every integer, double and
// meta slot, over time.
class HorizonRun {
public:
    using ClockTracker = LastSample;

    struct SeriesHeader {
        std::string title;
        std::string type;
        std::string colour;
        const DataSet* data = nullptr;
    };

    explicit HorizonRun(const ConcreteState& state);
    HorizonRun(const HorizonRun&) = delete;
    HorizonRun& operator=(const HorizonRun&) = delete;
    HorizonRun(HorizonRun&&) = default;

    // Offers the current value of every continuous value; `tolerance` lets points merge into straight
    // segments.
    void recordClocks(const ConcreteState& state, double tolerance);
    // Appends the value of every integer, double and meta slot unless its series already ends there.
    void recordDiscrete(const ConcreteState& state);
    // One header per series, in series order, titled with the names of their variables.
    void makeHeaders(const System& system);

    std::vector<ClockTracker> trackers;
    std::vector<DataSet> clockSeries;
    std::vector<DataSet> intSeries;
    std::vector<DataSet> doubleSeries;
    std::vector<DataSet> metaSeries;
    std::vector<SeriesHeader> headers;
};

// The request's state takes the step and moves into the result.
ConcreteSuccessors concreteSuccessors(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                                      const VerificationOptions& options, StepRequest& request);
RandomStep randomSuccessor(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                           const VerificationOptions& options, const RandomRequest& request);
RandomStep randomSuccessorUniform(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                                  const VerificationOptions& options, const ConcreteState& state,
                                  double horizon);
RandomStep randomSuccessorSimulated(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                                    const VerificationOptions& options, const ConcreteState& state,
                                    double horizon);
HorizonRun simulateToHorizon(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                             const VerificationOptions& options, const HorizonRequest& request);
