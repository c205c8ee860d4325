/*
 * Samples observed expressions into point lists, one per expression and run, and writes the two
 * text dumps. The constructor builds reverse tables from cells to the expressions that read them;
 * changedBy unites the entries for what a transition wrote, and sampleChanged evaluates the
 * result. Expressions in `rated` take another path: sampleRated before a delay, cutAtChange to
 * shorten it, sampleAll after it. All of these share lastSamples, which supplies the previous
 * value for drawing jumps and for interpolating the grid. commitRun comes last in a run, because
 * it flushes those samples and resets them.
 */
#include "smc/trajectory_monitor.h"

#include <cmath>
#include <iostream>
#include <limits>

#include "common/exceptions.h"
#include "runtime/model.h"
#include "runtime/readwrite.h"
#include "runtime/system.h"
#include "simulate/extremum_observer.h"
#include "simulate/run_loop.h"
#include "runtime/instances.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Grows the table on demand, so a cell that no expression reads may have no entry. The index is
// widened before 1 is added, since the largest uint32_t would otherwise wrap to size 0. A later
// call can move the table, so the reference is for immediate use.
IntervalSet<uint32_t>& cell(std::vector<IntervalSet<uint32_t>>& table, uint32_t index) {
    if (index >= table.size()) table.resize(size_t{index} + 1);
    return table[index];
}

void addIndex(IntervalSet<uint32_t>& set, uint32_t i) {
    insertInterval(set, {i, i});
}

// Unites into `out` the sets of the table's cells in `cells`.
void uniteCells(IntervalSet<uint32_t>& out, const std::vector<IntervalSet<uint32_t>>& table,
                const IntervalSet<uint32_t>& cells) {
    // Cells past the end of the table have no readers and are passed over: with 3 entries, the
    // interval [2, 9] visits only cell 2. The counter has 64 bits because a 32-bit one could never
    // exceed a `high` of the largest uint32_t.
    for (const auto& [low, high] : cells)
        for (uint64_t k = low; k <= high && k < table.size(); ++k)
            if (!table[k].empty()) unionIntervals(out, table[k]);
}

// Records expression i as a reader of each cell. If expression 4 reads cells 2 to 3, table[2] and
// table[3] both gain 4, and a write to either one later selects it.
void addEach(std::vector<IntervalSet<uint32_t>>& table, const IntervalSet<uint32_t>& cells, uint32_t i) {
    for (const auto& [low, high] : cells)
        for (uint64_t k = low; k <= high; ++k) addIndex(cell(table, static_cast<uint32_t>(k)), i);
}

} // namespace

TrajectorySampler::TrajectorySampler(System& system, std::shared_ptr<SimulationJob> data, double foldWindow,
                                     std::ofstream* samplingLog, std::ofstream* tailLog, double samplingPeriod)
    : jobData(std::move(data)), foldWindow(foldWindow), system(&system),
      dynamic(!system.dynamicTemplates.empty()), samplingLog(samplingLog), tailLog(tailLog),
      samplingPeriod(samplingPeriod) {
    SimulationJob& job = *jobData;
    // No more data sets than runs, however large the limit of accepting runs.
    slots = job.acceptLimit != 0 ? std::min(job.acceptLimit, job.runs) : job.runs;
    // The data sets grow with the runs done: room for every run the query may store, made before the
    // first, could take more memory than there is, and long before a stop is heard.
    job.storedRuns = slots;
    const size_t n = job.variables.size();
    lastSamples.assign(n, LastSample{true, 0, -1});
    isRated.assign(n, 0);
    forced.assign(n, false);
    prevValues.assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
        ObservedVariable& v = job.variables[k];
        const auto i = static_cast<uint32_t>(k);
        // -1 marks a foreach expression as a template not bound to a process. It is not sampled
        // itself; findInstances makes a bound record per process from it.
        v.instance = -1;
        ReadWriteVisitor clocks(&system);
        // With dynamic templates every expression counts as rated, because no read tables are
        // built to tell which ones a step can affect.
        if (dynamic || clocks.usesClocks(*v.expression)) {
            rated.push_back(i);
            isRated[k] = 1;
        }
        if (dynamic) continue;
        const ObservedReads reads = collectObservedReads(system, *v.expression);
        const MemoryRegionVisitor& r = reads.readRegions;
        addEach(byClock, r.clocks, i);
        addEach(byDouble, r.doubleCells, i);
        addEach(byInteger, r.integerCells, i);
        addEach(byProcess, reads.readProcesses, i);
        for (const auto& [low, high] : r.systemMetaVariables)
            for (uint64_t m = low; m <= high; ++m) addIndex(bySystemMeta[static_cast<uint32_t>(m)], i);
        // Which meta cells are read does not matter: changedBy starts from this whole set after
        // every transition.
        if (!r.metaCells.empty()) addIndex(readMeta, i);
    }
    bySystemMeta.max_load_factor(1.0);
}

