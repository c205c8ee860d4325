// Expression code generation: every model expression that runs on the bytecode machine becomes
// instructions appended to the Program, leaving either a variable index (storage) or a value.

#include <algorithm>
#include <cstring>
#include <map>

#include <boost/format.hpp>

#include "common/exceptions.h"
#include "common/scope_guard.h"
#include "compiler/compiler.h"
#include "compiler/dump.h"
#include "model/document.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/compile_error.h"
#include "vm/program.h"
#include "vm/program_expression.h"

using namespace ZOLT;

namespace {

// The position given to clock constraint code, whose operands come out of a decomposition and no
// longer match one place in the source.
const position_t none{};

// Chooses between the integer and the floating instruction of an operator; both operands must pass
// for the integer one.
bool integral(const expression_t& e) {
    return e.getType().isIntegral();
}

// The process name as the System knows it: brackets of set members written as parentheses.
std::string processName(const expression_t& e) {
    std::string name = e.str();
    std::replace(name.begin(), name.end(), '[', '(');
    std::replace(name.begin(), name.end(), ']', ')');
    return name;
}

} // namespace

void Compiler::emit(const position_t& position, Opcode op) {
    program->emit(position, op);
}

void Compiler::emit(const position_t& position, Opcode op, int32_t word) {
    program->emit(position, op, word);
}

// Emits a jump whose target is still unknown. The returned label is that of the opcode itself, and
// the operand word stays 0 until patch() fills it, so each call needs a matching patch once the
// target has been emitted.
uint32_t Compiler::emitJump(const position_t& position, Opcode op) {
    const uint32_t at = program->label();
    program->emit(position, op, 0);
    return at;
}

// The operand follows the opcode, hence jump + 1. The target is a label of the whole program, not
// a distance from the jump.
void Compiler::patch(uint32_t jump, uint32_t target) {
    program->setWord(jump + 1, static_cast<int32_t>(target));
}

// True when the code of e leaves the number of a clock rather than a value of its own. A plain
// clock has no operands; other clock-typed operators, such as a conditional, are refused here
// although their type says clock.
bool Compiler::isClockValued(const expression_t& e) {
    if (!e.getType().is(CLOCK)) return false;
    // A member of a quantified instance leaves its clock's number, as a plain clock does.
    const kind_t kind = e.getKind();
    return e.getSize() == 0 || kind == DOT || kind == ARRAY || kind == DYNAMIC_EVAL;
}

// Whether e yields a double, judged by its own type. A clock-typed member of a bound instance has
// two operands and passes this test as well as isClockValued, so emitDouble must ask isClockValued
// first or it would take the clock's number for a value.
bool Compiler::isDoubleValued(const expression_t& e) {
    type_t type = e.getType();
    if (type.is(CLOCK)) return e.getSize() > 1 && e.getKind() != ARRAY && e.getKind() != DOT;
    if (type.is(DOUBLE) || type.is(DIFF)) return true;
    while (!type.unknown() && type.strip().getKind() == ARRAY) type = type.strip().getSub();
    return type.is(DOUBLE);
}

// Maps a builtin with one operand to its instruction by a fixed distance between the two
// enumerations. Inserting or reordering a member in either one silently shifts the result, so both
// must change together. The kinds excluded from the ranges take several operands, and emitBuiltin
// names their instructions itself.
Opcode Compiler::builtinOpcode(kind_t kind) {
    if (kind >= ABS_F && kind <= LOG1P_F && kind != FMOD_F && kind != FMA_F && kind != FMAX_F &&
        kind != FMIN_F && kind != FDIM_F)
        return static_cast<Opcode>(kind + 35);
    // Past this point the distance between the enumerations is 36 instead of 35.
    if (kind >= SQRT_F && kind <= RANDOM_F && kind != HYPOT_F && kind != NEXTAFTER_F)
        return static_cast<Opcode>(kind + 36);
    if (kind == RANDOM_POISSON_F) return Opcode::doubleRandomPoisson;
    throw Bug("Wrong kind");
}

