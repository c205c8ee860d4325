// Whole symbolic checks of the generated models of bench/whole_process.py, in the process, with the
// engine's own state counts: "stored" is the number of states in the passed/waiting list when the search
// ends (for a control query the number of game-graph entries), "explored" the number of states (keys) taken
// out of waiting and expanded. The checker is the game model checker that the engine session uses.
//
// Write the models first: bench/whole_process.py --write DIR [--only ...] [--sizes ...]; then run
// KAVREL_BENCH_MODELS=DIR build/release/bench/bench_check_models. Each DIR/<family>-<N>.xml with its
// queries in DIR/<family>-<N>.q (and its options in DIR/<family>-<N>.opt, if any) becomes one benchmark.
// KAVREL_BENCH_OPTIONS gives the checker's options as setOptions takes them ("--search-order 1", for
// instance). KAVREL_BENCH_OPTIONS may hold an option string (as setOptions takes it) for every check.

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

// The options of every check, then the model's own (its .opt file).
VerificationOptions optionsFor(const std::string& own) {
    VerificationOptions options;
    if (const char* text = std::getenv("KAVREL_BENCH_OPTIONS")) parseOptionString(options, text);
    if (!own.empty()) parseOptionString(options, own.c_str());
    return options;
}

// One check of the query in the checker; a query the engine refuses throws with its message. The builder
// is the checker's for all its queries, as in a session: it knows the strategies declared before.
Counts checkQuery(ZerkModelChecker& checker, PropertyBuilder& builder, ZOLT::Document& document,
                  const std::string& query) {
    builder.parse(query.c_str());
    if (!document.errors.empty() || builder.getProperties().empty())
        throw std::runtime_error("query not parsed: " + query);
    auto job = std::make_shared<CountingJob>(std::move(builder.getProperties().back()));
    builder.releaseProperties();
    job->telemetry = std::make_shared<DefaultTelemetryCollector>();
    checker.check(job);
    if (!document.errors.empty()) throw std::runtime_error("check error: " + document.errors.front().message);
    Counts counts;
    if (const TelemetryRecord* size = job->telemetry->find("Size"))
        counts.stored = size->provider->getStatistic(size->id);
    counts.explored = job->explored;
    counts.verdict = job->status;
    return counts;
}

// The queries are the lines of the query file: the last one is timed, those before it (the synthesis of
// the strategy it runs under, say) are checked first in the same checker without the clock.
void checkModel(benchmark::State& state, const std::string& xml, const std::string& queries,
                const std::string& own) {
    std::vector<std::string> lines;
    std::istringstream text(queries);
    for (std::string line; std::getline(text, line);)
        if (!line.empty()) lines.push_back(line);
    Counts counts;
    for (auto _ : state) {
        try {
            state.PauseTiming();
            ZOLT::Document document;
            loadXmlModelBuffer(xml.c_str(), document, true, {});
            if (!document.errors.empty())
                throw std::runtime_error("model error: " + document.errors.front().message);
            auto checker = std::make_shared<ZerkModelChecker>(&document, optionsFor(own));
            checker->initialise();
            auto builder = checker->createPropertyBuilder();
            for (size_t k = 0; k + 1 < lines.size(); ++k) checkQuery(*checker, *builder, document, lines[k]);
            state.ResumeTiming();
            if (lines.empty()) throw std::runtime_error("no query");
            counts = checkQuery(*checker, *builder, document, lines.back());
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
        std::filesystem::path queryFile = model, optionFile = model;
        queryFile.replace_extension(".q");
        optionFile.replace_extension(".opt");
        const std::string own = std::filesystem::exists(optionFile) ? readFile(optionFile) : "";
        benchmark::RegisterBenchmark(model.stem().string().c_str(), checkModel, readFile(model),
                                     readFile(queryFile), own)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
