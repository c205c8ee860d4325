// What the System does with states: initial states, updates, invariants, stopped clocks, hooks and
// coverage.

#include <cmath>
#include <memory>
#include <ostream>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

SymbolicState* System::initialSymbolicState() {
    // The state comes from create() and must go back through recycle(). The caller takes on that
    // duty when this returns; on failure the catch block does it.
    SymbolicState* state = SymbolicState::create(this);
    // The state may have been used before, so old contents are wiped. Bit variables share a word,
    // which also makes a known starting value useful.
    std::fill(state->integers.begin(), state->integers.end(), 0);
    std::fill(state->doubles.begin(), state->doubles.end(), 0.0);
    std::fill(state->metas.begin(), state->metas.end(), 0);
    try {
        for (size_t p = 0; p < processes.size(); ++p) state->setLocation(p, processes[p]->initialLocation);
        // One dimension per ordinary clock, counting the reference clock. Hybrid clocks are not
        // part of the zone and get floating point values further down.
        state->zone = dbm::fed_t(static_cast<uint32_t>(clocks.size()));
        state->zone.assignOrigin();
        SymbolicEvalContext ctx(state);
        for (Variable* v : stateVariables) {
            const int32_t kind = v->getKind();
            if (kind != 1 && kind != 7) v->setValue(ctx, v->getInitial(), &v->position);
        }
        // System meta variables live outside the states: a search would start from where the last
        // query or step left them.
        resetSystemMetas(ctx);
        // The reference clock is 0 by definition; the zone cannot assign it.
        for (size_t j = 1; j < clocks.size(); ++j)
            clocks[j]->setValue(ctx, truncateToInt32(clocks[j]->getFPInitial()), nullptr);
        for (Variable* clock : hybridClocks)
            clock->setDoubleValue(ctx, clock->getFPInitial(), &clock->position);
        // Comes last because an invariant may read any of the variables and clocks set above. A
        // value of 0 means false, and the exception carries the invariant's position and text.
        for (size_t p = 0; p < processes.size(); ++p) {
            const Location* location = state->locations[p];
            if (location == nullptr || !location->invariant) continue;
            if (location->invariant->evaluate(ctx) == 0)
                throw InitialStateUndefinedException(location->invariant->position,
                                                     location->invariantText.str(true));
        }
    } catch (...) {
        // Catches everything, because a state that is not recycled would keep outstandingStates
        // from returning to zero.
        SymbolicState::recycle(state);
        throw;
    }
    return state;
}

ConcreteState* System::initialConcreteState() {
    // The unique pointer frees the state if a setter or the invariant check throws; release() at
    // the end hands ownership to the caller.
    auto state = std::make_unique<ConcreteState>(this);
    ConcreteEvalContext ctx(state.get());
    // Constants and location tests have no value to set (their setValue is refused); system meta
    // variables are set as every run sets them.
    for (const VariablePtr& v : variables) {
        const int32_t kind = v->getKind();
        if (kind != 0 && kind != 1 && kind != 8 && kind != 9 && kind != 10)
            v->setValue(ctx, v->getInitial(), nullptr);
    }
    resetSystemMetas(ctx);
    // Doubles and clocks get their floating point initial values after the integer loop, so that
    // loop cannot overwrite a fraction such as 0.5.
    for (Variable* v : doubleVariables) v->setDoubleValue(ctx, v->getFPInitial(), nullptr);
    for (Variable* clock : clocks) clock->setDoubleValue(ctx, clock->getFPInitial(), &clock->position);
    for (Variable* clock : hybridClocks) clock->setDoubleValue(ctx, clock->getFPInitial(), &clock->position);
    // The locations must be in place before checkInvariants, which looks up each process's current
    // location through the context.
    for (size_t p = 0; p < processes.size(); ++p) state->setLocation(p, processes[p]->initialLocation);
    uint32_t failed = 0;
    if (!checkInvariants(ctx, &failed)) {
        // failed is meaningful here because checkInvariants writes it whenever it returns false
        // with a non-null pointer. That process has a location with an invariant, so both can be
        // dereferenced.
        const Location* location = state->locations[failed];
        throw InitialStateUndefinedException(location->invariant->position,
                                             location->invariantText.str(true));
    }
    state->fitToSystem();
    state->clearDynamicLocations();
    return state.release();
}

namespace {

// Only kinds 9 and 10 are touched: 10 takes its floating point initial value, 9 its integer one.
// Everything else in the list keeps its value.
void resetMetas(const std::vector<VariablePtr>& list, EvaluationContext& ctx) {
    for (const VariablePtr& v : list) {
        const int32_t kind = v->getKind();
        if (kind == 10)
            v->setDoubleValue(ctx, v->getFPInitial(), nullptr);
        else if (kind == 9)
            v->setValue(ctx, v->getInitial(), nullptr);
    }
}

} // namespace

