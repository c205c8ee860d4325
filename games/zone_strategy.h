#pragma once
// The strategies that game solving synthesises: for every discrete state and every action (a transition,
// or waiting) the clock valuations where the action is taken, once for the controller's winning play and
// once for the opponent's counter play. Nodes are found by the hash of the discrete part and the handles
// of its vectors in the discrete storage the game graph uses, so the discrete parts are stored once for
// the graph and every strategy. Two storage variants keep the valuations as federations or as clock
// difference diagrams.

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/exceptions.h"
#include "common/random.h"
#include "explore/strategy.h"
#include "runtime/expression_tree.h"
#include "zones/fed.h"

class System;
class DiscreteState;
class ConcreteState;
class Location;
namespace storage {
class DiscreteStorage;
}
namespace dbm {
class fedmap_t;
}

namespace zerk {

class ZerkStateSet;

// Concrete use of a strategy outside the region it wins from.
class ReachedLosing : public Bug {
public:
    ReachedLosing();
};

// One discrete state of a table. The variants append their two action maps.
struct StrategyNode {
    StrategyNode* next = nullptr;
    uint32_t hash = 0;
    uint64_t locations = 0; // handles in the discrete storage, each holding one reference
    uint64_t integers = 0;
};

// Per clock, the largest constants that sets compare the clock with from below and from above; -1 where none
// does.
struct SideConstants {
    std::vector<int32_t> lower, upper;
    // The same of the controller's action sets, sides exchanged: a strategy that acts at the first point it
    // may lets time pass where an action set does not hold, which compares the clock the other way.
    std::vector<int32_t> actingLower, actingUpper;
};

// A chained table of nodes; it doubles while the node count exceeds the mask (shifted by `shift`).
struct StrategyTable {
    uint64_t count = 0;
    uint32_t mask = 255;
    uint32_t shift = 0;
    bool mayGrow = true;
    StrategyNode** buckets = nullptr;
    // Per clock, the largest constant added to the table's winning sets since they were last cleared.
    std::vector<int32_t> constants;
    // The same by side, per location vector (its handle in the discrete storage, holding one reference).
    std::unordered_map<uint64_t, SideConstants> sides;
};

class Strategy : public StrategyInterface {
public:
    Strategy(std::shared_ptr<ZerkStateSet> graph, std::shared_ptr<System> system, bool permissive,
             uint8_t generate, bool buchi);
    Strategy(const Strategy&) = delete;
    Strategy& operator=(const Strategy&) = delete;
    ~Strategy() override;

    EdgeChoice chooseEdge(ConcreteState& state, double horizon) override;
    double chooseDelay(ConcreteState& state) override;
    bool choosesDelay() const override { return true; }
    void reset() override { goalCache = false; }
    bool goalReached(ConcreteState& state) override;
    bool isStateOnly() override { return true; }
    void print(std::ostream& out) override { printWithHeader(out, false); }
    // Lets time pass from the state's zone through the points where the strategy waits or acts; a
    // strategy that must reach its goal acts at the first point of a delay where it acts, if there is one.
    void restrictState(SymbolicState& state) override;
    bool restrictToAction(SymbolicState& state, Transition transition) override;

    // Unites the federation into the map of the status (true: winning) of the node of the discrete state,
    // under the action key: 0 for waiting, else the interned transition's address shifted right by 2. The
    // federation is consumed.
    virtual void add(uint64_t locations, uint64_t integers, uint32_t hash, dbm::fed_t& federation,
                     uint64_t action, bool status) = 0;
    // Empties the map of that status (both maps) in every node of the current table.
    virtual void clear(bool status) = 0;
    virtual void clearAll() = 0;
    // Exchanges the current and the other table, for the cooperative phase.
    virtual void swapTables();
    // A run of adds ended: what the variant keeps only to speed adds up can go.
    virtual void addsDone() {}
    // The adds of a sweep moved on from the node of these ids, which is likely to get no more: the
    // variant may store it more compactly.
    virtual void nodeFilled(uint32_t /*hash*/, uint64_t /*locations*/, uint64_t /*integers*/) {}
    virtual void printBody(std::ostream& out, bool actionsOnly) = 0;

