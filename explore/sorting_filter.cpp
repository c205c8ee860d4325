#include "explore/sorting_filter.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/symbolic_state.h"

namespace {

// Hands every buffered successor on in the order given, emptying the buffer first so that an exception
// of a later stage leaves only the successors not yet handed on to recycle.
template <class Buffer, class Get> void handOn(Buffer& buffer, pipeline::Sink<Successor>* next, Get get) {
    Buffer taken;
    taken.swap(buffer);
    size_t handed = 0;
    try {
        for (; handed < taken.size(); ++handed) next->put(&get(taken[handed]));
    } catch (...) {
        for (++handed; handed < taken.size(); ++handed) SymbolicState::recycle(get(taken[handed]).state);
        throw;
    }
    taken.clear();
    // Keep the room for the next state.
    if (buffer.empty()) buffer.swap(taken);
}

// The successor as the buffer keeps it: its transition lives only as long as the stage that made it.
Successor kept(const Successor& item) {
    Successor copy = item;
    copy.transition = internTransition(item.transition);
    return copy;
}

} // namespace

// ---- RandomSortingFilter ----

RandomSortingFilter::~RandomSortingFilter() {
    release();
}

void RandomSortingFilter::release() {
    for (Successor& s : buffer) SymbolicState::recycle(s.state);
    buffer.clear();
}

bool RandomSortingFilter::put(Successor* item) {
    if (item == nullptr) return true;
    buffer.push_back(kept(*item));
    return true;
}

bool RandomSortingFilter::after(bool answer) {
    const size_t n = buffer.size();
    for (size_t i = 1; i < n; ++i) {
        const size_t j = static_cast<size_t>(std::rand()) % (i + 1);
        if (j != i) std::swap(buffer[i], buffer[j]);
    }
    handOn(buffer, next, [](Successor& s) -> Successor& { return s; });
    return answer;
}

// ---- CostSortingFilter ----

CostSortingFilter::~CostSortingFilter() {
    release();
}

void CostSortingFilter::release() {
    for (Entry& e : buffer) SymbolicState::recycle(e.successor.state);
    buffer.clear();
}

void CostSortingFilter::notify(const char* key, const void* value) {
    if (key == pipeline::key::PRUNING) cost = reinterpret_cast<CostFunction>(const_cast<void*>(value));
}

bool CostSortingFilter::put(Successor* item) {
    if (item == nullptr) return true;
    const int32_t random = std::rand();
    const int32_t c = cost != nullptr ? cost(item->state) : 0;
    buffer.push_back({c, random, kept(*item)});
    return true;
}

bool CostSortingFilter::after(bool answer) {
    std::sort(buffer.begin(), buffer.end(), [](const Entry& a, const Entry& b) {
        return a.cost < b.cost || (a.cost == b.cost && a.random < b.random);
    });
    // The most expensive first: a stack then takes the cheapest first.
    std::reverse(buffer.begin(), buffer.end());
    handOn(buffer, next, [](Entry& e) -> Successor& { return e.successor; });
    return answer;
}

pipeline::Connectable* createRandomSortingFilter(const FilterConfiguration*) {
    return new RandomSortingFilter();
}

pipeline::Connectable* createCostSortingFilter(const FilterConfiguration*) {
    return new CostSortingFilter();
}
