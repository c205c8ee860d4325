// User functions, the statements of their bodies, the life-cycle hooks and
// external functions.

#include <algorithm>
#include <array>
#include <limits>

#include "common/exceptions.h"
#include "compiler/compiler.h"
#include "model/document.h"
#include "model/statement.h"
#include "runtime/readwrite.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/compile_error.h"
#include "vm/ffi.h"
#include "vm/program.h"

using namespace ZOLT;

namespace {

// Emits the code of functions and gathers what each one reads and writes. compileFunction first
// sets up the entry constant, the return variable and the places of parameters and locals, since
// CompilerVisitor looks these up in the function's scope while it emits the body. Effects are
// collected before the old scope returns, and a function with one of the names below then goes to
// registerHook. That method compiles a call to it, rejects constructors and destructors that touch
// state, and appends the call to the system's list for that hook.
const std::array<const char*, 4> hookNames = {"__ON_CONSTRUCT__", "__ON_DESTRUCT__", "__ON_BEGIN__",
                                              "__ON_END__"};

// Gathers variable numbers as an interval set, so that registerHook can test them for overlap with
// what a hook touches. With skipInternal, hidden meta variables are left out.
IntervalSet<int32_t> numbersOf(const std::vector<Variable*>& variables, bool skipInternal) {
    IntervalSet<int32_t> set;
    for (Variable* v : variables) {
        if (skipInternal) {
            // Integer and floating-point meta variables are separate classes, so each needs its
            // own cast.
            if (auto* meta = dynamic_cast<SystemMetaVariable*>(v); meta && meta->hidden) continue;
            if (auto* meta = dynamic_cast<SystemMetaFPVariable*>(v); meta && meta->hidden) continue;
        }
        addInterval(set, v->number, v->number);
    }
    return set;
}

// The loop variables of the ranged iterations of a body.
class LoopVariables : public AbstractStatementVisitor {
public:
    // The base visitor's own handling still runs after the symbol is recorded; returning directly
    // would cut the traversal short here.
    int32_t visitIterationStatement(IterationStatement* stat) override {
        symbols.insert(stat->symbol);
        return AbstractStatementVisitor::visitIterationStatement(stat);
    }
    // compileFunction looks here to tell loop variables from the other children of the function's
    // entry.
    symbol_set_t symbols;
};

} // namespace

// Emits the code of one statement of a function body per visit.
class CompilerVisitor : public StatementVisitor {
public:
    explicit CompilerVisitor(Compiler& compiler) : compiler(compiler), program(*compiler.program) {}

    int32_t visitEmptyStatement(EmptyStatement*) override { return 0; }

    int32_t visitExprStatement(ExprStatement* stat) override {
        // With no expression there is no value either, so the pop must be skipped too.
        if (stat->expr.empty()) return 0;
        compiler.emitExpression(stat->expr);
        program.emit(stat->expr.getPosition(), Opcode::pop);
        return 0;
    }

    int32_t visitAssertStatement(AssertStatement* stat) override {
        compiler.emitValue(stat->expr);
        program.emit(stat->expr.getPosition(), Opcode::assert_);
        return 0;
    }

    // Order of the code: init, condition, jump out if zero, body, step, jump back to the
    // condition.
    int32_t visitForStatement(ForStatement* stat) override {
        if (!stat->init.empty()) {
            compiler.emitExpression(stat->init);
            program.emit(stat->init.getPosition(), Opcode::pop);
        }
        // Taken after the init code, so that the jump back does not run it again.
        const uint32_t loop = program.label();
        // An absent condition is true: the loop runs until a return leaves it.
        uint32_t exit = 0;
        const bool tested = !stat->cond.empty();
        if (tested) {
            compiler.emitValue(stat->cond);
            exit = jump(stat->cond.getPosition(), Opcode::jmpz);
        }
        stat->body->accept(this);
        const position_t stepPosition = stat->step.empty() ? position_t() : stat->step.getPosition();
        if (!stat->step.empty()) {
            compiler.emitExpression(stat->step);
            program.emit(stepPosition, Opcode::pop);
        }
        program.label();
        program.emit(stepPosition, Opcode::jmp, static_cast<int32_t>(loop));
        // Patched after the backward jump is emitted, so that a false condition lands behind the
        // whole loop. Without a condition there is no jump to patch, and exit is still 0.
        if (tested) patch(exit);
        return 0;
    }