namespace {

// The index of an access read in the instance bound to `bound`: the instance's own members, read there as
// plain names. Another bound instance, or the bound process itself, cannot be read there.
expression_t readInInstance(const expression_t& e, const symbol_t& bound) {
    if (e.empty()) return e;
    const kind_t kind = e.getKind();
    if (kind == DYNAMIC_EVAL) {
        // The index is evaluated inside one instance only, so a member of a differently bound
        // instance is a model error and not something to load from outside.
        if (e[1].getSymbol() != bound) throw CompileError("$Cannot_build_expression", e.getPosition());
        // The binding is dropped and the member's own path kept: in `p.a[p.i + 1]` the index `p.i
        // + 1` becomes `i + 1`.
        return e[0];
    }
    // A bare process variable, or a nested spawn, exit, count or dynamic quantifier, has no
    // meaning as a name inside the instance.
    if ((kind == IDENTIFIER && e.getType().is(PROCESSVAR)) || (kind >= SPAWN && kind <= SUM_DYNAMIC))
        throw CompileError("$Cannot_build_expression", e.getPosition());
    // Copied only on the first operand that changes, so an index without instance members comes
    // back as the same expression and the comparison with e[i] above it in the recursion finds
    // nothing to replace.
    expression_t copy;
    for (uint32_t i = 0; i < e.getSize(); ++i) {
        const expression_t sub = readInInstance(e[i], bound);
        if (sub == e[i]) continue;
        if (copy.empty()) copy = e.clone();
        copy[i] = sub;
    }
    return copy.empty() ? e : copy;
}

// The path below the member access at the root of `e` (`a[2]` of `p.a[2]`), with the access's bound name;
// empty when the root is no member access.
expression_t pathInInstance(const expression_t& e, expression_t& bound) {
    // Recurses down the left operands to the root and rebuilds the path on the way back. For
    // `p.r.f` the root yields `r` and sets bound to `p`, and the field access is then rebuilt on
    // it as `r.f`.
    const kind_t kind = e.getKind();
    if (kind == DYNAMIC_EVAL) {
        bound = e[1];
        return e[0];
    }
    if (kind != ARRAY && kind != DOT) return expression_t();
    const expression_t base = pathInInstance(e[0], bound);
    // An empty base means the root is an ordinary variable; bound has not been set then and must
    // not be used.
    if (base.empty()) return base;
    expression_t copy = e.clone();
    copy[0] = base;
    // Subscripts move into the instance along with the path, so their own uses of the bound name
    // have to be stripped too.
    if (kind == ARRAY) copy[1] = readInInstance(e[1], bound.getSymbol());
    return copy;
}

// An element or field below a member of a bound instance (`p.a[2]`, `p.r.f`) as one member access of the
// whole path, the empty expression for any other access. The instance's own layout sizes its arrays, and a
// respawn may size them anew: the whole path is read there.
expression_t instanceAccess(const expression_t& e) {
    // The result has the shape emitDynamicForm receives for a plain member access: the path as
    // first operand, the bound name as second, with the type of the outermost access.
    expression_t bound;
    const expression_t path = pathInInstance(e, bound);
    if (path.empty()) return path;
    return expression_t::createBinary(DYNAMIC_EVAL, path, bound, e.getPosition(), e.getType());
}

} // namespace

// For places that need an index on the stack: assignment targets, array bases, records. A value
// there is an internal error and not a model error, which is why it throws Bug instead of
// CompileError.
Symbol* Compiler::emitReference(const expression_t& e) {
    Symbol* entry = emitExpression(e);
    if (!entry) throw Bug("Expression does not evaluate to a reference");
    return entry;
}

// Turns storage into its contents. Without an entry the value already lies on the stack; with one,
// entry->size cells are loaded, so a record or array spreads over several stack words.
void Compiler::emitValue(const expression_t& e) {
    if (Symbol* entry = emitExpression(e)) emit(e.getPosition(), Opcode::loadN, entry->size);
}

// Operands are emitted left then right, and the integer instruction is used only when both are
// integral. In `3 + 1.5` the constant 3 is pushed as 3.0 and doublePlus follows. A followUp of nop
// emits nothing extra.
void Compiler::emitArithmetic(const expression_t& e, const position_t& position, Opcode integer,
                              Opcode floating, Opcode followUp) {
    if (integral(e[0]) && integral(e[1])) {
        emitValue(e[0]);
        emitValue(e[1]);
        emit(position, integer);
    } else {
        emitDouble(e[0], true);
        emitDouble(e[1], true);
        emit(position, floating);
    }
    if (followUp != Opcode::nop) emit(position, followUp);
}

// Leaves a double for e. The order of the tests matters, since some expressions satisfy more than
// one of them. Without convert, the value of an integer or guard stays an integer; constants
// become doubles either way.
void Compiler::emitDouble(const expression_t& e, bool convert) {
    const position_t& position = e.getPosition();
    const kind_t kind = e.getKind();
    const type_t type = e.getType();
    if (kind == CONSTANT || kind == INDEX_CONSTANT) {
        // An integer constant is converted here at compile time, which saves an int2Double at run
        // time.
        const double value = type.is(DOUBLE) ? e.getDoubleValue() : static_cast<double>(e.getValue());
        program->emitDouble(position, Opcode::doublePush, value);
    } else if (type.is(FRACTION)) {
        // A fraction is two values, pushed in operand order, that rational2Double joins into one.
        emitValue(e[0]);
        emitValue(e[1]);
        emit(position, Opcode::rational2Double);
    } else if (isClockValued(e)) {
        // emitValue leaves only the clock's number; clockLoad replaces it with the clock's current
        // value.
        emitValue(e);
        emit(position, Opcode::clockLoad);
    } else if (isDoubleValued(e)) {
        // A computed double is already on the stack. Only storage needs a load, of all its cells
        // when it is an array.
        if (Symbol* entry = emitExpression(e)) emit(position, Opcode::doubleLoadN, entry->size);
    } else if (convert && type.isIntegral()) {
        emitValue(e);
        emit(position, Opcode::int2Double);
    } else if (!type.isGuard()) {
        throw CompileError("$Cannot_build_expression", position);
    } else {
        emitValue(e);
        if (convert) emit(position, Opcode::int2Double);
    }
}

