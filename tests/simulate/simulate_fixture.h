/*
 * Turns short lists of locations and edges into model XML and runs it through the loader, the
 * model checker and a trace generator. Text flows one way: templ writes each template, nta joins
 * them with the declarations and the system line, and the constructor of Sim loads and compiles
 * the result. A test then finds edges, locations, clocks and integers by name and changes the one
 * concrete state through the references it gets back. Those references and pointers reach into
 * objects that the Sim holds, so they should not be used after it is gone.
 */
#pragma once
// Simulator tests run small models that the real loader reads and the model checker compiles, as the
// engine session does; the model text is put together from locations and transitions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "check/model_checker.h"
#include "common/options.h"
#include "compiler/compiler.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "simulate/trace_generator.h"
#include "tests/support/xml_text.h"
#include "typecheck/loading.h"

namespace simtest {

inline constexpr double inf = std::numeric_limits<double>::infinity();

// kind: "", "urgent", "committed" or "branchpoint".
struct L {
    // Serves as the location's name and, behind the template's name, as its XML id.
    std::string id{};
    std::string invariant{};
    std::string rate{};
    std::string kind{};
};

// source and target hold the id of an L in the same template; a branchpoint can be named there
// too.
struct T {
    std::string source{};
    std::string target{};
    std::string guard{};
    std::string sync{};
    std::string update{};
    std::string probability{};
    bool controllable = true;
};

// Ids are prefixed with the template's name, so location A of P becomes P_A and two templates can
// both have an A. Names and ids go into the XML unescaped and must be plain identifiers; the other
// texts are escaped, so a guard such as x <= 2 can be written as it is.
inline std::string templ(const std::string& name, const std::vector<L>& locations,
                         const std::vector<T>& edges, const std::string& declaration = "",
                         const std::string& parameter = "") {
    std::string out = "<template><name>" + name + "</name>";
    if (!parameter.empty()) out += "<parameter>" + kvtest::xmlText(parameter) + "</parameter>";
    if (!declaration.empty()) out += "<declaration>" + kvtest::xmlText(declaration) + "</declaration>";
    std::string init;
    // Branchpoints are gathered apart and written after all locations, wherever they stand in the
    // list; their invariant and rate are ignored.
    std::string branchpoints;
    for (const L& l : locations) {
        const std::string id = name + "_" + l.id;
        if (l.kind == "branchpoint") {
            branchpoints += "<branchpoint id=\"" + id + "\"/>";
            continue;
        }
        // The first entry that is not a branchpoint becomes the initial location, so the order of
        // the list matters.
        if (init.empty()) init = id;
        out += "<location id=\"" + id + "\"><name>" + l.id + "</name>";
        if (!l.invariant.empty()) out += "<label kind=\"invariant\">" + kvtest::xmlText(l.invariant) + "</label>";
        if (!l.rate.empty()) out += "<label kind=\"exponentialrate\">" + kvtest::xmlText(l.rate) + "</label>";
        // The kind is used as the tag itself: "committed" gives an empty committed element.
        if (!l.kind.empty()) out += "<" + l.kind + "/>";
        out += "</location>";
    }
    out += branchpoints + "<init ref=\"" + init + "\"/>";
    for (const T& t : edges) {
        out += std::string("<transition") + (t.controllable ? "" : " controllable=\"false\"") + ">";
        out +=
            "<source ref=\"" + name + "_" + t.source + "\"/><target ref=\"" + name + "_" + t.target + "\"/>";
        const std::pair<const char*, const std::string*> labels[] = {{"guard", &t.guard},
                                                                     {"synchronisation", &t.sync},
                                                                     {"assignment", &t.update},
                                                                     {"probability", &t.probability}};
        for (const auto& [kind, text] : labels)
            if (!text->empty()) out += std::string("<label kind=\"") + kind + "\">" + kvtest::xmlText(*text) + "</label>";
        out += "</transition>";
    }
    return out + "</template>";
}

// The templates are inserted as they are because they are markup already; escaping them as the
// other two texts are would turn their tags into plain text.
inline std::string nta(const std::string& declaration, const std::vector<std::string>& templates,
                       const std::string& system) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" + kvtest::xmlText(declaration) + "</declaration>";
    for (const std::string& t : templates) out += t;
    return out + "<system>" + kvtest::xmlText(system) + "</system></nta>";
}

// A model compiled as the session compiles it, with a generator over it seeded by `seed`.
struct Sim {
    // The checker is built over a raw pointer to this document, so it is declared first and
    // destroyed last.
    std::unique_ptr<ZOLT::Document> document = std::make_unique<ZOLT::Document>();
    std::shared_ptr<ModelChecker> checker;
    // Borrowed from the checker, not owned.
    System* system = nullptr;
    VerificationOptions options;
    std::unique_ptr<TraceGenerator> generator;
    std::unique_ptr<ConcreteState> state;

