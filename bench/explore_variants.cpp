// The search variants' stages on compiled models: a priority flush of 20 pending transitions against the
// plain copy stage, canonising a state of a size-6 scalar set against copying it, splitting a broadcast
// with 4 partially guarded receivers against the plain successor step, and the property stage on the
// mutual exclusion of 10 processes against evaluating the query itself. Allocations are counted per
// operation.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "compiler/compiler.h"
#include "explore/copy_filters.h"
#include "explore/priority_filter.h"
#include "explore/successor_filter.h"
#include "explore/successor_filter_broadcast.h"
#include "explore/symmetry_filter.h"
#include "explore/transition_filter.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "typecheck/loading.h"

namespace {

struct Model {
    ZOLT::Document document;
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
    explicit Model(const std::string& text) {
        if (!loadTextModelBuffer(text.c_str(), document, true)) throw std::runtime_error("model error");
        compiler = std::make_unique<Compiler>(&document);
        system = compiler->compile(0);
        system->prepare();
    }
    // The initial state with every clock free of the others.
    SymbolicState* freeState() const {
        SymbolicState* s = system->initialSymbolicState();
        s->zone.assignUniverse();
        return s;
    }
};

struct Counter : pipeline::Sink<Successor> {
    bool put(Successor* item) override {
        if (item == nullptr) return true;
        ++count;
        SymbolicState::recycle(item->state);
        return true;
    }
    int64_t count = 0;
};

void report(benchmark::State& st, uint64_t allocations, int64_t items) {
    const auto n = static_cast<double>(st.iterations());
    st.counters["allocs/op"] = static_cast<double>(allocations) / n;
    st.counters["items/op"] = static_cast<double>(items) / n;
}

// Twenty processes with one internal step each: the ten of higher priority have guards that leave part of
// the zone to the ten of lower priority.
std::string twentyPending() {
    std::string text, high, low;
    for (int k = 0; k < 10; ++k) {
        const std::string i = std::to_string(k);
        text += "process H" + i + "() { clock x; state A; init A; trans A -> A { guard x > " + i + "; }; }\n";
        text += "process L" + i + "() { state A; init A; trans A -> A {}; }\n";
        high += (k == 0 ? "H" : ", H") + i;
        low += (k == 0 ? "L" : ", L") + i;
    }
    return text + "system " + low + " < " + high + ";";
}

// Enumerates the transitions of copies of the model's free state into the stages, in order, and counts
// what leaves the last one.
void enumerateInto(benchmark::State& st, const Model& model,
                   std::initializer_list<pipeline::Filter<Successor, Successor>*> stages) {
    TransitionFilter transitions;
    Counter sink;
    pipeline::Generator<Successor>* out = &transitions;
    for (pipeline::Filter<Successor, Successor>* stage : stages) {
        out->connect(stage);
        out = stage;
    }
    out->connect(&sink);
    transitions.notify(pipeline::key::SYSTEM, model.system.get());
    transitions.init();
    for (pipeline::Filter<Successor, Successor>* stage : stages) {
        stage->notify(pipeline::key::SYSTEM, model.system.get());
        stage->init();
    }
    SymbolicState* source = model.freeState();
    const uint64_t before = counted::allocations;
    for (auto _ : st) transitions.put(source->clone());
    report(st, counted::allocations - before, sink.count);
    SymbolicState::recycle(source);
}

template <class Copy> void flush(benchmark::State& st) {
    Model model(twentyPending());
    Copy copy;
    enumerateInto(st, model, {&copy});
}
BENCHMARK_TEMPLATE(flush, LazyCopyFilter);
BENCHMARK_TEMPLATE(flush, PriorityFilter);

// Fischer's protocol over a size-6 scalar set, in a state where the processes stand in different locations
// with clocks apart.
struct Canonising {
    Model model{
        "typedef scalar[6] pid_t; bool taken; pid_t id;\n"
        "process P(const pid_t pid) { clock x; state A, req { x <= 2 }, wait, cs; init A;\n"
        "  trans A -> req { guard !taken; assign x = 0; }, req -> wait { assign x = 0, id = pid, taken = "
        "true; },\n"
        "        wait -> cs { guard x > 2 && taken && id == pid; }, cs -> A { assign taken = false; }; }\n"
        "system P;"};
    SymbolicState* source = nullptr;
    SymmetryFilter filter;
    Canonising() {
        filter.notify(pipeline::key::SCALARSET_INFO, &model.compiler->getScalarsetInfo());
        filter.notify(pipeline::key::SYSTEM, model.system.get());
        filter.init();
        source = model.system->initialSymbolicState();
        const char* locations[] = {"cs", "A", "wait", "req", "wait", "A"};
        for (size_t p = 0; p < 6; ++p) {
            const Process& process = *model.system->processes[p];
            for (Location* l : process.locations)
                if (l != nullptr && l->name == locations[p]) source->setLocation(p, l);
            source->zone.assignClockValue(static_cast<uint32_t>(2 + p), static_cast<int32_t>(7 - p));
        }
        source->integers[1] = 4; // id names P(4)
    }
    ~Canonising() { SymbolicState::recycle(source); }
};

// Copies the state into a work state, and canonises the copy unless `copyOnly`.
template <bool copyOnly> void canonise(benchmark::State& st) {
    Canonising c;
    SymbolicState* work = c.source->clone();
    const uint64_t before = counted::allocations;
    for (auto _ : st) {
        work->copyFrom(*c.source);
        work->zone = c.source->zone;
        if (!copyOnly) c.filter.canonize(work);
        benchmark::DoNotOptimize(work);
    }
    report(st, counted::allocations - before, 0);
    SymbolicState::recycle(work);
}
BENCHMARK_TEMPLATE(canonise, true)->Name("copyState");
BENCHMARK_TEMPLATE(canonise, false)->Name("canonise");

// A sender and four receivers whose clocks are free of one another: every set of receivers holds in part
// of the zone, sixteen successors.
std::string fourReceivers() {
    std::string text = "broadcast chan c;\nprocess S() { state A; init A; trans A -> A { sync c!; }; }\n";
    for (int k = 0; k < 4; ++k)
        text += "process R" + std::to_string(k) +
                "() { clock y; state A; init A; trans A -> A { guard y < 1; sync c?; }; }\n";
    return text + "system S, R0, R1, R2, R3;";
}

template <class Successors> void successors(benchmark::State& st) {
    Model model(fourReceivers());
    LazyCopyFilter copy;
    Successors successor;
    enumerateInto(st, model, {&copy, &successor});
}
BENCHMARK_TEMPLATE(successors, SuccessorFilter);
BENCHMARK_TEMPLATE(successors, SuccessorFilterBroadcast);

// Fischer's protocol of 10 processes with the query that no two are in the critical section, over 4,096
// states whose locations vary as a search meets them: none or one process in cs, the others spread over
// A, req and wait.
struct MutualExclusion {
    static constexpr int N = 10;
    Model model{fischer()};
    ExpressionPtr query;
    std::vector<SymbolicState*> states;
    MutualExclusion() {
        std::string text;
        for (int i = 1; i <= N; ++i)
            for (int j = i + 1; j <= N; ++j)
                text += std::string(text.empty() ? "" : " || ") + "(P" + std::to_string(i) + ".cs && P" +
                        std::to_string(j) + ".cs)";
        const ZOLT::expression_t parsed = parseExpression(("!(" + text + ")").c_str(), model.document, true);
        query = model.compiler->compilePredicate(parsed, nullptr);
        uint32_t seed = 12345;
        const char* spread[] = {"A", "req", "wait"};
        for (int k = 0; k < 4096; ++k) {
            SymbolicState* s = model.freeState();
            for (int p = 0; p < N; ++p) {
                seed = seed * 1664525u + 1013904223u;
                const std::string name = p == k % 11 ? "cs" : spread[(seed >> 16) % 3];
                for (Location* l : model.system->processes[p]->locations)
                    if (l != nullptr && l->name == name) s->setLocation(p, l);
            }
            states.push_back(s);
        }
    }
    ~MutualExclusion() {
        for (SymbolicState* s : states) SymbolicState::recycle(s);
    }
    static std::string fischer() {
        std::string text =
            "int id;\n"
            "process P(const int pid) { clock x; state A, req { x <= 2 }, wait, cs; init A;\n"
            "  trans A -> req { guard id == 0; assign x = 0; }, req -> wait { assign x = 0, id = "
            "pid; },\n"
            "        wait -> cs { guard x > 2 && id == pid; }, cs -> A { assign id = 0; }; }\n";
        std::string system;
        for (int i = 1; i <= N; ++i) {
            text += "P" + std::to_string(i) + " = P(" + std::to_string(i) + ");\n";
            system += (i == 1 ? "P" : ", P") + std::to_string(i);
        }
        return text + "system " + system + ";";
    }
};

// The query evaluated on each state, as the property stage did for every new state.
void queryEvaluate(benchmark::State& st) {
    MutualExclusion m;
    size_t k = 0, held = 0;
    for (auto _ : st) {
        SymbolicEvalContext ctx(m.states[k]);
        held += m.query->evaluate(ctx) != 0 ? 1 : 0;
        k = (k + 1) % m.states.size();
    }
    st.counters["held"] = static_cast<double>(held) / static_cast<double>(st.iterations());
}
BENCHMARK(queryEvaluate);

// The property stage on copies of the states (the copy is the baseline's clone row).
template <bool filter> void queryStage(benchmark::State& st) {
    MutualExclusion m;
    QueryFilter stage;
    Counter sink;
    stage.connect(&sink);
    stage.notify(pipeline::key::EXPRESSION, m.query.get());
    size_t k = 0;
    for (auto _ : st) {
        Successor item{m.states[k]->clone(), emptyTransition(), nullptr};
        if (filter)
            stage.put(&item);
        else
            sink.put(&item);
        k = (k + 1) % m.states.size();
    }
    st.counters["held"] = static_cast<double>(sink.count) / static_cast<double>(st.iterations());
}
BENCHMARK_TEMPLATE(queryStage, false)->Name("queryStageCloneOnly");
BENCHMARK_TEMPLATE(queryStage, true)->Name("queryStage");

} // namespace

BENCHMARK_MAIN();
