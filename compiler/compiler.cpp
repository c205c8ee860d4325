#include "compiler/compiler.h"

#include <algorithm>

#include "common/exceptions.h"
#include "model/document.h"
#include "platform/host_readings.h"
#include "platform/pages.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/compile_error.h"

using namespace ZOLT;

Compiler::Compiler(Document* document) : scalarsetInfo(this), document(document) {}

Compiler::~Compiler() {
    // The System may outlive its compiler (a state still holds it).
    if (system && instanceStartsOf(*system) == this) setInstanceStarts(*system, nullptr);
}

void Compiler::setScope(Symbol* entry) {
    // Only entries held in shared ownership can become the scope (bad_weak_ptr otherwise).
    currentScope = entry->shared_from_this();
    if (analyser) analyser->setScope(entry);
}

Variable* Compiler::getVariable(int32_t index) const {
    if (system && index >= 0) {
        const uint64_t k = static_cast<uint64_t>(index);
        const uint64_t statics = system->variables.size();
        if (k < statics) return system->variables[k].get();
        if (k - statics < system->dynamicVariables.size()) return system->dynamicVariables[k - statics].get();
    }
    throw Bug("No variable at index " + std::to_string(index));
}

namespace {
const IntervalSet<int32_t> emptySet;
}

const IntervalSet<int32_t>& Compiler::getFunctionReads(const std::string& name) const {
    auto it = functionEffects.find(name);
    return it == functionEffects.end() ? emptySet : it->second.reads;
}

const IntervalSet<int32_t>& Compiler::getFunctionWrites(const std::string& name) const {
    auto it = functionEffects.find(name);
    return it == functionEffects.end() ? emptySet : it->second.writes;
}

bool Compiler::hasNonZeroClockResets() {
    for (instance_t& process : document->processes) {
        Symbol* entry = currentScope ? currentScope->lookup(process.uid) : nullptr;
        if (!entry || !process.templ) continue;
        setScope(entry);
        for (const edge_t& edge : process.templ->edges) {
            if (isNonZeroClockReset(edge.assign)) {
                setScope(entry->getParent());
                return true;
            }
        }
        setScope(entry->getParent());
    }
    return false;
}

bool Compiler::isNonZeroClockReset(const expression_t& x) {
    if (x.empty()) return false;
    if (x.getKind() == ASSIGN && x[0].getType().is(CLOCK)) {
        const type_t source = x[1].getType();
        if (source.is(DOUBLE)) return true;
        if (!source.is(CLOCK)) {
            const ValueRange range = analyser->getRange(x[1]);
            if (!(range.lower == 0 && range.upper == 0)) return true;
        }
    }
    const uint32_t size = x.getSize();
    for (uint32_t i = 0; i < size; ++i) {
        if (isNonZeroClockReset(x[i])) return true;
    }
    return false;
}

expression_t substituteSymbol(const expression_t& expression, const symbol_t& symbol, int32_t value) {
    if (expression.empty()) return expression;
    if (expression.getKind() == IDENTIFIER && expression.getSymbol() == symbol)
        return expression_t::createConstant(value, expression.getPosition());
    const uint32_t size = expression.getSize();
    expression_t copy;
    for (uint32_t i = 0; i < size; ++i) {
        expression_t sub = substituteSymbol(expression[i], symbol, value);
        if (sub == expression[i]) continue;
        if (copy.empty()) copy = expression.clone();
        copy[i] = sub;
    }
    return copy.empty() ? expression : copy;
}

uint64_t Compiler::nodeCount(const expression_t& x) {
    if (x.empty()) return 0;
    uint64_t nodes = 1;
    for (uint32_t i = 0; i < x.getSize(); ++i) nodes += nodeCount(x[i]);
    return nodes;
}

void Compiler::requireRoom(uint64_t count, uint64_t bytesEach, const position_t& position) {
    bytesEach = std::max<uint64_t>(bytesEach, 1);
    // Small needs are not worth reading the figures for: a model may have thousands of them.
    constexpr uint64_t small = uint64_t{64} << 20;
    if (count <= small / bytesEach) return;
    // What the engine may still take: the least that its own limits (address space, data, cgroup) and the
    // host's free memory leave; and what its heap holds free besides, such as what the compilation before
    // this one made and gave back.
    const uint64_t left =
        kavrel::platform::memoryRoom(kavrel::platform::readMemoryLimits()) + kavrel::platform::freeHeapBytes();
    if (count > left / bytesEach) throw CompileError("$memory_exhausted", position);
}