    // The node of the discrete state in the current table, or null.
    StrategyNode* findNode(const DiscreteState& state);
    // The nodes of the discrete state in the current and the other table (null where absent). A cooperative
    // strategy plays both: one table holds where the controller wins alone, the other where it wins with
    // the opponent's help, and a play crosses from one region into the other (by waiting, say).
    using NodePair = std::array<StrategyNode*, 2>;
    NodePair findNodes(const DiscreteState& state);
    // The union of the node's winning federations; empty without a node.
    dbm::fed_t allowedFederation(StrategyNode* node);
    dbm::fed_t allowedFederation(const NodePair& nodes);
    // Fills the strategy from the graph's action lists: kind 0 the controller's play (winning maps), kind
    // 1 the opponent's (losing maps); allControllable counts every edge as the controller's.
    void fillFromGraph(int kind, bool allControllable);
    void printWithHeader(std::ostream& out, bool actionsOnly);

    // Z := union over the DBMs d of Z of d↑ minus ((((A ∩ d)↑) \ A) \ d)↑: where time may pass from Z
    // through the points the strategy allows (A, the union of its waiting and acting points).
    // `fromAllOfZone` takes d↑ for (A ∩ d)↑, so that time from the points of d outside A stops where it
    // leaves A as well. With the waiting points W given, time also stops at the first point where the
    // strategy acts (in A, not in W): a point of d, or one that a delay enters from outside the acting
    // points (y == 1 after y < 1). A delay that leaves W past its last point (x > 1 after x <= 1) meets
    // no first acting point and goes on through A.
    static void waitClosure(dbm::fed_t& zone, const dbm::fed_t& allowed, bool fromAllOfZone,
                            const dbm::fed_t* waiting = nullptr);

    // zone := zone ∩ within, where each DBM of the zone inside `within` stays whole.
    static void intersectKeepingWhole(dbm::fed_t& zone, const dbm::fed_t& within);

    // The transition an action key stands for; null for waiting.
    static Transition transitionOf(uint64_t action) { return reinterpret_cast<Transition>(action << 2); }
    static uint64_t actionOf(Transition transition);
    // The same for a transition that may not be interned.
    static uint64_t internedActionOf(Transition transition);
    // Whether the edge (null: waiting) belongs to the action.
    static bool actionContains(uint64_t action, const Edge* edge);

