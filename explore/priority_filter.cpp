/*
 * Holds back the transitions of a state until its end marker arrives, then lets through those that
 * no enabled transition of higher priority blocks. Put collects interned transitions in pending;
 * the marker brings the state, and flush sorts the transitions into classes of equal key and
 * records which class dominates which. A partial order is resolved by one condition per
 * transition, a total order by walking the classes from the highest down. With clocks, a lower
 * transition is not dropped outright but leaves with the negated guards of its superiors as extra
 * condition, on a zone cut to match. A null item closes each group.
 */
#include "explore/priority_filter.h"

#include <algorithm>

#include "common/exceptions.h"
#include "explore/guard_negations.h"
#include "runtime/clock_constraints.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {

const ExpressionPtr& constantFalse() {
    return GuardNegations::constantFalse();
}

// The conjunction of terms[from, to), split in halves so that thousands of terms do not nest thousands
// deep. True terms are left out (none at all gives no expression); a false term makes it false.
ExpressionPtr conjunction(const std::vector<ExpressionPtr>& terms, size_t from, size_t to) {
    // The range must not be empty, as the halving would never end; the overload below catches the
    // empty list. Five terms split into two and three.
    if (to - from == 1) {
        if (GuardNegations::isTrue(terms[from])) return nullptr;
        return GuardNegations::isFalse(terms[from]) ? constantFalse() : terms[from];
    }
    const size_t middle = from + (to - from) / 2;
    ExpressionPtr left = conjunction(terms, from, middle);
    // Comparing pointers is enough, because a false term is replaced by the one shared constant at
    // the leaf and travels up unchanged.
    if (left == constantFalse()) return left;
    ExpressionPtr right = conjunction(terms, middle, to);
    if (right == constantFalse()) return right;
    return makeConjunction(left, right);
}

ExpressionPtr conjunction(const std::vector<ExpressionPtr>& terms) {
    return terms.empty() ? nullptr : conjunction(terms, 0, terms.size());
}

} // namespace

void PriorityFilter::init() {
    // Transitions left over from an interrupted run must not be mixed with those of the next
    // state.
    pending.clear();
}

void PriorityFilter::notify(const char* key, const void* value) {
    if (key != pipeline::key::SYSTEM) return;
    system = static_cast<System*>(const_cast<void*>(value));
    // Without a System the order counts as partial, the case that assumes nothing about how the
    // classes compare.
    partial = system == nullptr || !system->priorityOrderTotal;
    // The cached negations belong to the edges of the previous System.
    negatedGuards.clear();
}

bool PriorityFilter::put(Successor* item) {
    if (item == nullptr) {
        next->put(nullptr);
        return true;
    }
    if (!isEmptyTransition(item->transition)) {
        // The transition is kept beyond this call, so the interned copy is stored. The item's
        // state is not kept: only the one that comes with the end marker is used.
        pending.push_back(internTransition(item->transition));
        return true;
    }
    flush(item->state);
    return true;
}

bool PriorityFilter::broadcastSender(const Edge* edge, SymbolicState& state) const {
    if (!edge->sync) return false;
    SymbolicEvalContext ctx(&state);
    const int32_t v = edge->sync->evaluate(ctx);
    return v > 0 && static_cast<size_t>(v) <= state.system->channels.size() &&
           state.system->getChannel(static_cast<ChannelId>(v)).broadcast;
}

// Channel 0 stands for no synchronisation, and the sign is dropped, so 3 and -3 both give channel
// 3. A broadcast counts with its sender's process priority alone, another transition with the
// highest among its processes: 1 and 4 give 4. The 64-bit v can be negated even for the smallest
// 32-bit value.
PriorityFilter::Key PriorityFilter::keyOf(Transition t, SymbolicState& state) const {
    const Edge* first = t[0];
    int64_t v = 0;
    if (first->sync) {
        SymbolicEvalContext ctx(&state);
        v = first->sync->evaluate(ctx);
    }
    const System& sys = *state.system;
    Key key{static_cast<uint32_t>(v < 0 ? -v : v), 0};
    if (v > 0 && static_cast<size_t>(v) <= sys.channels.size() &&
        sys.getChannel(static_cast<ChannelId>(v)).broadcast) {
        key.priority = first->process->priority;
    } else {
        for (Transition e = t; *e != nullptr; ++e)
            key.priority = std::max(key.priority, (*e)->process->priority);
    }
    return key;
}

// The channel order decides first, in either direction; process priorities count only where it
// leaves the pair open. The table is consulted only if it covers both channels: three channels
// need a width of 4, with the 0 included, and 16 entries.
bool PriorityFilter::dominates(const Key& a, const Key& b) const {
    if (system != nullptr) {
        const size_t width = system->channels.size() + 1;
        if (a.channel < width && b.channel < width && system->priorities.size() >= width * width) {
            if (system->hasPriority(a.channel, b.channel)) return true;
            if (system->hasPriority(b.channel, a.channel)) return false;
        }
    }
    return a.priority > b.priority;
}

