#include "games/po/po_local_reachability.h"

#include <vector>

#include "common/exceptions.h"
#include "common/scope_guard.h"
#include "explore/job.h"
#include "explore/keys.h"
#include "games/game_keys.h"
#include "games/po/po_action_filter.h"
#include "games/po/po_set_graph.h"
#include "games/po/po_state_pw_list.h"
#include "runtime/symbolic_state.h"

namespace zerk {

// ---- Local waiting list ----

void POStateWaitingList::notify(const char* key, const void* value) {
    if (key == key::POZERKPWLIST && value != nullptr)
        store = static_cast<POStatePWList*>(const_cast<void*>(value))->shared_from_this();
}

bool POStateWaitingList::put(POSuccessor* item) {
    if (item == nullptr) return false;
    StateGuard state(item->state);
    item->state = nullptr;
    if (item->actions.empty()) return false;
    if (!store) throw Bug("The local waiting list was used before its store was set");
    if (isClassNotice(item->actions)) {
        POSuccessor notice{state.release(), item->actions};
        store->insert(notice);
        return true;
    }
    const dbm::fed_t whole = state.get()->zone;
    for (const dbm::fedlink_t* l = whole.first(); l != nullptr; l = l->next) {
        POSuccessor one{state.get()->cloneDiscrete(), item->actions};
        one.state->zone.assignDbm(l->dbm);
        const bool record = moves != nullptr && expanded != nullptr;
        holders.clear();
        if (PWEntry* entry = store->insert(one, record ? &holders : nullptr)) push(entry);
        if (record)
            for (const PWEntry* to : holders) moves->add(expanded, to, item->actions);
    }
    return true;
}

bool POStateWaitingList::push(PWEntry* entry) {
    if (entry == nullptr) return false;
    queue.push_back(entry);
    return true;
}

bool POStateWaitingList::get(PWEntry** out) {
    if (queue.empty()) return false;
    *out = queue.front();
    queue.pop_front();
    store->unmark(*out);
    expanded = *out;
    return true;
}

void POStateWaitingList::clear() {
    queue.clear();
    expanded = nullptr;
    if (store) store->clear();
}

bool POPidCheck::put(POSuccessor* item) {
    return item != nullptr && item->state != nullptr && word != nullptr &&
           int32_t(item->state->gameCounter) == *word;
}

// ---- Local reachability ----

POLocalReachabilityFilter::POLocalReachabilityFilter(const FilterConfiguration& registry, bool inverted)
    : localStore(std::make_shared<POStatePWList>()), inverted(inverted) {
    waitingList = new POStateWaitingList();
    members.add(waitingList);
    // Staying inside a class for ever is safe; it only keeps a reachability objective from being met.
    if (!inverted) waitingList->recordMoves(&moves);
    // Reachability games are told where the controller gets stuck and drop the actions concerned; in safety
    // games the moves forced where time stops carry every choice on.
    auto* stage = new POActionFilterD(1, registry);
    stage->setTimeDivergenceSafe(inverted);
    actionStage = stage;
    members.add(actionStage);
    fork = new POPidFork();
    members.add(fork);
    check = new POPidCheck();
    members.add(check);
}

POLocalReachabilityFilter::~POLocalReachabilityFilter() = default;

void POLocalReachabilityFilter::init() {
    actionStage->connect(fork);
    fork->connect(check);
    fork->then = waitingList;
    fork->otherwise = next;
    check->word = &currentWord;
    // The store is shared, not a member the list deletes; it sees what the members see.
    members.notifyAll(key::POZERKPWLIST, localStore.get());
    localStore->init();
    members.initAll();
}

void POLocalReachabilityFilter::cleanup() {
    members.cleanupAll();
    localStore->cleanup();
}

void POLocalReachabilityFilter::notify(const char* key, const void* value) {
    if (key == key::POZERKSETGRAPH && value != nullptr)
        graph = static_cast<POZerkSetGraph*>(const_cast<void*>(value))->shared_from_this();
    else if (key == pipeline::key::JOB)
        job = static_cast<AbstractJob*>(const_cast<void*>(value));
    localStore->notify(key, value);
    members.notifyAll(key, value);
}

bool POLocalReachabilityFilter::isSingleClass(SymbolicState& state) {
    return actionStage->isSingleClass(state);
}

bool POLocalReachabilityFilter::put(waitingkey_t* key) {
    if (!graph) throw Bug("Local reachability was used before its set graph was set");
    const SetNode* set = setOf(*key);
    currentWord = graph->getId(set);
    std::vector<MemberList> lists;
    graph->getMembers(set, lists);
    for (const MemberList& list : lists)
        for (StateEntry* entry : list) waitingList->push(localStore->newEntry(entry));
    moves.clear();
    PWEntry* entry = nullptr;
    bool stopped = false;
    while (waitingList->get(&entry)) {
        // One class can hold most of the game: progress and stop requests are served inside it too.
        if (job != nullptr) job->tick();
        if (stopTest && stopTest()) {
            stopped = true;
            break;
        }
        actionStage->put(entry);
    }
    // The actions under which the play can stay in the class for ever are stuck there as much as those under
    // which time stops: the set builder drops them alike.
    ActionList trapped = inverted || stopped ? ActionList{} : moves.trappedActions();
    moves.clear();
    // A notice carries a state of the class, as every item does; its zone is not read.
    StateGuard noticed(trapped.empty() ? nullptr : localStore->stateOf(entry));
    waitingList->clear();
    if (noticed.get() != nullptr) {
        POSuccessor notice{noticed.release(), std::move(trapped)};
        next->put(&notice);
    }
    return next->put(nullptr);
}

} // namespace zerk
