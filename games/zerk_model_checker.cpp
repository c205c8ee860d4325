#include "games/zerk_model_checker.h"

#include <sstream>
#include <vector>

#include "check/running_stage.h"
#include "common/exceptions.h"
#include "compiler/compiler.h"
#include "explore/deadlock.h"
#include "explore/keys.h"
#include "games/back_propagation.h"
#include "games/game_keys.h"
#include "games/game_waiting_list.h"
#include "games/po/po_strategy.h"
#include "games/po/po_zerk_filter.h"
#include "games/zerk_buchi_filter.h"
#include "games/zerk_filter.h"
#include "games/zerk_optimal_filter.h"
#include "games/zerk_property_builder.h"
#include "games/zerk_storage_state_set.h"
#include "games/zerk_testing_filter.h"
#include "games/zone_strategy.h"
#include "model/typeexception.h"
#include "runtime/clock_flow.h"
#include "runtime/evaluation_errors.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/discrete_storage.h"
#include "zones/allocator.h"

namespace {

// The time bound of a time-optimal query that names none.
constexpr int32_t kNoTimeBound = 268435455;

bool timeOptimalKind(int32_t kind) {
    return kind >= 24 && kind <= 29;
}

// Whether the game of the kind keeps the time clock's values: its bound cuts successors after
// extrapolation.
bool keepsTime(int32_t kind) {
    return timeOptimalKind(kind) || (kind >= 34 && kind <= 37);
}

} // namespace

bool ZerkStopSink::put(int* time) {
    if (time != nullptr) checker.optimalTime = *time;
    done = true;
    const uint8_t yes = 1;
    filter.notify(pipeline::key::STOP, &yes);
    return true;
}

ZerkModelChecker::ZerkModelChecker(ZOLT::Document* document, const VerificationOptions& options)
    : ModelChecker(document, options) {}

ZerkModelChecker::~ZerkModelChecker() {
    strategy.reset();
    poStrategy.reset();
    gameGraph.reset();
}

// ---- Preparation ----

void ZerkModelChecker::prepare(const ExtrapolationInfo& queryBounds, bool reachOnly) {
    preparedBounds = queryBounds;
    preparedReachOnly = reachOnly;
    ExtrapolationInfo bounds = queryBounds;
    locationBounds.clear();
    const uint32_t time = system ? system->timeClock : 1;
    if (job && keepsTime(job->kind)) {
        // The time bound cuts successors after extrapolation: the time clock must keep its value.
        bounds.addLowerBound(time, zerk::ZerkUpperBoundFilter::kLargestBound);
        bounds.addUpperBound(time, zerk::ZerkUpperBoundFilter::kLargestBound);
    } else if (zerk::Strategy* under = job ? zoneStrategyOf(*job) : nullptr) {
        // The strategy's sets bound the clocks as guards and invariants do: where it stops waiting (x <= 4,
        // past the model's largest constant 2), or holds two clocks equal (y == z) where the model's local
        // bounds let one of them go, a zone extrapolated by the model's bounds alone holds points (x > 4,
        // y < z) that no play under the strategy reaches, and the search would wait and end runs there. Kept
        // by location and side where the search allows, else in every location on both sides. A
        // time-optimal game's strategy waits and acts by the time clock too; past its largest constant no
        // set holds a point, and time goes free, so that the search ends. Other games abstract the time
        // clock: their sets say nothing of it.
        const bool byLocation = boundsByLocation(*under, bounds);
        const std::vector<int32_t>& largest = under->largestConstants();
        for (uint32_t clock = 1; clock < largest.size(); ++clock) {
            // The time clock's constants are never placed by location.
            if (largest[clock] < 0 || (clock == time ? !under->keepsTime : byLocation)) continue;
            bounds.addLowerBound(clock, largest[clock]);
            bounds.addUpperBound(clock, largest[clock]);
        }
    }
    const bool reuse = options.reuseStateSpace;
    options.reuseStateSpace = !options.gamePrune;
    try {
        ModelChecker::prepare(bounds, reachOnly);
    } catch (...) {
        options.reuseStateSpace = reuse;
        locationBounds.clear();
        throw;
    }
    options.reuseStateSpace = reuse;
    locationBounds.clear();

    FilterConfiguration& registry = filterConfiguration;
    if (options.spaceReduction != 0) {
        registry.set(zerk::name::AUNTIL_BACKWARD, zerk::createWinningBackPropagation);
        registry.set(zerk::name::AWEAK_BACKWARD, zerk::createLosingBackPropagation);
    } else {
        registry.set(zerk::name::AUNTIL_BACKWARD, zerk::createBackPropagation);
        registry.set(zerk::name::AWEAK_BACKWARD, zerk::createBackPropagation);
    }
    const bool compact = options.stateRepresentation == 1;
    registry.setShared(zerk::name::STATE_SET,
                       [compact](const FilterConfiguration*) -> std::shared_ptr<pipeline::Connectable> {
                           return std::make_shared<zerk::ZerkStorageStateSet>(compact);
                       });
}

