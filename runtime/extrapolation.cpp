/*
 * Collects from clock constraints what zone extrapolation must respect: the largest lower and
 * upper bound per clock, the clocks whose upper or lower side stays exact, and the difference
 * constraints between clocks. Visiting locations and edges fills an ExtrapolationInfo, merging
 * joins two of them by maximum and union, and the transfer functions carry needs that hold after
 * an update back to the clocks it read. Adding and merging report whether anything grew, so a
 * caller can repeat them until nothing changes. Difference sets are shared between infos and
 * copied only before a write.
 */
#include "runtime/extrapolation.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "common/exceptions.h"
#include "runtime/clock_constraints.h"
#include "runtime/model.h"
#include "zones/fed_text.h"

namespace {

// Bounds only grow: with 5 stored, 3 is refused and 8 replaces it and returns true. A missing
// entry counts as NO_BOUND, so passing NO_BOUND itself creates no entry.
bool raise(std::map<uint32_t, int32_t>& bounds, uint32_t clock, int32_t bound) {
    auto it = bounds.find(clock);
    const int32_t current = it == bounds.end() ? dbm::NO_BOUND : it->second;
    if (bound <= current) return false;
    if (it == bounds.end())
        bounds.emplace(clock, bound);
    else
        it->second = bound;
    return true;
}

// Counts the clocks in the intervals, 3 for [2, 4] and none for a reversed one. The 64-bit
// arithmetic keeps high - low + 1 from overflowing.
uint64_t valueCount(const IntervalSet<int32_t>& set) {
    uint64_t n = 0;
    for (const auto& [low, high] : set)
        if (high >= low) n += static_cast<uint64_t>(int64_t{high} - low + 1);
    return n;
}

// Expects the encoded form, twice the bound plus 1 if it is not strict, and keeps its low 32 bits.
dbm::rawbound_t raw(int64_t twice) {
    return static_cast<dbm::rawbound_t>(static_cast<uint32_t>(twice));
}

} // namespace

// A null pointer stands for the empty set, so a static empty one is returned to keep the reference
// valid.
const DifferenceSet::Set& DifferenceSet::view() const {
    static const Set none;
    return set ? *set : none;
}

// Every change must go through here: a set still shared with another DifferenceSet is copied
// first, or the change would show up in that one too.
DifferenceSet::Set& DifferenceSet::writable() {
    if (!set)
        set = std::make_shared<Set>();
    else if (set.use_count() > 1)
        set = std::make_shared<Set>(*set);
    return *set;
}

bool DifferenceSet::insert(const dbm::diffconstraint_t& constraint) {
    // A duplicate is looked up first when the set is shared, since writable() would copy the whole
    // set for nothing.
    if (set && set.use_count() > 1 && set->count(constraint) != 0) return false;
    return writable().insert(constraint).second;
}

bool DifferenceSet::merge(const DifferenceSet& other) {
    if (other.empty() || other.set == set) return false;
    if (empty()) {
        set = other.set;
        return true;
    }
    // Both sets are sorted by the order given here, as std::includes requires. This test must come
    // before the reverse one: equal sets pass both, and the reverse one would report a change that
    // did not happen.
    if (std::includes(set->begin(), set->end(), other.set->begin(), other.set->end(), DiffConstraintLess{}))
        return false;
    // Taking over a superset shares it instead of copying it constraint by constraint.
    if (std::includes(other.set->begin(), other.set->end(), set->begin(), set->end(), DiffConstraintLess{})) {
        set = other.set;
        return true;
    }
    // Neither set contains the other at this point, so the insertion surely adds something and
    // true is right without counting.
    Set& mine = writable();
    mine.insert(other.set->begin(), other.set->end());
    return true;
}

ExtrapolationInfo::~ExtrapolationInfo() = default;

bool ExtrapolationInfo::addLowerBound(uint32_t clock, int32_t bound) {
    return raise(lowerBounds, clock, bound);
}
bool ExtrapolationInfo::addUpperBound(uint32_t clock, int32_t bound) {
    return raise(upperBounds, clock, bound);
}

bool ExtrapolationInfo::merge(const ExtrapolationInfo& other) {
    return mergeExcept(other, {});
}

