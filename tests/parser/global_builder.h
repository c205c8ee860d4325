/*
 * A concrete StatementBuilder for tests that stores declared variables and functions in the
 * document, and exposes stack depths to show whether a parse left anything behind.
 */
#ifndef KAVREL_TESTS_PARSER_GLOBAL_BUILDER_H
#define KAVREL_TESTS_PARSER_GLOBAL_BUILDER_H

#include <string>

#include "parser/statementbuilder.h"

namespace kavrel::test {

using namespace ZOLT;

// Declares at global level, and inside a function into the function record and the innermost scope.
struct GlobalBuilder : StatementBuilder {
    explicit GlobalBuilder(Document& document) : StatementBuilder(document, {}) {}
    variable_t* addVariable(type_t type, const std::string& name, expression_t init,
                            position_t pos) override {
        // A set currentFunction means a body is open; the variable then also goes into the
        // innermost frame.
        if (currentFunction != nullptr) {
            return document.addVariableToFunction(currentFunction, frameStack.back(), type, name, init, pos);
        }
        return document.globals.addVariable(type, name, init, pos);
    }
    bool addFunction(type_t type, const std::string& name, position_t pos) override {
        // Passing currentFunction receives the new record, which redirects later variables to it.
        return document.globals.addFunction(type, name, pos, currentFunction);
    }
    size_t scopes() const { return frameStack.size(); }
    size_t types() const { return typeStack.size(); }
};

} // namespace kavrel::test

#endif
