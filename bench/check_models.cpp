// Whole symbolic checks of the generated models of bench/whole_process.py, in the process, with the
// engine's own state counts: "stored" is the number of states in the passed/waiting list when the search
// ends (for a control query the number of game-graph entries), "explored" the number of states (keys) taken
// out of waiting and expanded. The checker is the game model checker that the engine session uses.
//
// Write the models first: bench/whole_process.py --write DIR [--only ...] [--sizes ...]; then run
// KAVREL_BENCH_MODELS=DIR build/release/bench/bench_check_models. Each DIR/<family>-<N>.xml with its
// query in DIR/<family>-<N>.q becomes one benchmark. KAVREL_BENCH_OPTIONS gives the checker's options as
// setOptions takes them ("--search-order 1", for instance). KAVREL_BENCH_OPTIONS may hold an option string
// (as setOptions takes it) for every check.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/property_builder.h"
#include "common/options.h"
#include "common/telemetry.h"
#include "games/zerk_model_checker.h"
#include "model/document.h"
#include "typecheck/loading.h"

namespace {

struct CountingJob : AbstractJob {
    explicit CountingJob(JobQuery&& query) : AbstractJob(std::move(query)) {}
    void restart() override {}
    void tick() override { ++explored; }
    void fail(const char* message) override { throw std::logic_error(message); }
    int64_t explored = 0;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Counts {
    int64_t stored = -1, explored = 0, verdict = -1;
};

// One whole check; a model or query the engine refuses throws with its message.
Counts checkOnce(const std::string& xml, const std::string& query) {
    ZOLT::Document document;
    loadXmlModelBuffer(xml.c_str(), document, true, {});
    if (!document.errors.empty()) throw std::runtime_error("model error: " + document.errors.front().message);
    VerificationOptions options;
    if (const char* text = std::getenv("KAVREL_BENCH_OPTIONS")) parseOptionString(options, text);
    auto checker = std::make_shared<ZerkModelChecker>(&document, options);
    checker->initialise();
    auto builder = checker->createPropertyBuilder();
    builder->parse(query.c_str());
    if (!document.errors.empty() || builder->getProperties().empty())
        throw std::runtime_error("query not parsed");
    auto job = std::make_shared<CountingJob>(std::move(builder->getProperties().back()));
    job->telemetry = std::make_shared<DefaultTelemetryCollector>();
    checker->check(job);
    if (!document.errors.empty()) throw std::runtime_error("check error: " + document.errors.front().message);
    Counts counts;
    if (const TelemetryRecord* size = job->telemetry->find("Size"))
        counts.stored = size->provider->getStatistic(size->id);
    counts.explored = job->explored;
    counts.verdict = job->status;
    return counts;
}

void checkModel(benchmark::State& state, const std::string& xml, const std::string& query) {
    Counts counts;
    for (auto _ : state) {
        try {
            counts = checkOnce(xml, query);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["stored"] = static_cast<double>(counts.stored);
    state.counters["explored"] = static_cast<double>(counts.explored);
    state.counters["status"] = static_cast<double>(counts.verdict);
}

} // namespace

int main(int argc, char** argv) {
    const char* directory = std::getenv("KAVREL_BENCH_MODELS");
    if (directory == nullptr) {
        std::cerr << "Set KAVREL_BENCH_MODELS to a directory written by bench/whole_process.py --write\n";
        return 2;
    }
    std::vector<std::filesystem::path> models;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().extension() == ".xml") models.push_back(entry.path());
    std::sort(models.begin(), models.end());
    for (const auto& model : models) {
        std::filesystem::path queryFile = model;
        queryFile.replace_extension(".q");
        benchmark::RegisterBenchmark(model.stem().string().c_str(), checkModel, readFile(model),
                                     readFile(queryFile))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
