#pragma once
// The graph of observation-class sets: each set holds states of one observation word, grouped into
// member lists of one discrete part, with the action-labelled edges between sets, the winning and losing
// marks of back-propagation, the marks that keep a set out of the waiting list twice, and the action
// lists of the strategy. Sets live until the graph goes; their member states are held by reference in
// the state storage.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "explore/pipeline.h"
#include "games/game_graph.h"
#include "games/po/po_successor.h"
#include "runtime/intrusive_hash_table.h"

class SymbolicState;

namespace zerk {

class POZerkStateStorage;
struct StateEntry;
struct SetNode;

// Entries of one discrete part, in the order they were given.
using MemberList = std::vector<StateEntry*>;

struct SetEdge {
    SetNode* source;
    SetNode* target;
    int32_t action; // -1: delay
};

// One of 64 bits chosen by a discrete hash: member lists whose bits differ hold different discrete parts.
inline uint64_t discreteBit(uint32_t hash) {
    return uint64_t(1) << ((hash * 0x9e3779b9u) >> 26);
}

// The bits of the member lists' discrete parts, each read from the list's first entry.
template <class Lists, class Store> uint64_t discreteBitsOf(const Lists& lists, Store& store) {
    uint64_t bits = 0;
    for (const MemberList& list : lists)
        if (!list.empty()) bits |= discreteBit(store.hashOf(list.front()));
    return bits;
}

struct SetNode : IntrusiveHashNode {
    enum Mark : uint32_t {
        ForwardQueued = 0x8,
        BackwardQueued = 0x10,
        Winning = 0x100,
        Losing = 0x200,
    };

    uint32_t marks = 0;
    int32_t word = 0; // observation word of every member; sets are hashed by it
    std::vector<MemberList> members;
    // The bits of the members' discrete hashes, so that matching tells most sets of a word apart from a
    // new one without reaching their members.
    uint64_t discreteBits = 0;
    // Digests of the members' discrete parts and of their zones, which equal sets share; taken by the set
    // builder the first time the set is matched for equality.
    mutable uint64_t discreteDigest = 0;
    mutable uint64_t zoneDigest = 0;
    mutable uint8_t digests = 0; // bit 0: discreteDigest taken, bit 1: zoneDigest
    std::list<SetEdge> outEdges; // owned, newest first
    std::list<SetEdge*> inEdges; // newest first
    ActionList deadlockActions;
    ActionList winningActions;
    ActionList safeActions;
    SetNode* winningWitness = nullptr; // a winning set that covers this one
    SetNode* losingWitness = nullptr;  // a losing set that this one covers
};

// Waiting keys of the set lists name a set through the key's entry pointer.
inline SetNode* setOf(const waitingkey_t& key) {
    return reinterpret_cast<SetNode*>(key.entry);
}
inline waitingkey_t keyOf(SetNode* set, int32_t kind) {
    return waitingkey_t{reinterpret_cast<GraphEntry*>(set), kind, {}};
}

class POZerkSetGraph : public pipeline::Connectable, public std::enable_shared_from_this<POZerkSetGraph> {
public:
    POZerkSetGraph();
    ~POZerkSetGraph() override;
    POZerkSetGraph(const POZerkSetGraph&) = delete;
    POZerkSetGraph& operator=(const POZerkSetGraph&) = delete;

    // "zerk:POZERKSTATESTORAGE": the storage of the member states, shared from itself.
    void notify(const char* key, const void* value) override;

    virtual SetNode* addInitialSet(const SymbolicState& state);
    // Puts every set of the word in front of out, in the order the table's chain gives them, each in front
    // of the one before (the chain's last set first). A vector, so that a search that meets thousands of
    // sets of one word does not allocate one node per set.
    virtual void findSets(int32_t word, std::vector<SetNode*>& out);
    virtual void freeSet(SetNode* set);
    virtual void newEdge(SetNode* source, SetNode* target, int32_t action);
    // A set holding the given member lists, with one reference per entry; its word is the first entry's.
    virtual SetNode* newSet(const std::vector<MemberList>& members);
    // Forward keys (kind 1) and back-propagation keys have marks of their own.
    virtual void enterWaiting(const waitingkey_t& key);
    virtual void leaveWaiting(const waitingkey_t& key);
    virtual bool isWaiting(const waitingkey_t& key);
    // Puts the list's numbers, in their order, in front of the set's deadlock actions.
    virtual void setDeadlockActions(SetNode* set, const ActionList& actions);
    virtual int32_t getId(const SetNode* set) { return set->word; }
    virtual const std::list<SetEdge*>& inEdges(const SetNode* set) { return set->inEdges; }
    virtual const std::list<SetEdge>& outEdges(const SetNode* set) { return set->outEdges; }
    virtual const ActionList& deadlockActions(const SetNode* set) { return set->deadlockActions; }
    // Fills out (empty) with the member lists, no references taken.
    virtual void getMembers(const SetNode* set, std::vector<MemberList>& out);
    virtual bool isWinning(const SetNode* set) { return (set->marks & SetNode::Winning) != 0; }
    virtual bool isLosing(const SetNode* set) { return (set->marks & SetNode::Losing) != 0; }
    virtual void setWinning(SetNode* set) { set->marks |= SetNode::Winning; }
    virtual void setLosing(SetNode* set) { set->marks |= SetNode::Losing; }
    virtual bool isInitial(const SetNode* set) { return set == initial; }
    virtual void setWinningWitness(SetNode* set, SetNode* witness) { set->winningWitness = witness; }
    virtual void setLosingWitness(SetNode* set, SetNode* witness) { set->losingWitness = witness; }
    virtual SetNode* getInitial() { return initial; }
    virtual void setWinningActions(SetNode* set, const ActionList& actions);
    virtual void setSafeActions(SetNode* set, const ActionList& actions);
    virtual const ActionList& winningActions(const SetNode* set) { return set->winningActions; }
    virtual const ActionList& safeActions(const SetNode* set) { return set->safeActions; }

    POZerkStateStorage& getStorage() const;
    uint64_t setCount() const { return table.count; }

private:
    static uint32_t markOf(const waitingkey_t& key) {
        return key.kind == 1 ? SetNode::ForwardQueued : SetNode::BackwardQueued;
    }
    // Releases the members and deletes the set; its edges must be gone.
    void destroy(SetNode* set);
    // Links a new set into the table; the set is deleted with its members released if that fails.
    SetNode* link(std::unique_ptr<SetNode> set);

    std::shared_ptr<POZerkStateStorage> storage;
    IntrusiveHashTable table;
    SetNode* initial = nullptr;
};

} // namespace zerk
