#include "games/po/po_action_filter.h"

#include "common/exceptions.h"
#include "common/scope_guard.h"
#include "explore/extrapolation_filters.h"
#include "explore/filter_configuration.h"
#include "explore/job.h"
#include "explore/keys.h"
#include "games/game_graph.h"
#include "games/game_keys.h"
#include "games/po/observation_filters.h"
#include "games/po/po_state_pw_list.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"

namespace zerk {

namespace {

bool isEndMarker(const Successor& item) {
    return isEmptyTransition(item.transition);
}

// A synchronisation is the controller's only when every edge taking part is, as in the fully observable
// game: a controllable broadcast that environment edges receive is the environment's move.
bool isControllerMove(const Successor& item) {
    return transitionIsControllable(item.transition);
}

} // namespace

// ---- The three small stages ----

bool POFilterActions::put(Successor* item) {
    if (item == nullptr) return next->put(item);
    if (isEndMarker(*item)) {
        next->put(item);
        return owner.expand(nullptr);
    }
    // The item's state is the source state, shared by every transition of it: dropping leaves it alone.
    if (mode != 0 && isControllerMove(*item) && owner.excluded(item->transition[0]->action) &&
        !owner.recordsExcludedMoves())
        return true;
    return next->put(item);
}

bool POFilterActionsAfterDelay::put(Successor* item) {
    if (item == nullptr) return true;
    if (isEndMarker(*item)) {
        // The end marker hands over the delayed state that the transition stage enumerated.
        SymbolicState::recycle(item->state);
        return true;
    }
    if (!isControllerMove(*item)) return true;
    const int32_t a = item->transition[0]->action;
    if (owner.excluded(a) || owner.isCovered(a)) return true;
    return owner.restrictToAction(item);
}

bool POGoBackToActionFilter::put(Successor* item) {
    // Null would be the end step, which only the end marker of the action filter starts.
    if (item == nullptr) return true;
    return owner.expand(item);
}

// ---- Construction and wiring ----

POActionFilter::POActionFilter(int32_t mode, const FilterConfiguration& registry) : mode(mode) {
    using namespace pipeline::name;
    using Successors = pipeline::Filter<Successor, Successor>;
    using Transitions = pipeline::Filter<SymbolicState, Successor>;
    partition = members.add(new POPartitionFilter());
    postDelay = members.add(new PostDelayFilter());
    simpleDelay = members.add(new SimpleDelayFilter());
    extrapolation = members.add(registry.createAs<Successors>(ZERK_EXTRAPOLATION_FILTER));
    extrapolator = dynamic_cast<Extrapolator*>(extrapolation);
    successor = members.add(registry.createAs<Successors>(SUCCESSOR_FILTER));
    copy = members.add(registry.createAs<Successors>(COPY_FILTER));
    transition1 = members.add(registry.createAs<Transitions>(TRANSITION_FILTER));
    transition2 = members.add(registry.createAs<Transitions>(TRANSITION_FILTER));
    if (transition1 == nullptr || transition2 == nullptr)
        throw Bug("Partially observable game solving needs the stage \"transition-filter\"");
    feedback = members.add(new POGoBackToActionFilter(*this));
    actionFilter = members.add(new POFilterActions(*this, mode));
    afterDelay = members.add(new POFilterActionsAfterDelay(*this));
}

POActionFilter::~POActionFilter() {
    if (working != nullptr) SymbolicState::recycle(working);
}

void POActionFilter::init() {
    const size_t n = size_t(actions);
    requested.assign(n, 0);
    covered.assign(n, 0);
    seen.assign(n, 0);
    hasUncovered.assign(n, 0);
    uncovered.assign(n, dbm::fed_t(system != nullptr ? system->clocks.size() : 1));

    // simple delay -> post-delay. The delayed zone is split before it is extrapolated: extrapolation drops
    // the differences between clocks, and a clock no bound keeps (the global time) would then put the
    // start of its range on the lower boundary of every class, as if waiting entered the class there.
    simpleDelay->connect(postDelay);
    // transition 1 -> action filter -> copy -> successor -> feedback
    transition1->connect(actionFilter);
    pipeline::Generator<Successor>* last = actionFilter;
    for (pipeline::Filter<Successor, Successor>* stage : {copy, successor}) {
        if (stage == nullptr) continue;
        last->connect(stage);
        last = stage;
    }
    last->connect(feedback);
    // transition 2 -> after-delay filter
    transition2->connect(afterDelay);
    members.initAll();
}

void POActionFilter::cleanup() {
    reset();
    requested = {};
    covered = {};
    seen = {};
    hasUncovered = {};
    uncovered = {};
    members.cleanupAll();
}

void POActionFilter::notify(const char* key, const void* value) {
    if (key == key::POZERKPWLIST && value != nullptr) {
        localStore = static_cast<POStatePWList*>(const_cast<void*>(value))->shared_from_this();
    } else if (key == pipeline::key::SYSTEM && value != nullptr) {
        system = static_cast<System*>(const_cast<void*>(value));
        actions = system->actionCount;
    }
    members.notifyAll(key, value);
}

// ---- Tables ----

bool POActionFilter::excluded(int32_t a) const {
    if (a < 0 || a >= actions) throw Bug("Action number outside the System's actions");
    return isComplement(current) ? requested[size_t(a)] != 0 : requested[size_t(a)] == 0;
}

int32_t POActionFilter::actionOf(const Successor& item) const {
    const int32_t a = item.transition[0]->action;
    if (a < 0 || a >= actions) throw Bug("A controllable edge without an action takes part in a game");
    return a;
}

void POActionFilter::reset() {
    const bool all = isComplement(current);
    auto clear = [this](int32_t a) {
        const size_t i = size_t(a);
        covered[i] = 0;
        seen[i] = 0;
        if (hasUncovered[i]) uncovered[i] = dbm::fed_t(uncovered[i].getDimension());
        hasUncovered[i] = 0;
    };
    if (requested.size() == size_t(actions)) {
        for (int32_t a : current) {
            if (a < 0) continue;
            requested[size_t(a)] = 0;
            if (!all) clear(a);
        }
        // Every action touched while expanding is on one of the two lists.
        for (int32_t a : seenList) clear(a);
        for (int32_t a : uncoveredList) clear(a);
    }
    seenList.clear();
    uncoveredList.clear();
    if (postDelay != nullptr) postDelay->clear();
    resetVariant();
    if (working != nullptr) SymbolicState::recycle(working);
    working = nullptr;
}

// ---- Expansion ----

bool POActionFilter::put(PWEntry* entry) {
    if (entry == nullptr) return true;
    if (!localStore) throw Bug("The action stage was used before its local store was set");
    if (requested.size() != size_t(actions)) throw Bug("The action stage was used before init");
    reset();
    current = localStore->pendingActions(entry);
    localStore->clearPending(entry);
    if (current.empty()) return true;
    SymbolicState* stored = localStore->stateOf(entry);
    // An expansion that fails leaves no marks behind for the next one.
    ScopeGuard failed([this] { reset(); });
    for (int32_t a : current)
        if (a >= 0 && a < actions) requested[size_t(a)] = 1;
    working = stored->clone();
    const bool answer = transition1->put(stored);
    failed.dismiss();
    return answer;
}

SymbolicState* POActionFilter::copyWith(const SymbolicState& of, uint32_t word,
                                        const dbm::fed_t& zone) const {
    SymbolicState* s = of.cloneDiscrete();
    s->zone = zone;
    s->gameCounter = word;
    return s;
}

void POActionFilter::emit(SymbolicState* state, const ActionList& list) {
    POSuccessor item{state, list};
    next->put(&item);
}

void POActionFilter::emitWaiting(SymbolicState* state, const ActionList& list) {
    if (extrapolator != nullptr) extrapolator->extrapolate(*state, state->zone);
    emit(state, list);
}

void POActionFilter::emitParts(SymbolicState* state, const ActionList& list) {
    partition->put(state);
    for (;;) {
        SymbolicState* part = SymbolicState::create(system);
        if (!partition->get(part)) {
            SymbolicState::recycle(part);
            break;
        }
        emit(part, list);
    }
}

dbm::fed_t POActionFilter::stepBackIntoWorking(const Successor& item) const {
    dbm::fed_t z = item.state->zone;
    working->stepBack(item.transition, z, item.extra.get());
    z.intersectWith(working->zone);
    return z;
}

bool POActionFilter::takeMove(SymbolicState& state, Transition transition, const ExpressionPtr& extra) const {
    SymbolicEvalContext context(&state);
    for (Transition t = transition; *t != nullptr; ++t)
        if (!(*t)->evaluateClockGuard(context)) return false;
    if (extra && extra->evaluate(context) == 0) return false;
    for (Transition t = transition; *t != nullptr; ++t) state.setLocation((*t)->process->index, (*t)->target);
    system->applyUpdates(context, transition);
    return narrowToInvariants(state);
}

bool POActionFilter::timeCanPass(SymbolicState& state) const {
    return !state.hasUrgentOrCommittedLocation() && !state.isUrgentSyncEnabled();
}

bool POActionFilter::expand(Successor* item) {
    if (item == nullptr) {
        endStep();
        reset();
        return true;
    }
    SymbolicState* state = item->state;
    item->state = nullptr;
    StateGuard guard(state);
    Successor s{state, item->transition, item->extra};
    // The successor stage leaves the target invariants to the delay; a state must satisfy them. A move into
    // no point of its target is no move: it neither covers its action nor marks it as taken.
    if (!narrowToInvariants(*state)) return true;
    if (!isControllerMove(s)) {
        onEnvironmentMove(s);
        emitParts(guard.release(), current);
        return true;
    }
    const int32_t p = actionOf(s);
    const size_t i = size_t(p);
    onControllableMove(s);
    if (mode != 0 && excluded(p)) return true;
    if (covered[i] == 0) {
        dbm::fed_t z = stepBackIntoWorking(s);
        z.past();
        if (!hasUncovered[i]) {
            dbm::fed_t u = working->zone;
            u.subtract(z);
            if (u.isEmpty()) {
                covered[i] = 1;
            } else {
                uncovered[i] = std::move(u);
                hasUncovered[i] = 1;
            }
        } else {
            uncovered[i].subtract(z);
            if (uncovered[i].isEmpty()) {
                hasUncovered[i] = 0;
                covered[i] = 1;
            }
        }
    }
    if (seen[i] == 0) {
        seen[i] = 1;
        seenList.push_back(p);
    }
    emitParts(guard.release(), ActionList{p});
    return true;
}

bool POActionFilter::restrictToAction(Successor* item) {
    const int32_t p = actionOf(*item);
    const size_t i = size_t(p);
    // The points from which the move reaches its target: its guards hold and its target's invariants too.
    StateGuard image(item->state->clone());
    if (!takeMove(*image.get(), item->transition, item->extra)) return true;
    dbm::fed_t z = image.get()->zone;
    item->state->stepBack(item->transition, z, item->extra.get());
    z.intersectWith(item->state->zone);
    if (z.isEmpty()) return true;
    z.future();
    if (hasUncovered[i]) {
        if (uncovered[i].intersects(z)) uncovered[i].subtract(z);
    } else {
        dbm::fed_t u = working->zone;
        u.future();
        u.past();
        u.subtract(z);
        uncovered[i] = std::move(u);
        hasUncovered[i] = 1;
        uncoveredList.push_back(p);
    }
    return true;
}

void POActionFilter::endStep() {
    if (working == nullptr) return;
    const bool all = isComplement(current);
    ActionList open;
    if (all) {
        open = {action::Complement};
    } else {
        for (int32_t a : current) {
            const size_t i = size_t(a);
            if (covered[i] != 0) continue;
            open.push_back(a);
            if (hasUncovered[i]) {
                uncovered[i].future();
                uncovered[i].past();
                uncoveredList.push_back(a);
            }
        }
        if (open.empty()) return;
    }
    if (!timeCanPass(*working)) {
        onNoWaiting();
        return;
    }

    Successor delayed{working->clone(), emptyTransition(), nullptr};
    simpleDelay->put(&delayed);
    StateGuard d(SymbolicState::create(system));
    if (!postDelay->get(d.get())) return;
    d.get()->zone.subtract(working->zone);
    const std::list<ObservationPart>& others = postDelay->getParts();
    const bool left = d.get()->zone.isEmpty();

    if (!left) {
        transition2->put(d.get()->clone());
        for (auto it = uncoveredList.rbegin(); it != uncoveredList.rend(); ++it) {
            const int32_t a = *it;
            const size_t i = size_t(a);
            dbm::fed_t& u = uncovered[i];
            u.weakenLowerBounds(0);
            dbm::fed_t here = u;
            here.intersectWith(d.get()->zone);
            emitWaiting(copyWith(*d.get(), d.get()->gameCounter, here), ActionList{a});
            for (const ObservationPart& part : others) {
                if (!u.intersects(part.zone)) continue;
                dbm::fed_t there = u;
                there.intersectWith(part.zone);
                if (!there.isEmpty()) emitWaiting(copyWith(*d.get(), part.word, there), ActionList{a});
            }
            if (seen[i] == 0) {
                seen[i] = 1;
                seenList.push_back(a);
            }
        }
    }

    if (all) {
        open = current;
        for (auto it = seenList.rbegin(); it != seenList.rend(); ++it) open.push_back(*it);
    } else {
        open.clear();
        for (int32_t a : current)
            if (seen[size_t(a)] == 0) open.push_back(a);
    }
    // The discrete part outlives d, which the receiver may take.
    StateGuard proto(d.get()->cloneDiscrete());
    proto.get()->gameCounter = d.get()->gameCounter;
    if (!left) emitWaiting(d.release(), open);
    for (const ObservationPart& part : others)
        emitWaiting(copyWith(*proto.get(), part.word, part.zone), open);
    afterWaiting(left, *proto.get());
}

bool POActionFilter::isSingleClass(SymbolicState& state) {
    partition->put(state.clone());
    StateGuard part(SymbolicState::create(system));
    const bool any = partition->get(part.get());
    const bool single = any && partition->size() == 0;
    partition->clear();
    if (single) state.gameCounter = part.get()->gameCounter;
    return single;
}

// ---- The D variant ----

namespace {

void addTo(dbm::fed_t& into, bool& has, const dbm::fed_t& zone) {
    if (has) {
        into.uniteWith(zone);
    } else {
        into = zone;
        has = true;
    }
}

} // namespace

void POActionFilterD::holdStuck() {
    if (hasStuck) return;
    stuck = working->zone;
    hasStuck = true;
}

void POActionFilterD::leaveStuck(const dbm::fed_t& reach) {
    holdStuck();
    if (stuck.intersects(reach)) stuck.subtract(reach);
    if (stuck.isEmpty()) {
        stuckOpen = false;
        hasStuck = false;
        stuck = dbm::fed_t(stuck.getDimension());
    }
}

void POActionFilterD::onEnvironmentMove(const Successor& item) {
    // For safety a stuck choice only withholds the claim that the choice stays in the class for ever;
    // an environment move the environment may refuse does not make that claim true.
    if (!stuckOpen || divergenceSafe) return;
    const dbm::fed_t z = forcedPart(item);
    if (!z.isEmpty()) addTo(environmentForced, hasEnvironmentForced, z);
}

dbm::fed_t POActionFilterD::forcedPart(const Successor& item) const {
    // A move has to be taken only where it cannot wait: where time passes, at a bound of an invariant of
    // the move's own source locations; where it does not, when the move is urgent. Time stopped by another
    // process's invariant forces nobody, as in the fully observable game; this holds for either player.
    dbm::fed_t z = stepBackIntoWorking(item);
    if (timeCanPass(*working)) return invariantBoundary(*working, z, item.transition);
    if (!working->isUrgentTransition(item.transition)) return dbm::fed_t(z.getDimension());
    return z;
}

void POActionFilterD::onControllableMove(const Successor& item) {
    if (divergenceSafe) {
        // The successor stage may reuse its transition's storage for the next successor.
        dbm::fed_t forced = forcedPart(item);
        if (!forced.isEmpty()) {
            addTo(controllerReach, hasControllerReach, forced);
            controllerMoves.push_back({internTransition(item.transition), item.extra, std::move(forced)});
        }
        const dbm::fed_t z = stepBackIntoWorking(item);
        const size_t a = size_t(actionOf(item));
        if (enabledAt.size() != size_t(actions))
            enabledAt.assign(size_t(actions), dbm::fed_t(z.getDimension()));
        if (enabledAt[a].isEmpty()) enabledList.push_back(int32_t(a));
        enabledAt[a].uniteWith(z);
        return;
    }
    if (!stuckOpen) return;
    const dbm::fed_t forced = forcedPart(item);
    if (!forced.isEmpty()) addTo(controllerReach, hasControllerReach, forced);
}

void POActionFilterD::leaveStuckByEnvironment() {
    // Where time stops the environment has to move unless a move of the controller is forced there too,
    // whatever its choice: a move the controller could as well leave untaken pre-empts nothing, as in the
    // fully observable game. So only the environment moves from which waiting never reaches a forced
    // move of the controller free the points that wait for them.
    if (!hasEnvironmentForced || !stuckOpen) return;
    dbm::fed_t forced = environmentForced;
    if (hasControllerReach) {
        dbm::fed_t before = controllerReach;
        before.past();
        forced.subtract(before);
    }
    if (forced.isEmpty()) return;
    forced.past();
    leaveStuck(forced);
}

void POActionFilterD::onNoWaiting() {
    leaveStuckByEnvironment();
    if (!stuckOpen) return;
    holdStuck();
    if (divergenceSafe)
        settleStops();
    else
        sendStuckNotice();
}

void POActionFilterD::afterWaiting(bool left, const SymbolicState&) {
    if (!left) {
        // Waiting goes on in the class from the delayed state, which holds no point of the working zone;
        // where time stops inside the working zone (at an invariant's bound that an environment move
        // reached, say) the controller's forced moves are taken for the choices that take none here.
        if (divergenceSafe && hasControllerReach) {
            dbm::fed_t stops = controllerReach;
            stops.intersectWith(working->zone);
            sendForcedChoices(stops);
        }
        return;
    }
    leaveStuckByEnvironment();
    if (!stuckOpen) return;
    holdStuck();
    for (const ObservationPart& part : postDelay->getParts()) {
        dbm::fed_t g = part.zone;
        g.past();
        leaveStuck(g);
        if (!stuckOpen) break;
    }
    // The zone is closed under waiting here: from its unbounded parts time goes on for ever.
    if (hasStuck && divergenceSafe) leaveStuck(dbm::fed_t::unboundedDbmsOf(working->zone));
    if (!hasStuck) return;
    if (!divergenceSafe) {
        sendStuckNotice();
        return;
    }
    settleStops();
}

void POActionFilterD::settleStops() {
    // What stays stuck holds every such stop, so the stops are the same for the choices sent below. No
    // choice is stuck there: the forced moves are taken for the choices that take none, which go on in
    // their successors and stay in the class or leave it as those do. Denying them the class for ever
    // would lose a choice whose forced move only stays inside, depending on that move's action name.
    const dbm::fed_t stops = stopsWithControllerMoves();
    leaveStuckWithoutMoves(stops);
    if (hasStuck) sendForcedChoices(stops);
}

dbm::fed_t POActionFilterD::stopsWithControllerMoves() const {
    // The stuck region is closed under waiting, and time stops on its upper faces; where time cannot
    // pass at all, every point is a stop.
    dbm::fed_t stops(stuck.getDimension());
    if (!hasControllerReach) return stops;
    stops = timeCanPass(*working) ? dbm::fed_t::upperBoundary(working->zone) : working->zone;
    stops.intersectWith(stuck);
    stops.intersectWith(controllerReach);
    return stops;
}

void POActionFilterD::leaveStuckWithoutMoves(const dbm::fed_t& stops) {
    // Where time stops and no move of the controller is forced, the play ends without the controller's
    // doing or goes on by the environment's, and a safety objective loses nothing by the stop, as in the
    // fully observable game: only the points that wait into a stop where a move of the controller is
    // forced and the choice takes none are stuck.
    dbm::fed_t held = stops;
    held.past();
    dbm::fed_t free = stuck;
    free.subtract(held);
    if (!free.isEmpty()) leaveStuck(free);
}

bool POActionFilterD::forcedUnder(int32_t a, const dbm::fed_t& forced) const {
    const size_t i = size_t(a);
    if (i >= enabledAt.size() || enabledAt[i].isEmpty()) return true;
    dbm::fed_t rest = forced;
    dbm::fed_t before = enabledAt[i];
    before.past();
    rest.subtract(before);
    return !rest.isEmpty();
}

void POActionFilterD::sendForcedChoices(const dbm::fed_t& stops) {
    // Where time stops and a move of the controller is forced, the environment may refuse to move and the
    // controller must take some move: a choice that takes none there leaves the play to the forced moves
    // it did not choose. Such a choice goes on in their successors; a choice whose action is enabled on the
    // way from every point that waits into such a stop is taken before and does not.
    if (stops.isEmpty()) return;
    dbm::fed_t forced = stops;
    forced.past();
    forced.intersectWith(working->zone);
    ActionList lost;
    if (isComplement(current)) {
        lost = current;
        for (int32_t a : seenList)
            if (!forcedUnder(a, forced)) lost.push_back(a);
    } else {
        for (int32_t a : current)
            if (forcedUnder(a, forced)) lost.push_back(a);
        if (lost.empty()) return;
    }
    emitForcedMoves(stops, lost);
}

void POActionFilterD::emitForcedMoves(const dbm::fed_t& stops, const ActionList& lost) {
    // Where time stops the controller's forced moves are taken for it, whichever is forced there: the
    // choice goes on in their successors from those points, as it does in the successors of the
    // environment's moves.
    for (const ControllerMove& m : controllerMoves) {
        dbm::fed_t from = stops;
        from.intersectWith(m.forced);
        if (from.isEmpty()) continue;
        StateGuard image(copyWith(*working, working->gameCounter, from));
        if (takeMove(*image.get(), m.transition, m.extra)) emitParts(image.release(), lost);
    }
}

void POActionFilterD::sendStuckNotice() {
    ActionList notice;
    // Whether the action's uncovered region is unbounded, or meets the stuck region: from such a point the
    // action is never taken, time stops in the class and the environment need not move.
    auto crossesStuck = [this](size_t i) {
        if (!hasUncovered[i]) return false;
        return uncovered[i].hasUnboundedDbm() || uncovered[i].intersects(stuck);
    };
    if (isComplement(current)) {
        notice = current;
        for (auto it = seenList.rbegin(); it != seenList.rend(); ++it)
            if (!crossesStuck(size_t(*it))) notice.push_back(*it);
    } else {
        for (int32_t a : current)
            if (seen[size_t(a)] == 0 || crossesStuck(size_t(a))) notice.push_back(a);
    }
    if (notice.empty()) return;
    notice.push_front(action::ClassNotice);
    // Once for the local store, once with another word for the set builder: the game drops the choices for
    // the whole class, so the other states need not be explored under them.
    emit(copyWith(*working, working->gameCounter, working->zone), notice);
    emit(copyWith(*working, working->gameCounter + 1, working->zone), notice);
}

void POActionFilterD::resetVariant() {
    controllerMoves.clear();
    for (int32_t a : enabledList) enabledAt[size_t(a)] = dbm::fed_t(enabledAt[size_t(a)].getDimension());
    enabledList.clear();
    environmentForced = dbm::fed_t(environmentForced.getDimension());
    controllerReach = dbm::fed_t(controllerReach.getDimension());
    hasEnvironmentForced = false;
    hasControllerReach = false;
    stuck = dbm::fed_t(stuck.getDimension());
    hasStuck = false;
    stuckOpen = true;
}

} // namespace zerk
