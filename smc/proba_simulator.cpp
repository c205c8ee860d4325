/*
 * Simulates runs that a trajectory monitor collects into the job's simulation record, until the
 * run limit or the accept limit is met or a stop arrives. A put checks the bound and the sampling
 * grid, opens the dump files asked for, and builds a monitor for a clock or a step bound. The
 * templated loop drives that monitor, counts runs and accepted runs in the shared record, and
 * tells the monitor whether to keep each run. With a predicate, those counts also give the job a
 * probability estimate.
 */
#include "smc/proba_simulator.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "explore/keys.h"
#include "runtime/system.h"
#include "smc/statistics.h"

namespace {

// A dump file in the working directory, created empty; one that cannot be created ends the query.
void openDump(std::ofstream& file, const char* name) {
    // Cleared so that an error left by an earlier call is not reported as the cause; if the failed
    // open sets none, EIO stands in.
    errno = 0;
    file.open(name, std::ios::out | std::ios::trunc);
    if (!file.is_open())
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(),
                                std::string("Failed to write to ") + name);
}

} // namespace

StatisticalStage* makeProbaSimulator(void*) {
    return new ProbaSimulator();
}

void ProbaSimulator::keep(const char* key, const void*) {
    if (key != pipeline::key::JOB) return;
    boundValue = job->boundValue;
    clockBounded = job->boundKind != 0;
    if (job->boundKind == 2) boundClock = job->getLastCompiledExpression();
    // Without a simulation record the predicate fields keep their old values; put throws on such a
    // job before it reads them.
    if (job->simulation) {
        hasPredicate = job->simulation->hasPredicate;
        predicate = job->simulation->predicate;
    }
}

int32_t ProbaSimulator::statistic(int32_t id) const {
    if (id != 3 || !job || !job->simulation) return 0;
    const SimulationJob& s = *job->simulation;
    return static_cast<int32_t>(static_cast<uint32_t>(s.runs - s.runsDone));
}

bool ProbaSimulator::put(ConcreteState* initial) {
    uint32_t clock = 0;
    if (clockBounded)
        clock = clockIndex(*system);
    else if (boundValue < 0)
        throw std::logic_error("Step bounds cannot have negative numbers");
    if (!job->simulation) throw std::bad_weak_ptr();
    // This shared pointer keeps the record alive through the put, which still reads the counts
    // from it after the runs.
    const std::shared_ptr<SimulationJob> simulation = job->simulation;
    const VerificationOptions& o = *options;
    // The part of the bound that falls to one unit of resolution: a bound of 100 at a resolution
    // of 400 gives 0.25.
    const double window = static_cast<double>(boundValue) / static_cast<double>(o.resolution);
    // Grid points are counted in doubles; past 2^53 they would repeat, and no file holds that many.
    if (o.samplingTime != 0 && static_cast<double>(boundValue) / o.samplingTime > 9007199254740992.0) {
        std::ostringstream text;
        text << "The sampling time " << o.samplingTime << " puts more than 2^53 grid points within the bound "
             << boundValue << " of the sampling log";
        throw std::logic_error(text.str());
    }
    // Declared before the monitors, which take their addresses, so that the streams outlive them.
    // A stream that was not asked for stays closed.
    std::ofstream samplingLog, tailLog;
    if (o.samplingTime != 0) openDump(samplingLog, "sampling.log");
    // Being set is enough; the variable's value is not looked at.
    if (std::getenv("KAVREL_DUMP_STATE") != nullptr) openDump(tailLog, "simulation_tail.log");
    TraceGenerator& g = newGenerator();
    g.strategy = strategy;
    const ExpressionPtr stop = hasPredicate ? predicate : nullptr;
    bool verdict;
    if (clockBounded) {
        TrajectoryMonitor<ClockBound> monitor(*system, simulation, window, &samplingLog, &tailLog, o.samplingTime,
                                              stop, ClockBound{clock, boundValue});
        verdict = runAll(*initial, monitor);
    } else {
        TrajectoryMonitor<StepBound> monitor(*system, simulation, window, &samplingLog, &tailLog, o.samplingTime,
                                             stop, StepBound{static_cast<uint64_t>(boundValue), 0});
        verdict = runAll(*initial, monitor);
    }
    // The verdict goes on before the estimate and feedback are written, and put returns it
    // whatever pass gives back.
    pass(verdict);
    if (hasPredicate) {
        job->runCount = simulation->runsDone;
        job->successCount = simulation->accepted;
        job->estimate = probabilityInterval(simulation->runsDone, simulation->accepted, o.alpha);
        if (feedback != nullptr) {
            std::ostringstream text;
            text << "Tried " << simulation->runsDone << " runs in total and found " << simulation->accepted
                 << " accepting runs.";
            *feedback = text.str();
        }
    }
    return verdict;
}

