// Typing and checks of queries, and the visits of scenario-chart labels, progress measures and gantt
// charts.

#include "typecheck/typechecker.h"

namespace ZOLT {

namespace {

type_t formula() {
    return type_t::createPrimitive(FORMULA);
}

bool isIntegralOrConstraint(const expression_t& expr) {
    return isIntegral(expr) || isConstraint(expr);
}

// Answers no for an expression whose type is unknown, before asking what the type is.
bool has(const expression_t& expr, kind_t kind) {
    return !expr.getType().unknown() && expr.getType().is(kind);
}

bool isDoubleLiteral(const expression_t& expr) {
    return expr.getKind() == CONSTANT && has(expr, DOUBLE);
}

// An empty operand has no side effect, so callers need no test of their own.
bool hasSideEffect(const expression_t& expr) {
    return !expr.empty() && expr.hasSideEffect();
}

bool isComparison(kind_t kind) {
    return kind == LT || kind == LE || kind == EQ || kind == NEQ || kind == GE || kind == GT;
}

// Query forms that are not symbolic path formulas: their operands need not be state constraints.
bool allowsNestedFormulas(kind_t kind) {
    // For a kind not listed here, checkProperty demands that each operand is a constraint. A new
    // query form with numbers or lists among its operands therefore has to be added to this
    // switch.
    switch (kind) {
    case CONTROL:
    case PO_CONTROL:
    case EF_CONTROL:
    case CONTROL_TOPT_DEF2:
    case CONTROL_TOPT_DEF1:
    case CONTROL_TOPT:
    case CONTROL_BOUNDED:
    case SUP_VAR:
    case INF_VAR:
    case SCENARIO:
    case PROBA_MIN_BOX:
    case PROBA_MIN_DIAMOND:
    case PROBA_BOX:
    case PROBA_DIAMOND:
    case PROBA_EXP:
    case PROBA_CMP:
    case SIMULATE:
    case SIMULATEREACH:
    case MITL_FORMULA:
    case MIN_EXP:
    case MAX_EXP:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isQueryKind(kind_t kind) {
    // The ranges rely on the order of the kind_t enumerators. A kind inserted between two range
    // ends becomes a query kind, and moving an end changes the answer for the kinds in between.
    return (kind >= EF && kind <= A_BUCHI) || (kind >= PROBA_MIN_BOX && kind <= SIMULATEREACH) ||
           (kind >= CONTROL && kind <= MAX_EXP) || kind == SUP_VAR || kind == INF_VAR || kind == SCENARIO ||
           kind == OBSERVER_SCENARIO || (kind >= MITL_FORMULA && kind <= MITL_ATOM);
}

// Operand checks.

bool TypeChecker::checkIntegerLiteralOrClock(const expression_t& expr) {
    if (isIntegerConstant(expr) || isClock(expr)) return true;
    reportError(expr, "$Clock_expected");
    return false;
}

bool TypeChecker::checkIntegerLiteral(const expression_t& expr) {
    // The computable test comes first, so a value known only at run time gets that message and not
    // a second one. The literal test after it is stricter than checkComputableInteger: a constant
    // sum such as 2 + 3 is computable, yet it is refused here unless it is already a single
    // literal node.
    if (!isCompileTimeComputable(expr)) {
        reportError(expr, "$Must_be_computable_at_compile_time");
        return false;
    }
    if (isIntegerConstant(expr)) return true;
    reportError(expr, "$Integer_expected");
    return false;
}

bool TypeChecker::checkComputableInteger(const expression_t& expr) {
    if (!isCompileTimeComputable(expr)) {
        reportError(expr, "$Must_be_computable_at_compile_time");
        return false;
    }
    // Anything integral passes once it is computable; it need not be a literal.
    if (isIntegral(expr)) return true;
    reportError(expr, "$Integer_expected");
    return false;
}

bool TypeChecker::checkPredicate(const expression_t& expr) {
    // The type is tested before the side effect, so at most one error is reported for an operand.
    if (!isIntegralOrConstraint(expr)) {
        reportError(expr, "$Boolean_expected");
        return false;
    }
    if (!hasSideEffect(expr)) return true;
    reportError(expr, "$Property_must_be_side-effect_free");
    return false;
}

bool TypeChecker::checkProbabilityBound(const expression_t& expr) {
    // The literal must be typed as a double: 0.9 passes, the integer literal 1 does not.
    if (isDoubleLiteral(expr)) return true;
    reportError(expr, "Floating point number expected as probability bound");
    return false;
}

bool TypeChecker::checkPathQuantifierLiteral(const expression_t& expr) {
    if (isIntegerConstant(expr)) return true;
    reportError(expr, "Bug: bad path quantifier");
    return false;
}

bool TypeChecker::checkAggregationOperator(const expression_t& expr) {
    if (!isIntegerConstant(expr)) {
        reportError(expr, "Bug: bad aggregation operator expression");
        return false;
    }
    // The value is read only after the literal test above. 0 and 1 pass, 2 is reported.
    if (expr.getValue() <= 1) return true;
    reportError(expr, "Bug: bad aggregation operator value");
    return false;
}

bool TypeChecker::checkValueExpression(const expression_t& expr) {
    // Wider than isNumber, since dynamic sums and constraints are accepted too.
    if (!isIntegral(expr) && !isClock(expr) && !isDoubleValue(expr) && !has(expr, DYNAMIC_SUM_TYPE) &&
        !isConstraint(expr)) {
        reportError(expr, "$Integer_or_clock_expected");
        return false;
    }
    if (!hasSideEffect(expr)) return true;
    reportError(expr, "$Property_must_be_side-effect_free");
    return false;
}

bool TypeChecker::checkPathOperand(kind_t kind, const expression_t& expr) {
    // Only PROBA_DIAMOND has its path operand examined; for PROBA_BOX it passes as it is.
    if (kind != PROBA_DIAMOND || isIntegralOrConstraint(expr)) return true;
    reportError(expr, "$Boolean_expected");
    return false;
}

// Typing of the query forms.

type_t TypeChecker::typeQuery(const expression_t& expr, bool& failed) {
    // There are two ways to fail. An empty type with `failed` untouched leaves it to the framework
    // to report the general type error at the query. Setting `failed` says that a specific error
    // has been reported already. Several cases never write `failed`, so the caller has to
    // initialise it.
    const kind_t kind = expr.getKind();
    const uint32_t size = expr.getSize();
    // Run-all forms: every check is made; the checks have reported whatever failed.
    auto allPassed = [&](bool passed) {
        failed = !passed;
        return passed ? formula() : type_t();
    };
    // Used before any operand is indexed, so that the fixed indexes in the cases below stay within
    // the expression.
    auto wrongCount = [&](const char* message) {
        reportError(expr, message);
        failed = true;
        return type_t();
    };
    switch (kind) {
    case EF:
    case EG:
    case AF:
    case AG:
    case CONTROL:
    case EF_CONTROL:
    case CONTROL_TOPT:
        return isFormula(expr[0]) ? formula() : type_t();
    case CONTROL_TOPT_DEF2:
    case CONTROL_TOPT_DEF1:
        // These two forms take an integral operand where the neighbouring control forms take a
        // formula.
        return isIntegral(expr[0]) ? formula() : type_t();
    case LEADS_TO:
    case A_UNTIL:
    case A_WEAKUNTIL:
    case A_BUCHI:
    case OBSERVER_SCENARIO:
        return isFormula(expr[0]) && isFormula(expr[1]) ? formula() : type_t();
    case MITL_FORMULA:
    case MITL_RELEASE:
    case MITL_UNTIL:
    case MITL_CONJ:
    case MITL_DISJ:
    case MITL_NEXT:
    case MITL_ATOM:
    case SCENARIO:
        // The operands are not looked at here; the node is a formula whatever they are.
        return formula();
    case CONTROL_BOUNDED: {
        if (size != 3) return wrongCount("Bug: wrong number of arguments");
        bool bound = checkIntegerLiteralOrClock(expr[0]);
        // The check stands to the left of && so that it runs even after the first one failed, and
        // both operands get their message.
        bound = checkComputableInteger(expr[1]) && bound;
        if (!bound) {
            failed = true;
            return type_t();
        }
        return isFormula(expr[2]) ? formula() : type_t();
    }
    case PO_CONTROL: {
        if (size != 2) return wrongCount("Bug: wrong number of arguments");
        // The first operand is a list whose elements must all be formulas, and an empty list
        // passes. A mismatch leaves `failed` alone, so the general type error is reported.
        if (expr[0].getKind() != LIST || !isFormula(expr[1])) return type_t();
        for (uint32_t i = 0; i < expr[0].getSize(); ++i) {
            if (!isFormula(expr[0][i])) return type_t();
        }
        return formula();
    }
    case SUP_VAR:
    case INF_VAR: {
        if (size != 2) return wrongCount("Bug: wrong number of arguments");
        if (!isIntegralOrConstraint(expr[0])) {
            reportError(expr[0], "$Boolean_expected");
            failed = true;
            return type_t();
        }
        if (expr[1].getKind() != LIST) return type_t();
        for (uint32_t i = 0; i < expr[1].getSize(); ++i) {
            const expression_t& element = expr[1][i];
            // Accepted elements leave through continue, so whatever reaches the assignment to
            // `failed` below the chain has been reported. The first bad element ends the loop.
            if (isIntegral(element)) {
                if (!hasSideEffect(element)) continue;
                reportError(element, "$Expression_must_be_side-effect_free");
            } else if (isClock(element)) {
                continue;
            } else {
                reportError(element, "$Type_error");
            }
            failed = true;
            return type_t();
        }
        return formula();
    }
    case PROBA_BOX:
    case PROBA_DIAMOND: {
        if (size != 5) return wrongCount("Bug: wrong number of arguments in Pr[](<>)");
        bool passed = checkIntegerLiteral(expr[0]);
        // As above, each check is the left operand of &&. With the sides swapped, the first
        // failure would keep the later checks from running and hide their messages.
        passed = checkIntegerLiteralOrClock(expr[1]) && passed;
        passed = checkComputableInteger(expr[2]) && passed;
        passed = checkPredicate(expr[3]) && passed;
        passed = checkPathOperand(kind, expr[4]) && passed;
        return allPassed(passed);
    }
    case PROBA_MIN_BOX:
    case PROBA_MIN_DIAMOND: {
        if (size != 5) return wrongCount("Bug: wrong number of arguments");
        bool passed = checkIntegerLiteral(expr[0]);
        // The value is read only when the operand is known to be an integer literal. 0 passes and
        // 100 is reported.
        if (passed && expr[0].getValue() > 0) {
            reportError(expr[0], "Explicit number of runs is not supported here");
            passed = false;
        }
        passed = checkIntegerLiteralOrClock(expr[1]) && passed;
        passed = checkComputableInteger(expr[2]) && passed;
        passed = checkPredicate(expr[3]) && passed;
        passed = checkProbabilityBound(expr[4]) && passed;
        return allPassed(passed);
    }
    case PROBA_CMP: {
        if (size != 8) return wrongCount("Bug: wrong number of arguments in Pr[]() <=> Pr[]()");
        bool passed = true;
        // The operands form two groups of four with the same layout, 0 to 3 and 4 to 7. With half
        // = 4 the last check reads expr[7], which the size test above guarantees.
        for (uint32_t half : {0u, 4u}) {
            passed = checkIntegerLiteralOrClock(expr[half]) && passed;
            passed = checkComputableInteger(expr[half + 1]) && passed;
            passed = checkPathQuantifierLiteral(expr[half + 2]) && passed;
            passed = checkPredicate(expr[half + 3]) && passed;
        }
        return allPassed(passed);
    }
    case PROBA_EXP: {
        if (size != 5) return wrongCount("Bug: wrong number of arguments in E[...]()");
        bool passed = checkIntegerLiteral(expr[0]);
        passed = checkIntegerLiteralOrClock(expr[1]) && passed;
        passed = checkComputableInteger(expr[2]) && passed;
        // Operand 3 is the aggregation operator and operand 4 the value it is applied to, which
        // may be a number or a clock, not only a predicate.
        passed = checkAggregationOperator(expr[3]) && passed;
        passed = checkValueExpression(expr[4]) && passed;
        return allPassed(passed);
    }
    case SIMULATE:
    case SIMULATEREACH:
        return typeSimulate(expr, failed);
    case MIN_EXP:
    case MAX_EXP:
        return typeMinMaxExp(expr, failed);
    default:
        return type_t();
    }
}

type_t TypeChecker::typeSimulate(const expression_t& expr, bool& failed) {
    const bool reach = expr.getKind() == SIMULATEREACH;
    const uint32_t n = expr.getSize();
    // Set in advance because each early return below comes after a reported error. It is cleared
    // only at the end, when everything has passed. Unlike the probability forms, this one mostly
    // stops at the first error.
    failed = true;
    // Three leading operands are required, and SIMULATEREACH adds two at the end. No observed
    // expression is required: exactly 3 or 5 operands pass.
    if (n < (reach ? 5u : 3u)) {
        reportError(expr, "Bug: wrong number of arguments");
        return type_t();
    }
    auto report = [&](const expression_t& at, const char* message) {
        reportError(at, message);
        return type_t();
    };
    if (!isIntegerConstant(expr[0])) return report(expr[0], "$Integer_expected");
    if (!isIntegerConstant(expr[1]) && !isClock(expr[1])) return report(expr[1], "$Clock_expected");
    if (!isCompileTimeComputable(expr[2])) return report(expr[2], "$Must_be_computable_at_compile_time");
    if (!isIntegral(expr[2])) return report(expr[2], "$Integer_expected");
    uint32_t observedEnd = n;
    // The two extra operands are found from the end, because the number of observed expressions
    // varies. With n = 6 the filter is expr[4], the closing literal is expr[5], and observedEnd =
    // 4 leaves expr[3] as the only observed expression.
    if (reach) {
        if (!isIntegerConstant(expr[n - 1])) return report(expr[n - 1], "$Integer_expected");
        const expression_t& filter = expr[n - 2];
        const bool boolean = isIntegralOrConstraint(filter);
        // The return is put off until the side effect has been tested, so a filter that is wrong
        // in both respects gets both messages.
        if (!boolean) reportError(filter, "$Boolean_expected");
        if (hasSideEffect(filter)) return report(filter, "$Property_must_be_side-effect_free");
        if (!boolean) return type_t();
        observedEnd = n - 2;
    }
    for (uint32_t i = 3; i < observedEnd; ++i) {
        const expression_t& observed = expr[i];
        // Accepts what checkValueExpression accepts, and whole records and arrays besides.
        if (!isIntegral(observed) && !isClock(observed) && !isDoubleValue(observed) &&
            !has(observed, DYNAMIC_SUM_TYPE) && !isConstraint(observed) && !has(observed, RECORD) &&
            !has(observed, ARRAY)) {
            return report(observed, "$Integer_or_clock_expected");
        }
        if (hasSideEffect(observed)) return report(observed, "$Property_must_be_side-effect_free");
    }
    failed = false;
    return formula();
}

type_t TypeChecker::typeMinMaxExp(const expression_t& expr, bool& failed) {
    if (expr.getSize() != 7) {
        reportError(expr, "Bug: wrong number of arguments");
        failed = true;
        return type_t();
    }
    // The verdict is kept while the next operand is checked, so errors in both are reported before
    // the function gives up.
    const bool boundKind = checkIntegerLiteralOrClock(expr[0]);
    if (!checkComputableInteger(expr[1])) {
        failed = true;
        return type_t();
    }
    if (!boundKind) {
        failed = true;
        return type_t();
    }
    // An operand that is not a formula does not end the work here: the side effects are still
    // searched, and finding one replaces the general type error with a specific message.
    type_t result = isFormula(expr[2]) ? formula() : type_t();
    // Covers operands 3 to 6; empty ones pass. Operand 2 is left to the test of the whole
    // expression in checkProperty.
    for (uint32_t i = 3; i < expr.getSize(); ++i) {
        if (!hasSideEffect(expr[i])) continue;
        reportError(expr[i], "$Property_must_be_side-effect_free");
        failed = true;
        return type_t();
    }
    return result; // without a result the framework reports "$Type_error" at the query
}

// The query check.

void TypeChecker::checkProperty(expression_t expr) {
    // The tests below read stored types, so they run only after typing has succeeded. An empty
    // query is accepted silently.
    if (expr.empty() || !checkExpression(expr)) return;
    const kind_t kind = expr.getKind();
    // Reporting does not end the check, so one query can collect several errors from the tests
    // that follow.
    if (expr.hasSideEffect()) reportError(expr, "$Property_must_be_side-effect_free");
    if (kind == LOAD_STRAT || kind == SAVE_STRAT) {
        // The file name is the last operand: a loaded strategy's feature lists come before it.
        const expression_t& file = expr[expr.getSize() - 1];
        if (!has(file, STRING)) reportError(expr, "$loadStrategy_and_saveStrategy_expect_a_string");
        // Strategy queries leave here, before the formula and nesting tests.
        return;
    }
    if (!isFormula(expr)) reportError(expr, "$Property_must_be_a_valid_formula");
    // In a plain path query each operand must be a state constraint, so a path formula placed
    // inside another one is reported at the inner formula.
    if (!allowsNestedFormulas(kind)) {
        for (uint32_t i = 0; i < expr.getSize(); ++i) {
            if (!isConstraint(expr[i])) reportError(expr[i], "$Nesting_of_path_quantifiers_is_not_allowed");
        }
    }
    if (kind == PO_CONTROL) checkObservationConstraints(expr);
    // The search covers the whole tree, so a quantifier at any depth counts.
    if (containsMITLQuantifier(expr) && kind != MITL_FORMULA) {
        reportError(expr, "MITL inside forall or exists in non-MITL property");
    }
}

void TypeChecker::checkObservationConstraints(const expression_t& expr) {
    if (expr.empty()) return;
    // Operands are visited before the node itself, so comparisons nested in conjunctions or lists
    // are found. The walk starts at the query, which means the goal formula is examined as well as
    // the observations.
    for (uint32_t i = 0; i < expr.getSize(); ++i) checkObservationConstraints(expr[i]);
    const kind_t kind = expr.getKind();
    if (!isComparison(kind)) return;
    const expression_t& left = expr[0];
    const expression_t& right = expr[1];
    // These two flags tell on which side of the comparison the clock stands; the switch then
    // decides by the operator. For x < 5 only clockLeft is set and LT asks for clockRight, so it
    // passes, while 5 < x is reported. In the same way x >= 5 passes and x <= 5 is reported.
    const bool clockRight = isIntegral(left) && isClock(right);
    const bool clockLeft = isClock(left) && isIntegral(right);
    bool unobservable = false;
    switch (kind) {
    case LT:
    case GE:
        unobservable = clockRight;
        break;
    case LE:
    case GT:
        unobservable = clockLeft;
        break;
    default:
        // An equality or inequality with an integral value is refused whichever side the clock is
        // on.
        unobservable = clockLeft || clockRight;
        break;
    }
    if (unobservable) {
        // Comparing two clocks directly, or a difference with an int as in x - y < 3, matches
        // neither flag and gets its own message.
        reportError(expr, "$Clock_lower_bound_must_be_weak_and_upper_bound_strict");
    } else if ((isClock(left) && isClock(right)) || (isDiff(left) && isInteger(right)) ||
               (isInteger(left) && isDiff(right))) {
        reportError(expr, "$Clock_differences_are_not_supported");
    }
}

void TypeChecker::checkIndexOrClock(expression_t expr) {
    if (!checkExpression(expr)) return;
    // Only a clock is accepted, and the side effect is looked at only once the type is right, so
    // one error at most comes from these two tests.
    if (!isClock(expr)) {
        reportError(expr, "$Clock_expected");
    } else if (expr.hasSideEffect()) {
        reportError(expr, "$Index_must_be_side-effect_free");
    }
}

// Scenario-chart labels.

void TypeChecker::visitMessage(message_t& message) {
    expression_t& label = message.label;
    if (label.empty() || !checkExpression(label)) return;
    // The size is tested first because a label without operands has no label[0]; the error is then
    // placed on the label itself.
    if (label.getSize() == 0 || !has(label[0], CHANNEL)) {
        reportError(label.getSize() == 0 ? label : label[0], "$Channel_expected");
    } else if (label.hasSideEffect()) {
        reportError(label, "$Message_must_be_side-effect_free");
    }
}

void TypeChecker::visitCondition(condition_t& condition) {
    expression_t& label = condition.label;
    if (label.empty() || !checkExpression(label)) return;
    // An absent label was accepted above. One that is present must have a guard type, and
    // otherwise the message names the type it has.
    if (isGuard(label)) {
        if (label.hasSideEffect()) reportError(label, "$Condition_must_be_side-effect_free");
    } else {
        reportError(label,
                    "$Expression_of_type " + label.getType().str() + " $cannot_be_used_as_a_condition");
    }
}

void TypeChecker::visitUpdate(update_t& update) {
    // An update without a label is accepted; any other must satisfy the rules for assignments.
    if (!update.label.empty()) checkAssignmentExpression(update.label);
}

// Progress measures and gantt charts.

void TypeChecker::visitProgressMeasure(progress_t& progress) {
    // Both calls are made whatever the first one returns, so errors in the guard do not hide those
    // in the measure. The tests below depend on the types stored here.
    checkExpression(progress.guard);
    checkExpression(progress.measure);
    // The guard may be left out, in which case only the measure is tested.
    if (!progress.guard.empty() && !isIntegral(progress.guard)) {
        reportError(progress.guard, "$Progress_guard_must_evaluate_to_a_boolean");
    }
    if (!isIntegral(progress.measure))
        reportError(progress.measure, "$Progress_measure_must_evaluate_to_a_value");
}

void TypeChecker::visitGanttChart(gantt_t& gantt) {
    // A chart or entry without parameters may have no frame at all.
    auto checkParameters = [this](const frame_t& frame) {
        if (frame == frame_t()) return;
        for (uint32_t i = 0; i < frame.getSize(); ++i) checkType(frame[i].getType(), false, false);
    };
    checkParameters(gantt.parameters);
    for (gantt_entry_t& entry : gantt.mapping) {
        checkParameters(entry.parameters);
        checkExpression(entry.predicate);
        // Nothing returns early in this loop, so a bad predicate does not keep the entry's mapping
        // or the remaining entries from being checked.
        if (!isIntegralOrConstraint(entry.predicate)) reportError(entry.predicate, "$Boolean_expected");
        checkExpression(entry.mapping);
        if (!isIntegral(entry.mapping)) reportError(entry.mapping, "$Integer_expected");
    }
}

} // namespace ZOLT
