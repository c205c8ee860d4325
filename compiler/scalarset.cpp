#include "compiler/scalarset.h"

#include <algorithm>

#include "common/exceptions.h"
#include "compiler/compiler.h"

using namespace ZOLT;

namespace {

// Reference, const and meta wrappers do not change which scalar set a type denotes.
const type_t* unwrapped(const type_t* type) {
    while ((type->getKind() == REF || type->getKind() == CONSTANT || type->getKind() == META) &&
           type->size() > 0)
        type = &(*type)[0];
    return type;
}

// Two types denote one scalar set when they carry the same chain of labels: every declaration of a scalar
// set gets a label of its own, a template's local one its template's label around that, and a type name
// its own label around what it names.
bool sameScalarset(const type_t& a, const type_t& b) {
    const type_t* x = unwrapped(&a);
    const type_t* y = unwrapped(&b);
    if (x->getKind() != LABEL || y->getKind() != LABEL) return false;
    while (x->getKind() == LABEL && y->getKind() == LABEL) {
        if (x->getLabel(0) != y->getLabel(0) || x->size() == 0 || y->size() == 0) return false;
        x = unwrapped(&(*x)[0]);
        y = unwrapped(&(*y)[0]);
    }
    return x->getKind() != LABEL && y->getKind() != LABEL;
}

const type_t* rangeOf(const type_t& type) {
    const type_t* node = &type;
    while (node->getKind() != RANGE) {
        if (node->size() == 0) return nullptr;
        node = &(*node)[0];
    }
    return node->size() >= 3 ? node : nullptr;
}

} // namespace

// The number of values of a scalar-set type; 0 when its range cannot be read.
int64_t ScalarsetInfo::sizeOf(const type_t& type) {
    const type_t* range = rangeOf(type);
    if (range == nullptr || compiler == nullptr) return 0;
    const int64_t lower = compiler->evaluateConstant((*range)[1].getExpression());
    const int64_t upper = compiler->evaluateConstant((*range)[2].getExpression());
    return upper - lower + 1;
}

// A template's scalar set whose size depends on a parameter has one label chain for instances of different
// sizes: those are different scalar sets.
Scalarset* ScalarsetInfo::getScalarset(const type_t& type) {
    if (!type.is(SCALAR)) return nullptr;
    int64_t size = -1;
    for (Scalarset& s : scalarsets) {
        if (!sameScalarset(s.type, type)) continue;
        if (size < 0) size = sizeOf(type);
        if (s.size == size) return &s;
    }
    if (size < 0) size = sizeOf(type);
    if (size < 1 || size > kLargestSize) return nullptr;
    Scalarset& s = scalarsets.emplace_back();
    s.size = size;
    s.type = type;
    s.elements.resize(static_cast<size_t>(size));
    for (int64_t k = 0; k < size; ++k) s.elements[static_cast<size_t>(k)].value = k;
    return &s;
}

void ScalarsetInfo::pushType(const type_t& type) {
    typeStack.push_back(getScalarset(type));
    useStack.emplace_back();
}

void ScalarsetInfo::popScope() {
    if (typeStack.empty()) throw Bug("Scalarset scope closed without being opened");
    if (Scalarset* s = typeStack.back()) {
        for (auto& [index, uses] : useStack.back()) {
            if (index < 0 || index >= s->size) throw Bug("Scalarset index outside its range");
            ScalarsetElement& element = s->elements[static_cast<size_t>(index)];
            element.processes.insert(element.processes.end(), uses.processes.begin(), uses.processes.end());
            element.clocks.insert(element.clocks.end(), uses.clocks.begin(), uses.clocks.end());
            element.variables.insert(element.variables.end(), uses.variables.begin(), uses.variables.end());
        }
    }
    typeStack.pop_back();
    useStack.pop_back();
}

void ScalarsetInfo::pushIndex(int64_t index) {
    indexStack.push_back(index);
}

void ScalarsetInfo::popIndex() {
    if (indexStack.empty()) throw Bug("Scalarset index popped without being pushed");
    indexStack.pop_back();
}

// Every open level of a scalar set collects the use under its current index, the outermost first. Levels
// of other types would drop what they collected when they close: they collect nothing, which a large
// array's cells would pay for, one record each.
template <class Record> void ScalarsetInfo::record(Record add) {
    const size_t levels = std::min(typeStack.size(), indexStack.size());
    for (size_t level = 0; level < levels; ++level) {
        if (typeStack[level] == nullptr) continue;
        const int64_t index = indexStack[level];
        auto [entry, fresh] = useStack[level].try_emplace(index);
        if (fresh) entry->second.value = index;
        add(entry->second);
    }
}

void ScalarsetInfo::addVariable(const type_t& type, Variable* variable) {
    if (Scalarset* s = getScalarset(type)) s->data.push_back(variable);
    record([variable](ScalarsetElement& e) { e.variables.push_back(variable); });
}

void ScalarsetInfo::recordClock(uint32_t clock) {
    record([clock](ScalarsetElement& e) { e.clocks.push_back(static_cast<int32_t>(clock)); });
}

void ScalarsetInfo::recordProcessSlot(int32_t processIndex) {
    record([processIndex](ScalarsetElement& e) { e.processes.push_back(processIndex); });
}
