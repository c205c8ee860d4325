// The part of the zone strategies that does not depend on how valuations are stored: the node tables,
// the sweep over the game graph, the delays of symbolic states under the strategy, and the concrete choices
// of delays and edges.

#include "games/zone_strategy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "common/intervals.h"
#include "games/game_graph.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "stores/discrete_storage.h"
#include "zones/hashing.h"
#include "zones/mingraph.h"

namespace zerk {
ReachedLosing::ReachedLosing() : Bug("Strategies only work from winning states.") {}

namespace {

void allocateTable(StrategyTable& table) {
    table.buckets = allocateBuckets<StrategyNode>(uint64_t(table.mask) + 1);
}

const Process& processAt(const System& system, size_t slot) {
    if (slot < system.processes.size()) return *system.processes[slot];
    return *system.dynamicProcesses.at(slot - system.processes.size());
}

std::string rateText(double rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", rate);
    return text;
}

} // namespace

Strategy::Strategy(std::shared_ptr<ZerkStateSet> graph, std::shared_ptr<System> system, bool permissive,
                   uint8_t generate, bool buchi)
    : graph(std::move(graph)), system(std::move(system)), permissive(permissive), generate(generate),
      buchi(buchi), random(newRandomEngine()) {
    if (!this->graph || !this->system) throw Bug("Strategy made without a game graph or System");
    discrete = this->graph->discrete;
    if (!discrete) throw Bug("Strategy made over a game graph without discrete storage");
    allocateTable(current);
    try {
        allocateTable(other);
    } catch (...) {
        freeBuckets(current.buckets);
        throw;
    }
}

Strategy::~Strategy() {
    forgetConstants(current);
    forgetConstants(other);
    // The variants free their nodes; only bucket arrays can be left when a variant's constructor failed.
    freeBuckets(current.buckets);
    freeBuckets(other.buckets);
}

void Strategy::freeTables() {
    for (StrategyTable* table : {&current, &other}) {
        if (table->buckets == nullptr) continue;
        for (uint64_t b = 0; b <= table->mask; ++b) {
            StrategyNode* n = table->buckets[b];
            while (n != nullptr) {
                StrategyNode* following = n->next;
                discrete->releaseIntegers(n->integers);
                discrete->releaseLocations(n->locations);
                deleteNode(n);
                n = following;
            }
        }
        freeBuckets(table->buckets);
        table->buckets = nullptr;
        table->count = 0;
    }
}

uint32_t Strategy::dimension() const {
    return uint32_t(system->clocks.size());
}

uint64_t Strategy::actionOf(Transition transition) {
    if (transition == nullptr || transition[0] == nullptr) return 0;
    return uint64_t(reinterpret_cast<uintptr_t>(transition)) >> 2;
}

uint64_t Strategy::internedActionOf(Transition transition) {
    if (transition == nullptr || transition[0] == nullptr) return 0;
    return actionOf(internTransition(transition));
}

bool Strategy::actionContains(uint64_t action, const Edge* edge) {
    if (action == 0 || edge == nullptr) return action == 0 && edge == nullptr;
    for (Transition t = transitionOf(action); *t != nullptr; ++t)
        if (*t == edge) return true;
    return false;
}

// ---- Tables ----

StrategyNode* Strategy::findIds(const StrategyTable& table, uint32_t hash, uint64_t locations,
                                uint64_t integers) {
    for (StrategyNode* n = table.buckets[hash & table.mask]; n != nullptr; n = n->next)
        if (n->hash == hash && n->locations == locations && n->integers == integers) return n;
    return nullptr;
}

namespace {

StrategyNode* findIn(const StrategyTable& table, storage::DiscreteStorage& discrete, uint32_t hash,
                     DiscreteState& state) {
    if (table.buckets == nullptr) return nullptr;
    for (StrategyNode* n = table.buckets[hash & table.mask]; n != nullptr; n = n->next)
        if (n->hash == hash && discrete.equalLocations(state, n->locations) &&
            discrete.equalIntegers(state, n->integers))
            return n;
    return nullptr;
}

} // namespace

StrategyNode* Strategy::findNode(const DiscreteState& state) {
    return findIn(current, *discrete, discreteHash(state), const_cast<DiscreteState&>(state));
}

Strategy::NodePair Strategy::findNodes(const DiscreteState& state) {
    const uint32_t hash = discreteHash(state);
    auto& s = const_cast<DiscreteState&>(state);
    return {findIn(current, *discrete, hash, s), findIn(other, *discrete, hash, s)};
}

StrategyNode* Strategy::nodeFor(uint32_t hash, uint64_t locations, uint64_t integers, uint32_t dim) {
    if (StrategyNode* n = findIds(current, hash, locations, integers)) return n;
    StrategyNode* n = newNode(dim);
    n->hash = hash;
    n->locations = discrete->retainLocations(locations);
    n->integers = discrete->retainIntegers(integers);
    StrategyNode*& head = current.buckets[hash & current.mask];
    n->next = head;
    head = n;
    ++current.count;
    if (current.count > (current.mask >> current.shift) && current.mayGrow) {
        doubleChainedBuckets(current.buckets, current.mask, [](const StrategyNode* x) { return x->hash; });
        current.mayGrow = current.mask < 0x3ffffff;
    }
    return n;
}

void Strategy::swapTables() {
    forgetSymbolicSets();
    noted = nullptr;
    phase2 = !phase2;
    std::swap(current, other);
    swapped = true;
}

dbm::fed_t Strategy::allowedFederation(StrategyNode* node) {
    if (node == nullptr) return dbm::fed_t(dimension());
    return unionOf(node, true);
}

dbm::fed_t Strategy::allowedFederation(const NodePair& nodes) {
    dbm::fed_t allowed(dimension());
    for (StrategyNode* node : nodes)
        if (node != nullptr) allowed.uniteWith(unionOf(node, true));
    return allowed;
}

namespace {

// The points of F that points of F come just before: u with u - e in F for every small enough e > 0. Within
// one DBM these are its points with its lower bounds made strict and its upper bounds closed; a segment
// that ends in u from below lies, near u, within one DBM of F.
dbm::fed_t reachedFromWithin(const dbm::fed_t& f) {
    dbm::fed_t inner = f;
    inner.strictLower();
    inner.weakenLowerBounds(0);
    return inner;
}

// The points of up (the delays from the DBM d) past the first point of a delay where the strategy acts.
dbm::fed_t pastFirstActingPoint(const dbm::fed_t& up, const dbm::dbmref_t& d, const dbm::fed_t& allowed,
                                const dbm::fed_t& waiting) {
    dbm::fed_t acting = up;
    acting.intersectWith(allowed);
    acting.subtract(waiting);
    if (acting.isEmpty()) return acting;
    // A delay takes the move at a point of d where the strategy acts, and where it enters the acting
    // points at a first one; past a last waiting point it enters them at none.
    dbm::fed_t first = acting;
    first.subtract(reachedFromWithin(acting));
    acting.intersectWithDbm(d);
    first.uniteWith(acting);
    first.future();
    first.strictLower();
    first.subtractDbm(d);
    return first;
}

} // namespace

void Strategy::intersectKeepingWhole(dbm::fed_t& zone, const dbm::fed_t& within) {
    // Cutting a DBM by each DBM of the set leaves pieces that the stores keep apart, although a DBM is
    // mostly inside the set as a whole: a zone whose points the strategy all allows stays one state.
    if (zone.isSubsetOf(within)) return;
    dbm::fed_t result(zone.getDimension());
    for (const dbm::fedlink_t* d = zone.first(); d != nullptr; d = d->next) {
        dbm::fed_t piece(d->dbm);
        if (!piece.isSubsetOf(within)) piece.intersectWith(within);
        result.appendMoving(piece);
    }
    zone = result;
}

void Strategy::waitClosure(dbm::fed_t& zone, const dbm::fed_t& allowed, bool fromAllOfZone,
                           const dbm::fed_t* waiting) {
    dbm::fed_t result(zone.getDimension());
    for (const dbm::fedlink_t* d = zone.first(); d != nullptr; d = d->next) {
        dbm::fed_t up(d->dbm);
        up.future();
        if (!allowed.isEmpty()) {
            // Points outside A that time reaches from inside d: waiting stops where it leaves A.
            dbm::fed_t leaving = fromAllOfZone ? up : allowed;
            if (!fromAllOfZone) {
                leaving.intersectWithDbm(d->dbm);
                leaving.future();
            }
            leaving.subtract(allowed);
            leaving.subtractDbm(d->dbm);
            leaving.future();
            up.subtract(leaving);
            if (waiting != nullptr) up.subtract(pastFirstActingPoint(up, d->dbm, allowed, *waiting));
        }
        result.joinMoving(up);
    }
    zone = result;
}

Strategy::SymbolicSets& Strategy::symbolicSets(const NodePair& nodes) {
    const auto found = symbolic.find(nodes);
    if (found != symbolic.end()) return found->second;
    SymbolicSets sets;
    std::vector<std::pair<uint64_t, dbm::fed_t>> entries;
    for (StrategyNode* node : nodes) {
        if (node == nullptr) continue;
        entries.clear();
        entriesOf(node, true, entries);
        for (auto& [action, federation] : entries) {
            auto same = std::find_if(sets.actions.begin(), sets.actions.end(),
                                     [action = action](const auto& a) { return a.first == action; });
            if (same == sets.actions.end())
                sets.actions.emplace_back(action, std::move(federation));
            else
                same->second.uniteWith(federation);
        }
    }
    if (unionFromActions()) {
        sets.allowed = dbm::fed_t(dimension());
        for (const auto& action : sets.actions) sets.allowed.uniteWith(action.second);
    } else {
        sets.allowed = allowedFederation(nodes);
    }
    // The sets outlive the maps' own federations, which the maps may pack or free: they keep lists of their
    // own.
    sets.allowed.makeWritable();
    for (auto& action : sets.actions) action.second.makeWritable();
    return symbolic.emplace(nodes, std::move(sets)).first->second;
}


dbm::fed_t Strategy::goalPart(SymbolicState& state) {
    dbm::fed_t goal(state.zone.getDimension());
    if (buchi || safety || !winCondition || state.zone.isEmpty()) return goal;
    const dbm::fed_t zone = state.zone;
    SymbolicEvalContext context(&state);
    goal = partWhere(winCondition.get(), context, zone);
    if (!goal.isEmpty() && loseCondition) goal.subtract(partWhere(loseCondition.get(), context, zone));
    state.zone = zone;
    return goal;
}

bool Strategy::restrictToAction(SymbolicState& state, Transition transition) {
    const uint64_t key = internedActionOf(transition);
    const NodePair nodes = findNodes(state);
    if (!state.zone.isEmpty() && storedSetsContain(nodes, &key, state.zone)) return true;
    const SymbolicSets& sets = symbolicSets(nodes);
    // Where the goal holds the play may wait, as restrictState lets time pass there; a move stays the
    // strategy's own.
    dbm::fed_t allowed(dimension());
    bool found = false;
    for (const auto& [action, federation] : sets.actions) {
        if (action != key) continue;
        allowed = federation;
        found = true;
        break;
    }
    if (key == 0) {
        const dbm::fed_t goal = goalPart(state);
        if (!goal.isEmpty()) {
            allowed.uniteWith(goal);
            found = true;
        }
    }
    if (!found) return false;
    intersectKeepingWhole(state.zone, allowed);
    return !state.zone.isEmpty();
}

void Strategy::knowWaiting(SymbolicSets& sets) {
    if (sets.waitingKnown) return;
    dbm::fed_t waits(dimension()), acts(dimension());
    for (const auto& [action, federation] : sets.actions) {
        if (action == 0)
            waits.uniteWith(federation);
        else if (transitionIsControllable(transitionOf(action)))
            acts.uniteWith(federation);
    }
    acts.subtract(waits);
    sets.waiting = sets.allowed;
    sets.waiting.subtract(acts);
    sets.waitingKnown = true;
}

bool Strategy::delayUncut(SymbolicState& state, const NodePair& nodes) {
    // Time from a point of the zone runs within the invariants up to where it leaves them for good (they
    // bound clocks from above), so where every point it reaches there lies where the strategy waits,
    // waitClosure takes nothing within the invariants: the delay is the plain one, and stays one DBM per
    // DBM of the zone instead of the pieces that subtracting the points past A leaves. Every caller applies
    // the invariants after.
    const dbm::fed_t from = state.zone;
    state.zone.future();
    const dbm::fed_t up = state.zone;
    SymbolicEvalContext context(&state);
    bool uncut = false;
    if (state.system->checkInvariants(context) && !state.zone.isEmpty() && from.isSubsetOf(state.zone)) {
        if (safety) {
            uncut = storedSetsContain(nodes, nullptr, state.zone) ||
                    state.zone.isSubsetOf(symbolicSets(nodes).allowed);
        } else {
            SymbolicSets& sets = symbolicSets(nodes);
            knowWaiting(sets);
            uncut = state.zone.isSubsetOf(sets.waiting);
        }
    }
    state.zone = uncut ? up : from;
    return uncut;
}

void Strategy::restrictState(SymbolicState& state) {
    // An explored zone may hold points outside A that no play under the strategy reaches: extrapolation
    // forgets the relations between clocks that the strategy's sets keep (x == y, say), and time from those
    // points would pass the excluded points that their neighbours in A stop short of. A strategy that only
    // avoids losing may take its time wherever it may act, as every point of A is safe; one that must reach
    // its goal takes its move at the first point where it acts, so that a delay past that point does not
    // open the opponent's moves (an environment that keeps resetting a clock, say) for ever. Where a
    // cooperative strategy counts on a move of the environment alone, the controller does not act: the
    // environment may as well let time pass there.
    // Once its goal holds, a strategy that must reach it is done: from the goal's points time passes as
    // it would without the strategy (its sets end there, a time-optimal one's at the best time).
    const NodePair nodes = findNodes(state);
    if (delayUncut(state, nodes)) return;
    SymbolicSets& sets = symbolicSets(nodes);
    if (safety) {
        waitClosure(state.zone, sets.allowed, true);
        return;
    }
    knowWaiting(sets);
    waitClosure(state.zone, sets.allowed, true, &sets.waiting);
    if (sets.allowed.isEmpty()) return; // time passed as freely
    dbm::fed_t goal = goalPart(state);
    if (goal.isEmpty()) return;
    goal.future();
    state.zone.uniteWith(goal);
}

const std::vector<int32_t>& Strategy::largestConstants() {
    constants.assign(dimension(), -1);
    for (const StrategyTable* table : {&current, &other})
        for (size_t c = 0; c < table->constants.size() && c < constants.size(); ++c)
            constants[c] = std::max(constants[c], table->constants[c]);
    return constants;
}

void Strategy::noteConstants(uint64_t locations, const dbm::fed_t& federation, uint64_t action) {
    // Read from what is added rather than from the maps when a search asks: a diagram would have to be read
    // as a federation in every node. What is added bounds by these constants whatever the maps merge or
    // take away (the rest of A after B is bounded by the constants of A and B, both added), so extrapolating
    // by them keeps every set the strategy holds. A set's complement compares a clock from the other side;
    // only the controller's action sets are read that way (for where the strategy waits).
    const uint32_t dim = federation.getDimension();
    std::vector<int32_t>& constants = current.constants;
    if (constants.size() < dim) constants.resize(dim, -1);
    if (noted == nullptr || notedLocations != locations) {
        auto [at, made] = current.sides.try_emplace(locations);
        if (made) discrete->retainLocations(locations);
        noted = &at->second;
        notedLocations = locations;
    }
    SideConstants& sides = *noted;
    const bool acting = action != 0 && transitionIsControllable(transitionOf(action));
    for (std::vector<int32_t>* v : {&sides.lower, &sides.upper, &sides.actingLower, &sides.actingUpper})
        if (v->size() < dim) v->resize(dim, -1);
    std::vector<uint32_t> graph(dbm::graphWords(dim));
    for (const dbm::fedlink_t* d = federation.first(); d != nullptr; d = d->next) {
        // Only the constraints that make the set: a closed DBM also holds their sums (x <= 6 from
        // x - y <= 2, y - z <= 2 and z <= 2), which no guard of the strategy has.
        const dbm::rawbound_t* m = d->dbm.matrix();
        dbm::analyzeMinimalGraph(m, dim, graph.data());
        for (uint32_t i = 0; i < dim; ++i)
            for (uint32_t k = 0; k < dim; ++k) {
                const uint64_t edge = uint64_t(i) * dim + k;
                if (((graph[edge >> 5] >> (edge & 31)) & 1) == 0) continue;
                const dbm::rawbound_t b = m[edge];
                if (i == k || !dbm::isFinite(b)) continue;
                const int32_t value = std::abs(dbm::boundValue(b));
                for (const uint32_t c : {i, k})
                    if (c != 0) constants[c] = std::max(constants[c], value);
                // x_i - x_k <= b: an upper bound of x_i when k is the reference clock, a lower bound of
                // x_k when i is; a difference compares both clocks both ways.
                auto raise = [value](std::vector<int32_t>& side, uint32_t c) {
                    side[c] = std::max(side[c], value);
                };
                if (i != 0) {
                    raise(sides.upper, i);
                    if (acting) raise(sides.actingLower, i);
                }
                if (k != 0) {
                    raise(sides.lower, k);
                    if (acting) raise(sides.actingUpper, k);
                }
                if (i != 0 && k != 0) {
                    // A difference bounds each of its clocks from above by the other's bound: x == y with
                    // x < 2 bounds y by 2 as well, a bound the minimal graph leaves to the sum. Below it,
                    // a zone extrapolated by y's constants alone (y - x == 3 widened to y > 0) would meet
                    // the set at points no play reaches.
                    int32_t reach = value;
                    for (const uint32_t c : {i, k})
                        if (dbm::isFinite(m[c * dim])) reach = std::max(reach, dbm::boundValue(m[c * dim]));
                    for (const uint32_t c : {i, k}) {
                        constants[c] = std::max(constants[c], reach);
                        raise(sides.lower, c);
                        raise(sides.upper, c);
                        sides.lower[c] = std::max(sides.lower[c], reach);
                        sides.upper[c] = std::max(sides.upper[c], reach);
                    }
                }
            }
    }
}

void Strategy::forgetConstants(StrategyTable& table) {
    table.constants.clear();
    for (const auto& entry : table.sides) discrete->releaseLocations(entry.first);
    table.sides.clear();
    noted = nullptr;
}

void Strategy::forEachSideConstants(
    const std::function<void(const DiscreteState&, const std::vector<int32_t>&, const std::vector<int32_t>&)>&
        visit) {
    DiscreteState state(system.get());
    std::vector<int32_t> lower, upper;
    for (const StrategyTable* table : {&current, &other})
        for (const auto& [locations, sides] : table->sides) {
            discrete->loadLocations(state, locations);
            lower = sides.lower;
            upper = sides.upper;
            if (!safety) {
                for (size_t c = 0; c < lower.size() && c < sides.actingLower.size(); ++c)
                    lower[c] = std::max(lower[c], sides.actingLower[c]);
                for (size_t c = 0; c < upper.size() && c < sides.actingUpper.size(); ++c)
                    upper[c] = std::max(upper[c], sides.actingUpper[c]);
            }
            visit(state, lower, upper);
        }
}

bool Strategy::actionContaining(const NodePair& nodes, bool status, const Edge* edge, dbm::fed_t& out) {
    bool found = false;
    out = dbm::fed_t(dimension());
    for (StrategyNode* node : nodes) {
        dbm::fed_t part(dimension());
        if (node == nullptr || !firstActionContaining(node, status, edge, part)) continue;
        out.uniteWith(part);
        found = true;
    }
    return found;
}

void Strategy::fillFromGraph(int kind, bool allControllable) {
    // The search is over: the room of the graph's lists serves the strategy instead.
    graph->trimParts();
    IntrusiveHashTable::Iterator it(graph->table);
    IntrusiveHashNode* n;
    // The entries of one discrete part share a bucket, so the walk is mostly done with a node once it
    // meets another part.
    struct {
        bool any = false;
        uint32_t hash = 0;
        uint64_t locations = 0, integers = 0;
    } last;
    while (it.next(n)) {
        const auto list = graph->actionList(static_cast<GraphEntry*>(n), kind, allControllable, !permissive);
        if (!list) continue;
        if (last.any && (last.locations != list->locations || last.integers != list->integers))
            nodeFilled(last.hash, last.locations, last.integers);
        for (auto& [transition, points] : list->actions)
            add(list->locations, list->integers, list->hash, points, actionOf(transition), kind != 1);
        last = {true, list->hash, list->locations, list->integers};
    }
    if (last.any) nodeFilled(last.hash, last.locations, last.integers);
    addsDone();
}

// ---- Concrete use ----

bool Strategy::windowInto(const dbm::fed_t& federation, const ConcreteState& state, double& lo,
                          double& hi) const {
    if (federation.isEmpty()) return false;
    return federation.delayWindowFrom(state.getValuesConst(), dimension(), &lo, &hi);
}

bool Strategy::goalReached(ConcreteState& state) {
    if (buchi || !winCondition) return false;
    ConcreteEvalContext context(&state);
    return winCondition->evaluate(context) != 0;
}

bool Strategy::sampleDelay(ConcreteState& state, size_t slot, double lo, double hi, double& out) {
    const Location& location = *state.getLocation(slot);
    // Clocks advance at rate 1 in games; the reference clock stands still.
    std::vector<double> rates(state.size, 1.0);
    if (!rates.empty()) rates[0] = 0.0;
    DelayEvalContext window(&state, &rates);
    const bool bounded =
        location.invariant && (location.invariant->evaluate(window) == 0 || !window.isUnbounded());
    if (bounded) {
        out = hi > lo && std::isfinite(hi) ? random.uniformRange(lo, hi) : lo;
        return true;
    }
    const Process& process = processAt(*system, slot);
    if (!location.exponentialRate)
        throw MissingInvariantAndRate(location.position, process.name + "." + location.name);
    ConcreteEvalContext context(&state);
    context.result = std::numeric_limits<double>::quiet_NaN();
    const int32_t whole = location.exponentialRate->evaluate(context);
    const double rate = std::isnan(context.result) ? double(whole) : context.result;
    if (rate < 0)
        throw NegativeExponentialRate(location.exponentialRate->position,
                                      "Rate " + rateText(rate) + " in " + process.name + "." + location.name);
    // A process that never leaves by its rate proposes no delay: fmod(+inf, .) has no value.
    if (!(rate > 0)) return false;
    const double s = random.exponential(rate);
    out = hi > lo ? lo + std::fmod(s, hi - lo) : lo;
    return true;
}

double Strategy::chooseDelay(ConcreteState& state) {
    double lo = 0, hi = 0;
    if (!actionWindow(state, nullptr, lo, hi)) return 0.0;
    if (lo == hi) return lo;
    bool anyProcess = false;
    double result = hi;
    for (size_t slot = 0; slot < state.locations.size(); ++slot) {
        if (state.getLocation(slot) == nullptr) continue;
        anyProcess = true;
        double d;
        if (sampleDelay(state, slot, lo, hi, d)) result = std::min(result, d);
    }
    return anyProcess ? result : hi;
}

EdgeChoice Strategy::chooseEdge(ConcreteState& state, double horizon) {
    if (!goalCache) goalCache = goalReached(state);
    struct Candidate {
        const Edge* edge;
        double lo;
        double hi;
    };
    EdgeChoice best;
    uint32_t ties = 0;
    const bool urgentOrCommitted = state.isUrgentOrCommitted(nullptr);
    const bool committed = urgentOrCommitted && state.isCommitted();
    std::vector<Candidate> candidates;
    IntervalSet<double> windows;
    for (size_t slot = 0; slot < state.locations.size(); ++slot) {
        const Location* location = state.getLocation(slot);
        if (location == nullptr) continue;
        const Process& process = processAt(*system, slot);
        candidates.clear();
        windows.clear();
        for (const EdgePtr& pointer : process.outgoing[size_t(location->number)]) {
            const Edge* edge = pointer.get();
            if (!edge->controllable) continue;
            ConcreteEvalContext context(&state);
            const int32_t sync = edge->sync ? edge->sync->evaluate(context) : 0;
            if (sync < 0) continue;
            double lo = 0, hi = 0;
            if (!actionWindow(state, edge, lo, hi) || lo > horizon) continue;
            if (urgentOrCommitted) {
                if (lo > 0 || (committed && !location->committed)) continue;
                hi = 0;
            } else if (sync > 0 && system->getChannel(ChannelId(sync)).urgent) {
                hi = lo;
            }
            insertInterval(windows, {lo, hi});
            candidates.push_back({edge, lo, hi});
        }
        if (candidates.empty()) continue;
        double d = windows.front().first;
        const double last = windows.back().second;
        if (last != d && !sampleDelay(state, slot, d, last, d)) continue;
        const Edge* picked = nullptr;
        uint32_t matches = 0;
        for (const Candidate& c : candidates) {
            if (c.lo > d || d > c.hi) continue;
            if (random.uniformUpTo(matches++) == 0) picked = c.edge;
        }
        if (picked == nullptr) picked = candidates.front().edge;
        if ((ties == 0 || best.delay <= d) && (d <= best.delay || best.edge == nullptr)) {
            ++ties;
            if (random.uniformUpTo(ties - 1) == 0) best = EdgeChoice{picked, d};
        } else if (ties != 0 && d < best.delay) {
            ties = 1;
            best = EdgeChoice{picked, d};
        }
    }
    return best;
}

// ---- Factory ----

std::shared_ptr<Strategy> makeStrategy(int32_t type, bool permissive, std::shared_ptr<ZerkStateSet> graph,
                                       std::shared_ptr<System> system, uint8_t generate, bool buchi) {
    switch (type) {
    case 0:
        return std::make_shared<FedStrategy>(std::move(graph), std::move(system), permissive, generate,
                                             buchi);
    case 1:
        return std::make_shared<CDDStrategy>(std::move(graph), std::move(system), permissive, generate,
                                             buchi);
    default:
        throw Bug("Unknown strategy type.");
    }
}

} // namespace zerk
