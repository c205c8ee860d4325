#pragma once
// The game graph that forward exploration and back-propagation share. It keeps one entry per symbolic
// state that survived inclusion checking, found by the hash of its discrete part and compared by the
// interned handles of that part; each entry carries its zone, three federations (winning, losing, and the
// accepting points of Büchi objectives), flags recording its queue membership and solving status, and the
// edges to its predecessors and successors. Waiting keys name entries by pointer and keep them alive
// through the `Held` flag: an entry removed from the graph while held stays allocated until its last key
// is released.

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "explore/pipeline.h"
#include "runtime/expression_tree.h"
#include "runtime/intrusive_hash_table.h"
#include "runtime/transition.h"
#include "stores/allocators.h"
#include "stores/css.h"
#include "zones/fed.h"

class ConcreteState;
class DiscreteState;
class SymbolicState;
class SymbolicEvalContext;
namespace base {
class DataAllocator;
}
namespace storage {
class DiscreteStorage;
}

namespace zerk {

// The time a time-optimal game still needs from a state, by the query's lower estimate (0 without one). An
// estimate below 0 is still a lower estimate, but taken as it is it would let the goal be met past the time
// bound and lower the best time below the true one: no time still needed is below 0.
int64_t timeStillNeeded(Expression* estimate, SymbolicEvalContext& context);

struct GraphEntry;
class WaitingList;
class SingleWaitingList;

// The item of the game pipelines, copied by value. Kind 1 asks for the successors of the entry; any other
// kind (0 in practice) for its sets to be recomputed. The words are the marks of the state the key was
// made from, given back to the state rebuilt from it. The set lists of partially observable games carry
// their own set objects in `entry` and never look at them.
struct waitingkey_t {
    GraphEntry* entry = nullptr;
    int32_t kind = 0;
    std::vector<uint8_t> words;
};

// The condition an edge applies when stepped back over, owned by the edge. Almost every edge has none, so
// it takes one word and the rare condition lives beside it.
class EdgeCondition {
public:
    EdgeCondition() = default;
    explicit EdgeCondition(ExpressionPtr condition)
        : held(condition ? std::make_unique<ExpressionPtr>(std::move(condition)) : nullptr) {}

    Expression* get() const { return held ? held->get() : nullptr; }
    explicit operator bool() const { return held != nullptr; }
    friend bool operator==(const EdgeCondition& a, const ExpressionPtr& b) { return a.get() == b.get(); }

private:
    std::unique_ptr<ExpressionPtr> held;
};

// An edge of the graph, from the graph's pool. It is linked into two lists at once: the incoming list of
// its target, which owns it, and the outgoing list of its source. The lists are singly linked, since the
// graph holds as many edges as all the rest: an edge is unlinked by walking its lists, which are mostly
// short; a graph going away frees its edges list by list instead.
struct GraphEdge {
    GraphEntry* source = nullptr;
    GraphEntry* target = nullptr;
    Transition transition = nullptr;
    // A condition that stepping back over the edge applies; empty unless the edge was made with one.
    EdgeCondition extra;
    GraphEdge* nextIn = nullptr;
    GraphEdge* nextOut = nullptr;
};

struct GraphEntry : IntrusiveHashNode {
    enum Flag : uint32_t {
        Held = 0x1,            // a waiting key or the prune work list refers to the entry
        InGraph = 0x2,         // the entry is part of the graph
        Decided = 0x4,         // winning and losing together cover the zone
        ForwardQueued = 0x8,   // a forward key is pending
        BackwardQueued = 0x10, // a back-propagation key is pending
        Changed = 0x20,        // keys of the entry go to the urgent queues
        Reexplore = 0x40,      // explore again when reached (set when the graph is reused)
        Postponed = 0x80,      // back-propagation of the entry was deferred
        HasGoal = 0x100,       // the goal holds somewhere in the zone
        HasLosing = 0x200,     // the losing condition holds somewhere in the zone
        PruneRoot = 0x800,     // a prune started here
        GotIncoming = 0x1000,  // absorbed entries left incoming edges here
        GotOutgoing = 0x2000,  // absorbed entries left outgoing edges here
        Covered = 0x4000,      // temporary mark of insertion and merging
    };

    // The sets start as shared references to one empty federation of the graph's dimension.
    explicit GraphEntry(const dbm::fed_t& empty) : winning(empty), losing(empty), third(empty) {
        next = nullptr;
        hash = 0;
    }
    GraphEntry(const GraphEntry&) = delete;
    GraphEntry& operator=(const GraphEntry&) = delete;

    bool has(uint32_t bits) const { return (flags & bits) != 0; }