// The return value tells the caller what the code leaves on the stack: an entry means the index of
// that storage, null means a value. Callers that ignore the difference would take an index for a
// value; emitValue and emitReference settle it for them.
Symbol* Compiler::emitExpression(const expression_t& e) {
    const kind_t kind = e.getKind();
    const type_t type = e.getType();
    const position_t& position = e.getPosition();
    // These kinds are dispatched before the clock tests below. A conjunction of constraints has a
    // constraint type itself, and emitClockTest would hand it to emitClockComparison, which
    // refuses it; emitLogical instead brings each operand back here on its own.
    switch (kind) {
    case AND:
    case OR:
    case XOR:
        emitLogical(e);
        return nullptr;
    case FORALL:
    case EXISTS:
    case SUM:
        emitStaticQuantifier(e);
        return nullptr;
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC:
    case SUM_DYNAMIC:
        emitDynamicQuantifier(e);
        return nullptr;
    case SPAWN:
    case EXIT:
    case NUMOF:
    case DYNAMIC_EVAL:
        emitDynamicForm(e);
        return nullptr;
    case IDENTIFIER:
        if (type.is(PROCESSVAR)) {
            emitDynamicForm(e);
            return nullptr;
        }
        break;
    case ARRAY:
    case DOT:
        // Without bound instances no access can have one at its root, so the path need not be
        // searched.
        if (dynamicBindings.empty()) break;
        if (const expression_t access = instanceAccess(e); !access.empty()) {
            emitDynamicForm(access);
            return nullptr;
        }
        break;
    default:
        break;
    }
    // Clock comparisons outside user functions; constraints (x != 5) come here too, to be refused as
    // comparisons that have no normal form, except in the body of a dynamic quantifier.
    const bool outsideFunctions = currentScope && currentScope->returnVariable == 0;
    if (outsideFunctions && ((type.isConstraint() && !type.isIntegral()) || instanceClockEquality(e))) {
        emitClockTest(e);
        return nullptr;
    }
    // In a guard's code, a plain boolean whose clock guard is made of clock constraints (convexClockTest)
    // tests its comparisons of clocks as constraints too (kept out of this frame, which every operator of a
    // long chain adds to the stack).
    if (modelPredicate && type.isIntegral() && outsideFunctions && plainTest != PlainTest::Code) {
        // A null entry is also the normal result for a value, so a separate flag says whether any
        // code was emitted. If not, the ordinary switch below handles the expression.
        bool emitted = false;
        Symbol* entry = emitPlainTest(e, emitted);
        if (emitted) return entry;
    }
    switch (kind) {
    case CONSTANT:
    case INDEX_CONSTANT:
        if (type.isIntegral() || type.is(STRING) || kind == INDEX_CONSTANT) {
            emit(position, Opcode::push, e.getValue());
        } else {
            program->emitDouble(position, Opcode::doublePush, e.getDoubleValue());
        }
        return nullptr;
    case IDENTIFIER:
        return emitIdentifier(e);
    case ARRAY: {
        Symbol* array = emitReference(e[0]);
        Symbol* element = array->getFirstChild().get();
        if (!element) throw Bug("Subscript of " + e.str() + " has no element entry");
        emitValue(e[1]);
        // Shifts the subscript to start at zero: for bounds 2 to 5, subscript 4 becomes 4 + -2 = 2
        // and the count is 4. The negation goes through unsigned because negating the smallest
        // int32_t would overflow.
        emit(position, Opcode::push, static_cast<int32_t>(0u - static_cast<uint32_t>(array->arrayLower)));
        emit(position, Opcode::plus);
        // Widened to 64 bits so that the subtraction cannot overflow when the bounds lie far
        // apart.
        const int64_t count = int64_t{array->arrayUpper} - array->arrayLower + 1;
        program->emit(position, Opcode::array, static_cast<int32_t>(count), element->size, array->arrayLower);
        return element;
    }
    case DOT:
        return emitDot(e);
    case PLUS:
        emitArithmetic(e, position, Opcode::plus, Opcode::doublePlus, Opcode::nop);
        return nullptr;
    case MINUS:
        emitArithmetic(e, position, Opcode::minus, Opcode::doubleMinus, Opcode::nop);
        return nullptr;
    case MULT:
    case DIV:
    case MIN:
    case MAX: {
        static const std::map<kind_t, std::pair<Opcode, Opcode>> opcodes = {
            {MULT, {Opcode::mult, Opcode::doubleMul}},
            {DIV, {Opcode::div, Opcode::doubleDiv}},
            {MIN, {Opcode::min, Opcode::doubleMin}},
            {MAX, {Opcode::max, Opcode::doubleMax}}};
        const auto& [integer, floating] = opcodes.at(kind);
        emitArithmetic(e, position, integer, floating, Opcode::nop);
        if (!integral(e[0]) && !integral(e[1])) system->builtinCalls = true;
        return nullptr;
    }
    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case BIT_LSHIFT:
    case BIT_RSHIFT: {
        static const std::map<kind_t, Opcode> opcodes = {
            {MOD, Opcode::mod},      {BIT_AND, Opcode::band},    {BIT_OR, Opcode::bor},
            {BIT_XOR, Opcode::bxor}, {BIT_LSHIFT, Opcode::blsh}, {BIT_RSHIFT, Opcode::brsh}};
        emitValue(e[0]);
        emitValue(e[1]);
        emit(position, opcodes.at(kind));
        return nullptr;
    }
    case LT:
        emitArithmetic(e, position, Opcode::lt, Opcode::doubleLT, Opcode::nop);
        return nullptr;
    case LE:
        emitArithmetic(e, position, Opcode::le, Opcode::doubleLE, Opcode::nop);
        return nullptr;
    case GE:
        // GE and GT are the negated LT and LE with the operands in place: `5 >= 5` gives lt = 0,
        // then not_ = 1. Keeping the operand order keeps the order of their side effects.
        emitArithmetic(e, position, Opcode::lt, Opcode::doubleLT, Opcode::not_);
        return nullptr;
    case GT:
        emitArithmetic(e, position, Opcode::le, Opcode::doubleLE, Opcode::not_);
        return nullptr;
    case EQ:
    case NEQ:
        emitEquality(e);
        return nullptr;
    case NOT:
        emitValue(e[0]);
        emit(position, Opcode::not_);
        return nullptr;
    case UNARY_MINUS:
        if (integral(e[0])) {
            emitValue(e[0]);
            emit(position, Opcode::uminus);
        } else {
            emitDouble(e[0], false);
            emit(position, Opcode::doubleNeg);
        }
        return nullptr;
    case POST_INCREMENT:
    case POST_DECREMENT:
        // The old value has to survive the update. With x at 7 the stack goes index; 7, index; 7,
        // index, 8; after the store and the pop only 7 is left. Since that is a value, the
        // expression returns no entry.
        emitReference(e[0]);
        emit(position, Opcode::copy);
        emit(position, Opcode::load);
        emit(position, Opcode::swap);
        emit(position, Opcode::copy);
        emit(position, Opcode::load);
        emit(position, Opcode::push, kind == POST_INCREMENT ? 1 : -1);
        emit(position, Opcode::plus);
        emit(position, Opcode::store);
        emit(position, Opcode::pop);
        return nullptr;
    case PRE_INCREMENT:
    case PRE_DECREMENT: {
        // Unlike the postfix forms, this leaves the index that store keeps on the stack, so the
        // result is the variable itself and can be used as a reference.
        Symbol* entry = emitReference(e[0]);
        emit(position, Opcode::copy);
        emit(position, Opcode::load);
        emit(position, Opcode::push, kind == PRE_INCREMENT ? 1 : -1);
        emit(position, Opcode::plus);
        emit(position, Opcode::store);
        return entry;
    }
    case ASSIGN:
        return emitAssignment(e);
    case ASS_PLUS:
    case ASS_MINUS: {
        Symbol* entry = emitReference(e[0]);
        emitValue(e[1]);
        // There is only an adding instruction, so `x -= 3` adds -3.
        if (kind == ASS_MINUS) emit(position, Opcode::uminus);
        emit(position, Opcode::increment);
        return entry;
    }
    case ASS_DIV:
    case ASS_MOD:
    case ASS_MULT:
    case ASS_AND:
    case ASS_OR:
    case ASS_XOR:
    case ASS_LSHIFT:
    case ASS_RSHIFT: {
        static const std::map<kind_t, Opcode> opcodes = {
            {ASS_DIV, Opcode::div},     {ASS_MOD, Opcode::mod},    {ASS_MULT, Opcode::mult},
            {ASS_AND, Opcode::band},    {ASS_OR, Opcode::bor},     {ASS_XOR, Opcode::bxor},
            {ASS_LSHIFT, Opcode::blsh}, {ASS_RSHIFT, Opcode::brsh}};
        // The target is evaluated once and its index duplicated, one copy for the load and one for
        // the store, so a side effect in a subscript happens once.
        Symbol* entry = emitReference(e[0]);
        emit(position, Opcode::copy);
        emit(position, Opcode::load);
        emitValue(e[1]);
        emit(position, opcodes.at(kind));
        // Two negations reduce any nonzero result to 1, so a boolean cell holds 0 or 1: 6 becomes
        // 0, then 1.
        if (e[0].getType().is(BOOL)) {
            emit(position, Opcode::not_);
            emit(position, Opcode::not_);
        }
        emit(position, Opcode::store);
        return entry;
    }
    case INLINE_IF:
        return emitConditional(e);
    case COMMA:
        emitExpression(e[0]);
        // One pop suffices because the left side leaves a single word, be it an index or a scalar
        // value; a call without a result pushes a 0 for this reason.
        emit(position, Opcode::pop);
        return emitExpression(e[1]);
    case LIST:
        emitList(e);
        return nullptr;
    case SYNC:
        emitValue(e[0]);
        // The sign records which form the synchronisation has: an operand value of 4 is left as -4
        // for index 0 and as 4 otherwise.
        if (e.getIndex() == 0) emit(position, Opcode::uminus);
        return nullptr;
    case DIFF:
        // Each operand is loaded as a double, so the result is the difference of the clocks'
        // values, not of their numbers.
        emitDouble(e[0], true);
        emitDouble(e[1], true);
        emit(position, Opcode::doubleMinus);
        return nullptr;
    case FUNCALL:
    case FUNCALL_EXT:
        return emitCall(e);
    default:
        if (kind >= ABS_F && kind <= RANDOM_WEIBULL_F) {
            emitBuiltin(e);
            return nullptr;
        }
        break;
    }
    // Reached by kinds without any instruction; it is reported at the expression's position as an
    // error of the model.
    throw CompileError("$Cannot_build_expression", position);
}

