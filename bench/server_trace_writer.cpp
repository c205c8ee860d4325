// Writing a long symbolic trace (the "trace" member of a query result) into a stream that discards it.
#include "server/result_encoding.h"

#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "tests/runtime/helpers.h"
#include "zones/dbm.h"

#include <benchmark/benchmark.h>

#include <ostream>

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

} // namespace

BENCHMARK_MAIN();
