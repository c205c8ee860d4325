// Steps of the concrete simulator: one full step (delays sampled and the race run until a process fires,
// the edge and its receivers chosen, the transition taken) over the Fischer and train-gate models of
// bench/whole_process.py, and one adaptive integration step of a damped oscillator. Allocations are counted
// through the global operator new and reported per step.
//
// Write the models first: bench/whole_process.py --write DIR --only fischer,traingate; then run
// KAVREL_BENCH_MODELS=DIR build/release/bench/bench_simulate_steps. Without the directory only the
// integration benchmark runs.

#include <benchmark/benchmark.h>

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
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "simulate/trace_generator.h"
#include "typecheck/loading.h"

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
        for (const auto& model : models)
            benchmark::RegisterBenchmark(("fullStep/" + model.stem().string()).c_str(), fullSteps,
                                         readFile(model));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