bool PriorityFilter::hasPriority(Transition a, Transition b, SymbolicState& state) const {
    if (a == b || transitionsEqual(a, b)) return false;
    return dominates(keyOf(a, state), keyOf(b, state));
}

// A joint transition is blocked as soon as one of its guards fails, so the negation is the
// disjunction of the negated guards. A guard that always holds adds nothing, and one that never
// holds makes the whole negation true. A broadcast needs only its sender's guard, as receivers
// cannot block it. If no guard can fail, the shared false constant comes back.
ExpressionPtr PriorityFilter::negation(Transition t, SymbolicState& state) {
    if (broadcastSender(t[0], state)) return negatedGuards.of(t[0]);
    ExpressionPtr result;
    for (Transition e = t; *e != nullptr; ++e) {
        const ExpressionPtr& negated = negatedGuards.of(*e);
        if (GuardNegations::isFalse(negated)) continue;
        if (GuardNegations::isTrue(negated)) return negated;
        result = result ? std::make_shared<OrExpr>(result, negated) : negated;
    }
    return result ? result : constantFalse();
}

void PriorityFilter::classify(SymbolicState* state) {
    const auto n = static_cast<uint32_t>(pending.size());
    classOf.resize(n);
    keys.clear();
    // The lists are emptied but not removed, so the vector may be longer than the number of
    // classes; the surplus entries are empty.
    for (auto& m : members) m.clear();
    for (uint32_t i = 0; i < n; ++i) {
        const Key key = keyOf(pending[i], *state);
        auto found = std::find(keys.begin(), keys.end(), key);
        const auto c = static_cast<uint32_t>(found - keys.begin());
        if (found == keys.end()) keys.push_back(key);
        // Classes are numbered in order of first appearance: keys A, B, A, A, B give classes 0, 1,
        // 0, 0, 1, members {0, 2, 3} and {1, 4}, and a dominance table of four entries.
        classOf[i] = c;
        if (members.size() <= c) members.resize(c + 1);
        members[c].push_back(i);
    }
    const size_t k = keys.size();
    dominance.assign(k * k, 0);
    for (size_t a = 0; a < k; ++a)
        for (size_t b = 0; b < k; ++b) dominance[a * k + b] = dominates(keys[a], keys[b]) ? 1 : 0;
}

// The state passes to the next stage with the item. The callers in this class drop the answer, so
// a refusal does not end the group.
bool PriorityFilter::emit(SymbolicState* state, Transition t, const ExpressionPtr& extra) {
    Successor item{state, t, extra};
    return next->put(&item);
}

void PriorityFilter::flush(SymbolicState* state) {
    try {
        StateGuard guard(state);
        // Without clocks beyond the reference clock no condition can cut the zone.
        const bool clocks = state->zone.getDimension() >= 2;
        if (!pending.empty()) {
            classify(state);
            // The two flush variants guard the state themselves, so ownership must be given up
            // before the call or it would be recycled twice.
            guard.release();
            if (partial)
                flushPartial(state, clocks);
            else
                flushTotal(state, clocks);
        }
    } catch (...) {
        // Without this the next state would inherit the transitions of the one that failed.
        pending.clear();
        throw;
    }
    pending.clear();
    // The group is closed even if no transition was pending or survived.
    next->put(nullptr);
}