    // Counts from lo to hi with the test after the body. For the range 2 to 4 the body runs with
    // 2, 3 and 4; the sums tested are -2, -1 and 0, and the zero leaves the loop. The variable is
    // therefore not incremented past hi, which matters when hi is the largest int32_t.
    int32_t visitIterationStatement(IterationStatement* stat) override {
        const auto range = stat->symbol.getType();
        const auto [lowerBound, upperBound] = range.getRange();
        const int32_t lo = compiler.evaluateConstant(lowerBound);
        const int32_t hi = compiler.evaluateConstant(upperBound);
        // The test comes after the body, so an empty range must be caught here or the body would
        // run once. compileFunction likewise gives the variable of such a loop a place of its own.
        if (lo > hi) return 0;
        // compileFunction has given the variable its offset before the visitor runs; a missing
        // entry is an internal error.
        Symbol* entry = compiler.currentScope->lookup(stat->symbol);
        if (!entry) throw Bug("The loop variable " + stat->symbol.getName() + " has no entry");
        const int32_t g = entry->getOffset();
        const position_t none;
        program.emit(none, Opcode::push, g);
        program.emit(none, Opcode::push, lo);
        program.emit(none, Opcode::store);
        const uint32_t loop = program.label();
        stat->body->accept(this);
        // No address is pushed for this load. It takes the one left on the stack by the store or,
        // on later rounds, by the increment, so the code of the body must leave the stack as it
        // found it.
        program.emit(none, Opcode::load);
        // Pushes -hi, so that the sum is zero exactly when the variable equals hi. The negation is
        // done unsigned because negating the smallest int32_t would overflow as a signed
        // operation.
        program.emit(none, Opcode::push, static_cast<int32_t>(0u - static_cast<uint32_t>(hi)));
        program.emit(none, Opcode::plus);
        const uint32_t exit = jump(none, Opcode::jmpz);
        program.emit(none, Opcode::push, g);
        program.emit(none, Opcode::push, 1);
        program.emit(none, Opcode::increment);
        program.label();
        program.emit(none, Opcode::jmp, static_cast<int32_t>(loop));
        patch(exit);
        return 0;
    }

    int32_t visitWhileStatement(WhileStatement* stat) override {
        const position_t& position = stat->cond.getPosition();
        // The label stands before the condition, so each round evaluates it again.
        const uint32_t loop = program.label();
        compiler.emitValue(stat->cond);
        const uint32_t exit = jump(position, Opcode::jmpz);
        stat->body->accept(this);
        program.label();
        program.emit(position, Opcode::jmp, static_cast<int32_t>(loop));
        patch(exit);
        return 0;
    }

    int32_t visitDoWhileStatement(DoWhileStatement* stat) override {
        const position_t& position = stat->cond.getPosition();
        const uint32_t loop = program.label();
        stat->body->accept(this);
        compiler.emitValue(stat->cond);
        // The jump is taken on zero, so the condition is inverted to loop while it holds: a
        // condition of 1 becomes 0 and jumps back, a condition of 0 becomes 1 and falls through.
        program.emit(position, Opcode::not_);
        program.label();
        program.emit(position, Opcode::jmpz, static_cast<int32_t>(loop));
        return 0;
    }

    int32_t visitBlockStatement(BlockStatement* stat) override {
        for (const symbol_t& symbol : stat->frame) {
            Symbol* entry = compiler.currentScope->lookup(symbol);
            // Symbols without an entry in this scope, or whose entry is not marked as having an
            // expression, get no initialisation code.
            if (!entry || !entry->hasExpression) continue;
            expression_t initialiser = entry->expression;
            // A marked entry may still carry an empty expression; the compiler then supplies the
            // default one.
            if (initialiser.empty()) initialiser = compiler.defaultInitialiser(entry);
            // Initialisation belongs to the block's own code, ahead of its statements, so a block
            // inside a loop sets its locals again in each round.
            compiler.emitLocalInitialisation(entry, initialiser);
        }
        for (auto& statement : stat->stats) statement->accept(this);
        return 0;
    }

    int32_t visitSwitchStatement(SwitchStatement*) override { throw Bug("Not implemented"); }
    int32_t visitCaseStatement(CaseStatement*) override { throw Bug("Not implemented"); }
    int32_t visitDefaultStatement(DefaultStatement*) override { throw Bug("Not implemented"); }
    int32_t visitBreakStatement(BreakStatement*) override { throw Bug("Not implemented"); }
    int32_t visitContinueStatement(ContinueStatement*) override { throw Bug("Not implemented"); }

    int32_t visitIfStatement(IfStatement* stat) override {
        const position_t& position = stat->cond.getPosition();
        compiler.emitValue(stat->cond);
        const uint32_t toElse = jump(position, Opcode::jmpz);
        stat->trueCase->accept(this);
        if (stat->falseCase) {
            // Ends the true case by skipping the else part. It must be emitted before toElse is
            // patched, or a false condition would land on this jump and skip the else part as
            // well.
            const uint32_t toEnd = jump(position, Opcode::jmp);
            patch(toElse);
            stat->falseCase->accept(this);
            patch(toEnd);
        } else {
            patch(toElse);
        }
        return 0;
    }