// The result is a single interval, {0, 2} for three expressions. An empty list must give an empty
// set, since size() - 1 would wrap around.
IntervalSet<uint32_t> TrajectorySampler::all() const {
    IntervalSet<uint32_t> set;
    if (!jobData->variables.empty())
        set.emplace_back(0, static_cast<uint32_t>(jobData->variables.size() - 1));
    return set;
}

// Only foreach records can be left out: the unbound template, and a bound record whose process has
// gone.
bool TrajectorySampler::skipped(size_t i) const {
    const ObservedVariable& v = jobData->variables[i];
    return v.expression->isForeach() && (v.instance == -1 || v.exited);
}

// The simulator's rates serve only if they cover the whole state; dynamic processes can make it
// larger. The fallback vector grows and is never shrunk, so it is refilled only for a state larger
// than any before.
const std::vector<double>& TrajectorySampler::ratesFor(const ConcreteState& state) {
    if (rates != nullptr && rates->size() >= state.size) return *rates;
    if (unitRates.size() < state.size) unitRates.assign(state.size, 1.0);
    return unitRates;
}

TrajectorySampler::Value TrajectorySampler::evaluate(size_t i, ConcreteState& state) {
    ObservedVariable& v = jobData->variables[i];
    // Records made from one foreach use the same expression, so the process has to be bound again
    // before each evaluation.
    if (v.expression->isForeach()) v.expression->setVal(v.instance);
    // Observed clock predicates and sums over dynamic processes need the rates even for their value now.
    DynamicEvalContext context(&state, &ratesFor(state));
    // NaN serves as the mark for "no double was written". An integer expression giving 3 leaves it
    // in place and comes back as {3.0, true}.
    context.result = kNaN;
    const int32_t integer = v.expression->evaluate(context);
    ++evaluations;
    if (std::isnan(context.result)) return {static_cast<double>(integer), true};
    return {context.result, false};
}

// The index is runSlot, which advances only on accepted runs, so a rejected run's successor writes
// to the same data set.
DataSet& TrajectorySampler::slot(size_t i) {
    std::vector<DataSet>& runs = jobData->variables[i].runs;
    if (runSlot >= runs.size()) runs.resize(runSlot + 1);
    return runs[runSlot];
}

bool TrajectorySampler::add(size_t i, DataSet& data, double x, double y, double window, const LastSample& last) {
    return data.addPoint(x, y, window, last, jobData->variables[i].name, ZOLT::position_t());
}

