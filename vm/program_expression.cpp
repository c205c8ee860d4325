/*
 * Turns stretches of bytecode into expression objects and answers questions about their code. The
 * factory matches the first few instructions and hands back an interned constant, a variable of
 * the System or a node that runs the program from its start address. A run goes through the node,
 * which tags evaluation errors with a trace index, or through the plain function that
 * directEvaluation gives out. Separate scanners inspect code without running it. Nodes hold the
 * Program by raw pointer, so it must outlive them.
 */
#include "vm/program_expression.h"

#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "common/exceptions.h"
#include "runtime/clock_constraints.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/readwrite.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/program.h"

namespace {

// The runtime's read/write analysis learns the sets of program expressions through this reader.
ProgramAccessSets readProgramSets(const ProgramExpression& node) {
    // Hands out pointers into the node, not copies, so they are valid only while the node lives.
    return {&node.reads, &node.writes, node.readsDynamicClocks};
}
// The comma expression makes the installation part of a variable's initialisation, so it happens
// during static initialisation without a call from elsewhere.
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
    // Throws std::bad_weak_ptr when no shared_ptr owns the program. The reference is held only for
    // the duration of this call.
    const std::shared_ptr<Program> keep = program.shared_from_this();
    (void)readerInstalled;
    // Offsets count words, operands included: push takes one operand, so the instruction after it
    // stands at offset 2; doublePush takes two, so its successor stands at offset 3. Code that
    // ends early simply fails to match.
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
        // Indices run through the static variables first and then the dynamic ones: with 10 static
        // variables, 12 means dynamicVariables[2].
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
// Does the same run as evaluate but without its handler, so errors leave without the trace index
// being set here.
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
    // Both accepted forms take five words, as in lid v, push c, eq at offsets 0 to 4, so what
    // follows the comparison begins at offset 5.
    const uint32_t next = start + 5;
    if (!at(start + 4, Opcode::eq)) return false;
    // With a halt next, the comparison is the result. In a chain, copy keeps the outcome on the
    // stack while jmpz tests the duplicate, so a failed comparison reaches the halt with its 0
    // still on top.
    const bool decides =
        at(next, Opcode::halt) || (at(next, Opcode::copy) && at(next + 1, Opcode::jmpz) &&
                                   at(static_cast<uint32_t>(program.getWord(next + 2)), Opcode::halt));
    const System& system = *program.system;
    // Dynamic variables have indices past the static ones and are refused. By now value has been
    // written, so it means something only when the answer is true.
    if (!decides || variable >= system.variables.size()) return false;
    const auto* state = dynamic_cast<const StateVariable*>(system.variables[variable].get());
    if (state == nullptr) return false;
    slot = state->getIndex();
    return true;
}
} // namespace

Expression::DirectEvaluation ProgramExpression::directEvaluation() const {
    DirectEvaluation direct{&runProgram, program, start};
    // For code such as x == 3 && y, slot is that of x and value is 3: when x holds anything else,
    // the result is 0 without a run. UINT64_MAX marks code with no such test.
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

// The class itself is the answer: create chooses it after matching the code, while the inherited
// constructor checks nothing.
bool SolvableProgramExpression::isSolvable() const {
    return true;
}

namespace {
// Appends the test unless it is there already; false once more than `most` tests were found, so that a query
// of thousands of tests is given up at once instead of searched through for each.
bool addTest(LocationVariable* test, std::vector<LocationVariable*>& tests, size_t most) {
    for (const LocationVariable* t : tests)
        if (t == test) return true;
    tests.push_back(test);
    // The test past the limit is already appended: with most = 2, the third distinct test leaves
    // three entries and gives false.
    return tests.size() <= most;
}

// A static process's location test, or null.
LocationVariable* locationTest(const System& system, int32_t variable) {
    if (static_cast<uint32_t>(variable) >= system.variables.size()) return nullptr;
    auto* test = dynamic_cast<LocationVariable*>(system.variables[static_cast<uint32_t>(variable)].get());
    if (test == nullptr || test->processSlot < 0 ||
        static_cast<size_t>(test->processSlot) >= system.processes.size())
        return nullptr;
    return test;
}

// Code from `start` to its first halt that reads only location tests, cannot fail and jumps only forward
// within itself.
bool codeOfLocationTests(const Program& program, uint32_t start, std::vector<LocationVariable*>& tests,
                         size_t most) {
    const System& system = *program.system;
    std::vector<uint32_t> targets;
    // Scans in address order rather than along the jumps, so both sides of a branch are checked.
    // Stepping by operand count keeps operands from being read as opcodes.
    for (uint32_t address = start; address < program.size();) {
        const Opcode op = program.getOpcode(address);
        const uint32_t next = address + 1 + Program::getOperandCount(op);
        if (next > program.size()) return false;
        switch (op) {
        case Opcode::halt:
            // Jumps may land on this halt but not beyond it, where nothing was checked: with the
            // halt at 20, target 20 passes and 21 fails.
            for (const uint32_t target : targets)
                if (target > address) return false;
            return true;
        case Opcode::lid: {
            LocationVariable* test = locationTest(system, program.getWord(address + 1));
            if (test == nullptr || !addTest(test, tests, most)) return false;
            break;
        }
        case Opcode::jmp:
        case Opcode::jmpz: {
            const uint32_t target = static_cast<uint32_t>(program.getWord(address + 1));
            // Refuses jumps backwards or onto the instruction itself, so accepted code cannot
            // loop.
            if (target < next) return false;
            targets.push_back(target);
            break;
        }
        // This is an allow list: an opcode not named here, including one added to the machine
        // later, makes the whole code fail the check.
        case Opcode::push:
        case Opcode::copy:
        case Opcode::pop:
        case Opcode::swap:
        case Opcode::nop:
        case Opcode::and_:
        case Opcode::xor_:
        case Opcode::not_:
        case Opcode::eq:
        case Opcode::lt:
        case Opcode::le:
        case Opcode::min:
        case Opcode::max:
        case Opcode::plus:
        case Opcode::minus:
        case Opcode::mult:
        case Opcode::band:
        case Opcode::bor:
        case Opcode::bxor:
        case Opcode::uminus:
        case Opcode::abs:
            break;
        default:
            return false;
        }
        address = next;
    }
    return false;
}
} // namespace

// Walks the tree and stops at the first part that does not qualify. The parts share one vector and
// so one limit, and a test used on both sides of an operator counts once.
bool locationTestsOf(Expression& e, std::vector<LocationVariable*>& tests, size_t most) {
    if (auto* n = dynamic_cast<NotExpression*>(&e)) return locationTestsOf(*n->operand, tests, most);
    if (auto* a = dynamic_cast<AndExpr*>(&e))
        return locationTestsOf(*a->left, tests, most) && locationTestsOf(*a->right, tests, most);
    if (auto* o = dynamic_cast<OrExpr*>(&e))
        return locationTestsOf(*o->left, tests, most) && locationTestsOf(*o->right, tests, most);
    if (typeid(e) == typeid(Constant)) return true;
    // Code that merely reads one location test arrives here, since create returns the variable
    // itself and not a node.
    if (auto* test = dynamic_cast<LocationVariable*>(&e))
        return test->processSlot >= 0 && addTest(test, tests, most);
    // The exact type leaves out SolvableProgramExpression, whose code loads a double.
    if (typeid(e) == typeid(ProgramExpression)) {
        auto& code = static_cast<ProgramExpression&>(e);
        return codeOfLocationTests(*code.program, code.start, tests, most);
    }
    return false;
}
