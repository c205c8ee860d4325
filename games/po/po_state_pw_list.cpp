/*
 * Stores symbolic states with the actions they are known under, so that a successor is expanded
 * only for actions no covering entry has yet. An entry keeps two action sets, the known ones and
 * the pending ones; additions go to both, while a class notice shrinks only the pending set.
 * Either set may be plain or complemented (all actions but those named), which is why the set
 * operations split into four cases. Insertion subtracts what covering entries know, then enlarges
 * an equal entry or makes a new one. Entries hold references into the state storage, which must be
 * set first.
 */
#include "games/po/po_state_pw_list.h"

#include <algorithm>
#include <cassert>

#include "common/exceptions.h"
#include "common/scope_guard.h"
#include "explore/keys.h"
#include "games/game_graph.h"
#include "games/game_keys.h"
#include "games/po/po_state_storage.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace zerk {

namespace {

// The elements after a leading marker.
ActionList::const_iterator body(const ActionList& list) {
    auto it = list.begin();
    if (it != list.end() && *it < 0) ++it;
    return it;
}

bool excludes(const ActionList& complement, int32_t action) {
    return std::find(body(complement), complement.end(), action) != complement.end();
}

} // namespace

// Adds up the bounds of each matrix row, with rows i and i + kSums sharing a slot. A canonical
// zone inside another has no bound above the other's, hence no greater sum, so a single greater
// sum rules inclusion out without comparing matrices.
ZoneRowSums ZoneRowSums::of(const dbm::dbmref_t& zone) {
    ZoneRowSums s;
    const uint32_t n = zone.dimension();
    if (n < 2) return s;
    s.dimension = n;
    const dbm::rawbound_t* m = zone.matrix();
    for (uint32_t i = 0; i < n; ++i) {
        int64_t sum = 0;
        // The diagonal is left out, and the sum is 64 bits wide so that many large bounds do not
        // overflow it.
        for (uint32_t j = 0; j < n; ++j)
            if (j != i) sum += m[size_t(i) * n + j];
        s.sums[i % kSums] += sum;
    }
    return s;
}

POStatePWList::POStatePWList() = default;

POStatePWList::~POStatePWList() {
    // Without a storage there can be no entries, since both ways of making one ask for the storage
    // first.
    if (storage) clear();
}

void POStatePWList::init() {
    scratch.assign(size_t(actions), 1);
}

void POStatePWList::notify(const char* key, const void* value) {
    if (value == nullptr) return;
    if (key == key::POZERKSTATESTORAGE) {
        auto* named = static_cast<POZerkStateStorage*>(const_cast<void*>(value));
        if (named == storage.get()) return;
        if (table.count != 0)
            throw Bug("Passed/waiting list given another state storage while it holds states");
        storage = named->shared_from_this();
    } else if (key == pipeline::key::SYSTEM) {
        // Sizes the marks of entries made from now on, so it has to be known before the first one.
        actions = static_cast<const System*>(value)->actionCount;
    }
}

POZerkStateStorage& POStatePWList::getStorage() const {
    if (!storage) throw Bug("Passed/waiting list used before its state storage was set");
    return *storage;
}

uint8_t& POStatePWList::mark(PWEntry* entry, int32_t action) {
    assert(action >= 0 && action < actions);
    return entry->marks[size_t(action)];
}

// Membership, unlike the raw mark: in a complemented entry a mark of 1 means left out, so 1 ^ 1
// gives 0 and an unmarked action gives 0 ^ 1 = 1. The complement marker asks about actions that no
// list names.
uint8_t POStatePWList::hasAction(const PWEntry* entry, int32_t action) {
    if (action == action::Complement) return entry->complement;
    assert(action >= 0 && action < actions);
    return entry->marks[size_t(action)] ^ entry->complement;
}

// Writes the raw mark, not membership. Setting the complement marker, 2 and 4 to 1 in turn makes
// the entry know everything but 2 and 4.
void POStatePWList::setAction(PWEntry* entry, int32_t action, uint8_t value) {
    if (action == action::Complement)
        entry->complement = value;
    else
        mark(entry, action) = value;
}

SymbolicState* POStatePWList::stateOf(const PWEntry* entry) {
    return getStorage().stateOf(entry->state);
}

PWEntry* POStatePWList::newEntry(StateEntry* state) {
    auto entry = std::make_unique<PWEntry>();
    entry->marks.assign(size_t(actions), 0);
    // A complement that names nothing stands for all actions: the entry starts with everything
    // known and everything pending. No equal entry is looked for.
    entry->pending = {action::Complement};
    entry->complement = 1;
    entry->hash = state->discrete;
    dbm::dbmref_t zone;
    getStorage().decodeZone(zone, state);
    entry->bounds = ZoneRowSums::of(zone);
    table.insert(entry.get());
    // The reference is taken after linking, so a failed table insertion has none to return.
    getStorage().refOnly(state);
    entry->state = state;
    return entry.release();
}