void System::resetSystemMetas(EvaluationContext& ctx) {
    // The static list owns its variables (those of dynamic instances may have been released, and their
    // spawns set them anyway).
    resetMetas(variables, ctx);
}

void System::resetInstanceMetas(EvaluationContext& ctx) {
    resetMetas(dynamicVariables, ctx);
}

void System::applyUpdates(EvaluationContext& ctx, Transition transition) {
    // The sequence takes its context as a parameter so that the same code can run directly or on
    // the buffered context. The transition is an array of edges ended by a null pointer; their
    // updates run in array order between beforeUpdate and afterUpdate.
    auto run = [&](EvaluationContext& c) {
        if (beforeUpdate) beforeUpdate->evaluate(c);
        for (Transition e = transition; *e != nullptr; ++e)
            if ((*e)->update) (*e)->update->evaluate(c);
        if (afterUpdate) afterUpdate->evaluate(c);
    };
    // On the direct path every update works on the caller's context at once, so later updates see
    // what earlier ones wrote.
    if (!modestUpdates) {
        run(ctx);
        return;
    }
    // The buffer has one entry per static integer slot. It is sized on first use and then reused,
    // so the static integers must all be registered by then.
    if (modestBuffer.empty()) modestBuffer.assign(integerCount, 0);
    ModestContext modest(ctx, modestBuffer.data(), integerCount);
    run(modest);
    // Runs once, after afterUpdate. If an update throws, this line is not reached.
    modest.writeBack();
}

bool System::checkInvariants(EvaluationContext& ctx, uint32_t* failed) {
    auto holds = [&](size_t p) {
        // A process without a location, or whose location has no invariant, counts as holding.
        // failed is written just for the first process that does not hold, since both loops stop
        // there.
        const Location* location = ctx.getLocation(p);
        if (location == nullptr || !location->invariant || location->invariant->evaluate(ctx) != 0) return true;
        if (failed != nullptr) *failed = static_cast<uint32_t>(p);
        return false;
    };
    // Skips processes whose locations can have no false invariant. Before prepare() the list names
    // every static process, so nothing is missed.
    for (const uint32_t p : processFacts().invariants)
        if (!holds(p)) return false;
    // The live instances of dynamic templates, which only concrete states hold, are all looked at.
    if (const ConcreteState* state = ctx.getConcreteState())
        for (size_t p = processes.size(); p < state->locations.size(); ++p)
            if (!holds(p)) return false;
    return true;
}

bool System::computeStoppedClocks(EvaluationContext& ctx, uint32_t* bits) {
    // Rounds up to whole words. For 40 clocks, words is 2: the stopped set is bits[0] and bits[1],
    // the assigned set bits[2] and bits[3], so the caller must provide 4 words.
    const size_t words = (clocks.size() + 31) / 32;
    uint32_t* stopped = bits;
    uint32_t* assigned = bits + words;
    // The buffer is cleared only when the first rate of a zone clock turns up. If the function
    // returns false, the buffer may still hold whatever the caller had in it.
    bool cleared = false;
    bool any = false;
    for (const uint32_t p : processFacts().rates) {
        const Location* location = ctx.getLocation(p);
        if (location == nullptr) continue;
        for (const ClockRate& rate : location->rates) {
            const int32_t k = rate.clock->evaluate(ctx);
            // Hybrid and dynamic clocks are outside the zone (and outside the bit sets).
            if (k < 0 || static_cast<size_t>(k) >= clocks.size()) continue;
            const Variable* clock = clocks[static_cast<size_t>(k)];
            if (clock->hybrid) continue;
            if (!cleared) {
                std::fill(bits, bits + 2 * words, 0u);
                cleared = true;
            }
            // NaN marks "no floating point result". If the rate leaves ctx.result alone, the
            // integer return value is used; otherwise the double is. Without the reset, a result
            // left by an earlier rate could be taken for this one.
            ctx.result = std::nan("");
            const int32_t integer = rate.rate->evaluate(ctx);
            const double x = std::isnan(ctx.result) ? integer : ctx.result;
            // Clock 37 falls in word 1 at bit 5, so the mask is 32.
            const uint32_t word = static_cast<uint32_t>(k) / 32;
            const uint32_t bit = 1u << (static_cast<uint32_t>(k) % 32);
            if (x == 0) {
                stopped[word] |= bit;
                assigned[word] |= bit;
                any = true;
            } else if (x == 1) {
                // The clock was stopped by a rate seen earlier in this call, so demanding rate 1
                // for it is a contradiction.
                if ((stopped[word] & bit) != 0 && (assigned[word] & bit) != 0)
                    throw RuntimeException("[%s.%s] Conflicting %s'==1", processes[p]->name.c_str(),
                                           location->name.c_str(), clock->name.c_str());
                assigned[word] |= bit;
            } else {
                // The sets can only express stopped or running, so a rate such as 0.5 or 2 ends
                // the computation.
                throw CannotEvaluateExpression("Symbolic simulation, the clock rate must be 0 or 1.",
                                               rate.rate->position, std::string(), -1);
            }
        }
    }
    return any;
}

