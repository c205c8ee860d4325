/*
 * Collects the successors of one explored set and turns them into graph edges when the batch ends.
 * put() files each state under its actions through addSuccessor(), with one hash table for groups
 * and another for member lists; a null item runs closeBatch(), which settles deadlocks and generic
 * groups before linkGroup() and compareSets() match each group with the graph. Stored entries hold
 * storage references that resetBatch() gives back. The graph, storage and action count must arrive
 * through notify() before the first successor, the current set's cell before the null item.
 * Several steps borrow scratch as a per-action flag table and clear the flags they set.
 */
#include "games/po/po_build_set_filter.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/exceptions.h"
#include "common/scope_guard.h"
#include "explore/job.h"
#include "explore/keys.h"
#include "games/game_keys.h"
#include "games/po/mix_hash.h"
#include "games/po/po_state_storage.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace zerk {

namespace {

// The groups and member tables start small: most batches hold a handful of successors.
constexpr uint32_t kInitialLog2 = 3;

uint32_t groupKey(int32_t action, int32_t word) {
    return mixHash(uint32_t(action), uint32_t(word), 1);
}

uint32_t memberKey(uint32_t discreteHash, int32_t action, int32_t word) {
    // The generic action gets a key far from every action number.
    const uint32_t a = action < 0 ? uint32_t(action) + 2147483647u : uint32_t(action);
    // Unsigned arithmetic wraps here by definition: action -2 becomes 4294967294 + 2147483647
    // modulo 2^32, which is 2147483645.
    return mixHash(discreteHash, a, uint32_t(word));
}

// Back to a small table, so that a large batch does not make every later one pay for its buckets.
void shrink(IntrusiveHashTable& table) {
    if (table.bucketCount <= (uint64_t(1) << kInitialLog2)) {
        table.clear();
        return;
    }
    // A failed rebuild falls back to emptying the large table, which costs memory but loses
    // nothing else. This matters because resetBatch() gets here from the destructor and from catch
    // blocks, where a second exception would do harm.
    try {
        table.initWithLog2(kInitialLog2);
    } catch (...) {
        table.clear();
    }
}

// Merges incoming zones into a member list: a stored entry inside an incoming zone is released and goes,
// an incoming zone inside (or equal to) a stored one is dropped. relation(incoming, stored) gives the
// relation of the two zones. What is left of incoming is for the caller to store.
template <class Incoming, class Relation>
void mergeZones(MemberList& stored, std::vector<Incoming>& incoming, POZerkStateStorage& storage,
                Relation relation) {
    // With x<=5 stored and x<=3, x<=8 incoming, x<=3 is dropped as covered, then x<=8 throws out
    // x<=5 and stays in incoming. Losing x<=3 to an entry that itself goes is fine, since the zone
    // that replaces the entry covers both. Incoming zones are not compared with one another.
    for (size_t i = 0; i < stored.size() && !incoming.empty();) {
        StateEntry* t = stored[i];
        bool removed = false;
        for (size_t k = 0; k < incoming.size();) {
            const dbm::relation_t r = relation(incoming[k], t);
            if (r == dbm::SUPERSET) {
                stored.erase(stored.begin() + ptrdiff_t(i));
                storage.release(t);
                removed = true;
                break;
            }
            if (r == dbm::DIFFERENT)
                ++k;
            else
                incoming.erase(incoming.begin() + ptrdiff_t(k));
        }
        // After an erase the next stored entry already sits at index i, so advancing would skip
        // it.
        if (!removed) ++i;
    }
}

} // namespace

POBuildSetFilter::POBuildSetFilter() {
    groups.initWithLog2(kInitialLog2);
    memberIndex.initWithLog2(kInitialLog2);
    comparisonIndex.initWithLog2(kInitialLog2);
}

POBuildSetFilter::~POBuildSetFilter() {
    resetBatch();
}

void POBuildSetFilter::init() {
    resetBatch();
    explicitMarks.assign(size_t(actions), 0);
    scratch.assign(size_t(actions), 0);
}

void POBuildSetFilter::cleanup() {
    resetBatch();
    explicitMarks = {};
    scratch = {};
}