// Pointers to entries held outside, such as those in a worklist, dangle after this; the local
// waiting list empties its queue first.
void POStatePWList::clear() {
    for (uint64_t b = 0; b < table.bucketCount; ++b) {
        IntrusiveHashNode* n = table.takeBucket(b);
        while (n != nullptr) {
            auto* entry = static_cast<PWEntry*>(n);
            n = n->next;
            storage->release(entry->state);
            delete entry;
        }
    }
}

// Leaves in the list only the actions the entry does not know; the result may change between plain
// and complemented.
void POStatePWList::subtractKnown(const PWEntry* entry, ActionList& list) {
    if (list.empty()) return;
    const bool listComplement = list.front() == action::Complement;
    if (entry->complement) {
        if (listComplement) {
            // Every action but X, minus every action but the marked ones: the marked ones outside X.
            ActionList kept;
            // With all but {1, 2} known and a list of all but {2, 3}, only 1 is left, as a plain
            // list.
            for (int32_t a : entry->marked)
                if (!excludes(list, a)) kept.push_front(a);
            list = std::move(kept);
        } else {
            list.remove_if([&](int32_t a) { return hasAction(entry, a) != 0; });
        }
    } else if (listComplement) {
        // Known actions join the exclusions, behind the marker, which has to stay in front: all
        // but {2} less a known 4 becomes all but {4, 2}.
        for (int32_t a : entry->marked)
            if (!excludes(list, a)) list.insert(std::next(list.begin()), a);
    } else {
        list.remove_if([&](int32_t a) {
            assert(a >= 0 && a < actions);
            return entry->marks[size_t(a)] == 1;
        });
    }
}

// Pending actions minus the list, with the known set untouched.
void POStatePWList::removeFromPending(PWEntry* entry, const ActionList& list) {
    ActionList& pending = entry->pending;
    if (pending.empty() || list.empty()) return;
    const bool pendingComplement = pending.front() == action::Complement;
    const bool listComplement = list.front() == action::Complement;
    if (pendingComplement && listComplement) {
        ActionList kept;
        // Pending all but {1}, less all but {1, 3}, leaves the plain list {3}.
        for (auto it = body(list); it != list.end(); ++it)
            if (!excludes(pending, *it)) kept.push_front(*it);
        pending = std::move(kept);
    } else if (pendingComplement) {
        for (int32_t a : list)
            if (!excludes(pending, a)) pending.push_back(a);
    } else if (listComplement) {
        // Only what the complemented list leaves out survives: {2, 5} less all but {5} is {5}.
        pending.remove_if([&](int32_t a) { return !excludes(list, a); });
    } else {
        pending.remove_if([&](int32_t a) { return std::find(list.begin(), list.end(), a) != list.end(); });
    }
}

void POStatePWList::setScratch(const ActionList& list, uint8_t value) {
    for (auto it = body(list); it != list.end(); ++it) {
        assert(*it >= 0 && size_t(*it) < scratch.size());
        scratch[size_t(*it)] = value;
    }
}

// Joins the list to the known set. Throughout, marks[a] is 1 exactly when a is in marked, so both
// change together.
void POStatePWList::addToSet(PWEntry* entry, const ActionList& list) {
    const bool listComplement = isComplement(list);
    if (entry->complement && !listComplement) {
        for (int32_t a : list) mark(entry, a) = 0;
        entry->marked.remove_if([&](int32_t a) { return mark(entry, a) == 0; });
    } else if (entry->complement) {
        // All but M, with all but X: all but the common part.
        entry->marked.remove_if([&](int32_t a) {
            if (excludes(list, a)) return false;
            mark(entry, a) = 0;
            return true;
        });
    } else if (!listComplement) {
        for (int32_t a : list) {
            if (mark(entry, a) == 1) continue;
            mark(entry, a) = 1;
            entry->marked.push_front(a);
        }
    } else {
        // The marked ones with all but X: all but the part of X not marked.
        ActionList excluded;
        // The old marks still tell the members here, so this comes before they are cleared. Known
        // {1, 2} joined with all but {2, 3} becomes all but {3}.
        for (auto it = body(list); it != list.end(); ++it)
            if (mark(entry, *it) == 0) excluded.push_back(*it);
        for (int32_t a : entry->marked) mark(entry, a) = 0;
        for (int32_t a : excluded) mark(entry, a) = 1;
        entry->marked = std::move(excluded);
        entry->complement = 1;
    }
}