// Pushes the index of a variable found through the current scope. A symbol the scope does not
// know, or no scope at all, is a compile error.
Symbol* Compiler::emitIdentifier(const expression_t& e) {
    Symbol* entry = currentScope ? currentScope->lookup(e.getSymbol()) : nullptr;
    if (!entry) throw CompileError("$Cannot_build_expression", e.getPosition());
    emit(e.getPosition(), Opcode::push, entry->getOffset());
    if (!entry->ref) return entry;
    // A reference's own cell holds the index of the variable it stands for. If cell 12 holds 40,
    // push 12 and load leave 40, and the first child describes what lies there. Returning the
    // reference's own entry would give callers the wrong size and type.
    emit(e.getPosition(), Opcode::load);
    if (!entry->getFirstChild()) throw Bug("Reference " + entry->name + " has no referenced entry");
    return entry->getFirstChild().get();
}

Symbol* Compiler::emitDot(const expression_t& e) {
    const position_t& position = e.getPosition();
    // A location test has no storage: loadL yields a value for the process, found by the text of
    // the expression with its brackets rewritten.
    if (e.getType().is(LOCATION_EXPR)) {
        const std::string name = processName(e[0]);
        Process* process = system->findProcess(name);
        if (!process) throw CompileError("$Cannot_build_expression", position);
        emit(position, Opcode::loadL, process->index);
        return nullptr;
    }
    Symbol* record = emitReference(e[0]);
    Symbol* field = record->findChild(e.getRecordIndex());
    if (!field) throw Bug("Problem in collectPossibleIndex()::DOT. Please report this.");
    // A field lies at a fixed offset from the index of its record, so the sum is the field's
    // index.
    emit(position, Opcode::push, field->offset);
    emit(position, Opcode::plus);
    // The field can itself be a reference, which is followed just as in emitIdentifier.
    if (!field->ref) return field;
    emit(position, Opcode::load);
    if (!field->getFirstChild()) throw Bug("Reference " + field->name + " has no referenced entry");
    return field->getFirstChild().get();
}

