// Strategy files read back: parsing a generated document of some hundred megabytes from a file (bytes per
// second, and the peak resident memory the parse added per byte of the file), and one decision of a
// strategy loaded from a document of 10^4 or 10^6 situations (one integer feature, four edges and WAIT),
// with the allocations per decision.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/learning_game.h"
#include "common/random.h"
#include "compiler/compiler.h"
#include "learning/simple_tree.h"
#include "learning/simple_tree_strategy.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "typecheck/loading.h"

namespace {

// Writes a strategy document of `keys` situations (k = 0, 1, ...) over the actions to a file, in the
// layout the engine writes, a situation at a time.
void writeDocument(const std::string& path, const std::vector<std::string>& actions, int64_t keys) {
    std::ofstream out(path);
    out << "{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{";
    for (size_t i = 0; i < actions.size(); ++i)
        out << (i ? "," : "") << "\n\t\t\"" << i << "\":\"" << actions[i] << "\"";
    out << "\n\t},\"statevars\":[\n\t\t\"k\"\n\t],\"pointvars\":[\n\t],\"locationnames\":{\n\t},"
           "\"regressors\":{";
    for (int64_t k = 0; k < keys; ++k) {
        out << (k ? "," : "") << "\n\t\t\"(" << k
            << ")\":\n\t\t\t{\"type\":\"point->act->val\",\"representation\":\"simpletree\",\"minimize\":0,"
               "\"regressor\":\n\t\t\t\t{";
        for (size_t a = 0; a < actions.size(); ++a)
            out << (a ? "," : "") << "\n\t\t\t\t\t\"" << a << "\":" << 1 + (k + int64_t(a)) % 7;
        out << "\n\t\t\t\t}\n\t\t\t}";
    }
    out << "\n\t}\n}";
    if (!out.good()) throw std::runtime_error("cannot write " + path);
}

std::string temporary(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()) + ".json"))
        .string();
}

size_t residentBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

size_t peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return size_t(usage.ru_maxrss) * 1024;
}

// The game with the texts of its actions, WAIT last.
struct Game : bench::DecisionGame {
    std::vector<std::string> actions;

    Game() {
        for (const EdgePtr& e : system->findProcess("Player")->edges) {
            std::ostringstream text;
            e->print(text, 0);
            actions.push_back(text.str());
        }
        actions.push_back("WAIT");
    }
};

void parse(benchmark::State& s) {
    const Game game;
    const std::string path = temporary("kavrel_parse");
    // About 176 bytes per situation.
    writeDocument(path, game.actions, s.range(0) * 1000000 / 176);
    const size_t bytes = std::filesystem::file_size(path);
    const size_t before = residentBytes();
    uint64_t regressors = 0;
    for (auto _ : s) {
        std::ifstream in(path);
        const SimpleTree tree = SimpleTree::parse(in, false, false, 0.0);
        regressors = tree.actions().size();
        benchmark::DoNotOptimize(regressors);
    }
    s.SetBytesProcessed(int64_t(bytes) * int64_t(s.iterations()));
    s.counters["file MB"] = double(bytes) / 1e6;
    s.counters["peak/file"] = double(peakResidentBytes() - before) / double(bytes);
    std::remove(path.c_str());
}
BENCHMARK(parse)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond);

void chooseEdge(benchmark::State& s) {
    const int64_t keys = s.range(0);
    Game game;
    const std::string path = temporary("kavrel_choose");
    writeDocument(path, game.actions, keys);
    std::shared_ptr<SimpleTreeStrategy> strategy;
    {
        std::ifstream in(path);
        strategy =
            SimpleTreeStrategy::load(game.system.get(), in, {game.system->findVariable("k")}, {}, {"k"}, {});
    }
    std::remove(path.c_str());
    Variable* k = game.system->findVariable("k").get();
    // Situations visited in a scattered order, so that the look-ups do not walk the table's memory.
    RandomEngine random(1);
    std::vector<int32_t> visits(4096);
    for (int32_t& v : visits) v = int32_t(random.uniformUpTo(uint32_t(keys - 1)));
    ConcreteEvalContext context(game.state.get());
    size_t i = 0;
    strategy->chooseEdge(*game.state, 0); // the scratch lists take their size
    const uint64_t startAllocations = counted::allocations;
    for (auto _ : s) {
        k->setValue(context, visits[i++ & 4095], nullptr);
        benchmark::DoNotOptimize(strategy->chooseEdge(*game.state, 0).edge);
    }
    s.counters["allocations/decision"] =
        double(counted::allocations - startAllocations) / double(s.iterations());
    s.counters["candidates"] = double(strategy->candidateActions(*game.state).candidates.size());
}
BENCHMARK(chooseEdge)->Arg(10000)->Arg(1000000)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
