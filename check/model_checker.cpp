// The symbolic model checker's life and dispatch: the stores' factories, preparing the System and the stage
// registry for a job, setting up the search, the reachability and liveness runs, compiling a query's formula
// into the job's expressions, and the job's status and result text. Statistical runs, scenario checks and
// games have files of their own.
#include "check/model_checker.h"
#include "check/running_stage.h"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include "check/end_sinks.h"
#include "check/expectation_test.h"
#include "check/property_builder.h"
#include "common/exceptions.h"
#include "compiler/compiler.h"
#include "explore/copy_sources.h"
#include "explore/csp_transition_filter.h"
#include "explore/deadlock.h"
#include "explore/extrapolation_filters.h"
#include "explore/job_progress_filter.h"
#include "explore/leads_to_checker.h"
#include "explore/liveness_checker.h"
#include "explore/liveness_transition_filter.h"
#include "explore/sorting_filter.h"
#include "explore/successor_filter.h"
#include "explore/successor_filter_broadcast.h"
#include "explore/symmetry_filter.h"
#include "explore/trace.h"
#include "explore/trace_generation.h"
#include "explore/unbounded_clock_filter.h"
#include "model/document.h"
#include "platform/pages.h"
#include "runtime/clock_constraints.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/inclusion_value_writer.h"
#include "runtime/readwrite.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "stores/bit_state_passed_waiting_list.h"
#include "stores/ch_passed_waiting_list.h"
#include "stores/css.h"
#include "stores/css_passed_waiting_list.h"
#include "stores/discrete_storage.h"
#include "stores/passed_list_kinds.h"
#include "stores/sweep_line_passed_waiting_list.h"
#include "vm/compile_error.h"
#include "zones/allocator.h"
#include "zones/bound_range.h"

namespace {

VerificationOptions publishedOptions;
System* publishedSystem = nullptr;
Variable* publishedDepth = nullptr;

int32_t depthInclusion(const SymbolicState& state) {
    return ModelChecker::depthCost(&state);
}

void setDepth(SymbolicState& state, int32_t depth) {
    if (publishedDepth == nullptr) return;
    SymbolicEvalContext ctx(&state);
    publishedDepth->setValue(ctx, depth, nullptr);
}

} // namespace

const VerificationOptions& currentOptions() {
    return publishedOptions;
}

System* currentSystem() {
    return publishedSystem;
}

// ---- Stores ----

namespace {

pipeline::Connectable* createPassedWaitingList(const FilterConfiguration*) {
    const VerificationOptions& o = currentOptions();
    int32_t order;
    switch (o.searchOrder) {
    case 0:
        order = 0;
        break;
    case 3:
    case 5:
        order = 2;
        break;
    case 1:
    case 2:
    case 4:
        order = 1;
        break;
    default:
        throw Bug("Order not supported");
    }
    const System* system = currentSystem();
    const bool sweepLine = !sweeplineDisabled() && system != nullptr && !system->progressMeasures.empty();
    std::unique_ptr<PassedWaitingList> list;
    switch (o.stateRepresentation) {
    case 0:
    case 1:
        if (sweepLine)
            list.reset(createCSSSweepLinePassedWaitingList());
        else
            list.reset(createCSSPassedWaitingList());
        break;
    case 2:
        // Passed states are bits already: the sweep would have nothing to forget.
        list.reset(createCSSBitStateHashingPassedWaitingList());
        break;
    case 3:
        if (sweepLine)
            list.reset(createCHSweepLinePassedWaitingList());
        else
            list.reset(createCHPassedWaitingList());
        break;
    default:
        throw Bug("Representation not supported");
    }
    list->notify(pipeline::key::STATE_ORDER, &order);
    return list.release();
}

pipeline::Connectable* createPassedList(const FilterConfiguration*) {
    switch (currentOptions().stateRepresentation) {
    case 0:
    case 1:
        return createCSSPassedList();
    case 2:
        return createBitStatePassedList();
    case 3:
        return createCHPassedList();
    default:
        throw Bug("Representation not supported");
    }
}

} // namespace

// ---- Lifecycle ----

ModelChecker::ModelChecker(ZOLT::Document* document, const VerificationOptions& options)
    : document(document), options(options) {}

ModelChecker::~ModelChecker() {
    teardown();
}

void ModelChecker::teardown() {
    // The last job's start state came from the System's pool: hand it back while the System still exists.
    if (job) job->setStartState(nullptr);
    releaseStateSpace();
    // The storages encode states of this System (its location pointers, its variable layout): the next
    // System gets fresh ones.
    discreteStorage.reset();
    zoneAllocator.reset();
    if (system && publishedSystem == system.get()) publishedSystem = nullptr;
    compiler.reset();
    if (system) {
        publishedDepth = nullptr;
        system.reset();
        clearTransitionTable();
    }
}

std::shared_ptr<System> ModelChecker::compileSystem() {
    compiler.reset();
    compiler = std::make_unique<Compiler>(document);
    // Hybrid clocks take the highest indices, numbered down from the count of continuous variables, which
    // only a compilation knows: a system with hybrid clocks is compiled a second time from that count. One
    // without is compiled once, as a large model takes as long to compile as to load; not one with dynamic
    // templates, whose instances drawn after a rebuild depend on the compilation before the last.
    std::shared_ptr<System> first = compiler->compile(0);
    if (first->hybridClocks.empty() && document->getDynamicTemplates().empty()) return first;
    const uint64_t count = first->clocks.size() + first->hybridClocks.size();
    first.reset();
    return compiler->compile(count);
}

Compiler& ModelChecker::requireCompiler() {
    if (!compiler) throw Bug("Queries need the compiler of the System");
    return *compiler;
}

void ModelChecker::initialise() {
    try {
        prepare(ExtrapolationInfo(), true);
    } catch (const CannotEvaluateExpression& e) {
        document->addError(e.position, e.what(), e.context);
    } catch (const CompileError& e) {
        document->addError(e.position, e.what(), "");
    } catch (...) {
        // Out of memory part way: what was compiled goes, so that its memory can go back to the system.
        teardown();
        throw;
    }
}

void ModelChecker::setOptions(const VerificationOptions& n) {
    const VerificationOptions& o = options;
    bool invalidating = n.modest != o.modest || n.extrapolation != o.extrapolation ||
                        n.reuseStateSpace != o.reuseStateSpace || n.hashTableBits != o.hashTableBits ||
                        n.spaceReduction != o.spaceReduction || n.strategyStore != o.strategyStore ||
                        n.stateRepresentation != o.stateRepresentation ||
                        n.compressDiscrete != o.compressDiscrete || n.exploration != o.exploration;
    if (n.exploration == 1)
        invalidating = invalidating || n.traceKind != o.traceKind || n.randHeuristic != o.randHeuristic ||
                       n.randomDepth != o.randomDepth || n.randomTimeout != o.randomTimeout;
    if (invalidating) throw Bug("Setting invalidating options on the modelchecker object, please report");
    options = n;
}