template <class Bound> bool ProbaSimulator::runAll(ConcreteState& start, TrajectoryMonitor<Bound>& monitor) {
    SimulationJob& sim = *monitor.jobData;
    TraceGenerator& g = *generator;
    monitor.job = job;
    monitor.silent = silent;
    // The monitor gets the generator's own rates and stop flag by address, so it sees them change
    // during a run.
    monitor.rates = &g.rates;
    monitor.stopRequested = &g.stopRequested;
    sim.runsDone = 0;
    sim.accepted = 0;
    // A run counted or stopped but not yet committed, and whether it is kept.
    bool pending = false;
    // The last run leaves the loop through a break and is committed after it, so these two carry
    // its fate out.
    bool keep = false;
    while (!stopped) {
        // Progress, and the client's chance to interrupt, also for runs that take no step.
        if (!silent) job->tick();
        if (stopped) break;
        std::unique_ptr<ConcreteTrace> trace;
        if (traceOption != 0) trace = std::make_unique<ConcreteTrace>(start);
        monitor.recorder = trace.get();
        bool acceptedAtStart = false;
        if (hasPredicate) {
            // The predicate is tested on the start state itself, before startRun sets up the run's
            // current state.
            ConcreteEvalContext context(&start);
            acceptedAtStart = predicate->evaluate(context) != 0;
        }
        g.startRun(start);
        ConcreteState& state = *g.currentState;
        bool outcome = true;
        g.computeRates(state, g.rates);
        // beginRun stands first in the condition so that it is called for a run accepted at its
        // start too; with the operands swapped, endRun would follow without it.
        try {
            // A run accepted at its start is not simulated; its data sets hold the initial values.
            if (monitor.beginRun(state) && !acceptedAtStart) {
                if constexpr (std::is_same_v<Bound, ClockBound>)
                    outcome = runTrajectory(g, state, monitor);
                else
                    outcome = runTrajectorySteps(g, state, monitor);
            }
        } catch (const InvalidStateReachedError&) {
            // Cleared before the trace it points to is moved away.
            monitor.recorder = nullptr;
            giveFailedTrace(std::move(trace), state);
            throw;
        }
        monitor.endRun(state);
        runEndHooks(state);
        if (!outcome) {
            // A stop, or no progress possible: the run is kept but not counted.
            stopped = true;
            pending = keep = true;
            break;
        }
        const bool accepting = acceptedAtStart || !hasPredicate || monitor.stopped;
        ++sim.runsDone;
        if (accepting) ++sim.accepted;
        // The test follows the counting, so at least one run is done even with a run limit of 0.
        // An accept limit of 0 means none: with 100 runs and a limit of 3, a third accepted run at
        // run 40 ends the loop, while with 0 it goes on to run 100.
        if (sim.runsDone >= sim.runs || (sim.acceptLimit != 0 && sim.accepted >= sim.acceptLimit)) {
            pending = true;
            keep = accepting;
            break;
        }
        monitor.commitRun(accepting);
    }
    // The last run's trace was destroyed on leaving the loop body, so the pointer has to go before
    // the final commit.
    monitor.recorder = nullptr;
    if (pending) monitor.commitRun(keep);
    // A run ended by a stop is kept but not counted, so it cannot make the verdict true.
    return sim.accepted != 0;
}
