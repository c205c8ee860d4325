// One step of the randomized search on twenty workers driven by a broadcast tick (the "randomized" family
// of bench/whole_process.py): the candidate transitions of the state, then the firing of one of them, with
// the processes' delay bounds cached across steps and with every bound computed again at every step. The
// cache pays where few processes move per step.
//
// Write the model first: bench/whole_process.py --write DIR --only randomized; then run
// KAVREL_BENCH_MODELS=DIR build/release/bench/bench_smc_rand_search.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "check/model_checker.h"
#include "model/document.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "smc/random_run_search.h"
#include "typecheck/loading.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void step(benchmark::State& bench, const std::string& xml, bool cached) {
    ZOLT::Document document;
    VerificationOptions options;
    loadXmlModelBuffer(xml.c_str(), document, true, {});
    if (!document.errors.empty()) throw std::runtime_error("model: " + document.errors.front().message);
    auto checker = std::make_shared<ModelChecker>(&document, options);
    checker->initialise();
    if (!checker->ensurePrepared()) throw std::runtime_error("the model does not compile");
    System& system = checker->getSystem();
    const std::unique_ptr<ConcreteState> start(system.initialConcreteState());
    setRandomSeedCounter(1);
    {
        RandomRunSearch search(system.shared_from_this(), 0);
        ConcreteState state(*start);
        search.rates.assign(state.size, 1.0);
        search.initRows(state);
        uint64_t candidates = 0;
        for (auto _ : bench) {
            if (!cached)
                for (ProcessDelayRow& row : search.rows) row.valid = false;
            search.enabledTransitions(state);
            candidates += search.candidates.size();
            if (search.candidates.empty()) {
                state.assign(*start);
                search.initRows(state);
                continue;
            }
            const auto n = static_cast<uint32_t>(search.candidates.size());
            const CandidateTransition chosen = search.candidates[search.random.uniformIndex(0, n - 1)];
            const double d = search.chooseDelay(chosen.lo, chosen.hi);
            if (d != 0) search.advance(state, d);
            if (!search.applyTransition(state, chosen)) {
                state.assign(*start);
                search.initRows(state);
            }
        }
        bench.counters["steps/s"] =
            benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
        bench.counters["candidates"] =
            benchmark::Counter(static_cast<double>(candidates), benchmark::Counter::kAvgIterations);
    }
}

const bool registered = [] {
    const char* dir = std::getenv("KAVREL_BENCH_MODELS");
    if (dir == nullptr) return false;
    const std::filesystem::path file = std::filesystem::path(dir) / "randomized-20.xml";
    if (!std::filesystem::exists(file)) return false;
    const std::string xml = readFile(file);
    for (const bool cached : {true, false})
        benchmark::RegisterBenchmark(cached ? "Step/randomized20/cached" : "Step/randomized20/uncached", step,
                                     xml, cached)
            ->Unit(benchmark::kMicrosecond);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
