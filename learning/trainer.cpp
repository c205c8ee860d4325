/*
 * Turns simulated runs into training data for a learned strategy. During a run, recordTransition
 * stores the features and objective value of controllable decisions; acceptRun scores them once
 * the final value is known, and train passes the result on to the strategy. The filter trainers
 * gather scored samples per state key and learn in batches, while SMCTrainer feeds the learner
 * step by step and then replays the run backwards. Feature arrays are shared through
 * FeatureRecords, and makeTrainer picks the trainer from the options.
 */
#include "learning/trainer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "common/exceptions.h"
#include "common/options.h"
#include "learning/learning_strategy.h"
#include "runtime/context.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "runtime/variables.h"

namespace {

constexpr uint64_t allOnes = std::numeric_limits<uint64_t>::max();

// True for the two splitting filters, so that acceptRun and train choose their branch at compile
// time.
template <class F>
constexpr bool splits =
    std::is_same_v<F, SplitFilter<HeapFilter>> || std::is_same_v<F, SplitFilter<SweepFilter>>;

} // namespace

// Looks up the feature kind on each call; ObjectiveValue keeps it for repeated use.
double evaluateObjective(const ConcreteState& state, Expression& expression) {
    // Evaluation only reads the state.
    ConcreteState& at = const_cast<ConcreteState&>(state);
    ConcreteEvalContext context(&at);
    return featureValue(expression, featureKind(expression), context, at);
}

// The kind is read from the member, since the parameter has been moved from by then; objective
// must therefore stay declared before kind. A null expression may be stored but not evaluated.
ObjectiveValue::ObjectiveValue(ExpressionPtr expression)
    : objective(std::move(expression)), kind(objective ? featureKind(*objective) : FeatureKind::Plain) {}

double ObjectiveValue::operator()(const ConcreteState& state) const {
    ConcreteState& at = const_cast<ConcreteState&>(state);
    ConcreteEvalContext context(&at);
    return featureValue(*objective, kind, context, at);
}

void fillFeatureValues(const ConcreteState& state, const std::vector<ExpressionPtr>& expressions,
                       std::vector<double>& values) {
    values.resize(expressions.size());
    ConcreteState& at = const_cast<ConcreteState&>(state);
    ConcreteEvalContext context(&at);
    for (size_t i = 0; i < expressions.size(); ++i)
        values[i] = featureValue(*expressions[i], featureKind(*expressions[i]), context, at);
}

// Answers the stored record with these values, copying them only when there is none. A sweep runs
// when the table reaches sweepAt, which then becomes twice the survivors but at least 1024: 700
// survivors give 1400, 300 give 1024. This keeps sweeps rare relative to insertions.
StateKey FeatureRecords::intern(StateKeyView values) {
    auto found = records.find(values);
    if (found != records.end()) return *found;
    if (records.size() >= sweepAt) {
        releaseUnused();
        sweepAt = std::max<size_t>(1024, 2 * records.size());
    }
    return *records.insert(StateKey::copyOf(values.values, values.size)).first;
}

// A use count of 1 means that only this table holds the array. The empty key has no array and a
// count of 0, so it stays.
void FeatureRecords::releaseUnused() {
    for (auto it = records.begin(); it != records.end();)
        it = it->values.use_count() == 1 ? records.erase(it) : std::next(it);
}

// Truncates to an integer: 2.9 gives 2. Negative values and NaN give 0, and 2^64 or more gives the
// maximum, because converting a double outside the range is undefined.
uint64_t saturatingCount(double x) {
    if (!(x > 0)) return 0;
    if (x >= 18446744073709551616.0) return allOnes;
    return uint64_t(x);
}

// Rises linearly from 0 to the mean as goodIndex goes from randomLimit to deterministicLimit, both
// taken as shares of the horizon. With mean 50, horizon 100 and limits 0.2 and 0.8, index 10 gives
// 0, index 50 gives 50 * 30 / 60 = 25, and index 90 gives the maximum.
uint64_t explorationThreshold(double mean, uint64_t goodIndex, uint64_t horizon, double randomLimit,
                              double deterministicLimit) {
    const double lo = randomLimit * double(horizon);
    const double hi = double(horizon) * deterministicLimit;
    const double index = double(goodIndex);
    if (index < lo) return 0;
    // Equal limits leave no share in between: from them on every decision is greedy.
    if (index > hi || !(hi > lo)) return allOnes;
    return saturatingCount(mean * (index - lo) / (hi - lo));
}