bool ZerkModelChecker::boundsByLocation(zerk::Strategy& under, ExtrapolationInfo& global) {
    // Each set's constants go to the location of one process per clock, and the local bounds carry them
    // back along that process's edges that keep the clock: every path to the set moves that process through
    // such edges only, so every state before it keeps the constant. Where processes come and go, clocks are
    // copied between processes or a state stands for its permutations, that path is not the process's own.
    if (!system || system->clockCopies || !system->dynamicTemplates.empty() ||
        !system->dynamicProcesses.empty() || system->processes.empty() || symmetryReduces())
        return false;
    const uint32_t clocks = static_cast<uint32_t>(system->clocks.size());
    // The process of a clock: the one that declares it, else the first that writes it, else the first.
    std::vector<uint32_t> owner(clocks, UINT32_MAX);
    for (uint32_t p = 0; p < system->processes.size(); ++p)
        forEachValue(system->processes[p]->localClocks, [&](uint32_t c) {
            if (c < clocks && owner[c] == UINT32_MAX) owner[c] = p;
        });
    for (uint32_t p = 0; p < system->processes.size(); ++p)
        for (const EdgePtr& edge : system->processes[p]->edges)
            forEachValue(clockFlowOf(*system, *edge).written, [&](uint32_t c) {
                if (c < clocks && owner[c] == UINT32_MAX) owner[c] = p;
            });
    for (uint32_t& p : owner)
        if (p == UINT32_MAX) p = 0;
    const uint32_t time = system->timeClock;
    locationBounds.assign(system->locations.size(), ExtrapolationInfo());
    under.forEachSideConstants([&](const DiscreteState& state, const std::vector<int32_t>& lower,
                                   const std::vector<int32_t>& upper) {
        for (uint32_t c = 1; c < clocks; ++c) {
            if (c == time) continue;
            const Location* location =
                owner[c] < state.locations.size() ? state.locations[owner[c]] : nullptr;
            const bool placed = location != nullptr && location->id < locationBounds.size();
            ExtrapolationInfo& seed = placed ? locationBounds[location->id] : global;
            if (c < lower.size() && lower[c] >= 0) seed.addLowerBound(c, lower[c]);
            if (c < upper.size() && upper[c] >= 0) seed.addUpperBound(c, upper[c]);
        }
    });
    return true;
}

void ZerkModelChecker::releaseStateSpace() {
    poStrategy.reset();
    gameGraph.reset();
    optimalTime = -1;
    ModelChecker::releaseStateSpace();
}

void ZerkModelChecker::createGameGraph() {
    std::shared_ptr<pipeline::Connectable> made = filterConfiguration.createShared(zerk::name::STATE_SET);
    gameGraph = std::dynamic_pointer_cast<zerk::ZerkStateSet>(made);
    if (!gameGraph) throw Bug("Game solving needs the stage \"zerk-state-set\"");
    gameGraph->notify(pipeline::key::SYSTEM, system.get());
    if (!zoneAllocator) zoneAllocator = std::make_shared<base::DataAllocator>();
    gameGraph->setZoneStorage(zoneAllocator);
    if (!discreteStorage)
        discreteStorage =
            storage::createDiscreteStorage(system, static_cast<uint32_t>(options.compressDiscrete), true);
    gameGraph->setDiscreteStorage(discreteStorage);
}