void Compiler::emitLogical(const expression_t& e) {
    const position_t& position = e.getPosition();
    switch (e.getKind()) {
    case AND: {
        emitValue(e[0]);
        emit(position, Opcode::copy);
        // The jump consumes the copy. If the left side is 0, the original 0 remains as the result
        // and the right side is never run; otherwise and_ combines both. Either path leaves one
        // word.
        const uint32_t jump = emitJump(position, Opcode::jmpz);
        emitValue(e[1]);
        emit(position, Opcode::and_);
        patch(jump, program->label());
        break;
    }
    case OR: {
        emitValue(e[0]);
        // Computes `a || b` as `!(!a && !b)`, which reuses the jump on zero. With a = 1 the
        // negation gives 0, the jump skips b, and the last not_ turns the 0 into 1.
        emit(position, Opcode::not_);
        emit(position, Opcode::copy);
        const uint32_t jump = emitJump(position, Opcode::jmpz);
        emitValue(e[1]);
        emit(position, Opcode::not_);
        emit(position, Opcode::and_);
        // Patched before the final not_, because both the short path and the full one still need
        // that negation.
        patch(jump, program->label());
        emit(position, Opcode::not_);
        break;
    }
    default:
        // Exclusive or depends on both sides, so there is no jump past the right one.
        emitValue(e[0]);
        emitValue(e[1]);
        emit(position, Opcode::xor_);
        break;
    }
}

void Compiler::emitEquality(const expression_t& e) {
    const position_t& position = e.getPosition();
    const type_t left = e[0].getType();
    const type_t right = e[1].getType();
    // One double is enough to compare both sides as doubles.
    if (left.is(DOUBLE) || right.is(DOUBLE)) {
        emitDouble(e[0], true);
        emitDouble(e[1], true);
        emit(position, Opcode::doubleEQ);
    } else if (left.isIntegral() || left.is(SCALAR) || left.is(STRING) || right.is(STRING)) {
        emitValue(e[0]);
        emitValue(e[1]);
        emit(position, Opcode::eq);
    } else {
        // What remains, such as records and arrays, is compared in storage through two indices.
        // Both sides must be references, and the left one sets the number of cells.
        Symbol* entry = emitReference(e[0]);
        emitReference(e[1]);
        emit(position, Opcode::compareN, entry->size);
    }
    if (e.getKind() == NEQ) emit(position, Opcode::not_);
}

