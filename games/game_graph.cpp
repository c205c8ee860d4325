#include "games/game_graph.h"

#include <sanitizer/asan_interface.h>
#include <xxhash.h>

#include <new>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/folded_hash.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/css.h"

namespace zerk {

// ---- The graph's shared part ----

void ZerkStateSet::setDiscreteStorage(std::shared_ptr<storage::DiscreteStorage> storage) {
    discrete = std::move(storage);
}

void ZerkStateSet::linkEntry(GraphEntry* entry, const CSS::Summary& summary) {
    const std::pair<uint64_t, uint64_t> key{entry->locations, entry->integers};
    GraphPart& part = parts[key];
    try {
        // Room first, growing geometrically, so that the pushes below cannot fail; by half, as the graph
        // holds many parts and each keeps its room.
        const auto room = [](size_t size) { return size + size / 2 + 4; };
        if (part.entries.size() == part.entries.capacity()) part.entries.reserve(room(part.entries.size()));
        if (part.summaries.size() == part.summaries.capacity())
            part.summaries.reserve(room(part.summaries.size()));
        table.insert(entry);
    } catch (...) {
        if (part.entries.empty()) parts.erase(key);
        throw;
    }
    part.entries.push_back(entry);
    part.summaries.push_back(summary);
}

void ZerkStateSet::unlinkEntry(GraphEntry* entry) {
    table.remove(entry);
    const auto it = parts.find({entry->locations, entry->integers});
    if (it == parts.end()) throw Bug("Game graph entry is missing from its part");
    GraphPart& part = it->second;
    for (size_t k = part.entries.size(); k-- > 0;) {
        if (part.entries[k] != entry) continue;
        part.entries.erase(part.entries.begin() + ptrdiff_t(k));
        part.summaries.erase(part.summaries.begin() + ptrdiff_t(k));
        break;
    }
    if (part.entries.empty()) parts.erase(it);
}

void ZerkStateSet::trimParts() {
    for (auto& [key, part] : parts) {
        part.entries.shrink_to_fit();
        part.summaries.shrink_to_fit();
    }
}

GraphPart* ZerkStateSet::partOf(uint64_t locations, uint64_t integers) {
    const auto it = parts.find({locations, integers});
    return it == parts.end() ? nullptr : &it->second;
}

void ZerkStateSet::setSummary(const GraphEntry* entry, const CSS::Summary& summary) {
    GraphPart* part = partOf(entry->locations, entry->integers);
    if (part == nullptr) return; // not in the graph (yet)
    for (size_t k = part->entries.size(); k-- > 0;)
        if (part->entries[k] == entry) part->summaries[k] = summary;
}

void ZerkStateSet::detachEntry(GraphEntry* entry) {
    // A held entry is remembered first, so that a failure leaves it in the graph as it was.
    const bool held = entry->has(GraphEntry::Held);
    if (held) detached.insert(entry);
    try {
        unlinkEntry(entry);
    } catch (...) {
        if (held) detached.erase(entry);
        throw;
    }
    entry->flags &= ~GraphEntry::InGraph;
    --entryCount;
    if (entry == initial) initial = nullptr;
    if (!held) {
        freeEntry(entry);
        return;
    }
    ++heldCount;
}

void ZerkStateSet::freeDetached(GraphEntry* entry) {
    detached.erase(entry);
    --heldCount;
    freeEntry(entry);
}

void ZerkStateSet::freeAllDetached() {
    while (!detached.empty()) freeDetached(*detached.begin());
}

// ---- Edges ----

GraphEdge* ZerkStateSet::newEdge() {
    void* block = edgePool.allocate(sizeof(GraphEdge));
    ASAN_UNPOISON_MEMORY_REGION(block, sizeof(GraphEdge));
    return new (block) GraphEdge;
}

// A freed edge stays poisoned for the address sanitizer, all but the pool's link in its first word.
void ZerkStateSet::freeEdge(GraphEdge* edge) {
    edge->~GraphEdge();
    edgePool.deallocate(edge, sizeof(GraphEdge));
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(edge) + sizeof(void*),
                              sizeof(GraphEdge) - sizeof(void*));
}

void pushIncoming(GraphEntry* target, GraphEdge* edge) {
    edge->nextIn = target->incoming;
    target->incoming = edge;
    ++target->incomingCount;
}

void pushOutgoing(GraphEntry* source, GraphEdge* edge) {
    edge->nextOut = source->outgoing;
    source->outgoing = edge;
    ++source->outgoingCount;
}

void unlinkIncoming(GraphEdge* edge) {
    GraphEdge** link = &edge->target->incoming;
    while (*link != edge) link = &(*link)->nextIn;
    *link = edge->nextIn;
    --edge->target->incomingCount;
    edge->nextIn = nullptr;
}

void unlinkOutgoing(GraphEdge* edge) {
    GraphEdge** link = &edge->source->outgoing;
    while (*link != edge) link = &(*link)->nextOut;
    *link = edge->nextOut;
    --edge->source->outgoingCount;
    edge->nextOut = nullptr;
}

void deleteEdge(ZerkStateSet& graph, GraphEdge* edge) {
    unlinkIncoming(edge);
    unlinkOutgoing(edge);
    graph.freeEdge(edge);
}