void POBuildSetFilter::notify(const char* key, const void* value) {
    if (value == nullptr) return;
    if (key == key::POZERKSETGRAPH) {
        graph = static_cast<POZerkSetGraph*>(const_cast<void*>(value))->shared_from_this();
    } else if (key == key::POZERKSTATESTORAGE) {
        // Entries kept in the groups were obtained from this storage and are released through it,
        // so it must not be exchanged while a batch holds members.
        storage = static_cast<POZerkStateStorage*>(const_cast<void*>(value))->shared_from_this();
    } else if (key == pipeline::key::SYSTEM) {
        const auto* system = static_cast<const System*>(value);
        actions = system->actionCount;
        dimension = uint32_t(system->clocks.size());
    } else if (key == pipeline::key::JOB) {
        const size_t count = static_cast<const AbstractJob*>(value)->getExpressionCount();
        goalMask = goalBit(count);
        badMask = losingBit(count);
    }
}

void POBuildSetFilter::requireReady() const {
    if (!graph || !storage) throw Bug("Set builder used before its set graph and state storage were set");
}

// Negative labels are refused too, which is why callers keep action::Complement away from this
// check. An action that passes may index explicitMarks and scratch once they are sized to the
// action count.
void POBuildSetFilter::checkAction(int32_t action) const {
    if (action < 0 || action >= actions)
        throw Bug("Action " + std::to_string(action) + " of a successor is not an action of the System");
}

bool POBuildSetFilter::put(POSuccessor* item) {
    if (item == nullptr) {
        // Success and failure both leave an empty batch, so the successors of the next set cannot
        // mix with leftovers of this one.
        try {
            closeBatch();
        } catch (...) {
            resetBatch();
            throw;
        }
        resetBatch();
        return true;
    }
    SymbolicState* state = item->state;
    // Ownership moves out of the item here, and the guard below recycles the state on every way
    // out, including exceptions.
    item->state = nullptr;
    ScopeGuard recycle([state] {
        if (state != nullptr) SymbolicState::recycle(state);
    });
    try {
        const ActionList& list = item->actions;
        // The first element only marks the notice; the rest is the action list proper. That rest
        // may itself be a complement, whose leading label is no action number and is stepped over
        // before the check.
        if (isClassNotice(list)) {
            ActionList notice(std::next(list.begin()), list.end());
            for (auto it = isComplement(notice) ? std::next(notice.begin()) : notice.begin();
                 it != notice.end(); ++it)
                checkAction(*it);
            uniteDeadlocks(deadlocks, notice);
            return true;
        }
        // A state without zones reaches nothing, so its action list has no effect either: the
        // exclusions it names do not become explicit.
        if (state == nullptr || state->zone.isEmpty()) return true;
        requireReady();
        if (explicitMarks.size() != size_t(actions) && explicitActions.empty()) init();
        // Each group gets all zones of the state: merging into one group must not take them from another.
        const dbm::fed_t zones = state->zone;
        // One hash serves every action of the list, because adding the state to a group changes
        // only its zone.
        const uint32_t hash = discreteHash(*state);
        auto add = [&](int32_t a) { addSuccessor(*state, zones, hash, a); };
        if (!isComplement(list)) {
            for (int32_t a : list) {
                if (a != action::Complement) checkAction(a);
                add(a);
            }
            return true;
        }
        // All actions but X: explicit actions outside X get the state; those in X stop being explicit
        // for it; new exclusions become explicit, each with a copy of what the generic groups hold so far.
        const size_t known = explicitActions.size();
        std::vector<int32_t> excluded, seen;
        ScopeGuard unmark([&] {
            for (int32_t x : seen) scratch[size_t(x)] = 0;
        });
        // Example: actions 1 and 2 are explicit and the list excludes 2 and 3. The mark of 2 drops
        // to 0, 3 is marked and put in excluded. The next loop then gives the state to 1 and only
        // restores the mark of 2; 3 receives the earlier generic states, and the generic group
        // takes the new one.
        for (auto it = std::next(list.begin()); it != list.end(); ++it) {
            const int32_t x = *it;
            checkAction(x);
            // A second visit would flip the mark back and undo the exclusion.
            if (scratch[size_t(x)] != 0) continue; // named twice
            scratch[size_t(x)] = 1;
            seen.push_back(x);
            if (explicitMarks[size_t(x)] != 0) {
                explicitMarks[size_t(x)] = 0;
            } else {
                explicitMarks[size_t(x)] = 1;
                excluded.push_back(x);
            }
        }
        // Joined now so that a failure below resets their marks with the rest.
        explicitActions.insert(explicitActions.end(), excluded.begin(), excluded.end());
        // Only the actions that were explicit before this item are visited. A mark of 0 here means
        // excluded by this item, and setting it back to 1 restores the rule that each entry of
        // explicitActions is marked between items.
        for (size_t k = 0; k < known; ++k) {
            const int32_t y = explicitActions[k];
            if (explicitMarks[size_t(y)] != 0)
                add(y);
            else
                explicitMarks[size_t(y)] = 1;
        }
        // The copy has to come before the state joins the generic group; otherwise the newly
        // excluded actions would receive the very state that their exclusion keeps from them.
        if (!excluded.empty()) copyGenericGroups(excluded);
        add(action::Complement);
    } catch (...) {
        resetBatch();
        throw;
    }
    return true;
}