    uint32_t flags = 0;
    uint32_t gamesWord = 0;
    int32_t inclusionValue = 0;
    uint64_t locations = 0; // handles in the discrete storage
    uint64_t integers = 0;
    uint64_t metas = 0;
    uint64_t zone = 0; // handle in the zone storage
    GraphEdge* incoming = nullptr;
    GraphEdge* outgoing = nullptr;
    uint32_t incomingCount = 0;
    uint32_t outgoingCount = 0;
    dbm::fed_t winning;
    dbm::fed_t losing;
    dbm::fed_t third;
};

// The entries of one discrete part of the graph, oldest first, beside digests of their zones: insertion
// rules most of them out in one pass over a contiguous array, without touching the entries.
struct GraphPart {
    std::vector<GraphEntry*> entries;
    std::vector<CSS::Summary> summaries;
};

// What a Büchi refinement of the accepting sets found.
enum class AcceptingRefinement {
    AnotherPass,         // accepting sets shrank and keys were queued: solve again
    Unchanged,           // no accepting set shrank; the waiting list was pruned
    ChangedNothingQueued // some accepting set shrank but no key is waiting
};

class ZerkStateSet : public pipeline::Connectable, public std::enable_shared_from_this<ZerkStateSet> {
public:
    // For one entry and one side, the points where each transition is taken; a null transition stands for
    // the points where the player waits.
    struct actionlist_t : std::enable_shared_from_this<actionlist_t> {
        uint64_t locations = 0;
        uint64_t integers = 0;
        uint32_t hash = 0;
        std::deque<std::pair<Transition, dbm::fed_t>> actions;
    };

    ZerkStateSet() = default;
    ZerkStateSet(const ZerkStateSet&) = delete;
    ZerkStateSet& operator=(const ZerkStateSet&) = delete;
    ~ZerkStateSet() override = default;

    // side non-zero: the opponent's play that keeps out of the winning set; 0: the controller's play that
    // keeps out of the losing set. Empty when the entry's zone lies in the chosen set.
    virtual std::shared_ptr<actionlist_t> actionList(GraphEntry* entry, int side, bool allControllable,
                                                     bool exclusive) = 0;
    // Inserts the state (its first DBM) unless an entry contains it. True, and `explore` true, when the
    // state must be explored; `out` is the entry that holds it.
    virtual bool insertState(SymbolicState& state, GraphEntry*& out, bool& explore) = 0;
    // The first entry of equal locations and integers whose zone includes the state's zone.
    virtual GraphEntry* findState(const SymbolicState& state) = 0;
    virtual GraphEntry* findConcrete(const ConcreteState& state) = 0;
    // Merges the sets of entries of equal discrete part, so that strategies read one answer for it.
    virtual void prepare(bool quiet) = 0;
    virtual void loadState(const GraphEntry* entry, SymbolicState& state) = 0;
    virtual void decodeLocations(const GraphEntry* entry, DiscreteState& state) = 0;
    virtual void decodeDiscrete(uint64_t locations, uint64_t integers, SymbolicState& state) = 0;
    // A back-propagation key, or a forward key, of the entry left its waiting list.
    virtual void leaveBackwardWaiting(GraphEntry* entry) = 0;
    virtual void leaveForwardWaiting(GraphEntry* entry) = 0;
    // Every entry must be explored again, with empty sets.
    virtual void resetAll() = 0;
    virtual void reinitialise(pipeline::Sink<waitingkey_t>* sink, bool fromGoal, Expression* goal,
                              bool fromLosing, Expression* losing) = 0;
    virtual AcceptingRefinement refineAccepting(bool requeueLosing, WaitingList& list) = 0;
    virtual dbm::fed_t& winningFed(GraphEntry* entry) = 0;
    virtual dbm::fed_t& losingFed(GraphEntry* entry) = 0;
    virtual dbm::fed_t& thirdFed(GraphEntry* entry) = 0;
    virtual bool initialDecided() = 0;
    virtual dbm::fed_t zoneOf(const GraphEntry* entry) = 0;
    // Cuts every zone at clock - offset <= bound; the keys this queues are in the returned list.
    virtual std::unique_ptr<SingleWaitingList> restrictToTimeBound(uint32_t clock, int32_t bound,
                                                                   Expression* offset, Expression* goal,
                                                                   Expression* losing) = 0;
    // The allocator of the zone storage; the storage is made on the first call only.
    virtual void setZoneStorage(std::shared_ptr<base::DataAllocator> context) = 0;
    virtual void setDiscreteStorage(std::shared_ptr<storage::DiscreteStorage> storage);

    // Takes the entry out of the graph; it is freed now unless held, else by its last key.
    void detachEntry(GraphEntry* entry);
    // Gives back the room the lists of the discrete parts keep for new entries, once a search is done
    // adding them.
    void trimParts();
    // Edge records come from the graph's pool: one insertion makes several of them.
    GraphEdge* newEdge();
    void freeEdge(GraphEdge* edge);