// ---- Strategies and feedback ----

std::shared_ptr<PropertyBuilder> ZerkModelChecker::createPropertyBuilder() {
    return std::make_shared<ZerkPropertyBuilder>(*document, system);
}

std::shared_ptr<StrategyInterface> ZerkModelChecker::getStrategy() {
    return strategy;
}

std::shared_ptr<StrategyInterface> ZerkModelChecker::getUnderStrategy(const AbstractJob& j) {
    if (j.underStrategies.empty()) return nullptr;
    return findStrategy(j.underStrategies.front());
}

zerk::Strategy* ZerkModelChecker::zoneStrategyOf(const AbstractJob& j) const {
    if (j.underStrategies.empty()) return nullptr;
    const auto found = strategies.find(j.underStrategies.front());
    if (found == strategies.end()) return nullptr;
    return dynamic_cast<zerk::Strategy*>(found->second.get());
}

std::shared_ptr<StrategyInterface> ZerkModelChecker::findStrategy(const std::string& name) {
    auto found = strategies.find(name);
    if (found == strategies.end()) throw Bug("Strategy '" + name + "' does not exist");
    return found->second;
}

std::string ZerkModelChecker::getFeedback() {
    const char* play = satisfied ? "$v_gameInfoPlay\n" : "$v_gameInfoCounterPlay\n";
    if (optimalTime >= 0) {
        std::string text = satisfied ? "$v_gameOptimalTime " : "$v_gameLimitOptimalTime ";
        text += std::to_string(optimalTime) + ".\n" + play;
        optimalTime = -1;
        return text;
    }
    if (strategy && job && job->isControlQuery()) return play;
    return ModelChecker::getFeedback();
}

namespace {

// The job of a partially observable query without its observation predicates: the objective's lose and
// win predicates, the job's last two entries, alone. Progress steps and failures go to the query's job.
class BlindJob : public AbstractJob {
public:
    explicit BlindJob(AbstractJob& of) : AbstractJob(queryOf(of)), of(of) {
        const size_t n = of.getExpressionCount();
        for (size_t i = n - 2; i < n; ++i)
            addExpression(of.getSourceExpression(i), of.getCompiledExpression(i));
    }
    void restart() override {}
    void tick() override { of.tick(); }
    void fail(const char* message) override { of.fail(message); }

private:
    static JobQuery queryOf(const AbstractJob& of) {
        JobQuery q;
        q.kind = of.kind;
        q.text = of.text;
        return q;
    }
    AbstractJob& of;
};

} // namespace

void ZerkModelChecker::preparePartialObservationGame(zerk::POZerkFilter& filter, AbstractJob& of) {
    using namespace pipeline::key;
    filter.notify(JOB, &of);
    filter.notify(SYSTEM, system.get());
    const uint8_t silent = options.silenceProgress ? 1 : 0;
    filter.notify(SILENT, &silent);
    filter.notify(EXPRESSION_INFO, &extrapolationInfo);
    filter.notify(zerk::key::ZERKFORWARDSEARCH, &options.searchOrder);
    filter.notify(zerk::key::ZERKBACKWARDSEARCH, &options.backwardsOrder);
    filter.notify(zerk::key::ZERKDEFAULTSEARCH, &defaultSearch);
    // No running stage is registered: a stop reaches the search through the job's progress steps.
    filter.setStopTest([this] { return stopMessage.has_value(); });
    filter.init();
}

bool ZerkModelChecker::startsInOneClass(const SymbolicState& start) {
    zerk::POZerkFilter filter(filterConfiguration, safety);
    preparePartialObservationGame(filter, *job);
    pipeline::CleanupGuard cleanup(&filter);
    StateGuard copy(start.clone());
    return filter.startsInOneClass(*copy.get());
}