// Overwrites the zone of the state, so callers iterate over their own copy of the zones. The list
// that takes the entry owes the storage one release for it.
StateEntry* POBuildSetFilter::entryWithZone(SymbolicState& state, const dbm::dbmref_t& zone) {
    state.zone = dbm::fed_t(zone);
    return storage->findOrInsert(state);
}

// Different pairs may share a hash, so action and word are compared as well. Discarded groups have
// left the table and are not found again.
POBuildSetFilter::Group* POBuildSetFilter::findGroup(int32_t action, int32_t word) const {
    const uint32_t key = groupKey(action, word);
    for (IntrusiveHashNode* n = groups.bucket(groups.bucketOf(key)); n != nullptr; n = n->next) {
        auto* g = static_cast<Group*>(n);
        if (g->hash == key && g->action == action && g->word == word) return g;
    }
    return nullptr;
}

// The pool is a deque, so growing it leaves earlier groups where they are and the pointers in the
// table, in genericGroups and in the member records stay good. The hash must be set before the
// insertion, which files the node under it.
POBuildSetFilter::Group& POBuildSetFilter::findOrMakeGroup(int32_t action, int32_t word) {
    if (Group* found = findGroup(action, word)) return *found;
    Group& g = groupPool.emplace_back();
    g.action = action;
    g.word = word;
    g.hash = groupKey(action, word);
    groups.insert(&g);
    if (action == action::Complement) genericGroups.push_back(&g);
    return g;
}

MemberList* POBuildSetFilter::findMembers(const Group& group, uint32_t discreteHash,
                                          const SymbolicState& state) const {
    const uint32_t key = memberKey(discreteHash, group.action, group.word);
    for (IntrusiveHashNode* n = memberIndex.bucket(memberIndex.bucketOf(key)); n != nullptr; n = n->next) {
        auto* r = static_cast<MemberRecord*>(n);
        // The group is compared before the list is touched. Records of a discarded group stay in
        // the index although their lists are gone, and this order keeps them from being followed;
        // the address of such a group is not reused until the pool is cleared.
        if (r->hash == key && r->group == &group && !r->list->empty() &&
            storage->sameDiscrete(state, r->list->front()))
            return r->list;
    }
    return nullptr;
}

MemberList* POBuildSetFilter::findMembers(const Group& group, const StateEntry* like) const {
    const uint32_t key = memberKey(storage->hashOf(like), group.action, group.word);
    for (IntrusiveHashNode* n = memberIndex.bucket(memberIndex.bucketOf(key)); n != nullptr; n = n->next) {
        auto* r = static_cast<MemberRecord*>(n);
        if (r->hash == key && r->group == &group && !r->list->empty() &&
            storage->sameDiscrete(r->list->front(), like))
            return r->list;
    }
    return nullptr;
}

// The hash must be the one that the entries of the list have in the storage, since both
// findMembers() overloads build their key from it. The list needs a fixed address, which std::list
// gives it.
void POBuildSetFilter::indexMembers(Group& group, MemberList& list, uint32_t discreteHash) {
    MemberRecord& r = recordPool.emplace_back();
    r.hash = memberKey(discreteHash, group.action, group.word);
    r.group = &group;
    r.list = &list;
    memberIndex.insert(&r);
}

void POBuildSetFilter::addMembers(Group& group, SymbolicState& state, const dbm::fed_t& zones,
                                  uint32_t discreteHash) {
    // The list joins the group before it is filled, so that if storing a later zone throws, the
    // entries already taken are found and released by clearGroups().
    group.members.emplace_front();
    MemberList& list = group.members.front();
    // With the room reserved up front, storing an entry needs no allocation, so a reference just
    // taken cannot be lost to a failing insertion. The other places that add entries reserve for
    // the same reason.
    list.reserve(zones.size());
    for (const dbm::fedlink_t* z = zones.first(); z != nullptr; z = z->next)
        list.insert(list.begin(), entryWithZone(state, z->dbm));
    indexMembers(group, list, discreteHash);
}

