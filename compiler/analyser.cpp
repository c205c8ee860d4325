/*
 * Bounds, without running the model, the values an expression can take and the storage cells it
 * may read or write. Value ranges are computed bottom-up over the expression tree with interval
 * arithmetic. An expression that denotes storage is turned into a set of start cells, and the
 * ranges of its subscripts decide which elements count. The two halves call each other: the range
 * of a constant comes from evaluating the cells it may denote. Reads and writes are gathered by
 * walking the tree and adding those cells to the caller's set, with the effects of called
 * functions supplied by the compiler.
 */
#include "compiler/analyser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <boost/format.hpp>

#include "common/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/symbol_table.h"
#include "model/typeerrors.h"
#include "runtime/context.h"
#include "runtime/variables.h"
#include "vm/compile_error.h"

using namespace ZOLT;

namespace {

constexpr int32_t INT_MIN32 = std::numeric_limits<int32_t>::min();
constexpr int32_t INT_MAX32 = std::numeric_limits<int32_t>::max();
constexpr ValueRange fullRange{INT_MIN32, INT_MAX32};

// Bounds computed in 64 bits; a bound that leaves 32 bits widens the range to every 32-bit value.
ValueRange fit(int64_t lower, int64_t upper) {
    // One bound outside 32 bits discards both: fit(5, 2147483648) gives the full range, not {5,
    // 2147483647}.
    if (lower < INT_MIN32 || lower > INT_MAX32 || upper < INT_MIN32 || upper > INT_MAX32) return fullRange;
    return {static_cast<int32_t>(lower), static_cast<int32_t>(upper)};
}

// Serves operators whose extremes lie at combinations of the operands' bounds, so the candidates
// can be passed in any order. The list must not be empty.
ValueRange hull(std::initializer_list<int64_t> values) {
    return fit(std::min(values), std::max(values));
}

ValueRange intersect(ValueRange a, ValueRange b) {
    // Disjoint operands give a range whose lower bound is above its upper one: {5, 9} and {0, 3}
    // give {5, 3}.
    return {std::max(a.lower, b.lower), std::min(a.upper, b.upper)};
}

bool isZero(ValueRange r) {
    return r.lower == 0 && r.upper == 0;
}

// A range such as {0, 5} fails both this test and isZero; callers then keep both outcomes of the
// condition.
bool excludesZero(ValueRange r) {
    return r.lower > 0 || r.upper < 0;
}

// The smallest power of two above every magnitude of the operands: bitwise results of operands within
// [-M, M] lie within [-P, P - 1].
int64_t bitwiseBound(int32_t a, int32_t b, int32_t c, int32_t d) {
    // Widened before std::abs, because the magnitude of INT_MIN32 does not fit in 32 bits.
    const int64_t m =
        std::max({std::abs(int64_t{a}), std::abs(int64_t{b}), std::abs(int64_t{c}), std::abs(int64_t{d})});
    // Strictly above the largest magnitude: 5 gives 8, and 8 gives 16 because 8 itself needs one
    // more bit. All-zero operands give 1, so P - 1 is 0.
    int64_t p = 1;
    while (p <= m) p <<= 1;
    return p;
}

// Walks the interval set a DOT or subscript starts from down reference entries to the storage.
Symbol* throughReferences(Symbol* entry) {
    while (entry && entry->ref && entry->getFirstChild()) entry = entry->getFirstChild().get();
    // A reference entry without a child is returned as it is, and null stays null, so callers test
    // the result and not the argument.
    return entry;
}

[[noreturn]] void notSupported(const expression_t& expression) {
    throw Bug(
        (boost::format("Expression not supported (%1%)") % static_cast<int>(expression.getKind())).str());
}

[[noreturn]] void notImplemented() {
    throw Bug((boost::format("Not Implemented: %1%") % "collectPossibleIndex").str());
}

// Relies on the enum keeping all assignment kinds contiguous from ASSIGN to ASS_RSHIFT; a kind
// inserted between them would be taken for an assignment.
bool isAssignment(kind_t kind) {
    return kind >= ASSIGN && kind <= ASS_RSHIFT;
}

// Declared early because getRange's helpers need it before the unnamed namespace is reopened
// below, where it is defined.
ValueRange combineRanges(ValueRange l, kind_t kind, ValueRange r, const expression_t& left,
                         const expression_t& right);

// Out of line for the same reason as combineRanges.
[[gnu::noinline]] kind_t operatorOfAssignment(kind_t kind) {
    static const std::map<kind_t, kind_t> operators = {
        {ASS_PLUS, PLUS},         {ASS_MINUS, MINUS},      {ASS_MULT, MULT}, {ASS_DIV, DIV},
        {ASS_MOD, MOD},           {ASS_AND, BIT_AND},      {ASS_OR, BIT_OR}, {ASS_XOR, BIT_XOR},
        {ASS_LSHIFT, BIT_LSHIFT}, {ASS_RSHIFT, BIT_RSHIFT}};
    // Only compound assignments are in the map; plain ASSIGN would make at() throw
    // std::out_of_range, so getRange handles it in a case of its own.
    return operators.at(kind);
}

[[noreturn, gnu::noinline, gnu::cold]] void refuseRange(const expression_t& e) {
    throw UndefinedRangeException("getRange: " + e.str());
}

} // namespace

