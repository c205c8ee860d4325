/*
 * Decides whether a set of the game graph is won or lost from the verdicts on its successor sets,
 * and sends undecided predecessors on to be looked at again. The graph and the action count come
 * through notify and are needed before put. There the outgoing edges are folded into one verdict
 * per action, the set is marked, and the incoming edges are walked. The tables are kept between
 * calls and return to rest after each.
 */
#include "games/po/po_back_propagation.h"

#include <cassert>

#include "common/exceptions.h"
#include "common/scope_guard.h"
#include "explore/keys.h"
#include "games/game_keys.h"
#include "games/po/po_set_graph.h"
#include "runtime/system.h"

namespace zerk {

void POBackPropagateFilter::init() {
    verdicts.assign(size_t(actions) + 1, Verdict{});
    seen.assign(size_t(actions) + 1, 0);
    seenList.clear();
}

void POBackPropagateFilter::cleanup() {
    verdicts = {};
    seen = {};
    seenList = {};
}

void POBackPropagateFilter::notify(const char* key, const void* value) {
    if (value == nullptr) return;
    if (key == key::POZERKSETGRAPH)
        graph = static_cast<POZerkSetGraph*>(const_cast<void*>(value))->shared_from_this();
    else if (key == pipeline::key::SYSTEM)
        actions = static_cast<const System*>(value)->actionCount;
}

bool POBackPropagateFilter::put(waitingkey_t* key) {
    if (!graph) throw Bug("Back-propagation of sets used before its set graph was set");
    // The action count can arrive after init, so the tables are sized again here.
    if (verdicts.size() != size_t(actions) + 1) init();
    SetNode* set = setOf(*key);
    // Only the touched indices go back to rest, also when a step throws.
    ScopeGuard rest([this] {
        for (uint32_t i : seenList) {
            verdicts[i] = Verdict{};
            seen[i] = 0;
        }
        seenList.clear();
    });
    for (const SetEdge& edge : graph->outEdges(set)) {
        // Action -1 takes slot 0: with 3 actions, -1 to 2 map to slots 0 to 3.
        const int32_t index = edge.action + 1;
        assert(index >= 0 && index <= actions);
        Verdict& v = verdicts[size_t(index)];
        if (!graph->isWinning(edge.target)) v.allWinning = 0;
        if (graph->isLosing(edge.target)) v.someLosing = 1;
        if (seen[size_t(index)] == 0) {
            seen[size_t(index)] = 1;
            seenList.push_back(uint32_t(index));
        }
    }
    // With no edges, everyActionLoses would stay true and the set would be marked losing.
    if (seenList.empty()) return true;

    // Newest first, each list put in front: actions in the order of their first edge.
    ActionList winning, safe;
    bool everyActionLoses = true;
    for (auto it = seenList.rbegin(); it != seenList.rend(); ++it) {
        const Verdict& v = verdicts[*it];
        const int32_t action = int32_t(*it) - 1;
        if (v.allWinning) winning.push_front(action);
        if (!v.someLosing) safe.push_front(action);
        everyActionLoses = everyActionLoses && v.someLosing;
    }
    // One action with only winning targets wins; losing needs a losing target under each action. A
    // sole action with one winning and one undecided target is safe only, so the set stays
    // undecided.
    if (!winning.empty()) {
        graph->setWinning(set);
        graph->setWinningActions(set, winning);
        if (!safe.empty()) graph->setSafeActions(set, safe);
    } else if (everyActionLoses) {
        graph->setLosing(set);
    } else {
        return true;
    }
    for (const SetEdge* edge : graph->inEdges(set)) {
        SetNode* source = edge->source;
        // Decided sources keep their verdict, and those already waiting are not sent twice.
        if (graph->isWinning(source) || graph->isLosing(source)) continue;
        waitingkey_t again = keyOf(source, 0);
        if (graph->isWaiting(again)) continue;
        next->put(&again);
    }
    return true;
}

} // namespace zerk