void POBuildSetFilter::addSuccessor(SymbolicState& state, const dbm::fed_t& zones, uint32_t discreteHash,
                                    int32_t action) {
    const int32_t word = int32_t(state.gameCounter);
    Group* group = findGroup(action, word);
    MemberList* list = group == nullptr ? nullptr : findMembers(*group, discreteHash, state);
    if (list == nullptr) {
        addMembers(group == nullptr ? findOrMakeGroup(action, word) : *group, state, zones, discreteHash);
        return;
    }
    // A stored zone inside a new one goes; a new zone inside a stored one is not stored.
    std::vector<dbm::dbmref_t> left;
    left.reserve(zones.size());
    for (const dbm::fedlink_t* z = zones.first(); z != nullptr; z = z->next) left.push_back(z->dbm);
    // The list cannot end up empty: a stored entry goes only for a zone that is then stored itself
    // or is covered by another stored one. The lookups depend on this, as they skip empty lists.
    mergeZones(*list, left, *storage,
               [this](const dbm::dbmref_t& v, const StateEntry* t) { return storage->dbmRelation(v, t); });
    list->reserve(list->size() + left.size());
    for (const dbm::dbmref_t& v : left) list->insert(list->begin(), entryWithZone(state, v));
}

// Gives each listed action everything the generic groups hold, word by word. Entries are shared
// rather than duplicated: each copy takes its own reference, so that generic groups and copies can
// be released independently.
void POBuildSetFilter::copyGenericGroups(const std::vector<int32_t>& actionList) {
    for (int32_t o : actionList) {
        for (size_t gi = 0; gi < genericGroups.size(); ++gi) {
            const Group& generic = *genericGroups[gi];
            Group& target = findOrMakeGroup(o, generic.word);
            for (const MemberList& k : generic.members) {
                if (k.empty()) continue;
                MemberList* m = findMembers(target, k.front());
                if (m == nullptr) {
                    target.members.emplace_front();
                    MemberList& copy = target.members.front();
                    copy.reserve(k.size());
                    for (StateEntry* e : k) {
                        storage->refOnly(e);
                        copy.push_back(e);
                    }
                    indexMembers(target, copy, storage->hashOf(k.front()));
                    continue;
                }
                // Merging consumes its incoming side, so it works on a copy and the generic list
                // stays whole for the next action. The copy holds no references of its own; those
                // are taken below, only for the entries that are really stored.
                MemberList c = k;
                mergeZones(*m, c, *storage, [this](const StateEntry* e, const StateEntry* t) {
                    return storage->zoneCompare(e, t);
                });
                m->reserve(m->size() + c.size());
                for (StateEntry* e : c) {
                    storage->refOnly(e);
                    m->insert(m->begin(), e);
                }
            }
        }
    }
}

// Returns a snapshot, because callers discard groups while walking the result and that would
// disturb an iterator over the table.
std::vector<POBuildSetFilter::Group*> POBuildSetFilter::groupsInOrder() const {
    std::vector<Group*> out;
    out.reserve(groups.count);
    IntrusiveHashTable::Iterator it(groups);
    for (IntrusiveHashNode* n = nullptr; it.next(n);) out.push_back(static_cast<Group*>(n));
    return out;
}

// The group object stays in the pool without members, so clearGroups() later finds nothing to
// release a second time.
void POBuildSetFilter::discard(Group& group) {
    groups.remove(&group);
    for (MemberList& list : group.members)
        for (StateEntry* e : list) storage->release(e);
    group.members.clear();
}

// Works in two modes. If the list names action 2, only the group of 2 is dropped. If it is a
// complement naming 1, the groups of all other numbered actions go, 1 is given the generic states
// unless it is already explicit, and the generic groups are dropped as well.
void POBuildSetFilter::applyDeadlocks() {
    if (deadlocks.empty()) return;
    const bool complement = isComplement(deadlocks);
    std::vector<int32_t> listed;
    for (int32_t a : deadlocks)
        if (a != action::Complement) listed.push_back(a);
    ScopeGuard unmark([&] {
        for (int32_t a : listed) scratch[size_t(a)] = 0;
    });
    for (int32_t a : listed) scratch[size_t(a)] = 1;
    // Listed actions deadlock somewhere in the class: their successors go. All but some: only those
    // survive, and the generic groups speak for them no more.
    for (Group* g : groupsInOrder())
        if (g->action >= 0 && (scratch[size_t(g->action)] != 0) != complement) discard(*g);
    if (!complement || genericGroups.empty()) return;
    // Marked actions are left out because they have received the generic states that apply to
    // them; copying again would bring back states that they were excluded from.
    std::vector<int32_t> keep;
    for (int32_t a : listed)
        if (explicitMarks[size_t(a)] == 0) keep.push_back(a);
    // Copying comes before the discard, which empties the generic lists and gives up their
    // references.
    copyGenericGroups(keep);
    for (Group* g : genericGroups) discard(*g);
    genericGroups.clear();
}