void System::checkNoStopwatches() const {
    if (stopwatchUsed) throw LogicError("ZERK does not support stop-watches");
}

void System::makeProcessFacts() const {
    // Built in a local and moved into facts at the end, so an exception on the way leaves the old
    // lists intact. The recorded sizes let processFacts() notice later additions.
    ProcessFacts made;
    made.processes = processes.size();
    made.locations = locations.size();
    for (size_t p = 0; p < processes.size(); ++p) {
        bool committed = false, urgent = false, invariant = false, rates = false;
        size_t count = 0;
        for (const Location* l : processes[p]->locations) {
            if (l == nullptr) continue;
            ++count;
            committed = committed || l->committed;
            urgent = urgent || l->urgent;
            // A location without an invariant of its own holds the constant true.
            const auto* constant = dynamic_cast<const Constant*>(l->invariant.get());
            // A constant other than 0 can never fail, so it does not count as an invariant. A
            // constant 0 does, and so does any expression that is not a plain constant.
            invariant = invariant || (l->invariant != nullptr && (constant == nullptr || constant->value == 0));
            rates = rates || !l->rates.empty();
        }
        // Until prepare() has started, each process is put in every list; a count of 2 is enough
        // to pass the test for varying.
        if (!prepared) {
            committed = urgent = invariant = rates = true;
            count = 2;
        }
        const auto slot = static_cast<uint32_t>(p);
        if (committed) made.committed.push_back(slot);
        if (committed || urgent) made.urgentOrCommitted.push_back(slot);
        if (invariant) made.invariants.push_back(slot);
        if (rates) made.rates.push_back(slot);
        if (count > 1) made.varying.push_back(slot);
    }
    facts = std::move(made);
}

void System::prepare() {
    prepared = true;
    // The default sizes match no real count, so the next processFacts() builds the lists anew.
    // Otherwise lists made before prepare() would stay in use whenever the sizes had not changed.
    facts = ProcessFacts();
    for (const ProcessPtr& process : processes) process->analyse(*this, false);
    // Reset first, so that a repeated prepare() does not keep an outdated true.
    integrationRequired = false;
    for (const ProcessPtr& process : processes)
        for (const Location* location : process->locations)
            if (location != nullptr && !location->rateDependentClocks.empty()) integrationRequired = true;
    // Construct hooks run without a state, as the destruct hooks do. The flag is set only once all
    // of them have finished: if one throws, runDestructHooks() does nothing.
    EvaluationContext ctx(nullptr);
    for (const ExpressionPtr& hook : constructHooks) hook->evaluate(ctx);
    constructHooksRan = true;
}

void System::runBeginHooks(EvaluationContext& ctx) {
    for (const ExpressionPtr& hook : beginHooks) hook->evaluate(ctx);
}

void System::runEndHooks(EvaluationContext& ctx) {
    for (const ExpressionPtr& hook : endHooks) hook->evaluate(ctx);
}

void System::resetCoverage() {
    // Clears the counters of static locations and of the edges of static processes, the same set
    // that printCoverage reports.
    for (Location& location : locations.statics) {
        location.enteredCount = 0;
        location.timeSpent = 0;
    }
    for (const ProcessPtr& process : processes)
        for (const EdgePtr& edge : process->edges) edge->visitCount = 0;
}

std::ostream& System::printCoverage(std::ostream& os) const {
    os << "\nEntered locations:\n";
    // processIndex is used directly as an index into processes, so each static location must
    // belong to a registered static process. Locations that were never entered are printed too,
    // with 0.
    for (const Location& l : locations.statics)
        os << processes[static_cast<size_t>(l.processIndex)]->name << "." << l.name << " => "
           << l.enteredCount << "\n";
    os << "\nTime spent in locations:\n";
    for (const Location& l : locations.statics)
        os << processes[static_cast<size_t>(l.processIndex)]->name << "." << l.name << " => " << l.timeSpent
           << "\n";
    os << "\nVisited edges: \n";
    for (const ProcessPtr& process : processes)
        for (const EdgePtr& edge : process->edges) {
            edge->print(os, 0);
            os << " => " << edge->visitCount << "\n";
        }
    return os;
}