bool ZerkModelChecker::searchPartialObservationGame(const std::shared_ptr<AbstractJob>& of,
                                                    const SymbolicState& start,
                                                    std::shared_ptr<zerk::POStrategy>& made) {
    made.reset();
    if (options.generateStrategy != -1) made = std::make_shared<zerk::POStrategy>(*system, of);
    zerk::POZerkFilter filter(filterConfiguration, safety, made.get());
    preparePartialObservationGame(filter, *of);
    StateGuard initial(start.clone());
    bool verdict = false;
    {
        pipeline::CleanupGuard cleanup(&filter);
        verdict = filter.put(initial.get());
    }
    if (made) {
        made->verdict = verdict ? 1 : 0;
        made->mode = safety ? 1 : 0;
    }
    return verdict;
}

bool ZerkModelChecker::solvePartialObservationGame() {
    StateGuard initial(system->initialSymbolicState());
    // A start that the observations split is refused by the search itself, before the blind game could
    // answer for it.
    if (job->getExpressionCount() > 2 && startsInOneClass(*initial.get())) {
        std::shared_ptr<zerk::POStrategy> blind;
        const bool won =
            searchPartialObservationGame(std::make_shared<BlindJob>(*job), *initial.get(), blind);
        // A stop ends the query, not only its first search.
        if (won || stopMessage.has_value()) {
            poStrategy = std::move(blind);
            satisfied = won;
            return satisfied;
        }
    }
    satisfied = searchPartialObservationGame(job, *initial.get(), poStrategy);
    return satisfied;
}

// ---- Compilation ----

void ZerkModelChecker::addConstant(AbstractJob& j, int32_t value) {
    j.addExpression(ZOLT::expression_t::createConstant(value), std::make_shared<Constant>(value));
}

namespace {

ZOLT::expression_t negation(const ZOLT::expression_t& e) {
    return ZOLT::expression_t::createUnary(ZOLT::kind_t::NOT, e, ZOLT::position_t(), e.getType());
}

} // namespace

void ZerkModelChecker::addPredicate(AbstractJob& j, const ZOLT::expression_t& e, bool negate) {
    const ExpressionPtr deadlock = std::make_shared<DeadlockExpr>(&filterConfiguration, getSystem());
    const ZOLT::expression_t source = negate ? negation(e) : e;
    j.addExpression(source, requireCompiler().compilePredicate(source, deadlock));
}

void ZerkModelChecker::addUntilLose(AbstractJob& j, const ZOLT::expression_t& a,
                                    const ZOLT::expression_t& g) {
    // A state where g holds meets the objective whatever a says, so only !a && !g loses. The conjunction
    // is compiled as a clock predicate when either side constrains clocks.
    const ZOLT::type_t type = a.getType().isIntegral() ? g.getType() : a.getType();
    addPredicate(j,
                 ZOLT::expression_t::createBinary(ZOLT::kind_t::AND, negation(a), negation(g),
                                                  ZOLT::position_t(), type),
                 false);
}

void ZerkModelChecker::addClockFreePredicate(AbstractJob& j, const ZOLT::expression_t& e) {
    // A clock itself is no predicate the compiler takes; it gets the same answer as one inside an integer.
    if (e.getType().is(ZOLT::kind_t::CLOCK))
        throw ZOLT::TypeException("$No_clock_constraints_allowed_in_control_t*_expressions");
    addPredicate(j, e, false);
    const ExpressionPtr compiled = j.getLastCompiledExpression();
    if (compiled && !compiled->trivial)
        throw ZOLT::TypeException("$No_clock_constraints_allowed_in_control_t*_expressions");
}

void ZerkModelChecker::addRealExpression(AbstractJob& j, const ZOLT::expression_t& e) {
    j.addExpression(e, requireCompiler().compileExpression(e, true));
}

void ZerkModelChecker::addObservations(AbstractJob& j) {
    const ZOLT::expression_t& list = j.formula[0];
    for (uint32_t k = 0; k < list.getSize(); ++k) addPredicate(j, list[k], false);
}

