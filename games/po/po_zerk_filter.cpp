#include "games/po/po_zerk_filter.h"

#include "common/exceptions.h"
#include "explore/filter_configuration.h"
#include "explore/job.h"
#include "explore/keys.h"
#include "games/game_keys.h"
#include "games/game_waiting_list.h"
#include "games/po/po_back_propagation.h"
#include "games/po/po_build_set_filter.h"
#include "games/po/po_local_reachability.h"
#include "games/po/po_set_graph.h"
#include "games/po/po_state_storage.h"
#include "games/po/po_strategy.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace zerk {

POZerkFilter::POZerkFilter(const FilterConfiguration& registry, bool inverted, POStrategy* strategy,
                           SetBuilder* builder)
    : inverted(inverted) {
    // The own builder is made here, in the body: it keeps the address of currentSet, which may be taken
    // only once this object's members exist.
    if (builder == nullptr) {
        auto* own = new POBuildSetFilter();
        own->setCurrentSet(&currentSet);
        own->setSafety(inverted);
        builder = own;
    }
    // Members go to the front: notifications reach local reachability, back-propagation, the set builder
    // and the waiting list in that order.
    setBuilder = members.add(builder);
    waitingList = registry.createAs<WaitingList>(name::PO_WAITING_LIST);
    if (waitingList == nullptr)
        throw Bug("Partially observable game solving needs the stage \"PO-zerk-waiting-list\"");
    members.add(waitingList);
    backPropagation = new POBackPropagateFilter();
    members.add(backPropagation);
    local = new POLocalReachabilityFilter(registry, inverted);
    members.add(local);
    graph = std::make_shared<POZerkSetGraph>();
    storage = std::make_shared<POZerkStateStorage>();
    if (strategy != nullptr) strategy->graph = graph;
}

POZerkFilter::~POZerkFilter() = default;

bool POZerkFilter::startsInOneClass(SymbolicState& state) {
    return local->isSingleClass(state);
}

void POZerkFilter::setStopTest(std::function<bool()> test) {
    local->setStopTest(test);
    stopTest = std::move(test);
}

void POZerkFilter::init() {
    local->connect(setBuilder);
    setBuilder->connect(waitingList);
    backPropagation->connect(waitingList);
    // The stores are shared rather than owned members; they see every key first.
    notify(key::POZERKSTATESTORAGE, storage.get());
    notify(key::POZERKSETGRAPH, graph.get());
    storage->init();
    graph->init();
    members.initAll();
}

void POZerkFilter::cleanup() {
    storage->cleanup();
    graph->cleanup();
    members.cleanupAll();
}

void POZerkFilter::notify(const char* key, const void* value) {
    if (key == pipeline::key::JOB) job = static_cast<AbstractJob*>(const_cast<void*>(value));
    storage->notify(key, value);
    graph->notify(key, value);
    members.notifyAll(key, value);
}

bool POZerkFilter::put(SymbolicState* initial) {
    if (initial == nullptr) return false;
    // A controller that cannot tell the start apart from other classes has no single first move.
    if (!startsInOneClass(*initial)) return false;
    SetNode* start = graph->addInitialSet(*initial);
    System& system = *initial->system;
    system.checkNoStopwatches();
    // The start's class is judged as the set builder judges every other: a goal class wins at once, a
    // losing one loses, and neither is searched.
    if (job != nullptr) {
        const uint32_t word = uint32_t(graph->getId(start));
        const size_t expressions = job->getExpressionCount();
        if ((word & goalBit(expressions)) != 0)
            graph->setWinning(start);
        else if ((word & losingBit(expressions)) != 0)
            graph->setLosing(start);
        if (graph->isWinning(start) || graph->isLosing(start))
            return inverted ? !graph->isLosing(start) : graph->isWinning(start);
    }
    waitingkey_t key = keyOf(start, 1);
    waitingList->put(&key);
    bool win = false, lose = false;
    while (waitingList->get(&key)) {
        if (stopped) break;
        if (job) job->tick();
        if (stopTest && stopTest()) break;
        graph->leaveWaiting(key);
        SetNode* set = setOf(key);
        if (key.kind == 1) {
            currentSet = set;
            local->put(&key);
            system.checkNoStopwatches();
            continue;
        }
        backPropagation->put(&key);
        if (set != graph->getInitial()) continue;
        if (graph->isWinning(set)) {
            win = true;
            lose = graph->isLosing(set);
            stopped = true;
        } else if (graph->isLosing(set)) {
            lose = true;
            stopped = true;
        }
    }
    return inverted ? !lose : win;
}

} // namespace zerk