// The excluded clocks are left out of the bounds and the exact sets only; differences are merged
// whole, even those that name an excluded clock.
bool ExtrapolationInfo::mergeExcept(const ExtrapolationInfo& other, const IntervalSet<int32_t>& excluded) {
    if (&other == this) return false;
    bool changed = false;
    for (const auto& [clock, bound] : other.lowerBounds)
        if (!intervalsContain(excluded, static_cast<int32_t>(clock))) changed |= addLowerBound(clock, bound);
    for (const auto& [clock, bound] : other.upperBounds)
        if (!intervalsContain(excluded, static_cast<int32_t>(clock))) changed |= addUpperBound(clock, bound);
    for (uint32_t clock : other.exactUpper)
        if (!intervalsContain(excluded, static_cast<int32_t>(clock)))
            changed |= exactUpper.insert(clock).second;
    for (uint32_t clock : other.exactLower)
        if (!intervalsContain(excluded, static_cast<int32_t>(clock)))
            changed |= exactLower.insert(clock).second;
    // The merge stands on the left of || so that it runs even when changed is already true.
    return differences.merge(other.differences) || changed;
}

// Treats each read clock as a possible source of each written one. With clock 3 written, clocks 1
// and 2 read and a lower bound of 10 on clock 3, both 1 and 2 get 10. Needs of clocks that were
// not written do not appear in the result.
ExtrapolationInfo ExtrapolationInfo::transferToReadClocks(const ExtrapolationInfo& other,
                                                          const IntervalSet<int32_t>& written,
                                                          const IntervalSet<int32_t>& read) {
    ExtrapolationInfo result;
    if (read.empty()) return result;
    auto isWritten = [&](uint32_t c) { return intervalsContain(written, static_cast<int32_t>(c)); };
    // The bound is captured by copy: clang before 16 cannot capture a structured binding.
    for (const auto& [clock, bound] : other.lowerBounds)
        if (isWritten(clock)) forEachValue(read, [&, b = bound](uint32_t d) { result.addLowerBound(d, b); });
    for (const auto& [clock, bound] : other.upperBounds)
        if (isWritten(clock)) forEachValue(read, [&, b = bound](uint32_t d) { result.addUpperBound(d, b); });
    // A clock copied into an asked one must keep the same side exact.
    for (uint32_t clock : other.exactUpper)
        if (isWritten(clock)) forEachValue(read, [&](uint32_t d) { result.exactUpper.insert(d); });
    for (uint32_t clock : other.exactLower)
        if (isWritten(clock)) forEachValue(read, [&](uint32_t d) { result.exactLower.insert(d); });
    // The written side of a difference is replaced by each read clock: x3 - x4 <= 5 with 3 written
    // and 1 and 2 read gives x1 - x4 <= 5 and x2 - x4 <= 5. Pairs of a clock with itself are
    // dropped, and a difference with no written clock is not carried over.
    for (const dbm::diffconstraint_t& c : other.differences) {
        const bool wi = isWritten(c.i);
        const bool wj = isWritten(c.j);
        if (wi && !wj) {
            forEachValue(read, [&](uint32_t d) {
                if (d != c.j) result.differences.insert({d, c.j, c.bound});
            });
        } else if (!wi && wj) {
            forEachValue(read, [&](uint32_t d) {
                if (d != c.i) result.differences.insert({c.i, d, c.bound});
            });
        } else if (wi && wj) {
            forEachValue(read, [&](uint32_t d1) {
                forEachValue(read, [&](uint32_t d2) {
                    if (d1 != d2) result.differences.insert({d1, d2, c.bound});
                });
            });
        }
    }
    return result;
}

