#ifndef KAVREL_MODEL_FUNCTION_H
#define KAVREL_MODEL_FUNCTION_H

#include "model/handles.h"

#include <list>
#include <memory>
#include <string>

namespace ZOLT {

class BlockStatement;

// A declared variable: its symbol (whose user data points back at this record) and its initialiser.
struct variable_t {
    symbol_t uid;
    expression_t expr; // empty when there is none

    // The declaration without its final ";".
    std::string str() const;
};

// A user function. The type checker fills `changes` and `depends` (without the function's own locals);
// the expression analysis reads them for calls.
struct function_t {
    symbol_t uid;                         // user data: this record
    symbol_set_t changes;                 // symbols the body may write
    symbol_set_t depends;                 // symbols the body may read
    std::list<variable_t> variables;      // local variables, wherever declared in the body
    std::shared_ptr<BlockStatement> body; // owned; null until the body is complete

    // The definition as model text that the parser reads back as the same function.
    std::string str() const;
};

} // namespace ZOLT

#endif