void TrajectorySampler::sampleAll(ConcreteState& state, double x) {
    for (size_t i = 0; i < jobData->variables.size(); ++i) {
        if (skipped(i)) continue;
        const Value v = evaluate(i, state);
        LastSample& s = lastSamples[i];
        // The delay was cut where this expression changes, so its old value must last until x.
        // With a last sample of (2, 0) and a new value 1 at x = 5, the previous sample becomes (5,
        // 0) and the line rises at 5 instead of sloping up from 2.
        if (forced[i]) {
            s.stored = false;
            s.x = x;
        }
        // An integer value cannot slope, so the previous sample is moved to x here too.
        if (v.integral) s.x = x;
        const bool stored = add(i, slot(i), x, v.y, foldWindow, s);
        s = {stored, x, v.y};
    }
    writeSamplingLog(x);
}

// Scans the process slots after the system's static ones and compares the live ones with
// liveInstances from the previous call. Only slots that are new get a record.
void TrajectorySampler::findInstances(ConcreteState& state, const IntervalSet<uint32_t>& indices, double x) {
    std::vector<ObservedVariable>& list = jobData->variables;
    IntervalSet<uint32_t> found;
    // Records wait here because appending to `list` during the walk could move it and leave `v`
    // dangling.
    std::vector<ObservedVariable> queued;
    const size_t first = system->processes.size();
    for (const auto& [low, high] : indices)
        for (uint64_t i = low; i <= high && i < list.size(); ++i) {
            ObservedVariable& v = list[i];
            if (v.instance != -1 || !v.expression->isForeach()) continue;
            const int32_t range = v.expression->getForeachRange();
            for (size_t j = first; j < state.locations.size(); ++j) {
                if (!isLiveInstance(*system, state, j, range)) continue;
                const auto slotIndex = static_cast<uint32_t>(j);
                addIndex(found, slotIndex);
                // The old set stays in place until the scan ends, so two foreach expressions over
                // one template each get a record for the same new process.
                if (intervalSetContains(liveInstances, slotIndex)) continue;
                ObservedVariable record;
                record.name = v.name;
                record.expression = v.expression;
                record.instance = static_cast<int32_t>(j);
                queued.push_back(std::move(record));
            }
        }
    // Replacing the set drops processes that have gone, which is how sampleChanged notices an
    // exit. `indices` must therefore cover every foreach expression: a template left out would
    // make its live processes look gone.
    liveInstances = std::move(found);
    for (ObservedVariable& record : queued) {
        const size_t i = list.size();
        const int32_t instance = record.instance;
        list.push_back(std::move(record));
        ObservedVariable& v = list.back();
        // isRated, forced, prevValues and lastSamples are indexed like the variables and have to
        // grow with them.
        isRated.push_back(0);
        forced.push_back(false);
        prevValues.push_back(0);
        v.instance = instance;
        const Value y = evaluate(i, state);
        if (std::isnan(y.y)) std::cerr << "got nan\n";
        DataSet& data = slot(i);
        if (data.points.empty() || data.points.back().x != x || data.points.back().y != y.y)
            data.points.push_back({x, y.y});
        lastSamples.push_back({true, x, y.y});
        ReadWriteVisitor clocks(system);
        if (clocks.usesClocks(*v.expression)) {
            rated.push_back(static_cast<uint32_t>(i));
            isRated[i] = 1;
        }
    }
}

void TrajectorySampler::sampleChanged(ConcreteState& state, const IntervalSet<uint32_t>& indices, double x) {
    if (dynamic) findInstances(state, indices, x);
    std::vector<ObservedVariable>& list = jobData->variables;
    for (const auto& [low, high] : indices)
        for (uint64_t k = low; k <= high && k < list.size(); ++k) {
            const auto i = static_cast<size_t>(k);
            if (skipped(i)) continue;
            // The record is retired but keeps its last sample, which commitRun can still add as
            // the final point.
            if (dynamic && list[i].instance >= 0 &&
                !intervalSetContains(liveInstances, static_cast<uint32_t>(list[i].instance))) {
                list[i].exited = true;
                continue;
            }
            const Value v = evaluate(i, state);
            LastSample& s = lastSamples[i];
            DataSet& data = slot(i);
            bool stored;
            // A rated expression was already sampled at the end of the delay, so one point is
            // enough. An empty data set has no earlier value to hold, as commitRun leaves NaN
            // there.
            if (isRated[i] != 0 || data.points.empty()) {
                stored = add(i, data, x, v.y, foldWindow, s);
            } else {
                // Held up to x, then the jump.
                s.stored = add(i, data, x, s.y, foldWindow, s);
                // With a last value of 5 and a new value of 7 at x = 9, the call above offers (9,
                // 5) and this one (9, 7). The window is 0 here so that the fold window does not
                // apply to the jump.
                stored = add(i, data, x, v.y, 0, s);
            }
            s = {stored, x, v.y};
        }
    writeSamplingLog(x);
}