// Trainer

Trainer::Trainer() : random(newRandomEngine()) {}
Trainer::~Trainer() = default;

void Trainer::resetStrategy() {
    learned->forget();
}

void Trainer::beginRun(const ConcreteState&, uint64_t, uint64_t) {}

bool Trainer::samplingChose() const {
    return sampling->lastChoice().edge != nullptr || sampling->waitChosen();
}

// Call only after samplingChose. Clearing both the edge and the wait flag keeps one choice from
// being recorded again at a later transition.
const Edge* Trainer::takeSampledChoice() {
    const Edge* action = branchRepresentative(sampling->lastChoice().edge, *learned->getSystem());
    sampling->lastChoice().edge = nullptr;
    sampling->waitChosen() = false;
    return action;
}

void Trainer::recordFeatures(const ConcreteState& state, FeatureRecords& records, StateKey& key,
                             StateKey* point) {
    // The strategy reads its features as evaluateObjective does, with their kinds found once.
    ConcreteState& at = const_cast<ConcreteState&>(state);
    const std::vector<ExpressionPtr>& stateFeatures = learned->getStateFeatures();
    scratch.resize(stateFeatures.size());
    learned->evaluateFeatures(at, stateFeatures, scratch.data());
    // Interning copies the values when needed, so it must come before scratch is refilled with the
    // point features.
    key = records.intern(StateKeyView(scratch.data(), scratch.size()));
    if (point == nullptr) return;
    const std::vector<ExpressionPtr>& pointFeatures = learned->getPointFeatures();
    scratch.resize(pointFeatures.size());
    learned->evaluateFeatures(at, pointFeatures, scratch.data());
    *point = records.intern(StateKeyView(scratch.data(), scratch.size()));
}

// FilterTrainer

template <class F>
FilterTrainer<F>::FilterTrainer(const VerificationOptions& options, bool minimize, bool recordPoints)
    : options(options), minimize(minimize), recordPoints(recordPoints) {}

// Keeps the decision until the run's outcome is known. With filter 2 the objective is not
// evaluated here, as the score is then the final value alone.
template <class F> void FilterTrainer<F>::recordTransition(Edge* const* edges, const ConcreteState& state) {
    if (!transitionIsControllable(edges) || !samplingChose()) return;
    PendingSample sample;
    recordFeatures(state, records, sample.key, recordPoints ? &sample.point : nullptr);
    sample.value = options.filter == 2 ? 0.0 : objective(state);
    sample.action = takeSampledChoice();
    pending.push_back(std::move(sample));
}

// Scores each decision by the change of the objective after it: a final value of 12 and a value of
// 5 at the decision give 7. The samples are taken from the last to the first, which leaves pending
// empty.
template <class F>
void FilterTrainer<F>::acceptRun(const ConcreteState&, double finalValue, uint64_t, uint64_t) {
    const uint64_t capacity = options.runsPerState;
    while (!pending.empty()) {
        const PendingSample& s = pending.back();
        F& filter = groups[s.key];
        if constexpr (splits<F>) {
            // The splitting filters need SplitCloud learners; with another strategy this cast
            // throws std::bad_cast.
            auto& strategy = dynamic_cast<LearningStrategy<SplitCloud>&>(*learned);
            filter.addRouted(&strategy.learnerFor(s.key), s.point, s.action, finalValue - s.value, capacity,
                             minimize);
        } else {
            const double score = options.filter == 2 ? finalValue : finalValue - s.value;
            filter.add(s.point, s.action, score, capacity, minimize);
        }
        pending.pop_back();
    }
}