// Runs the steps in a fixed order: deadlocks remove groups first, then generic states are spread
// to the remaining named actions, and only then are groups linked, because matching needs their
// final members. A batch without groups makes no edges but still records its deadlock actions.
void POBuildSetFilter::closeBatch() {
    requireReady();
    if (current == nullptr || *current == nullptr) throw Bug("Set builder has no current set");
    SetNode* currentSet = *current;
    currentQueued = false;
    // A safety game gets no stuck lists: where time stops, the moves forced there carry every choice on.
    if (!safety) applyDeadlocks();
    if (!genericGroups.empty()) {
        // Actions named only by plain lists are explicit too: the generic states reach them as well.
        std::vector<int32_t> named;
        ScopeGuard unmark([&] {
            for (int32_t a : named) scratch[size_t(a)] = 0;
        });
        // Example: a plain list put state A under action 0, and a complement excluding 1 put B in
        // the generic group. Action 0 is unmarked and has a group, so it is named and ends up with
        // A and B; action 1 is marked and does not get B.
        for (const Group* g : groupsInOrder()) {
            const int32_t a = g->action;
            if (a < 0 || explicitMarks[size_t(a)] != 0 || scratch[size_t(a)] != 0) continue;
            scratch[size_t(a)] = 1;
            named.push_back(a);
        }
        if (!named.empty()) copyGenericGroups(named);
    }
    // Taken only now, since the copying above may have added groups for words that an action did
    // not have yet.
    const std::vector<Group*> linked = groupsInOrder();
    for (Group* g : linked) linkGroup(*g, currentSet);
    if (safety && !linked.empty()) linkStayingActions(currentSet, linked);
    graph->setDeadlockActions(currentSet, safety ? ActionList{} : deadlocks);
}

void POBuildSetFilter::linkStayingActions(SetNode* currentSet, const std::vector<Group*>& linked) {
    // Without an edge such an action would be ignored, and a set whose other actions all lose would be
    // taken as losing although this one keeps the controller inside the class for ever.
    std::vector<int32_t> grouped;
    ScopeGuard unmark([&] {
        for (int32_t a : grouped) scratch[size_t(a)] = 0;
    });
    for (const Group* g : linked) {
        const int32_t a = g->action;
        if (a < 0 || scratch[size_t(a)] != 0) continue;
        scratch[size_t(a)] = 1;
        grouped.push_back(a);
    }
    // The generic label also stands for waiting: with no generic group nothing leaves while waiting.
    if (genericGroups.empty()) graph->newEdge(currentSet, currentSet, action::Delay);
    // explicitActions holds no duplicates, so an action gets at most one edge back. With 1 and 2
    // explicit and a group only for 1, action 2 gets the edge.
    for (int32_t a : explicitActions)
        if (scratch[size_t(a)] == 0) graph->newEdge(currentSet, currentSet, a);
}