void ModelChecker::clearStop() {
    stopMessage.reset();
}

void ModelChecker::stop(const char* message) {
    if (scenarioChecker) scenarioChecker->stop(message);
    stopMessage = message != nullptr ? message : "";
    if (runningStage != nullptr) runningStage->notify(pipeline::key::STOP, stopMessage->c_str());
}

bool ModelChecker::ensurePrepared() {
    if (!system) initialise();
    return system != nullptr;
}

System& ModelChecker::getSystem() {
    if (!system) throw RuntimeException("System requested when not initialized");
    return *system;
}

FilterConfiguration& ModelChecker::getFilterConfiguration() {
    return filterConfiguration;
}

std::string ModelChecker::getFeedback() {
    return feedback;
}

std::shared_ptr<PropertyBuilder> ModelChecker::createPropertyBuilder() {
    return std::make_shared<PropertyBuilder>(*document, system);
}

std::shared_ptr<Path> ModelChecker::generateTrace(SymbolicState* initial, const std::shared_ptr<Trace>& trace,
                                                  const std::shared_ptr<Expression>& goal) {
    return makeTrace(filterConfiguration, initial, trace, goal, nullptr, nullptr);
}

bool ModelChecker::replays(const AbstractJob& j) {
    StateGuard initial(system->initialSymbolicState());
    // With lists to fall back on, a replay that runs out of states gives nothing instead of failing.
    PathList previous, fallback;
    return makeTrace(filterConfiguration, initial.get(), concatTraces(j.trace, j.loopTrace), nullptr,
                     &previous, &fallback) != nullptr;
}

bool ModelChecker::boundsUnderHull(const AbstractJob& j) const {
    return options.stateRepresentation == 3 && (j.kind == 40 || j.kind == 41);
}

std::shared_ptr<StrategyInterface> ModelChecker::getStrategy() {
    return nullptr;
}

std::shared_ptr<StrategyInterface> ModelChecker::getUnderStrategy(const AbstractJob&) {
    return nullptr;
}

void ModelChecker::releaseStateSpace() {
    if (system) system->runDestructHooks();
    bounds.clear();
    reachabilityFilter.reset();
    setInclusionValueFunction(nullptr);
    setInclusionValueWriter(nullptr);
}

void ModelChecker::releaseSearch() {
    // Every run prepares a new search, so nothing reads the stores of a finished one; an idle engine
    // should not hold the memory of its largest search.
    if (runningStage != nullptr) return;
    const uint64_t stored = reachabilityFilter && reachabilityFilter->passedWaitingList != nullptr
                                ? reachabilityFilter->passedWaitingList->numberOfStates()
                                : 0;
    // The storages keep the blocks their entries lay in. Those of a small search are cheaper to reuse
    // than to make again for every query of a long session; a large search's go back to the system,
    // given up first so that its store goes with them at once instead of node by node.
    const bool large = stored >= kLargeSearch;
    if (large) {
        discreteStorage.reset();
        zoneAllocator.reset();
    }
    reachabilityFilter.reset();
    traceStore.reset();
    boundPaths.reset();
    if (large) kavrel::platform::returnFreeMemory();
}

void ModelChecker::resetCompiledSystem() {
    if (system) system->clearDynamicParts();
}

int32_t ModelChecker::earliestTime(const SymbolicState* state) {
    if (state->zone.isEmpty()) return 0x3fffffff;
    return FilterConfiguration::minimalGlobalTime(state);
}

int32_t ModelChecker::depthCost(const SymbolicState* state) {
    if (publishedDepth == nullptr) return 0;
    SymbolicEvalContext ctx(const_cast<SymbolicState*>(state));
    return publishedDepth->getValue(ctx, nullptr);
}

bool ModelChecker::symmetryReduces() const {
    // A trace is replayed through the model's own states, which a canonised state is not. A sup or inf of
    // clocks keeps its asked sides exact, by clock: canonising must not move an asked clock, nor a clock
    // copied into one, between processes.
    const bool clockBounds = job && (job->kind == 40 || job->kind == 41) && asksClockBounds(*job) &&
                             !canonisingKeepsAskedClocks(*job);
    return compiler && compiler->hasScalarsets() && !symmetryDisabled() && options.traceKind == 0 &&
           !clockBounds;
}

bool ModelChecker::canonisingKeepsAskedClocks(const AbstractJob& j) const {
    if (!system || !compiler) return false;
    ExtrapolationInfo asked;
    std::set<uint32_t>& sides = j.kind == 40 ? asked.exactUpper : asked.exactLower;
    for (size_t i = 1; i < j.getExpressionCount(); ++i)
        if (const auto* clock = dynamic_cast<const ClockSupExpr*>(j.getCompiledExpression(i).get()))
            forEachValue(clock->clockIntervals, [&](uint32_t c) { sides.insert(c); });
    for (const Scalarset& s : compiler->getScalarsetInfo().getScalarsets())
        for (const ScalarsetElement& e : s.elements)
            for (int32_t c : e.clocks)
                if (sides.count(static_cast<uint32_t>(c)) != 0) return false;
    CopySources copies;
    copies.init(system.get(), asked);
    return !copies.any();
}

bool ModelChecker::lowerUpperAllowed() const {
    if (!job) return true;
    const bool deadlock = !job->formula.empty() && job->formula.containsDeadlock();
    // A sup or inf searched with abstracted asked sides is a question of reachable states as well.
    const bool reachability = askedSidesAbstracted || (reachabilityOnly && job->kind >= 0 && job->kind <= 4);
    return !deadlock && !system->hasPriorities && !system->clockCopies &&
           !system->broadcastReceiverClockGuards && reachability && !hasDifferenceConstraints;
}