// The target's index is pushed first and stays under the source. The store instructions leave it
// there, so the assignment is itself a reference to the target and `x = y = 3` works.
Symbol* Compiler::emitAssignment(const expression_t& e) {
    const position_t& position = e.getPosition();
    const expression_t& source = e[1];
    Symbol* target = emitReference(e[0]);
    const type_t t = e[0].getType();
    if (t.is(INT) || t.is(SCALAR) || t.is(CLOCK) || t.is(DOUBLE) || t.is(STRING)) {
        const type_t s = source.getType();
        // A source that names a clock leaves its number: a double target needs the value read
        // through clockLoad, while a clock target takes the number for clockCopy. The flag tells
        // the system that such copies occur.
        if (isClockValued(source)) {
            emitValue(source);
            if (t.is(DOUBLE)) {
                emit(position, Opcode::clockLoad);
                emit(position, Opcode::doubleStore);
            } else {
                system->clockCopies = true;
                emit(position, Opcode::clockCopy);
            }
        } else if (s.is(CLOCK) || s.is(DIFF) || s.is(DOUBLE)) {
            // A computed source, such as a clock difference, is already a double and needs no
            // conversion; the target's type alone decides how it is stored.
            emitDouble(source, false);
            emit(position, t.is(CLOCK) ? Opcode::clockStore : Opcode::doubleStore);
        } else if (!t.is(STRING)) {
            emitValue(source);
            emit(position, Opcode::store);
        }
    } else if (t.is(BOOL)) {
        emitValue(source);
        // An integer source such as 6 is reduced to 1, as the cell of a boolean holds 0 or 1.
        if (!source.getType().is(BOOL)) {
            emit(position, Opcode::not_);
            emit(position, Opcode::not_);
        }
        emit(position, Opcode::store);
    } else if (t.is(RECORD) || t.is(ARRAY)) {
        const type_t u = t.stripArray();
        const bool clock = u.is(CLOCK);
        const bool floating = u.is(DOUBLE);
        const bool text = u.is(STRING);
        // An entry means the source lies in storage and is copied from index to index. Null means
        // its values, for example those of a list, are on the stack above the target's index, and
        // the store forms take them from there.
        if (emitExpression(source)) {
            if (clock) {
                emit(position, Opcode::clockCopyN, target->size);
            } else if (floating) {
                emit(position, Opcode::doubleAssignN, target->size);
            } else if (!text) {
                emit(position, Opcode::assignN, target->size);
            }
        } else {
            if (clock) {
                emit(position, Opcode::clockStoreN, target->size);
            } else if (floating) {
                emit(position, Opcode::doubleStoreN, target->size);
            } else if (!text) {
                emit(position, Opcode::storeN, target->size);
            }
        }
    } else {
        throw Bug("Not supported");
    }
    return target;
}

// Both branches must leave the same kind of result. If both are storage the index is passed on; if
// only one is, that branch loads its cell so that both yield a value.
Symbol* Compiler::emitConditional(const expression_t& e) {
    const position_t& position = e.getPosition();
    emitValue(e[0]);
    const uint32_t toFalse = emitJump(position, Opcode::jmpz);
    Symbol* first = emitExpression(e[1]);
    // What ends the first branch depends on the second, which is not compiled yet. Three words are
    // held open: one for a possible load and two for a jump with its target.
    const uint32_t join = program->reserve(position, 3);
    patch(toFalse, program->label());
    Symbol* second = emitExpression(e[2]);
    auto loadOf = [](Symbol* entry) { return entry->type.is(DOUBLE) ? Opcode::doubleLoad : Opcode::load; };
    // For `b ? 3 : x` the load belongs to the second branch, so it must be emitted before end is
    // taken; otherwise the first branch would jump into it.
    if (!first && second) emit(position, loadOf(second));
    const uint32_t end = program->label();
    if (first && !second) {
        // For `b ? x : 3` the reserved words become a load of x followed by the jump over the
        // second branch.
        program->setOpcode(join, loadOf(first));
        program->setOpcode(join + 1, Opcode::jmp);
        program->setWord(join + 2, static_cast<int32_t>(end));
        return nullptr;
    }
    program->setOpcode(join, Opcode::jmp);
    program->setWord(join + 1, static_cast<int32_t>(end));
    // Nothing runs this word, since the jump before it leaves and the false branch starts after
    // it, but it must hold a valid opcode.
    program->setOpcode(join + 2, Opcode::nop);
    return first && second ? first : nullptr;
}

void Compiler::emitList(const expression_t& e) {
    const type_t type = e.getType();
    if (type.strip().getKind() == ARRAY) {
        const auto [lower, upper] = evaluateRange(type.getArraySize());
        // The bounds are inclusive, so a range of 0 to 2 needs three elements; the sum is done in
        // 64 bits to avoid overflow.
        if (int64_t{upper} - lower + 1 != int64_t{e.getSize()})
            throw CompileError("$Wrong_number_of_elements_in_array_initialiser", e.getPosition());
    }
    // Elements are left in order, first one deepest. A nested list comes back here through
    // emitExpression, so the values of a multidimensional array form one flat sequence for the
    // storing instruction.
    for (uint32_t i = 0; i < e.getSize(); ++i) {
        if (isDoubleValued(e[i])) {
            emitDouble(e[i], true);
        } else {
            emitValue(e[i]);
        }
    }
}

