// A whole reachability search over a hand-built Fischer protocol of N processes (bench argument), with the
// registry's stages and a small hashing store written here, so that the figure is the exploration side's
// share of a search: transition enumeration, copies, guards, updates, delay, extrapolation.

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "explore/filter_configuration.h"
#include "explore/job_progress_filter.h"
#include "explore/reachability.h"
#include "runtime/clock_constraints.h"
#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "tests/explore/fischer.h"

namespace {

using namespace pipeline;

// Discrete part -> stored zones; new states are waiting in FIFO order.
struct HashStore : PassedWaitingList, SymbolicStateReference {
    struct Key {
        std::vector<int32_t> values;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        size_t operator()(const Key& k) const {
            size_t h = 1469598103934665603ull;
            for (int32_t v : k.values) h = (h ^ static_cast<uint32_t>(v)) * 1099511628211ull;
            return h;
        }
    };
    ~HashStore() override { clear(); }
    static Key keyOf(const SymbolicState* s) {
        Key k;
        for (Location* l : s->locations) k.values.push_back(static_cast<int32_t>(l->id));
        k.values.insert(k.values.end(), s->integers.begin(), s->integers.end());
        return k;
    }
    bool put(Successor* item) override {
        SymbolicState* s = item->state;
        auto& zones = table[keyOf(s)];
        for (SymbolicState* p : zones)
            if (s->zone.isSubsetOf(p->zone)) {
                SymbolicState::recycle(s);
                return false;
            }
        zones.push_back(s->clone());
        waiting.push_back(zones.back());
        ++states;
        // A stored state counts as accepted, whatever the stages after the store answer.
        next->put(item);
        return true;
    }
    bool get(SymbolicStateReference** out) override {
        if (at == waiting.size()) return false;
        current = waiting[at++];
        *out = this;
        return true;
    }
    void load(SymbolicState* s) override { *s = *current; }
    void commit(bool) override {}
    size_t size() override { return waiting.size() - at; }
    Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
    void clear() override {
        for (auto& [k, zones] : table)
            for (SymbolicState* s : zones) SymbolicState::recycle(s);
        table.clear();
        waiting.clear();
        at = 0;
    }
    std::unordered_map<Key, std::vector<SymbolicState*>, Hash> table;
    std::vector<SymbolicState*> waiting;
    size_t at = 0;
    SymbolicState* current = nullptr;
    int64_t states = 0;
};

struct Drop : Sink<Successor> {
    bool put(Successor* item) override {
        if (item) SymbolicState::recycle(item->state);
        return true;
    }
};

void fischer(benchmark::State& st) {
    xt::Fischer model(static_cast<int>(st.range(0)));
    int64_t states = 0;
    for (auto _ : st) {
        FilterConfiguration config;
        HashStore* store = nullptr;
        config.set(name::PASSED_WAITING_LIST, [&store](const FilterConfiguration*) -> Connectable* {
            auto* made = new HashStore();
            if (store == nullptr) store = made;
            return made;
        });
        // Lower/upper bounds per location, as the model checker chooses for such a model.
        config.alias(name::EXTRAPOLATION_FILTER, name::LU_LOCAL_EXTRAPOLATION_FILTER);
        std::unique_ptr<ReachabilityFilter> search(
            dynamic_cast<ReachabilityFilter*>(config.create(name::REACHABILITY_FILTER)));
        search->notify(key::SYSTEM, model.system.get());
        auto never = std::make_shared<Constant>(0);
        search->notify(key::EXPRESSION, never.get());
        Drop sink;
        search->connect(&sink);
        search->init();
        Successor initial{model.system->initialSymbolicState(), emptyTransition(), nullptr};
        search->put(&initial);
        search->cleanup();
        states = store->states;
    }
    st.counters["states"] = static_cast<double>(states);
}
BENCHMARK(fischer)->DenseRange(4, 8)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