void POBuildSetFilter::linkGroup(Group& group, SetNode* currentSet) {
    const int32_t label = group.action == action::Complement ? action::Delay : group.action;
    const uint32_t word = uint32_t(group.word);
    // The set is built from copies of the member lists; the group keeps its own lists and
    // references until the batch is reset.
    auto makeSet = [&] {
        return graph->newSet(std::vector<MemberList>(group.members.begin(), group.members.end()));
    };
    auto queueCurrent = [&] {
        if (currentQueued) return;
        queue(currentSet, 0);
        currentQueued = true;
    };
    candidates.clear();
    graph->findSets(group.word, candidates);
    prepareMatching(group);

    // The goal bit is tested first, so a class that carries both bits counts as winning. Such a
    // set is decided without being queued for exploration; only the current set is queued, to take
    // in the result.
    if ((word & (goalMask | badMask)) != 0) {
        SetNode* target = nullptr;
        for (SetNode* n : candidates) {
            if (equalSets(group, n)) {
                target = n;
                break;
            }
        }
        if (target == nullptr) {
            target = makeSet();
            if ((word & goalMask) != 0)
                graph->setWinning(target);
            else
                graph->setLosing(target);
        }
        graph->newEdge(currentSet, target, label);
        queueCurrent();
        return;
    }

    SetNode* witness = nullptr;
    bool witnessWins = false;
    // The search goes on after a witness is found, because an equal set later in the list is
    // preferable: linking it avoids making another one. If several witnesses fit, the last one is
    // kept.
    for (SetNode* n : candidates) {
        const bool wins = graph->isWinning(n);
        if (wins || graph->isLosing(n)) {
            // A winning set may cover the group, a losing one be covered by it.
            const dbm::relation_t wanted = wins ? dbm::SUBSET : dbm::SUPERSET;
            // Fewer possible states are never harder to win from. A group with zone x<=3 inside a
            // winning set with x<=5 therefore wins by the same play, and a group with x<=5 around
            // a losing set with x<=3 loses.
            const dbm::relation_t r = compareSets(group, n, wanted);
            if (r == wanted) {
                witness = n;
                witnessWins = wins;
            } else if (r == dbm::EQUAL) {
                graph->newEdge(currentSet, n, label);
                queueCurrent();
                return;
            }
        } else if (equalSets(group, n)) {
            graph->newEdge(currentSet, n, label);
            if (witness != nullptr) queueCurrent();
            return;
        }
    }
    SetNode* made = makeSet();
    graph->newEdge(currentSet, made, label);
    // Without a witness nothing is known about the new set, so it is queued with kind 1 to be
    // explored. With one it is decided on the spot and the current set is queued with kind 0
    // instead.
    if (witness == nullptr) {
        queue(made, 1);
    } else if (witnessWins) {
        graph->setWinning(made);
        graph->setWinningWitness(made, witness);
        queueCurrent();
    } else {
        graph->setLosing(made);
        graph->setLosingWitness(made, witness);
        queueCurrent();
    }
}

// Addition makes the result independent of the order of the lists, which may differ between a
// group and an equal set.
template <class Lists> uint64_t POBuildSetFilter::discreteDigestOf(const Lists& lists) const {
    uint64_t sum = 0;
    for (const MemberList& list : lists) sum += discreteDigest(list);
    return sum;
}

// Must run after the last change to the members. Clearing the zones makes compareSets() decode
// them again when a candidate first needs them.
void POBuildSetFilter::prepareMatching(Group& group) {
    group.discreteBits = discreteBitsOf(group.members, *storage);
    group.discreteDigest = discreteDigestOf(group.members);
    group.zones.clear();
}

