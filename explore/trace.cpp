/*
 * Stores the paths of a search as records that point to their parents, and turns them into cursors
 * over transitions. TraceStoreFilter takes the state's old trace index as the parent of the new
 * record and writes the new index in its place. createTrace climbs the parent links and fills the
 * step list from the front, so the steps come out in forward order.
 */
#include "explore/trace.h"

#include "common/exceptions.h"
#include "runtime/symbolic_state.h"

#include "runtime/transition.h"

#include <algorithm>
#include <utility>

Transition NullTrace::current() {
    Edge* const end[] = {nullptr};
    return internTransition(end);
}

ConcatTrace::ConcatTrace(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second)
    : first(std::move(first)), second(std::move(second)) {
    reset();
}

// Leaves walked on a part that has a step under its cursor, or null. The second test also covers a
// move made by the first, so an empty second part ends the walk in the same call.
void ConcatTrace::skipEnded() {
    if (walked == first && first->atEnd()) {
        walked = second;
        second->reset();
    }
    if (walked == second && second->atEnd()) walked = nullptr;
}

void ConcatTrace::reset() {
    walked = first;
    first->reset();
    skipEnded();
}

void ConcatTrace::next() {
    if (!walked) return;
    walked->next();
    skipEnded();
}

int ConcatTrace::size() {
    return first->size() + second->size();
}

Transition ConcatTrace::current() {
    return walked->current();
}

bool ConcatTrace::atEnd() {
    return walked == nullptr;
}

std::shared_ptr<Trace> concatTraces(const std::shared_ptr<Trace>& first,
                                    const std::shared_ptr<Trace>& second) {
    if (!first || first->size() == 0) return second;
    if (!second || second->size() == 0) return first;
    return std::make_shared<ConcatTrace>(first, second);
}

int32_t MemoryTraceStore::append(Transition data, int32_t parent) {
    auto found = numbers.find(data);
    if (found == numbers.end()) {
        // Making room first keeps push_back from reallocating, so that a failed allocation cannot
        // leave a number in the map without its transition.
        transitions.reserve(transitions.size() + 1);
        found = numbers.emplace(data, uint32_t(transitions.size())).first;
        transitions.push_back(data);
    }
    // Appending a, b and a again gives the data 0, 1, 0 under the indices 0, 1, 2.
    records.push_back({found->second, parent});
    return static_cast<int32_t>(records.size() - 1);
}

void MemoryTraceStore::removeLast() {
    if (!records.empty()) records.pop_back();
}

std::shared_ptr<Trace> MemoryTraceStore::createTrace(int32_t index) {
    if (index < 0) return std::make_shared<NullTrace>();
    if (static_cast<size_t>(index) >= records.size())
        throw Bug("Invalid arguments in call to MemoryTraceStore::createTrace");
    auto trace = std::make_shared<MTSTrace>();
    // The root's own transition is left out: with parents -1, 0, 1, index 2 gives the steps of
    // records 1 and 2, and index 0 gives none.
    for (int32_t i = index; records[static_cast<size_t>(i)].parent != -1;
         i = records[static_cast<size_t>(i)].parent)
        trace->steps.push_front(transitions[records[static_cast<size_t>(i)].data]);
    trace->reset();
    return trace;
}

std::shared_ptr<Trace> MemoryTraceStore::createTrace(int32_t from, int32_t to) {
    if (from == to || to == -1 ||
        static_cast<int64_t>(std::max(from, to)) >= static_cast<int64_t>(records.size()))
        return std::make_shared<NullTrace>();
    if (to < 0) throw Bug("Invalid arguments in call to MemoryTraceStore::createTrace");
    auto trace = std::make_shared<MTSTrace>();
    int32_t i = to;
    do {
        const Record& r = records[static_cast<size_t>(i)];
        // The climb met a root before from, so from does not lie above to.
        if (r.parent == -1) throw Bug("Invalid arguments in call to MemoryTraceStore::createTrace");
        trace->steps.push_front(transitions[r.data]);
        i = r.parent;
    } while (i != from);
    trace->reset();
    return trace;
}

Transition MemoryTraceStore::dataOf(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= records.size())
        throw Bug("Invalid arguments in call to MemoryTraceStore::dataOf");
    return transitions[records[static_cast<size_t>(index)].data];
}

int32_t MemoryTraceStore::parentOf(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= records.size())
        throw Bug("Invalid arguments in call to MemoryTraceStore::parentOf");
    return records[static_cast<size_t>(index)].parent;
}

void TraceStoreFilter::notify(const char* key, const void* value) {
    if (key == pipeline::key::TRACESTORE && value != nullptr)
        store = static_cast<TraceStore*>(const_cast<void*>(value));
}

bool TraceStoreFilter::put(Successor* item) {
    if (item == nullptr) return next->put(item);
    if (store == nullptr) throw Bug("TraceStoreFilter used without a trace store");
    SymbolicState* state = item->state;
    const Transition data = internTransition(item->transition);
    state->traceIndex = store->append(data, state->traceIndex);
    const bool accepted = next->put(item);
    // Dropping the last record undoes the append only if the rest of the chain has left no later
    // record behind.
    if (!accepted) store->removeLast();
    return accepted;
}
