#pragma once
// The monitor of a simulation query's runs. Beside the run monitor's work (bound, stop predicate, progress,
// recorder) it samples every observed expression into the data set of the run being filled, so that each
// run gives per expression a polyline: a value that jumps at a transition is drawn held up to the jump and
// then vertical, a value that follows rates is sampled after every delay, and a delay is cut where such a
// value (a clock compared with a constant, say) changes, so that the jump is drawn where it happens.
// Expressions are evaluated again after a transition only when it wrote a cell they read or moved a process
// whose location they test; with dynamic templates every expression is evaluated after every step.
// It also writes the two dump files of a simulation: the values on a regular grid and each run's last
// samples.
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/intervals.h"
#include "runtime/context.h"
#include "runtime/states.h"
#include "runtime/transition.h"
#include "simulate/data_set.h"
#include "simulate/run_monitor.h"
#include "smc/records.h"

class System;
class TraceGenerator;

// What the monitor does whatever bounds the run; x is the bound's measure of the run (the bound clock's
// value or the steps taken).
class TrajectorySampler {
public:
    // A closed stream writes nothing; samplingPeriod 0 writes no grid.
    TrajectorySampler(System& system, std::shared_ptr<SimulationJob> jobData, double foldWindow,
                      std::ofstream* samplingLog, std::ofstream* tailLog, double samplingPeriod);

    // Every observed expression that is sampled, into the current run's data sets.
    void sampleAll(ConcreteState& state, double x);
    // The expressions of `indices`; a change is drawn as the old value held up to x and a jump. With dynamic
    // templates, records are first made for the processes of a foreach's template that appeared.
    void sampleChanged(ConcreteState& state, const IntervalSet<uint32_t>& indices, double x);
    // The expressions that follow rates at the start of a delay.
    void sampleRated(ConcreteState& state, double x);
    // Cuts the delay a at the first time a rated expression changes its value; the expressions whose change
    // time fixes the cut are marked to be drawn as jumps.
    std::pair<double, bool> cutAtChange(ConcreteState& state, const std::vector<double>& rates, double a,
                                        bool more);
    // The expressions the transition, fired through `written`, may have changed.
    IntervalSet<uint32_t> changedBy(const ConcreteDWLogCtx* written, Transition transition) const;
    // Every observed expression.
    IntervalSet<uint32_t> all() const;
    // Writes the run's tail line, then keeps its data sets (the next run fills the next slot) or empties
    // them for the next run.
    void commitRun(bool accepted);

    std::shared_ptr<SimulationJob> jobData;
    std::shared_ptr<ConcreteDWLogCtx> writeLog;
    double foldWindow;
    std::vector<LastSample> lastSamples;
    std::vector<uint32_t> rated; // in the order found
    std::vector<uint8_t> isRated;
    std::vector<bool> forced; // whose change time fixed the last cut
    uint64_t runSlot = 0;
    uint64_t evaluations = 0; // of observed expressions, for the benchmarks
    // The current locations' rates (the simulator's), with which observed clock predicates are evaluated;
    // ones where they do not cover the state.
    const std::vector<double>* rates = nullptr;
    // The simulator's stop flag: a long stretch of grid points stops being written when it is set. Not owned.
    const bool* stopRequested = nullptr;
    // Progress of the job, called now and then while grid points are written.
    std::function<void()> tick;

private:
    struct Value {
        double y;
        bool integral; // the expression left no double result
    };
    bool skipped(size_t i) const;
    Value evaluate(size_t i, ConcreteState& state);
    DataSet& slot(size_t i);
    bool add(size_t i, DataSet& data, double x, double y, double window, const LastSample& last);
    void findInstances(ConcreteState& state, const IntervalSet<uint32_t>& indices, double x);
    void writeSamplingLog(double x);

    const std::vector<double>& ratesFor(const ConcreteState& state);