void TrajectorySampler::sampleRated(ConcreteState& state, double x) {
    for (const uint32_t i : rated) {
        if (skipped(i)) continue;
        const Value v = evaluate(i, state);
        LastSample& s = lastSamples[i];
        // For the first delay after commitRun the previous sample counts as stored, whatever the
        // samples at the run's start left in the flag.
        if (fresh) s.stored = true;
        if (v.integral) s.x = x;
        const bool stored = add(i, slot(i), x, v.y, foldWindow, s);
        s = {stored, x, v.y};
    }
    writeSamplingLog(x);
    fresh = false;
}

// Finds the earliest change among the rated expressions. With a = 5 and adjusted change times 4, 3
// and 3, the delay drops to 4, then to 3; the result is {3, true} and only the last two
// expressions are marked.
std::pair<double, bool> TrajectorySampler::cutAtChange(ConcreteState& state, const std::vector<double>& rates,
                                                       double a, bool more) {
    for (const uint32_t i : rated) {
        if (skipped(i)) continue;
        ObservedVariable& v = jobData->variables[i];
        if (v.expression->isForeach()) v.expression->setVal(v.instance);
        DynamicEvalContext context(&state, &rates);
        context.result = kNaN;
        v.expression->evaluate(context);
        if (!context.hasNextChangeTime()) continue;
        const double t = nextAbove(context.getNextChangeTime(), 2e-6);
        if (t < a) {
            // An earlier time makes the marks collected so far obsolete, while an equal time adds
            // to them.
            forced.assign(forced.size(), false);
            more = true;
            a = t;
            forced[i] = true;
        } else if (t == a) {
            forced[i] = true;
        }
    }
    return {a, more};
}

// Selects by cells written and by processes moved. Without a log, or with dynamic templates,
// nothing can be ruled out and every expression is returned.
IntervalSet<uint32_t> TrajectorySampler::changedBy(const ConcreteDWLogCtx* written, Transition transition) const {
    if (dynamic || written == nullptr) return all();
    IntervalSet<uint32_t> changed = readMeta;
    uniteCells(changed, byInteger, written->integersWritten);
    uniteCells(changed, byDouble, written->doublesWritten);
    uniteCells(changed, byClock, written->clocksWritten);
    for (const auto& [low, high] : written->systemMetasWritten)
        for (uint64_t m = low; m <= high; ++m) {
            const auto found = bySystemMeta.find(static_cast<uint32_t>(m));
            if (found != bySystemMeta.end()) unionIntervals(changed, found->second);
        }
    // The transition is an array of edges ended by a null entry. A process can change location
    // without writing any cell, so its readers are added separately.
    for (Transition e = transition; e != nullptr && *e != nullptr; ++e) {
        const auto p = static_cast<uint64_t>((*e)->process->index);
        if (p < byProcess.size() && !byProcess[p].empty()) unionIntervals(changed, byProcess[p]);
    }
    return changed;
}