ExtrapolationInfo ExtrapolationInfo::transferAlongCopies(const ExtrapolationInfo& other,
                                                         const ClockFlow& flow) {
    // Without an exact list of copies, fall back on the coarser pairing of every written clock
    // with every read one.
    if (!flow.exact) return transferToReadClocks(other, flow.written, flow.read);
    ExtrapolationInfo result;
    if (flow.copies.empty()) return result;
    // For a copy x2 := x1, a bound of 7 needed on x2 afterwards is needed on x1 before. Several
    // copies from one source keep the largest bound.
    for (const ClockFlow::Copy& copy : flow.copies) {
        if (auto it = other.lowerBounds.find(copy.to); it != other.lowerBounds.end())
            result.addLowerBound(copy.from, it->second);
        if (auto it = other.upperBounds.find(copy.to); it != other.upperBounds.end())
            result.addUpperBound(copy.from, it->second);
        if (other.exactUpper.count(copy.to) != 0) result.exactUpper.insert(copy.from);
        if (other.exactLower.count(copy.to) != 0) result.exactLower.insert(copy.from);
    }
    // A difference read after the update is, before it, the difference of what its clocks hold then: a
    // copy's source, the clock itself, or a reset clock's 0, which makes the difference a bound.
    constexpr int64_t kReset = -1;
    // Copies are searched first, because a copied clock may count as overwritten too and would
    // then be taken for a reset. The 64-bit result keeps -1 apart from every clock index.
    auto before = [&](uint32_t clock) -> int64_t {
        for (const ClockFlow::Copy& copy : flow.copies)
            if (copy.to == clock) return copy.from;
        return flow.overwrites(clock) ? kReset : int64_t(clock);
    };
    for (const dbm::diffconstraint_t& c : other.differences) {
        // The update leaves such a difference as it is, so it is not repeated in the result.
        if (!flow.overwrites(c.i) && !flow.overwrites(c.j)) continue;
        const int64_t i = before(c.i), j = before(c.j);
        // Both sides held the same value before, so their difference is 0 and depends on no clock.
        if (i == j) continue;
        const int32_t value = c.bound >> 1;
        if (i == kReset) {
            // 0 - x_j <= value: x_j >= -value.
            if (j != 0) result.addLowerBound(static_cast<uint32_t>(j), -value);
        } else if (j == kReset) {
            // x_i - 0 <= value is an upper bound. The shift above has dropped the strictness bit,
            // as bounds per clock do not record it.
            if (i != 0) result.addUpperBound(static_cast<uint32_t>(i), value);
        } else {
            result.differences.insert({static_cast<uint32_t>(i), static_cast<uint32_t>(j), c.bound});
        }
    }
    return result;
}

// Visiting a system or process does not descend; needs are gathered from the locations and edges
// handed in one by one.
void ExtrapolationInfo::visitSystem(System&) {}
void ExtrapolationInfo::visitProcess(Process&) {}
void ExtrapolationInfo::visitLocation(Location& location) {
    if (location.invariant) location.invariant->accept(*this);
}
// Guard and update may be null. The expressions call back into the visit methods below through
// accept.
void ExtrapolationInfo::visitEdge(Edge& edge) {
    if (edge.clockGuard) edge.clockGuard->accept(*this);
    if (edge.update) edge.update->accept(*this);
}

// These nodes add nothing themselves. Product, comma and not nodes pass the visitor to their
// operands in their own accept, so the empty bodies do not stop the walk there.
void ExtrapolationInfo::visitVariable(Variable&) {}
void ExtrapolationInfo::visitProduct(Product&) {}
void ExtrapolationInfo::visitCommaExpression(CommaExpression&) {}
void ExtrapolationInfo::visitConstant(Constant&) {}
void ExtrapolationInfo::visitNotExpression(NotExpression&) {}
void ExtrapolationInfo::visitDeadlockExpr(DeadlockExpr&) {}
void ExtrapolationInfo::visitNotDeadlockExpr(NotDeadlockExpr&) {}
void ExtrapolationInfo::visitAndExpr(AndExpr&) {}
void ExtrapolationInfo::visitOrExpr(OrExpr&) {}
void ExtrapolationInfo::visitSumExpr(SumExpr&) {}
void ExtrapolationInfo::visitDoubleClockExpr(DoubleClockExpr&) {}
void ExtrapolationInfo::visitProgramExpression(ProgramExpression&) {}

// Reads x_i - x_j against a bound, where clock 0 stands for the constant 0. For x2 >= 4, that is 0
// - x2 <= -4, the raw bound is -7, which shifts to -4 and gives x2 a lower bound of 4.
void ExtrapolationInfo::visitSimpleConstraintExpr(SimpleConstraintExpr& node) {
    const uint32_t i = node.constraint.i;
    const uint32_t j = node.constraint.j;
    const dbm::rawbound_t r = node.constraint.bound;
    const int32_t c = r >> 1;
    if (i == 0) {
        // Raw 1 means x_j >= 0 and adds nothing, while raw 0 means x_j > 0 and records a lower
        // bound of 0.
        if (r <= 0) addLowerBound(j, -c);
    } else if (j == 0) {
        if (c >= 0) addUpperBound(i, c);
    } else if (i != j) {
        // A difference also raises both bounds of one clock: x1 - x2 <= 5 gives x1 bounds of 5, x1
        // - x2 <= -5 gives them to x2, and a bound of 0 does so for both clocks.
        if (c >= 0) {
            addLowerBound(i, c);
            addUpperBound(i, c);
        }
        if (c <= 0) {
            addLowerBound(j, -c);
            addUpperBound(j, -c);
        }
        differences.insert(node.constraint);
    }
}

