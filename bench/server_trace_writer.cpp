// Writing a long symbolic trace (the "trace" member of a query result) into a stream that discards it, and
// the whole reply of a simulation of many runs as the command writes it, in bytes per second.
#include "server/result_encoding.h"

#include "server/reply_buffer.h"
#include "smc/records.h"

#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "tests/runtime/hand_built_networks.h"
#include "zones/dbm.h"

#include <benchmark/benchmark.h>

#include <ostream>
#include <random>

namespace {

struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void BM_WriteSymbolicTrace(benchmark::State& state) {
    System system;
    rtest::addClocks(system, {"x", "y"});
    system.addStateVariable("v", 0, 100, 0, false);
    auto process = rtest::addProcess(system, "P", {"A", "B"});
    auto edge = rtest::addEdge(*process, 0, 1);
    edge->selectBindings.push_front({0, {}});
    Edge* const tuple[] = {edge.get(), nullptr};
    const Transition step = internTransition(tuple);

    std::shared_ptr<Path> last;
    for (int64_t k = 0; k < state.range(0); ++k) {
        SymbolicState* s = system.initialSymbolicState();
        s->zone.assignUniverse();
        s->zone.constrainDiff(2, 0, dbm::boundLE(static_cast<int32_t>(k)));
        last = std::make_shared<Path>(last, step, s);
    }
    NullBuffer sink;
    std::ostream out(&sink);
    out.setf(std::ios::scientific, std::ios::floatfield);
    out.precision(18);
    json_writer writer(out);
    for (auto _ : state) {
        writer.begin_object();
        protocol::writeSymbolicTrace(writer, last);
        writer.end_object();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteSymbolicTrace)->Arg(1000)->Arg(10000);

// Counts what is written and discards it.
struct CountingBuffer : std::streambuf {
    int overflow(int c) override {
        ++bytes;
        return c;
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        bytes += n;
        return n;
    }
    int64_t bytes = 0;
};

// The reply to simulate[<=10; N]{v} of N runs with four points each (the value steps once), about 300 bytes
// a run: the reply of an interrupted simulation of half a million runs is some 150 MB.
void BM_WriteSimulateReply(benchmark::State& state) {
    auto simulation = std::make_shared<SimulationJob>();
    simulation->variables.resize(1);
    simulation->variables[0].name = "v";
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> at(0, 10);
    for (int64_t run = 0; run < state.range(0); ++run) {
        const double step = at(random);
        simulation->variables[0].runs.push_back(DataSet{{{0, 0}, {step, 0}, {step, 1}, {10, 1}}});
    }
    StatisticalResult statistical;
    statistical.status = 5;
    PlotRecord plot;
    plot.kind = 7;
    plot.simulation = simulation;
    plot.axisTitle = "time";
    statistical.plots.push_back(std::move(plot));
    const QueryResult result = std::move(statistical);

    CountingBuffer sink;
    std::ostream out(&sink);
    out.setf(std::ios::scientific, std::ios::floatfield);
    out.precision(18);
    json_writer writer(out);
    for (auto _ : state) {
        writeSuccessReply(writer, [&](json_writer& value) {
            value.begin_object();
            write_result(value, result);
            value.end_object();
        });
    }
    state.SetBytesProcessed(sink.bytes);
    state.counters["reply MB"] =
        static_cast<double>(sink.bytes) / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WriteSimulateReply)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
