// Typing rules of expressions: the bottom-up framework and one rule per kind.

#include "typecheck/typechecker.h"

namespace ZOLT {

namespace {

// Types expression trees bottom-up: checkExpression types the operands first, then hands the node
// to the rule for its kind and stores the resulting type on the node. A rule signals rejection by
// returning an empty type. The shared failed flag tells checkExpression that a specific message
// has already been given, so the general "$Type_error" is left out. Rules read the types of their
// operands, so they must run only after the operands have been typed. The last three functions
// judge typed expressions in their context, as conditions, discarded values or updates.
type_t primitive(kind_t kind) {
    return type_t::createPrimitive(kind);
}

bool bothIntegral(const expression_t& expr) {
    return isIntegral(expr[0]) && isIntegral(expr[1]);
}

bool bothNumbers(const expression_t& expr) {
    return isNumber(expr[0]) && isNumber(expr[1]);
}

// Either operand order of a pair of tests.
template <typename A, typename B>
bool eitherOrder(const expression_t& expr, const A& first, const B& second) {
    // Covers commutative cases with one call: with isInteger and isClock, both 3 + x and x + 3
    // pass for a clock x.
    return (first(expr[0]) && second(expr[1])) || (second(expr[0]) && first(expr[1]));
}

// Compares the kind of the operand's type, not of its node: typeArithmetic gives that type to a
// rate expression, and the EQ rule in typeBoolean looks for it here.
bool isRate(const expression_t& expr) {
    return expr.getType().getKind() == RATE;
}

// Kinds whose nodes keep the type their builder gave them.
bool keepsBuilderType(kind_t kind) {
    switch (kind) {
    case CONSTANT:
    case INDEX_CONSTANT:
    case IDENTIFIER:
    case LIST:
    case DOT:
    case SYNC:
    case DEADLOCK:
    case SAVE_STRAT:
    case LOAD_STRAT:
    case BOX:
    case DIAMOND:
    case MITL_EXISTS:
    case MITL_FORALL:
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC:
    case FOREACH_DYNAMIC:
    case DYNAMIC_EVAL:
        return true;
    default:
        // The range test depends on the declaration order of kind_t: a kind inserted between
        // UNKNOWN and LSC_INSTANCE would silently skip its typing rule.
        return (kind >= UNKNOWN && kind <= LSC_INSTANCE) || kind == PROCESSVAR || kind == DYNAMIC_SUM_TYPE;
    }
}

// Each shape fixes which operands are tested and which primitive type results, so a new function
// of a known shape only needs a case in builtinShape.
enum class BuiltinShape { Integral, NumberToInt, NumberToBool, Unary, Binary, Ternary, Ldexp };

BuiltinShape builtinShape(kind_t kind) {
    switch (kind) {
    case ABS_F:
    case FPCLASSIFY_F:
        return BuiltinShape::Integral;
    case FINT_F:
    case ILOGB_F:
        return BuiltinShape::NumberToInt;
    case ISFINITE_F:
    case ISINF_F:
    case ISNAN_F:
    case ISNORMAL_F:
    case SIGNBIT_F:
    case ISUNORDERED_F:
        return BuiltinShape::NumberToBool;
    case FMOD_F:
    case FMAX_F:
    case FMIN_F:
    case FDIM_F:
    case POW_F:
    case HYPOT_F:
    case ATAN2_F:
    case NEXTAFTER_F:
    case COPYSIGN_F:
    case RANDOM_ARCSINE_F:
    case RANDOM_BETA_F:
    case RANDOM_GAMMA_F:
    case RANDOM_NORMAL_F:
    case RANDOM_WEIBULL_F:
        return BuiltinShape::Binary;
    case FMA_F:
    case RANDOM_TRI_F:
        return BuiltinShape::Ternary;
    case LDEXP_F:
        return BuiltinShape::Ldexp;
    default:
        // A built-in function without a case above counts as taking one number. One with two
        // operands must therefore be listed, or its second operand would go untested.
        return BuiltinShape::Unary;
    }
}

} // namespace

// Returns true when the node is typed, and also for an empty expression, so optional parts need no
// test by the caller. The parameter is a copy, yet callers read the type from their own expression
// afterwards, so they depend on both sharing one node.
bool TypeChecker::checkExpression(expression_t expr) {
    if (expr.empty()) return true;
    const kind_t kind = expr.getKind();

    // The bound variable counts as computable inside the body, which matters already while the body's
    // own declared ranges are checked (nested quantifiers over ranges bounded by an outer variable).
    if ((kind == FORALL || kind == EXISTS || kind == SUM) && expr[0].getKind() == IDENTIFIER) {
        // This has to happen before the operand loop, because that loop descends into the body. A
        // quantifier without a symbol adds nothing here; typeQuantifier reports it.
        const symbol_t bound = expr[0].getSymbol();
        if (bound != symbol_t()) compileTimeComputableValues.add(bound);
    }

    bool subsTyped = true;
    // The recursive call stands left of && so that it runs even after an earlier operand failed.
    // With two bad operands, both get their messages in one pass.
    for (uint32_t i = 0; i < expr.getSize(); ++i) subsTyped = checkExpression(expr[i]) && subsTyped;
    // Stops without a message of its own, since the error was reported further down; otherwise one
    // bad leaf would produce an error at every ancestor.
    if (!subsTyped) return false;

    // Comes after the operand loop because nodes that keep their type may still have operands that
    // need typing.
    if (keepsBuilderType(kind)) return true;

    type_t result;
    bool failed = false; // the rule reported a message of its own
    bool keepType = false;
    // The dispatch compares positions in kind_t. AND to XOR lie below FRACTION and are cut out for
    // typeBoolean, while UNARY_MINUS lies outside the range and is named separately.
    if ((kind <= FRACTION && (kind < AND || kind > XOR)) || kind == UNARY_MINUS) {
        result = typeArithmetic(expr);
    } else if ((kind >= AND && kind <= XOR) || (kind >= LT && kind <= NOT)) {
        result = typeBoolean(expr);
    } else if (kind == FORALL || kind == EXISTS || kind == SUM) {
        result = typeQuantifier(expr, failed);
    } else if (isBuiltinFunction(kind)) {
        result = typeBuiltin(expr, failed);
    } else if ((kind >= ASSIGN && kind <= ASS_RSHIFT) || (kind >= ARRAY && kind <= PRE_DECREMENT) ||
               kind == INLINE_IF || kind == COMMA || kind == FUNCALL || kind == FUNCALL_EXT) {
        result = typeEffect(expr, failed, keepType);
    } else if (kind == SPAWN || kind == EXIT || kind == NUMOF || kind == SUM_DYNAMIC) {
        result = typeDynamic(expr, failed);
    } else if (isQueryKind(kind)) {
        result = typeQuery(expr, failed);
    }

    // Must precede the test for an unknown result: a call returns an empty type on purpose and
    // would otherwise be rejected.
    if (keepType) return !failed;
    // A kind that no branch above takes also arrives here with an empty result, so it is rejected
    // rather than passed on untyped.
    if (result.unknown()) {
        if (!failed) reportError(expr, "$Type_error");
        return false;
    }
    expr.setType(result);
    return true;
}

// The first matching case wins, and two integral operands settle on INT before the wider number
// test is reached. Nothing is reported here; the empty type makes checkExpression do it.
type_t TypeChecker::typeArithmetic(const expression_t& expr) const {
    const kind_t kind = expr.getKind();
    switch (kind) {
    case PLUS:
        if (bothIntegral(expr)) return primitive(INT);
        if (eitherOrder(expr, isInteger, isClock)) return primitive(CLOCK);
        if (eitherOrder(expr, isDiff, isInteger)) return primitive(DIFF);
        if (bothNumbers(expr)) return primitive(DOUBLE);
        return {};
    case MINUS:
        if (bothIntegral(expr)) return primitive(INT);
        // Subtraction depends on operand order, unlike PLUS: for a clock x, x - 3 is a CLOCK,
        // while 3 - x does not match this case.
        if (isClock(expr[0]) && isInteger(expr[1])) return primitive(CLOCK);
        // Two clocks give a DIFF, as in x - y, and shifting a difference by an integer keeps it
        // one, so x - y - 3 is first DIFF and then DIFF again.
        if ((isDiff(expr[0]) && isInteger(expr[1])) || (isInteger(expr[0]) && isDiff(expr[1])) ||
            (isClock(expr[0]) && isClock(expr[1]))) {
            return primitive(DIFF);
        }
        if (bothNumbers(expr)) return primitive(DOUBLE);
        return {};
    case MULT:
    case DIV:
    case POW:
    case MIN:
    case MAX:
        // DIV and POW follow the same rule as MULT: 7 / 2 is INT, and one double operand, as in 7
        // / 2.0, makes the result DOUBLE.
        if (bothIntegral(expr)) return primitive(INT);
        if (bothNumbers(expr)) return primitive(DOUBLE);
        return {};
    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case BIT_LSHIFT:
    case BIT_RSHIFT:
        // There is no fallback to DOUBLE, so 5.5 % 2 gets no type and is reported by
        // checkExpression.
        if (bothIntegral(expr)) return primitive(INT);
        return {};
    case UNARY_MINUS:
        if (isIntegral(expr[0])) return primitive(INT);
        if (isNumber(expr[0])) return primitive(DOUBLE);
        return {};
    case RATE:
        if (isCost(expr[0]) || isClock(expr[0])) return primitive(RATE);
        return {};
    case FRACTION:
        if (bothIntegral(expr)) return primitive(FRACTION);
        return {};
    default:
        return {};
    }
}

// Unlike the arithmetic rules, this one reports at the offending operand and sets failed, which
// keeps checkExpression from adding "$Type_error" at the call.
type_t TypeChecker::typeBuiltin(const expression_t& expr, bool& failed) {
    // Operands are checked in the order given; the first that does not pass is reported.
    auto number = [&](uint32_t i) {
        if (isNumber(expr[i])) return true;
        reportError(expr[i], "$Number_expected");
        failed = true;
        return false;
    };
    auto integral = [&](uint32_t i) {
        if (isIntegral(expr[i])) return true;
        reportError(expr[i], "$Integer_expected");
        failed = true;
        return false;
    };
    switch (builtinShape(expr.getKind())) {
    case BuiltinShape::Integral:
        return integral(0) ? primitive(INT) : type_t();
    case BuiltinShape::NumberToInt:
        return number(0) ? primitive(INT) : type_t();
    case BuiltinShape::NumberToBool:
        return number(0) ? primitive(BOOL) : type_t();
    case BuiltinShape::Unary:
        return number(0) ? primitive(DOUBLE) : type_t();
    case BuiltinShape::Binary:
        // The last operand is tested first and && stops at the first failure, so a call with two
        // bad operands is reported only at operand 1.
        return number(1) && number(0) ? primitive(DOUBLE) : type_t();
    case BuiltinShape::Ternary:
        return number(2) && number(1) && number(0) ? primitive(DOUBLE) : type_t();
    case BuiltinShape::Ldexp:
        // The exponent must be integral while the first operand may be any number: ldexp(1.5, 3)
        // is DOUBLE, and ldexp(1.5, 2.0) is reported at operand 1.
        return integral(1) && number(0) ? primitive(DOUBLE) : type_t();
    }
    return {};
}

type_t TypeChecker::typeBoolean(const expression_t& expr) const {
    const kind_t kind = expr.getKind();
    const expression_t& left = expr[0];
    switch (kind) {
    case AND:
        // The tests run from the most specific class to the most general, and the first that
        // accepts both sides gives the type. For clocks x and y, x <= 5 && y <= 3 joins two
        // INVARIANT operands and stays INVARIANT. Reordering the tests could give a conjunction a
        // weaker type than it deserves.
        if (bothIntegral(expr)) return primitive(BOOL);
        if (isInvariant(left) && isInvariant(expr[1])) return primitive(INVARIANT);
        if (isInvariantWR(left) && isInvariantWR(expr[1])) return primitive(INVARIANT_WITH_RATE);
        if (isGuard(left) && isGuard(expr[1])) return primitive(GUARD);
        if (isConstraint(left) && isConstraint(expr[1])) return primitive(CONSTRAINT);
        if (isFormula(left) && isFormula(expr[1])) return primitive(FORMULA);
        return {};
    case OR:
        if (bothIntegral(expr)) return primitive(BOOL);
        // A disjunction keeps the class of its clock side only if the other side is integral: i ==
        // 0 || x <= 5 is INVARIANT. With clock conditions on both sides, x <= 5 || y <= 3 can be
        // no more than a CONSTRAINT.
        if (eitherOrder(expr, isIntegral, isInvariant)) return primitive(INVARIANT);
        if (eitherOrder(expr, isIntegral, isInvariantWR)) return primitive(INVARIANT_WITH_RATE);
        if (eitherOrder(expr, isIntegral, isGuard)) return primitive(GUARD);
        if (isConstraint(left) && isConstraint(expr[1])) return primitive(CONSTRAINT);
        return {};
    case XOR:
        if (bothIntegral(expr)) return primitive(BOOL);
        return {};
    case NOT:
        if (isIntegral(left)) return primitive(BOOL);
        // Negation does not preserve the finer classes: the opposite of the upper bound x <= 5 is
        // a lower bound, so the result is typed only as CONSTRAINT.
        if (isConstraint(left)) return primitive(CONSTRAINT);
        return {};
    default:
        break;
    }

    // Read only here because NOT, which has returned above, has a single operand.
    const expression_t& right = expr[1];
    switch (kind) {
    case LT:
    case LE:
    case GE:
    case GT: {
        // Strict and non-strict upper bounds accept a double bound; lower bounds only an integer.
        const auto bound = (kind == LT || kind == LE) ? isIntOrDouble : isInteger;
        if (bothIntegral(expr)) return primitive(BOOL);
        if (isClock(left) && isClock(right)) return primitive(INVARIANT);
        // With a clock x, x < 2.5 is INVARIANT here. For x >= 2.5, bound is isInteger and rejects
        // the double, so the comparison falls through to the number tests below and becomes a
        // GUARD.
        if (isClock(left) && bound(right)) return primitive(INVARIANT);
        if (bound(left) && isClock(right)) return primitive(INVARIANT);
        if (isDiff(left) && bound(right)) return primitive(INVARIANT);
        if (bound(left) && isDiff(right)) return primitive(INVARIANT);
        if (isNumber(left) && isClock(right)) return primitive(GUARD);
        if (isClock(left) && isNumber(right)) return primitive(GUARD);
        if (bothNumbers(expr)) return primitive(BOOL);
        return {};
    }
    case EQ:
        // Equality with a clock is never an INVARIANT: x == 5 is a GUARD, although x <= 5 is an
        // INVARIANT.
        if (isClock(left) && isClock(right)) return primitive(GUARD);
        if (isClock(left) && isNumber(right)) return primitive(GUARD);
        if (isNumber(left) && isClock(right)) return primitive(GUARD);
        if (isDiff(left) && isNumber(right)) return primitive(GUARD);
        if (isNumber(left) && isDiff(right)) return primitive(GUARD);
        if (areEqCompatible(left.getType(), right.getType())) return primitive(BOOL);
        // The rate may stand on either side: x' == 2 and 2 == x' both become INVARIANT_WITH_RATE,
        // a class that AND and FORALL can then carry upwards.
        if ((isRate(left) && (isIntegral(right) || isDoubleValue(right))) ||
            ((isIntegral(left) || isDoubleValue(left)) && isRate(right))) {
            return primitive(INVARIANT_WITH_RATE);
        }
        if (bothNumbers(expr)) return primitive(BOOL);
        return {};
    case NEQ:
        if (areEqCompatible(left.getType(), right.getType())) return primitive(BOOL);
        if ((isClock(left) && isInteger(right)) || (isInteger(left) && isClock(right)) ||
            (isDiff(left) && isInteger(right)) || (isInteger(left) && isDiff(right))) {
            // Ruling out one value leaves two separate ranges, x < 5 or x > 5 for x != 5, so the
            // result is a CONSTRAINT and not a GUARD.
            return primitive(CONSTRAINT);
        }
        if (bothNumbers(expr)) return primitive(BOOL);
        return {};
    default:
        return {};
    }
}

type_t TypeChecker::typeQuantifier(const expression_t& expr, bool& failed) {
    const expression_t& variable = expr[0];
    // Without this test, the symbol's type would be read from an empty symbol below.
    if (variable.getKind() != IDENTIFIER || variable.getSymbol() == symbol_t()) {
        reportError(expr, "Bug: quantifier without a bound variable");
        failed = true;
        return {};
    }
    checkType(variable.getSymbol().getType());
    const expression_t& body = expr[1];
    type_t result;
    switch (expr.getKind()) {
    case FORALL:
        // FORALL acts as a conjunction over the bound values, so it keeps the class of its body.
        // The order of tests matches that of AND.
        if (isIntegral(body)) {
            result = primitive(BOOL);
        } else if (isInvariant(body)) {
            result = primitive(INVARIANT);
        } else if (isInvariantWR(body)) {
            result = primitive(INVARIANT_WITH_RATE);
        } else if (isGuard(body)) {
            result = primitive(GUARD);
        } else if (isConstraint(body)) {
            result = primitive(CONSTRAINT);
        } else {
            reportError(body, "$Boolean_expected");
        }
        break;
    case EXISTS:
        // EXISTS acts as a disjunction, so a clock condition in the body yields CONSTRAINT, with
        // no finer case as in FORALL.
        if (isIntegral(body)) {
            result = primitive(BOOL);
        } else if (isConstraint(body)) {
            result = primitive(CONSTRAINT);
        } else {
            reportError(body, "$Boolean_expected");
        }
        break;
    default: // SUM
        if (isIntegral(body)) {
            result = primitive(INT);
        } else if (isNumber(body)) {
            result = primitive(DOUBLE);
        } else {
            reportError(body, "$Number_expected");
        }
        break;
    }
    // This error does not clear the result: the quantifier stays typed, and the expressions around
    // it are still checked.
    if (body.hasSideEffect()) reportError(body, "$Expression_must_be_side-effect_free");
    // An ill-typed body is reported at the body and, through "$Type_error", at the quantifier.
    return result;
}

// Ends in one of three ways: a type, an empty type with failed set, or keepType set for calls,
// whose type checkExpression then leaves alone.
type_t TypeChecker::typeEffect(const expression_t& expr, bool& failed, bool& keepType) {
    const kind_t kind = expr.getKind();
    auto fail = [&](const expression_t& at, const char* message) {
        reportError(at, message);
        failed = true;
        return type_t();
    };
    switch (kind) {
    case ASSIGN:
        // Compatibility is tested before the target, so an assignment wrong in both respects gives
        // one message.
        if (!areAssignmentCompatible(expr[0].getType(), expr[1].getType())) {
            return fail(expr, "$Incompatible_types");
        }
        if (!isModifiableLValue(expr[0])) return fail(expr[0], "$Left_hand_side_value_expected");
        // An assignment has the type of its target, so in a = b = 3 the outer assignment compares
        // a with the type of b.
        return expr[0].getType();
    case ASS_PLUS:
        // Both errors still leave the update typed: its parents are checked as usual.
        if ((isInteger(expr[0]) || isCost(expr[0])) && isIntegral(expr[1])) {
            if (!isModifiableLValue(expr[0])) reportError(expr[0], "$Left_hand_side_value_expected");
        } else {
            reportError(expr, "$Increment_operator_can_only_be_used_for_integers_and_cost_variables");
        }
        return expr[0].getType();
    case ASS_MINUS:
    case ASS_DIV:
    case ASS_MOD:
    case ASS_MULT:
    case ASS_AND:
    case ASS_OR:
    case ASS_XOR:
    case ASS_LSHIFT:
    case ASS_RSHIFT:
        if (!bothIntegral(expr)) return fail(expr, "$Non-integer_types_must_use_regular_assignment_operator");
        if (!isModifiableLValue(expr[0])) return fail(expr[0], "$Left_hand_side_value_expected");
        return expr[0].getType();
    case PRE_INCREMENT:
    case POST_INCREMENT:
    case PRE_DECREMENT:
    case POST_DECREMENT:
        if (!isModifiableLValue(expr[0])) return fail(expr[0], "$Left_hand_side_value_expected");
        if (!isInteger(expr[0])) return fail(expr, "$Integer_expected");
        return primitive(INT);
    case INLINE_IF:
        if (!isGuard(expr[0])) return fail(expr, "$First_argument_of_inline_if_must_be_an_integer");
        if (!areInlineIfCompatible(expr[1].getType(), expr[2].getType())) {
            return fail(expr, "$Incompatible_arguments_to_inline_if");
        }
        // The type comes from the first branch alone, which is why the two branches have to be
        // compatible before this point.
        return expr[1].getType();
    case COMMA:
        for (uint32_t i = 0; i < 2; ++i) {
            if (!isAssignable(expr[i].getType()) && !isVoid(expr[i])) {
                return fail(expr[i], "$Incompatible_type_for_comma_expression");
            }
        }
        // Only the left value is certainly discarded here. The right one is the value of the
        // comma, and its use depends on the surrounding expression.
        checkIgnoredValue(expr[0]);
        return expr[1].getType();
    case ARRAY: {
        const type_t array = expr[0].getType();
        if (!array.is(ARRAY)) return fail(expr[0], "$Array_expected");
        const type_t element = array.getSub();
        const type_t size = array.getArraySize();
        const expression_t& index = expr[1];
        if (size.is(INT) && isIntegral(index)) return element;
        // Being indexed by a scalar is not enough: the index must belong to the same scalar set as
        // the array size.
        if (size.is(SCALAR) && index.getType().is(SCALAR)) {
            if (!isSameScalarType(size, index.getType())) return fail(index, "$Incompatible_type");
            return element;
        }
        reportError(index, "$Incompatible_type");
        // A bad index is reported but failed stays false, so the access is typed as its element
        // and the enclosing expression is still checked.
        return element;
    }
    case FUNCALL:
    case FUNCALL_EXT: {
        // The call keeps the return type its builder gave it. A call with a wrong number of arguments
        // was reported when it was built; only the arguments that have a parameter are tested.
        keepType = true;
        const type_t function = expr[0].getType();
        // Entry 0 of a function type is the return type, so parameter i sits at function[i] and
        // lines up with argument expr[i], operand 0 being the function. The size test prevents
        // unsigned wrap-around: 0 - 1 would be 4294967295.
        const uint32_t parameters = function.size() > 0 ? function.size() - 1 : 0;
        const uint32_t arguments = expr.getSize() > 0 ? expr.getSize() - 1 : 0;
        bool compatible = true;
        for (uint32_t i = 1; i <= parameters && i <= arguments; ++i) {
            // The call comes before && so that later arguments are still tested after a mismatch.
            compatible = checkParameterCompatible(function[i], expr[i]) && compatible;
        }
        failed = !compatible;
        return {};
    }
    default:
        return {};
    }
}

type_t TypeChecker::typeDynamic(const expression_t& expr, bool& failed) {
    auto fail = [&](const char* message) {
        reportError(expr, message);
        failed = true;
        return type_t();
    };
    // Gives null when there is no operand, no symbol, or no dynamic template of that name, so
    // callers need a single test.
    auto dynamicTemplate = [&]() -> template_t* {
        if (expr.getSize() == 0) return nullptr;
        const symbol_t named = expr[0].getSymbol();
        return named == symbol_t() ? nullptr : document.findDynamicTemplate(named.getName());
    };
    switch (expr.getKind()) {
    case SPAWN: {
        template_t* templ = dynamicTemplate();
        if (templ == nullptr) return fail("It appears your trying to spawn a non-dynamic template");
        // Cannot wrap below zero: an expression without operands got a null template and has
        // already returned.
        const uint32_t arguments = expr.getSize() - 1;
        if (arguments != templ->parameters.getSize()) return fail("Wrong number of arguments");
        for (uint32_t i = 0; i < arguments; ++i) {
            if (!checkParameterCompatible(templ->parameters[i].getType(), expr[i + 1])) {
                failed = true;
                return {};
            }
        }
        // Tested last, so a wrong argument list is reported even for a template that is only
        // declared.
        if (!templ->isDefined) return fail("Template is only declared - not defined");
        return primitive(INT);
    }
    case EXIT:
        // Outside every template (a global function) there is no dynamic template to leave either.
        if (currentTemplate == nullptr || !currentTemplate->dynamic) {
            return fail("Exit can only be used in templates declared as dynamic");
        }
        return primitive(INT);
    case NUMOF:
        if (dynamicTemplate() == nullptr) return fail("Not a dynamic template");
        return primitive(INT);
    default: { // SUM_DYNAMIC
        const expression_t& body = expr[2];
        // A numeric sum takes the type of its body, whereas clock conditions are wrapped in
        // DYNAMIC_SUM_TYPE.
        if (isIntegral(body) || isDoubleValue(body)) return body.getType();
        if (isInvariant(body) || isGuard(body)) return primitive(DYNAMIC_SUM_TYPE);
        return fail("A sum can only  be made over integer, double, invariant or guard expressions.");
    }
    }
}

// Needs an expression that checkExpression has already typed. Clock constraints are accepted
// besides integral values.
bool TypeChecker::checkConditional(const expression_t& expr) {
    if (isIntegral(expr) || isConstraint(expr)) return true;
    reportError(expr, "$Boolean_expected");
    return false;
}

// Looks at the right side of a comma because an effect on the left hides it: in the statement i++,
// j the whole has an effect, yet j is computed for nothing and gets the warning.
void TypeChecker::checkIgnoredValue(const expression_t& expr) {
    if (!expr.hasSideEffect()) {
        reportWarning(expr, "$Expression_does_not_have_any_effect");
    } else if (expr.getKind() == COMMA && !expr[1].hasSideEffect()) {
        reportWarning(expr[1], "$Expression_does_not_have_any_effect");
    }
}

bool TypeChecker::checkAssignmentExpression(expression_t expr) {
    if (expr.empty()) return true;
    if (!checkExpression(expr)) return false;
    // Void is allowed so that a call to a function without a result can stand as a statement.
    if (!isAssignable(expr.getType()) && !isVoid(expr)) {
        reportError(expr, "$Invalid_assignment_expression");
        return false;
    }
    // The literal 1 is accepted as an update that does nothing, so it gets no warning about a
    // missing effect; the literal 2 would.
    if (expr.getKind() == CONSTANT && expr.getValue() == 1) return true;
    checkIgnoredValue(expr);
    return true;
}

} // namespace ZOLT
