#pragma once
// Small Systems for the store tests, built through the runtime's own API, and zones written by hand.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "explore/keys.h"
#include "explore/passed_waiting_list.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/css.h"
#include "tests/runtime/hand_built_networks.h"
#include "zones/dbm.h"
#include "zones/dbmref.h"
#include "zones/fed.h"

namespace stest {

// A System with processes of the given numbers of locations, integer and meta variables, and clocks
// (the reference clock and the time clock included in `clocks`).
struct TestSystem {
    std::shared_ptr<System> system = std::make_shared<System>();
    std::vector<ProcessPtr> processes;

    TestSystem(const std::vector<size_t>& locationCounts, int integers, int metas, int clocks = 3) {
        size_t total = 0;
        for (size_t n : locationCounts) total += n;
        system->reserveLocations(total);
        std::vector<std::string> names;
        for (int c = 2; c < clocks; ++c) names.push_back("x" + std::to_string(c));
        rtest::addClocks(*system, names);
        for (int i = 0; i < integers; ++i)
            system->addStateVariable("i" + std::to_string(i), -100000, 100000, 0, false);
        for (int i = 0; i < metas; ++i)
            system->addStateMetaVariable("m" + std::to_string(i), -100000, 100000, 0);
        for (size_t p = 0; p < locationCounts.size(); ++p) {
            std::vector<std::string> locations;
            for (size_t k = 0; k < locationCounts[p]; ++k) locations.push_back("L" + std::to_string(k));
            processes.push_back(rtest::addProcess(*system, "P" + std::to_string(p), locations));
        }
    }

    uint32_t dimension() const { return uint32_t(system->clocks.size()); }

    // A pooled state in the given locations with the given variable values and an empty zone.
    SymbolicState* state(const std::vector<size_t>& positions, const std::vector<int32_t>& integers = {},
                         const std::vector<int32_t>& metas = {}) {
        SymbolicState* s = SymbolicState::create(system.get());
        for (size_t p = 0; p < processes.size(); ++p)
            s->setLocation(p, processes[p]->locations[p < positions.size() ? positions[p] : 0]);
        std::fill(s->integers.begin(), s->integers.end(), 0);
        std::fill(s->metas.begin(), s->metas.end(), 0);
        for (size_t i = 0; i < integers.size(); ++i) s->integers[i] = integers[i];
        for (size_t i = 0; i < metas.size(); ++i) s->metas[i] = metas[i];
        s->zone = dbm::fed_t(dimension());
        s->traceIndex = -1;
        s->storeKey = 0;
        return s;
    }
};

// Frees pooled states at the end of a test.
struct Recycler {
    std::vector<SymbolicState*> states;
    SymbolicState* operator()(SymbolicState* s) {
        states.push_back(s);
        return s;
    }
    ~Recycler() {
        for (SymbolicState* s : states) SymbolicState::recycle(s);
    }
};

// The zone of dimension n with x_i in [lo_i, hi_i] for the clocks 1..n-1 (hi < 0: no upper bound), closed.
inline dbm::dbmref_t box(uint32_t n, const std::vector<std::pair<int32_t, int32_t>>& bounds) {
    std::vector<dbm::rawbound_t> m(size_t(n) * n);
    dbm::initDbm(m.data(), n);
    for (uint32_t i = 1; i < n && i - 1 < bounds.size(); ++i) {
        m[i] = dbm::boundLE(-bounds[i - 1].first);
        if (bounds[i - 1].second >= 0) m[i * n] = dbm::boundLE(bounds[i - 1].second);
    }
    dbm::closeDbm(m.data(), n);
    return dbm::dbmref_t::fromMatrix(m.data(), n);
}

inline dbm::fed_t fedOf(const std::vector<dbm::dbmref_t>& zones, uint32_t n) {
    dbm::fed_t f(n);
    for (auto it = zones.rbegin(); it != zones.rend(); ++it) {
        dbm::fedlink_t* link = dbm::allocFedLink(nullptr);
        link->dbm = *it;
        f.pushFrontLink(link);
    }
    return f;
}

// The stage after a list: gives every state back to the pool at once.
struct Drop : pipeline::Sink<Successor> {
    bool put(Successor* s) override {
        SymbolicState::recycle(s->state);
        return true;
    }
};

// The stage after a list: keeps what it is given.
struct Collect : pipeline::Sink<Successor> {
    std::vector<SymbolicState*> states;
    bool put(Successor* s) override {
        states.push_back(s->state);
        return true;
    }
    void recycleAll() {
        for (SymbolicState* s : states) SymbolicState::recycle(s);
        states.clear();
    }
    ~Collect() override { recycleAll(); }
};

// A list over one store of a System, by default with one process of two locations, one integer variable
// per entry of `integers` and clocks as given, fed with states in location 1 and drained through
// get/load/commit. Every state is back in its pool at the end.
template <class List> struct ListDriver {
    TestSystem sys;
    std::shared_ptr<storage::DiscreteStorage> discrete;
    std::shared_ptr<CSS> store;
    Collect next;
    std::unique_ptr<List> list;
    Recycler keep;

    // A null list: the caller sets the list up.
    ListDriver(int integers, int clocks, List* created, int32_t orderCode = 0)
        : ListDriver(TestSystem({2}, integers, 0, clocks), created, orderCode) {}
    ListDriver(TestSystem system, List* created, int32_t orderCode = 0)
        : sys(std::move(system)), discrete(storage::createDiscreteStorage(sys.system, 1)),
          store(std::make_shared<CSS>(false, std::make_shared<base::DataAllocator>(), discrete)),
          list(created) {
        if (list) setUp(orderCode);
    }
    void setUp(int32_t orderCode) {
        list->notify(pipeline::key::STATE_ORDER, &orderCode);
        list->notify(pipeline::key::COLOR_STATE_SET, &store);
        list->notify(pipeline::key::SYSTEM, sys.system.get());
        list->connect(&next);
        list->init();
    }
    // Ends the list and answers whether every state went back to its pool.
    bool finish() {
        list.reset();
        next.recycleAll();
        for (SymbolicState* s : keep.states) SymbolicState::recycle(s);
        keep.states.clear();
        return sys.system->outstandingStates == 0;
    }
    SymbolicState* state(const std::vector<dbm::dbmref_t>& zones, const std::vector<int32_t>& integers = {}) {
        SymbolicState* s = sys.state({1}, integers);
        s->zone = fedOf(zones, sys.dimension());
        return s;
    }
    bool put(SymbolicState* s) {
        Successor item{s, nullptr, nullptr};
        return list->put(&item);
    }
    bool put(const std::vector<dbm::dbmref_t>& zones, const std::vector<int32_t>& integers = {}) {
        return put(state(zones, integers));
    }
    // The next waiting state, loaded and committed; null when none is left.
    SymbolicState* take(bool discard = false) {
        SymbolicStateReference* ref = nullptr;
        if (!list->get(&ref)) return nullptr;
        SymbolicState* s = keep(SymbolicState::create(sys.system.get()));
        ref->load(s);
        ref->commit(discard);
        return s;
    }
};

// One clock besides the reference and the time clock: lo <= x <= hi.
inline dbm::dbmref_t interval(int32_t lo, int32_t hi) {
    return box(3, {{lo, hi}});
}

} // namespace stest
