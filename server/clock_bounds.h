#pragma once
// Clock descriptions for replies: the interval of delays during which the invariants of a concrete state
// keep holding, and the constraints of a zone's minimal graph in index order.
#include "runtime/context.h"
#include "zones/dbmref.h"

#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

namespace protocol {

// Evaluates clock constraints over a concrete state by collecting the delays for which they hold: an
// upper bound on a clock bounds the delay from above (and fails when already violated), a lower bound
// bounds it from below.
class InvCollectorCtx : public ConcreteEvalContext {
public:
    explicit InvCollectorCtx(ConcreteState* state);

    bool tighten(const dbm::diffconstraint_t* constraints, size_t count) override;
    bool tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                       const ZOLT::position_t* position) override;

    double lower = 0;
    double upper = std::numeric_limits<double>::max();
    bool lowerStrict = false;
    bool upperStrict = true;

private:
    // False when the constraint is violated now.
    bool collect(ClockIndex i, ClockIndex j, double bound, bool strict);
    bool nonEmpty() const;
    double clock(ClockIndex i) const;
};

// The constraints of a zone in row-major index order, all of them or those of its minimal graph only.
// Each is (i, j, b): x_i - x_j bounded by b, where b is the raw bound with bit 0 inverted (2c for <= c,
// 2c + 1 for < c). Built only over zones with a matrix.
class ZoneConstraintRange {
public:
    ZoneConstraintRange(const dbm::dbmref_t& zone, bool minimalOnly);

    class iterator {
    public:
        std::tuple<uint32_t, uint32_t, int32_t> operator*() const;
        iterator& operator++();
        bool operator==(const iterator& other) const { return index == other.index; }

    private:
        friend class ZoneConstraintRange;
        iterator(const ZoneConstraintRange* range, uint32_t index) : range(range), index(index) {}
        const ZoneConstraintRange* range;
        uint32_t index;
    };

    iterator begin() const;
    iterator end() const { return iterator(this, dimension * dimension); }

private:
    uint32_t next(uint32_t from) const;

    const dbm::dbmref_t& zone;
    bool minimalOnly;
    uint32_t dimension;
    std::vector<uint32_t> bits;
};

} // namespace protocol