// Pushes the operands left to right in the form the instruction expects, mostly doubles, then the
// instruction. Each builtin also marks the system as having builtin calls.
void Compiler::emitBuiltin(const expression_t& e) {
    const position_t& position = e.getPosition();
    const kind_t kind = e.getKind();
    system->builtinCalls = true;
    switch (kind) {
    case ABS_F:
        // The absolute value is an integer operation, so its operand is not converted to a double.
        emitValue(e[0]);
        emit(position, Opcode::abs);
        return;
    case FMOD_F:
    case FMAX_F:
    case FMIN_F:
    case FDIM_F:
    case HYPOT_F:
    case ATAN2_F:
    case NEXTAFTER_F:
    case COPYSIGN_F:
    case RANDOM_ARCSINE_F:
    case RANDOM_BETA_F:
    case RANDOM_GAMMA_F:
    case RANDOM_NORMAL_F:
    case RANDOM_WEIBULL_F: {
        static const std::map<kind_t, Opcode> opcodes = {{FMOD_F, Opcode::doubleFMod},
                                                         {FMAX_F, Opcode::doubleFMax},
                                                         {FMIN_F, Opcode::doubleFMin},
                                                         {FDIM_F, Opcode::doubleFDim},
                                                         {HYPOT_F, Opcode::doubleHypot},
                                                         {ATAN2_F, Opcode::doubleATan2},
                                                         {NEXTAFTER_F, Opcode::doubleNextAfter},
                                                         {COPYSIGN_F, Opcode::doubleCopySign},
                                                         {RANDOM_ARCSINE_F, Opcode::doubleRandomArcsine},
                                                         {RANDOM_BETA_F, Opcode::doubleRandomBeta},
                                                         {RANDOM_GAMMA_F, Opcode::doubleRandomGamma},
                                                         {RANDOM_NORMAL_F, Opcode::doubleRandomNormal},
                                                         {RANDOM_WEIBULL_F, Opcode::doubleRandomWeibull}};
        emitDouble(e[0], true);
        emitDouble(e[1], true);
        emit(position, opcodes.at(kind));
        return;
    }
    case FMA_F:
    case RANDOM_TRI_F:
        emitDouble(e[0], true);
        emitDouble(e[1], true);
        emitDouble(e[2], true);
        emit(position, kind == FMA_F ? Opcode::doubleFMA : Opcode::doubleRandomTri);
        return;
    case POW_F:
        emitDouble(e[0], true);
        // An integral exponent stays an integer and selects its own instruction, while the base is
        // always a double.
        if (integral(e[1])) {
            emitValue(e[1]);
            emit(position, Opcode::doublePowInt);
        } else {
            emitDouble(e[1], true);
            emit(position, Opcode::doublePow);
        }
        return;
    case LDEXP_F:
        emitDouble(e[0], true);
        // The second operand is the integer power of two and must not be converted.
        emitValue(e[1]);
        emit(position, Opcode::doubleLDExp);
        return;
    case ISUNORDERED_F:
        // Two doubles when both are given; the grammar may give one, compared with itself.
        emitDouble(e[0], true);
        // Comparing a value with itself is unordered exactly when it is NaN.
        emitDouble(e.getSize() > 1 ? e[1] : e[0], true);
        emit(position, Opcode::doubleIsUnordered);
        return;
    default:
        // One double operand: the mathematical functions, rounding, classification, random and
        // random_poisson.
        emitDouble(e[0], true);
        emit(position, builtinOpcode(kind));
        return;
    }
}

Symbol* Compiler::emitPlainTest(const expression_t& e, bool& emitted) {
    emitted = true;
    if (plainTest == PlainTest::Outside) {
        // The outermost plain test is classified once, and the choice holds for everything
        // compiled inside it. Entering emitExpression again cannot loop, because the state is no
        // longer Outside: under Code this function is not called, under Constraints it continues
        // below.
        plainTest = convexClockTest(e) ? PlainTest::Constraints : PlainTest::Code;
        // Puts the state back when this frame ends, so the next operand of a surrounding
        // conjunction is classified afresh.
        const ScopeGuard leave([&] { plainTest = PlainTest::Outside; });
        return emitExpression(e);
    }
    // The clock guard narrows a window of delays by these comparisons, which the values now must not close.
    const kind_t kind = e.getKind();
    if ((kind == LT || kind == LE || kind == GE || kind == GT || kind == EQ) && linearComparison(e)) {
        emitClockComparison(e);
        return nullptr;
    }
    // A negated bound is the opposite bound: a delay window takes every constraint as holding, which its
    // negation would not.
    static const std::map<kind_t, kind_t> opposite = {{LT, GE}, {LE, GT}, {GE, LT}, {GT, LE}};
    // `!(x < 5)` is emitted as `x >= 5`. EQ is missing from the table since its negation is not a
    // single bound.
    const auto flipped = kind == NOT ? opposite.find(e[0].getKind()) : opposite.end();
    if (flipped != opposite.end() && linearComparison(e[0])) {
        emitClockComparison(expression_t::createBinary(flipped->second, e[0][0], e[0][1], e[0].getPosition(),
                                                       e[0].getType()));
        return nullptr;
    }
    // Nothing has been appended at this point, so the caller can compile the expression in the
    // usual way.
    emitted = false;
    return nullptr;
}

bool Compiler::instanceClockEquality(const expression_t& e) const {
    // The typing makes a (dis)equality of two clocks or of a clock and a double a plain boolean, which
    // would compare clock numbers or miss the instants at which it changes.
    const kind_t kind = e.getKind();
    return !dynamicBindings.empty() && (kind == EQ || kind == NEQ) && e.getType().isIntegral() &&
           linearComparison(e);
}

