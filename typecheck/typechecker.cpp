// The checker's construction, its declared-type check and its visits of variables, locations and edges.

#include "typecheck/typechecker.h"

namespace ZOLT {

// The walk that fills compileTimeComputableValues is a pass of its own over the document and comes
// before anything is checked here. The results of the two update checks are dropped, because a
// failure is already recorded in the document.
TypeChecker::TypeChecker(Document& document, bool refinement) : TypeReporter<Document>(document) {
    document.accept(compileTimeComputableValues);
    checkExpression(document.getBeforeUpdate());
    checkExpression(document.getAfterUpdate());
    currentFunction = nullptr;
    isRefinementCheck = refinement;
    currentTemplate = nullptr;
}

void TypeChecker::reportError(const position_t& position, const std::string& message) {
    document.addError(position, message, "(typechecking)");
}

bool TypeChecker::visitTemplateBefore(template_t& templ) {
    // Borrowed for the length of the template's visit and cleared in visitTemplateAfter, so the
    // pointer is null while anything outside a template is visited.
    currentTemplate = &templ;
    return true;
}

void TypeChecker::visitTemplateAfter(template_t&) {
    currentTemplate = nullptr;
}

// Takes off one layer per call: a prefix is tested against what it wraps, then type[0] is checked
// with the flags passed on. On the way down the flags only turn from false to true, except for an
// array size, which starts afresh. A const array of double inside a struct goes through RECORD,
// CONSTANT, ARRAY and DOUBLE and is reported at the last, because inRecord has been carried along.
void TypeChecker::checkType(const type_t& type, bool constOrMeta, bool inRecord) {
    const position_t& position = type.getPosition();
    switch (type.getKind()) {
    case CONSTANT:
        if (type.is(CLOCK)) reportError(position, "$Prefix_const_not_allowed_for_clocks");
        checkType(type[0], true, inRecord);
        return;
    case META:
        if (type.is(CLOCK)) reportError(position, "$Prefix_meta_not_allowed_for_clocks");
        checkType(type[0], true, inRecord);
        return;
    case URGENT:
        if (!type.is(LOCATION) && !type.is(CHANNEL)) {
            reportError(position, "$Prefix_urgent_only_allowed_for_locations_and_channels");
        }
        checkType(type[0], constOrMeta, inRecord);
        return;
    case COMMITTED:
        if (!type.is(LOCATION)) reportError(position, "$Prefix_committed_only_allowed_for_locations");
        checkType(type[0], constOrMeta, inRecord);
        return;
    case BROADCAST:
        if (!type.is(CHANNEL)) reportError(position, "$Prefix_broadcast_only_allowed_for_channels");
        checkType(type[0], constOrMeta, inRecord);
        return;
    case HYBRID:
        // An array of clocks is accepted too, by a test of its own on the element type.
        if (!type.is(CLOCK) && !(type.is(ARRAY) && type.stripArray().is(CLOCK))) {
            reportError(position, "$Prefix_hybrid_only_allowed_for_clocks");
        }
        checkType(type[0], constOrMeta, inRecord);
        return;
    case REF:
        if (!type.isIntegral() && !type.is(ARRAY) && !type.is(RECORD) && !type.is(CHANNEL) &&
            !type.is(CLOCK) && !type.is(SCALAR) && !type.is(DOUBLE) && !type.is(STRING)) {
            reportError(position, "$Reference_to_this_type_not_allowed");
        }
        checkType(type[0], constOrMeta, inRecord);
        return;
    case LABEL:
        checkType(type[0], constOrMeta, inRecord);
        return;
    case ARRAY: {
        const type_t size = type.getArraySize();
        // The size is itself a type, so its bounds are checked by the RANGE case. Both flags are
        // reset because a const prefix or a struct around the array says nothing about its size.
        if (size.is(RANGE)) {
            checkType(size, false, false);
        } else {
            reportError(position, "$Invalid_array_size");
        }
        checkType(type[0], constOrMeta, inRecord);
        return;
    }
    case RANGE: {
        if (!type.is(INT) && !type.is(SCALAR)) reportError(position, "$Range_over_this_type_not_allowed");
        const auto [lower, upper] = type.getRange();
        for (const expression_t& bound : {lower, upper}) {
            // An absent bound is skipped. A bound that types can draw both reports below, since
            // neither ends the round.
            if (bound.empty() || !checkExpression(bound)) continue;
            if (!isInteger(bound)) reportError(bound, "$Integer_expected");
            if (!isCompileTimeComputable(bound)) reportError(bound, "$Must_be_computable_at_compile_time");
        }
        return;
    }
    case RECORD:
        // Fields are checked as if they were const, whatever the struct's own prefix. That is what
        // turns a clock field into an error in the default case, while int and bool fields pass.
        for (uint32_t i = 0; i < type.size(); ++i) checkType(type.getSub(i), true, true);
        return;
    case INT:
    case BOOL:
        return;
    case DOUBLE:
    case STRING:
        // constOrMeta is not consulted, so a const double is accepted outside a struct.
        if (inRecord) reportError(position, "$This_type_cannot_be_declared_inside_a_struct");
        return;
    default:
        if (constOrMeta) reportError(position, "$This_type_cannot_be_declared_const_or_meta");
        return;
    }
}

void TypeChecker::visitVariable(variable_t& variable) {
    checkType(variable.uid.getType());
    // A reference, so the assignment at the end of the method replaces the initialiser in the
    // document itself.
    expression_t& init = variable.expr;
    if (init.empty()) return;
    // Tested before typing, so a dynamic initialiser gets this report alone.
    if (init.isDynamic() || init.usesDynamic()) {
        reportError(init, "Dynamic constructions cannot be used as initialisers");
        return;
    }
    if (!checkExpression(init)) return;
    if (!isCompileTimeComputable(init)) {
        reportError(init, "$Must_be_computable_at_compile_time");
        return;
    }
    if (init.hasSideEffect()) {
        reportError(init, "$Initialiser_must_be_side-effect_free");
        return;
    }
    // Reached only when every test above has passed; a rejected initialiser is not replaced.
    init = checkInitialiser(variable.uid.getType(), init);
}

void TypeChecker::visitLocation(location_t& location) {
    // A copy of the handle, which keeps the original expression at hand after location.invariant
    // is overwritten below.
    const expression_t invariant = location.invariant;
    if (!invariant.empty() && checkExpression(invariant)) {
        if (!isInvariantWR(invariant)) {
            reportError(invariant, "$Expression_of_type " + invariant.getType().str() +
                                       " $cannot_be_used_as_an_invariant");
        } else if (invariant.hasSideEffect()) {
            reportError(invariant, "$Invariant_must_be_side-effect_free");
        } else {
            RateDecomposer decomposer;
            decomposer.decompose(invariant);
            // Both fields are written together, and only for an accepted invariant. The
            // decomposer's rate starts as the constant 1, which is what the location receives when
            // the invariant gives no cost rate.
            location.invariant = decomposer.invariant;
            location.costRate = decomposer.costRate;
            // The checks below report at the new invariant, which is empty when only a cost rate was
            // given; the original then carries the position.
            const expression_t& at = decomposer.invariant.empty() ? invariant : decomposer.invariant;
            if (decomposer.costRateCount > 1) reportError(at, "$Only_one_cost_rate_is_allowed");
            if (decomposer.hasClockRates) document.recordClockRate();
            // A strict invariant is allowed: it is recorded in the document and warned about, and
            // the location keeps it.
            if (decomposer.hasStrictInvariant) {
                document.recordStrictInvariant();
                reportWarning(at, "$Strict_invariant");
            }
        }
    }

    const expression_t rate = location.exponentialRate;
    if (!rate.empty() && checkExpression(rate)) {
        // Runs whatever became of the invariant. A FRACTION is accepted by its kind, without a
        // look at its type.
        if (!isIntegral(rate) && rate.getKind() != FRACTION && !rate.getType().is(DOUBLE)) {
            reportError(rate, "$Number_expected");
        }
    }

    if (location.uid.getName() == "__RESET__") {
        document.addWarning(
            location.uid.getPosition(),
            "Deprecated __RESET__ annotation: use \"{ integers } -> { floats }\" in learning query.",
            "(typechecking)");
    }
}

// The guard comes first because the synchronisation checks use what it yields: whether it has a
// strict bound and whether it reads clocks. Each part is checked even when an earlier one was
// rejected, so one edge can draw several reports.
void TypeChecker::visitEdge(edge_t& edge) {
    // An edge made without select variables may have no frame at all.
    if (edge.select != frame_t()) {
        for (const symbol_t& selected : edge.select) checkType(selected.getType());
    }

    bool strict = false;
    const expression_t guard = edge.guard;
    if (!guard.empty() && checkExpression(guard)) {
        if (isGuard(guard)) {
            if (guard.hasSideEffect()) reportError(guard, "$Guard_must_be_side-effect_free");
        } else {
            reportError(guard,
                        "$Expression_of_type " + guard.getType().str() + " $cannot_be_used_as_a_guard");
        }
        // A strict bound on either side counts for the urgent-channel warning below, but only a
        // lower one on an edge with `control` set is recorded in the document.
        const bool lower = hasStrictLowerBound(guard);
        if (lower && edge.control) document.recordStrictLowerBoundInGuard();
        strict = hasStrictUpperBound(guard) || lower;
    }

    const expression_t sync = edge.sync;
    if (!sync.empty() && checkExpression(sync)) {
        const expression_t& channel = sync[0];
        const type_t channelType = channel.getType();
        // 0 is an input, 1 an output and 2 a CSP synchronisation; the tests below compare against
        // these numbers.
        const uint32_t direction = sync.getIndex();
        if (!channelType.is(CHANNEL)) {
            reportError(channel, "$Channel_expected");
        } else if (sync.hasSideEffect()) {
            reportError(sync, "$Synchronisation_must_be_side-effect_free");
        } else {
            // By what the guard reads, not by its type: several forms that read clocks type as booleans.
            const bool clockGuard = !guard.empty() && (!isIntegral(guard) || readsClock(guard));
            const bool urgent = channelType.is(URGENT);
            const bool broadcast = channelType.is(BROADCAST);
            // On an urgent channel a clock guard sets the same flag and draws the same warning in
            // both branches. The broadcast receiver differs when its channel is not urgent: its
            // clock guard then sets clockGuardOnBroadcastReceiver, without a warning.
            if (broadcast && direction == 0) {
                if (clockGuard && urgent) {
                    document.clockGuardOnUrgentEdge = true;
                    reportWarning(sync, "$Clock_guards_are_not_allowed_on_urgent_edges");
                } else if (clockGuard) {
                    document.clockGuardOnBroadcastReceiver = true;
                }
                if (guard.isTrue() && edge.dst == nullptr) {
                    reportWarning(sync, "SMC requires input edges to be deterministic");
                }
            } else if (clockGuard && urgent) {
                document.clockGuardOnUrgentEdge = true;
                reportWarning(sync, "$Clock_guards_are_not_allowed_on_urgent_edges");
            }
            if (strict && urgent) reportWarning(guard, "$Strict_bounds_on_urgent_edges_may_not_make_sense");
        }

        // Once both styles have been seen, every synchronising edge is reported.
        if (direction <= 1) {
            // syncKind carries over from edge to edge and is shared with visitIODecl. If the first
            // synchronising edge is an output, 0 becomes 1; a later CSP edge turns that into -1,
            // and no branch leads back out. An edge whose channel was rejected above still counts.
            if (syncKind == 0)
                syncKind = 1;
            else if (syncKind == 2)
                syncKind = -1;
        } else if (direction == 2) {
            if (syncKind == 0)
                syncKind = 2;
            else if (syncKind == 1)
                syncKind = -1;
        }
        if (syncKind == -1) reportError(sync, "$CSP_and_IO_synchronisations_cannot_be_mixed");

        // Inputs and outputs test `control` in opposite senses, since refinement wants outputs
        // uncontrollable and inputs controllable. A CSP synchronisation is warned about whatever
        // its `control`.
        if (isRefinementCheck) {
            if (direction == 1 && edge.control) {
                reportWarning(sync, "$Outputs_should_be_uncontrollable_for_refinement_checking");
            } else if (direction == 2) {
                reportWarning(sync, "$CSP_synchronisations_are_incompatible_with_refinement_checking");
            } else if (direction == 0 && !edge.control) {
                reportWarning(sync, "$Inputs_should_be_controllable_for_refinement_checking");
            }
        }
    }

    checkAssignmentExpression(edge.assign);

    const expression_t weight = edge.prob;
    if (!weight.empty() && checkExpression(weight)) {
        // A weight that is not a number gets the type report only; side effects are looked at once
        // the type fits.
        if (weight.getType().isNumber()) {
            if (weight.hasSideEffect()) reportError(weight, "$Probability_must_be_side-effect_free");
        } else {
            reportError(weight, "$Expression_of_type " + weight.getType().str() +
                                    " $cannot_be_used_as_a_probability");
        }
    }
}

} // namespace ZOLT