    int32_t visitReturnStatement(ReturnStatement* stat) override {
        const expression_t& e = stat->value;
        if (!e.empty()) {
            const position_t& position = e.getPosition();
            // The address of the return variable goes on the stack before the value, the order in
            // which the stores below expect them. A return without a value emits just the return
            // instruction.
            program.emit(position, Opcode::lid, compiler.currentScope->returnVariable);
            // Clock values are emitted and stored as doubles, so they are handled before the
            // choice between integer and floating stores.
            if (Compiler::isClockValued(e)) {
                compiler.emitDouble(e, false);
                program.emit(position, Opcode::doubleStore);
            } else {
                const bool floating = Compiler::isDoubleValued(e);
                // A returned symbol means the value lies in storage of several cells, and
                // storage->size of them are copied. A null result means a single value on the
                // stack.
                if (Symbol* storage = compiler.emitExpression(e)) {
                    program.emit(position, floating ? Opcode::doubleAssignN : Opcode::assignN, storage->size);
                } else {
                    program.emit(position, floating ? Opcode::doubleStore : Opcode::store);
                }
            }
        }
        program.emit(position_t(), Opcode::return_);
        return 0;
    }

private:
    // Emits a jump with a target of 0 and returns the address of the instruction, to be handed to
    // patch once the target is known.
    uint32_t jump(const position_t& position, Opcode op) {
        const uint32_t at = program.label();
        program.emit(position, op, 0);
        return at;
    }

    // Makes the jump lead to the next instruction to be emitted, so call it exactly when the code
    // has reached the target. The operand follows the opcode: a jump at word 10 has its target
    // written to word 11.
    void patch(uint32_t at) { program.setWord(at + 1, static_cast<int32_t>(program.label())); }

    Compiler& compiler;
    Program& program;
};

// Compiles one function, internal or external. Names of its variables start with the prefix, and
// dynamic is passed on wherever variables are created or counted.
void Compiler::compileFunction(Symbol* entry, bool dynamic, const std::string& prefix) {
    auto* function = static_cast<function_t*>(entry->declaration);
    if (!function) throw Bug("Function " + entry->name + " has no declaration");
    const bool external = entry->type.is(EXTERNAL_FUNCTION);
    int32_t value;
    FFIFunction* ffi = nullptr;
    if (external) {
        auto* body = dynamic_cast<ExternalBlockStatement*>(function->body.get());
        auto prepared = std::make_unique<FFIFunction>(entry->type, body ? body->entry : nullptr, *this);
        // The raw pointer is kept because ownership moves to the program on the next line, while
        // the result and parameter variables are filled in further down.
        ffi = prepared.get();
        value = program->addExternalFunction(std::move(prepared));
    } else {
        value = static_cast<int32_t>(program->label());
    }
    // The function's offset is the number of a constant, not the code address itself. The constant
    // holds the address for an internal function and the index given by the program for an
    // external one.
    VariablePtr constant = system->addConstantVariable(value, dynamic);
    entry->setOffset(constant->number);
    // Read before the variable is added: the count so far is the index the new one gets, so with
    // 12 variables present it is 12.
    entry->returnVariable = variableCount(dynamic);
    VariablePtr result = system->addSystemMetaVariable("return", true, std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max(), 0, dynamic);
    if (ffi) ffi->resultVariable = result;
    LoopVariables loops;
    if (!external && function->body) function->body->accept(&loops);
    size_t parameterIndex = 0;
    for (Symbol* parameter = entry->getFirstChild() ? entry->getFirstChild()->getNextSibling().get()
                                                    : nullptr;
         parameter; parameter = parameter->getNextSibling().get()) {
        // The walk also meets locals and loop variables, not just parameters.
        if (!parameter->declaration) parameter->isParameter = true;
        if (loops.symbols.count(parameter->getSymbol()) && parameter->type.is(RANGE)) {
            // A loop over an empty range runs never and emits no code; its variable still needs a place.
            const auto [lo, hi] = evaluateRange(parameter->type);
            // For a range of 3 to 1 the variable gets one cell with 3 as both bounds and as
            // initial value. visitIterationStatement emits nothing for the same range, so the cell
            // is not used by the loop.
            if (hi < lo) {
                parameter->setOffset(variableCount(dynamic));
                system->addSystemMetaVariable(prefix + entry->name + "::" + parameter->name, true, lo, lo, lo,
                                              dynamic);
                parameter->size = 1;
                ++parameterIndex;
                continue;
            }
        }
        allocateVariables(prefix + entry->name + "::", parameter, dynamic);
        if (ffi && parameterIndex < ffi->descriptors.size())
            ffi->descriptors[parameterIndex].variable = getVariable(variableCount(dynamic) - 1);
        ++parameterIndex;
    }
    FunctionEffects& effects = functionEffects[entry->name];
    if (!external) {
        SymbolPtr previous = currentScope;
        // The visitor and the lookups of the effects below resolve names in the function's scope,
        // so the previous one is put back after both.
        setScope(entry);
        CompilerVisitor visitor(*this);
        function->body->accept(&visitor);
        // The symbols the body depends on are turned into cells by the analyser. A symbol that
        // cannot be found from this scope adds nothing.
        for (const symbol_t& read : function->depends) {
            if (Symbol* found = currentScope->lookup(read))
                unionIntervals(effects.reads, analyser->getPossibleCells(
                                                  expression_t::createIdentifier(found->getSymbol())));
        }
        for (const symbol_t& written : function->changes) {
            if (Symbol* found = currentScope->lookup(written))
                unionIntervals(effects.writes, analyser->getPossibleCells(
                                                   expression_t::createIdentifier(found->getSymbol())));
        }
        setScope(previous.get());
        // Every body ends in a return, also a non-void one whose last path has
        // none.
        program->emit(position_t(), Opcode::return_);
    }
    // Runs after the offset is set and the body is emitted, since registerHook compiles a call to
    // this very function.
    for (const char* hook : hookNames) {
        if (entry->name == hook) registerHook(entry, external);
    }
    auto it = functionEffects.find(entry->name);
    if (it != functionEffects.end()) {
        // Functions without effects are not kept in the table, so a missing entry stands for no
        // reads and no writes. Other entries are also stored under the prefixed name.
        if (it->second.reads.empty() && it->second.writes.empty()) {
            functionEffects.erase(it);
        } else if (!prefix.empty()) {
            functionEffects[prefix + entry->name] = it->second;
        }
    }
}

