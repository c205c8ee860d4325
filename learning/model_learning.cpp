/*
 * Learns from samples what an action pays and where it leads, and turns that into an expected
 * return. Both learners first ask the learner at the next position for its best value, then record
 * the sample in their TransitionModel, and last add the discounted successor mean to the mean
 * reward. SimpleMLearning stores the result per action, while MLearning passes it to its tree as a
 * target. A successor's stored value is refreshed only when the same action reaches it again, so
 * better values spread backwards sample by sample.
 */
#include "learning/model_learning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace romsel {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The entry of `key` in a vector sorted by `member`, inserted default-made (with the key) when absent.
template <class T, class Key> T& findOrInsert(std::vector<T>& entries, Key T::*member, Key key) {
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [member](const T& e, Key k) { return e.*member < k; });
    if (it == entries.end() || (*it).*member != key) {
        T entry{};
        entry.*member = key;
        it = entries.insert(it, entry);
    }
    return *it;
}

template <class T, class Key> const T* findSorted(const std::vector<T>& entries, Key T::*member, Key key) {
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [member](const T& e, Key k) { return e.*member < k; });
    return it == entries.end() || (*it).*member != key ? nullptr : &*it;
}

bool listed(uint64_t action, const uint64_t* actions, size_t count) {
    if (actions == nullptr || count == 0) return true;
    return std::find(actions, actions + count, action) != actions + count;
}

} // namespace

const TransitionModel::Action& TransitionModel::record(uint64_t action, double reward, uint64_t nextPosition,
                                                       double nextValue) {
    Action& a = findOrInsert(models, &Action::action, action);
    ++a.visits;
    // A running mean, so visits must be raised first: rewards 4 and 8 give 4 and then 4 + (8 - 4)
    // / 2 = 6.
    a.rewardMean += (reward - a.rewardMean) / double(a.visits);
    auto it = std::lower_bound(a.successors.begin(), a.successors.end(), nextPosition,
                               [](const Successor& s, uint64_t p) { return s.position < p; });
    if (it == a.successors.end() || it->position != nextPosition)
        it = a.successors.insert(it, Successor{nextPosition, 0, notANumber});
    ++it->visits;
    // The value is infinite when the next learner knows no fitting action and NaN when there is no
    // such learner; neither may overwrite a value seen earlier.
    if (std::isfinite(nextValue)) it->value = nextValue;
    return a;
}

// Unknown successors drop out of the sum and the weight alike: 3 visits worth 10, 1 visit worth 2
// and 5 visits still at NaN give 32 / 4 = 8.
double TransitionModel::successorMean(const Action& model) {
    double sum = 0.0;
    double weight = 0.0;
    for (const Successor& s : model.successors) {
        if (std::isnan(s.value)) continue;
        sum += double(s.visits) * s.value;
        weight += double(s.visits);
    }
    return weight > 0 ? sum / weight : 0.0;
}

const TransitionModel::Action* TransitionModel::find(uint64_t action) const {
    return findSorted(models, &Action::action, action);
}

// SimpleMLearning

const SimpleMLearning::Return* SimpleMLearning::find(uint64_t action) const {
    return findSorted(returns, &Return::action, action);
}

qvar_t SimpleMLearning::lookup(uint64_t action, const double*, uint64_t) const {
    const Return* r = find(action);
    if (r == nullptr) return {notANumber, 0.0, 0.0};
    return {r->value, double(r->visits), r->visits > 1 ? r->squares / double(r->visits) : 0.0};
}

double SimpleMLearning::bestValue(const uint64_t* actions, size_t count, bool minimize) const {
    double best = minimize ? infinity : -infinity;
    for (const Return& r : returns) {
        if (!std::isfinite(r.value) || !listed(r.action, actions, count)) continue;
        if (minimize ? r.value < best : r.value > best) best = r.value;
    }
    return best;
}

