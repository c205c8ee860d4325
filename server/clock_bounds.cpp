/*
 * Turns clock constraints over a concrete state into an interval of delays, and walks the bound
 * matrix of a zone by flat index. Both tighten calls go through collect, which narrows the shared
 * lower and upper members, so the interval accumulates over the calls made on one context. After a
 * false result those members still hold what was collected before the failure. The zone walk moves
 * by next, which skips cells outside the minimal graph when only those are wanted.
 */
#include "server/clock_bounds.h"

#include "runtime/states.h"

namespace protocol {

InvCollectorCtx::InvCollectorCtx(ConcreteState* state) : ConcreteEvalContext(state) {}

double InvCollectorCtx::clock(ClockIndex i) const {
    const auto* state = static_cast<const ConcreteState*>(continuous);
    return i < state->size ? state->values[i] : 0.0;
}

bool InvCollectorCtx::collect(ClockIndex i, ClockIndex j, double bound, bool strict) {
    if (i != 0) {
        const double difference = clock(i) - clock(j);
        // Judged as the simulator's own steps judge the state: exactly where its tests are exact.
        const auto* state = static_cast<const ConcreteState*>(continuous);
        const bool holds = state->testsExactly(i, j)
                               ? differenceBelow(clock(i), clock(j), bound, strict, j != 0)
                               : !(difference > bound || (difference == bound && strict));
        if (!holds) return false;
        // A constraint between two clocks is only checked and leaves the interval as it is.
        if (j == 0) {
            // With x_i at 3, x_i <= 5 leaves a delay of at most 5 - 3 = 2. On a tie the strict
            // bound wins, being the tighter one.
            const double candidate = bound - clock(i);
            if (upper > candidate) {
                upper = candidate;
                upperStrict = strict;
            } else if (upper == candidate && strict) {
                upperStrict = true;
            }
        }
        return true;
    }
    // A lower bound on x_j: delaying can satisfy it, so it is never violated now.
    const double candidate = -bound - clock(j);
    // With x_j at 3, x_j >= 5 arrives as bound -5 and asks for a delay of at least 5 - 3 = 2.
    if (lower < candidate) {
        lower = candidate;
        lowerStrict = strict;
    } else if (lower == candidate && strict) {
        lowerStrict = true;
    }
    return true;
}

bool InvCollectorCtx::nonEmpty() const {
    // Equal ends leave a single delay, which counts only if neither end is strict.
    return lower < upper || (lower == upper && !lowerStrict && !upperStrict);
}

bool InvCollectorCtx::tighten(const dbm::diffconstraint_t* constraints, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const dbm::diffconstraint_t& c = constraints[k];
        if (!collect(c.i, c.j, static_cast<double>(dbm::boundValue(c.bound)), dbm::isStrict(c.bound)))
            return false;
    }
    return nonEmpty();
}

bool InvCollectorCtx::tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                                    const ZOLT::position_t*) {
    if (!collect(i, j, bound, strict)) return false;
    return nonEmpty();
}

ZoneConstraintRange::ZoneConstraintRange(const dbm::dbmref_t& zone, bool minimalOnly)
    : zone(zone), minimalOnly(minimalOnly), dimension(zone.dimension()) {
    if (minimalOnly) {
        uint32_t count = 0;
        const uint32_t* graph = zone.body()->minimalGraphBits(&count);
        // One bit per matrix cell, rounded up to whole words: dimension 6 has 36 cells, so (36 +
        // 31) / 32 = 2 words are copied.
        bits.assign(graph, graph + (dimension * dimension + 31) / 32);
    }
}

uint32_t ZoneConstraintRange::next(uint32_t from) const {
    const uint32_t last = dimension * dimension;
    if (!minimalOnly) return from;
    for (uint32_t k = from; k < last; ++k)
        if (bits[k / 32] & (1u << (k % 32))) return k;
    return last;
}

ZoneConstraintRange::iterator ZoneConstraintRange::begin() const {
    return iterator(this, next(0));
}

ZoneConstraintRange::iterator& ZoneConstraintRange::iterator::operator++() {
    index = range->next(index + 1);
    return *this;
}

std::tuple<uint32_t, uint32_t, int32_t> ZoneConstraintRange::iterator::operator*() const {
    const uint32_t n = range->dimension;
    // In dimension 3, index 7 is the cell (2, 1).
    return {index / n, index % n, range->zone.matrix()[index] ^ 1};
}

} // namespace protocol
