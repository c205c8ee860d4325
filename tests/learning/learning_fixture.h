#pragma once
// Learned strategies over models compiled by the real loader: the System, a concrete state to decide in,
// compiled features, and small XML builders for the models of case tables.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "typecheck/loading.h"

namespace ltest {

inline std::string nta(const std::string& declarations, const std::string& templates,
                       const std::string& system) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" + declarations + "</declaration>" +
           templates + "<system>" + system + "</system></nta>";
}

// A location: its name, invariant text (XML-escaped) and "committed", "urgent" or nothing.
struct Loc {
    std::string name;
    std::string invariant = "";
    std::string kind = "";
};

// An edge between two locations with its labels (XML-escaped).
struct Tr {
    std::string from;
    std::string to;
    std::string guard = "";
    std::string sync = "";
    bool controllable = true;
    std::string update = "";
};

// A template; the first location is the initial one.
inline std::string templ(const std::string& name, const std::vector<Loc>& locations,
                         const std::vector<Tr>& edges, const std::string& declarations = "") {
    std::string text = "<template><name>" + name + "</name><declaration>" + declarations + "</declaration>";
    for (const Loc& l : locations) {
        text += "<location id=\"" + name + l.name + "\"><name>" + l.name + "</name>";
        if (!l.invariant.empty()) text += "<label kind=\"invariant\">" + l.invariant + "</label>";
        if (!l.kind.empty()) text += "<" + l.kind + "/>";
        text += "</location>";
    }
    text += "<init ref=\"" + name + locations.front().name + "\"/>";
    for (const Tr& e : edges) {
        text += std::string("<transition") + (e.controllable ? "" : " controllable=\"false\"") +
                "><source ref=\"" + name + e.from + "\"/><target ref=\"" + name + e.to + "\"/>";
        if (!e.guard.empty()) text += "<label kind=\"guard\">" + e.guard + "</label>";
        if (!e.sync.empty()) text += "<label kind=\"synchronisation\">" + e.sync + "</label>";
        if (!e.update.empty()) text += "<label kind=\"assignment\">" + e.update + "</label>";
        text += "</transition>";
    }
    return text + "</template>";
}

inline std::string fixture(const std::string& name) {
    std::ifstream in(std::string(KAVREL_FIXTURES_DIR) + "/learning/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A compiled model with its initial concrete state.
struct LearningModel {
    std::unique_ptr<ZOLT::Document> doc = std::make_unique<ZOLT::Document>();
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
    std::unique_ptr<ConcreteState> state;

    explicit LearningModel(const std::string& xml) {
        EXPECT_EQ(loadXmlModelBuffer(xml.c_str(), *doc, true, {}), 0);
        for (const auto& error : doc->errors) ADD_FAILURE() << "model error: " << error.message;
        compiler = std::make_unique<Compiler>(doc.get());
        system = compiler->compile(0);
        system->prepare();
        state.reset(system->initialConcreteState());
    }
    ~LearningModel() {
        state.reset();
        EXPECT_EQ(system->outstandingStates, 0);
    }

    // A compiled expression; double-valued ones leave their value in the context's result cell.
    ExpressionPtr feature(const std::string& text, bool asDouble = false) {
        const size_t errors = doc->errors.size();
        ZOLT::expression_t e = parseExpression(text.c_str(), *doc, true);
        EXPECT_EQ(doc->errors.size(), errors) << text;
        return compiler->compileExpression(e, asDouble);
    }
    // The variable itself (a clock variable answers its clock index).
    ExpressionPtr variable(const std::string& name) {
        const VariablePtr& v = system->findVariable(name);
        EXPECT_NE(v, nullptr) << name;
        return v;
    }
    Process& process(const std::string& name) {
        Process* p = system->findProcess(name);
        EXPECT_NE(p, nullptr) << name;
        return *p;
    }
    Location* location(const std::string& processName, const std::string& name) {
        for (Location* l : process(processName).locations)
            if (l != nullptr && l->name == name) return l;
        ADD_FAILURE() << "no location " << processName << "." << name;
        return nullptr;
    }
    // The index-th edge from one location to another.
    Edge* edge(const std::string& processName, const std::string& from, const std::string& to,
               size_t index = 0) {
        for (const EdgePtr& e : process(processName).edges)
            if (e->source->name == from && e->target->name == to && index-- == 0) return e.get();
        ADD_FAILURE() << "no edge " << processName << "." << from << "->" << to;
        return nullptr;
    }
    void at(const std::string& processName, const std::string& name) {
        state->setLocation(process(processName).index, location(processName, name));
    }
    void set(const std::string& name, int32_t value) {
        ConcreteEvalContext context(state.get());
        system->findVariable(name)->setValue(context, value, nullptr);
    }
    void clock(const std::string& name, double value) {
        auto* c = dynamic_cast<ClockVariable*>(system->findVariable(name).get());
        ASSERT_NE(c, nullptr) << name;
        state->getValues()[c->clockIndex] = value;
    }
    // The symbolic state with the concrete state's discrete part and the initial zone; recycled by the
    // holder.
    std::unique_ptr<SymbolicState, void (*)(SymbolicState*)> symbolic() {
        SymbolicState* s = system->initialSymbolicState();
        s->DiscreteState::copyFrom(*state);
        return {s, &SymbolicState::recycle};
    }
};

// "P.A->B" for an edge, "WAIT" for none.
inline std::string describe(const Edge* edge) {
    if (edge == nullptr) return "WAIT";
    return edge->process->name + "." + edge->source->name + "->" + edge->target->name;
}

} // namespace ltest