// Checks the signature of a hook and files a compiled call to it. The return type is element 0 of
// the function type, so a size above 1 means that it takes parameters.
void Compiler::registerHook(Symbol* entry, bool external) {
    const type_t function = entry->type.strip();
    if (!function[0].is(VOID_TYPE))
        throw CompileError("$Initializer_and_deinitializers_must_be_void", position_t());
    if (function.size() > 1)
        throw CompileError("$Initializer_and_deinitializers_must_not_accept_arguments", position_t());
    const expression_t call = expression_t::createNary(external ? FUNCALL_EXT : FUNCALL,
                                                       {expression_t::createIdentifier(entry->getSymbol())},
                                                       position_t(), function[0]);
    ExpressionPtr compiled = compileProgramExpression(call);
    const std::string& name = entry->name;
    // Begin and end hooks skip this check and may read and write state.
    if (name == "__ON_CONSTRUCT__" || name == "__ON_DESTRUCT__") {
        ReadWriteVisitor visitor(system.get());
        compiled->accept(visitor);
        IntervalSet<int32_t> state = numbersOf(system->integerVariables, false);
        unionIntervals(state, numbersOf(system->dynamicIntegerVariables, false));
        unionIntervals(state, numbersOf(system->doubleVariables, false));
        unionIntervals(state, numbersOf(system->dynamicDoubleVariables, false));
        // Hidden meta variables are left out of the state here, so a constructor or destructor may
        // use them.
        unionIntervals(state, numbersOf(system->metaVariables, true));
        // Clocks are kept in a set of their own because the visitor reports them apart from the
        // variables. A clock and a variable with equal numbers must not count as an overlap.
        IntervalSet<int32_t> clocks = numbersOf(system->clocks, false);
        unionIntervals(clocks, numbersOf(system->hybridClocks, false));
        unionIntervals(clocks, numbersOf(system->dynamicClocks, false));
        // A single overlap, read or write, is enough to reject the hook.
        const bool touchesState = intervalsIntersect(visitor.getReadVariables(), state) ||
                                  intervalsIntersect(visitor.getWrittenVariables(), state) ||
                                  intervalsIntersect(visitor.getReadClocks(), clocks) ||
                                  intervalsIntersect(visitor.getWrittenClocks(), clocks);
        if (touchesState)
            throw CompileError("$Constructor_and_destructor_must_not_read_or_write_state_variables",
                               position_t());
    }
    if (name == "__ON_CONSTRUCT__") {
        system->constructHooks.push_back(compiled);
    } else if (name == "__ON_DESTRUCT__") {
        system->destructHooks.push_back(compiled);
    } else if (name == "__ON_BEGIN__") {
        system->beginHooks.push_back(compiled);
    } else {
        system->endHooks.push_back(compiled);
    }
}
