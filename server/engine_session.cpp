#include "server/engine_session.h"

#include "check/model_checker.h"
#include "check/property_builder.h"
#include "common/exceptions.h"
#include "common/load_ticks.h"
#include "common/random.h"
#include "common/scope_guard.h"
#include "compiler/compiler.h"
#include "explore/strategy.h"
#include "games/zerk_model_checker.h"
#include "learning/simple_tree_strategy.h"
#include "learning/zerk_smc.h"
#include "model/document.h"
#include "platform/pages.h"
#include "runtime/evaluation_errors.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "server/protocol_handler.h"
#include "server/session_job.h"
#include "simulate/concrete_trace.h"
#include "simulate/simulation_errors.h"
#include "smc/records.h"
#include "smc/statistical_checker.h"
#include "typecheck/loading.h"

#include <cstdlib>

VerificationOptions defaultOptions = getDefaultOptions();
bool oldSyntaxFlag = std::getenv("KAVREL_OLD_SYNTAX") != nullptr;

engine_session engineSession;

engine_session::engine_session() : options(getDefaultOptions()) {
    // Jobs get their statistical records and can free concrete traces; statistical queries get their
    // checkers, test mode its statistics, learning queries their learning filter, and loadStrategy the
    // strategy-tree loader.
    installStatisticalRecords();
    installStatisticalCheckers();
    installConcreteTraceRecords();
    installStrategyLearning();
    installStrategyTreeLoader();
    checkerFactory = [](ZOLT::Document* document, const VerificationOptions& record) {
        return std::make_shared<ZerkModelChecker>(document, record);
    };
}

engine_session::~engine_session() {
    // The checker refers to the document, and strategies into the checker's System.
    releaseModelChecker();
}

void engine_session::setLibraryPaths(const std::filesystem::path& dir) {
    libraryPaths = {dir / "lib", dir};
}

ModelChecker& engine_session::getModelChecker() {
    if (!modelChecker) throw RuntimeException("Model Checker requested when not initialized");
    return *modelChecker;
}

void engine_session::releaseModelChecker() {
    zoneStrategy.reset();
    strategy.reset();
    modelChecker.reset();
    propertyBuilder.reset();
}

void engine_session::createModelChecker() {
    modelChecker = checkerFactory(document.get(), options);
    modelChecker->setModelSource(modelText, !oldSyntaxFlag, libraryPaths);
    modelChecker->initialise();
}

void engine_session::noteInstances() {
    Compiler* compiler = modelChecker ? modelChecker->getCompiler() : nullptr;
    if (compiler == nullptr) return;
    const System& system = *compiler->getSystem();
    const InstanceStarts::Arguments started = compiler->startedArguments();
    // A checker rebuilt again before its states were read still owes the earlier slots.
    for (size_t k = 0; k < system.dynamicProcesses.size(); ++k) {
        std::pair<int32_t, std::vector<int32_t>> entry{system.dynamicProcesses[k]->templateNumber, started[k]};
        if (k < rebuiltInstances.size())
            rebuiltInstances[k] = std::move(entry);
        else
            rebuiltInstances.push_back(std::move(entry));
    }
}

namespace {

// The progress of a load, reported through a job of the session as a query's search reports it, so that a
// client can end a load that runs for minutes: an interrupt answer ends it here, any other answer in the
// exchange, which throws. The checker that the job stops goes with the abandoned load.
class LoadProgress : public kavrel::LoadTicker {
public:
    explicit LoadProgress(engine_session& session) : job(JobQuery(), session), outer(kavrel::loadTicker) {
        kavrel::loadTicker = this;
    }
    ~LoadProgress() override { kavrel::loadTicker = outer; }
    LoadProgress(const LoadProgress&) = delete;
    LoadProgress& operator=(const LoadProgress&) = delete;

    void tick() override {
        job.tick();
        if (job.interrupted) throw InterruptedException("Interrupted by the user");
    }

private:
    engine_session::Job job;
    kavrel::LoadTicker* outer;
};

} // namespace

engine_session::Model engine_session::takeModel() {
    Model model{std::move(document),        std::move(modelText),    std::move(modelChecker),
                std::move(propertyBuilder), std::move(zoneStrategy), std::move(strategy),
                std::move(rebuiltInstances)};
    modelText.clear();
    rebuiltInstances.clear();
    return model;
}

void engine_session::restoreModel(Model&& model) {
    releaseModelChecker();
    document = std::move(model.document);
    modelText = std::move(model.text);
    modelChecker = std::move(model.checker);
    propertyBuilder = std::move(model.propertyBuilder);
    zoneStrategy = std::move(model.zoneStrategy);
    strategy = std::move(model.strategy);
    rebuiltInstances = std::move(model.rebuiltInstances);
}

ZOLT::Document& engine_session::loadSystem(const std::string& xml) {
    ZOLT::Document* loaded = nullptr;
    {
        Model previous = takeModel();
        try {
            try {
                loaded = &loadInPlace(xml);
            } catch (const CannotEvaluateExpression& e) {
                // Its place is in the abandoned model's text: the reply finds its lines there.
                throw makeError(e);
            } catch (const InitialStateUndefinedException& e) {
                throw makeError(e);
            }
        } catch (const LogicError&) {
            // The model was read, and its checker refuses it under the options in force: the load stands, and
            // every query answers the refusal again until the options mend it. A fresh checker takes the
            // place of the one that failed, which still held what it had compiled.
            keepRefusedModel();
            kavrel::platform::returnFreeMemory();
            throw;
        } catch (...) {
            restoreModel(std::move(previous));
            // What the abandoned load made goes back to the system, as after a large search: the heap keeps
            // the pages of freed blocks otherwise.
            kavrel::platform::returnFreeMemory();
            throw;
        }
        // The model replaced goes only here, once its successor is complete.
    }
    kavrel::platform::returnFreeMemory();
    return *loaded;
}

