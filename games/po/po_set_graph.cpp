/*
 * Sets sit in a hash table under their mixed observation word, and each holds one storage
 * reference per member entry until it is destroyed. The state storage has to arrive through notify
 * before the first set is made. A new set is filled in first and linked last, so a search by word
 * meets it complete. An edge lives in its source's list and is pointed to from its target's;
 * adding an edge or freeing a set keeps both sides in step.
 */
#include "games/po/po_set_graph.h"

#include <algorithm>

#include "common/exceptions.h"
#include "games/game_keys.h"
#include "games/po/mix_hash.h"
#include "games/po/po_state_storage.h"

namespace zerk {

POZerkSetGraph::POZerkSetGraph() = default;

POZerkSetGraph::~POZerkSetGraph() {
    // Every set goes, so edges between them need no unlinking.
    for (uint64_t b = 0; b < table.bucketCount; ++b) {
        IntrusiveHashNode* n = table.takeBucket(b);
        while (n != nullptr) {
            auto* set = static_cast<SetNode*>(n);
            // The next node is read before destroy frees this one.
            n = n->next;
            destroy(set);
        }
    }
}

void POZerkSetGraph::notify(const char* key, const void* value) {
    if (key != key::POZERKSTATESTORAGE || value == nullptr) return;
    auto* named = static_cast<POZerkStateStorage*>(const_cast<void*>(value));
    if (named == storage.get()) return;
    // Member references are counted in the present storage; after a change they would be released
    // to the wrong one.
    if (table.count != 0) throw Bug("Set graph given another state storage while it holds sets");
    storage = named->shared_from_this();
}

POZerkStateStorage& POZerkSetGraph::getStorage() const {
    if (!storage) throw Bug("Set graph used before its state storage was set");
    return *storage;
}

void POZerkSetGraph::destroy(SetNode* set) {
    for (MemberList& list : set->members)
        for (StateEntry* e : list) storage->release(e);
    delete set;
}

namespace {
// Words are small bit sets, so they are mixed before their top bits choose a bucket.
uint32_t wordHash(int32_t word) {
    return mixHash(uint32_t(word), 0x9e3779b9u, 0);
}
} // namespace

SetNode* POZerkSetGraph::link(std::unique_ptr<SetNode> set) {
    set->hash = wordHash(set->word);
    try {
        table.insert(set.get());
    } catch (...) {
        // Deleting the node alone would leave its member references taken, so ownership leaves the
        // unique_ptr and destroy gives them back.
        destroy(set.release());
        throw;
    }
    return set.release();
}

SetNode* POZerkSetGraph::addInitialSet(const SymbolicState& state) {
    POZerkStateStorage& store = getStorage();
    StateEntry* entry = store.findOrInsert(state);
    std::unique_ptr<SetNode> set;
    // Unwinding does not give the entry's reference back, so a failed allocation has to release it
    // here.
    try {
        set = std::make_unique<SetNode>();
        set->members.push_back(MemberList{entry});
    } catch (...) {
        store.release(entry);
        throw;
    }
    set->word = entry->word;
    set->discreteBits = discreteBitsOf(set->members, store);
    initial = link(std::move(set));
    return initial;
}

void POZerkSetGraph::findSets(int32_t word, std::vector<SetNode*>& out) {
    const uint32_t hash = wordHash(word);
    const size_t before = out.size();
    for (IntrusiveHashNode* n = table.bucket(table.bucketOf(hash)); n != nullptr; n = n->next)
        if (n->hash == hash && static_cast<SetNode*>(n)->word == word)
            out.push_back(static_cast<SetNode*>(n));
    // Each found set goes in front of those found before it.
    std::reverse(out.begin() + ptrdiff_t(before), out.end());
    // With out = [X] and a chain A, B, C, the reversal gives [X, C, B, A] and the rotation [C, B,
    // A, X].
    std::rotate(out.begin(), out.begin() + ptrdiff_t(before), out.end());
}

void POZerkSetGraph::freeSet(SetNode* set) {
    // Edges of other sets that lead here or come from here go with the set, so that no set keeps an edge
    // to freed memory.
    for (SetEdge& edge : set->outEdges)
        if (edge.target != set) edge.target->inEdges.remove(&edge);
    for (SetEdge* edge : set->inEdges) {
        if (edge->source == set) continue;
        // Matched by address: parallel edges may agree in all fields, and removing equal ones
        // together would free edges this loop has yet to reach.
        edge->source->outEdges.remove_if([edge](const SetEdge& e) { return &e == edge; });
    }
    if (set == initial) initial = nullptr;
    table.remove(set);
    destroy(set);
}

void POZerkSetGraph::newEdge(SetNode* source, SetNode* target, int32_t action) {
    source->outEdges.push_front(SetEdge{source, target, action});
    try {
        // The address stays good because list nodes do not move. If this push fails, the edge is
        // taken out of the source again, so none stays half linked.
        target->inEdges.push_front(&source->outEdges.front());
    } catch (...) {
        source->outEdges.pop_front();
        throw;
    }
}

SetNode* POZerkSetGraph::newSet(const std::vector<MemberList>& members) {
    POZerkStateStorage& store = getStorage();
    if (members.empty() || members.front().empty()) throw Bug("New set without members");
    auto set = std::make_unique<SetNode>();
    // Copied before references are taken, so a failed copy leaves none to give back.
    set->members = members;
    for (const MemberList& list : set->members)
        for (StateEntry* e : list) store.refOnly(e);
    set->discreteBits = discreteBitsOf(set->members, store);
    set->word = members.front().front()->word;
    return link(std::move(set));
}

void POZerkSetGraph::enterWaiting(const waitingkey_t& key) {
    // The two kinds use separate bits: a set queued both ways has 0x18, and leaving the forward
    // list leaves 0x10.
    setOf(key)->marks |= markOf(key);
}

void POZerkSetGraph::leaveWaiting(const waitingkey_t& key) {
    setOf(key)->marks &= ~markOf(key);
}

bool POZerkSetGraph::isWaiting(const waitingkey_t& key) {
    return (setOf(key)->marks & markOf(key)) != 0;
}

void POZerkSetGraph::setDeadlockActions(SetNode* set, const ActionList& actions) {
    set->deadlockActions.insert(set->deadlockActions.begin(), actions.begin(), actions.end());
}

void POZerkSetGraph::getMembers(const SetNode* set, std::vector<MemberList>& out) {
    out = set->members;
}

void POZerkSetGraph::setWinningActions(SetNode* set, const ActionList& actions) {
    if (&actions != &set->winningActions) set->winningActions = actions;
}

void POZerkSetGraph::setSafeActions(SetNode* set, const ActionList& actions) {
    if (&actions != &set->safeActions) set->safeActions = actions;
}

} // namespace zerk