void POStatePWList::addToPending(ActionList& pending, const ActionList& list) {
    if (pending.empty()) {
        pending = list;
        return;
    }
    const bool pendingComplement = isComplement(pending);
    const bool listComplement = isComplement(list);
    if (!pendingComplement && !listComplement) {
        // Repeats are not looked for; insert passes only actions the entry did not know.
        pending.insert(pending.begin(), list.begin(), list.end());
    } else if (pendingComplement && !listComplement) {
        // Listed actions stop being excluded; the test spares the marker, without which the rest
        // would read as a plain list.
        pending.remove_if([&](int32_t a) {
            return a != action::Complement && std::find(list.begin(), list.end(), a) != list.end();
        });
    } else if (!pendingComplement) {
        // Pending {2} joined with all but {2, 7} becomes all but {7}.
        ActionList united{action::Complement};
        for (auto it = body(list); it != list.end(); ++it)
            if (std::find(pending.begin(), pending.end(), *it) == pending.end()) united.push_back(*it);
        pending = std::move(united);
    } else {
        // Only common exclusions stay: all but {1, 2} with all but {2, 3} gives all but {2}.
        pending.remove_if([&](int32_t a) { return a != action::Complement && !excludes(list, a); });
    }
}

void POStatePWList::addActions(PWEntry* entry, const ActionList& list) {
    addToSet(entry, list);
    addToPending(entry->pending, list);
}

// Takes the item's state over and recycles it on each way out. The result is an entry the caller
// must queue, or null when there is nothing to queue; holders can be filled even then.
PWEntry* POStatePWList::insert(POSuccessor& item, std::vector<PWEntry*>* holders) {
    POZerkStateStorage& store = getStorage();
    SymbolicState* state = item.state;
    item.state = nullptr;
    ScopeGuard recycle([state] {
        if (state != nullptr) SymbolicState::recycle(state);
    });
    if (state == nullptr) throw Bug("Successor item without a state");
    ActionList list = item.actions;
    if (list.empty()) return nullptr;

    if (list.front() == action::ClassNotice) {
        list.pop_front();
        IntrusiveHashTable::Iterator it(table);
        // The actions stay known, so a later successor under them is still subtracted and does not
        // make them pending again.
        for (IntrusiveHashNode* n = nullptr; it.next(n);) removeFromPending(static_cast<PWEntry*>(n), list);
        return nullptr;
    }

    if (scratch.size() != size_t(actions)) init();
    const bool complemented = isComplement(list);
    if (complemented) setScratch(list, 0);
    ScopeGuard restore([&] {
        if (complemented) setScratch(item.actions, 1);
    });

    const POZerkStateStorage::DiscreteKey key = store.discreteKeyOf(*state);
    const uint32_t hash = key.hash;
    const dbm::fedlink_t* first = state->zone.first();
    const ZoneRowSums bounds = first != nullptr ? ZoneRowSums::of(first->dbm) : ZoneRowSums{};
    PWEntry* equal = nullptr;
    for (IntrusiveHashNode* n = table.bucket(table.bucketOf(hash)); n != nullptr; n = n->next) {
        auto* e = static_cast<PWEntry*>(n);
        if (e->hash != hash || !bounds.mayBeInside(e->bounds)) continue;
        const dbm::relation_t r = store.relation(*state, key, e->state);
        if (r != dbm::SUBSET && r != dbm::EQUAL) continue;
        // Recorded before the list can run empty, so the entry that covers the last action counts
        // as well.
        if (holders != nullptr) holders->push_back(e);
        // Several entries may cover the list together: {1, 2, 3} is used up by one that knows 1
        // and another that knows 2 and 3.
        subtractKnown(e, list);
        if (list.empty()) return nullptr;
        // The scan goes on after an equal entry, since larger zones further along may know more of
        // the list.
        if (r == dbm::EQUAL) equal = e;
    }

    if (equal == nullptr) {
        // The storage can hold the state although this list has no equal entry; then it only gains
        // a reference.
        StateEntry* stored = store.find(*state, key);
        if (stored != nullptr)
            store.refOnly(stored);
        else
            stored = store.insert(*state);
        // Gives the reference back if a later step throws, until the linked entry owns it.
        ScopeGuard release([&] { store.release(stored); });
        auto entry = std::make_unique<PWEntry>();
        entry->marks.assign(size_t(actions), 0);
        for (int32_t a : list) setAction(entry.get(), a, 1);
        entry->marked.assign(body(list), list.cend());
        // Moved only now, because the marks and the marked list above are read from it.
        entry->pending = std::move(list);
        entry->flags = PWEntry::Queued;
        entry->hash = hash;
        entry->bounds = bounds;
        entry->state = stored;
        if (holders != nullptr) holders->push_back(entry.get());
        table.insert(entry.get());
        release.dismiss();
        return entry.release();
    }

    addActions(equal, list);
    // A queued entry will be taken with the enlarged pending set, so returning it would only queue
    // it twice.
    if (equal->flags & PWEntry::Queued) return nullptr;
    equal->flags |= PWEntry::Queued;
    return equal;
}

} // namespace zerk