    System* system;
    std::vector<double> unitRates;
    bool dynamic; // the network has dynamic templates: no per-cell filter
    uint64_t slots; // data sets per observed expression
    // Per cell (clock, integer, double, process) and per system meta variable: the expressions that read it.
    std::vector<IntervalSet<uint32_t>> byClock, byInteger, byDouble, byProcess;
    std::unordered_map<uint32_t, IntervalSet<uint32_t>> bySystemMeta;
    IntervalSet<uint32_t> readMeta; // expressions over meta variables, whose writes are not logged
    IntervalSet<uint32_t> liveInstances;
    std::ofstream* samplingLog;
    std::ofstream* tailLog;
    bool firstSample = true;
    bool headerWritten = false;
    uint64_t nextGridPoint = 1; // k of the next grid point k x period
    std::vector<double> prevValues;
    double lastLogX = 0;
    double samplingPeriod;
    bool fresh = true;
};

template <class Bound> class TrajectoryMonitor : public RunMonitor<Bound>, public TrajectorySampler {
    using Base = RunMonitor<Bound>;

public:
    TrajectoryMonitor(System& system, std::shared_ptr<SimulationJob> jobData, double foldWindow,
                      std::ofstream* samplingLog, std::ofstream* tailLog, double samplingPeriod,
                      ExpressionPtr stopPredicate, Bound bound)
        : Base(system, std::move(stopPredicate), bound),
          TrajectorySampler(system, std::move(jobData), foldWindow, samplingLog, tailLog, samplingPeriod) {
        tick = [this] {
            if (this->job && !this->silent) this->job->tick();
        };
    }

    double x(const ConcreteState& state) const {
        if constexpr (std::is_same_v<Bound, ClockBound>)
            return state.getValuesConst()[this->bound.clockIndex];
        else
            return static_cast<double>(this->bound.count);
    }

    // False when the bound allows no step: the run is not simulated.
    bool beginRun(ConcreteState& state) {
        const bool go = Base::reset();
        sampleChanged(state, all(), x(state));
        sampleAll(state, x(state));
        return go;
    }
    // As the run monitor's for a delay of the generator: an accepting predicate over integrated values is
    // looked for within the delay on the step's interpolant, not along the chord of the step.
    template <class Generator>
    std::pair<double, bool> limitDelay(Generator& generator, ConcreteState& state,
                                       const std::vector<double>& rates, double d) {
        if (rated.empty()) return Base::limitDelay(generator, state, rates, d);
        sampleRated(state, x(state));
        const auto [a, more] = Base::limitDelay(generator, state, rates, d);
        return cutAtChange(state, rates, a, more);
    }
    bool afterDelay(ConcreteState& state, double delay, int64_t nextProcess) {
        const bool r = Base::afterDelay(state, delay, nextProcess);
        if (!rated.empty()) sampleAll(state, x(state));
        return r;
    }
    // The run loop fires each transition through the context made here.
    std::shared_ptr<ConcreteDWLogCtx> makeLogContext(ConcreteState& state) {
        writeLog = std::make_shared<ConcreteDWLogCtx>(&state);
        return writeLog;
    }
    bool afterTransition(ConcreteState& state, Transition transition) {
        const bool r = Base::afterTransition(state, transition);
        sampleChanged(state, changedBy(writeLog.get(), transition), x(state));
        return r;
    }
    void endRun(ConcreteState& state) {
        Base::finish(state);
        sampleChanged(state, all(), x(state));
        sampleAll(state, x(state));
    }
};

// One monitored run from the state's current point (the run loop of the simulator): true when it ended
// normally, false when no delay was possible or a stop request came after a transition.
bool runTrajectory(TraceGenerator& generator, ConcreteState& state, TrajectoryMonitor<ClockBound>& monitor);
bool runTrajectorySteps(TraceGenerator& generator, ConcreteState& state, TrajectoryMonitor<StepBound>& monitor);
