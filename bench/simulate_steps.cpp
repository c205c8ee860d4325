// The concrete simulator: one full step (delays sampled and the race run until a process fires, the edge
// and its receivers chosen, the transition taken) and whole runs of 100 time units under a run monitor,
// with and without an extremum observer, over the Fischer and train-gate models of bench/whole_process.py
// and over a thermostat whose switches are found inside integration steps and an oscillator whose guard and
// invariant are looked for inside them; runs under a stop predicate; the resident memory after 10^3
// and after 10^5 runs; one adaptive integration step of a damped oscillator and of chains of 10^2 to 10^4
// hybrid variables (dx_i/dt = x_(i-1)), whose cost must grow linearly. Allocations are counted through the
// global operator new and reported per step.
//
// Write the models first: bench/whole_process.py --write DIR --only fischer,traingate; then run
// KAVREL_BENCH_MODELS=DIR build/release/bench/bench_simulate_steps. Without the directory only the
// integration and thermostat benchmarks run.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "check/model_checker.h"
#include "compiler/compiler.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "simulate/extremum_observer.h"
#include "simulate/run_monitor.h"
#include "simulate/trace_generator.h"
#include "typecheck/loading.h"
#include "zones/hostinfo.h"

namespace {

// A model compiled as the session compiles it, with a generator and a fresh run.
struct Simulation {
    ZOLT::Document document;
    VerificationOptions options;
    std::shared_ptr<ModelChecker> checker;
    std::unique_ptr<TraceGenerator> generator;
    std::unique_ptr<ConcreteState> start;
    std::unique_ptr<ConcreteState> state;