GraphEdge* findEdge(const GraphEntry* source, const GraphEntry* target, Transition transition) {
    if (target->incomingCount > source->outgoingCount) {
        for (GraphEdge* e = source->outgoing; e != nullptr; e = e->nextOut)
            if (e->target == target && e->transition == transition) return e;
    } else {
        for (GraphEdge* e = target->incoming; e != nullptr; e = e->nextIn)
            if (e->source == source && e->transition == transition) return e;
    }
    return nullptr;
}

void addEdge(ZerkStateSet& graph, GraphEntry* source, GraphEntry* target, Transition transition,
             ExpressionPtr extra) {
    // The successor's transition lives only as long as the stage that made it; the edge keeps its own.
    transition = internTransition(transition);
    if (findEdge(source, target, transition) != nullptr) return;
    EdgeCondition condition(std::move(extra));
    GraphEdge* edge = graph.newEdge();
    edge->source = source;
    edge->target = target;
    edge->transition = transition;
    edge->extra = std::move(condition);
    pushIncoming(target, edge);
    pushOutgoing(source, edge);
}

// ---- Marks ----

bool markForForward(ZerkStateSet&, GraphEntry* entry) {
    if (!entry->has(GraphEntry::InGraph) || entry->has(GraphEntry::ForwardQueued)) return false;
    entry->flags |= GraphEntry::ForwardQueued | GraphEntry::Held;
    return true;
}

bool markForBackward(ZerkStateSet&, GraphEntry* entry, bool changed) {
    if (entry == nullptr || !entry->has(GraphEntry::InGraph)) return false;
    if (changed) entry->flags |= GraphEntry::Changed;
    if (entry->has(GraphEntry::BackwardQueued)) return false;
    entry->flags |= GraphEntry::BackwardQueued | GraphEntry::Held;
    return true;
}

// Hands a freshly marked entry's key on; a sink that throws leaves the entry's flags as they were before
// the marking.
static bool putRestoring(pipeline::Sink<waitingkey_t>& sink, waitingkey_t& key, uint32_t before) {
    try {
        sink.put(&key);
    } catch (...) {
        key.entry->flags = before;
        throw;
    }
    return true;
}

bool queueForward(ZerkStateSet& graph, pipeline::Sink<waitingkey_t>& sink, GraphEntry* entry,
                  std::vector<uint8_t> words, bool changed) {
    const uint32_t before = entry->flags;
    if (!markForForward(graph, entry)) return false;
    if (changed) entry->flags |= GraphEntry::Changed;
    waitingkey_t key{entry, 1, std::move(words)};
    return putRestoring(sink, key, before);
}

bool queueBackward(ZerkStateSet& graph, pipeline::Sink<waitingkey_t>& sink, GraphEntry* entry, bool changed) {
    const uint32_t before = entry->flags;
    if (!markForBackward(graph, entry, changed)) return false;
    waitingkey_t key{entry, 0, {}};
    return putRestoring(sink, key, before);
}

bool restrictTo(Expression* predicate, SymbolicEvalContext& context) {
    return predicate != nullptr && predicate->evaluate(context) != 0 && !context.state->zone.isEmpty();
}

dbm::fed_t partWhere(Expression* predicate, SymbolicEvalContext& context, const dbm::fed_t& zone) {
    SymbolicState& state = *context.state;
    dbm::fed_t part(zone.getDimension());
    state.zone = zone;
    if (restrictTo(predicate, context)) part.joinMoving(state.zone);
    state.zone = zone;
    return part;
}

// ---- Invariant boundaries ----

dbm::fed_t invariantBoundary(SymbolicState& state, const dbm::fed_t& f, Transition transition) {
    dbm::fed_t result(f.getDimension());
    if (f.isEmpty()) return result;
    std::vector<dbm::diffconstraint_t> invariants;
    state.recordSourceInvariants(transition, invariants);
    for (const dbm::diffconstraint_t& c : invariants) {
        // x_i - x_j <= m (or < m) is tight where x_j - x_i <= -m (or < 1 - m): the raw bound 2 - r. Computed
        // wide, so that a bound at the edge of the raw range neither wraps nor becomes infinite.
        const int64_t negated = 2 - int64_t(c.bound);
        dbm::fed_t copy = f;
        if (negated < int64_t(dbm::INF) && !copy.constrainDiff(c.j, c.i, dbm::rawbound_t(negated))) continue;
        result.joinMovingReduced(copy);
    }
    return result;
}

// ---- Hashes ----

DiscreteHashes discreteHashes(const DiscreteState& state) {
    const System& system = *state.system;
    const size_t slots = system.processes.size() + system.dynamicProcesses.size();
    const size_t integers = system.integerCount + system.dynamicIntegerCount;
    if (state.locations.size() < slots || state.integers.size() < integers)
        throw Bug("State for the game graph does not have the sizes of its System");
    // Locations enter by their numbers, not their addresses, so that the graph and the strategies are
    // walked in the same order in every engine, and a strategy prints the same text.
    DiscreteHashes h;
    h.locations = storage::locationNumbersHash(state.locations.data(), slots);
    h.integers = storage::foldedHash(state.integers.data(), integers * sizeof(int32_t));
    const XXH64_hash_t both =
        XXH3_64bits_withSeed(state.integers.data(), integers * sizeof(int32_t), h.locations);
    h.bucket = uint32_t(both >> 32) ^ uint32_t(both);
    return h;
}

uint32_t discreteHash(const DiscreteState& state) {
    return discreteHashes(state).bucket;
}

} // namespace zerk
