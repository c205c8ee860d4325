#pragma once
// A scripted model checker and property builder for the engine session's tests: the checker builds a
// small hand-made System, scripts what initialise adds to the document, how the initial state fails, and
// what a check does to its job; the builder turns each line "<kind> <text>" of a query into a property,
// a line "error" into a document error, and skips blank and "//" lines.
#include "check/model_checker.h"
#include "check/property_builder.h"
#include "explore/filter_configuration.h"
#include "explore/path.h"
#include "model/document.h"
#include "runtime/evaluation_errors.h"
#include "runtime/symbolic_state.h"
#include "server/commands.h"
#include "server/engine_session.h"
#include "server/protocol_handler.h"
#include "tests/runtime/hand_built_networks.h"
#include "tests/support/protocol.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace sessiontest {

enum class InitialState { Fine, Undefined, SymbolicError, OtherError };

struct Script {
    std::vector<std::string> initialiseErrors; // added to the document by initialise
    // Called by initialise with the document last, to end the load there by throwing.
    std::function<void(ZOLT::Document&)> initialiseFails;
    InitialState initialState = InitialState::Fine;
    std::function<void(AbstractJob&)> run; // what check does
    std::shared_ptr<System> prebuilt;      // the System to use instead of the small default one
    std::string feedback;
    bool traceAvailable = true; // whether generateTrace builds a path
    // Recorded.
    int created = 0;
    std::vector<VerificationOptions> optionsGiven; // by setOptions
    std::vector<std::string> stops;
    int tracesGenerated = 0;
    int searchesReleased = 0;
};

class ScriptedBuilder : public PropertyBuilder {
public:
    ScriptedBuilder(ZOLT::Document& document) : PropertyBuilder(document, nullptr) {}
    void parse(const char* text) override {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.empty() || line.rfind("//", 0) == 0) continue;
            if (line == "error") {
                document.addError(ZOLT::position_t(), "$syntax_error", "(query)");
                continue;
            }
            JobQuery query;
            query.kind = std::stoi(line);
            query.text = line;
            query.index = static_cast<int32_t>(properties.size());
            properties.push_back(std::move(query));
        }
    }
};

class ScriptedChecker : public ModelChecker {
public:
    ScriptedChecker(ZOLT::Document* document, const VerificationOptions& options, Script& script)
        : ModelChecker(document, options), script(script) {
        ++script.created;
    }

    void initialise() override {
        for (const std::string& message : script.initialiseErrors)
            document->addError(ZOLT::position_t(), message, "");
        if (script.initialiseFails) script.initialiseFails(*document);
        if (script.prebuilt) {
            system = script.prebuilt;
            return;
        }
        system = std::make_shared<System>();
        rtest::addClocks(*system, {"x"});
        auto process = rtest::addProcess(*system, "P", {"A"});
        const InitialState mode = script.initialState;
        if (mode != InitialState::Fine) {
            process->locations[0]->setInvariant(
                std::make_shared<rtest::Action>([mode](EvaluationContext&) -> int32_t {
                    if (mode == InitialState::SymbolicError)
                        throw SymbolicEvaluationError("$bad_symbolic", ZOLT::position_t(), "sym", 0);
                    if (mode == InitialState::OtherError)
                        throw CannotEvaluateExpression("$bad_value", ZOLT::position_t(), "val", 0);
                    return 0;
                }),
                ZOLT::expression_t());
        }
    }
    void setOptions(const VerificationOptions& replacement) override {
        ModelChecker::setOptions(replacement);
        script.optionsGiven.push_back(replacement);
    }
    void check(const std::shared_ptr<AbstractJob>& job) override {
        if (script.run) script.run(*job);
    }
    void stop(const char* message) override { script.stops.push_back(message); }
    void releaseSearch() override {
        ++script.searchesReleased;
        ModelChecker::releaseSearch();
    }
    System& getSystem() override {
        if (!system) return ModelChecker::getSystem();
        return *system;
    }
    std::string getFeedback() override { return script.feedback; }
    FilterConfiguration& getFilterConfiguration() override { return filters; }
    std::shared_ptr<PropertyBuilder> createPropertyBuilder() override {
        return std::make_shared<ScriptedBuilder>(*document);
    }
    std::shared_ptr<Path> generateTrace(SymbolicState* initial, const std::shared_ptr<Trace>&,
                                        const std::shared_ptr<Expression>&) override {
        ++script.tracesGenerated;
        if (!script.traceAvailable) return nullptr;
        Edge* const end[] = {nullptr};
        return std::make_shared<Path>(nullptr, internTransition(end), initial->clone());
    }

    std::shared_ptr<System> system;
    FilterConfiguration filters;

private:
    Script& script;
};

// Makes `session` create scripted checkers.
inline void useScript(engine_session& session, Script& script) {
    session.checkerFactory = [&script](ZOLT::Document* document, const VerificationOptions& options) {
        return std::make_shared<ScriptedChecker>(document, options, script);
    };
}

// A small valid model: one clock, one template with one location, one process.
inline const char* const VALID_MODEL = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>clock x;</declaration>
  <template><name>P</name><location id="a"><name>A</name></location><init ref="a"/></template>
  <system>system P;</system>
</nta>
)";

// The same with a syntax error in its declarations.
inline const char* const BROKEN_MODEL = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int v = ;</declaration>
  <template><name>P</name><location id="a"><name>A</name></location><init ref="a"/></template>
  <system>system P;</system>
</nta>
)";

// Serves the requests through the protocol loop with the engine's commands over the global session;
// returns the replies after the "json" line, without the end-of-input answer.
inline std::string serve(const std::string& requests) {
    std::istringstream in(requests);
    std::ostringstream out;
    protocol_handler handler(in, out);
    handler.setCommands(get_command_map(&handler));
    addSessionErrorAnswers(handler, engineSession);
    handler.run();
    std::string text = out.str().substr(5);
    const std::string& end = kavrel::test::END;
    if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
        text.erase(text.size() - end.size());
    return text;
}

} // namespace sessiontest
