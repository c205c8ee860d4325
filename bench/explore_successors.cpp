// Transition enumeration and the successor chain over a hand-built network of 10 processes that talk over
// one-to-one and broadcast channels. Baseline: cloning and recycling the source state alone.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/runtime_expressions.h"
#include "explore/copy_filters.h"
#include "explore/delay_filter.h"
#include "explore/successor_filter.h"
#include "explore/transition_filter.h"
#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {

using benchruntime::Bound;
using benchruntime::constant;
using benchruntime::Reset;

// Ten processes with a clock each; every process sends on its one-to-one channel to its neighbour,
// receives from the other neighbour, takes an internal step, and the even ones broadcast to the odd ones.
struct Network {
    std::shared_ptr<System> system = std::make_shared<System>();
    static constexpr int N = 10;
    Network() {
        // These two clocks come first, so the clock of process p has index 2 + p, which the
        // invariants, the guards and state() rely on. Clock 0 serves as the zero in the difference
        // bounds.
        system->addClockVariable("#t(0)", 0, false, false);
        system->addClockVariable("#time", 0, false, false);
        for (int p = 0; p < N; ++p) system->addClockVariable("x" + std::to_string(p), 0, false, false);
        for (int p = 0; p < N; ++p) system->addChannel(false, false, "c" + std::to_string(p));
        // Added after the ten c channels, whose numbers the edges below take to be 1 to 10 in the
        // order of p.
        const int b = static_cast<int>(system->addChannel(false, true, "b"));
        for (int p = 0; p < N; ++p) {
            auto process = std::make_shared<Process>(2);
            process->name = "P" + std::to_string(p);
            system->addProcess(process, false);
            for (int l = 0; l < 2; ++l)
                process->setLocation(
                    l, system->locations.addLocation(p, l, "L", noPosition(), false, false, false));
            process->initialLocation = process->locations[0];
            const auto clock = static_cast<uint32_t>(2 + p);
            process->locations[0]->invariant = std::make_shared<Bound>(clock, 0, dbm::boundLE(10));
            // Sync 0 is an internal step, a positive number sends on that channel and its negative
            // receives. Every edge loops on location 0, so location 1 is never entered.
            auto edge = [&](int sync, ExpressionPtr guard) {
                auto e = std::make_shared<Edge>();
                e->source = process->locations[0];
                e->target = process->locations[0];
                e->setSync(constant(sync), {{sync, sync}}, ZOLT::expression_t());
                e->setGuard(constant(1), guard, ZOLT::expression_t());
                e->setUpdate(std::make_shared<Reset>(clock), ZOLT::expression_t());
                process->pendingEdges.push_back(e);
            };
            // The bound says 0 - clock <= -3, that is clock >= 3; the send below needs clock >= 1
            // in the same way.
            edge(0, std::make_shared<Bound>(0, clock, dbm::boundLE(-3)));
            edge(p + 1, std::make_shared<Bound>(0, clock, dbm::boundLE(-1)));
            // Receives from the previous process in the ring: p = 3 gives -3, the channel of
            // process 2, and p = 0 wraps round to -10, the channel of process 9.
            edge(-(((p + N - 1) % N) + 1), constant(1));
            edge(p % 2 == 0 ? b : -b, constant(1));
        }
        system->prepare();
    }
    // Replaces the initial zone by all clock values with the process clocks at most 10, as the
    // invariants ask, so that the guards clock >= 1 and clock >= 3 can be met. The caller has to
    // recycle the state.
    SymbolicState* state() {
        SymbolicState* s = system->initialSymbolicState();
        s->zone.assignUniverse();
        for (int p = 0; p < N; ++p) s->zone.constrainDiff(static_cast<uint32_t>(2 + p), 0, dbm::boundLE(10));
        return s;
    }
};

struct Counter : pipeline::Sink<Successor> {
    bool put(Successor* item) override {
        if (item == nullptr) return true;
        ++count;
        // Without recycleAll a state is given back only with the item whose transition is empty,
        // and the other items leave theirs alone. successorChain sets recycleAll, since behind its
        // copy filter the states arriving here are the sink's to give back.
        if (recycleAll || isEmptyTransition(item->transition)) SymbolicState::recycle(item->state);
        return true;
    }
    bool recycleAll = false;
    int64_t count = 0;
};

void baseline(benchmark::State& st) {
    Network net;
    SymbolicState* source = net.state();
    for (auto _ : st) SymbolicState::recycle(source->clone());
    SymbolicState::recycle(source);
}
BENCHMARK(baseline);

void enumerate(benchmark::State& st) {
    Network net;
    TransitionFilter filter;
    Counter sink;
    filter.notify(pipeline::key::SYSTEM, net.system.get());
    filter.connect(&sink);
    filter.init();
    SymbolicState* source = net.state();
    // The filter gets a clone each time, so the source stays the same for all iterations and is
    // recycled once after them.
    for (auto _ : st) filter.put(source->clone());
    // The sink counts over the whole run, so this is the mean per source state; an item with the
    // empty transition is counted too.
    st.counters["transitions/state"] = static_cast<double>(sink.count) / static_cast<double>(st.iterations());
    SymbolicState::recycle(source);
}
BENCHMARK(enumerate);

void successorChain(benchmark::State& st) {
    Network net;
    TransitionFilter transitions;
    LazyCopyFilter copy;
    SuccessorFilter successor;
    DelayFilter delay;
    Counter sink;
    sink.recycleAll = true;
    transitions.notify(pipeline::key::SYSTEM, net.system.get());
    // The stages are linked in the order a state takes: enumerate the transitions, copy, apply the
    // transition, delay, count. Linking and init() come before the first put().
    transitions.connect(&copy);
    copy.connect(&successor);
    successor.connect(&delay);
    delay.connect(&sink);
    transitions.init();
    copy.init();
    SymbolicState* source = net.state();
    for (auto _ : st) transitions.put(source->clone());
    st.counters["successors/state"] = static_cast<double>(sink.count) / static_cast<double>(st.iterations());
    SymbolicState::recycle(source);
}
BENCHMARK(successorChain);

} // namespace

BENCHMARK_MAIN();