void engine_session::keepRefusedModel() {
    if (!modelChecker) return;
    modelChecker.reset();
    try {
        modelChecker = checkerFactory(document.get(), options);
        modelChecker->setModelSource(modelText, !oldSyntaxFlag, libraryPaths);
    } catch (...) {
        modelChecker.reset();
    }
}

ZOLT::Document& engine_session::loadInPlace(const std::string& xml) {
    document = std::make_unique<ZOLT::Document>();
    modelText = xml;
    ZOLT::Document& loaded = *document;
    {
        const LoadProgress progress(*this);
        loadXmlModelBuffer(xml.c_str(), loaded, !oldSyntaxFlag, libraryPaths);
        if (!loaded.errors.empty()) return loaded;
        createModelChecker();
    }
    if (!loaded.errors.empty()) return loaded;

    try {
        // Under the load's ticks too: the zone of the initial state, of many clocks, is a long part of a
        // load.
        const LoadProgress progress(*this);
        SymbolicState::recycle(modelChecker->getSystem().initialSymbolicState());
    } catch (const InitialStateUndefinedException& e) {
        loaded.addError(e.position, "$The_initial_state_is_undefined", e.text);
    } catch (const SymbolicEvaluationError& e) {
        loaded.addWarning(e.position, "$The_initial_state_with_invalid_invariant", e.context);
    } catch (const CannotEvaluateExpression& e) {
        loaded.addError(e.position, e.what(), e.context);
    }
    return loaded;
}

void engine_session::reset_options(const std::string& text) {
    setOptions([&text](VerificationOptions& record) {
        record = defaultOptions;
        parseOptionString(record, text);
    });
}

bool engine_session::needsRebuild(const VerificationOptions& a, const VerificationOptions& b) {
    if (a.stateRepresentation != b.stateRepresentation || a.exploration != b.exploration ||
        a.compressDiscrete != b.compressDiscrete || a.strategyStore != b.strategyStore ||
        a.spaceReduction != b.spaceReduction || a.hashTableBits != b.hashTableBits ||
        a.reuseStateSpace != b.reuseStateSpace || a.extrapolation != b.extrapolation || a.modest != b.modest)
        return true;
    return a.exploration == 1 && b.exploration == 1 &&
           (a.randHeuristic != b.randHeuristic || a.randomDepth != b.randomDepth ||
            a.randomTimeout != b.randomTimeout || a.traceKind != b.traceKind);
}

void engine_session::setOptions(const std::function<void(VerificationOptions&)>& change) {
    // A change that fails (a bad option text) must leave the record in force untouched: later commands
    // read it, and the checker keeps the record it has.
    VerificationOptions updated = options;
    const uint32_t counterBefore = nextRandomSeed();
    const uint64_t settingsBefore = randomSeedSettings();
    change(updated);
    const bool rebuild = needsRebuild(options, updated);
    options = std::move(updated);
    if (rebuild) {
        // A seed given with the options is where the requests after them start, whether the options
        // rebuild the checker or not: the new checker's engines take their seeds from the counter as it
        // stood before, not from the seed.
        const bool seeded = randomSeedSettings() != settingsBefore;
        const uint32_t seed = nextRandomSeed();
        if (seeded) setRandomSeedCounter(counterBefore);
        const ScopeGuard reseed([&] {
            if (seeded) setRandomSeedCounter(seed);
        });
        noteInstances();
        releaseModelChecker();
        if (document) ensureModelChecker();
    } else if (modelChecker) {
        modelChecker->setOptions(options);
    }
}

void engine_session::ensureModelChecker() {
    if (modelChecker) return;
    if (!document) throw protocol_error("No document received");
    createModelChecker();
}

void engine_session::releaseAtExit() {
    zoneStrategy.reset();
    strategy.reset();
    propertyBuilder.reset();
    modelChecker.reset();
}

void engine_session::cleanup() {
    if (!modelChecker) return;
    zoneStrategy.reset();
    strategy.reset();
    modelChecker.reset();
    propertyBuilder.reset();
}

ZOLT::error_t engine_session::makeRecord(ZOLT::position_t position, const std::string& message,
                                         const std::string& context) const {
    if (!document || document->positions.empty()) return ZOLT::error_t({}, {}, position, message, context);
    return ZOLT::error_t(document->findPosition(position.start), document->findPosition(position.end),
                         position, message, context);
}

ZOLT::error_t engine_session::makeError(const CannotEvaluateExpression& error) const {
    return makeRecord(error.position, error.what(), error.context);
}

ZOLT::error_t engine_session::makeError(const InitialStateUndefinedException& error) const {
    return makeRecord(error.position, "$The_initial_state_is_not_defined", error.text);
}

void addSessionErrorAnswers(protocol_handler& handler, engine_session& session) {
    handler.addErrorAnswer(
        [&session](const std::exception_ptr& failure) -> std::optional<protocol::Diagnostic> {
            try {
                std::rethrow_exception(failure);
            } catch (const CannotEvaluateExpression& e) {
                return protocol::Diagnostic::fromRecord(session.makeError(e), nullptr);
            } catch (const InitialStateUndefinedException& e) {
                return protocol::Diagnostic::fromRecord(session.makeError(e), nullptr);
            } catch (const NoTransitionAvailableException& e) {
                return protocol::Diagnostic::fromMessage(e.what());
            } catch (...) {
                return std::nullopt;
            }
        });
}
