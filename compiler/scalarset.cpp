#include "compiler/scalarset.h"

namespace {

bool isScalarset(const ZOLT::type_t& type) {
    return type.is(ZOLT::SCALAR) || type.stripArray().is(ZOLT::SCALAR);
}

} // namespace

void ScalarsetInfo::pushType(const ZOLT::type_t& type) {
    if (isScalarset(type)) sawScalarset = true;
    ++depth;
}

void ScalarsetInfo::popScope() {
    if (depth > 0) --depth;
}

void ScalarsetInfo::pushIndex(int32_t) {
    ++indices;
}

void ScalarsetInfo::popIndex() {
    if (indices > 0) --indices;
}

void ScalarsetInfo::addVariable(const ZOLT::type_t& type, Variable*) {
    if (isScalarset(type)) sawScalarset = true;
}

void ScalarsetInfo::recordStateSlot(uint32_t) {}

void ScalarsetInfo::recordProcessSlot(int32_t) {}