void ZerkModelChecker::compileProperty(const std::shared_ptr<AbstractJob>& j) {
    j->clearExpressions();
    job = j;
    const int32_t kind = j->kind;
    if (kind < 14 || kind > 39) {
        ModelChecker::compileProperty(j);
        return;
    }
    AbstractJob& a = *j;
    const ExpansionWatch watch(*this, a);
    const ZOLT::expression_t& q = a.formula;
    // lose and win conditions of the objective φ: A<> g, A[] a, A[ a U g ] or A[ a W g ]
    auto objective = [&](const ZOLT::expression_t& phi) {
        switch (phi.getKind()) {
        case ZOLT::kind_t::AF:
            addConstant(a, 0);
            addPredicate(a, phi[0], false);
            break;
        case ZOLT::kind_t::AG:
            addPredicate(a, phi[0], true);
            addConstant(a, 0);
            break;
        default: // A[ a U g ], A[ a W g ]
            addUntilLose(a, phi[0], phi[1]);
            addPredicate(a, phi[1], false);
            break;
        }
    };
    auto lists = [&](const ZOLT::expression_t& first, const ZOLT::expression_t& second) {
        a.addExpression(first, nullptr);
        a.addExpression(second, nullptr);
        for (const ZOLT::expression_t* list : {&first, &second})
            if (list->getKind() == ZOLT::kind_t::LIST)
                for (uint32_t k = 0; k < list->getSize(); ++k) addRealExpression(a, (*list)[k]);
    };
    switch (kind) {
    case 18: // A<> g, kept from A[] A<> g
    case 19: // the Büchi node (a, g)
        if (kind == 18) {
            objective(q);
        } else {
            addPredicate(a, q[0], true);
            addPredicate(a, q[1], false);
        }
        break;
    case 24:
    case 25:
        objective(q[2]);
        addClockFreePredicate(a, q[0]);
        addClockFreePredicate(a, q[1]);
        break;
    case 26:
    case 27:
        objective(q[1]);
        addConstant(a, kNoTimeBound);
        addClockFreePredicate(a, q[0]);
        break;
    case 28:
    case 29:
        objective(q);
        addConstant(a, kNoTimeBound);
        addConstant(a, 0);
        break;
    case 30:
    case 31:
    case 32:
    case 33:
        addObservations(a);
        objective(q[1]);
        break;
    case 34:
    case 35:
        objective(q[2]);
        compileBound(a, 0, 1);
        break;
    case 36:
    case 37:
        addConstant(a, 0);
        addPredicate(a, q[2], false);
        compileBound(a, 0, 1);
        addRealExpression(a, q[3]);
        addRealExpression(a, q[4]);
        lists(q[5], q[6]);
        break;
    case 38:
        // The parsed node holds the two feature lists first and the file name last.
        a.addExpression(q[2], requireCompiler().compileExpression(q[2]));
        lists(q[0], q[1]);
        break;
    case 39:
        a.addExpression(q[0], requireCompiler().compileExpression(q[0]));
        break;
    default: // 14 to 17, 20 to 23: the objective itself
        objective(q);
        break;
    }
}

// ---- Runs ----

void ZerkModelChecker::useWaitingLists() {
    const int32_t order = options.priorityOrder;
    if (order <= 4) {
        filterConfiguration.set(zerk::name::WAITING_LIST, [order](const FilterConfiguration*) {
            return static_cast<pipeline::Connectable*>(zerk::createWaitingList(order));
        });
        filterConfiguration.set(zerk::name::PO_WAITING_LIST, [order](const FilterConfiguration*) {
            return static_cast<pipeline::Connectable*>(zerk::createSetWaitingList(order));
        });
    }
}