// Runs the cheap tests first: list counts, hash bits, then digests if equality is asked for. Only
// candidates that survive have their lists paired and their zones compared. A digest mismatch
// proves a difference, but a match proves nothing, so the full comparison still follows.
dbm::relation_t POBuildSetFilter::compareSets(Group& group, const SetNode* set, dbm::relation_t wanted) {
    const size_t g = group.members.size();
    const size_t s = set->members.size();
    dbm::relation_t result = dbm::EQUAL;
    bool indexGroup = true;
    if (g == s) {
        // With equal counts the side that should be covered is indexed. The relation of a partner
        // to the looked-up list then has to be EQUAL or SUBSET in either direction, and one test
        // below serves both.
        indexGroup = wanted != dbm::SUPERSET;
    } else if (wanted == dbm::EQUAL) {
        return dbm::DIFFERENT;
    } else if (g > s) {
        if (wanted == dbm::SUBSET) return dbm::DIFFERENT;
        indexGroup = false;
        result = dbm::SUPERSET;
    } else {
        if (wanted == dbm::SUPERSET) return dbm::DIFFERENT;
        result = dbm::SUBSET;
    }
    bool decided = result != dbm::EQUAL;

    // A looked-up member list whose discrete hash no indexed one has finds no partner: most sets of a word
    // hold other discrete parts than the group, and are told apart here without indexing anything.
    const uint64_t indexedBits = indexGroup ? group.discreteBits : set->discreteBits;
    const uint64_t lookedUpBits = indexGroup ? set->discreteBits : group.discreteBits;
    // Example: looked-up bits 0011 against indexed bits 0110 leave 0001, a hash that no indexed
    // list has. No bits left over does not mean that partners exist, since different hashes may
    // share a bit.
    if ((lookedUpBits & ~indexedBits) != 0) return dbm::DIFFERENT;
    // Equal sets pair their member lists one to one (one list per discrete part on each side), so their
    // digests agree: most sets of a word with the group's discrete parts differ in some zone and are told
    // apart here, each decoded once for all the groups it meets.
    if (wanted == dbm::EQUAL) {
        // Bit 1 of digests says that the discrete digest is cached in the set, bit 2 the same for
        // the zone digest. The cached values hold only as long as the set's members do not change.
        if ((set->digests & 1) == 0) {
            set->discreteDigest = discreteDigestOf(set->members);
            set->digests |= 1;
        }
        if (set->discreteDigest != group.discreteDigest) return dbm::DIFFERENT;
    }
    // The size doubles as the filled flag, so a filling cut short by an exception is started over.
    // The order must follow the members, because the comparison finds the zones by position.
    if (group.zones.size() != group.members.size()) {
        group.zones.clear();
        group.zones.reserve(group.members.size());
        group.zoneDigest = 0;
        for (const MemberList& list : group.members) {
            group.zones.push_back(membersToFed(list));
            group.zoneDigest += zoneDigest(group.zones.back());
        }
    }
    if (wanted == dbm::EQUAL) {
        if ((set->digests & 2) == 0) {
            set->zoneDigest = 0;
            for (const MemberList& list : set->members) set->zoneDigest += zoneDigest(membersToFed(list));
            set->digests |= 2;
        }
        if (set->zoneDigest != group.zoneDigest) return dbm::DIFFERENT;
    }

    // Member lists are paired by discrete part before any zone is compared. The group's zones were decoded
    // once for all the sets of its word.
    auto compare = [&](const auto& indexed, const dbm::fed_t* indexedZones, const auto& lookedUp,
                       const dbm::fed_t* lookedUpZones) -> dbm::relation_t {
        // Sized before the first insertion, since resizing later could move records that the index
        // already points to.
        comparisonRecords.resize(indexed.size());
        size_t inserted = 0;
        // The index is shared by all comparisons and must be empty between them. Counting the
        // insertions lets the guard take out exactly the linked records on any return.
        ScopeGuard unindex([&] {
            for (size_t k = 0; k < inserted; ++k) comparisonIndex.remove(&comparisonRecords[k]);
        });
        size_t at = 0;
        for (const MemberList& list : indexed) {
            const dbm::fed_t* zones = indexedZones == nullptr ? nullptr : &indexedZones[at];
            // The position advances for empty lists too, or the zones after them would be matched
            // to the wrong list.
            ++at;
            if (list.empty()) continue;
            ComparisonRecord& r = comparisonRecords[inserted];
            r.hash = storage->hashOf(list.front());
            r.list = &list;
            r.zones = zones;
            comparisonIndex.insert(&r);
            ++inserted;
        }
        at = 0;
        for (const MemberList& list : lookedUp) {
            const dbm::fed_t* zones = lookedUpZones == nullptr ? nullptr : &lookedUpZones[at];
            ++at;
            if (list.empty()) return dbm::DIFFERENT;
            const uint32_t key = storage->hashOf(list.front());
            const ComparisonRecord* partner = nullptr;
            for (IntrusiveHashNode* n = comparisonIndex.bucket(comparisonIndex.bucketOf(key)); n != nullptr;
                 n = n->next) {
                auto* r = static_cast<ComparisonRecord*>(n);
                if (r->hash == key && storage->sameDiscrete(r->list->front(), list.front())) {
                    partner = r;
                    break;
                }
            }
            if (partner == nullptr) return dbm::DIFFERENT;
            // Whichever side the group is on, its decoded zones are reused and only the set's list
            // is decoded. Both branches give the relation of the indexed list to the looked-up
            // one.
            const dbm::relation_t r = partner->zones != nullptr
                                          ? partner->zones->approxRelation(membersToFed(list))
                                          : membersToFed(*partner->list).approxRelation(*zones);
            if (r == dbm::EQUAL) continue;
            if (r != dbm::SUBSET || wanted == dbm::EQUAL) return dbm::DIFFERENT;
            // Equal pairs leave the result alone; the first strictly covered pair turns it into
            // the wanted relation, and later equal pairs do not turn it back.
            if (!decided) {
                result = wanted == dbm::SUPERSET ? dbm::SUPERSET : dbm::SUBSET;
                decided = true;
            }
        }
        return result;
    };
    return indexGroup ? compare(group.members, group.zones.data(), set->members, nullptr)
                      : compare(set->members, nullptr, group.members, group.zones.data());
}