void PriorityFilter::flushPartial(SymbolicState* state, bool clocks) {
    StateGuard guard(state);
    const size_t k = keys.size();
    const auto n = static_cast<uint32_t>(pending.size());
    // Whether a pending transition other than the one asked about dominates it: a class dominating
    // itself (never so in a compiled System) blocks its members by one another.
    auto dominatedBy = [&](uint32_t d, uint32_t t) {
        const uint32_t c = classOf[t];
        return !members[d].empty() && dominance[d * k + c] && (d != c || members[c].size() > 1);
    };
    if (!clocks) {
        // Borrows the buffer for transition indices; the order of classes is not needed on this
        // path.
        std::vector<uint32_t>& survivors = classOrder;
        survivors.clear();
        for (uint32_t t = 0; t < n; ++t) {
            bool dominated = false;
            for (uint32_t d = 0; d < k && !dominated; ++d) dominated = dominatedBy(d, t);
            if (!dominated) survivors.push_back(t);
        }
        // All survivors but the last get a clone and the last takes the state itself: three
        // survivors cost two clones. Writing s + 1 keeps the bound from wrapping around when there
        // are none.
        for (size_t s = 0; s + 1 < survivors.size(); ++s)
            emit(state->clone(), pending[survivors[s]], nullptr);
        if (!survivors.empty()) emit(guard.release(), pending[survivors.back()], nullptr);
        return;
    }
    // The condition of a transition depends on its class only, unless the class dominates itself.
    conditions.assign(k, nullptr);
    // A separate flag is needed because a null condition is a valid result, meaning that nothing
    // restricts the class.
    built.assign(k, 0);
    negations.assign(n, nullptr);
    auto negationOf = [&](uint32_t a) -> const ExpressionPtr& {
        if (!negations[a]) negations[a] = negation(pending[a], *state);
        return negations[a];
    };
    auto conditionOf = [&](uint32_t t) -> ExpressionPtr {
        const uint32_t c = classOf[t];
        const bool shared = !dominance[c * k + c];
        if (shared && built[c]) return conditions[c];
        terms.clear();
        // A transition never blocks itself, which is why the result differs within a class that
        // dominates itself and cannot be shared there.
        for (uint32_t a = 0; a < n; ++a)
            if (a != t && dominance[classOf[a] * k + c]) terms.push_back(negationOf(a));
        ExpressionPtr condition = conjunction(terms);
        if (shared) {
            conditions[c] = condition;
            built[c] = 1;
        }
        return condition;
    };
    // A shared condition cuts the zone once for its whole class: 1 when the cut zone is kept, 2 when it
    // is empty.
    restricted.resize(k);
    cut.assign(k, 0);
    for (uint32_t t = 0; t < n; ++t) {
        const ExpressionPtr condition = conditionOf(t);
        if (condition == constantFalse()) continue;
        const uint32_t c = classOf[t];
        const bool shared = !dominance[c * k + c];
        if (shared && cut[c] == 2) continue;
        StateGuard copy(state->clone());
        if (condition && shared && cut[c] == 1) {
            copy.get()->zone = restricted[c];
        } else if (condition) {
            SymbolicEvalContext ctx(copy.get());
            const bool holds = condition->evaluate(ctx) != 0;
            if (shared) {
                cut[c] = holds ? 1 : 2;
                // Evaluating the condition has narrowed the clone's zone, so later members of the
                // class copy this result instead of evaluating again.
                if (holds) restricted[c] = copy.get()->zone;
            }
            if (!holds) continue;
        }
        emit(copy.release(), pending[t], condition);
    }
    // Lets go of the zones but keeps the slots for the next state.
    for (dbm::fed_t& zone : restricted) zone = dbm::fed_t();
}

void PriorityFilter::sortByPriority() {
    const size_t k = keys.size();
    classOrder.resize(k);
    for (uint32_t c = 0; c < k; ++c) classOrder[c] = c;
    // Insertion by neighbour swaps: whatever the model's priorities are, this ends and reads nothing out
    // of range, and it sorts by any strict weak order, highest first.
    for (size_t a = 1; a < k; ++a)
        for (size_t j = a; j > 0 && dominance[classOrder[j] * k + classOrder[j - 1]]; --j)
            std::swap(classOrder[j], classOrder[j - 1]);
    order.clear();
    for (uint32_t c : classOrder)
        for (uint32_t t : members[c]) order.push_back(pending[t]);
}

// Each class leaves with the negated guards of the classes above it. If the highest has guard x <=
// 2 and the second x <= 4, the first goes out without a condition, the second with x > 2 and the
// third with x > 2 and x > 4. Every item gets a clone, and the guard recycles the state at the
// end.
void PriorityFilter::flushTotal(SymbolicState* state, bool clocks) {
    StateGuard guard(state);
    sortByPriority();
    const size_t k = keys.size();
    orderClass.clear();
    for (uint32_t c : classOrder)
        for (size_t m = 0; m < members[c].size(); ++m) orderClass.push_back(c);
    const size_t n = order.size();
    // The class of the transition at `head` ends before the first one the head has priority over.
    auto sameClass = [&](size_t head, size_t j) {
        return j == head || order[j] == order[head] || !dominance[orderClass[head] * k + orderClass[j]];
    };
    if (!clocks) {
        // Without clocks the pending transitions of the highest class block the lower ones
        // entirely, so only that class is sent.
        for (size_t j = 0; j < n && sameClass(0, j); ++j) emit(state->clone(), order[j], nullptr);
        return;
    }
    ExpressionPtr running;
    for (size_t head = 0; head < n;) {
        negations.clear();
        size_t j = head;
        for (; j < n && sameClass(head, j); ++j) {
            emit(state->clone(), order[j], running);
            negations.push_back(negation(order[j], *state));
        }
        // No class is left below this one, so its negations need not be joined.
        if (j == n) break;
        const ExpressionPtr blocked = conjunction(negations);
        running = makeConjunction(running, blocked);
        if (blocked) {
            SymbolicEvalContext ctx(state);
            // This narrows the state itself, so the clones for lower classes start from the cut
            // zone. Once it is empty, for instance below a guard that always holds, nothing lower
            // can be enabled and the walk ends.
            if (blocked->evaluate(ctx) == 0) break;
        }
        head = j;
    }
}

pipeline::Connectable* createPriorityFilter(const FilterConfiguration*) {
    return new PriorityFilter();
}