    // Problems in loading or compiling are recorded as test failures without stopping the
    // constructor, so the first message in the log is the one to read.
    explicit Sim(const std::string& xml, uint32_t seed = 7, const VerificationOptions& given = {})
        : options(given) {
        EXPECT_EQ(loadXmlModelBuffer(xml.c_str(), *document, true, {}), 0);
        for (const auto& e : document->errors) ADD_FAILURE() << "model: " << e.message;
        checker = std::make_shared<ModelChecker>(document.get(), options);
        checker->initialise();
        for (const auto& e : document->errors) ADD_FAILURE() << "compile: " << e.message;
        system = &checker->getSystem();
        // The counter is set before the generator is built, so that the seed applies to it.
        setRandomSeedCounter(seed);
        generator = std::make_unique<TraceGenerator>(*system, options);
        state.reset(system->initialConcreteState());
        // Rates are worked out here for the initial state only; later changes to the state do not
        // repeat this.
        generator->computeRates(*state, generator->rates);
    }
    // What was built last is released first, and the document follows as a member. Declaring the
    // destructor also leaves Sim without a move constructor.
    ~Sim() {
        state.reset();
        generator.reset();
        checker.reset();
    }

    TraceGenerator& gen() { return *generator; }

    // An expression over the model's names, compiled as a query's: a state predicate, or with `asDouble`
    // a value with a double result.
    ExpressionPtr compile(const std::string& text, bool asDouble = false) {
        const ZOLT::expression_t e = parseExpression(text.c_str(), *document, true);
        EXPECT_FALSE(e.empty()) << text;
        for (const auto& error : document->errors) ADD_FAILURE() << text << ": " << error.message;
        Compiler& compiler = *checker->getCompiler();
        return asDouble ? compiler.compileExpression(e, true) : compiler.compilePredicate(e, nullptr);
    }
    // An unknown name is recorded as a failure and gives 0, the index of the reference clock.
    uint32_t clockIndex(const std::string& clock) const {
        auto* variable = dynamic_cast<ClockVariable*>(system->findVariable(clock).get());
        EXPECT_NE(variable, nullptr) << clock;
        return variable != nullptr ? variable->clockIndex : 0;
    }
    int32_t& integer(const std::string& name) const {
        auto* variable = dynamic_cast<StateVariable*>(system->findVariable(name).get());
        EXPECT_NE(variable, nullptr) << name;
        return state->integers[variable->getIndex()];
    }

    size_t process(const std::string& name) const {
        for (size_t i = 0; i < system->processes.size(); ++i)
            if (system->processes[i]->name == name) return i;
        ADD_FAILURE() << "no process " << name;
        return 0;
    }
    Location* location(const std::string& process, const std::string& name) const {
        // The parameter hides the method of the same name, hence this->process. Null entries in
        // the list are skipped.
        for (Location* l : system->processes[this->process(process)]->locations)
            if (l != nullptr && l->name == name) return l;
        ADD_FAILURE() << "no location " << process << "." << name;
        return nullptr;
    }
    // The k-th edge leaving the named location, in the order the simulator scans them.
    Edge* edge(const std::string& process, const std::string& from, size_t k = 0) const {
        const Process& p = *system->processes[this->process(process)];
        // Edges are grouped by the number of their source, so k counts only those leaving this
        // location: with edges A to B, B to A and A to B, k = 1 from A is the third. An edge with
        // a select counts once for each value, so i : int[0,1] gives k = 0 and k = 1.
        const auto& out = p.outgoing[static_cast<size_t>(location(process, from)->number)];
        EXPECT_LT(k, out.size()) << process << "." << from;
        return k < out.size() ? out[k].get() : nullptr;
    }
    Location* at(const std::string& process) const { return state->locations[this->process(process)]; }
    // The continuous value of a global clock.
    double& value(const std::string& clock) {
        auto* variable = dynamic_cast<ClockVariable*>(system->findVariable(clock).get());
        EXPECT_NE(variable, nullptr) << clock;
        return state->values[variable->clockIndex];
    }
    // Samples one process afresh, as the first step of a run does.
    double sample(const std::string& name) {
        TraceGenerator& g = gen();
        g.rows.resize(g.processCount());
        // Lifts any bound on the wait that the generator still holds, so that it cannot limit this
        // sample.
        g.maxWait = std::numeric_limits<double>::infinity();
        g.sampleProcessDelay(*state, process(name), false);
        // The sampled delay is left in the process's row, which is why the rows are sized first.
        return g.rows[process(name)].pendingDelay;
    }
};

} // namespace simtest