void ModelChecker::prepare(const ExtrapolationInfo& queryBounds, bool reachOnly) {
    try {
        queryKind = job ? job->kind : -1;
        if (!system) {
            system = compileSystem();
            system->prepare();
        }
        uint8_t& criterion = options.traceCriterion;
        if (options.searchOrder <= 2) {
            if (options.traceKind != 2) criterion = 0;
        } else if (options.searchOrder <= 4 && criterion == 0) {
            throw LogicError(
                "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion");
        }
        if (criterion == 3) {
            // The storage of discrete parts lays out the variables the System had when it was made: kept
            // across searches, it would drop the depth from every state stored, and the depths of the
            // states taken from the store would count from 0 again.
            const uint64_t metas = system->metaCount;
            system->ensureDepthVariable();
            if (system->metaCount != metas) discreteStorage.reset();
        }
        reachabilityOnly = reachOnly;
        system->modestUpdates = options.modest;
        hasNonZeroClockResets = compiler && compiler->hasNonZeroClockResets();
        infCost = supCost = pruningCost = nullptr;
        if (criterion == 1) {
            infCost = pruningCost = earliestTime;
        } else if (criterion == 3) {
            infCost = supCost = pruningCost = depthCost;
        }
        setInclusionValueFunction(criterion == 3 ? depthInclusion : nullptr);
        setInclusionValueWriter(criterion == 3 ? setDepth : nullptr);

        extrapolationInfo = ExtrapolationInfo();
        extrapolationInfo.merge(queryBounds);
        // The cost of a fastest trace is the earliest time of a state: the time clock's lower bounds. Not
        // under the hull of a sup or inf, which merges the parts that let its asked clocks' growth end,
        // and whose trace is that of a maybe answer.
        if (criterion == 1 && !(job && boundsUnderHull(*job)))
            extrapolationInfo.exactLower.insert(system->timeClock);
        if (system->clockCopies) {
            // A copy made in one process may be compared in another, or against the query's differences,
            // which no single process's bounds see: the copied-from clocks get their bounds everywhere.
            ExtrapolationInfo constants = extrapolationInfo;
            system->accept(constants);
            extrapolationInfo.merge(copiedClockBounds(*system, constants));
        }
        const std::vector<ExtrapolationInfo>* seeds = locationBounds.empty() ? nullptr : &locationBounds;
        for (const ProcessPtr& p : system->processes)
            p->computeLocalBounds(*system, extrapolationInfo, seeds);

        ExtrapolationInfo all = extrapolationInfo;
        system->accept(all);
        hasDifferenceConstraints = !all.differences.empty();
        uint8_t kind = options.extrapolation;
        if (hasDifferenceConstraints) {
            if (criterion == 1)
                throw LogicError(
                    "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
            if (kind == 0) kind = 2;
        } else if (kind == 0) {
            kind = lowerUpperAllowed() ? 4 : 3;
        }
        // One bound per clock for the whole model: the locations' bounds count everywhere.
        if (kind == 2)
            for (const ExtrapolationInfo& seed : locationBounds) extrapolationInfo.merge(seed);
        extrapolationKind = kind;
        configureFilters(kind);

        const VariablePtr& depth = system->findVariable("#depth");
        publishedDepth = depth.get();
        publishedOptions = options;
        publishedSystem = system.get();
        traceStore = options.traceKind != 0 ? std::make_shared<MemoryTraceStore>() : nullptr;
        boundPaths.reset();
        reachabilityFilter.reset();
        std::unique_ptr<pipeline::Connectable> made(
            filterConfiguration.create(pipeline::name::REACHABILITY_FILTER));
        if (auto* r = dynamic_cast<ReachabilityFilter*>(made.get())) {
            made.release();
            reachabilityFilter.reset(r);
            configureSearch(r);
        }
    } catch (...) {
        teardown();
        throw;
    }
}

void ModelChecker::configureFilters(uint8_t extrapolation) {
    using namespace pipeline::name;
    FilterConfiguration fresh;
    filterConfiguration.factories = std::move(fresh.factories);
    filterConfiguration.sharedFactories = std::move(fresh.sharedFactories);
    filterConfiguration.set(PROGRESS_FILTER, createJobProgressFilter);
    if (options.searchOrder == 2) filterConfiguration.set(SORTING_FILTER, createRandomSortingFilter);
    if (options.searchOrder == 4) filterConfiguration.set(SORTING_FILTER, createCostSortingFilter);
    if (symmetryReduces()) filterConfiguration.set(SYMMETRY_FILTER, createSymmetryFilter);
    const bool priorities = system->hasPriorities;
    const bool guardedReceivers = system->broadcastReceiverClockGuards;
    if (priorities) filterConfiguration.alias(COPY_FILTER, PRIORITY_FILTER);
    if (guardedReceivers) filterConfiguration.set(SUCCESSOR_FILTER, createSuccessorFilterBroadcast);
    if (system->syncSemantics == 2) {
        filterConfiguration.set(TRANSITION_FILTER, createCSPTransitionFilter);
        filterConfiguration.set(TRANSITION_FILTER_LIVENESS, createCSPTransitionFilter);
    }
    if (job && (job->kind == 2 || job->kind == 3 || job->kind == 4) && (priorities || guardedReceivers)) {
        filterConfiguration.set(TRANSITION_FILTER_LIVENESS,
                                priorities ? (guardedReceivers ? createSpecialLivenessPriorityBroadcastFilter
                                                               : createSpecialLivenessPriorityFilter)
                                           : createSpecialLivenessBroadcastFilter);
        filterConfiguration.set(SUCCESSOR_FILTER_LIVENESS,
                                [](const FilterConfiguration*) -> pipeline::Connectable* {
                                    return new BlockingSuccessorFilter();
                                });
    }
    switch (extrapolation) {
    case 0:
        throw Bug("Unreachable");
    case 1:
        filterConfiguration.erase(EXTRAPOLATION_FILTER);
        break;
    case 2:
        filterConfiguration.alias(EXTRAPOLATION_FILTER, DIFFERENCE_EXTRAPOLATION_FILTER);
        break;
    case 3:
        if (options.traceCriterion == 1 && (!job || job->underStrategies.empty()))
            filterConfiguration.alias(EXTRAPOLATION_FILTER, lowerUpperAllowed()
                                                                ? LU_LOCAL_EXTRAPOLATION_FILTER
                                                                : DIFFERENCE_EXTRAPOLATION_FILTER);
        else
            filterConfiguration.alias(EXTRAPOLATION_FILTER, LOCAL_EXTRAPOLATION_FILTER);
        break;
    case 4:
        filterConfiguration.alias(EXTRAPOLATION_FILTER, LU_LOCAL_EXTRAPOLATION_FILTER);
        break;
    default:
        break;
    }
    filterConfiguration.alias(ZERK_EXTRAPOLATION_FILTER, EXTRAPOLATION_FILTER);
    filterConfiguration.set(PASSED_WAITING_LIST, createPassedWaitingList);
    filterConfiguration.set(PASSED_LIST, createPassedList);
}

void ModelChecker::configureSearch(pipeline::Connectable* stage) {
    const bool lu =
        options.extrapolation != 0 ? options.extrapolation == 4 : reachabilityOnly || askedSidesAbstracted;
    configureSearch(stage, traceStore.get(), lu);
}

void ModelChecker::configureSearch(pipeline::Connectable* stage, TraceStore* paths, bool lowerUpper) {
    using namespace pipeline::key;
    if (!zoneAllocator) zoneAllocator = std::make_shared<base::DataAllocator>();
    if (!discreteStorage)
        discreteStorage =
            storage::createDiscreteStorage(system, static_cast<uint32_t>(options.compressDiscrete), true);
    const bool reduce = options.stateRepresentation == 1;
    stage->notify(REDUCE, &reduce);
    auto store = std::make_shared<CSS>(reduce, zoneAllocator, discreteStorage);
    stage->notify(COLOR_STATE_SET, &store);
    const bool reuse = options.reuseStateSpace;
    stage->notify(REUSE, &reuse);
    stage->notify(SYSTEM, system.get());
    stage->notify(TRACESTORE, paths);
    stage->notify(EXPRESSION_INFO, &extrapolationInfo);
    const bool silent = options.silenceProgress;
    stage->notify(SILENT, &silent);
    const bool reuseKeys = options.searchOrder == 0;
    stage->notify(REUSE_KEYS, &reuseKeys);
    stage->notify(PRUNING, reinterpret_cast<const void*>(pruningCost));
    stage->notify(INFCOST, reinterpret_cast<const void*>(infCost));
    stage->notify(SUPCOST, reinterpret_cast<const void*>(supCost));
    const auto passedSize = static_cast<int32_t>(options.hashTableBits);
    stage->notify(PASSEDSIZE, &passedSize);
    const uint8_t spaceOpt = options.spaceReduction;
    stage->notify(SPACEOPT, &spaceOpt);
    stage->notify(SCALARSET_INFO, compiler ? &compiler->getScalarsetInfo() : nullptr);
    stage->notify(EXTRAPOLATE_LU, &lowerUpper);
    if (options.searchOrder == 3) stage->notify(PRIORITYFUNCTION, reinterpret_cast<const void*>(pruningCost));
}

// ---- Runs ----

CheckResult ModelChecker::checkProperty() {
    const int32_t kind = job->kind;
    if (options.exploration == 1) {
        if (kind != 0 && kind != 1)
            throw QueryError("Randomized exploration is supported only for A[] and E<> queries.");
        return checkRandomized();
    }
    switch (kind) {
    case 0:
    case 1:
        return checkReachability(false);
    case 40:
    case 41:
        return checkReachability(true);
    case 2:
    case 3:
        return checkLiveness();
    case 4:
    case 43:
        return checkLeadsTo();
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
        return checkStatistical();
    default:
        throw Bug("Unsupported property type.");
    }
}

CheckResult ModelChecker::checkReachability(bool nothingFoundVerdict) {
    using namespace pipeline::key;
    if (!reachabilityFilter) throw Bug("Unsupported property type.");
    ReachabilityFilter* search = reachabilityFilter.get();
    std::unique_ptr<StopSink> sink;
    if (options.traceKind == 2)
        sink = std::make_unique<MinCostSink>(search, infCost != nullptr ? infCost : earliestTime);
    else if (options.traceKind <= 1)
        sink = std::make_unique<StopSink>(search, infCost);
    else
        throw Bug("Cannot handle the requested trace type.");
    RunningStage running(runningStage, search, stopMessage);
    if (job->telemetry) search->notify(TELEMETRY, job->telemetry.get());
    search->connect(sink.get());
    search->notify(JOB, job.get());
    search->notify(SUP_FEEDBACK, bounds.empty() ? nullptr : bounds.data());
    boundLimits.answered = boundLimits.restart = false;
    const bool limited = askedSidesAbstracted || !boundLimits.known.empty();
    search->notify(BOUND_LIMITS, limited ? &boundLimits : nullptr);
    const ExpressionPtr goal = job->getCompiledExpression(0);
    search->notify(EXPRESSION, goal.get());
    const auto under = getUnderStrategy(*job);
    search->notify(STRATEGY, under.get());
    if (options.traceKind != 0 && options.stateRepresentation == 3) search->notify(CHECKTRACE, nullptr);
    // A sup or inf over clocks follows the paths of the search to notice a clock that grows without bound;
    // without a trace store of its own the search keeps them in one for this run.
    std::shared_ptr<TraceStore> paths = traceStore;
    if (!paths && (job->kind == 40 || job->kind == 41) && !askedSidesAbstracted && asksClockBounds(*job))
        paths = boundPaths = std::make_shared<MemoryTraceStore>();
    if (paths != traceStore) search->notify(TRACESTORE, paths.get());
    search->init();
    {
        pipeline::CleanupGuard cleanup(search);
        // The search forgets stops when it starts: one that came before it ends it before its first state.
        if (!stopMessage) {
            Successor item{initialState(paths.get()), emptyTransition(), nullptr};
            search->put(&item);
        }
    }
    if (stopMessage) throw InterruptedException("%s", stopMessage->c_str());
    if (sink->reached != nullptr) return {true, sink->reached->traceIndex, -1};
    return {nothingFoundVerdict, -1, -1};
}

SymbolicState* ModelChecker::initialState(TraceStore* paths) {
    // A given start state is the whole state to search from: locations, variables and zone.
    SymbolicState* start = job->getStartState();
    StateGuard initial(start != nullptr ? start->clone() : system->initialSymbolicState());
    initial.get()->traceIndex = paths != nullptr ? paths->append(nullptr, -1) : -1;
    return initial.release();
}

CheckResult ModelChecker::checkLiveness() {
    if (coarseCyclesAllowed()) {
        const CheckResult coarse = checkCyclesCoarsely(true);
        if (!coarse.satisfied) return coarse;
    }
    return checkCycles(std::unique_ptr<pipeline::Connectable>(createLivenessChecker(&filterConfiguration)),
                       true);
}

CheckResult ModelChecker::checkLeadsTo() {
    if (!reachabilityFilter) throw Bug("Unsupported property type.");
    if (coarseCyclesAllowed()) {
        // The coarse search takes the place of the reachability stage, so that its store is the one the
        // run leaves for its figures; the exact stage waits in case a witness must be confirmed.
        std::unique_ptr<ReachabilityFilter> exact = std::move(reachabilityFilter);
        const CheckResult coarse = checkCyclesCoarsely(false);
        if (!coarse.satisfied) return coarse;
        reachabilityFilter = std::move(exact);
    }
    return checkCycles(std::unique_ptr<pipeline::Connectable>(
                           createLeadsToChecker(reachabilityFilter.get(), &filterConfiguration)),
                       false);
}

// The witnesses of the cycle searches that end in one state (a deadlock, a delay without bound) are judged
// on the zones, and lower/upper extrapolation does not keep them: it adds valuations that are only simulated
// by reachable ones, where fewer edges may be enabled. Under x <= 3 with the one edge x >= 3 && y <= 2, the
// zone x - y >= 1 reached there has no deadlock, but the lower/upper bounds (no guard bounds y from below)
// drop the difference and add x = 1, y = 3, from where no edge is ever enabled. The location-based bounds
// keep such answers. Yet lower/upper extrapolation only adds valuations: every valuation that a run reaches
// lies in a stored or covered zone, a run's step leads into the successor computed from a zone that holds it,
// and a zone covered by a finished state lies within it. So the depth-first search never finishes a state
// that holds the start of a counterexample (a cycle, a deadlock or a divergent delay within φ) without
// reporting a witness, and a search under these bounds that reports none proves the property. A witness it
// reports may be one that no run has: the search under the location-based bounds then decides, with its
// trace. The liveness search cuts its zones back to the invariants, which keeps the completeness (the
// valuations of a run satisfy them) and spares it witnesses of valuations that no invariant allows.
bool ModelChecker::coarseCyclesAllowed() {
    // The exact search's own choice must be the location-based bounds, with stores that keep every zone.
    if (options.extrapolation != 0 || extrapolationKind != 3 || hasDifferenceConstraints ||
        options.traceCriterion != 0 || options.stateRepresentation > 1)
        return false;
    // Where lower/upper bounds give no simulation.
    if (system->hasPriorities || system->clockCopies || system->broadcastReceiverClockGuards ||
        system->hasClockRates || !system->hybridClocks.empty())
        return false;
    // Symmetry reduction and strategies change the graph both searches would have to agree on.
    if (compiler && compiler->hasScalarsets() && !symmetryDisabled()) return false;
    if (!job->underStrategies.empty()) return false;
    // The delay stages keep all the valuations given to them only for properties of the discrete part: a
    // clock constraint's restricted delay cuts by the future of valuations outside it, which the added
    // valuations enlarge.
    if (!job->formula.empty() && job->formula.containsDeadlock()) return false;
    ReadWriteVisitor reads(system.get());
    for (size_t k = 0; k < job->getExpressionCount(); ++k) {
        const ExpressionPtr e = job->getCompiledExpression(k);
        if (e && reads.usesClocks(*e)) return false;
    }
    return true;
}

CheckResult ModelChecker::checkCyclesCoarsely(bool liveness) {
    using namespace pipeline::name;
    const auto withinInvariants = [](const FilterConfiguration*) -> pipeline::Connectable* {
        auto* filter = new LULocalExtrapolationFilter();
        filter->withinInvariants = true;
        return filter;
    };
    CheckResult result;
    try {
        std::unique_ptr<pipeline::Connectable> checker;
        if (liveness) {
            filterConfiguration.set(EXTRAPOLATION_FILTER, withinInvariants);
            checker.reset(createLivenessChecker(&filterConfiguration));
        } else {
            // The search for the states of p only needs to meet them all: the bounds of reachability.
            filterConfiguration.alias(EXTRAPOLATION_FILTER, LU_LOCAL_EXTRAPOLATION_FILTER);
            std::unique_ptr<pipeline::Connectable> made(filterConfiguration.create(REACHABILITY_FILTER));
            auto* search = dynamic_cast<ReachabilityFilter*>(made.get());
            if (search == nullptr) throw Bug("Unsupported property type.");
            made.release();
            reachabilityFilter.reset(search);
            filterConfiguration.set(EXTRAPOLATION_FILTER, withinInvariants);
            checker.reset(createLeadsToChecker(search, &filterConfiguration));
        }
        configureFilters(extrapolationKind);
        result = checkCycles(std::move(checker), liveness, nullptr, true);
    } catch (...) {
        configureFilters(extrapolationKind);
        throw;
    }
    // An interrupted search proves nothing, and its witness may be one that no run has.
    if (stopMessage) return {false, -1, -1};
    return result;
}

CheckResult ModelChecker::checkCycles(std::unique_ptr<pipeline::Connectable> made, bool liveness) {
    return checkCycles(std::move(made), liveness, traceStore.get(),
                       options.extrapolation != 0 ? options.extrapolation == 4 : reachabilityOnly);
}

CheckResult ModelChecker::checkCycles(std::unique_ptr<pipeline::Connectable> made, bool liveness,
                                      TraceStore* paths, bool lowerUpper) {
    using namespace pipeline::key;
    auto* checker = dynamic_cast<pipeline::Filter<Successor, trace_t>*>(made.get());
    if (checker == nullptr) throw Bug("Unsupported property type.");
    TraceStopSink sink(checker);
    if (job->telemetry) checker->notify(TELEMETRY, job->telemetry.get());
    configureSearch(checker, paths, lowerUpper);
    const auto under = getUnderStrategy(*job);
    checker->notify(STRATEGY, under.get());
    checker->connect(&sink);
    checker->notify(JOB, job.get());
    if (liveness) checker->notify(EXPRESSION, job->getCompiledExpression(0).get());
    RunningStage running(runningStage, checker, stopMessage);
    checker->init();
    {
        pipeline::CleanupGuard cleanup(checker);
        if (!stopMessage) {
            Successor item{initialState(paths), emptyTransition(), nullptr};
            checker->put(&item);
        }
    }
    // A stop ends the run with what it found; the session tells an interrupted run by its own flag.
    return {sink.found, sink.trace.first, sink.trace.second};
}

namespace {

// The kind (0 steps, 1 time, 2 a named clock) and value of a bound, from the job's kind and value
// sub-expressions; a named clock's expression is added to the job. A step or time bound must be positive (a
// step bound may be 0): nullopt for one that is not.
std::optional<std::pair<int32_t, int32_t>> boundOf(Compiler& compiler, AbstractJob& j, uint32_t kindIndex,
                                                   uint32_t valueIndex) {
    const ZOLT::expression_t& kind = j.formula[kindIndex];
    const int32_t value = compiler.evaluateConstant(j.formula[valueIndex]);
    if (kind.getKind() != ZOLT::kind_t::CONSTANT) {
        j.addExpression(kind, compiler.compileExpression(kind));
        return std::pair{2, value};
    }
    const bool positive = kind.getValue() != 0;
    if (positive ? value <= 0 : value < 0) return std::nullopt;
    return std::pair{positive ? 1 : 0, value};
}

} // namespace

void ModelChecker::compileBound(AbstractJob& j, uint32_t kindIndex, uint32_t valueIndex) {
    const auto bound = boundOf(requireCompiler(), j, kindIndex, valueIndex);
    if (!bound) {
        // The learning queries have no printed form: they are named by the bound alone.
        const ZOLT::kind_t query = j.formula.getKind();
        const bool printed = query != ZOLT::kind_t::MIN_EXP && query != ZOLT::kind_t::MAX_EXP;
        throw CannotEvaluateExpression(
            "Invalid_bound_value: " + (printed ? j.formula : j.formula[valueIndex]).str() + "\n",
            ZOLT::position_t(), "", -1);
    }
    std::tie(j.boundKind, j.boundValue) = *bound;
}

namespace {

// The compilation of one query's formula: sub-expressions go to the job in the order its checker reads them.
struct QueryCompilation {
    AbstractJob& job;
    Compiler& compiler;
    ExpressionPtr deadlock; // what `deadlock` means in the query's predicates

    const ZOLT::expression_t& sub(uint32_t i) const { return job.formula[i]; }
    // Sub-expression i as a state predicate, as it is or negated.
    void predicate(uint32_t i) {
        job.addExpression(sub(i), compiler.compileQueryPredicate(sub(i), deadlock));
    }
    void negated(uint32_t i) {
        job.addExpression(sub(i), compiler.compileQueryPredicate(sub(i), deadlock)->negate());
    }
};

// Pr[bound](<> φ) and Pr[bound]([] φ) with or without a threshold, and their MITL-constrained forms (kinds 5
// to 8): the run count, the predicate a run watches for (φ negated under a box), the threshold (-1 for the
// constrained forms), the negated constraint, then the bound.
void compileProbability(QueryCompilation& q, ModelChecker& checker) {
    AbstractJob& j = q.job;
    j.runs = q.compiler.evaluateConstant(q.sub(0));
    if (j.kind == 5 || j.kind == 7)
        q.negated(3);
    else
        q.predicate(3);
    j.probabilityBound = j.kind <= 6 ? q.compiler.evaluateDoubleConstant(q.sub(4)) : -1;
    if (j.kind >= 7) q.negated(4);
    checker.compileBound(j, 1, 2);
}

// An observed expression that tests clocks (a guard, an invariant, or a constraint such as x != 1) as its
// truth value, which follows the clocks between the run's steps; anything else as its value.
ExpressionPtr compileObserved(QueryCompilation& q, const ZOLT::expression_t& e) {
    const ZOLT::type_t type = e.getType();
    if (e.getKind() != ZOLT::kind_t::FOREACH_DYNAMIC && !type.isIntegral() && type.isConstraint())
        return std::make_shared<ValueClockExpr>(q.compiler.compilePredicate(e, q.deadlock));
    return q.compiler.compileExpression(e, true);
}

// E[bound; N](max: e) and (min: e) (kind 10): a positive run count, the expression, the direction, the bound.
void compileExpectation(QueryCompilation& q, ModelChecker& checker) {
    AbstractJob& j = q.job;
    j.runs = q.compiler.evaluateConstant(q.sub(0));
    if (j.runs < 1)
        throw CannotEvaluateExpression("$Please_specify_a_positive_number_of_runs", q.sub(0).getPosition(),
                                       "", -1);
    j.addExpression(q.sub(4), compileObserved(q, q.sub(4)));
    j.maximise = q.compiler.evaluateConstant(q.sub(3));
    checker.compileBound(j, 1, 2);
}

// sup and inf (kinds 40 and 41): the predicate that selects the states, then per bound expression its
// compiled form and its starting record: a clock's sup or inf over the zones, else the expression over the
// range the analyser gives it.
void compileSupInf(QueryCompilation& q, std::vector<BoundRecord>& bounds) {
    AbstractJob& j = q.job;
    q.predicate(0);
    const ZOLT::expression_t& list = q.sub(1);
    bounds.assign(list.getSize(), BoundRecord{});
    for (uint32_t k = 0; k < list.getSize(); ++k) {
        const ZOLT::expression_t& e = list[k];
        if (e.getType().is(ZOLT::kind_t::CLOCK)) {
            bounds[k] = {false, 0x7ffffffe, 1};
            j.addExpression(e, j.kind == 40 ? q.compiler.compileSup(e) : q.compiler.compileInf(e));
        } else {
            const ValueRange range = q.compiler.getAnalyser().getRange(e);
            bounds[k] = {false, range.upper, range.lower};
            j.addExpression(e, q.compiler.compileExpression(e));
        }
    }
}

// The bound of one side of a comparison (see boundOf). A refused value is named by its own text at its
// position, on either side.
std::pair<int32_t, int32_t> compileSideBound(QueryCompilation& q, uint32_t kindIndex, uint32_t valueIndex) {
    const auto bound = boundOf(q.compiler, q.job, kindIndex, valueIndex);
    if (!bound) {
        const ZOLT::expression_t& given = q.sub(valueIndex);
        throw CannotEvaluateExpression("Invalid_bound_value: " + given.str() + "\n", given.getPosition(), "",
                                       -1);
    }
    return *bound;
}

// Two path formulas compared (kind 9): each one's quantifier code, then its predicate, negated under a box;
// then the first side's bound and the second's.
void compileComparison(QueryCompilation& q) {
    AbstractJob& j = q.job;
    const int32_t first = q.compiler.evaluateConstant(q.sub(2));
    const int32_t second = q.compiler.evaluateConstant(q.sub(6));
    // Each side's predicate as a single estimate takes it.
    auto path = [&](uint32_t i, int32_t code) {
        if (code == int32_t(ZOLT::kind_t::BOX))
            q.negated(i);
        else
            q.predicate(i);
    };
    path(3, first);
    path(7, second);
    j.pathQuantifiers[0] = first;
    j.pathQuantifiers[1] = second;
    std::tie(j.boundKind, j.boundValue) = compileSideBound(q, 0, 1);
    std::tie(j.secondBoundKind, j.secondBoundValue) = compileSideBound(q, 4, 5);
}

// The observed expressions of a simulation, sub-expressions `begin` up to `end`, to the simulation record:
// a guard or invariant as its truth value, an array or record as one entry per element (the System's
// variables named after the expression's text), anything else as its value.
void addObservedExpressions(QueryCompilation& q, SimulationJob& simulation, const System& system,
                            uint32_t begin, uint32_t end) {
    const JobRecordHooks& hooks = jobRecordHooks();
    auto observe = [&](const std::string& name, ExpressionPtr e, bool clock) {
        if (hooks.addObserved) hooks.addObserved(simulation, name, std::move(e), clock);
    };
    for (uint32_t i = begin; i < end; ++i) {
        const ZOLT::expression_t& e = q.sub(i);
        const ZOLT::type_t type = e.getType();
        const std::string text = e.str();
        if (type.is(ZOLT::kind_t::ARRAY) || type.is(ZOLT::kind_t::RECORD)) {
            for (const VariablePtr& v : system.variables) {
                const std::string& name = v->getName();
                if (name.size() > text.size() && name.compare(0, text.size(), text) == 0 &&
                    (name[text.size()] == '.' || name[text.size()] == '['))
                    observe(name, v, dynamic_cast<const ClockVariable*>(v.get()) != nullptr);
            }
        } else if (ExpressionPtr c = compileObserved(q, e)) {
            observe(text, std::move(c), type.is(ZOLT::kind_t::CLOCK));
        }
    }
}

// simulate[bound; N]{e1, ...} (kind 11) and its form filtered by an accepting predicate and a count (kind
// 12): a positive run count, the bound, the simulation record, then the observed expressions. Simulating
// the runs comes with the statistical checkers.
void compileSimulation(QueryCompilation& q, ModelChecker& checker, const System& system) {
    AbstractJob& j = q.job;
    if (!j.simulation) throw std::bad_weak_ptr();
    const std::shared_ptr<SimulationJob> simulation = j.simulation;
    const JobRecordHooks& hooks = jobRecordHooks();
    const uint32_t n = j.formula.getSize();
    const int32_t runs = q.compiler.evaluateConstant(q.sub(0));
    if (runs < 1)
        throw CannotEvaluateExpression("Invalid query. Amount of simulations must be greater than zero",
                                       q.sub(0).getPosition(), "", -1);
    checker.compileBound(j, 1, 2);
    ExpressionPtr goal;
    int32_t goalCount = 0;
    uint32_t end = n; // observed expressions run from sub 3 up to here
    if (j.kind == 12) {
        goal = q.compiler.compileQueryPredicate(q.sub(n - 2), q.deadlock);
        goalCount = q.compiler.evaluateConstant(q.sub(n - 1));
        end = n - 2;
    }
    if (hooks.setSimulation) hooks.setSimulation(*simulation, runs, goal, goalCount);
    addObservedExpressions(q, *simulation, system, 3, end);
}

} // namespace

ModelChecker::ExpansionWatch::ExpansionWatch(ModelChecker& checker, AbstractJob& job)
    : compiler(checker.requireCompiler()) {
    // An expansion over many values reports progress and is cut short at a stop, which the search after
    // it then answers as its kind does, before it evaluates the query. One of a few thousand values is
    // over in a moment and is made whole, so that a search that goes on after a stop answers the query.
    // Once a stop is asked for, no report comes before the search answers it. The cut holds for every
    // expansion after it: the quantifiers around one cut short would each make their next value whole, the
    // innermost thousands of values at a time, without a report that a stop could answer.
    compiler.onExpansionStep = [&checker, &job, steps = uint32_t{0}, cut = false]() mutable {
        if (!checker.stopMessage) job.tick();
        cut = cut || (++steps % kExpansionStopPeriod == 0 && checker.stopMessage);
        return !cut;
    };
}

ModelChecker::ExpansionWatch::~ExpansionWatch() {
    compiler.onExpansionStep = nullptr;
}

void ModelChecker::compileProperty(const std::shared_ptr<AbstractJob>& j) {
    const ExpressionPtr deadlock = std::make_shared<DeadlockExpr>(&filterConfiguration, getSystem());
    QueryCompilation q{*j, requireCompiler(), deadlock};
    const ExpansionWatch watch(*this, *j);
    j->clearExpressions();
    switch (j->kind) {
    case 0:
    case 3:
        q.negated(0);
        break;
    case 1:
    case 2:
        q.predicate(0);
        break;
    case 4:
        q.predicate(0);
        q.negated(1);
        break;
    case 5:
    case 6:
    case 7:
    case 8:
        compileProbability(q, *this);
        break;
    case 10:
        compileExpectation(q, *this);
        break;
    case 13:
        j->addExpression(j->formula[0], q.compiler.compileMitlFormula(j->formula[0]));
        break;
    case 40:
    case 41:
        compileSupInf(q, bounds);
        break;
    case 43:
        if (j->formula.getKind() == ZOLT::kind_t::OBSERVER_SCENARIO) {
            q.predicate(0);
            q.negated(1);
        }
        break;
    case 9:
        compileComparison(q);
        break;
    case 11:
    case 12:
        compileSimulation(q, *this, getSystem());
        break;
    default:
        throw Bug("Invalid property type");
    }
}

void ModelChecker::check(const std::shared_ptr<AbstractJob>& j) {
    if (j->kind == 43 && !instrumented && ensurePrepared()) {
        checkScenario(j);
    } else if (ensurePrepared()) {
        try {
            compileProperty(j);
        } catch (const CompileError& e) {
            // As the search's own compilation reports it: at its place in the query.
            document->addError(e.position, e.what(), "");
            j->setStatus(JOB_ERROR);
            return;
        }
        ExtrapolationInfo queryBounds;
        for (const JobExpressionEntry& e : j->entries)
            if (e.compiled) e.compiled->accept(queryBounds);
        runOnce(queryBounds, j);
    } else {
        j->setStatus(JOB_ERROR);
    }
    // Test harnesses read the verdict lines from standard output, each before the query's reply.
    if (options.testAlpha > 0) testExpectation(*j, options.testAlpha, std::cout);
}

int32_t ModelChecker::statusFor(int32_t kind, bool v, bool under, bool over, bool approximate) {
    enum { SAT = 2, UNSAT = 3, MSAT = 4, MUNSAT = 5 };
    if (kind == 0 || kind == 3 || kind == 4 || kind == 43) {
        if (v) return over ? MUNSAT : UNSAT;
        return under ? MSAT : SAT;
    }
    if (kind >= 14 && kind <= 33) {
        if (v) return over ? MSAT : (approximate ? MSAT : SAT);
        return under ? MUNSAT : (over ? MUNSAT : UNSAT);
    }
    // A bound found by a search that may miss states may lie below the real one.
    if (kind == 40 || kind == 41) return v ? (over || under ? MSAT : SAT) : (under ? MUNSAT : UNSAT);
    if (v) return over ? MSAT : SAT;
    return under ? MUNSAT : UNSAT;
}

std::string ModelChecker::boundsText(const AbstractJob& job, const BoundRecord* bounds, const System&) {
    const bool sup = job.kind == 40;
    std::ostringstream summary, detail;
    summary << (sup ? "sup: " : "inf: ");
    for (size_t k = 1; k < job.getExpressionCount(); ++k) {
        const BoundRecord& r = bounds[k - 1];
        const ZOLT::expression_t source = job.getSourceExpression(k);
        const bool clock = !source.empty() && source.getType().is(ZOLT::kind_t::CLOCK);
        if (k > 1) summary << ", ";
        detail << (source.empty() ? std::string() : source.str());
        if (!r.found) {
            // No state met the condition: the range of the type says nothing about the query.
            detail << " ???\n";
            summary << "???";
        } else if (!clock) {
            const int32_t value = sup ? r.lower : r.upper;
            detail << (sup ? " <= " : " >= ") << value << "\n";
            summary << value;
        } else if (sup) {
            if (r.lower == 0x7ffffffe) {
                detail << " < \xe2\x88\x9e\n";
                summary << "\xe2\x88\x9e";
            } else {
                detail << ((r.lower & 1) ? " <= " : " < ") << (r.lower >> 1) << "\n";
                summary << (r.lower >> 1);
            }
        } else {
            detail << ((r.upper & 1) ? " >= " : " > ") << (r.upper >> 1) << "\n";
            summary << (r.upper >> 1);
        }
    }
    summary << ":\n";
    return summary.str() + detail.str();
}

void ModelChecker::runOnce(const ExtrapolationInfo& queryBounds, const std::shared_ptr<AbstractJob>& j) {
    resetCompiledSystem();
    if (!j->strategyName.empty()) {
        // A named strategy must exist and cover every state a search under it may meet; one that was asked
        // for with one action per point keeps that choice, so that every play under it makes progress.
        if (options.generateStrategy != 0) options.generateStrategy = 2;
        strategies.erase(j->strategyName);
    }
    if (system && !j->isStatisticalQuery()) {
        if (system->smcOnly) throw LogicError("$Property_cannot_be_checked_on_this_system");
        if (system->urgentClockGuards) throw LogicError("$Clock_guards_are_not_allowed_on_urgent_edges");
    }
    job = j;
    // Only the search that prepares for it abstracts the asked sides or knows records, also when a run ends
    // in an error.
    struct ExactSidesAfter {
        bool& abstracted;
        BoundLimits& limits;
        ~ExactSidesAfter() {
            abstracted = false;
            limits = BoundLimits();
        }
    } exactAfter{askedSidesAbstracted, boundLimits};
    try {
        j->setStatus(JOB_RUNNING);
        dbm::clearBoundRangeExceeded();
        const bool deadlock = !j->formula.empty() && j->formula.containsDeadlock();
        if (deadlock) queryKind = -1;
        bounds.clear();
        feedback.clear();
        const bool reachOnly = (j->kind == 0 || j->kind == 1) && !deadlock;
        askedSidesAbstracted = mayAbstractAskedSides(*j);
        prepare(askedSidesAbstracted ? abstractAskedSides(queryBounds, *j) : queryBounds, reachOnly);
        if (deadlock) queryKind = -1;
        compileProperty(j);
        const bool under = options.stateRepresentation == 2 || options.exploration == 1;
        const uint8_t extrapolation = options.extrapolation;
        const bool caseX =
            (hasDifferenceConstraints && ((hasNonZeroClockResets && options.exploration != 1) ||
                                          extrapolation == 3 || extrapolation == 4)) ||
            (!hasDifferenceConstraints && extrapolation == 4 && !reachabilityOnly);
        bool over, approximate, noTraces;
        if (caseX) {
            if (under) {
                j->fail("$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_"
                        "and_non-"
                        "zero_assignments_to_clocks");
                return;
            }
            over = approximate = noTraces = true;
        } else {
            approximate = under;
            noTraces = false;
            // The trace check takes back a reached state that no run has, but a bound read from the
            // hull's added valuations stays.
            over = options.stateRepresentation == 3 && (!traceStore || boundsUnderHull(*j));
        }
        CheckResult result = checkProperty();
        while (askedSidesAbstracted && boundLimits.restart && !boundLimits.exhausted()) {
            // A record passed the only limit on a clock: the other records are searched for without it.
            const std::vector<uint8_t> past = boundLimits.past;
            releaseSearch();
            prepare(abstractAskedSides(queryBounds, *j, past), reachOnly);
            if (deadlock) queryKind = -1;
            compileProperty(j);
            result = checkProperty();
        }
        if (askedSidesAbstracted && boundLimits.passed()) {
            // A clock's bound lay past what that search kept exact: search again with its asked side exact.
            // A search that went on to its end answered the other records exactly: the second keeps them,
            // and lets their clocks go like settled ones, so that it costs what the passed ones cost alone.
            askedSidesAbstracted = false;
            const std::vector<BoundRecord> first = bounds;
            BoundLimits known;
            if (!boundLimits.exhausted()) {
                known.known.assign(first.size(), 1);
                for (size_t k = 0; k < boundLimits.past.size() && k < first.size(); ++k)
                    known.known[k] = boundLimits.past[k] != 0 ? 0 : 1;
            }
            boundLimits = std::move(known);
            releaseSearch();
            prepare(queryBounds, reachOnly);
            if (deadlock) queryKind = -1;
            compileProperty(j);
            for (size_t k = 0; k < bounds.size() && k < first.size(); ++k)
                if (boundLimits.isKnown(k)) bounds[k] = first[k];
            result = checkProperty();
        }
        askedSidesAbstracted = false;
        // A zone whose bounds left the encodable range was kept only as a looser, unclosed matrix: inclusion,
        // emptiness and the bounds read from it are no longer exact, so no answer is given.
        if (dbm::boundRangeExceeded()) throw LogicError("$Out_of_range_reachable_clock_bound");
        if (reachabilityFilter && reachabilityFilter->undecided) {
            // The hull reached a state that its trace check could neither confirm nor take back.
            over = true;
            noTraces = true;
        }
        if (result.traceIndex != -1 && !noTraces && traceStore) {
            j->loopTrace = traceStore->createTrace(result.traceIndex, result.loopIndex);
            j->trace = traceStore->createTrace(result.traceIndex);
            // A bound's state under the hull may lie past what runs reach: it has no trace then.
            if (boundsUnderHull(*j) && !replays(*j)) j->trace = j->loopTrace = nullptr;
        }
        over = over || system->stopwatchUsed;
        const int32_t status = statusFor(j->kind, result.satisfied, under, over, approximate);
        if (j->kind == 40 || j->kind == 41) feedback = boundsText(*j, bounds.data(), *system);
        if ((j->kind >= 5 && j->kind <= 10) || j->kind == 13)
            feedback += statisticalText(*j, result.satisfied);
        j->setStatus(status);
        if (!j->strategyName.empty() && (status == JOB_SATISFIED || status == JOB_MAYBE_SATISFIED)) {
            if (auto produced = getStrategy()) strategies[j->strategyName] = produced;
        }
    } catch (const CannotEvaluateExpression& e) {
        document->addError(e.position, e.what(), e.context);
        j->setStatus(JOB_ERROR);
        if (e.index != -1 && traceStore) {
            j->loopTrace = traceStore->createTrace(e.index, -1);
            j->trace = traceStore->createTrace(e.index);
        }
    } catch (const CompileError& e) {
        document->addError(e.position, e.what(), "");
        j->setStatus(JOB_ERROR);
    } catch (const std::logic_error& e) {
        if (j->exchangeFailed) throw;
        document->addError(ZOLT::position_t(), e.what(), "");
        j->setStatus(JOB_ERROR);
    }
}