bool ZerkModelChecker::wonWithoutTime() {
    // The lose and win conditions are the job's first two entries for the plain game and the time-optimal
    // one alike; only the search is prepared for the plain kind.
    const int32_t kind = job->kind;
    const ExtrapolationInfo bounds = preparedBounds;
    const bool reachOnly = preparedReachOnly;
    const std::shared_ptr<StrategyInterface> kept = strategy;
    struct Restore {
        ZerkModelChecker& checker;
        int32_t kind;
        ExtrapolationInfo bounds;
        bool reachOnly;
        std::shared_ptr<StrategyInterface> strategy;
        ~Restore() {
            checker.job->kind = kind;
            checker.gameGraph.reset();
            checker.strategy = strategy;
            checker.releaseSearch();
            checker.prepare(bounds, reachOnly);
            checker.compileProperty(checker.job);
            checker.useWaitingLists();
        }
    } restore{*this, kind, bounds, reachOnly, kept};
    job->kind = kind % 2 == 0 ? 14 : 15;
    releaseSearch();
    prepare(bounds, reachOnly);
    job->kind = kind;
    compileProperty(job);
    job->kind = kind % 2 == 0 ? 14 : 15;
    useWaitingLists();
    cooperative = false;
    safety = false;
    defaultSearch = 0;
    gameGraph.reset();
    createGameGraph();
    return solveGame(std::make_unique<zerk::ZerkFilter>(filterConfiguration, false, *gameGraph, false), false,
                     true, true, false) ||
           stopMessage.has_value();
}

CheckResult ZerkModelChecker::checkProperty() {
    const int32_t kind = job->kind;
    // The best time is the feedback of the game that found it, read or not.
    optimalTime = -1;
    useWaitingLists();
    cooperative = false;
    timeOptimal = false;
    poStrategy.reset();
    if (kind >= 20 && kind <= 23) cooperative = true;
    if (kind >= 14 && kind <= 29) {
        if (options.traceKind == 2 && options.traceCriterion == 1)
            throw CannotEvaluateExpression(
                "The fastest trace causes extrapolation issues while generating a "
                "strategy. Please select a different trace option.",
                job->formula.empty() ? ZOLT::position_t() : job->formula.getPosition(), "", -1);
        // A lost game is lost within every time bound.
        if (timeOptimalKind(kind) && !wonWithoutTime()) return CheckResult{false, -1, -1};
        // A time-optimal run cuts the graph to its bounds: it never starts from a kept one.
        if (timeOptimalKind(kind)) gameGraph.reset();
        if (!gameGraph) createGameGraph();
    } else {
        gameGraph.reset();
    }
    if (kind < 14 || kind > 39) return ModelChecker::checkProperty();

    const bool pruning = options.gamePrune;
    CheckResult result{false, -1, -1};
    // Only the symbolic games (kinds 14 to 29) have a graph.
    auto graph = [this]() -> zerk::ZerkStateSet& { return *gameGraph; };
    auto plain = [&](bool weak) {
        return std::make_unique<zerk::ZerkFilter>(filterConfiguration, weak, graph(), false);
    };
    switch (kind) {
    case 14:
    case 15:
        safety = false;
        defaultSearch = 0;
        result.satisfied = solveGame(plain(false), !pruning, true, true, false);
        break;
    case 16:
    case 17:
        safety = true;
        defaultSearch = 1;
        result.satisfied = solveGame(plain(true), true, false, true, false);
        break;
    case 18:
    case 19:
        safety = false;
        defaultSearch = 0;
        result.satisfied = solveGame(std::make_unique<zerk::ZerkBuchiFilter>(filterConfiguration, graph()),
                                     !pruning, true, true, true);
        break;
    case 20:
    case 21:
    case 22:
    case 23: {
        const bool weak = kind >= 22;
        safety = weak;
        defaultSearch = weak ? 1 : 0;
        auto testing = std::make_unique<zerk::ZerkTestingFilter>(graph(), plain(weak).release());
        // A strategy of all winning actions gets them all, in both phases: an entry decided through one
        // move is settled again when another move's target wins later, whatever the order of settling.
        result.satisfied = solveGame(std::move(testing), weak || !pruning, !weak, true, false);
        break;
    }
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
        safety = false;
        defaultSearch = 0;
        timeOptimal = true;
        result.satisfied = solveGame(std::make_unique<zerk::ZerkOptimalFilter>(filterConfiguration, graph()),
                                     false, true, true, false);
        break;
    case 30:
    case 31:
    case 32:
    case 33: {
        // The search keeps its choices in tables indexed by action number: an edge without an action
        // name has none.
        for (const auto* list : {&system->processes, &system->dynamicProcesses})
            for (const ProcessPtr& p : *list)
                for (const EdgePtr& e : p->edges)
                    if (e->controllable && e->action < 0)
                        throw QueryError("Partially observable control requires an action name on every "
                                         "controllable edge");
        safety = kind >= 32;
        defaultSearch = safety ? 1 : 0;
        result.satisfied = solvePartialObservationGame();
        break;
    }
    case 34:
    case 35:
    case 36:
    case 37:
        result.satisfied = learnStrategy();
        break;
    case 38:
        result.satisfied = readStrategyFile(*job);
        break;
    case 39: {
        const std::string name = strategyFileName(*job);
        const std::shared_ptr<StrategyInterface> under = getUnderStrategy(*job);
        result.satisfied = writeStrategyFile(name, under);
        break;
    }
    }
    return result;
}

