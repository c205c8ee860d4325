// Quantifiers in code: static ones unrolled over their range, dynamic ones as loops over the live
// instances of a dynamic template, and the other forms over dynamic templates.

#include <limits>

#include "common/exceptions.h"
#include "compiler/compiler.h"
#include "model/document.h"
#include "runtime/model.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/compile_error.h"
#include "vm/program.h"

using namespace ZOLT;

// Each name has a stack of bindings, so an inner quantifier that reuses a name hides the outer one
// until popBinding takes it off again.
void Compiler::pushBinding(const std::string& name, DynamicBinding value) {
    dynamicBindings[name].push_back(value);
}

void Compiler::popBinding(const std::string& name) {
    auto it = dynamicBindings.find(name);
    if (it == dynamicBindings.end()) return;
    it->second.pop_back();
    // Empty stacks are erased, so a name is in the map only while some quantifier binds it.
    if (it->second.empty()) dynamicBindings.erase(it);
}

// Answers the innermost binding of the name, or a compile error at the node if there is none. The
// reference points into a vector, so it must not be kept across a pushBinding or popBinding of
// that name.
DynamicBinding& Compiler::binding(const expression_t& node, const std::string& name) {
    auto it = dynamicBindings.find(name);
    if (it == dynamicBindings.end() || it->second.empty())
        throw CompileError("$Cannot_build_expression", node.getPosition());
    return it->second.back();
}

namespace {

// Whether every copy of `body` answers alike: it does not read `bound`, and nothing in it draws random
// numbers, calls a function (which may), writes, or adds variables per copy (dynamic forms, MITL).
bool copiesAlike(const expression_t& body, const symbol_t& bound, uint64_t& nodes) {
    if (body.empty()) return true;
    ++nodes;
    const kind_t kind = body.getKind();
    if (kind == IDENTIFIER && body.getSymbol() == bound) return false;
    // Kinds are tested as ranges, so this depends on the order of the enumerators in kind_t; a
    // kind added inside one of these ranges is caught as well.
    if ((kind >= RANDOM_F && kind <= RANDOM_WEIBULL_F) || (kind >= ASSIGN && kind <= ASS_RSHIFT) ||
        (kind >= POST_INCREMENT && kind <= PRE_DECREMENT) || kind == FUNCALL || kind == FUNCALL_EXT ||
        (kind >= MITL_FORMULA && kind <= MITL_FORALL) || (kind >= SPAWN && kind <= DYNAMIC_SUM_TYPE))
        return false;
    bool alike = true;
    // The recursive call stands before `&& alike` on purpose: siblings after a failing child are
    // still counted, and expansionRange bases its size estimate on that count.
    for (uint32_t i = 0; i < body.getSize(); ++i) alike = copiesAlike(body[i], bound, nodes) && alike;
    return alike;
}

} // namespace

// Decides which values the unrolling covers. An empty range is passed on as it is, and
// emitStaticQuantifier then answers the neutral value.
Compiler::ExpansionRange Compiler::expansionRange(const expression_t& e) {
    const symbol_t bound = e[0].getSymbol();
    const auto [lo, hi] = evaluateRange(bound.getType());
    if (lo > hi) return {lo, hi};
    uint64_t nodes = 0;
    // If the copies answer alike, one is enough: a body without the bound variable over [0,9]
    // gives {0, 0, true}. A sum is left out because the number of copies matters there: ten copies
    // of 2 add up to 20.
    if (copiesAlike(e[1], bound, nodes) && e.getKind() != SUM) return {lo, lo, hi > lo};
    const auto copies = static_cast<uint64_t>(int64_t{hi} - lo + 1);
    // Asks for room before anything is copied, counting the body's nodes plus two more per copy.
    requireRoom(copies, (nodes + 2) * kBytesPerCopiedNode, e.getPosition());
    return {lo, hi};
}

