// The zone strategy that keeps its valuations as clock difference diagrams: each node has two maps from
// action key to diagram. Diagrams hold counts in the kernel, so every map is released with its node.

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "games/zone_strategy.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/cdd_fed.h"

namespace zerk {

namespace {

struct CddNode : StrategyNode {
    explicit CddNode(bool overlap) : winning(overlap), losing(overlap) {}
    cddmap_t winning;
    cddmap_t losing;
    cddmap_t& map(bool status) { return status ? winning : losing; }
};

CddNode* cddNode(StrategyNode* node) {
    return static_cast<CddNode*>(node);
}

// A counted diagram owned by a scope.
class CountedCdd {
public:
    explicit CountedCdd(cddref_t counted) : r(counted) {}
    CountedCdd(const CountedCdd&) = delete;
    CountedCdd& operator=(const CountedCdd&) = delete;
    ~CountedCdd() { cddRefDrop(&r); }
    // Replaces the diagram by an uncounted result, taking its count first.
    void assign(cddref_t result) {
        cddref_t next = 0;
        cddRefTake(&next, result);
        cddRefDrop(&r);
        r = next;
    }
    cddref_t r;
};

dbm::fed_t federationOf(cddmapentry_t* const* entry, uint32_t dim) {
    dbm::fed_t f(dim);
    federationOfCddEntry(f, entry, dim);
    return f;
}

} // namespace

CDDStrategy::~CDDStrategy() {
    forgetSymbolicSets();
    freeTables();
}

StrategyNode* CDDStrategy::newNode(uint32_t) {
    return new CddNode(permissive);
}

void CDDStrategy::deleteNode(StrategyNode* node) {
    delete cddNode(node);
}

void CDDStrategy::prepareKernel() const {
    if (!cddIsInitialized()) cddEnsureInitialized();
    const int32_t clocks = int32_t(system->clocks.size());
    if (cddClockCount() < clocks) cddAddClocks(clocks - cddClockCount());
}

void CDDStrategy::add(uint64_t locations, uint64_t integers, uint32_t hash, dbm::fed_t& federation,
                      uint64_t action, bool status) {
    if (federation.isEmpty()) return;
    forgetSymbolicSets();
    if (status) noteConstants(locations, federation, action);
    prepareKernel();
    if (!phase2) {
        StrategyNode* node = nodeFor(hash, locations, integers, dimension());
        if (pending.node != node || pending.status != status) {
            settle();
            if (cddNode(node)->map(status).size() == 0) {
                pending.node = node;
                pending.status = status;
                pending.all = dbm::fed_t(dimension());
                pending.waiting = dbm::fed_t(dimension());
            }
        }
        if (pending.node == node) {
            gather(federation, action);
            return;
        }
    }
    CountedCdd diagram(cddOfFederation(federation));
    federation.clear();
    if (phase2) {
        if (!status) return;
        if (StrategyNode* first = findIds(other, hash, locations, integers)) {
            CountedCdd won(cddNode(first)->winning.unionDiagram());
            diagram.assign(cddMinus(diagram.r, won.r));
            if (diagram.r == cddFalse()) return;
        }
    }
    StrategyNode* node = nodeFor(hash, locations, integers, dimension());
    cddNode(node)->map(status).add(action, &diagram.r);
}

void CDDStrategy::gather(dbm::fed_t& federation, uint64_t action) {
    // What the map's add keeps of the federation, as the map would keep it: waiting never overlaps an action
    // where the map allows overlaps, and nothing overlaps anything else where it does not.
    dbm::fed_t part = federation;
    part.subtract(permissive && action != 0 ? pending.waiting : pending.all);
    pending.all.uniteWith(federation);
    federation.clear();
    if (part.isEmpty()) return;
    if (action == 0) pending.waiting.uniteWith(part);
    auto same = std::find_if(pending.parts.begin(), pending.parts.end(),
                             [action](const auto& p) { return p.first == action; });
    if (same == pending.parts.end())
        pending.parts.emplace_back(action, std::move(part));
    else
        same->second.uniteWith(part);
}

void CDDStrategy::settle() {
    if (pending.node == nullptr) return;
    cddmap_t& map = cddNode(pending.node)->map(pending.status);
    pending.node = nullptr;
    // The parts are disjoint wherever the map keeps them apart, so that adding them to the empty map, the
    // actions before waiting (which the map takes from every action it gets after it), keeps each whole.
    std::stable_partition(pending.parts.begin(), pending.parts.end(), [](const auto& p) { return p.first != 0; });
    for (auto& [action, part] : pending.parts) {
        CountedCdd diagram(cddOfFederation(part));
        map.add(action, &diagram.r);
    }
    pending.parts.clear();
    pending.all.clear();
    pending.waiting.clear();
}

void CDDStrategy::clear(bool status) {
    settle();
    forgetSymbolicSets();
    if (status) forgetConstants();
    forEachNode(current, [status](StrategyNode* n) { cddNode(n)->map(status).release(); });
}

void CDDStrategy::clearAll() {
    settle();
    forgetSymbolicSets();
    forgetConstants();
    forEachNode(current, [](StrategyNode* n) {
        cddNode(n)->winning.release();
        cddNode(n)->losing.release();
    });
    // Nodes of the dropped diagrams are dead now; a session of many queries should get their room back.
    cddCollectIfNeeded();
}

dbm::fed_t CDDStrategy::unionOf(StrategyNode* node, bool status) {
    settle();
    CountedCdd all(cddNode(node)->map(status).unionDiagram());
    dbm::fed_t f(dimension());
    cddToFederation(f, &all.r, dimension());
    return f;
}

bool CDDStrategy::firstActionContaining(StrategyNode* node, bool status, const Edge* edge, dbm::fed_t& out) {
    settle();
    const cddmap_t& map = cddNode(node)->map(status);
    for (uint32_t s = 0; s < map.slotCount(); ++s) {
        cddmapentry_t* const* e = map.slot(s);
        if (*e != nullptr && actionContains((*e)->key, edge)) {
            out = federationOf(e, dimension());
            return true;
        }
    }
    return false;
}

void CDDStrategy::entriesOf(StrategyNode* node, bool status,
                            std::vector<std::pair<uint64_t, dbm::fed_t>>& out) {
    settle();
    const cddmap_t& map = cddNode(node)->map(status);
    for (uint32_t s = 0; s < map.slotCount(); ++s)
        if (cddmapentry_t* const* e = map.slot(s); *e != nullptr)
            out.emplace_back((*e)->key, federationOf(e, dimension()));
}

bool CDDStrategy::storedSetsContain(const NodePair& nodes, const uint64_t* action, const dbm::fed_t& zone) {
    settle();
    prepareKernel();
    CountedCdd within(cddFalse());
    for (StrategyNode* node : nodes) {
        if (node == nullptr) continue;
        const cddmap_t& map = cddNode(node)->winning;
        CountedCdd part(action != nullptr ? map.lookup(*action) : map.unionDiagram());
        if (within.r == cddFalse())
            std::swap(within.r, part.r);
        else
            within.assign(cddOr(within.r, part.r));
    }
    if (within.r == cddFalse()) return false;
    const int32_t dim = int32_t(zone.getDimension());
    for (const dbm::fedlink_t* d = zone.first(); d != nullptr; d = d->next)
        if (cddContainsDbm(within.r, d->dbm.matrix(), dim) == 0) return false;
    return true;
}

void CDDStrategy::printBody(std::ostream& out, bool actionsOnly) {
    settle();
    printNodes(out, actionsOnly, "While you are in ");
}

bool CDDStrategy::actionWindow(ConcreteState& state, const Edge* edge, double& lo, double& hi) {
    settle();
    dbm::fed_t chosen(dimension());
    return actionContaining(findNodes(state), winning, edge, chosen) && windowInto(chosen, state, lo, hi);
}

TransitionPermission CDDStrategy::checkTransition(ConcreteState&, Transition) {
    throw std::logic_error("CDDStrategies does not yet support concrete simulator");
}

} // namespace zerk
