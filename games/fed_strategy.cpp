// The zone strategy that keeps its valuations as federations: each node has two maps from action key to
// federation, one for the controller's play (winning) and one for the opponent's (losing).

#include <algorithm>
#include <cmath>
#include <vector>

#include "games/zone_strategy.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "zones/fedmap.h"

namespace zerk {

namespace {

struct FedNode : StrategyNode {
    FedNode(uint32_t dim, bool overlap) : winning(dim, overlap), losing(dim, overlap) {}
    dbm::fedmap_t winning;
    dbm::fedmap_t losing;
    dbm::fedmap_t& map(bool status) { return status ? winning : losing; }
    // The map of the status unpacked, for uses that read it again and again.
    dbm::fedmap_t& inUse(bool status) {
        dbm::fedmap_t& m = map(status);
        m.unpack();
        return m;
    }
};

FedNode* fedNode(StrategyNode* node) {
    return static_cast<FedNode*>(node);
}

// The slot of the map holding the key, or -1.
int64_t slotOf(const dbm::fedmap_t& map, uint64_t key) {
    for (uint32_t s = 0; s < map.slotCount(); ++s)
        if (const dbm::fedmapentry_t* e = map.slot(s); e != nullptr && e->key == key) return s;
    return -1;
}

// The union of the winning federations the nodes keep under the action key; false when none keeps one.
bool unitedUnder(const Strategy::NodePair& nodes, uint64_t key, dbm::fed_t& out) {
    bool found = false;
    for (StrategyNode* node : nodes) {
        if (node == nullptr) continue;
        const dbm::fedmap_t& map = fedNode(node)->inUse(true);
        const int64_t slot = slotOf(map, key);
        if (slot < 0) continue;
        out.uniteWith(map.slot(uint32_t(slot))->fed);
        found = true;
    }
    return found;
}

// A raw bound of x_i - x_k <= d, or < the next whole number, within the zones' bound range.
dbm::rawbound_t pointBound(double d) {
    constexpr double largest = double(dbm::INF_VALUE - 1);
    constexpr double smallest = double(dbm::MIN_REAL_BOUND);
    const bool whole = std::fabs(d) >= 4503599627370496.0 || d == std::floor(d);
    const double value = whole ? d : std::ceil(d);
    if (value > largest) return dbm::INF;
    if (value < smallest) return dbm::boundLE(dbm::MIN_REAL_BOUND);
    return whole ? dbm::boundLE(int32_t(value)) : dbm::boundLT(int32_t(value));
}

} // namespace

FedStrategy::~FedStrategy() {
    forgetSymbolicSets();
    filling = nullptr;
    freeTables();
}

void FedStrategy::dropFillingIndex() {
    if (filling != nullptr) filling->dropIndex();
    filling = nullptr;
}

StrategyNode* FedStrategy::newNode(uint32_t dim) {
    return new FedNode(dim, permissive);
}

void FedStrategy::deleteNode(StrategyNode* node) {
    delete fedNode(node);
}

void FedStrategy::add(uint64_t locations, uint64_t integers, uint32_t hash, dbm::fed_t& federation,
                      uint64_t action, bool status) {
    if (federation.isEmpty()) return;
    forgetSymbolicSets();
    if (status) noteConstants(locations, federation, action);
    if (phase2) {
        if (!status) return;
        if (StrategyNode* first = findIds(other, hash, locations, integers)) {
            federation.subtract(fedNode(first)->inUse(true).unionFederation());
            if (federation.isEmpty()) return;
        }
    }
    StrategyNode* node = nodeFor(hash, locations, integers, federation.getDimension());
    dbm::fedmap_t& map = fedNode(node)->map(status);
    if (&map != filling) {
        dropFillingIndex();
        filling = &map;
    }
    map.add(action, federation);
}

void FedStrategy::nodeFilled(uint32_t hash, uint64_t locations, uint64_t integers) {
    StrategyNode* node = findIds(current, hash, locations, integers);
    if (node == nullptr) return;
    for (dbm::fedmap_t* map : {&fedNode(node)->winning, &fedNode(node)->losing}) {
        if (map == filling) filling = nullptr;
        map->pack();
    }
}

void FedStrategy::clear(bool status) {
    forgetSymbolicSets();
    if (status) forgetConstants();
    dropFillingIndex();
    forEachNode(current, [status](StrategyNode* n) { fedNode(n)->map(status).release(); });
}

void FedStrategy::clearAll() {
    forgetSymbolicSets();
    forgetConstants();
    dropFillingIndex();
    forEachNode(current, [](StrategyNode* n) {
        fedNode(n)->winning.release();
        fedNode(n)->losing.release();
    });
}

dbm::fed_t FedStrategy::unionOf(StrategyNode* node, bool status) {
    return fedNode(node)->inUse(status).unionFederation();
}

bool FedStrategy::firstActionContaining(StrategyNode* node, bool status, const Edge* edge, dbm::fed_t& out) {
    const dbm::fedmap_t& map = fedNode(node)->inUse(status);
    for (uint32_t s = 0; s < map.slotCount(); ++s) {
        const dbm::fedmapentry_t* e = map.slot(s);
        if (e != nullptr && actionContains(e->key, edge)) {
            out = e->fed;
            return true;
        }
    }
    return false;
}

void FedStrategy::entriesOf(StrategyNode* node, bool status,
                            std::vector<std::pair<uint64_t, dbm::fed_t>>& out) {
    // Printing reads each node once: a packed map stays packed. A federation handed out shares its list
    // with the map, so the first change works on a copy, which lists the DBMs last first; one rebuilt from
    // a pack is copied the same way, so that what is done with it comes out the same.
    const dbm::fedmap_t& map = fedNode(node)->map(status);
    for (uint32_t s = 0; s < map.slotCount(); ++s) {
        const dbm::fedmapentry_t* e = map.slot(s);
        if (e == nullptr) continue;
        if (!map.isPacked()) {
            out.emplace_back(e->key, e->fed);
            continue;
        }
        dbm::fed_t federation = map.federationAt(s);
        const dbm::fed_t shared = federation;
        federation.makeWritable();
        out.emplace_back(e->key, federation);
    }
}

void FedStrategy::printBody(std::ostream& out, bool actionsOnly) {
    printNodes(out, actionsOnly, "While you are in\t");
}

// ---- Concrete use ----

dbm::fed_t FedStrategy::pointZone(const double* values, uint32_t dim) {
    std::vector<dbm::rawbound_t> m(size_t(dim) * dim);
    for (uint32_t i = 0; i < dim; ++i)
        for (uint32_t k = 0; k < dim; ++k)
            m[size_t(i) * dim + k] = i == k ? dbm::LE_ZERO : pointBound(values[i] - values[k]);
    dbm::fed_t f(dim);
    if (dbm::closeDbm(m.data(), dim)) f.assignDbm(dbm::dbmref_t::fromMatrix(m.data(), dim));
    return f;
}

bool FedStrategy::actionWindow(ConcreteState& state, const Edge* edge, double& lo, double& hi) {
    const NodePair nodes = findNodes(state);
    if (nodes[0] == nullptr && nodes[1] == nullptr) return false;
    if (edge == nullptr) {
        dbm::fed_t reach = pointZone(state.getValuesConst(), dimension());
        waitClosure(reach, allowedFederation(nodes), false);
        return windowInto(reach, state, lo, hi);
    }
    dbm::fed_t chosen(dimension());
    if (!winning) return actionContaining(nodes, false, edge, chosen) && windowInto(chosen, state, lo, hi);
    if (!actionContaining(nodes, true, edge, chosen) || chosen.isEmpty()) return false;
    double lo0 = 0, hi0 = 0;
    if (!windowInto(allowedFederation(nodes), state, lo0, hi0) || lo0 > 2e-6) throw ReachedLosing();
    if (!windowInto(chosen, state, lo, hi)) return false;
    return lo <= hi0 + 2e-6;
}

TransitionPermission FedStrategy::checkTransition(ConcreteState& state, Transition transition) {
    const NodePair nodes = findNodes(state);
    if (nodes[0] == nullptr && nodes[1] == nullptr) return {};
    double lo0 = 0, hi0 = 0;
    if (!windowInto(allowedFederation(nodes), state, lo0, hi0) || lo0 > 2e-6) return {};
    if (!transitionIsControllable(transition)) return {hi0, lo0, hi0, true};
    dbm::fed_t allowed(dimension());
    double lo1 = 0, hi1 = 0;
    if (!unitedUnder(nodes, internedActionOf(transition), allowed) || !windowInto(allowed, state, lo1, hi1))
        return {hi0, 1.0, 0.0, true};
    const double limit = std::min(hi0, hi1);
    return {limit, lo1, limit, true};
}

} // namespace zerk