void Compiler::emitStaticQuantifier(const expression_t& e) {
    const position_t& position = e.getPosition();
    const symbol_t bound = e[0].getSymbol();
    const auto [lo, hi, cut] = expansionRange(e);
    // Builds the copy of the body for one value; the bound variable is gone from it, so no
    // variable is needed at run time.
    auto body = [&](int64_t v) { return substituteSymbol(e[1], bound, static_cast<int32_t>(v)); };
    switch (e.getKind()) {
    case FORALL:
    case EXISTS: {
        const bool forall = e.getKind() == FORALL;
        if (lo > hi) {
            // Over an empty range a universal quantifier holds and an existential one does not.
            emit(position, Opcode::push, forall ? 1 : 0);
            return;
        }
        std::vector<uint32_t> shortCuts;
        // Each copy but the last jumps out as soon as it settles the answer. For an existential
        // quantifier the value is negated first, so that a true body gives 0 and takes the same
        // jmpz.
        for (int64_t v = lo; v < hi; ++v) {
            emitValue(body(v));
            if (!forall) emit(position, Opcode::not_);
            shortCuts.push_back(emitJump(position, Opcode::jmpz));
            if (!expansionStep()) break;
        }
        // The last copy needs no jump, since its value is the answer. Over [0,2] there are two
        // tests with jumps, and then the value of the third body is left on the stack.
        emitValue(body(hi));
        if (cut && !forall) {
            // As the copies before the last would: a true body answers 1 whatever its value.
            emit(position, Opcode::not_);
            // The first negation turns a value of 7 into 0, and this one turns that into 1.
            emit(position, Opcode::not_);
        }
        // Skips the push of the settled answer, so exactly one value is left on either path.
        // Targets are patched at the end because they lie ahead of the jumps.
        const uint32_t toEnd = emitJump(position, Opcode::jmp);
        const uint32_t decided = program->label();
        emit(position, Opcode::push, forall ? 0 : 1);
        const uint32_t end = program->label();
        for (uint32_t jump : shortCuts) patch(jump, decided);
        patch(toEnd, end);
        return;
    }
    default: {
        // The body's type decides which stack holds the running total. The total starts at zero,
        // which is also the answer for an empty range.
        const bool integer = e[1].getType().isIntegral();
        if (integer) {
            emit(position, Opcode::push, 0);
        } else {
            program->emitDouble(position, Opcode::doublePush, 0.0);
        }
        // The 64-bit counter lets the loop end even if hi is the largest 32-bit integer.
        for (int64_t v = lo; v <= hi; ++v) {
            const expression_t b = body(v);
            if (b.getType().isIntegral()) {
                emitValue(b);
                emit(position, Opcode::plus);
            } else {
                emitDouble(b, false);
                emit(position, Opcode::doublePlus);
            }
            if (!expansionStep()) break;
        }
        return;
    }
    }
}

