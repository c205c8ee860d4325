#ifndef KAVREL_TYPECHECK_COMPILETIME_H
#define KAVREL_TYPECHECK_COMPILETIME_H

#include "model/systemvisitor.h"

#include <set>

namespace ZOLT {

// The symbols whose values are known before the model runs: constants, and the constant value
// parameters of instances. The type checker adds the variables bound by quantifiers as it meets them.
class CompileTimeComputableValues : public SystemVisitor {
public:
    void visitVariable(variable_t& variable) override;
    void visitInstance(instance_t& instance) override;

    void add(const symbol_t& symbol) { variables.insert(symbol); }
    bool contains(const symbol_t& symbol) const { return variables.count(symbol) != 0; }

private:
    std::set<symbol_t> variables;
};

} // namespace ZOLT

#endif
