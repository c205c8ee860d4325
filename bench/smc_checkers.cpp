// Probability estimates over simulated runs against the simulator's own runs on the same model, bound and
// predicate: Fischer's protocol of bench/whole_process.py, Pr[<=100](<> P1.cs). The checker adds the
// predicate test of the initial state and the stopping rule (a Clopper-Pearson interval) per run; "stats
// share" is the time of that rule (measured apart, for as many runs and successes) over the time of the
// query.
//
// Write the model first: bench/whole_process.py --write DIR --only probability; then run
// KAVREL_BENCH_MODELS=DIR build/release/bench/bench_smc_checkers. Without the directory only the interval
// benchmark runs.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "check/end_sinks.h"
#include "check/model_checker.h"
#include "compiler/compiler.h"
#include "explore/keys.h"
#include "model/document.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "simulate/run_monitor.h"
#include "simulate/trace_generator.h"
#include "smc/proba_checker.h"
#include "smc/records.h"
#include "smc/statistics.h"
#include "tests/support/explore_doubles.h"
#include "typecheck/loading.h"

namespace {

struct Model {
    ZOLT::Document document;
    VerificationOptions options;
    std::shared_ptr<ModelChecker> checker;
    std::unique_ptr<ConcreteState> start;
    ExpressionPtr predicate;

    Model(const std::string& xml, const std::string& goal) {
        loadXmlModelBuffer(xml.c_str(), document, true, {});
        if (!document.errors.empty()) throw std::runtime_error("model: " + document.errors.front().message);
        checker = std::make_shared<ModelChecker>(&document, options);
        checker->initialise();
        if (!document.errors.empty()) throw std::runtime_error("compile: " + document.errors.front().message);
        start.reset(system().initialConcreteState());
        const ZOLT::expression_t e = parseExpression(goal.c_str(), document, true);
        predicate = checker->getCompiler()->compilePredicate(e, nullptr);
    }
    ~Model() {
        start.reset();
        checker.reset();
    }
    System& system() { return checker->getSystem(); }
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The simulator alone: runs of at most 100 time units that end when the predicate holds.
void simulatorRuns(benchmark::State& bench, const std::string& xml) {
    try {
        Model model(xml, "P1.cs");
        setRandomSeedCounter(1);
        TraceGenerator g(model.system(), model.options);
        RunMonitor<ClockBound> monitor(model.system(), model.predicate,
                                       ClockBound{model.system().timeClock, 100});
        uint64_t runs = 0;
        for (auto _ : bench) {
            g.simulate(*model.start, monitor);
            ++runs;
        }
        bench.counters["runs/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
    } catch (const std::exception& e) {
        bench.SkipWithError(e.what());
    }
}

// One whole estimate per iteration.
void estimate(benchmark::State& bench, const std::string& xml, double epsilon) {
    using namespace pipeline::key;
    try {
        installStatisticalRecords();
        Model model(xml, "P1.cs");
        model.options.epsilon = epsilon;
        setRandomSeedCounter(1);
        uint64_t runs = 0, successes = 0;
        for (auto _ : bench) {
            auto job = std::make_shared<kavrel::test::CountingJob>(8);
            job->boundKind = 1;
            job->boundValue = 100;
            std::unique_ptr<StatisticalStage> checker(makeProbaChecker(nullptr));
            SimpleStop sink;
            checker->connect(&sink);
            const bool silent = true;
            const double theta = -1;
            const uint8_t trace = 0;
            std::string feedback;
            checker->notify(SYSTEM, &model.system());
            checker->notify(SILENT, &silent);
            checker->notify(JOB, job.get());
            checker->notify(EXPRESSION, model.predicate.get());
            checker->notify(PROBABILITY_BOUND, &theta);
            checker->notify(FEEDBACK, &feedback);
            checker->notify(SMCOPTIONS, &model.options);
            checker->notify(OPTIONTRACE, &trace);
            checker->init();
            checker->put(model.start.get());
            checker->cleanup();
            runs += job->runCount;
            successes += job->successCount;
        }
        bench.counters["runs/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
        bench.counters["runs/query"] = static_cast<double>(runs) / static_cast<double>(bench.iterations());
        // The intervals of one query again, for as many runs and the same share of successes.
        const uint64_t n = runs / bench.iterations();
        const double share = static_cast<double>(successes) / static_cast<double>(runs);
        const auto begin = std::chrono::steady_clock::now();
        double sink = 0;
        for (uint64_t k = 1; k <= n; ++k)
            sink += meetsPrecision(k, static_cast<uint64_t>(share * static_cast<double>(k)), 0.05, epsilon);
        benchmark::DoNotOptimize(sink);
        const double intervals =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        bench.counters["stats share"] = benchmark::Counter(
            intervals * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
    } catch (const std::exception& e) {
        bench.SkipWithError(e.what());
    }
}

// One Clopper-Pearson interval of a few thousand runs, and the stopping rule of an estimate there.
void BM_ClopperPearson(benchmark::State& bench) {
    uint64_t n = 2000;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(probabilityInterval(n, n * 93 / 100, 0.05));
        n = n == 3000 ? 2000 : n + 1;
    }
}
BENCHMARK(BM_ClopperPearson);

void BM_MeetsPrecision(benchmark::State& bench) {
    uint64_t n = 2000;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(meetsPrecision(n, n * 93 / 100, 0.05, 0.01));
        n = n == 3000 ? 2000 : n + 1;
    }
}
BENCHMARK(BM_MeetsPrecision);

const bool registered = [] {
    const char* dir = std::getenv("KAVREL_BENCH_MODELS");
    if (dir == nullptr) return false;
    const std::filesystem::path file = std::filesystem::path(dir) / "probability-06.xml";
    if (!std::filesystem::exists(file)) return false;
    const std::string xml = readFile(file);
    benchmark::RegisterBenchmark("Simulator/fischer6/P1.cs", simulatorRuns, xml)
        ->Unit(benchmark::kMicrosecond);
    for (double epsilon : {0.05, 0.01})
        benchmark::RegisterBenchmark(("Estimate/fischer6/P1.cs/epsilon=" + std::to_string(epsilon)).c_str(),
                                     estimate, xml, epsilon)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
