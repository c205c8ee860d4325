/*
 * Computes which part of a zone is deadlocked by working out, for each transition, the valuations
 * that can take it now or after a delay. The helper first collects the transitions of a state,
 * then runs each through the copy and successor stages and steps the result back into the source
 * state. Each such part goes to a sink, which subtracts it from the zone for the deadlock test or
 * unites the parts for the negated one. The atom's evaluate prepares the state, runs the helper
 * and narrows the state's zone to the answer.
 */
#include "explore/deadlock.h"

#include <ostream>

#include "common/exceptions.h"
#include "explore/filter_configuration.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {
bool clockFree(Transition t) {
    for (; *t != nullptr; ++t)
        if ((*t)->clockGuard && !(*t)->clockGuard->trivial) return false;
    return true;
}
} // namespace

bool forbidsDelay(SymbolicState& state) {
    return state.hasUrgentOrCommittedLocation() || state.isUrgentSyncEnabled();
}

void pastAsStateAllows(SymbolicState& state, dbm::fed_t& zone) {
    state.pastUntilUrgent(zone);
}

DeadlockHelper::DeadlockHelper(const FilterConfiguration* configuration) {
    using namespace pipeline;
    copy = configuration->createAs<Filter<Successor, Successor>>(name::COPY_FILTER);
    members.add(copy);
    transition = configuration->createAs<Filter<SymbolicState, Successor>>(name::TRANSITION_FILTER);
    members.add(transition);
    successor = configuration->createAs<Filter<Successor, Successor>>(name::SUCCESSOR_FILTER);
    members.add(successor);
    if (copy == nullptr || transition == nullptr || successor == nullptr)
        throw Bug("The deadlock check needs the transition, copy and successor stages");
    auto* collector = makeAdapter<Successor>([this](Successor* item) { return collect(item); });
    members.add(collector);
    auto* enabled = makeAdapter<Successor>([this](Successor* item) { return enabledPart(item); });
    members.add(enabled);
    // Two separate chains: the transition stage only fills the list through the collector, while
    // the copy stage starts the chain that put feeds from that list afterwards.
    transition->connect(collector);
    copy->connect(successor);
    successor->connect(enabled);
}

void DeadlockHelper::notify(const char* key, const void* value) {
    if (key == pipeline::key::SYSTEM) system = static_cast<System*>(const_cast<void*>(value));
    members.notifyAll(key, value);
}

bool DeadlockHelper::collect(Successor* item) {
    if (item == nullptr || isEmptyTransition(item->transition)) {
        // The end marker hands the state back; it is the caller's copy.
        if (item != nullptr) SymbolicState::recycle(item->state);
        return true;
    }
    // The tuple belongs to the enumeration and is reused, while the list outlives this call, so
    // the transition is interned.
    const Transition t = internTransition(item->transition);
    // Transitions without clock guards go to the front, as put may stop before reaching the rest.
    // Guarded g followed by free f1 and f2 yields f2, f1, g.
    if (clockFree(t))
        transitions.insert(transitions.begin(), t);
    else
        transitions.push_back(t);
    return true;
}

// Turns a computed successor into the part of the source state from which it can be reached. A
// successor that breaks the invariants adds no part.
bool DeadlockHelper::enabledPart(Successor* item) {
    if (item == nullptr) return true;
    StateGuard guard(item->state);
    SymbolicState* u = item->state;
    SymbolicEvalContext ctx(u);
    if (!u->system->checkInvariants(ctx)) return true;
    // current is the state put was called with; it supplies the source side of the step and then
    // decides how far back in time the zone may be extended.
    current->stepBack(item->transition, u->zone, item->extra.get());
    pastAsStateAllows(*current, u->zone);
    // The sink's refusal is recorded rather than returned, and the loop in put reads it before
    // offering another transition.
    if (!next->put(&u->zone)) stop = true;
    return true;
}

bool DeadlockHelper::put(SymbolicState* s) {
    transitions.clear();
    // The transition stage takes ownership of what it is given.
    transition->put(s->clone());
    stop = false;
    // Without transitions the sink is never called: the deadlock test keeps its whole zone and the
    // negated one stays empty.
    if (transitions.empty()) return true;
    current = s;
    for (Transition t : transitions) {
        if (stop) break;
        // The item only lends s, which stays with the caller; it relies on the copy stage to make
        // a state for each successor.
        Successor item{s, t, nullptr};
        copy->put(&item);
    }
    // A copy stage holds the latest transition back until this end item arrives, so it is sent
    // even after a stop. Its clone is given away as the state of that last successor.
    Successor end{s->clone(), emptyTransition(), nullptr};
    copy->put(&end);
    current = nullptr;
    return !stop;
}