// Spells out members, not intervals: {1, 3} and {7, 7} give "1,2,3,7".
std::string listMembers(const IntervalSet<int32_t>& set) {
    std::string text;
    for (const auto& [first, last] : set) {
        // The 64-bit counter lets the loop end when last is the largest int32; a 32-bit one would
        // overflow on the final increment.
        for (int64_t v = first; v <= last; ++v) {
            if (!text.empty()) text += ',';
            text += std::to_string(v);
        }
    }
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// Entries and ranges

Symbol* ExpressionAnalyser::lookupEntry(const expression_t& expression) {
    // Finds the entry that describes the expression's type and layout, not a particular cell. The
    // subscript is ignored, so a[0] and a[5] both give the array's first child. Null means that no
    // entry exists, and getDeclaredRange then falls back on the expression's type.
    if (expression.empty()) return nullptr;
    switch (expression.getKind()) {
    case ARRAY: {
        Symbol* array = throughReferences(lookupEntry(expression[0]));
        return array ? array->getFirstChild().get() : nullptr;
    }
    case DOT: {
        const kind_t recordKind = expression[0].getKind();
        // The record returned by a call has no entry of its own, so this is null and not the
        // invalid type error raised for other records without an entry.
        if (recordKind == FUNCALL || recordKind == FUNCALL_EXT) return nullptr;
        Symbol* record = lookupEntry(expression[0]);
        if (!record) throw invalidTypeError(expression.str());
        record = throughReferences(record);
        return record->findChild(expression.getRecordIndex());
    }
    default:
        return scope ? scope->lookup(expression.getSymbol()) : nullptr;
    }
}

ValueRange ExpressionAnalyser::getRange(const type_t& type) {
    // Prefixes and arrays are peeled off one level at a time until a type with bounds is reached,
    // so an array has the range of its elements. A wrapper with no child, or a type not listed,
    // ends in the exception at the bottom.
    switch (type.getKind()) {
    case CONSTANT:
    case ARRAY:
    case LABEL:
    case REF:
    case URGENT:
    case COMMITTED:
    case META:
        if (type.size() == 0) break;
        return getRange(type[0]);
    case CLOCK:
    case DOUBLE:
        return fullRange;
    case INT:
        return {-32768, 32767};
    case STRING:
    case LOCATION_EXPR:
        return {0, INT_MAX32};
    case BOOL:
    case LOCATION:
        return {0, 1};
    case RANGE:
        // Children 1 and 2 are the bound expressions. They must be computable at compile time,
        // since evaluateConstant is applied to them here.
        if (type.size() < 3) break;
        return {compiler->evaluateConstant(type[1].getExpression()),
                compiler->evaluateConstant(type[2].getExpression())};
    default:
        break;
    }
    throw UndefinedRangeException("ExpressionAnalyser::getRange(type_t): " + type.str());
}

ValueRange ExpressionAnalyser::getDeclaredRange(const expression_t& expression) {
    // Bounds what the storage behind an expression can hold. A variable takes the range of its
    // type, a constant the values found in its cells, and a parameter the range of its argument
    // or, while unbound, of its type.
    Symbol* entry = lookupEntry(expression);
    if (!entry) return getRange(expression.getType());
    if (!entry->isParameter) {
        if (!entry->type.isConstant()) return getRange(entry->type);
        IntervalSet<int32_t> indices;
        collectPossibleIndex(expression, indices);
        // Starts inverted so that the first value sets both bounds. Constant cells holding 3, 8
        // and 5 give {3, 8}, however wide the declared type is.
        int32_t lower = INT_MAX32;
        int32_t upper = INT_MIN32;
        EvaluationContext context(nullptr);
        bool instanceConstants = false;
        for (const auto& [first, last] : indices) {
            for (int64_t k = first; k <= last; ++k) {
                Variable* variable = compiler->getVariable(static_cast<int32_t>(k));
                // A constant of a dynamic instance holds the value its arguments gave it; the range taken
                // here binds the instance to them.
                if (!variable->isConstant()) {
                    // Anything that is neither constant nor a ConstantVariable is rejected before
                    // evaluate runs, because the context is built on a null pointer.
                    if (dynamic_cast<ConstantVariable*>(variable) == nullptr)
                        throw Bug("Problem in getDeclaredRange(). Please report this.");
                    instanceConstants = true;
                }
                const int32_t value = variable->evaluate(context);
                lower = std::min(lower, value);
                upper = std::max(upper, value);
            }
        }
        // Reported once for the expression, after all its cells have been evaluated, however many
        // of them belong to an instance.
        if (instanceConstants) compiler->noteCompileTimeUse(expression);
        return {lower, upper};
    }
    const expression_t& argument = entry->expression;
    // A reference can hold whatever its target can, so the target's declared type counts. A value
    // parameter takes the range of the argument expression instead, which may be narrower: an
    // argument of 3 gives {3, 3}.
    if (entry->ref && !argument.empty()) {
        if (Symbol* target = lookupEntry(argument)) return getRange(target->type);
    }
    if (argument.empty()) return getRange(entry->type);
    return getRange(argument);
}

ValueRange ExpressionAnalyser::getRange(const expression_t& e) {
    // Dispatches on the operator and recurses into the operands. A kind that matches neither the
    // cases nor the spans in the default branch raises UndefinedRangeException.
    const kind_t kind = e.getKind();
    switch (kind) {
    case PLUS:
    case MINUS:
    case MULT:
    case DIV:
    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case BIT_LSHIFT:
    case BIT_RSHIFT:
    case AND:
    case OR:
    case MIN:
    case MAX:
    case LT:
    case LE:
    case EQ:
    case NEQ:
    case GE:
    case GT:
        return rangeOfBinary(e[0], kind, e[1]);
    case NOT: {
        // A decided operand gives a single result: {2, 7} gives {0, 0}, while {0, 7} leaves {0,
        // 1}.
        const ValueRange r = getRange(e[0]);
        if (isZero(r)) return {1, 1};
        if (excludesZero(r)) return {0, 0};
        return {0, 1};
    }
    case SUM:
        return rangeOfSum(e);
    case ABS_F:
    case FABS_F: {
        const ValueRange r = getRange(e[0]);
        if (r.lower >= 0) return r;
        // Negation swaps the bounds: {-5, -2} gives {2, 5}. A lower bound of INT_MIN32 has no
        // 32-bit magnitude, so fit widens the result.
        if (r.upper < 0) return fit(-int64_t{r.upper}, -int64_t{r.lower});
        // The operand may be zero here, so zero is the lower bound and the larger magnitude the
        // upper: {-5, 3} gives {0, 5}.
        return fit(0, std::max(-int64_t{r.lower}, int64_t{r.upper}));
    }
    case FDIM_F:
        return {0, INT_MAX32};
    case SIN_F:
    case COS_F:
        return {-1, 1};
    case ASIN_F:
    case ACOS_F:
    case ATAN_F:
    case ATAN2_F:
        return {-2, 2};
    case CEIL_F:
    case FLOOR_F:
    case TRUNC_F:
    case ROUND_F:
    case FINT_F:
        // Rounding a number that lies between two whole bounds cannot carry it past either of
        // them.
        return getRange(e[0]);
    case FPCLASSIFY_F:
        return {256, 17408};
    case ISFINITE_F:
    case ISINF_F:
    case ISNAN_F:
    case ISNORMAL_F:
    case SIGNBIT_F:
    case ISUNORDERED_F:
        return {0, 1};
    case ASSIGN:
        // The result must lie both in what the right side yields and in what the target can hold:
        // a right side of {0, 20} assigned to a target declared 0 to 10 gives {0, 10}.
        return intersect(getRange(e[1]), getDeclaredRange(e[0]));
    case ASS_PLUS:
    case ASS_MINUS:
    case ASS_MULT:
    case ASS_DIV:
    case ASS_MOD:
    case ASS_AND:
    case ASS_OR:
    case ASS_XOR:
    case ASS_LSHIFT:
    case ASS_RSHIFT: {
        // For x += 5 with x declared 0 to 10, the sum is {5, 15} and the intersection cuts it to
        // {5, 10}.
        return intersect(rangeOfBinary(e[0], operatorOfAssignment(kind), e[1]), getDeclaredRange(e[0]));
    }
    case IDENTIFIER:
    case ARRAY:
    case DOT:
        return getDeclaredRange(e);
    case CONSTANT:
        return {e.getValue(), e.getValue()};
    case POST_INCREMENT:
    case POST_DECREMENT:
        // The postfix forms yield the value from before the change, so the operand's range is not
        // shifted.
        return getRange(e[0]);
    case PRE_INCREMENT: {
        const ValueRange r = getDeclaredRange(e[0]);
        // Shifted but not cut to the declared range as an assignment is: {0, 10} gives {1, 11}.
        return fit(int64_t{r.lower} + 1, int64_t{r.upper} + 1);
    }
    case PRE_DECREMENT: {
        const ValueRange r = getDeclaredRange(e[0]);
        return fit(int64_t{r.lower} - 1, int64_t{r.upper} - 1);
    }
    case UNARY_MINUS: {
        const ValueRange r = getRange(e[0]);
        // The bounds trade places: {-3, 8} gives {-8, 3}.
        return fit(-int64_t{r.upper}, -int64_t{r.lower});
    }
    case INLINE_IF: {
        // With a decided condition only the chosen branch is visited, so a branch without a range
        // raises nothing when it cannot be taken. Otherwise the result spans both: {1, 2} and {8,
        // 9} give {1, 9}.
        const ValueRange condition = getRange(e[0]);
        if (isZero(condition)) return getRange(e[2]);
        if (excludesZero(condition)) return getRange(e[1]);
        const ValueRange a = getRange(e[1]);
        const ValueRange b = getRange(e[2]);
        return {std::min(a.lower, b.lower), std::max(a.upper, b.upper)};
    }
    case COMMA:
        return getRange(e[1]);
    case FUNCALL:
    case FUNCALL_EXT:
        // Only the return type counts; neither the arguments nor the body narrow the result.
        return getRange(e.getType());
    default:
        // These spans depend on the order of the kinds in the enum. A function added inside one
        // gets the full range unless it has a case of its own above.
        if ((kind >= FMOD_F && kind <= FMIN_F) || (kind >= EXP_F && kind <= HYPOT_F) || kind == TAN_F ||
            (kind >= SINH_F && kind <= LGAMMA_F) || (kind >= LDEXP_F && kind <= COPYSIGN_F) ||
            (kind >= RANDOM_F && kind <= RANDOM_WEIBULL_F))
            return fullRange;
        break;
    }
    refuseRange(e);
}

ValueRange ExpressionAnalyser::rangeOfSum(const expression_t& e) {
    const symbol_t variable = e[0].getSymbol();
    const type_t type = variable.getType();
    if (!type.is(RANGE)) return getRange(type); // raises for types without a range
    const auto [lo, hi, cut] = compiler->expansionRange(e);
    // A sum over no values is 0.
    if (lo > hi) return {0, 0};
    // The body is bounded once per value, with the bound variable replaced by that value, which is
    // tighter than using the variable's whole range at once.
    ValueRange first = getRange(substituteSymbol(e[1], variable, static_cast<int32_t>(lo)));
    // The first term is stretched to include 0. Summing i over 1 to 3 starts at {0, 1}, then
    // becomes {2, 3} and {5, 6}, which holds the true sum 6.
    ValueRange total{std::min(0, first.lower), std::max(0, first.upper)};
    // The first value is always counted; before each later one expansionStep is asked, and a
    // refusal ends the loop with the total reached so far.
    for (int64_t v = lo + 1; v <= hi && compiler->expansionStep(); ++v) {
        const ValueRange term = getRange(substituteSymbol(e[1], variable, static_cast<int32_t>(v)));
        total = fit(int64_t{total.lower} + term.lower, int64_t{total.upper} + term.upper);
    }
    return total;
}

ValueRange ExpressionAnalyser::rangeOfBinary(const expression_t& left, kind_t kind,
                                             const expression_t& right) {
    // Both operands are bounded before the operator is looked at, so an operand without a range
    // raises even where the other alone would decide, as in 0 && x.
    const ValueRange l = getRange(left);
    const ValueRange r = getRange(right);
    return combineRanges(l, kind, r, left, right);
}

namespace {

// Kept out of the recursion of getRange and rangeOfBinary, so that their frames stay small: chains of
// operators as deep as the parser accepts recurse through them once per level, also in instrumented builds.
[[gnu::noinline]] ValueRange combineRanges(ValueRange l, kind_t kind, ValueRange r, const expression_t& left,
                                           const expression_t& right) {
    // The left operand is a to b and the right c to d. In 64 bits no sum, difference or product of
    // two bounds can overflow before fit or hull checks it.
    const int64_t a = l.lower, b = l.upper, c = r.lower, d = r.upper;
    switch (kind) {
    case PLUS:
        return fit(a + c, b + d);
    case MINUS:
        // The least difference takes the largest right value: {1, 4} - {10, 20} gives {-19, -6}.
        return fit(a - d, b - c);
    case MULT:
        // With mixed signs any corner can be an extreme: {-2, 3} * {-5, 4} has the products 10,
        // -8, -15 and 12, so the result is {-15, 12}.
        return hull({a * c, a * d, b * c, b * d});
    case DIV: {
        // Truncating division of 64-bit values cannot trap; INT_MIN / -1 leaves 32 bits and widens.
        if ((c > 0 && d > 0) || (c < 0 && d < 0)) return hull({a / c, a / d, b / c, b / d});
        if (c == 0 && d == 0) return hull({a, b, -a, -b});
        // Zero is left out as a divisor, so the smallest one is 1, which yields a and b
        // themselves: {10, 20} / {0, 5} gives {2, 20}. The next case mirrors this with -1.
        if (c == 0) return hull({a, b, a / d, b / d});
        if (d == 0) return hull({-a, -b, a / c, b / c});
        // The divisor can be 1 or -1, and no other nonzero divisor gives a larger magnitude: {-10,
        // 4} / {-3, 5} gives {-10, 10}.
        return hull({a, b, -a, -b});
    }
    case MOD: {
        // Two single values give the exact remainder, with the sign of the dividend: -7 % 3 gives
        // {-1, -1}. A zero divisor is caught first, since % by zero is undefined in C++.
        if (c == d && a == b) {
            if (c == 0) return fullRange;
            return fit(a % c, a % c);
        }
        // The remainder takes the dividend's sign, and its magnitude is limited by both the
        // dividend and the largest divisor: {-5, 20} % {3, 7} has m = 7 and gives {-5, 7}.
        const int64_t m = std::max(std::abs(c), std::abs(d));
        const int64_t upper = std::min(std::max(b, int64_t{0}), m);
        const int64_t lower = a < -m ? -m : std::min(a, int64_t{0});
        return fit(lower, upper);
    }
    case BIT_AND: {
        const int64_t p = bitwiseBound(l.lower, l.upper, r.lower, r.upper);
        if (a < 0 && c < 0) return fit(-p, 0);
        // One operand that cannot be negative clears the sign bit of the result: {-3, 5} & {0, 6}
        // has p = 8 and gives {0, 7}.
        return fit(0, p - 1);
    }
    case BIT_OR: {
        const int64_t p = bitwiseBound(l.lower, l.upper, r.lower, r.upper);
        // Without negative operands no bit at or above p can be set: {0, 5} | {0, 9} has p = 16
        // and gives {0, 15}.
        if (a >= 0 && c >= 0) return fit(0, p - 1);
        return fit(1 - p, 0);
    }
    case BIT_XOR: {
        const int64_t p = bitwiseBound(l.lower, l.upper, r.lower, r.upper);
        if (a >= 0 && c >= 0) return fit(0, p - 1);
        if (a < 0 && c < 0) return fit(1 - p, 0);
        return fit(-p, p - 1);
    }
    case BIT_LSHIFT: {
        // Shifting as unsigned, with the count taken modulo 32, keeps the C++ shift defined for
        // negative operands and for any count; a count of -1 becomes 31.
        const uint32_t low = static_cast<uint32_t>(l.lower) << (static_cast<uint32_t>(r.lower) % 32);
        const uint32_t high = static_cast<uint32_t>(l.upper) << (static_cast<uint32_t>(r.upper) % 32);
        return {static_cast<int32_t>(low), static_cast<int32_t>(high)};
    }
    case BIT_RSHIFT:
        return {l.lower >> (static_cast<uint32_t>(r.upper) % 32),
                l.upper >> (static_cast<uint32_t>(r.lower) % 32)};
    case AND:
        // A conjunction yields 0 or 1.
        if (isZero(l) || isZero(r)) return {0, 0};
        if (excludesZero(l) && excludesZero(r)) return {1, 1};
        return {0, 1};
    case OR:
        if (excludesZero(l) || excludesZero(r)) return {1, 1};
        if (isZero(l) && isZero(r)) return {0, 0};
        return {0, 1};
    case MIN:
        // Each bound is taken separately: the minimum of {1, 9} and {4, 6} is {1, 6}.
        return {std::min(l.lower, r.lower), std::min(l.upper, r.upper)};
    case MAX:
        return {std::max(l.lower, r.lower), std::max(l.upper, r.upper)};
    case LT:
        // Decided only when the ranges lie apart: {1, 3} < {4, 9} gives {1, 1} and {5, 9} < {1, 4}
        // gives {0, 0}. Overlapping ranges leave {0, 1}.
        if (b < c) return {1, 1};
        if (a > c && a > d) return {0, 0};
        return {0, 1};
    case LE:
        // Touching ranges are enough here: {1, 4} <= {4, 9} is certainly true.
        if (b <= c) return {1, 1};
        if (a > c && a > d) return {0, 0};
        return {0, 1};
    case EQ:
    case NEQ: {
        const bool disjoint = (a <= c && b < c) || (a > c && a > d);
        // True only when both operands are the same single value, as {4, 4} and {4, 4}. Equal but
        // wider ranges prove nothing about equality.
        const bool single = std::min(a, c) == std::max(b, d);
        if (disjoint) return kind == EQ ? ValueRange{0, 0} : ValueRange{1, 1};
        if (single) return kind == EQ ? ValueRange{1, 1} : ValueRange{0, 0};
        return {0, 1};
    }
    case GE:
    case GT:
        // Both operators share tests strict enough for either, so touching ranges stay undecided:
        // {4, 9} >= {1, 4} gives {0, 1}.
        if (b < c) return {0, 0};
        if (a > d) return {1, 1};
        return {0, 1};
    default:
        break;
    }
    throw UndefinedRangeException("rangeOfBinary: " + left.str() + " " + right.str());
}

// An element or field of a member of a bound dynamic instance (`p.a[2]`): its cells are the instance's,
// read through the instance as a member is, never addressed by the code that reads it.
bool withinInstanceMember(const expression_t& e) {
    const expression_t* at = &e;
    while (at->getKind() == ARRAY || at->getKind() == DOT) at = &(*at)[0];
    return at->getKind() == DYNAMIC_EVAL;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Possible indices

Symbol* ExpressionAnalyser::collectPossibleIndex(const expression_t& e, IntervalSet<int32_t>& set) {
    // Adds to the set the first cell of each object the expression may denote and returns the
    // entry describing that object, whose size says how many cells follow. Null stands for an
    // expression with no cells to address, such as a sum. The set is only added to, so callers can
    // accumulate over several calls.
    const kind_t kind = e.getKind();
    if (isAssignment(kind)) return collectPossibleIndex(e[0], set);
    // Tested before the switch, because the ARRAY and DOT cases raise Bug when their base yields
    // no entry, as an instance member does.
    if ((kind == ARRAY || kind == DOT) && withinInstanceMember(e)) return nullptr;
    switch (kind) {
    case IDENTIFIER: {
        Symbol* entry = scope ? scope->lookup(e.getSymbol()) : nullptr;
        if (!entry) return nullptr;
        if (!entry->ref) {
            addInterval(set, entry->getOffset(), entry->getOffset());
            return entry;
        }
        if (!entry->isParameter) notImplemented();
        const expression_t& argument = entry->expression;
        // An unbound reference still has a type, so its entry is returned, but the set is left
        // untouched because its cells are not known.
        if (argument.empty()) return entry;
        // This argument carries the cell index itself as its value, so nothing is left to resolve.
        if (argument.getKind() == INDEX_CONSTANT) {
            addInterval(set, argument.getValue(), argument.getValue());
            return entry;
        }
        return collectPossibleIndex(argument, set);
    }
    case ARRAY: {
        const ValueRange g = getRange(e[1]);
        IntervalSet<int32_t> starts;
        Symbol* array = throughReferences(collectPossibleIndex(e[0], starts));
        if (!array || !array->getFirstChild())
            throw Bug("The array part of " + e.str() + " designates no array of the symbol table");
        // Subscripts outside the array are dropped: a range of {-5, 2} on bounds 0 to 3 leaves 0
        // to 2. If nothing is left, no value of the subscript can be valid and the model is
        // refused.
        const int32_t lo = std::max(g.lower, array->arrayLower);
        const int32_t hi = std::min(g.upper, array->arrayUpper);
        if (hi < lo) throw CompileError("Array index out of bounds", e[1].getPosition());
        Symbol* element = array->getFirstChild().get();
        const int64_t s = element->size;
        const int64_t base = array->arrayLower;
        const int64_t first = int64_t{lo} - base;
        const int64_t last = int64_t{hi} - base;
        // Indices are int32 throughout the layout; the sums below wrap as the layout arithmetic does.
        auto wrap = [](int64_t v) {
            return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
        };
        // Elements of one cell lie side by side, so an interval of starts merely stretches: a
        // start of 10 with elements 1 to 2 gives {11, 12}.
        if (s == 1) {
            for (const auto& [p, q] : starts) addInterval(set, wrap(p + first), wrap(q + last));
        } else if (lo != hi) {
            // Every start of every element: gathered, sorted and merged once rather than inserted one by
            // one, which is quadratic when the starts interleave.
            std::vector<int32_t> indices;
            // Larger elements leave gaps between their starts: a start of 10, size 3 and elements
            // 0 to 2 give 10, 13 and 16, not 10 to 16.
            for (const auto& [p, q] : starts) {
                for (int64_t t = p; t <= q; ++t) {
                    for (int64_t j = first; j <= last; ++j) indices.push_back(wrap(t + j * s));
                }
            }
            std::sort(indices.begin(), indices.end());
            IntervalSet<int32_t> gathered;
            for (int32_t v : indices) {
                // Sorting has put duplicates and neighbours next to each other, so comparing with
                // the last interval suffices. The 64-bit sum avoids overflow at the largest index.
                if (!gathered.empty() && int64_t{v} <= int64_t{gathered.back().second} + 1) {
                    gathered.back().second = std::max(gathered.back().second, v);
                } else {
                    gathered.emplace_back(v, v);
                }
            }
            unionIntervals(set, gathered);
        } else {
            // A single element shifts each interval by the same distance: {10, 11} with size 3 and
            // element 2 becomes {16, 17}.
            for (const auto& [p, q] : starts) addInterval(set, wrap(p + s * first), wrap(q + s * first));
        }
        // Returning the element lets an enclosing subscript or DOT go on with its bounds, size and
        // fields.
        return element;
    }
    case PRE_INCREMENT:
    case PRE_DECREMENT:
        // The prefix forms still denote their operand; the postfix forms yield a plain value and
        // return null further down.
        return collectPossibleIndex(e[0], set);
    case DOT: {
        IntervalSet<int32_t> starts;
        Symbol* record = throughReferences(collectPossibleIndex(e[0], starts));
        if (!record) throw Bug("The record part of " + e.str() + " designates no entry of the symbol table");
        if (e.getType().is(LOCATION_EXPR)) {
            Symbol* last = nullptr;
            // The value depends on the cells of all locations of the process, so each is added,
            // counted from the first start. The last location's entry stands for them all, and
            // null means there is none.
            for (Symbol* c = record->getFirstChild().get(); c; c = c->getNextSibling().get()) {
                if (!c->type.is(LOCATION)) continue;
                if (!starts.empty())
                    addInterval(set, c->offset + starts.front().first, c->offset + starts.front().first);
                last = c;
            }
            return last;
        }
        Symbol* field = record->findChild(e.getRecordIndex());
        if (!field) throw Bug("Problem in collectPossibleIndex()::DOT. Please report this.");
        if (field->ref) {
            if (!field->isParameter) notImplemented();
            if (starts.empty()) return field;
            // A reference field's storage is that of the argument bound to it, not a place inside
            // the record, so the record's start is not added to anything here.
            return field->expression.empty() ? field : collectPossibleIndex(field->expression, set);
        }
        for (const auto& [p, q] : starts) addInterval(set, p + field->offset, q + field->offset);
        return field;
    }
    case INLINE_IF:
        // Either branch may be the one denoted, so both add their starts; the entry returned is
        // the second branch's and stands for both.
        collectPossibleIndex(e[1], set);
        return collectPossibleIndex(e[2], set);
    case COMMA:
        return collectPossibleIndex(e[1], set);
    case FUNCALL:
    case FUNCALL_EXT:
        addInterval(set, 0, 0);
        return lookupEntry(e);
    case XOR:
    case POW:
        notSupported(e);
    default:
        break;
    }
    // These kinds yield values without storage of their own. Anything outside the list is refused,
    // so a new kind has to be placed here or given a case.
    if ((kind >= PLUS && kind <= RANDOM_WEIBULL_F) || (kind >= EF && kind <= LEADS_TO) || kind == SCENARIO ||
        kind == CONSTANT || kind == POST_INCREMENT || kind == POST_DECREMENT || kind == UNARY_MINUS ||
        kind == LIST || kind == SYNC || kind == DEADLOCK || (kind >= SPAWN && kind <= SUM_DYNAMIC) ||
        kind == DYNAMIC_EVAL)
        return nullptr;
    notSupported(e);
}

IntervalSet<int32_t> ExpressionAnalyser::getPossibleCells(const expression_t& expression) {
    IntervalSet<int32_t> starts;
    IntervalSet<int32_t> cells;
    Symbol* entry = collectPossibleIndex(expression, starts);
    // An unbound reference has an entry but no starts, so it too ends with an empty set.
    if (!entry || entry->size < 1) return cells;
    // The cells of consecutive starts touch, so each interval of starts gives one interval of cells.
    for (const auto& [p, q] : starts) {
        // Only the last start needs extending: starts {12, 14} of an entry of size 3 cover cells
        // 12 to 16. The end is capped at the largest int32.
        const int64_t end = int64_t{q} + entry->size - 1;
        addInterval(cells, p, static_cast<int32_t>(std::min<int64_t>(end, INT_MAX32)));
    }
    return cells;
}

void ExpressionAnalyser::collectWrites(const expression_t& e, IntervalSet<int32_t>& set) {
    // Only assignments, increments, decrements and calls add cells; the other kinds handled here
    // just pass the walk on to operands or end it.
    if (e.empty()) return;
    const kind_t kind = e.getKind();
    if ((kind >= PLUS && kind <= BIT_RSHIFT) || kind == MIN || kind == MAX || kind == FRACTION ||
        (kind >= LT && kind <= GT) || kind == ARRAY || kind == COMMA) {
        collectWrites(e[0], set);
        collectWrites(e[1], set);
        return;
    }
    if (kind == AND || kind == OR || kind == XOR || kind == RATE || kind == NOT || kind == UNARY_MINUS ||
        kind == DOT || kind == SYNC) {
        collectWrites(e[0], set);
        return;
    }
    if (kind == FORALL || kind == EXISTS || kind == SUM) {
        // The body is visited once with its variable left in place, unlike in readsOfQuantifier,
        // which expands it value by value.
        collectWrites(e[1], set);
        return;
    }
    if (kind >= ABS_F && kind <= RANDOM_WEIBULL_F) {
        for (uint32_t i = 0; i < e.getSize(); ++i) collectWrites(e[i], set);
        return;
    }
    if (isAssignment(kind)) {
        // The target is walked as well, since its subscripts may write: a[i++] = 2 writes i
        // besides the elements of a.
        collectWrites(e[0], set);
        collectWrites(e[1], set);
        unionIntervals(set, getPossibleCells(e[0]));
        return;
    }
    switch (kind) {
    case POST_INCREMENT:
    case PRE_INCREMENT:
    case POST_DECREMENT:
    case PRE_DECREMENT:
        collectWrites(e[0], set);
        unionIntervals(set, getPossibleCells(e[0]));
        return;
    case INLINE_IF:
        collectWrites(e[0], set);
        collectWrites(e[1], set);
        collectWrites(e[2], set);
        return;
    case FUNCALL:
    case FUNCALL_EXT:
        if (e[0].getKind() != DOT)
            unionIntervals(set, compiler->getFunctionWrites(e[0].getSymbol().getName()));
        return;
    case IDENTIFIER:
    case CONSTANT:
    case DYNAMIC_EVAL:
        return;
    default:
        if (kind >= SPAWN && kind <= SUM_DYNAMIC) return;
        notSupported(e);
    }
}

void ExpressionAnalyser::uniteCells(const expression_t& expression, IntervalSet<int32_t>& set) {
    unionIntervals(set, getPossibleCells(expression));
}

void ExpressionAnalyser::collectReads(const expression_t& e, IntervalSet<int32_t>& set) {
    // Two steps share the work: collectReads adds what is read on the way to an operand, and
    // uniteCells adds the operand's own cells where its value is used. A lone identifier therefore
    // adds nothing here; whoever uses its value must also call uniteCells. For x = y + 1 the
    // result holds y but not x.
    if (e.empty()) return;
    const kind_t kind = e.getKind();
    if ((kind >= PLUS && kind <= XOR) || kind == MIN || kind == MAX || kind == FRACTION ||
        (kind >= LT && kind <= GT)) {
        collectReads(e[0], set);
        collectReads(e[1], set);
        uniteCells(e[0], set);
        uniteCells(e[1], set);
        return;
    }
    if (kind == RATE || kind == NOT || kind == UNARY_MINUS) {
        collectReads(e[0], set);
        uniteCells(e[0], set);
        return;
    }
    if (kind == FORALL || kind == EXISTS || kind == SUM) {
        readsOfQuantifier(e, set);
        return;
    }
    if (kind >= ABS_F && kind <= RANDOM_WEIBULL_F) {
        for (uint32_t i = 0; i < e.getSize(); ++i) {
            collectReads(e[i], set);
            uniteCells(e[i], set);
        }
        return;
    }
    if (isAssignment(kind)) {
        collectReads(e[0], set);
        collectReads(e[1], set);
        uniteCells(e[1], set);
        return;
    }
    switch (kind) {
    case ARRAY:
        collectReads(e[0], set);
        collectReads(e[1], set);
        // The subscript's value is used to find the element, so its cells count here; the
        // element's own cells are left to the caller.
        uniteCells(e[1], set);
        return;
    case POST_INCREMENT:
    case PRE_INCREMENT:
    case POST_DECREMENT:
    case PRE_DECREMENT:
        collectReads(e[0], set);
        uniteCells(e[0], set);
        return;
    case LIST:
        for (uint32_t i = 0; i < e.getSize(); ++i) {
            collectReads(e[i], set);
            uniteCells(e[i], set);
        }
        return;
    case DOT:
        readsOfDot(e, set);
        return;
    case INLINE_IF:
        collectReads(e[0], set);
        collectReads(e[1], set);
        collectReads(e[2], set);
        // Only the condition's value is used at this level. A parent that uses the result adds the
        // cells of both branches through uniteCells.
        uniteCells(e[0], set);
        return;
    case COMMA:
        collectReads(e[0], set);
        collectReads(e[1], set);
        return;
    case SYNC:
        collectReads(e[0], set);
        return;
    case FUNCALL:
    case FUNCALL_EXT:
        // Child 0 is the callee, so the arguments start at 1.
        for (uint32_t i = 1; i < e.getSize(); ++i) {
            collectReads(e[i], set);
            uniteCells(e[i], set);
        }
        readsOfCallee(e, set);
        return;
    case IDENTIFIER:
    case CONSTANT:
    case DYNAMIC_EVAL:
        return;
    default:
        if (kind >= SPAWN && kind <= SUM_DYNAMIC) return;
        notSupported(e);
    }
}

void ExpressionAnalyser::readsOfQuantifier(const expression_t& e, IntervalSet<int32_t>& set) {
    const symbol_t variable = e[0].getSymbol();
    const type_t type = variable.getType();
    if (!type.is(RANGE)) throw UndefinedRangeException("ExpressionAnalyser::getRange(type_t): " + type.str());
    const auto [lo, hi, cut] = compiler->expansionRange(e);
    // Substituting each value keeps subscripts exact: with i from 0 to 3, a[i * 2] adds elements
    // 0, 2, 4 and 6 rather than a whole span. The first value is always expanded, and
    // expansionStep is asked only before later ones.
    for (int64_t v = lo; v <= hi && (v == lo || compiler->expansionStep()); ++v) {
        const expression_t body = substituteSymbol(e[1], variable, static_cast<int32_t>(v));
        collectReads(body, set);
        uniteCells(body, set);
    }
}

void ExpressionAnalyser::readsOfDot(const expression_t& e, IntervalSet<int32_t>& set) {
    if (!e[0].getType().is(PROCESS)) {
        // A field of a plain record adds only what is read to reach it; its own cells are added by
        // the parent that uses the value.
        collectReads(e[0], set);
        return;
    }
    if (e.getType().is(LOCATION_EXPR)) {
        // Called for its additions to the set alone: the cells of all the process's locations
        // count as read, and the returned entry is not needed.
        collectPossibleIndex(e, set);
        return;
    }
    if (e.getRecordIndex() == INT_MAX32) {
        uniteCells(e[0], set);
        return;
    }
    Symbol* process = throughReferences(lookupEntry(e[0]));
    Symbol* member = process ? process->findChild(e.getRecordIndex()) : nullptr;
    if (!member) throw Bug("The member of " + e.str() + " has no entry in the symbol table");
    addInterval(set, member->getOffset(), member->getOffset());
}

void ExpressionAnalyser::readsOfCallee(const expression_t& call, IntervalSet<int32_t>& set) {
    const expression_t& callee = call[0];
    if (callee.getKind() == DOT) {
        // Builds the key under which a process's function is recorded: the call P[1].f(x) is cut
        // to P[1].f and its brackets are replaced, giving P(1).f.
        std::string key = call.str();
        const size_t open = key.rfind('(');
        if (open != std::string::npos) key.resize(open);
        std::replace(key.begin(), key.end(), '[', '(');
        std::replace(key.begin(), key.end(), ']', ')');
        // A key without recorded effects adds no reads and raises no error.
        if (compiler->functionEffects.count(key)) unionIntervals(set, compiler->getFunctionReads(key));
        return;
    }
    unionIntervals(set, compiler->getFunctionReads(callee.getSymbol().getName()));
}