    explicit Simulation(const std::string& xml) {
        loadXmlModelBuffer(xml.c_str(), document, true, {});
        if (!document.errors.empty())
            throw std::runtime_error("model error: " + document.errors.front().message);
        checker = std::make_shared<ModelChecker>(&document, options);
        checker->initialise();
        if (!document.errors.empty())
            throw std::runtime_error("compile error: " + document.errors.front().message);
        setRandomSeedCounter(1);
        generator = std::make_unique<TraceGenerator>(checker->getSystem(), options);
        start.reset(checker->getSystem().initialConcreteState());
        restart();
    }
    ~Simulation() {
        state.reset();
        start.reset();
        generator.reset();
        checker.reset();
    }
    void restart() {
        state = std::make_unique<ConcreteState>(*start);
        generator->rows.clear();
        generator->computeRates(*state, generator->rates);
    }
    double& value(const std::string& clock) {
        auto* variable = dynamic_cast<ClockVariable*>(checker->getSystem().findVariable(clock).get());
        return state->values[variable->clockIndex];
    }
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void fullSteps(benchmark::State& bench, const std::string& xml) {
    try {
        Simulation sim(xml);
        TraceGenerator& g = *sim.generator;
        int64_t steps = 0;
        uint64_t allocated = 0;
        for (auto _ : bench) {
            const uint64_t before = counted::allocations;
            DelayStep d = g.nextDelay(*sim.state);
            g.delay(*sim.state, d.delay);
            while (d.kind != 0) {
                d = g.nextDelay(*sim.state);
                g.delay(*sim.state, d.delay);
            }
            Edge* edge = g.chooseTransition(*sim.state);
            const std::vector<Edge*> transition = g.collectReceivers(*sim.state, edge);
            ConcreteEvalContext ctx(sim.state.get());
            g.takeTransition(*sim.state, ctx, transition.data());
            allocated += counted::allocations - before;
            ++steps;
            // Long runs drift to huge clock values; a new run every 10,000 steps keeps them typical.
            if (steps % 10000 == 0) {
                bench.PauseTiming();
                sim.restart();
                bench.ResumeTiming();
            }
        }
        bench.counters["steps/s"] =
            benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
        bench.counters["allocs/step"] = static_cast<double>(allocated) / static_cast<double>(steps);
    } catch (const std::exception& e) {
        bench.SkipWithError(e.what());
    }
}

// Counts the transitions and delays of a run; its other calls cost one virtual call each, as a job's ticks
// do.
struct TransitionCounter : AbstractTraceRecorder {
    void recordState(const ConcreteState&) override {}
    void addDelay(double, const ConcreteState&) override { ++delays; }
    void recordTransition(Edge* const*, const ConcreteState&) override { ++transitions; }
    void finish(const ConcreteState&) override {}
    uint64_t transitions = 0;
    uint64_t delays = 0;
};

// Runs of 100 time units from the initial state. With an observed expression, the runs are those of an
// expected-value query: the observer follows the expression, evaluating it again only after transitions
// that may have changed it. With a stop predicate (that never holds), every delay looks for where it may.
void runs(benchmark::State& bench, const std::string& xml, const std::string& observed,
          const std::string& predicate) {
    try {
        Simulation sim(xml);
        TraceGenerator& g = *sim.generator;
        System& system = sim.checker->getSystem();
        const ClockBound bound{system.timeClock, 100};
        ExpressionPtr stop;
        if (!predicate.empty()) {
            const ZOLT::expression_t e = parseExpression(predicate.c_str(), sim.document, true);
            stop = sim.checker->getCompiler()->compilePredicate(e, nullptr);
        }
        RunMonitor<ClockBound> monitor(system, stop, bound);
        std::unique_ptr<ExtremumObserver<ClockBound>> observer;
        if (!observed.empty()) {
            const ZOLT::expression_t e = parseExpression(observed.c_str(), sim.document, true);
            observer = std::make_unique<ExtremumObserver<ClockBound>>(
                system, sim.checker->getCompiler()->compileExpression(e, true), bound);
        }
        TransitionCounter counter;
        uint64_t allocated = 0;
        for (auto _ : bench) {
            const uint64_t before = counted::allocations;
            if (observer) {
                observer->recorder = &counter;
                g.startRun(*sim.start);
                observer->start(*g.currentState);
                g.runExtremum(*g.currentState, *observer);
                observer->finish(*g.currentState);
            } else {
                monitor.recorder = &counter;
                g.simulate(*sim.start, monitor);
            }
            allocated += counted::allocations - before;
        }
        const auto steps = static_cast<double>(counter.transitions);
        bench.counters["steps/s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
        bench.counters["steps/run"] = steps / static_cast<double>(bench.iterations());
        bench.counters["delays/run"] =
            static_cast<double>(counter.delays) / static_cast<double>(bench.iterations());
        bench.counters["allocs/step"] = static_cast<double>(allocated) / steps;
    } catch (const std::exception& e) {
        bench.SkipWithError(e.what());
    }
}

double residentMB() {
    ProcessUsage usage;
    sampleProcessUsage(usage);
    return static_cast<double>(usage.workingSet) / 1024.0;
}
double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// 10^5 runs of 10 time units leave memory where 10^3 runs left it.
void memoryOverRuns(benchmark::State& bench, const std::string& xml) {
    try {
        for (auto _ : bench) {
            Simulation sim(xml);
            TraceGenerator& g = *sim.generator;
            System& system = sim.checker->getSystem();
            RunMonitor<ClockBound> monitor(system, nullptr, ClockBound{system.timeClock, 10});
            int run = 0;
            for (; run < 1000; ++run) g.simulate(*sim.start, monitor);
            bench.counters["rss MB 1e3"] = residentMB();
            bench.counters["peak MB 1e3"] = peakResidentMB();
            for (; run < 100000; ++run) g.simulate(*sim.start, monitor);
            bench.counters["rss MB 1e5"] = residentMB();
            bench.counters["peak MB 1e5"] = peakResidentMB();
        }
    } catch (const std::exception& e) {
        bench.SkipWithError(e.what());
    }
}

// A thermostat heating by T' = 30 - T and cooling by T' = -(T - 10) / 2, switching on urgent edges where T
// reaches 25 and 18: a switch every 1.07 time units on average, each found inside an integration step.
const char* thermostat =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>clock T = 20.0; urgent broadcast chan "
    "go;</declaration><template><name>H</name><location id=\"on\"><name>On</name><label "
    "kind=\"invariant\">T' == 30 - T</label></location><location id=\"off\"><name>Off</name><label "
    "kind=\"invariant\">T' == -(T - 10) / 2</label></location><init ref=\"on\"/><transition><source "
    "ref=\"on\"/><target ref=\"off\"/><label kind=\"guard\">T &gt;= 25</label><label "
    "kind=\"synchronisation\">go!</label></transition><transition><source ref=\"off\"/><target "
    "ref=\"on\"/><label kind=\"guard\">T &lt;= 18</label><label "
    "kind=\"synchronisation\">go!</label></transition></template><system>system H;</system></nta>";

// y' = v, v' = -y from (0, 1) under an invariant y <= 2 with an urgent edge guarded y >= 2: neither ever
// changes, so every step whose interpolant turns is looked into at its turning point.
const char* watchedOscillator =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>clock y = 0.0; clock v = 1.0; urgent "
    "broadcast chan go;</declaration><template><name>O</name><location id=\"a\"><name>A</name><label "
    "kind=\"invariant\">y &lt;= 2 &amp;&amp; y' == v &amp;&amp; v' == -y</label></location><location "
    "id=\"b\"><name>B</name></location><init ref=\"a\"/><transition><source ref=\"a\"/><target "
    "ref=\"b\"/><label kind=\"guard\">y &gt;= 2</label><label "
    "kind=\"synchronisation\">go!</label></transition></template><system>system O;</system></nta>";

// p' = q, q' = -p - 0.1 q, from (1, 0).
const char* oscillator =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>hybrid clock p; hybrid clock "
    "q;</declaration>"
    "<template><name>O</name><location id=\"a\"><name>A</name><label kind=\"invariant\">p' == q &amp;&amp; "
    "q' == -p - 0.1 * q</label></location><init ref=\"a\"/></template><system>system O;</system></nta>";

void rkfStep(benchmark::State& bench) {
    try {
        Simulation sim(oscillator);
        TraceGenerator& g = *sim.generator;
        sim.value("p") = 1;
        g.integrationMode = true;
        uint64_t allocated = 0;
        for (auto _ : bench) {
            const uint64_t before = counted::allocations;
            g.refreshRates(*sim.state);
            std::tie(g.stepTaken, g.nextStep) = g.rkfStep(*sim.state, g.nextStep, g.nextStep);
            g.delay(*sim.state, g.stepTaken);
            allocated += counted::allocations - before;
            if (sim.value("p") * sim.value("p") + sim.value("q") * sim.value("q") < 1e-6) {
                sim.value("p") = 1;
                sim.value("q") = 0;
            }
        }
        bench.counters["allocs/step"] =
            static_cast<double>(allocated) / static_cast<double>(bench.iterations());
    } catch (const std::exception& e) {
        bench.SkipWithError(e.what());
    }
}
BENCHMARK(rkfStep);

// n hybrid variables with dx_0/dt = 1 and dx_i/dt = x_(i-1), in processes of at most 1,000 rate equations
// each (an invariant is one expression, whose depth the parser bounds).
std::string chainModel(int64_t n) {
    std::string declaration = "hybrid clock x0";
    for (int64_t i = 1; i < n; ++i) declaration += ", x" + std::to_string(i);
    std::string templates;
    std::string system = "system";
    for (int64_t first = 0, p = 0; first < n; first += 1000, ++p) {
        std::string invariant;
        for (int64_t i = first; i < std::min(n, first + 1000); ++i) {
            if (!invariant.empty()) invariant += " &amp;&amp; ";
            invariant +=
                "x" + std::to_string(i) + "' == " + (i == 0 ? std::string("1") : "x" + std::to_string(i - 1));
        }
        const std::string name = "P" + std::to_string(p);
        templates += "<template><name>" + name + "</name><location id=\"" + name +
                     "a\"><name>A</name><label "
                     "kind=\"invariant\">" +
                     invariant + "</label></location><init ref=\"" + name + "a\"/></template>";
        system += (p == 0 ? " " : ", ") + name;
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" + declaration + ";</declaration>" +
           templates + "<system>" + system + ";</system></nta>";
}

// One adaptive integration step of the chain: its cost must grow linearly with the number of variables.
void chainStep(benchmark::State& bench) {
    try {
        Simulation sim(chainModel(bench.range(0)));
        TraceGenerator& g = *sim.generator;
        g.integrationMode = true;
        for (auto _ : bench) {
            g.refreshRates(*sim.state);
            std::tie(g.stepTaken, g.nextStep) = g.rkfStep(*sim.state, g.nextStep, g.nextStep);
            g.delay(*sim.state, g.stepTaken);
            // The polynomials grow without bound; a fresh start keeps the values finite.
            if (sim.state->values[1] > 10) {
                bench.PauseTiming();
                sim.restart();
                g.stepTaken = g.nextStep = sim.options.discretization;
                bench.ResumeTiming();
            }
        }
        bench.SetComplexityN(bench.range(0));
    } catch (const std::exception& e) {
        bench.SkipWithError(e.what());
    }
}
BENCHMARK(chainStep)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);

} // namespace

int main(int argc, char** argv) {
    if (const char* directory = std::getenv("KAVREL_BENCH_MODELS")) {
        std::vector<std::filesystem::path> models;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            const std::string stem = entry.path().stem().string();
            if (entry.path().extension() == ".xml" && (stem == "fischer-10" || stem == "traingate-06"))
                models.push_back(entry.path());
        }
        std::sort(models.begin(), models.end());
        // The memory benchmark first, so that its peak figures are its own.
        for (const auto& model : models)
            if (model.stem() == "fischer-10")
                benchmark::RegisterBenchmark(("memoryOverRuns/" + model.stem().string()).c_str(),
                                             memoryOverRuns, readFile(model))
                    ->Iterations(1)
                    ->Unit(benchmark::kSecond);
        for (const auto& model : models) {
            const std::string stem = model.stem().string();
            const std::string xml = readFile(model);
            benchmark::RegisterBenchmark(("fullStep/" + stem).c_str(), fullSteps, xml);
            benchmark::RegisterBenchmark(("run100/" + stem).c_str(), runs, xml, std::string(), std::string());
            // The location of one process: most transitions write nothing the expression reads.
            const std::string observed =
                stem == "fischer-10" ? "P1.cs ? 1.0 : 0.0" : "Train(0).Cross ? 1.0 : 0.0";
            benchmark::RegisterBenchmark(("run100Extremum/" + stem).c_str(), runs, xml, observed,
                                         std::string());
            // A clock constraint whose window opens in many delays, and locations never both taken.
            const std::string predicate = stem == "fischer-10"
                                              ? "P1.x > 1 && P1.cs && P2.cs"
                                              : "Train(0).x > 1 && Train(0).Cross && Train(1).Cross";
            benchmark::RegisterBenchmark(("run100Predicate/" + stem).c_str(), runs, xml, std::string(),
                                         predicate);
        }
    }
    benchmark::RegisterBenchmark("run100/thermostat", runs, std::string(thermostat), std::string(),
                                 std::string());
    benchmark::RegisterBenchmark("run100Extremum/thermostat", runs, std::string(thermostat), std::string("T"),
                                 std::string());
    benchmark::RegisterBenchmark("run100/watchedOscillator", runs, std::string(watchedOscillator),
                                 std::string(), std::string());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