namespace {
struct AccumulatorSink : pipeline::Sink<dbm::fed_t> {
    AccumulatorSink(dbm::fed_t* accumulator, bool unite) : accumulator(accumulator), unite(unite) {}
    bool put(dbm::fed_t* part) override {
        // A union can always grow, so it asks for more; a subtraction has nothing left to do once
        // the accumulator is empty.
        if (unite) {
            accumulator->uniteWith(*part);
            return true;
        }
        accumulator->subtract(*part);
        return !accumulator->isEmpty();
    }
    dbm::fed_t* accumulator;
    bool unite;
};
} // namespace

DeadlockAtom::DeadlockAtom(const FilterConfiguration* configuration, const System& system, bool negated)
    : Expression(false, false), configuration(configuration), system(&system),
      helper(std::make_unique<DeadlockHelper>(configuration)),
      accumulator(static_cast<uint32_t>(std::max<size_t>(1, system.clocks.size()))), negated(negated) {
    // The sink points at this object's accumulator and must be connected before the helper is put
    // to use.
    sink = std::make_unique<AccumulatorSink>(&accumulator, negated);
    helper->connect(sink.get());
    helper->notify(pipeline::key::SYSTEM, &system);
    helper->init();
}

DeadlockAtom::~DeadlockAtom() {
    if (helper) helper->cleanup();
}

// Answers by changing the state: its zone is cut down to the valuations that satisfy the atom, and
// the return value only tells whether some remain.
int32_t DeadlockAtom::evaluate(EvaluationContext& ctx) {
    SymbolicState* state = ctx.getSymbolicState();
    if (state == nullptr) throw QueryError("Deadlock check is supported only on symbolic states.");
    const uint32_t dim = state->zone.getDimension();
    // Whether a valuation is deadlocked depends on where it can delay to, not on the part of the zone
    // that other conditions of the query left: the helper looks at the state's delay closure (within the
    // invariants, none where time cannot pass), and the result is then confined to the zone as given.
    StateGuard closure(state->clone());
    // Letting time pass can carry the zone beyond the invariants, so they are applied again; the
    // verdict is not needed, only the effect on the closure's zone.
    if (closure.get()->delayUntilUrgent()) {
        SymbolicEvalContext invariants(closure.get());
        closure.get()->system->checkInvariants(invariants);
    }
    if (!negated) {
        // With one clock, a zone of 0 to 10 and a transition possible up to 4, subtraction leaves
        // the values above 4 up to 10. The negated branch collects 0 to 4 and intersects the zone
        // with it.
        accumulator = state->zone;
        helper->put(closure.get());
        state->zone = accumulator;
        accumulator = dbm::fed_t(dim);
    } else {
        accumulator = dbm::fed_t(dim);
        helper->put(closure.get());
        state->zone.intersectWith(accumulator);
        accumulator.clear();
    }
    return state->zone.isEmpty() ? 0 : 1;
}

std::ostream& DeadlockAtom::print(std::ostream& os) const {
    return os << (negated ? "not deadlock" : "deadlock");
}

void DeadlockExpr::accept(ExpressionVisitor& visitor) {
    visitor.visitDeadlockExpr(*this);
}

// The counterpart is a new atom with a helper chain of its own, built from the same configuration
// and system.
std::shared_ptr<Expression> DeadlockExpr::negate() {
    return std::make_shared<NotDeadlockExpr>(configuration, *system);
}

void DeadlockExpr::normalise() {
    throw Bug("DeadlockExpr::normalise() is not implemented");
}

void NotDeadlockExpr::accept(ExpressionVisitor& visitor) {
    visitor.visitNotDeadlockExpr(*this);
}

std::shared_ptr<Expression> NotDeadlockExpr::negate() {
    return std::make_shared<DeadlockExpr>(configuration, *system);
}

void NotDeadlockExpr::normalise() {
    throw Bug("NotDeadlockExpr::normalise() is not implemented");
}
