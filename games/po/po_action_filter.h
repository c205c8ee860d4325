#pragma once
// The expansion of one stored state of a partially observable game under the controller choices still
// open for it: the discrete successors those choices allow, and the states reached by waiting, each split
// by observation class and sent on with the choices that stay open for it. While a state is expanded the
// stage keeps, per action, the part of its zone from which the action cannot be taken, at once or after
// waiting; that decides which choices survive waiting. The D variant also finds the parts of the zone
// that nothing leaves (no environment move and no change of observation is reachable) and reports, for
// the whole class, the choices that cannot be taken there.

#include <cstdint>
#include <memory>
#include <vector>

#include "explore/pipeline.h"
#include "games/po/po_successor.h"
#include "zones/fed.h"

class Extrapolator;
class FilterConfiguration;
class System;

namespace zerk {

class POPartitionFilter;
class PostDelayFilter;
class SimpleDelayFilter;
class POStatePWList;
struct PWEntry;
class POActionFilter;

// Drops controllable successors of excluded actions; the end marker of a state starts the end step.
class POFilterActions : public pipeline::AbstractFilter<Successor, Successor> {
public:
    POFilterActions(POActionFilter& owner, int32_t mode) : owner(owner), mode(mode) {}
    bool put(Successor* item) override;

private:
    POActionFilter& owner;
    int32_t mode;
};

// Narrows the uncovered regions by the controllable successors of the delayed state.
class POFilterActionsAfterDelay : public pipeline::AbstractFilter<Successor, Successor> {
public:
    explicit POFilterActionsAfterDelay(POActionFilter& owner) : owner(owner) {}
    bool put(Successor* item) override;

private:
    POActionFilter& owner;
};

// Hands every computed successor back to the action stage.
class POGoBackToActionFilter : public pipeline::Sink<Successor> {
public:
    explicit POGoBackToActionFilter(POActionFilter& owner) : owner(owner) {}
    bool put(Successor* item) override;

private:
    POActionFilter& owner;
};

class POActionFilter : public pipeline::CompoundFilter<PWEntry, POSuccessor> {
public:
    POActionFilter(int32_t mode, const FilterConfiguration& registry);
    ~POActionFilter() override;

    void init() override;
    void cleanup() override;
    // "zerk:POZERKPWLIST": the local store, shared from itself; "verifier:SYSTEM": the System and its
    // action count. Every key then reaches the members.
    void notify(const char* key, const void* value) override;
    // Expands the entry under its pending actions, which it takes.
    bool put(PWEntry* entry) override;

    // One computed successor, or null for the end step of the state; always true.
    virtual bool expand(Successor* item);
    // Narrows the uncovered region of the successor's action to the points that cannot reach its guard.
    virtual bool restrictToAction(Successor* item);

    // Whether the state lies in one observation class; it then takes that class's word (its zone stays).
    bool isSingleClass(SymbolicState& state);

    // Whether the current action list leaves action a out.
    bool excluded(int32_t a) const;
    bool isCovered(int32_t a) const { return covered[size_t(a)] != 0; }
    // Whether the moves of excluded actions must still reach the stage, which then only records them.
    virtual bool recordsExcludedMoves() const { return false; }

protected:
    // Emits the state (taken over) with the list to the downstream sink.
    void emit(SymbolicState* state, const ActionList& list);
    // A discrete copy of `of` with the given word and zone.
    SymbolicState* copyWith(const SymbolicState& of, uint32_t word, const dbm::fed_t& zone) const;
    // Emits a result of waiting, extrapolated.
    void emitWaiting(SymbolicState* state, const ActionList& list);
    // Partitions the state (taken over) by observation and emits every part with the list.
    void emitParts(SymbolicState* state, const ActionList& list);
    // The working-zone valuations from which the successor's transition leads into its state.
    dbm::fed_t stepBackIntoWorking(const Successor& item) const;
    bool timeCanPass(SymbolicState& state) const;
    // Takes the move in `state` (its guards, the extra constraint, the new locations, the updates and the
    // target invariants narrow the zone); whether some point is left.
    bool takeMove(SymbolicState& state, Transition transition, const ExpressionPtr& extra) const;
    // The action number of a controllable edge, checked against the tables.
    int32_t actionOf(const Successor& item) const;
    // The end step: waiting from the working state under the open actions.
    void endStep();

    // Hooks of the D variant.
    virtual void onEnvironmentMove(const Successor&) {}
    // Every controllable move, also of an excluded action.
    virtual void onControllableMove(const Successor&) {}
    // Time cannot pass in the working state.
    virtual void onNoWaiting() {}
    // After the waiting results were sent; `left` tells whether the delayed state leaves the working zone.
    virtual void afterWaiting(bool /*left*/, const SymbolicState& /*d*/) {}
    virtual void resetVariant() {}