void Compiler::emitDynamicQuantifier(const expression_t& e) {
    const position_t& position = e.getPosition();
    const kind_t kind = e.getKind();
    const char* names[] = {"FORALL", "EXISTS", "SUM"};
    // The kind is used as an index, so the forall, exists and sum kinds must follow one another in
    // this order.
    const char* base = names[kind - FORALL_DYNAMIC];
    const int32_t max = std::numeric_limits<int32_t>::max();
    // Each quantifier emitted adds two state variables: x holds the process index of the current
    // instance, c counts the passes.
    Variable* x = system->addStateVariable(base, -1, max, kind == SUM_DYNAMIC ? 1 : -1, true).get();
    Variable* c = system->addStateVariable(std::string(base) + "COUNTER", -1, max, -1, true).get();
    template_t* templ = document->findDynamicTemplate(e[1].getSymbol().getName());
    if (!templ) throw Bug("temp should not be nullptr at this time");
    const std::string name = e[0].getSymbol().getName();
    // From here until popBinding, uses of the name in the body resolve to x.
    pushBinding(name, {x, templ});
    const int32_t templateNumber = templ->dynamicIndex;

    // The counter starts at -1 and steps before each pass; DynProcessIndex answers the process index of
    // the counter-th live instance, or -1 when there is none, and that index goes into X.
    auto nextInstance = [&] {
        emit(position, Opcode::push, c->number);
        emit(position, Opcode::push, 1);
        emit(position, Opcode::increment);
        emit(position, Opcode::load);
        emit(position, Opcode::push, templateNumber);
        emit(position, Opcode::DynProcessIndex);
        emit(position, Opcode::push, x->number);
        emit(position, Opcode::swap);
        emit(position, Opcode::store);
        emit(position, Opcode::load);
        emit(position, Opcode::push, -1);
        emit(position, Opcode::eq);
        emit(position, Opcode::not_);
    };
    // The counter still holds its last value from an earlier evaluation, so it is set back each
    // time the code runs. The pop removes what store leaves behind.
    emit(position, Opcode::push, c->number);
    emit(position, Opcode::push, -1);
    emit(position, Opcode::store);
    emit(position, Opcode::pop);
    if (kind == SUM_DYNAMIC) {
        // A plain clock is a double value too, though its node (a name) says it is not.
        const bool dbl = isDoubleValued(e[2]) || isClockValued(e[2]);
        if (dbl) {
            program->emitDouble(position, Opcode::doublePush, 0.0);
        } else {
            emit(position, Opcode::push, 0);
        }
        // The total stays on the stack beneath the test. With bodies worth 3 and 4 it goes 0, 3,
        // 7, and the failed search then jumps to the end with 7 left.
        const uint32_t loop = program->label();
        nextInstance();
        const uint32_t done = emitJump(position, Opcode::jmpz);
        if (dbl) {
            emitDouble(e[2], true);
            emit(position, Opcode::doublePlus);
        } else {
            emitValue(e[2]);
            emit(position, Opcode::plus);
        }
        emit(position, Opcode::jmp, static_cast<int32_t>(loop));
        patch(done, program->label());
    } else {
        // The two answers, 1 at l1 and 0 at l3, are placed ahead of the loop, so the jumps to them
        // go backwards to known targets. Only the jump into the loop and the two to the end need
        // patching.
        const uint32_t l0 = emitJump(position, Opcode::jmp);
        const uint32_t l1 = program->label();
        emit(position, Opcode::push, 1);
        const uint32_t l2 = emitJump(position, Opcode::jmp);
        const uint32_t l3 = program->label();
        emit(position, Opcode::push, 0);
        const uint32_t l4 = emitJump(position, Opcode::jmp);
        const uint32_t l5 = program->label();
        nextInstance();
        if (kind == FORALL_DYNAMIC) {
            // Running out of instances means no body failed, so the answer is 1; a false body
            // answers 0 at once.
            emit(position, Opcode::jmpz, static_cast<int32_t>(l1));
            if (emitExpression(e[2])) emit(position, Opcode::load);
            emit(position, Opcode::jmpz, static_cast<int32_t>(l3));
        } else {
            // Here running out answers 0. The body is negated so that a true one gives 0 and jumps
            // to the answer 1.
            emit(position, Opcode::jmpz, static_cast<int32_t>(l3));
            if (emitExpression(e[2])) emit(position, Opcode::load);
            emit(position, Opcode::not_);
            emit(position, Opcode::jmpz, static_cast<int32_t>(l1));
        }
        emit(position, Opcode::jmp, static_cast<int32_t>(l5));
        const uint32_t end = program->label();
        patch(l0, l5);
        patch(l2, end);
        patch(l4, end);
    }
    popBinding(name);
}

