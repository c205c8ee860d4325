#pragma once
// Compiler tests load small models through the type checker's loader and build the compiler's symbol
// table over them, as the whole-system compilation begins.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "compiler/compiler.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "typecheck/loading.h"
#include "vm/program.h"

namespace kavrel::test {

inline std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(KAVREL_FIXTURES_DIR) + "/compiler/" + name);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A document loaded from XML text; the test fails when the model has errors.
inline std::unique_ptr<ZOLT::Document> loadModel(const std::string& xml) {
    auto doc = std::make_unique<ZOLT::Document>();
    EXPECT_EQ(loadXmlModelBuffer(xml.c_str(), *doc, true, {}), 0);
    for (const auto& error : doc->errors) ADD_FAILURE() << "model error: " << error.message;
    return doc;
}

// A compiler over the document with an empty System, the analyser and the root entry of the globals,
// which is the current scope.
struct CompilerFixture {
    std::unique_ptr<ZOLT::Document> doc;
    std::unique_ptr<Compiler> compiler;

    explicit CompilerFixture(const std::string& xml) : doc(loadModel(xml)) {
        compiler = std::make_unique<Compiler>(doc.get());
        compiler->system = std::make_shared<System>();
        compiler->program = std::make_shared<Program>(compiler->system);
        compiler->program->compiler = compiler.get();
        compiler->analyser = std::make_unique<ExpressionAnalyser>(compiler.get());
        compiler->rootScope = Symbol::create();
        compiler->setScope(compiler->rootScope.get());
        compiler->rootScope->addFrame(doc->globals.frame);
    }

    Symbol& root() { return *compiler->rootScope; }

    // Gives every global integer, boolean, double, record and array (but no constant) compiler-internal
    // variables, whose values live in the variables themselves: code then runs without a state.
    void allocateGlobals() {
        for (Symbol* c = root().getFirstChild().get(); c; c = c->getNextSibling().get()) {
            const ZOLT::type_t& t = c->type;
            if (t.isConstant() || c->ref) continue;
            if (t.is(ZOLT::INT) || t.is(ZOLT::BOOL) || t.is(ZOLT::DOUBLE) || t.is(ZOLT::RECORD) ||
                (t.is(ZOLT::ARRAY) && !t.stripArray().is(ZOLT::CLOCK)))
                compiler->allocateVariables("", c, false);
        }
    }

    // Runs the value code of the expression against a context without state; the integer result.
    int32_t run(const ZOLT::expression_t& e) {
        const uint32_t start = compiler->program->label();
        compiler->emitValue(e);
        compiler->program->emit(ZOLT::position_t(), Opcode::halt);
        EvaluationContext context(nullptr);
        return compiler->program->evaluate(context, start);
    }
    int32_t run(const std::string& text) { return run(parse(text)); }

    // The integer value of a global's first variable.
    int32_t value(const std::string& name) {
        EvaluationContext context(nullptr);
        return compiler->getVariable(global(name)->getOffset())->evaluate(context);
    }
    void set(const std::string& name, int32_t v, int32_t element = 0) {
        EvaluationContext context(nullptr);
        compiler->getVariable(global(name)->getOffset() + element)->setValue(context, v, nullptr);
    }

    // The root's child named so (the first one).
    Symbol* global(const std::string& name) {
        for (Symbol* c = root().getFirstChild().get(); c; c = c->getNextSibling().get()) {
            if (c->name == name) return c;
        }
        return nullptr;
    }

    ZOLT::expression_t parse(const std::string& text) {
        const size_t errors = doc->errors.size();
        ZOLT::expression_t e = parseExpression(text.c_str(), *doc, true);
        EXPECT_FALSE(e.empty()) << text;
        EXPECT_EQ(doc->errors.size(), errors) << text << ": " << doc->errors.back().message;
        return e;
    }
};

} // namespace kavrel::test

namespace kavrel::test {

// A whole document compiled into a System, with its initial concrete state to evaluate in.
struct CompiledFixture {
    std::unique_ptr<ZOLT::Document> doc;
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
    std::unique_ptr<ConcreteState> state;
    std::unique_ptr<ConcreteEvalContext> context;

    explicit CompiledFixture(const std::string& xml, uint64_t hybridClockTop = 0)
        : CompiledFixture(loadModel(xml), hybridClockTop) {}
    explicit CompiledFixture(std::unique_ptr<ZOLT::Document> document, uint64_t hybridClockTop = 0)
        : doc(std::move(document)) {
        compiler = std::make_unique<Compiler>(doc.get());
        system = compiler->compile(hybridClockTop);
        state.reset(system->initialConcreteState());
        context = std::make_unique<ConcreteEvalContext>(state.get());
    }

    ZOLT::expression_t parse(const std::string& text) {
        const size_t errors = doc->errors.size();
        ZOLT::expression_t e = parseExpression(text.c_str(), *doc, true);
        EXPECT_FALSE(e.empty()) << text;
        EXPECT_EQ(doc->errors.size(), errors) << text << ": " << doc->errors.back().message;
        return e;
    }
    int32_t eval(const std::string& text) {
        return compiler->compileExpression(parse(text))->evaluate(*context);
    }
    double evalDouble(const std::string& text) {
        compiler->compileExpression(parse(text), true)->evaluate(*context);
        return context->result;
    }
    Variable* variable(const std::string& name) {
        const VariablePtr& v = system->findVariable(name);
        EXPECT_NE(v, nullptr) << name;
        return v.get();
    }
    int32_t value(const std::string& name) { return variable(name)->getValue(*context, nullptr); }
};

} // namespace kavrel::test