    // Puts every touched table entry back, releases the regions and the working state.
    void reset();

    System* system = nullptr;
    int32_t actions = 0;
    int32_t mode = 0;
    std::vector<uint8_t> requested;
    std::vector<uint8_t> covered;
    std::vector<uint8_t> seen;
    std::vector<dbm::fed_t> uncovered; // valid where hasUncovered is 1
    std::vector<uint8_t> hasUncovered;
    ActionList current;                 // the entry's pending actions
    std::vector<int32_t> seenList;      // newest last
    std::vector<int32_t> uncoveredList; // newest last
    std::shared_ptr<POStatePWList> localStore;
    SymbolicState* working = nullptr;

    POPartitionFilter* partition = nullptr;
    PostDelayFilter* postDelay = nullptr;
    SimpleDelayFilter* simpleDelay = nullptr;
    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    Extrapolator* extrapolator = nullptr;
    pipeline::Filter<Successor, Successor>* successor = nullptr;
    pipeline::Filter<Successor, Successor>* copy = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transition1 = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transition2 = nullptr;
    POGoBackToActionFilter* feedback = nullptr;
    POFilterActions* actionFilter = nullptr;
    POFilterActionsAfterDelay* afterDelay = nullptr;
};

// The variant that also finds where the controller is stuck: for reachability objectives it reports,
// class-wide, the choices under which some part of the zone is stuck; for safety objectives it takes the
// forced moves of the controller where time stops.
class POActionFilterD : public POActionFilter {
public:
    POActionFilterD(int32_t mode, const FilterConfiguration& registry) : POActionFilter(mode, registry) {}
    // Safety objectives: waiting for ever inside the class is no deadlock, and where time stops the forced
    // moves of the controller are taken for every choice, so no choice is reported stuck.
    void setTimeDivergenceSafe(bool on) { divergenceSafe = on; }
    // Where time stops, a forced move of the controller of any action lets the environment refuse to move.
    bool recordsExcludedMoves() const override { return true; }

protected:
    void onEnvironmentMove(const Successor& item) override;
    void onControllableMove(const Successor& item) override;
    void onNoWaiting() override;
    void afterWaiting(bool left, const SymbolicState& d) override;
    void resetVariant() override;

private:
    // Starts the stuck region as the whole working zone, unless it is started already.
    void holdStuck();
    // Removes from the stuck region the points that reach `zone` by waiting.
    void leaveStuck(const dbm::fed_t& reach);
    // Frees the points from which waiting reaches a forced environment move that no forced move of the
    // controller can pre-empt.
    void leaveStuckByEnvironment();
    void sendStuckNotice();
    // Where the successor's move is forced in the working zone (of either player).
    dbm::fed_t forcedPart(const Successor& item) const;
    // Safety, where time stops: frees what no forced move of the controller holds, then sends the forced
    // choices for the rest.
    void settleStops();
    // Safety: the stuck points where time stops and a move of the controller is forced.
    dbm::fed_t stopsWithControllerMoves() const;
    // Safety, after waiting: frees the stuck points that wait into none of those stops.
    void leaveStuckWithoutMoves(const dbm::fed_t& stops);
    // Safety: the choices under which the play may wait into one of those stops, so that the environment
    // need not move; they go on with the moves the controller has there.
    void sendForcedChoices(const dbm::fed_t& stops);
    // The successors from `stops` of the controller's moves of this expansion, under the choices `lost`.
    void emitForcedMoves(const dbm::fed_t& stops, const ActionList& lost);
    // Whether some point of `forced` (points that wait into such a stop) meets no move of action a on
    // the way, so that the choice a does not keep the controller from being forced.
    bool forcedUnder(int32_t a, const dbm::fed_t& forced) const;

    dbm::fed_t stuck;
    dbm::fed_t environmentForced; // where an environment move is forced
    // Where a move of the controller is forced, whatever the list.
    dbm::fed_t controllerReach;
    std::vector<dbm::fed_t> enabledAt; // of safety objectives: per action, where a move of it is enabled
    std::vector<int32_t> enabledList;  // the actions with an entry in enabledAt
    // Of safety objectives: the controller's moves of this expansion that are forced somewhere, whatever
    // the list, with where they are forced.
    struct ControllerMove {
        Transition transition;
        ExpressionPtr extra;
        dbm::fed_t forced;
    };
    std::vector<ControllerMove> controllerMoves;
    bool hasEnvironmentForced = false;
    bool hasControllerReach = false;
    bool hasStuck = false;
    bool stuckOpen = true;
    bool divergenceSafe = false;
};

} // namespace zerk
