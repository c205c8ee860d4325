#pragma once
// The search behind randomized verification: random concrete runs of the network, each step choosing one
// transition that can fire and a delay inside the window in which it can, until a run reaches a state in
// which the stop predicate holds. It has its own stepping semantics (candidate transitions with delay
// windows, binary and broadcast synchronisation, committed and urgent locations, clock rates, per-process
// cached delay bounds, invariants checked after every firing) and its own choice heuristics:
//   0 uniform among the candidates, 1 least fired initiating edge (counters reset every run), 2 the same
//   over the whole query, 3 uniform with runs that may start from stored intermediate states, 4 a delay
//   drawn uniformly over the union of the windows and a candidate enabled at it.
// Delays of heuristics 0 to 3 are biased towards the ends of their windows by a table of ratios that
// advances after every run that found nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/random.h"
#include "runtime/states.h"
#include "simulate/concrete_trace.h"
#include "simulate/run_monitor.h"

class System;
class Edge;

// The cached delay bound of one process for the current run.
struct ProcessDelayRow {
    bool valid = false;     // remaining holds a bound
    bool committed = false; // the process is in a committed location
    double remaining = 0;   // delay until the invariant of the process's location stops holding
};

// A combination of edges that can fire together, with the delays (from the current state) at which it can.
// Its edges are a null-terminated run in the search's edge buffer, the initiating edge first.
struct CandidateTransition {
    uint32_t first = 0;
    uint32_t count = 0; // without the terminating null
    double lo = 0;
    double hi = 0;
};

// An edge's window opening or closing while broadcast candidates are built.
struct WindowEvent {
    Edge* edge = nullptr;
    double time = 0;
    bool opens = false;
    bool initiator = false;
};

// The steps that led from the initial state to a stored state, shared by the states stored after it.
struct TracePrefix {
    std::shared_ptr<const TracePrefix> parent;
    std::vector<ConcreteTrace::Entry> entries;
};

// A start state of runs: a copy of a state reached, the number of steps that led there and how often it
// was picked.
struct StoredState {
    std::unique_ptr<ConcreteState> state;
    int32_t depth = 0;
    int32_t choices = 0;
    std::shared_ptr<const TracePrefix> prefix; // kept only while runs are recorded
};

class RandomRunSearch {
public:
    static constexpr double kMaxDelay = 1073741823.0;

    RandomRunSearch(std::shared_ptr<System> system, int32_t heuristic);
    ~RandomRunSearch();
    RandomRunSearch(const RandomRunSearch&) = delete;
    RandomRunSearch& operator=(const RandomRunSearch&) = delete;

    // The initial state of the query; added once, before the first run.
    void addStartState(const ConcreteState& state);
    // One run of at most depthBound steps from the initial state (from a stored state too with heuristic
    // 3), recorded by the monitor's recorder when one is attached. False only when the model proved insane
    // and the search must stop.
    bool run(UnboundedRunMonitor& monitor, uint32_t depthBound);
    // Whether the last run reached a state in which the stop predicate holds.
    bool found() const { return foundFlag; }
    // After a run that found nothing: the next ratio of lower to upper window ends.
    void nextBias();
    // Ends the current run after its current step.
    void requestStop() { stopRequested = true; }
    const std::string& resultText() const { return result; }
    bool isInsane() const { return insane; }
    // The trace of the last run from the initial state: a run from a stored state gets the recorded steps
    // that led to that state in front of its own.
    std::unique_ptr<ConcreteTrace> prefixedTrace(std::unique_ptr<ConcreteTrace> trace) const;

    // ---- Stepping (one step of a run) ----

    void initRows(const ConcreteState& state);
    void computeRates(ConcreteState& state);
    // Lets d pass: clocks grow at their rates, values within 5e-10 of an integer land on it, every cached
    // bound shrinks by d.
    void advance(ConcreteState& state, double d);
    // The largest delay every invariant allows, at most kMaxDelay; -1 when an invariant is already false.
    double delayBound(ConcreteState& state);
    // Fills `candidates` (and the edge buffer) with what can fire from the state.
    void enabledTransitions(ConcreteState& state);
    // Fires the candidate; false when an invariant of the state it reaches is false.
    bool applyTransition(ConcreteState& state, const CandidateTransition& candidate);
    // On entry the state stands at delay b past the step's start, with the candidate fired; the latest
    // delay in [a, b] at which the invariants hold, or -1. The clocks are back at delay 0 on return.
    double latestSafeDelay(ConcreteState& state, double a, double b);
    // A delay in [lo, hi] by the bias.
    double chooseDelay(double lo, double hi);
    // States differ in this many locations and values.
    uint32_t difference(const ConcreteState& s, const ConcreteState& t) const;

    Edge* const* edgesOf(const CandidateTransition& candidate) const { return &edgeBuffer[candidate.first]; }

    std::shared_ptr<System> system;
    bool insane = false;
    std::vector<double> rates;
    bool hasClockRates = false;
    bool stopRequested = false;
    RandomEngine random;
    uint32_t upperBias = 60;
    uint32_t lowerBias = 40;
    std::unique_ptr<ConcreteState> current;
    bool foundFlag = false;
    uint32_t biasIndex = 0;
    int32_t heuristic = 0;
    int32_t stepsSinceStore = 0;
    int32_t storeInterval = 100;
    std::string result;
    int32_t similarity = 0;
    double similarityFraction = 0.1;
    std::vector<StoredState> pool;
    std::vector<StoredState> retired;
    std::vector<ProcessDelayRow> rows;
    std::vector<CandidateTransition> candidates;
    std::vector<Edge*> edgeBuffer;

private:
    bool walk(ConcreteState& state, UnboundedRunMonitor& monitor, int32_t startDepth, uint32_t depthBound);
    // Chooses a candidate and a delay by the heuristic; `least` is the last of the least fired candidates.
    size_t choose(size_t& least, double& delay);
    size_t chooseSemantic(double& delay);
    // Stores the state reached at `depth` as a start state when it is far enough from the stored ones.
    void updatePool(const ConcreteState& state, uint64_t depth, const CandidateTransition& fired,
                    double delay, UnboundedRunMonitor& monitor);
    void binaryPairs(Edge& edge, ConcreteState& state, DelayEvalContext& context, double w);
    void synchronisedWindows(Edge& edge, ConcreteState& state, DelayEvalContext& context, double w);
    void sweepWindows();
    // The receivers of channel value g from processes other than the sender's, with their windows inside
    // [lo, hi], as opening and closing events.
    void collectReceivers(Edge& sender, ConcreteState& state, DelayEvalContext& context, int32_t g, double lo,
                          double hi);
    void emit(const std::vector<Edge*>& open, double lo, double hi);
    bool invariantsHold(ConcreteState& state);
    void shiftClocks(ConcreteState& state, double d);
    std::string foundText(uint64_t depth, uint32_t depthBound) const;

    // Scratch space kept from step to step.
    std::vector<WindowEvent> events;
    std::vector<std::pair<Edge*, std::pair<double, double>>> receivers;
    std::vector<Edge*> open;
    std::vector<uint64_t> emitted; // per process: the emission that last took one of its edges
    uint64_t emission = 0;
    std::vector<std::pair<double, double>> merged;
    std::vector<size_t> enabledAt;
    std::vector<double> baseValues;
    std::unique_ptr<ConcreteState> beforeFiring;
    std::shared_ptr<const TracePrefix> startPrefix;
    // The prefix of the run's last stored state, and where the steps of this run not yet in a prefix begin.
    std::shared_ptr<const TracePrefix> runPrefix;
    size_t runPrefixFrom = 0;
};