void TrajectorySampler::commitRun(bool accepted) {
    std::vector<ObservedVariable>& list = jobData->variables;
    // Both accepted and rejected runs get a line, and it must be written before the samples are
    // reset below.
    if (tailLog != nullptr && tailLog->is_open() && tailLog->good()) {
        for (const LastSample& s : lastSamples) *tailLog << ' ' << s.x << ' ' << s.y;
        *tailLog << '\n';
    }
    for (size_t i = 0; i < list.size(); ++i) {
        if (!accepted) {
            if (runSlot < list[i].runs.size()) list[i].runs[runSlot].points.clear();
            continue;
        }
        // An expression that was never sampled in this run keeps its data set empty.
        if (skipped(i) && list[i].instance == -1) continue;
        const LastSample& s = lastSamples[i];
        // An instance that exited in an earlier run has only the NaN left by the reset, so it gets
        // no point in this run.
        if (std::isnan(s.y) && slot(i).points.empty()) continue;
        DataSet& data = slot(i);
        // The last sample may not have been stored as a point, so it is added here unless the line
        // already ends on it.
        if (data.points.empty() || data.points.back().x != s.x || data.points.back().y != s.y)
            data.points.push_back({s.x, s.y});
    }
    if (accepted) ++runSlot;
    lastSamples.assign(lastSamples.size(), LastSample{true, 0, kNaN});
    fresh = true;
}

// Interpolates linearly between the previous call's samples and the current ones. If a value goes
// from 10 at x = 1 to 20 at x = 2, a period of 0.5 writes 15 at 1.5.
void TrajectorySampler::writeSamplingLog(double x) {
    if (samplingPeriod == 0 || samplingLog == nullptr || !samplingLog->is_open() || !samplingLog->good()) return;
    std::ofstream& log = *samplingLog;
    prevValues.resize(lastSamples.size(), 0);
    // An x of 0 starts the grid again at its first point; there is no earlier sample to
    // interpolate from.
    if (firstSample || x == 0) {
        lastLogX = x;
        for (size_t i = 0; i < lastSamples.size(); ++i) prevValues[i] = lastSamples[i].y;
        firstSample = false;
        nextGridPoint = 1;
        return;
    }
    // The starting values are written once per monitor, not once per run.
    if (!headerWritten) {
        log << lastLogX;
        for (const double v : prevValues) log << ' ' << v;
        log << '\n';
        headerWritten = true;
    }
    // Each point is k x period, so that rounding does not add up along the grid; a long stretch of points
    // keeps the job's progress going and stops with the query.
    constexpr uint64_t pointsPerTick = 1 << 16;
    for (uint64_t written = 0;;) {
        const double g = static_cast<double>(nextGridPoint) * samplingPeriod;
        // When x has not moved since the last call, its grid points are already out, and the loop
        // ends before dividing by x - lastLogX = 0.
        if (!(g <= x)) break;
        log << g;
        for (size_t i = 0; i < lastSamples.size(); ++i) {
            const double prev = prevValues[i];
            log << ' ' << prev + (g - lastLogX) * (lastSamples[i].y - prev) / (x - lastLogX);
        }
        log << '\n';
        ++nextGridPoint;
        if (++written % pointsPerTick == 0) {
            if (tick) tick();
            if ((stopRequested != nullptr && *stopRequested) || !log.good()) break;
        }
    }
    // The loop needs the old time and values, so they are replaced only after it.
    lastLogX = x;
    for (size_t i = 0; i < lastSamples.size(); ++i) prevValues[i] = lastSamples[i].y;
}

// The run loop template is instantiated in this file, so callers need only the declaration.
bool runTrajectory(TraceGenerator& generator, ConcreteState& state, TrajectoryMonitor<ClockBound>& monitor) {
    return generator.runLoop<TrajectoryMonitor<ClockBound>, true, true>(state, monitor);
}

bool runTrajectorySteps(TraceGenerator& generator, ConcreteState& state, TrajectoryMonitor<StepBound>& monitor) {
    return generator.runLoop<TrajectoryMonitor<StepBound>, true, true>(state, monitor);
}
