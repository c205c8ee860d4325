// Calls of user and external functions: arguments and results travel through the function's variables
// and per-call-site result storage, not through the stack.

#include <limits>
#include <vector>

#include "common/exceptions.h"
#include "compiler/compiler.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/program.h"

using namespace ZOLT;

Symbol* Compiler::emitCall(const expression_t& e) {
    const position_t& position = e.getPosition();
    const expression_t& callee = e[0];
    Symbol* function = emitReference(callee);
    Symbol* result = function->getFirstChild().get();
    if (!result) throw Bug("Function " + function->name + " has no result entry");
    const bool returnsValue = !result->type.is(VOID_TYPE);
    // Once dynamic variables exist (a quantifier's loop variables, compiled instances), a static one would
    // take the number of the first of them: the call's storage then goes after them, as an instance's does.
    const bool dynamic = dynamicCompile || !system->dynamicVariables.empty();
    const int32_t base = variableCount(dynamic);

    // The function's "return" variable (the one after the function variable) gets the result storage.
    auto setReturnVariable = [&] {
        emit(position, Opcode::push, 1);
        emit(position, Opcode::plus);
        emit(position, Opcode::push, base);
        emit(position, Opcode::store);
        emit(position, Opcode::pop);
    };
    if (returnsValue) {
        allocateVariables("return ", result, dynamic);
        emit(position, Opcode::copy);
        setReturnVariable();
    }

    struct Passed {
        Symbol* parameter;
        Symbol* storage;
        expression_t argument;
    };
    std::vector<Passed> passed;
    Symbol* parameter = result->getNextSibling().get();
    for (uint32_t i = 1; i < e.getSize();
         ++i, parameter = parameter ? parameter->getNextSibling().get() : nullptr) {
        if (!parameter) throw Bug("Call of " + function->name + " has more arguments than parameters");
        const expression_t& argument = e[i];
        emitReference(callee);
        emit(position, Opcode::push, parameter->offset);
        emit(position, Opcode::plus);
        Symbol* storage = emitExpression(argument);
        if (returnsValue) {
            emitReference(callee);
            setReturnVariable();
        }
        if (!storage) {
            if (parameter->type.is(BOOL) && !argument.getType().is(BOOL)) {
                emit(position, Opcode::not_);
                emit(position, Opcode::not_);
            } else if (parameter->type.is(DOUBLE) && argument.getType().isIntegral()) {
                emit(position, Opcode::int2Double);
            }
        }
        passed.push_back({parameter, storage, argument});
    }

    for (auto it = passed.rbegin(); it != passed.rend(); ++it) {
        Symbol* p = it->parameter;
        const bool floating = p->type.is(DOUBLE);
        if (p->ref) {
            if (it->storage) {
                emit(position, Opcode::store);
            } else {
                // A value for a reference parameter goes into a fresh temporary whose index is passed.
                Variable* temporary =
                    floating
                        ? system->addSystemMetaFPVariable(std::string(), true, 0.0, dynamic).get()
                        : system
                              ->addSystemMetaVariable(std::string(), true,
                                                      std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max(), 0, dynamic)
                              .get();
                emit(position, Opcode::push, temporary->number);
                if (floating) {
                    emit(position, Opcode::doubleStore);
                } else {
                    emit(position, Opcode::swap);
                    emit(position, Opcode::store);
                }
                emit(position, Opcode::store);
            }
        } else if (it->storage) {
            emit(position, floating ? Opcode::doubleAssignN : Opcode::assignN, p->size);
        } else {
            emit(position, floating ? Opcode::doubleStore : Opcode::store);
        }
        emit(position, Opcode::pop);
    }

    emit(position, e.getKind() == FUNCALL_EXT ? Opcode::ecall : Opcode::call);
    if (!returnsValue) {
        emit(position, Opcode::push, 0);
        return nullptr;
    }
    emit(position, Opcode::push, base);
    return result;
}
