/*
 * Turns learned values into selection weights and applies Q-learning samples to a table of
 * per-action entries. For a table, regressorLookup fills the candidates and yields the range that
 * explorationWeights takes as lo and hi; cloud predictions go through finishCloudValues instead.
 * regressorUpdate writes the entries that regressorLookup reads, and both rely on each table's
 * entries being sorted by action.
 */
#include "learning/learner_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double largest = std::numeric_limits<double>::max();
constexpr double lowest = std::numeric_limits<double>::lowest();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

using Entry = romsel::SimpleRegressor::entry_t;

// Binary search, so entries must ascend by action. The result may be the end or the entry of a
// larger action, so callers compare the action before using it.
std::vector<Entry>::const_iterator findEntry(const std::vector<Entry>& entries, uint64_t action) {
    return std::lower_bound(entries.begin(), entries.end(), action,
                            [](const Entry& e, uint64_t a) { return e.action < a; });
}

} // namespace

// Only -infinity is below lowest, so that test picks out the unknown actions. Values 2, -infinity
// and 5 become 2, 0, 5 with total 7 when greedy, and 2, 5, 5 with total 12 otherwise.
double finishCloudValues(std::vector<ActionCandidate>& candidates, bool greedy) {
    double total = 0.0;
    if (greedy) {
        for (ActionCandidate& c : candidates) {
            if (c.value < lowest)
                c.value = 0.0;
            else
                total += c.value;
        }
        return total;
    }
    double best = 0.0;
    for (const ActionCandidate& c : candidates)
        if (!(c.value < lowest) && c.value > best) best = c.value;
    for (ActionCandidate& c : candidates) {
        if (c.value < lowest) c.value = best;
        total += c.value;
    }
    return total;
}

double explorationWeights(std::vector<ActionCandidate>& candidates, double lo, double hi, bool greedy,
                          bool minimize, bool belowThreshold) {
    // A range of 1 stands in when lo equals hi, so that the divisions below never divide by zero.
    const double range = (lo != hi || std::isnan(lo) || std::isnan(hi)) ? hi - lo : 1.0;
    const size_t n = candidates.size();
    // An infinite bound is what regressorLookup answers when it found no value. There is then
    // nothing to compare, and equal weights leave the choice uniform; a lone candidate gets 1 as
    // well. Past this point n is at least 2, which the bonus below needs.
    if (std::fabs(lo) > largest || std::fabs(hi) > largest || n < 2) {
        for (ActionCandidate& c : candidates) c.value = 1.0;
        return double(n);
    }

    // The best known candidate.
    const bool exploit = greedy || belowThreshold;
    uint64_t sum = 0;
    double best = minimize ? infinity : -infinity;
    double bestVariance = 0.0;
    double bestSupport = 0.0;
    for (ActionCandidate& c : candidates) {
        if (std::isnan(c.value)) {
            c.value = minimize ? infinity : -infinity;
            continue;
        }
        sum += c.support;
        const bool asGood = minimize ? !(c.value > best) : !(c.value < best);
        // A best candidate with infinite variance gives way to the next known one, even a worse
        // one. Among equal values the larger variance wins.
        const bool noBest = std::fabs(bestVariance) > largest;
        if (!asGood && !noBest) continue;
        if (noBest || c.value != best || c.variance > bestVariance) {
            best = c.value;
            bestVariance = c.variance;
            bestSupport = double(c.support);
        }
    }

    const double bonus = exploit ? 0.0 : 1.0 / double(n - 1);
    const double bestValue = std::fabs(best) <= largest ? best : 0.0;
    // Tests greedy rather than exploit: below the threshold the bonus is 0, but the confidence
    // weight w is still used.
    const bool explore = !greedy && sum != 0;
    double total = 0.0;
    for (ActionCandidate& c : candidates) {
        double v = c.value;
        double support = double(c.support);
        if (std::fabs(v) > largest) {
            // Never observed.
            if (greedy) {
                c.value = 0.0;
                continue;
            }
            // An unobserved action is treated as being as good as the best one, with no support,
            // so it stays in the draw and takes the unscaled bonus below.
            c.support = 0;
            c.variance = 0.0;
            support = 0.0;
            v = bestValue;
            c.value = bestValue;
        }
        if (explore && std::max(bestSupport, support) > 0) {
            double w;
            // Without variance, the value's place in the range is raised to a power that grows
            // with support, so well-supported differences count more. Maximising over 0..10, value
            // 5 with a larger support of 16 gives 0.5 to the power 4, or 0.0625.
            if (bestVariance == 0 && c.variance == 0) {
                const double a = minimize ? (hi - v) / range : (v - lo) / range;
                w = std::pow(a, std::min(1000.0, std::sqrt(std::max(support, bestSupport))));
            } else if (best - v == 0) {
                // A tie with the best gets the full weight. Otherwise the weight shrinks with the
                // distance from the best and with the logarithm of the support, and grows with the
                // combined variance.
                w = 1.0;
            } else {
                // IEEE throughout: ln 1 = 0 and negative roots give infinities or NaN, which min with 1 caps.
                w = std::min(1.0, std::sqrt(c.variance + bestVariance) /
                                      std::log(std::max(support, bestSupport)) / std::fabs(best - v));
            }
            // Rarely tried actions get a larger bonus. With three candidates the bonus is 0.5; for
            // support 4 out of 100 it is scaled by sqrt(2 * ln 100 / 4), about 1.52, to 0.76.
            // Support 0 must avoid the division.
            const double u = (c.support == 0 || c.support == sum)
                                 ? bonus
                                 : bonus * std::sqrt(2 * std::log(double(sum)) / double(c.support));
            c.value = u / (1 + bonus) + w;
        } else if (lo != hi) {
            c.value = minimize ? (hi - v) / range : (v - lo) / range;
        } else {
            c.value = v == lo ? 1.0 : 0.0;
        }
        total += c.value;
    }
    return total;
}