template <class F> void FilterTrainer<F>::train() {
    const uint64_t capacity = options.runsPerState;
    if constexpr (splits<F>) {
        auto& strategy = dynamic_cast<LearningStrategy<SplitCloud>&>(*learned);
        typename F::Survey survey;
        // Asks for each learner once beforehand, so that one made on first request exists before
        // the survey takes addresses.
        for (auto& [key, filter] : groups) strategy.learnerFor(key);
        for (auto& [key, filter] : groups) filter.surveyLeaves(survey, &strategy.learnerFor(key));
        // Largest first; entries that tie keep their survey order.
        std::stable_sort(survey.begin(), survey.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        const size_t n = survey.size();
        // The number of splits wanted: all of up to 2 entries, 2 of 3 to 5, and half of more, so 7
        // entries give 3. A failed attempt does not count, and the next entry is tried.
        size_t k = n > 5 ? n / 2 : n >= 3 ? 2 : n;
        size_t i = 0;
        for (; i < n && k > 0; ++i)
            if (survey[i].second->trySplit(capacity, minimize)) --k;
        // Starts where the splitting stopped, so entries already tried are not visited again.
        // These are pruned and their nodes trained by the NaiveCloud version, named explicitly to
        // bypass any override.
        for (; i < n; ++i) {
            F* filter = survey[i].second;
            filter->prune(capacity, minimize);
            if (filter->getNode() != nullptr) filter->getNode()->NaiveCloud::train(*filter);
        }
    } else {
        for (auto& [key, filter] : groups) {
            filter.prune(capacity, minimize);
            learned->updateDistribution(key, filter);
        }
        // Each batch starts with new filters here; the splitting branch keeps its groups between
        // calls.
        groups.clear();
    }
    // What the groups no longer hold goes, so that memory follows the filters and not the number of runs.
    records.releaseUnused();
}

template <class F> void FilterTrainer<F>::resetStrategy() {
    learned->forget();
    groups.clear();
    records.clear();
}

// The member templates are defined in this file, so the four variants that makeTrainer uses are
// instantiated here.
template class FilterTrainer<HeapFilter>;
template class FilterTrainer<SweepFilter>;
template class FilterTrainer<SplitFilter<HeapFilter>>;
template class FilterTrainer<SplitFilter<SweepFilter>>;

// SMCTrainer

SMCTrainer::SMCTrainer(const VerificationOptions& options) : options(options) {}

void SMCTrainer::recordTransition(Edge* const* edges, const ConcreteState& state) {
    if (edges[0] == nullptr || !edges[0]->controllable || !samplingChose()) return;
    TrainingStep step;
    recordFeatures(state, records, step.key, &step.point);
    step.value = objective(state);
    if (learned->usesNextActions()) {
        learned->candidateActions(const_cast<ConcreteState&>(state), candidates);
        const System& system = *learned->getSystem();
        step.candidates.reserve(candidates.candidates.size());
        for (const ActionCandidate& c : candidates.candidates)
            step.candidates.push_back(actionId(branchRepresentative(c.edge, system)));
        // Several edges can share a representative, and unique removes only neighbouring
        // duplicates, hence the sort: 7, 3, 7 becomes 3, 7.
        std::sort(step.candidates.begin(), step.candidates.end());
        step.candidates.erase(std::unique(step.candidates.begin(), step.candidates.end()),
                              step.candidates.end());
    }
    step.chosen = takeSampledChoice();
    step.taken = branchRepresentative(edges[0], *learned->getSystem());
    // An equal branchNumber makes both count as the same action, so that the learner gets one id
    // for chosen and taken.
    if (step.chosen != nullptr && step.taken != nullptr &&
        step.chosen->branchNumber == step.taken->branchNumber)
        step.taken = step.chosen;
    // The previous step can be learned online only now that its successor is known. This must
    // happen before the new step is moved into the path.
    if (!path.empty()) addSample(true, path.back(), &step, step.value - path.back().value);
    path.push_back(std::move(step));
}

// Without a next step the learner gets empty records and no next actions, which marks the end of
// the run.
void SMCTrainer::addSample(bool online, const TrainingStep& step, const TrainingStep* next, double reward) {
    static const std::vector<uint64_t> none;
    const StateKey noRecord;
    const StateKey& nextKey = next != nullptr ? next->key : noRecord;
    const StateKey& nextPoint = next != nullptr ? next->point : noRecord;
    const std::vector<uint64_t>& nextActions = next != nullptr ? next->candidates : none;
    if (online)
        learned->addOnlineSample(step.key, nextKey, step.point, nextPoint, nextActions, actionId(step.chosen),
                                 actionId(step.taken), reward, indifference, options);
    else
        learned->addSample(step.key, nextKey, step.point, nextPoint, nextActions, actionId(step.chosen),
                           actionId(step.taken), reward, indifference, options);
}

void SMCTrainer::beginRun(const ConcreteState&, uint64_t, uint64_t) {
    path.clear();
}

// Only the last step still lacks its online sample; the earlier ones got theirs as the run went
// on. There is no backward replay, and the running means stay as they are.
void SMCTrainer::discardRun() {
    // A run that missed the goal ends with an undefined reward.
    if (!path.empty()) addSample(true, path.back(), nullptr, std::numeric_limits<double>::quiet_NaN());
    path.clear();
}

void SMCTrainer::acceptRun(const ConcreteState&, double finalValue, uint64_t horizon, uint64_t goodIndex) {
    if (path.empty()) return;
    const double lastValue = path.back().value;
    // This online sample still uses the indifference from before this run; the replay below uses
    // the updated one.
    addSample(true, path.back(), nullptr, finalValue - lastValue);

    // The spread of the objective still to come per step, smoothed over recent runs.
    double lo = finalValue - lastValue;
    double hi = lo;
    // For values 0, 4, 10 and a final 12, the range starts at 2 and takes in 10, 6 and 0, so the
    // spread per step is 10 / 3.
    for (const TrainingStep& s : path) {
        const double d = lastValue - s.value;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    const double n = double(path.size());
    // Capping the weight turns the mean into a moving one: with smoothing 4, a new run eventually
    // counts for one fifth. Smoothing 0 keeps only the latest run.
    const double w = std::min(indifferenceWeight, double(options.indifferenceSmoothing));
    if (w == 0) {
        indifference = (hi - lo) / n;
        indifferenceWeight = 1;
    } else {
        indifferenceWeight = w + 1;
        indifference += ((hi - lo) / n - indifference) / (w + 1);
    }

    // Backwards over the run, each step rewarded by what the objective did until the next one.
    TrainingStep current = std::move(path.back());
    path.pop_back();
    // Going backwards, a step is learned after its successor. The rewards add up to the whole
    // change: values 0, 4, 10 and a final 12 give 2, then 6, then 4.
    addSample(false, current, nullptr, finalValue - current.value);
    while (!path.empty()) {
        TrainingStep previous = std::move(path.back());
        path.pop_back();
        addSample(false, previous, &current, current.value - previous.value);
        current = std::move(previous);
    }

    // Running mean of the counter at the end of each accepted run that has steps, restarted by
    // train: 10 and then 20 give 15.
    const double c = double(learned->getEvaluationCounter());
    if (evaluationWeight == 0) {
        evaluationMean = c;
        evaluationWeight = 1;
    } else {
        evaluationWeight += 1;
        evaluationMean += (c - evaluationMean) / evaluationWeight;
    }
    // The exploration schedule applies only when the learned strategy itself steers the runs;
    // otherwise the threshold is the maximum.
    learned->setExplorationThreshold(sampling == learned
                                         ? explorationThreshold(evaluationMean, goodIndex, horizon,
                                                                options.randomSearchLimit,
                                                                options.deterministicSearchLimit)
                                         : allOnes);
}

void SMCTrainer::train() {
    records.clear();
    learned->updateDistribution();
    evaluationMean = 0;
    evaluationWeight = 0;
}

// With the weight at 0 the next accepted run overwrites the indifference, so its old value need
// not be cleared.
void SMCTrainer::resetStrategy() {
    learned->forget();
    records.clear();
    path.clear();
    indifferenceWeight = 0;
}

// Methods 0, 2 and 3 use plain filters, 3 without point features; method 1 uses splitting filters;
// any other value gives SMCTrainer, which takes no minimize flag. Filter 1 selects the sweep
// filter and all other values the heap filter.
std::shared_ptr<Trainer> makeTrainer(const VerificationOptions& options, bool minimize) {
    const int32_t method = options.learningMethod;
    const bool sweep = options.filter == 1;
    switch (method) {
    case 0:
    case 2:
    case 3: {
        const bool points = method != 3;
        if (sweep) return std::make_shared<FilterTrainer<SweepFilter>>(options, minimize, points);
        return std::make_shared<FilterTrainer<HeapFilter>>(options, minimize, points);
    }
    case 1:
        if (sweep) return std::make_shared<FilterTrainer<SplitFilter<SweepFilter>>>(options, minimize, true);
        return std::make_shared<FilterTrainer<SplitFilter<HeapFilter>>>(options, minimize, true);
    default:
        return std::make_shared<SMCTrainer>(options);
    }
}
