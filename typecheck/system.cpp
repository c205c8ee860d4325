// The visits that connect templates into a system: instances, processes, IO declarations and channel
// priorities.

#include "typecheck/typechecker.h"

namespace ZOLT {

// Arguments occupy the parameters from `unbound` upwards; the ones below that index stay free and
// are judged by visitProcess. A failed test moves on to the next argument, so each argument draws
// at most one of the reports made here, and its type is compared only once it has passed them all.
void TypeChecker::visitInstance(instance_t& instance) {
    // A template's own symbol has an instance type too, so every template's parameters are checked here.
    const type_t type = instance.uid.getType();
    for (uint32_t i = 0; i < type.size(); ++i) checkType(type[i]);

    const uint32_t size = instance.parameters.getSize();
    // With unbound 1 and arguments 2, the loop covers parameters 1 and 2. The test against size
    // keeps the index inside the frame should the two counts reach past it.
    for (uint64_t i = instance.unbound; i < instance.unbound + instance.arguments && i < size; ++i) {
        const symbol_t parameter = instance.parameters[static_cast<uint32_t>(i)];
        const expression_t argument = instance.mapping[parameter];
        if (argument.empty() || !checkExpression(argument)) continue;
        if (argument.hasSideEffect()) {
            reportError(argument, "$Argument_must_be_side-effect_free");
            continue;
        }
        const type_t parameterType = parameter.getType();
        const bool reference = parameterType.is(REF);
        const bool constant = parameterType.isConstant();
        const bool computable = isCompileTimeComputable(argument);
        // By value and by constant reference, the argument must be computable at compile time. For
        // a non-constant reference computability plays no part, and the argument must be a unique
        // reference instead.
        if ((!reference && !computable) || (reference && constant && !computable) ||
            (reference && !constant && !isUniqueReference(argument))) {
            reportError(argument, "$Incompatible_argument");
            continue;
        }
        checkParameterCompatible(parameterType, argument);
    }
}

void TypeChecker::visitProcess(instance_t& process) {
    const uint32_t size = process.parameters.getSize();
    for (uint64_t i = 0; i < process.unbound && i < size; ++i) {
        const symbol_t parameter = process.parameters[static_cast<uint32_t>(i)];
        const type_t type = parameter.getType();
        // A scalar or a range passes, unless it is taken by reference or isDefaultInt holds for
        // it. The array-size test below is independent, so one parameter can draw both reports.
        if (!(type.is(SCALAR) || type.is(RANGE)) || type.is(REF) || isDefaultInt(type)) {
            reportError(type.getPosition(), "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar");
        }
        if (process.arraySizeSymbols.count(parameter) != 0) {
            reportError(type.getPosition(),
                        "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_"
                        "an_array_declaration_or_select_expression");
        }
    }
}

void TypeChecker::visitIODecl(iodecl_t& iodecl) {
    for (const expression_t& argument : iodecl.param) {
        if (!checkExpression(argument)) continue;
        if (!isInteger(argument)) {
            reportError(argument, "$Integer_expected");
        } else if (!isCompileTimeComputable(argument)) {
            reportError(argument, "$Must_be_computable_at_compile_time");
        } else if (argument.hasSideEffect()) {
            reportError(argument, "$Index_must_be_side-effect_free");
        }
    }

    const bool io = !iodecl.inputs.empty() || !iodecl.outputs.empty();
    const bool csp = !iodecl.csp.empty();
    bool mixed = false;
    bool cspOnly = false;
    // syncKind is shared with visitEdge: 0 means no style seen yet, 1 IO, 2 CSP and -1 both. The
    // switch folds this declaration into it: from 1, a csp entry makes it mixed, while a
    // declaration with inputs only leaves it at 1.
    switch (syncKind) {
    case 0:
        if (io && csp) {
            mixed = true;
        } else if (io) {
            syncKind = 1;
        } else if (csp) {
            cspOnly = true;
        }
        break;
    case 1:
        mixed = csp;
        break;
    case 2:
        mixed = io;
        cspOnly = !io;
        break;
    default:
        // Reached with -1, which no branch leaves again, so each later IO declaration is reported
        // too, even one that lists nothing.
        mixed = true;
        break;
    }
    if (mixed) {
        syncKind = -1;
        // Without a CSP expression of its own, the declaration's first channel carries the report.
        if (csp) {
            reportError(iodecl.csp.front(), "$CSP_and_IO_synchronisations_cannot_be_mixed");
        } else if (!iodecl.inputs.empty()) {
            reportError(iodecl.inputs.front(), "$CSP_and_IO_synchronisations_cannot_be_mixed");
        } else if (!iodecl.outputs.empty()) {
            reportError(iodecl.outputs.front(), "$CSP_and_IO_synchronisations_cannot_be_mixed");
        } else {
            reportError(position_t(), "$CSP_and_IO_synchronisations_cannot_be_mixed");
        }
    }
    // cspOnly is set only when inputs and outputs are both empty, so the two loops below would
    // have nothing to visit.
    if (cspOnly) {
        syncKind = 2;
        document.syncUsed = 2;
        return;
    }
    // The mixed case comes through here as well: the document then holds -1, and the channels are
    // still checked.
    document.syncUsed = syncKind;

    for (const expression_t& input : iodecl.inputs) checkChannelExpression(input, false);
    for (const expression_t& output : iodecl.outputs) checkChannelExpression(output, false);
}

void TypeChecker::visitSystemAfter(Document* checked) {
    for (chan_priority_t& priority : checked->getChanPriorities()) {
        if (!priority.head.empty()) checkChannelExpression(priority.head, true);
        for (auto& [separator, channel] : priority.tail) {
            if (!channel.empty()) checkChannelExpression(channel, true);
        }
    }
}

// Arrays are peeled off before the CHANNEL test, so a whole array of channels may be named as well
// as a single element. A wrong type does not end the method; the subscripts are still checked.
void TypeChecker::checkChannelExpression(const expression_t& expr, bool wholeSideEffect) {
    if (!checkExpression(expr)) return;
    type_t type = expr.getType();
    while (type.is(ARRAY)) type = type.getSub();
    if (!type.is(CHANNEL)) reportError(expr, "$Channel_expected");

    // Goes through the subscripts from last to first: for c[i][j] the first round has index j and
    // moves on to c[i], the second has index i and stops at c.
    for (expression_t current = expr; current.getKind() == ARRAY; current = current[0]) {
        const expression_t& index = current[1];
        // The tests are exclusive, so a subscript gets one report at most. Without
        // wholeSideEffect, the second test looks at the access of this round, such as c[i], and
        // not at the subscript alone.
        if (!isCompileTimeComputable(index)) {
            reportError(index, "$Must_be_computable_at_compile_time");
        } else if ((wholeSideEffect ? expr : current).hasSideEffect()) {
            reportError(index, "$Index_must_be_side-effect_free");
        }
    }
}

} // namespace ZOLT
