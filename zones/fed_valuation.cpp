/*
 * Tests one clock valuation against one DBM by trying candidate values taken from the bounds.
 * Entering and moving back search the lower bounds in row 0, with containsRealPoint deciding which
 * candidates count; leaving needs just the upper bounds in column 0. Picking a valuation narrows
 * an interval clock by clock and tests the finished point once. Strict bounds cannot be met
 * exactly, so the delays step slightly past or short of them.
 */
#include "zones/fed_valuation.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/exceptions.h"

namespace dbm {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool isStopped(const uint32_t* stopped, uint32_t clock) {
    return stopped != nullptr && hasClock(stopped, clock);
}

// Whether the valuation, with every running clock advanced by d, lies in the zone.
bool insideAfter(const rawbound_t* dbm, uint32_t dim, const double* x, double d, const uint32_t* stopped,
                 std::vector<double>& scratch) {
    scratch.assign(x, x + dim);
    for (uint32_t j = 1; j < dim; ++j)
        if (!isStopped(stopped, j)) scratch[j] = x[j] + d;
    return containsRealPoint(scratch.data(), dbm, dim);
}

// Row 0 bounds x[0] - x[i] from above, hence the negation; the shift drops the strictness bit.
double lowerBoundOf(const rawbound_t* dbm, uint32_t i) {
    return -double(dbm[i] >> 1);
}

} // namespace

bool entryDelayDbm(const rawbound_t* dbm, uint32_t dim, const double* x, double* delay, double* entryBound,
                   int32_t* entryStrict, const uint32_t* stopped) {
    const bool report = entryBound != nullptr && entryStrict != nullptr;
    if (containsRealPoint(x, dbm, dim)) {
        *delay = 0;
        if (report) *entryBound = 0, *entryStrict = 0;
        return true;
    }
    double best = kInfinity;
    if (report) *entryBound = kInfinity, *entryStrict = 1;
    std::vector<double> scratch;
    for (uint32_t i = 1; i < dim; ++i) {
        const rawbound_t lower = dbm[i];
        // The delay that brings clock i to its lower bound: from x[i] - x[0] = 1 to a bound of 3,
        // t is 2.
        const double t = lowerBoundOf(dbm, i) - (x[i] - x[0]);
        if (t < 0) continue;
        if (isNonStrict(lower)) {
            if (t < best && insideAfter(dbm, dim, x, t, stopped, scratch)) {
                best = t;
                if (report) *entryBound = t, *entryStrict = 0;
            }
        } else {
            const double d = nextAbove(t, 2e-6);
            // At t itself a strict bound still fails, so the point must be inside just past t and
            // at d; the reported bound stays t.
            if (d < best && insideAfter(dbm, dim, x, nextAbove(t, 2e-12), stopped, scratch) &&
                insideAfter(dbm, dim, x, d, stopped, scratch)) {
                best = d;
                if (report) *entryBound = t, *entryStrict = 1;
            }
        }
    }
    *delay = best;
    return best <= DBL_MAX;
}

bool leaveDelayDbm(const rawbound_t* dbm, uint32_t dim, const double* x, double* delay, double* leaveBound,
                   int32_t* leaveStrict, const uint32_t* stopped) {
    const bool report = leaveBound != nullptr && leaveStrict != nullptr;
    *delay = kInfinity;
    if (report) *leaveBound = kInfinity, *leaveStrict = 1;
    for (uint32_t i = 1; i < dim; ++i) {
        const rawbound_t upper = dbm[i * dim];
        if (isStopped(stopped, i) || !isFinite(upper)) continue;
        const double b = double(upper >> 1) - (x[i] - x[0]);
        // Waiting cannot bring a clock back under its bound. The outputs may already hold an
        // earlier clock's values, so they count only on true.
        if (b < 0) return false;
        const double candidate = isNonStrict(upper) ? b : nextBelow(b, 2e-6);
        if (candidate < *delay) {
            *delay = candidate;
            if (report) *leaveBound = b, *leaveStrict = isStrict(upper) ? 1 : 0;
        }
    }
    return true;
}

bool pastDelayDbm(const rawbound_t* dbm, uint32_t dim, const double* x, double* delay, double cap) {
    if (dim == 1) {
        *delay = cap;
        return true;
    }
    double best = 0;
    std::vector<double> moved(x, x + dim);
    for (uint32_t i = 1; i < dim; ++i) {
        double e = (x[i] - x[0]) - lowerBoundOf(dbm, i);
        if (e < 0) continue;
        if (isStrict(dbm[i])) e = nextBelow(e, 2e-6);
        if (e > best) {
            // Moving every clock back by e is raising the reference clock by e.
            moved[0] = x[0] + e;
            // The largest slack may break another lower bound: clocks at 5 and 4 with lower bounds
            // 2 and 3 have slacks 3 and 1, and only 1 keeps both inside.
            if (containsRealPoint(moved.data(), dbm, dim)) best = e;
            moved[0] = x[0];
        }
    }
    *delay = std::min(best, cap);
    return *delay > 0;
}

bool pickValuationDbm(const rawbound_t* dbm, uint32_t dim, double* x, const uint8_t* choose) {
    auto chosen = [&](uint32_t k) { return choose == nullptr || choose[k] != 0; };
    x[0] = 0;
    for (uint32_t i = 1; i < dim; ++i)
        if (chosen(i)) x[i] = 0;
    std::vector<bool> fixed(dim, false);
    for (uint32_t k = 1; k < dim; ++k) fixed[k] = !chosen(k);
    for (uint32_t j = 1; j < dim; ++j) {
        if (!chosen(j)) continue;
        // The interval from g to h starts from clock j's bounds against the reference clock and
        // shrinks by its differences to clocks already fixed.
        double h = double(dbm[j * dim] >> 1);
        bool hStrict = isStrict(dbm[j * dim]);
        // Negated as an integer: a lower bound of 0 gives the value +0, which prints as 0, not -0.
        double g = double(-(dbm[j] >> 1));
        bool gStrict = isStrict(dbm[j]);
        for (uint32_t k = 1; k < dim; ++k) {
            if (!fixed[k]) continue;
            const rawbound_t up = dbm[j * dim + k];
            if (isFinite(up)) {
                const double candidate = double(up >> 1) + x[k];
                // At equal values a strict bound is the tighter one.
                if (candidate < h || (candidate == h && !hStrict)) h = candidate, hStrict = isStrict(up);
            }
            const rawbound_t low = dbm[k * dim + j];
            if (isFinite(low)) {
                const double candidate = x[k] - double(low >> 1);
                if (candidate > g || (candidate == g && !gStrict)) g = candidate, gStrict = isStrict(low);
            }
        }
        double value;
        // The smallest integer above g. Strict g = 2 with h = 5 gives 3, with strict h = 3 gives
        // 2.5; g = 2.5 with non-strict h = 2.8 gives 2.8.
        const double m = std::floor(g + 1);
        if (g == std::floor(g) && !gStrict)
            value = g;
        else if (m < h || (m == h && !hStrict))
            value = m;
        else if (hStrict)
            value = (g + h) / 2;
        else
            value = h;
        x[j] = value;
        fixed[j] = true;
    }
    // The caller's values may leave no room for the chosen clocks, which shows only here, after x
    // has been overwritten.
    if (!containsRealPoint(x, dbm, dim)) throw std::out_of_range("Clock valuation");
    return true;
}

} // namespace dbm