std::pair<double, double> regressorLookup(const RegressorTable& table,
                                          std::vector<ActionCandidate>& candidates) {
    std::pair<double, double> range{infinity, -infinity};
    for (ActionCandidate& c : candidates) {
        const uint64_t id = actionId(c.edge);
        auto it = findEntry(table.entries, id);
        if (it == table.entries.end() || it->action != id || std::isnan(it->value.average)) {
            // Support and variance keep their former contents here; explorationWeights does not
            // use them for a NaN value.
            c.value = notANumber;
            continue;
        }
        c.value = it->value.average;
        c.support = uint64_t(double(it->updates));
        c.variance = it->value.variance;
        range.first = std::min(range.first, c.value);
        range.second = std::max(range.second, c.value);
    }
    return range;
}

void regressorUpdate(std::vector<RegressorTable>& tables, uint64_t k,
                     const std::vector<uint64_t>& nextActions, uint64_t action, uint64_t next, double reward,
                     bool minimize, const romsel::propts_t& options) {
    double target = reward;
    if (next != 0 && options.discount != 0 && next < tables.size()) {
        double best = minimize ? infinity : -infinity;
        auto consider = [&](const Entry& e) {
            const double v = e.value.average;
            if (!std::isfinite(v)) return;
            best = minimize ? std::min(best, v) : std::max(best, v);
        };
        // Only read, and finished with before the insertion below, which could reallocate this
        // same list when next equals k.
        const std::vector<Entry>& entries = tables[next].entries;
        if (nextActions.empty()) {
            for (const Entry& e : entries) consider(e);
        } else {
            // Both lists ascend: one merge walk.
            auto e = entries.begin();
            for (uint64_t a : nextActions) {
                while (e != entries.end() && e->action < a) ++e;
                if (e != entries.end() && e->action == a) consider(*e);
            }
        }
        // best is still infinite if no finite value was found, and the target is then the reward
        // alone. Minimising with reward 3, discount 0.9 and next values 5 and 8 gives 3 + 0.9 * 5
        // = 7.5.
        if (std::isfinite(best)) target = reward + best * options.discount;
    }
    std::vector<Entry>& entries = tables[k].entries;
    auto it = entries.begin() + (findEntry(entries, action) - entries.cbegin());
    if (it == entries.end() || it->action != action) {
        Entry zero;
        zero.action = action;
        // Inserting at the lower bound keeps the entries sorted for findEntry and the merge walk.
        it = entries.insert(it, zero);
    }
    // The count is set from the updates before this one, and must be set before the target is
    // added. With a cap of 100, an entry updated 250 times enters with count 100, so later samples
    // keep their influence.
    it->value.count = double(std::min(it->updates, options.qlearning_alpha));
    ++it->updates;
    it->value += target;
}
