#include "vm/program_expression.h"

#include <cmath>
#include <map>
#include <ostream>
#include <string>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/readwrite.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/program.h"

namespace {

// The runtime's read/write analysis learns the sets of program expressions through this reader.
ProgramAccessSets readProgramSets(const ProgramExpression& node) {
    return {&node.reads, &node.writes};
}
const bool readerInstalled = (setProgramAccessReader(&readProgramSets), true);

std::map<int32_t, std::shared_ptr<Constant>>& constantTable() {
    static std::map<int32_t, std::shared_ptr<Constant>> table;
    return table;
}

// Ordered by the numeric less-than, so -0.0 and 0.0 share one entry. NaN is not ordered against anything
// and would corrupt the map's order, so it has an entry of its own.
struct DoubleConstants {
    std::map<double, std::shared_ptr<DoubleConstant>> ordered;
    std::shared_ptr<DoubleConstant> nan;
};
DoubleConstants& doubleConstantTable() {
    static DoubleConstants table;
    return table;
}

std::shared_ptr<Expression> internConstant(int32_t value) {
    std::shared_ptr<Constant>& entry = constantTable()[value];
    if (!entry) entry = std::make_shared<Constant>(value);
    return entry;
}

std::shared_ptr<Expression> internDoubleConstant(double value) {
    DoubleConstants& table = doubleConstantTable();
    std::shared_ptr<DoubleConstant>& entry = std::isnan(value) ? table.nan : table.ordered[value];
    if (!entry) entry = std::make_shared<DoubleConstant>(value);
    return entry;
}

} // namespace

std::shared_ptr<Expression> ProgramExpression::create(Program& program, uint32_t start,
                                                      const IntervalSet<int32_t>& reads,
                                                      const IntervalSet<int32_t>& writes) {
    const std::shared_ptr<Program> keep = program.shared_from_this();
    (void)readerInstalled;
    const auto is = [&](uint32_t offset, Opcode op) {
        return start + offset < program.size() && program.getOpcode(start + offset) == op;
    };
    const Opcode first = program.getOpcode(start);
    if (first == Opcode::push && is(2, Opcode::halt)) return internConstant(program.getWord(start + 1));
    if (first == Opcode::doublePush && is(3, Opcode::doubleRet) && is(4, Opcode::halt))
        return internDoubleConstant(program.getDouble(start + 1));
    if (first == Opcode::lid && is(2, Opcode::halt)) {
        const System& system = *program.system;
        const uint32_t n = static_cast<uint32_t>(program.getWord(start + 1));
        if (n >= system.variables.size() + system.dynamicVariables.size())
            throw Bug("No variable " + std::to_string(n));
        return n < system.variables.size() ? system.variables[n]
                                           : system.dynamicVariables[n - system.variables.size()];
    }
    if (first == Opcode::push && is(2, Opcode::doubleLoad)) {
        if (is(3, Opcode::doubleRet) && is(4, Opcode::halt))
            return std::make_shared<SolvableProgramExpression>(&program, start, reads, writes);
        if (is(3, Opcode::doubleNeg) && is(4, Opcode::doubleRet) && is(5, Opcode::halt))
            return std::make_shared<SolvableProgramExpression>(&program, start, reads, writes);
    }
    return std::make_shared<ProgramExpression>(&program, start, reads, writes);
}

ProgramExpression::ProgramExpression(Program* program, uint32_t start, IntervalSet<int32_t> reads,
                                     IntervalSet<int32_t> writes)
    : program(program), start(start), reads(std::move(reads)), writes(std::move(writes)) {}
ProgramExpression::~ProgramExpression() = default;

void ProgramExpression::accept(ExpressionVisitor& visitor) {
    visitor.visitProgramExpression(*this);
}

int32_t ProgramExpression::evaluate(EvaluationContext& ctx) {
    try {
        return program->evaluate(ctx, start);
    } catch (CannotEvaluateExpression& error) {
        // Rethrown as the very same object, so its class (SymbolicEvaluationError among them) stays.
        const SymbolicState* state = ctx.getSymbolicState();
        error.index = state != nullptr ? state->traceIndex : -1;
        throw;
    }
}

namespace {
int32_t runProgram(void* program, EvaluationContext& ctx, uint32_t start) {
    return static_cast<Program*>(program)->evaluate(ctx, start);
}

// The slot and constant of code that begins with a comparison of a plain state variable with a constant
// for equality and gives 0 at once when it fails (the whole code, or the first conjunct of a chain whose
// short cut jumps straight to the halt); false for other code.
bool leadingEquality(const Program& program, uint32_t start, SlotIndex& slot, int32_t& value) {
    const uint32_t size = program.size();
    const auto at = [&](uint32_t address, Opcode op) {
        return address < size && program.getOpcode(address) == op;
    };
    uint32_t variable;
    if (at(start, Opcode::lid) && at(start + 2, Opcode::push)) {
        variable = static_cast<uint32_t>(program.getWord(start + 1));
        value = program.getWord(start + 3);
    } else if (at(start, Opcode::push) && at(start + 2, Opcode::lid)) {
        variable = static_cast<uint32_t>(program.getWord(start + 3));
        value = program.getWord(start + 1);
    } else {
        return false;
    }
    const uint32_t next = start + 5;
    if (!at(start + 4, Opcode::eq)) return false;
    const bool decides = at(next, Opcode::halt) ||
                         (at(next, Opcode::copy) && at(next + 1, Opcode::jmpz) &&
                          at(static_cast<uint32_t>(program.getWord(next + 2)), Opcode::halt));
    const System& system = *program.system;
    if (!decides || variable >= system.variables.size()) return false;
    const auto* state = dynamic_cast<const StateVariable*>(system.variables[variable].get());
    if (state == nullptr) return false;
    slot = state->getIndex();
    return true;
}
} // namespace

Expression::DirectEvaluation ProgramExpression::directEvaluation() const {
    DirectEvaluation direct{&runProgram, program, start};
    if (!leadingEquality(*program, start, direct.slot, direct.value)) direct.slot = UINT64_MAX;
    return direct;
}

bool ProgramExpression::isConstant() const {
    return reads.empty();
}

std::ostream& ProgramExpression::print(std::ostream& os) const {
    return program->printFunction(os, start);
}

SolvableProgramExpression::~SolvableProgramExpression() = default;

bool SolvableProgramExpression::isSolvable() const {
    return true;
}
