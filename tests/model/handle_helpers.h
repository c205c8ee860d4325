#pragma once
// Short factories for the handles that model tests build by hand.
#include "model/expression.h"
#include "model/type.h"

namespace kavrel::test {

inline ZOLT::type_t prim(ZOLT::kind_t kind) {
    return ZOLT::type_t::createPrimitive(kind);
}

inline ZOLT::expression_t num(int32_t value) {
    return ZOLT::expression_t::createConstant(value);
}

} // namespace kavrel::test