    std::shared_ptr<ZerkStateSet> graph;
    std::shared_ptr<storage::DiscreteStorage> discrete;
    std::shared_ptr<System> system;
    const bool permissive;
    bool cooperative = false;
    bool valid = true;
    const uint8_t generate;
    ExpressionPtr winCondition;
    ExpressionPtr loseCondition;
    bool safety = false;
    bool winning = false;
    bool swapped = false;
    const bool buchi;
    // The game kept the time clock's values (a time-optimal one): the strategy's sets bound it.
    bool keepsTime = false;
    // Per clock, the largest absolute constant of its bounds, against any clock, in what was added to the
    // winning sets of both tables since they were last cleared; -1 for a clock that no set bounds.
    const std::vector<int32_t>& largestConstants();
    // Calls visit with every location vector that such sets were added for, and per clock the largest
    // constants they compare the clock with from below and from above (-1: none), both tables united. A
    // search under the strategy keeps these where it extrapolates by lower and upper bounds.
    void
    forEachSideConstants(const std::function<void(const DiscreteState&, const std::vector<int32_t>& lower,
                                                  const std::vector<int32_t>& upper)>& visit);
    bool goalCache = false;
    RandomEngine random;
    bool phase2 = false;
    StrategyTable current;
    StrategyTable other;

protected:
    // What symbolic use reads of the nodes of one discrete state, read from the maps once: a search asks
    // for the same discrete states again and again, and a diagram is costly to read as a federation.
    struct SymbolicSets {
        dbm::fed_t allowed;                                   // the union of the winning sets
        std::vector<std::pair<uint64_t, dbm::fed_t>> actions; // per action key, the nodes' sets united
        bool waitingKnown = false;
        dbm::fed_t waiting; // allowed but for where the controller acts and does not wait
    };
    SymbolicSets& symbolicSets(const NodePair& nodes);
    // Whether symbolicSets unites the actions' sets for the union of the winning sets rather than read the
    // union from the maps: for a store whose sets cost far more to read than to unite. A map that keeps
    // its union keeps it with fewer DBMs than the actions' sets have together.
    virtual bool unionFromActions() const { return false; }
    // The points of the state's zone where the goal of a strategy that must reach it holds and the play
    // has not lost; empty for strategies that avoid losing or visit their goal again and again.
    dbm::fed_t goalPart(SymbolicState& state);
    // Fills in the waiting set of the sets.
    void knowWaiting(SymbolicSets& sets);
    // Lets time pass from the state's zone as it would without the strategy, when the strategy cuts none of
    // that delay; false, the zone unchanged, otherwise.
    bool delayUncut(SymbolicState& state, const NodePair& nodes);
    // Whether every DBM of the zone lies within the nodes' winning set under the action key (null: within
    // the union of their winning sets), where the variant tells that from its maps more cheaply than by
    // reading the sets as federations; false where it cannot tell.
    virtual bool storedSetsContain(const NodePair& /*nodes*/, const uint64_t* /*action*/,
                                   const dbm::fed_t& /*zone*/) {
        return false;
    }
    // Adds and clears change what the sets were read from.
    void forgetSymbolicSets() {
        if (!symbolic.empty()) symbolic.clear();
    }
    // Raises the current table's constants by the federation's constraints, for the location vector of the
    // handle and the action key; the variants call it on every add to the winning sets, and forgetConstants
    // when they clear those of the current table.
    void noteConstants(uint64_t locations, const dbm::fed_t& federation, uint64_t action);
    void forgetConstants() { forgetConstants(current); }
    void forgetConstants(StrategyTable& table);
    // The node of the ids in a table, or null.
    static StrategyNode* findIds(const StrategyTable& table, uint32_t hash, uint64_t locations,
                                 uint64_t integers);
    // The node of the ids in the current table, made (with references on both ids) when absent.
    StrategyNode* nodeFor(uint32_t hash, uint64_t locations, uint64_t integers, uint32_t dim);
    // The winning (status true) or losing federations of a node, united.
    virtual dbm::fed_t unionOf(StrategyNode* node, bool status) = 0;
    // The federation under the first action of the map of the status that contains the edge (null: the
    // waiting entry); false when there is none.
    virtual bool firstActionContaining(StrategyNode* node, bool status, const Edge* edge,
                                       dbm::fed_t& out) = 0;
    // The union over the nodes of the federation of firstActionContaining; false when no node has one.
    bool actionContaining(const NodePair& nodes, bool status, const Edge* edge, dbm::fed_t& out);
    // The entries of the node's map of the status in slot order, as action keys and federations.
    virtual void entriesOf(StrategyNode* node, bool status,
                           std::vector<std::pair<uint64_t, dbm::fed_t>>& out) = 0;
    // The body text of the current table; the waiting lines start with the prefix.
    void printNodes(std::ostream& out, bool actionsOnly, const char* waitingPrefix);
    virtual StrategyNode* newNode(uint32_t dim) = 0;
    virtual void deleteNode(StrategyNode* node) = 0;
    // Frees every node of both tables and the bucket arrays; for the variants' destructors, which own the
    // nodes' maps.
    void freeTables();
    template <class Visit> void forEachNode(const StrategyTable& table, Visit visit) {
        for (uint64_t b = 0; b <= table.mask; ++b)
            for (StrategyNode* n = table.buckets[b]; n != nullptr; n = n->next) visit(n);
    }
    uint32_t dimension() const;
    // The sampled delay of a process in its current location within [lo, hi]; false when the process
    // proposes none (a zero exponential rate).
    bool sampleDelay(ConcreteState& state, size_t process, double lo, double hi, double& out);
    // The delay window of the state's valuation into the federation.
    bool windowInto(const dbm::fed_t& federation, const ConcreteState& state, double& lo, double& hi) const;

private:
    std::map<NodePair, SymbolicSets> symbolic;
    std::vector<int32_t> constants; // of largestConstants
    // The current table's entry that the last noteConstants raised, by its handle: adds come node by node.
    SideConstants* noted = nullptr;
    uint64_t notedLocations = 0;
};

// The federation strategy: action maps are dbm::fedmap_t.
class FedStrategy : public Strategy {
public:
    using Strategy::Strategy;
    ~FedStrategy() override;