bool ZerkModelChecker::solveGame(std::unique_ptr<pipeline::Filter<SymbolicState, int>> filter, bool reuse,
                                 bool prune, bool explore, bool buchi) {
    using namespace pipeline::key;
    for (const ProcessPtr& p : system->processes) {
        for (const EdgePtr& e : p->edges) {
            if (!e->controllable || e->branchNumber == 0) continue;
            std::ostringstream text;
            text << "ZeRk does not support controllable edges with branching.\n\n";
            e->print(text, 0);
            text << "\n";
            throw Bug(text.str());
        }
    }
    // A run that fails leaves a graph no later query may take as solved.
    struct DropOnFailure {
        std::shared_ptr<zerk::ZerkStateSet>& graph;
        bool finished = false;
        ~DropOnFailure() {
            if (!finished) graph.reset();
        }
    } drop{gameGraph};
    pipeline::Filter<SymbolicState, int>& game = *filter;
    ZerkStopSink sink(*this, game);
    game.connect(&sink);
    RunningStage running(runningStage, &game, stopMessage);
    traceStore.reset();

    const uint8_t generate = static_cast<uint8_t>(options.generateStrategy);
    std::shared_ptr<zerk::Strategy> made;
    if (generate != 255)
        made = zerk::makeStrategy(options.strategyStore, generate != 0, gameGraph, system, generate, buchi);
    if (made) made->keepsTime = keepsTime(job->kind);
    StateGuard initial(system->initialSymbolicState());
    initial.get()->traceIndex = -1;

    auto flag = [&](const char* key, bool value) {
        const uint8_t byte = value ? 1 : 0;
        game.notify(key, &byte);
    };
    untilPruning = prune && options.gamePrune;
    flag(zerk::key::ZERKFORCE_EXPLORE_ALL, generate == 2 && explore);
    game.notify(zerk::key::STORESTRATEGY, made.get());
    game.notify(JOB, job.get());
    game.notify(SYSTEM, system.get());
    flag(SILENT, options.silenceProgress);
    flag(zerk::key::BACKPROPAGATEALL, options.spaceReduction < 1);
    flag(REUSE, reuse && options.reuseStateSpace);
    flag(zerk::key::ZERKPRUNE_AU, untilPruning);
    game.notify(EXPRESSION_INFO, &extrapolationInfo);
    game.notify(zerk::key::ZERKFORWARDSEARCH, &options.searchOrder);
    game.notify(zerk::key::ZERKBACKWARDSEARCH, &options.backwardsOrder);
    game.notify(zerk::key::ZERKDEFAULTSEARCH, &defaultSearch);
    if (job->telemetry) game.notify(TELEMETRY, job->telemetry.get());

    game.init();
    {
        pipeline::CleanupGuard cleanup(&game);
        satisfied = game.put(initial.get());
    }
    const bool interrupted = stopMessage.has_value();
    if (made && !interrupted) {
        made->cooperative = cooperative;
        if (!cooperative && !safety && !satisfied && untilPruning) made->valid = false;
        made->winning = satisfied;
        gameGraph->prepare(options.silenceProgress);
        if (satisfied) strategy = made;
    }
    drop.finished = true;
    filter.reset();
    // An interrupted run leaves a graph that no later query may take as solved; the job, which the stop
    // came through, reports the interruption.
    if (!options.reuseStateSpace || !reuse || interrupted) gameGraph.reset();
    return satisfied;
}