bool POBuildSetFilter::equalSets(Group& group, const SetNode* set) {
    return compareSets(group, set, dbm::EQUAL) == dbm::EQUAL;
}

dbm::fed_t POBuildSetFilter::membersToFed(const MemberList& list) const {
    dbm::fed_t fed(dimension);
    for (const StateEntry* e : list) {
        if (e->zone == 0) continue;
        dbm::dbmref_t zone;
        storage->decodeZone(zone, e);
        dbm::fed_t one(zone);
        fed.prependMoving(one);
    }
    return fed;
}

// Uses only the discrete hash of the first entry, so equal discrete parts give equal digests.
// Mixing before the sum matters: plain hashes 1 and 4 would add up to the same as 2 and 3.
uint64_t POBuildSetFilter::discreteDigest(const MemberList& list) const {
    if (list.empty()) return 0;
    const uint32_t h = storage->hashOf(list.front());
    return (uint64_t(mixHash(h, 0x5bd1e995u, 0x27d4eb2fu)) << 32) | mixHash(0x27d4eb2fu, h, 7);
}

uint64_t POBuildSetFilter::zoneDigest(const dbm::fed_t& zones) {
    // Zones that relate as equal DBM by DBM have the same maximal DBMs: each DBM of one lies in a DBM of
    // the other. The digest sums those, each once, over the bounds that DBMs are compared by.
    std::vector<const dbm::dbmref_t*> dbms;
    for (const dbm::fedlink_t* l = zones.first(); l != nullptr; l = l->next) dbms.push_back(&l->dbm);
    uint64_t sum = 0;
    for (size_t i = 0; i < dbms.size(); ++i) {
        bool maximal = dbms[i]->hasBody();
        // Of several equal DBMs only the first counts. For x<=5, x<=3, x<=5 the second lies inside
        // the first and the third equals an earlier one, so just the first is summed, as for x<=5
        // alone.
        for (size_t j = 0; j < dbms.size() && maximal; ++j) {
            if (j == i) continue;
            const dbm::relation_t r = dbms[i]->relation(*dbms[j]);
            maximal = r != dbm::SUBSET && (r != dbm::EQUAL || j > i);
        }
        if (!maximal) continue;
        const dbm::rawbound_t* m = dbms[i]->matrix();
        const uint32_t dim = dbms[i]->dimension();
        uint32_t a = 0x9e3779b9u, b = 0x7f4a7c15u;
        // Leaves out the first and last matrix entries, both on the diagonal: with dimension 3, k
        // runs from 1 to 7 of the entries 0 to 8. Mixing in k keeps the same bounds at other
        // positions apart.
        for (uint32_t k = 1; k + 1 < dim * dim; ++k) {
            a = mixHash(a, uint32_t(m[k]), k);
            b = mixHash(b, uint32_t(m[k]), ~k);
        }
        sum += (uint64_t(a) << 32) | b;
    }
    return sum;
}

void POBuildSetFilter::queue(SetNode* set, int32_t kind) {
    waitingkey_t key = keyOf(set, kind);
    // A set already waiting under this kind is not queued again.
    if (graph->isWaiting(key)) return;
    if (next == nullptr) throw Bug("Set builder has no waiting list to queue sets in");
    // The key is marked as waiting only once the list has taken it; if put() throws, no mark is
    // left for an entry that was never queued.
    next->put(&key);
    graph->enterWaiting(key);
}

void POBuildSetFilter::clearGroups() {
    for (Group& g : groupPool) {
        for (MemberList& list : g.members)
            for (StateEntry* e : list) storage->release(e);
        g.members.clear();
    }
    groupPool.clear();
    shrink(groups);
}

// May be called at any time and repeatedly, even before a storage is set: no group has members
// then, so nothing is released. Marks are cleared by walking explicitActions, so the cost follows
// the actions used and not the size of the table, and that list must be emptied afterwards.
void POBuildSetFilter::resetBatch() {
    for (int32_t a : explicitActions)
        if (size_t(a) < explicitMarks.size()) explicitMarks[size_t(a)] = 0;
    explicitActions.clear();
    genericGroups.clear();
    shrink(memberIndex);
    recordPool.clear();
    clearGroups();
    deadlocks.clear();
    currentQueued = false;
}

} // namespace zerk