    void add(uint64_t locations, uint64_t integers, uint32_t hash, dbm::fed_t& federation, uint64_t action,
             bool status) override;
    void clear(bool status) override;
    void clearAll() override;
    void printBody(std::ostream& out, bool actionsOnly) override;
    bool actionWindow(ConcreteState& state, const Edge* edge, double& lo, double& hi) override;
    TransitionPermission checkTransition(ConcreteState& state, Transition transition) override;
    void addsDone() override { dropFillingIndex(); }
    void nodeFilled(uint32_t hash, uint64_t locations, uint64_t integers) override;

    // The zone of one DBM around the valuation: exact where its clock differences are whole numbers, the
    // enclosing open unit interval elsewhere, bounds kept within the zones' range.
    static dbm::fed_t pointZone(const double* values, uint32_t dim);

protected:
    dbm::fed_t unionOf(StrategyNode* node, bool status) override;
    bool firstActionContaining(StrategyNode* node, bool status, const Edge* edge, dbm::fed_t& out) override;
    void entriesOf(StrategyNode* node, bool status,
                   std::vector<std::pair<uint64_t, dbm::fed_t>>& out) override;
    StrategyNode* newNode(uint32_t dim) override;
    void deleteNode(StrategyNode* node) override;

private:
    // The map that the last add went to: it keeps the bound index of its union until adds go elsewhere.
    dbm::fedmap_t* filling = nullptr;
    void dropFillingIndex();
};

// The diagram strategy: action maps are cddmap_t.
class CDDStrategy : public Strategy {
public:
    using Strategy::Strategy;
    ~CDDStrategy() override;

    void add(uint64_t locations, uint64_t integers, uint32_t hash, dbm::fed_t& federation, uint64_t action,
             bool status) override;
    void clear(bool status) override;
    void clearAll() override;
    void printBody(std::ostream& out, bool actionsOnly) override;
    bool actionWindow(ConcreteState& state, const Edge* edge, double& lo, double& hi) override;
    TransitionPermission checkTransition(ConcreteState& state, Transition transition) override;

protected:
    dbm::fed_t unionOf(StrategyNode* node, bool status) override;
    bool firstActionContaining(StrategyNode* node, bool status, const Edge* edge, dbm::fed_t& out) override;
    void entriesOf(StrategyNode* node, bool status,
                   std::vector<std::pair<uint64_t, dbm::fed_t>>& out) override;
    StrategyNode* newNode(uint32_t dim) override;
    void deleteNode(StrategyNode* node) override;
    // Walks only the paths of the diagrams that meet the zone, where reading a diagram as a federation
    // walks all of them.
    bool storedSetsContain(const NodePair& nodes, const uint64_t* action, const dbm::fed_t& zone) override;
    bool unionFromActions() const override { return true; }

public:
    void addsDone() override { settle(); }
    void nodeFilled(uint32_t, uint64_t, uint64_t) override { settle(); }
    void swapTables() override {
        settle();
        Strategy::swapTables();
    }

private:
    // Makes sure the diagram kernel has the System's clocks.
    void prepareKernel() const;
    // The adds to a node's empty map, gathered as federations until adds go elsewhere or the map is read:
    // the map reduces its union diagram again on every add, which costs more the more the node holds.
    struct Pending {
        StrategyNode* node = nullptr;
        bool status = false;
        dbm::fed_t all;     // everything gathered
        dbm::fed_t waiting; // the waiting part
        std::vector<std::pair<uint64_t, dbm::fed_t>> parts;
    } pending;
    void gather(dbm::fed_t& federation, uint64_t action);
    // Adds what is gathered to the map.
    void settle();
};

// type 0: federations, 1: diagrams; any other type throws Bug.
std::shared_ptr<Strategy> makeStrategy(int32_t type, bool permissive, std::shared_ptr<ZerkStateSet> graph,
                                       std::shared_ptr<System> system, uint8_t generate, bool buchi);

} // namespace zerk