void Compiler::emitClockTest(const expression_t& e) {
    // Instances of dynamic templates live only in concrete runs, where a clock constraint is a test of
    // the clocks' values that a negation keeps exact: an inequality is the negated equality there.
    const kind_t kind = e.getKind();
    // Builds the equality from the same operands and negates its result. Without a bound instance,
    // NEQ and NOT fall through to emitClockComparison, which throws.
    if (!dynamicBindings.empty() && kind == NEQ) {
        emitClockComparison(expression_t::createBinary(EQ, e[0], e[1], e.getPosition(), e.getType()));
        emit(e.getPosition(), Opcode::not_);
    } else if (!dynamicBindings.empty() && kind == NOT) {
        // The operand goes back through emitExpression, so a constraint under the negation is
        // still compiled as one.
        emitValue(e[0]);
        emit(e.getPosition(), Opcode::not_);
    } else {
        emitClockComparison(e);
    }
}

// Brings a comparison into the form first - second < bound or <= bound. An upper bound fits
// directly; a lower bound swaps the clocks and negates the bound, so `x - y >= 5` becomes `y - x
// <= -5`.
void Compiler::emitClockComparison(const expression_t& e) {
    const kind_t kind = e.getKind();
    if (kind != LT && kind != LE && kind != GE && kind != GT && kind != EQ)
        throw Bug((boost::format("Cannot normalise %1%") % e.str()).str());
    ClockDecomposition d;
    decomposeComparison(d, e);
    switch (kind) {
    case LT:
    case LE:
        emitClockConstraint(d.first, d.second, false, d.bound, kind == LT);
        break;
    case GE:
    case GT:
        emitClockConstraint(d.second, d.first, true, d.bound, kind == GT);
        break;
    default:
        // An equality is two constraints: `x == 3` becomes x - 0 <= 3 and 0 - x <= -3, joined by
        // and_.
        emitClockConstraint(d.first, d.second, false, d.bound, false);
        emitClockConstraint(d.second, d.first, true, d.bound, false);
        emit(none, Opcode::and_);
        break;
    }
}

// Pushes first, second and bound, in that order, then the constraint instruction. A missing clock
// is pushed as number 0, so a bound on a single clock has the same form as one on a difference.
void Compiler::emitClockConstraint(const expression_t& first, const expression_t& second, bool negate,
                                   const expression_t& bound, bool strict) {
    if (first.empty()) {
        emit(none, Opcode::push, 0);
    } else {
        emitValue(first);
    }
    if (second.empty()) {
        emit(none, Opcode::push, 0);
    } else {
        emitValue(second);
    }
    Opcode op = Opcode::cexpr;
    // No bound means 0, which needs no negation.
    if (bound.empty()) {
        emit(none, Opcode::push, 0);
    } else if (bound.getType().is(DOUBLE)) {
        emitDouble(bound, true);
        if (negate) emit(none, Opcode::doubleNeg);
        // The instruction must match the kind of bound on the stack, so a double bound switches to
        // the floating variant.
        op = Opcode::cdexpr;
    } else {
        emitValue(bound);
        if (negate) emit(none, Opcode::uminus);
    }
    // The operand word is 1 for a strict comparison and 0 when the bound itself is allowed.
    emit(none, op, strict ? 1 : 0);
}

void Compiler::emitLocalInitialisation(Symbol* entry, const expression_t& x) {
    const position_t& position = x.getPosition();
    emit(position, Opcode::push, entry->getOffset());
    // The element type decides, so arrays of doubles are also initialised with the floating
    // instructions; an integer initialiser of a double is converted.
    if (entry->type.stripArray().is(DOUBLE)) {
        emitDouble(x, true);
        emit(position, Opcode::doubleStoreN, entry->size);
    } else {
        emitValue(x);
        if (entry->type.is(BOOL) && !x.getType().is(BOOL)) {
            emit(position, Opcode::not_);
            emit(position, Opcode::not_);
        }
        emit(position, Opcode::storeN, entry->size);
    }
    // An initialisation has no result: the index left by the store is dropped, so the stack is as
    // it was before.
    emit(position, Opcode::pop);
}

// Appends e's code to the shared program and wraps it as an expression that starts at its first
// word. The start must be read before anything is emitted, and the halt keeps execution from
// running on into whatever is appended next.
ExpressionPtr Compiler::compileProgramExpression(const expression_t& x) {
    const uint32_t start = program->label();
    emitExpression(x);
    emit(x.getPosition(), Opcode::halt);
    IntervalSet<int32_t> reads;
    IntervalSet<int32_t> writes;
    // The indices read and written come from the expression itself, not from the emitted code, and
    // are stored with it.
    analyser->collectReads(x, reads);
    analyser->collectWrites(x, writes);
    if (compilerSwitches().compileOnly) {
        // One line per expression: start, reads, writes and text, for example `120:2,3:5:x = a +
        // b`.
        dumpState().expressions += std::to_string(start) + ":" + listMembers(reads) + ":" +
                                   listMembers(writes) + ":" + x.str() + "\n";
    }
    ExpressionPtr result = ProgramExpression::create(*program, start, reads, writes);
    refreshDynamicEvaluations();
    return result;
}