// Each term compares first clocks minus second clocks with a bound that may take any value of
// boundRange. The largest and smallest value decide the bounds per clock, while differences are
// recorded for each value in the range.
void ExtrapolationInfo::visitClockExpr(ClockExpr& node) {
    for (const ClockTerm& term : node.terms) {
        const IntervalSet<int32_t>& F = term.firstClocks;
        const IntervalSet<int32_t>& S = term.secondClocks;
        const int32_t lo = term.boundRange.first;
        const int32_t hi = term.boundRange.second;
        const int32_t min = std::min(lo, hi);
        const int32_t max = std::max(lo, hi);
        if (!F.empty() && S.empty()) {
            forEachValue(F, [&](uint32_t x) { addUpperBound(x, max); });
        } else if (!F.empty()) {
            // Every bound value of the range is kept for every pair; refuse what cannot be enumerated.
            const uint64_t values = hi < lo ? 0 : static_cast<uint64_t>(int64_t{hi} - lo + 1);
            const uint64_t pairs = valueCount(F) * valueCount(S);
            // Counted before the term inserts anything: 3 first clocks, 4 second clocks and the
            // range [0, 9] make 12 * 10 = 120. A reversed range counts 0 values, matching the
            // loops below, which then insert no differences.
            if (values > 0 && pairs > 0 && values * pairs > kMaxDifferenceConstraintsPerTerm) {
                std::ostringstream message;
                message << "Too many difference constraints for extrapolation from the clock constraint ";
                term.print(message);
                message << " (bound range [" << lo << ", " << hi << "])";
                throw LogicError(message.str());
            }
            if (max >= 0) {
                forEachValue(F, [&](uint32_t x) {
                    addLowerBound(x, max);
                    addUpperBound(x, max);
                });
                forEachValue(F, [&](uint32_t x) {
                    forEachValue(S, [&](uint32_t y) {
                        if (x == y) return;
                        // A 64-bit k lets the loop end when hi is the largest int32_t and keeps 2
                        // * k in range. A strict term over [2, 3] stores raw 4 and 6, meaning x -
                        // y < 2 and x - y < 3.
                        for (int64_t k = lo; k <= hi; ++k)
                            differences.insert({x, y, raw(2 * k + (term.strict ? 0 : 1))});
                    });
                });
            }
            if (min <= 0) {
                // With a smallest bound of 0, only a strict term gives the second clocks a bound.
                if (min < 0 || term.strict)
                    forEachValue(S, [&](uint32_t y) {
                        addLowerBound(y, -min);
                        addUpperBound(y, -min);
                    });
                // Here the negation of the term is stored, with the clocks swapped and the
                // strictness flipped: x - y <= -3 becomes y - x < 3, raw 6. A range that includes
                // 0 gets both forms.
                forEachValue(F, [&](uint32_t x) {
                    forEachValue(S, [&](uint32_t y) {
                        if (x == y) return;
                        for (int64_t k = lo; k <= hi; ++k)
                            differences.insert({y, x, raw(-2 * k + (term.strict ? 1 : 0))});
                    });
                });
            }
        } else {
            // A bound b on -y means y >= -b, so the smallest value gives the largest lower bound:
            // the range [-8, -2] yields 8. A term with no clocks also ends up here and adds
            // nothing.
            if (min < 0 || term.strict) forEachValue(S, [&](uint32_t y) { addLowerBound(y, -min); });
        }
    }
}

// Supremum nodes need the upper side of their clocks exact, and infimum nodes below the lower
// side.
void ExtrapolationInfo::visitClockSupExpr(ClockSupExpr& node) {
    forEachValue(node.clockIntervals, [&](uint32_t c) { exactUpper.insert(c); });
}
void ExtrapolationInfo::visitClockInfExpr(ClockInfExpr& node) {
    forEachValue(node.clockIntervals, [&](uint32_t c) { exactLower.insert(c); });
}

// Prints bounds and differences only; the two exact sets do not show up in this text.
std::ostream& printExtrapolationInfo(std::ostream& os, const ExtrapolationInfo& info) {
    os << "Maximum lower bounds: ";
    for (const auto& [clock, bound] : info.lowerBounds) os << "(" << clock << "," << bound << ") ";
    os << "\nMaximum upper bounds: ";
    for (const auto& [clock, bound] : info.upperBounds) os << "(" << clock << "," << bound << ") ";
    os << "\nDifference constraints: ";
    for (const dbm::diffconstraint_t& c : info.differences) {
        dbm::printDiffConstraint(os, c);
        os << " ";
    }
    return os << "\n";
}
