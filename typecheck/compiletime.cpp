#include "typecheck/compiletime.h"

namespace ZOLT {

void CompileTimeComputableValues::visitVariable(variable_t& variable) {
    if (variable.uid.getType().isConstant()) variables.insert(variable.uid);
}

void CompileTimeComputableValues::visitInstance(instance_t& instance) {
    // A reference parameter names a variable whose value may change, and a double is never a size.
    for (const symbol_t& parameter : instance.parameters) {
        const type_t type = parameter.getType();
        if (!type.is(REF) && type.isConstant() && !type.is(DOUBLE)) variables.insert(parameter);
    }
}

} // namespace ZOLT
