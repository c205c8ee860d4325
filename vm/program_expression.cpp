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
} // namespace

Expression::DirectEvaluation ProgramExpression::directEvaluation() const {
    return DirectEvaluation{&runProgram, program, start};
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
