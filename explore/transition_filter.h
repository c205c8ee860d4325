#pragma once
// Turns a symbolic state into its enabled transitions (single edges, one-to-one and broadcast
// synchronisations, committed locations respected), followed by an end marker that hands the state over.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/exceptions.h"
#include "explore/pipeline.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

class TransitionFilter : public pipeline::AbstractFilter<SymbolicState, Successor> {
public:
    void init() override;
    void notify(const char* key, const void* value) override;
    bool put(SymbolicState* state) override;
    // Asked for every edge whose integer guard holds; false drops the edge.
    virtual bool acceptChannel(int32_t value);

    // Set by a caller that keeps the state it enumerates (the liveness search holds it on its stack): the
    // state is then never returned to the pool here, also when an evaluation error ends the enumeration.
    bool borrowsState = false;

protected:
    System* system = nullptr;
    uint64_t processCount = 0;
    uint32_t channelCount = 0;
    uint64_t receiverBound = 0;
    // The pool holds the sender sections of every channel, then the receiver sections; start/end are
    // offsets into it, indexed by channel id - 1, and a section ends where the next begins.
    std::vector<Edge*> pool;
    std::vector<uint32_t> senderStart, senderEnd, receiverStart, receiverEnd;
    std::vector<Edge*> tuple;
    std::vector<uint32_t> counts;      // per process, for one broadcast
    std::vector<Edge*> broadcastTable; // process count x receiver bound

    // The outgoing edges of every static location in one array, with what their integer guards need, so
    // that a state with many processes is enumerated through a few compact arrays.
    struct EdgeRecord {
        Edge* edge;
        // The guard's direct evaluation (see Expression), or a null function: ask the edge.
        int32_t (*function)(void*, EvaluationContext&, uint32_t);
        void* object;
        uint32_t argument;
        int32_t constant; // 0 or 1 for a constant guard, -1 otherwise
        // The guard is false whenever the state's integer at slot differs from value (no slot: UINT32_MAX),
        // so that most guards of a wide model are ruled out without running their code.
        uint32_t slot;
        int32_t value;
    };
    std::vector<uint32_t> firstRecord; // by static location id, one more at the end
    std::vector<EdgeRecord> records;
    // For a static process of one location, the id of that location (its records are known without a
    // look at the location); the largest id for the other processes.
    std::vector<uint32_t> onlyLocation;

    bool guardHolds(const EdgeRecord& record, EvaluationContext& ctx) const;

    // Calls visit(edge, location, value) for every edge of the state whose integer guard holds, by process
    // index and stored edge order, with the value of its synchronisation.
    template <class Visit> void scanEdges(SymbolicState* s, Visit visit) {
        SymbolicEvalContext ctx(s);
        const int64_t n = channelCount;
        auto enabled = [&](Edge* edge, Location* location) {
            const int32_t v = edge->sync ? edge->sync->evaluate(ctx) : 0;
            if (v > n || v < -n) throw Bug("Synchronisation on an unknown channel");
            visit(edge, location, v);
        };
        const size_t slots =
            std::min(s->locations.size(), system->processes.size() + system->dynamicProcesses.size());
        const size_t statics = std::min<size_t>(slots, processCount);
        const uint64_t staticLocations = firstRecord.empty() ? 0 : firstRecord.size() - 1;
        const int32_t* integers = s->integers.data();
        const size_t integerCount = s->integers.size();
        for (size_t i = 0; i < statics; ++i) {
            Location* location = s->getLocation(i);
            if (location == nullptr) continue;
            const uint64_t id =
                onlyLocation[i] != UINT32_MAX ? onlyLocation[i] : static_cast<uint64_t>(location->id);
            if (id >= staticLocations) continue;
            for (uint32_t k = firstRecord[id]; k < firstRecord[id + 1]; ++k) {
                const EdgeRecord& record = records[k];
                if (record.slot < integerCount && integers[record.slot] != record.value) continue;
                if (guardHolds(record, ctx)) enabled(record.edge, location);
            }
        }
        for (size_t i = statics; i < slots; ++i) {
            Location* location = s->getLocation(i);
            if (location == nullptr) continue;
            Process* process = system->dynamicProcesses[i - processCount].get();
            const auto number = static_cast<size_t>(location->number);
            if (process == nullptr || number >= process->outgoing.size()) continue;
            for (const EdgePtr& edgePtr : process->outgoing[number])
                if (edgePtr->evaluateIntegerGuard(ctx)) enabled(edgePtr.get(), location);
        }
    }
    // Emits the edge as a transition of its own.
    void emitAlone(Successor& item, Edge* edge) {
        tuple[0] = edge;
        tuple[1] = nullptr;
        next->put(&item);
    }
    // Appends a sending edge to the section of channel index c.
    void collectSender(Edge* edge, uint32_t c);
    // The product of the non-zero counts; a product beyond 32 bits is refused for the channel (index c).
    uint32_t combinations(const SymbolicState& state, uint32_t c) const;
    // Emits the n combinations that follow the first `fixed` tuple entries: one edge per process with a
    // non-zero count, edgeOf(k, i) the i-th of process k, the lowest process varying fastest.
    template <class EdgeOf> void emitCombinations(Successor& item, size_t fixed, uint32_t n, EdgeOf edgeOf) {
        for (uint64_t j = 0; j < n; ++j) {
            size_t t = fixed;
            uint64_t w = j;
            for (size_t k = 0; k < processCount; ++k) {
                if (counts[k] == 0) continue;
                tuple[t++] = edgeOf(k, static_cast<uint32_t>(w % counts[k]));
                w /= counts[k];
            }
            tuple[t] = nullptr;
            next->put(&item);
        }
    }

private:
    uint32_t sectionLimit(const std::vector<uint32_t>& start, uint32_t c, uint32_t last) const {
        return c + 1 < channelCount ? start[c + 1] : last;
    }
    void emitBroadcast(SymbolicState* state, Successor& item, uint32_t c, bool committed);
};

// The refusal of a synchronisation on the channel with more combinations than can be counted, carrying
// the source state.
[[noreturn]] void throwCombinatorialExplosion(const SymbolicState& state, uint32_t channel);