void Compiler::emitDynamicForm(const expression_t& e) {
    const position_t& position = e.getPosition();
    switch (e.getKind()) {
    case IDENTIFIER: {
        // The name of a bound instance stands for its process index, read from the quantifier's
        // variable at run time.
        const DynamicBinding& bound = binding(e, e.getSymbol().getName());
        emit(position, Opcode::push, bound.variable->number);
        emit(position, Opcode::load);
        return;
    }
    case DYNAMIC_EVAL: {
        const DynamicBinding& bound = binding(e, e[1].getSymbol().getName());
        std::vector<expression_t>& evaluations = bound.templ->dynamicEvals;
        // The expression is not compiled here. It is appended to the template's list and the code
        // refers to it by position; compileDynamicEvaluations later compiles it for each instance
        // at the same position.
        evaluations.push_back(e[0]);
        emit(position, Opcode::push, static_cast<int32_t>(evaluations.size() - 1));
        emit(position, Opcode::push, bound.variable->number);
        emit(position, Opcode::load);
        emit(position, Opcode::DynamicEval);
        emit(position, e.getType().is(DOUBLE) ? Opcode::doubleLoad : Opcode::load);
        return;
    }
    case SPAWN: {
        template_t* templ = document->findDynamicTemplate(e[0].getSymbol().getName());
        if (!templ) throw Bug("t should not be nullptr at this time");
        for (uint32_t j = 1; j < e.getSize(); ++j) {
            // Argument j belongs to parameter j - 1, because e[0] names the template. An argument
            // beyond the parameters gets an empty type and is passed by value.
            const type_t parameter =
                j - 1 < templ->parameters.getSize() ? templ->parameters[j - 1].getType() : type_t();
            const bool byReference = parameter.is(REF);
            // A spawned instance takes one integer per parameter; a value that needs several variables or
            // the double stack would misalign the arguments.
            if (!byReference && (parameter.is(RECORD) || parameter.is(ARRAY) || parameter.is(DOUBLE)))
                throw CompileError("Parameters of this type cannot be given to a spawned instance",
                                   e[j].getPosition());
            if (byReference) {
                emitReference(e[j]);
            } else {
                emitValue(e[j]);
            }
        }
        // The template number goes on top of the arguments, which were pushed in order.
        emit(position, Opcode::push, templ->dynamicIndex);
        emit(position, Opcode::spawn);
        return;
    }
    case EXIT:
        if (!currentDynamicProcess) throw Bug("Attempt to exit statically instantiated component");
        // The process index is fixed when the code is made, so code holding an exit belongs to
        // that one instance.
        emit(position, Opcode::push, currentDynamicProcess->index);
        emit(position, Opcode::exit);
        return;
    case NUMOF: {
        template_t* templ = document->findDynamicTemplate(e[0].getSymbol().getName());
        if (!templ) throw CompileError("$Cannot_build_expression", position);
        emit(position, Opcode::push, templ->dynamicIndex);
        emit(position, Opcode::NumOf);
        return;
    }
    default:
        throw Bug("Not a dynamic form: " + e.str());
    }
}

// Brings an instance's compiled expressions up to the length of the template's list. It only
// appends, so the positions already written into code stay valid.
void Compiler::compileDynamicEvaluations(Process* process, template_t* templ) {
    if (process->attachedExpressions.size() == templ->dynamicEvals.size()) return;
    auto* scope = static_cast<Symbol*>(process->compilerScope);
    setScope(scope);
    // The size is read anew on each pass, so an evaluation added to the list while another is
    // compiled is taken in as well.
    for (size_t i = process->attachedExpressions.size(); i < templ->dynamicEvals.size(); ++i)
        process->attachedExpressions.push_back(compileProgramExpression(templ->dynamicEvals[i]));
    // Leaves the scope at the parent of the process's scope, not at the caller's;
    // refreshDynamicEvaluations puts that one back itself.
    setScope(scope->getParent());
}

void Compiler::refreshDynamicEvaluations() {
    // The flag stops a nested call made while evaluations are being compiled.
    if (refreshing || !system || system->dynamicProcesses.empty()) return;
    refreshing = true;
    // Clears the flag also when compiling throws; otherwise later refreshes would return at once.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{refreshing};
    SymbolPtr previous = currentScope;
    for (const ProcessPtr& process : system->dynamicProcesses) {
        const auto number = static_cast<size_t>(process->templateNumber);
        // A negative template number becomes a huge one in the cast and is skipped by this test,
        // as is a process without a scope.
        if (number >= system->dynamicTemplates.size() || !process->compilerScope) continue;
        template_t* templ = system->dynamicTemplates[number];
        // Only instances that lag behind are compiled: with 2 of 5 expressions attached, those at
        // positions 2, 3 and 4 are added.
        if (process->attachedExpressions.size() < templ->dynamicEvals.size())
            compileDynamicEvaluations(process.get(), templ);
    }
    if (previous) setScope(previous.get());
}