void SimpleMLearning::addSample(uint64_t, const double*, const double*, const uint64_t* nextActions,
                                size_t nextCount, uint64_t action, uint64_t nextPosition, double reward,
                                const std::vector<SimpleMLearning>& learners, bool minimize, double,
                                const propts_t& options) {
    if (!std::isfinite(reward)) return;
    // Read before the sample is recorded, so an action that leads back to this same position sees
    // the value from before the sample.
    double next = 0.0;
    if (nextPosition != 0)
        next = nextPosition < learners.size()
                   ? learners[nextPosition].bestValue(nextActions, nextCount, minimize)
                   : notANumber;
    const TransitionModel::Action& m = model.record(action, reward, nextPosition, next);
    Return& r = findOrInsert(returns, &Return::action, action);
    r.visits = m.visits;
    // With discount 0.5, a reward of 4 that reaches a value of 10 gives a single return of 9. A
    // second reward of 2 that ends the run gives a single return of 2, so mean is 5.5, squares is
    // 24.5 and the variance 12.25; value is 3 + 0.5 × 5 = 5.5.
    r.value = m.rewardMean + options.discount * TransitionModel::successorMean(m);
    const double single = reward + options.discount * (std::isfinite(next) ? next : 0.0);
    const double delta = single - r.mean;
    r.mean += delta / double(r.visits);
    r.squares += delta * (single - r.mean);
}

void SimpleMLearning::print(std::ostream& out, unsigned indent, const action_numbering_t& numbering,
                            const std::vector<SimpleMLearning>&) const {
    const std::string tabs(indent, '\t');
    out << tabs << "{";
    bool first = true;
    for (const TransitionModel::Action& m : model.actions()) {
        auto number = numbering.find(m.action);
        // Skipping before first is cleared keeps the commas right when the leading actions have no
        // number.
        if (number == numbering.end()) continue;
        const qvar_t q = lookup(m.action, nullptr, 0);
        out << (first ? "" : ",") << "\n" << tabs << "\t\"" << number->second << "\":{\"return\":";
        writeJsonNumber(out, q.average);
        out << ",\"count\":" << m.visits << ",\"variance\":";
        writeJsonNumber(out, q.variance);
        out << ",\"reward\":";
        writeJsonNumber(out, m.rewardMean);
        out << ",\"successors\":{";
        for (size_t i = 0; i < m.successors.size(); ++i)
            out << (i == 0 ? "" : ",") << "\"" << m.successors[i].position << "\":" << m.successors[i].visits;
        out << "}}";
        first = false;
    }
    out << "\n" << tabs << "}";
}

// MLearning

qvar_t MLearning::lookup(uint64_t action, const double* point, uint64_t dimension) const {
    return values.lookup(action, point, dimension);
}

void MLearning::addSample(uint64_t dimension, const double* point, const double* nextPoint,
                          const uint64_t* nextActions, size_t nextCount, uint64_t action,
                          uint64_t nextPosition, double reward, const std::vector<MLearning>& learners,
                          bool minimize, double indifference, const propts_t& options) {
    if (!std::isfinite(reward)) return;
    double next = 0.0;
    // nextPoint is read with the dimension of point, so it must hold at least as many values.
    // Without it the successor keeps its last known value.
    if (nextPosition != 0)
        next = nextPosition < learners.size() && nextPoint != nullptr
                   ? learners[nextPosition].values.getBestQ(nextPoint, dimension, minimize, nextActions,
                                                            nextCount)
                   : notANumber;
    const TransitionModel::Action& m = model.record(action, reward, nextPosition, next);
    // The model keeps one value per successor, whatever next point it was seen at; only the tree
    // tells points apart.
    values.update(action, point, dimension, reward + options.discount * TransitionModel::successorMean(m),
                  indifference, options);
}

void MLearning::print(std::ostream& out, unsigned indent, const action_numbering_t& numbering,
                      const std::vector<MLearning>&) const {
    values.print(out, indent, numbering);
}

} // namespace romsel
