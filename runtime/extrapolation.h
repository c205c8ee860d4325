#pragma once
// Per-clock maximal lower and upper bounds and the difference constraints that zone extrapolation needs,
// collected by walking the network (a ModelVisitor) and the clock constraints inside it (an
// ExpressionVisitor).

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "common/intervals.h"
#include "runtime/clock_flow.h"
#include "runtime/expression_tree.h"
#include "runtime/model_visitor.h"
#include "zones/dbm.h"

struct DiffConstraintLess {
    bool operator()(const dbm::diffconstraint_t& a, const dbm::diffconstraint_t& b) const {
        return std::tie(a.i, a.j, a.bound) < std::tie(b.i, b.j, b.bound);
    }
};

// The difference constraints of one ExtrapolationInfo. A clock difference with a wide bound range
// enumerates many of them, and every location that can reach it holds the same ones: copies share one set
// and the first change to a shared set copies it, so a location that only takes over another's
// constraints costs no memory and no time per constraint.
class DifferenceSet {
public:
    using Set = std::set<dbm::diffconstraint_t, DiffConstraintLess>;
    using const_iterator = Set::const_iterator;

    const_iterator begin() const { return view().begin(); }
    const_iterator end() const { return view().end(); }
    size_t size() const { return set ? set->size() : 0; }
    bool empty() const { return size() == 0; }
    // Whether the constraint was new.
    bool insert(const dbm::diffconstraint_t& constraint);
    // Adds every constraint of `other`; whether any was new.
    bool merge(const DifferenceSet& other);

private:
    const Set& view() const;
    Set& writable();

    std::shared_ptr<Set> set; // shared between copies, never changed while shared; null when empty
};

class ExtrapolationInfo : public ModelVisitor, public ExpressionVisitor {
public:
    // The reference clock has bound 0 both ways.
    ExtrapolationInfo() : lowerBounds{{0u, 0}}, upperBounds{{0u, 0}} {}
    ExtrapolationInfo(const ExtrapolationInfo&) = default;
    ExtrapolationInfo(ExtrapolationInfo&&) = default;
    ExtrapolationInfo& operator=(const ExtrapolationInfo&) = default;
    ExtrapolationInfo& operator=(ExtrapolationInfo&&) = default;
    ~ExtrapolationInfo() override;

    // Raise the clock's bound; false when it already was at least as large (a missing entry counts as
    // "no bound", so such a bound never creates one).
    bool addLowerBound(uint32_t clock, int32_t bound);
    bool addUpperBound(uint32_t clock, int32_t bound);
    bool merge(const ExtrapolationInfo& other);
    // Takes over other's bounds except for the excluded clocks, and all its difference constraints.
    bool mergeExcept(const ExtrapolationInfo& other, const IntervalSet<int32_t>& excluded);
    // The bounds of the written clocks given to every read clock: what a clock copy carries backwards.
    static ExtrapolationInfo transferToReadClocks(const ExtrapolationInfo& other,
                                                  const IntervalSet<int32_t>& written,
                                                  const IntervalSet<int32_t>& read);
    // The bounds of the copies' targets given to their sources; an inexact flow as above.
    static ExtrapolationInfo transferAlongCopies(const ExtrapolationInfo& other, const ClockFlow& flow);

    void visitSystem(System& system) override;
    void visitProcess(Process& process) override;
    void visitLocation(Location& location) override;
    void visitEdge(Edge& edge) override;

    void visitVariable(Variable& variable) override;
    void visitProduct(Product& node) override;
    void visitCommaExpression(CommaExpression& node) override;
    void visitConstant(Constant& node) override;
    void visitNotExpression(NotExpression& node) override;
    void visitDeadlockExpr(DeadlockExpr& node) override;
    void visitNotDeadlockExpr(NotDeadlockExpr& node) override;
    void visitClockExpr(ClockExpr& node) override;
    void visitAndExpr(AndExpr& node) override;
    void visitOrExpr(OrExpr& node) override;
    void visitSumExpr(SumExpr& node) override;
    void visitSimpleConstraintExpr(SimpleConstraintExpr& node) override;
    void visitClockSupExpr(ClockSupExpr& node) override;
    void visitClockInfExpr(ClockInfExpr& node) override;
    void visitDoubleClockExpr(DoubleClockExpr& node) override;
    void visitProgramExpression(ProgramExpression& node) override;

    std::map<uint32_t, int32_t> lowerBounds;
    std::map<uint32_t, int32_t> upperBounds;
    DifferenceSet differences;
    // Clocks whose value a query asks for. A supremum needs their upper bounds as they are, an infimum
    // (or the earliest time of a fastest trace) their lower bounds; extrapolation abstracts only the other
    // side, beyond the clock's own bounds, so that the search still meets finitely many zones.
    std::set<uint32_t> exactUpper;
    std::set<uint32_t> exactLower;
};

// "Maximum lower bounds: (c,b) ...", the upper bounds and the difference constraints, a line each.
std::ostream& printExtrapolationInfo(std::ostream& os, const ExtrapolationInfo& info);

// The most difference constraints one clock-difference term may add: every bound value of its range is
// kept for every clock pair, so a wide range must be refused rather than enumerated for hours.
inline constexpr uint64_t kMaxDifferenceConstraintsPerTerm = 1u << 20;