    std::shared_ptr<storage::DiscreteStorage> discrete;
    IntrusiveHashTable table;
    uint64_t entryCount = 0;
    // Entries out of the graph but still held by keys.
    uint64_t heldCount = 0;
    GraphEntry* initial = nullptr;
    bool goalSeen = false;
    bool losingSeen = false;

protected:
    // The entry joins the table and its part's list, with the digest of its zone; on failure neither.
    void linkEntry(GraphEntry* entry, const CSS::Summary& summary);
    // The entry leaves the table and its part's list.
    void unlinkEntry(GraphEntry* entry);
    // The list of the part with these handles, or null when the graph has no entry of it.
    GraphPart* partOf(uint64_t locations, uint64_t integers);
    // The entry's zone changed.
    void setSummary(const GraphEntry* entry, const CSS::Summary& summary);
    // Releases everything the entry holds, then the entry.
    virtual void freeEntry(GraphEntry* entry) = 0;
    // Frees a detached entry that its last key let go.
    void freeDetached(GraphEntry* entry);
    // Frees the entries still waiting for their keys; for the destructor.
    void freeAllDetached();

    // Entries out of the graph but held: few at a time, so they are kept here rather than linked through a
    // field that every entry would carry.
    std::unordered_set<GraphEntry*> detached;
    pdalloc::allocator_t edgePool;

private:
    struct PartKeyHash {
        size_t operator()(const std::pair<uint64_t, uint64_t>& key) const {
            return size_t((key.first * 0x9e3779b97f4a7c15ull) ^ key.second);
        }
    };
    std::unordered_map<std::pair<uint64_t, uint64_t>, GraphPart, PartKeyHash> parts;
};

// The entry-level operations of the stages.

// False when the entry is out of the graph or already queued forward; else marks it queued and held, and
// the caller puts a forward key.
bool markForForward(ZerkStateSet& graph, GraphEntry* entry);
// False for a null entry or one out of the graph; `changed` marks it Changed even when it is queued
// already. False when a back-propagation key is pending; else marks it queued and held, and the caller
// puts a back-propagation key.
bool markForBackward(ZerkStateSet& graph, GraphEntry* entry, bool changed);
// markForForward, then (with `changed` the entry marked Changed, so the key is urgent) the key
// {entry, 1, words} into the sink; false, with nothing put, when the mark is refused. A put that fails
// leaves the entry's flags as they were, so no mark outlives its key.
bool queueForward(ZerkStateSet& graph, pipeline::Sink<waitingkey_t>& sink, GraphEntry* entry,
                  std::vector<uint8_t> words = {}, bool changed = false);
// markForBackward, then the key {entry, 0} into the sink; as queueForward.
bool queueBackward(ZerkStateSet& graph, pipeline::Sink<waitingkey_t>& sink, GraphEntry* entry, bool changed);
// Adds the edge unless one with the same source, target and transition exists.
void addEdge(ZerkStateSet& graph, GraphEntry* source, GraphEntry* target, Transition transition,
             ExpressionPtr extra = nullptr);
// The points of f at or past a bound of a source invariant of the transition.
dbm::fed_t invariantBoundary(SymbolicState& state, const dbm::fed_t& f, Transition transition);

// The edge from source to target over the transition, or null; searches the shorter of the two lists.
GraphEdge* findEdge(const GraphEntry* source, const GraphEntry* target, Transition transition);
// Unlinks an edge from both its lists, counts it out and frees it.
void deleteEdge(ZerkStateSet& graph, GraphEdge* edge);
void pushIncoming(GraphEntry* target, GraphEdge* edge);
void pushOutgoing(GraphEntry* source, GraphEdge* edge);
void unlinkIncoming(GraphEdge* edge);
void unlinkOutgoing(GraphEdge* edge);

// Restricts the state's zone to where the predicate holds (a null predicate holds nowhere); whether any
// point is left.
bool restrictTo(Expression* predicate, SymbolicEvalContext& context);
// The points of the zone where the predicate holds, evaluated on the context's state; the state's zone
// is the given zone afterwards.
dbm::fed_t partWhere(Expression* predicate, SymbolicEvalContext& context, const dbm::fed_t& zone);

// A boolean notification value: one byte behind the pointer.
inline bool byteValue(const void* value) {
    return value != nullptr && *static_cast<const uint8_t*>(value) != 0;
}

// The hash of a discrete part that the graph, the zone strategies and the observation stores key by:
// the integer variables hashed with the hash of the locations' numbers as seed; meta variables do not
// enter it.
struct DiscreteHashes {
    uint32_t locations; // of the location vector alone, as the discrete storage is given it
    uint32_t integers;  // of the integer vector alone
    uint32_t bucket;    // of both
};
DiscreteHashes discreteHashes(const DiscreteState& state);
uint32_t discreteHash(const DiscreteState& state);

} // namespace zerk
