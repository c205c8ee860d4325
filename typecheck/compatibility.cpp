// Type equivalence, assignment and parameter compatibility, initialisers, and what is known at compile
// time.

#include "typecheck/typechecker.h"

#include <vector>

namespace ZOLT {

namespace {

// Decides which types match, which expressions can be written to, and what may be passed or used
// as an initialiser. areEquivalent is the strict base: the other compatibility tests first admit
// looser pairs, such as two integral types, and then fall back on it. Parameter checks combine
// those tests with isModifiableLValue. The methods named check report errors through reportError
// and still return a result, so checking can go on. Range bounds match if both are empty or if
// expression_t::equal holds.
bool sameBound(const expression_t& a, const expression_t& b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    return a.equal(b);
}

bool sameRange(const type_t& a, const type_t& b) {
    const auto [lowerA, upperA] = a.getRange();
    const auto [lowerB, upperB] = b.getRange();
    return sameBound(lowerA, lowerB) && sameBound(upperA, upperB);
}

// Relies on the order of kind_t: every kind from ASSIGN to ASS_RSHIFT counts, plain ASSIGN
// included. An unrelated kind placed between them would become a modifiable lvalue.
bool isCompoundAssignment(kind_t kind) {
    return kind >= ASSIGN && kind <= ASS_RSHIFT;
}

} // namespace

bool TypeChecker::areEquivalent(const type_t& a, const type_t& b) const {
    if (a.is(INT) && b.is(INT)) {
        // Bounds matter only if both sides have them, so the relation is not transitive: int[0,5]
        // matches int and int matches int[0,7], but int[0,5] does not match int[0,7].
        if (a.is(RANGE) && b.is(RANGE)) return sameRange(a, b);
        return true;
    }
    if ((a.is(BOOL) && b.is(BOOL)) || (a.is(CLOCK) && b.is(CLOCK))) return true;
    if (a.is(CHANNEL) && b.is(CHANNEL)) {
        const bool urgentA = a.is(URGENT), urgentB = b.is(URGENT);
        const bool broadcastA = a.is(BROADCAST), broadcastB = b.is(BROADCAST);
        // Two urgent channels match whether or not they are broadcast. An urgent one never matches
        // a non-urgent one, and two non-urgent ones must agree on broadcast.
        return (urgentA && urgentB) || (!urgentA && !urgentB && broadcastA == broadcastB);
    }
    if (a.is(RECORD) && b.is(RECORD)) {
        const uint32_t size = a.getRecordSize();
        if (size != b.getRecordSize()) return false;
        // Fields are compared position by position, so the same fields in another order make a
        // different record.
        for (uint32_t i = 0; i < size; ++i) {
            if (a.getRecordLabel(i) != b.getRecordLabel(i)) return false;
            if (!areEquivalent(a.getSub(i), b.getSub(i))) return false;
        }
        return true;
    }
    if (a.is(ARRAY) && b.is(ARRAY)) {
        const type_t sizeA = a.getArraySize(), sizeB = b.getArraySize();
        if (sizeA.is(INT) && sizeB.is(INT)) {
            // Sizes are ranges once declared; a size without one only matches another without.
            const bool rangeA = sizeA.is(RANGE), rangeB = sizeB.is(RANGE);
            if (rangeA != rangeB || (rangeA && !sameRange(sizeA, sizeB))) return false;
            return areEquivalent(a.getSub(), b.getSub());
        }
        // Arrays indexed by a scalar set need the same set. An integer size against a scalar size
        // ends in the false below.
        if (sizeA.is(SCALAR) && sizeB.is(SCALAR)) {
            return isSameScalarType(sizeA, sizeB) && areEquivalent(a.getSub(), b.getSub());
        }
        return false;
    }
    if (a.is(SCALAR) && b.is(SCALAR)) return isSameScalarType(a, b);
    return (a.is(DOUBLE) && b.is(DOUBLE)) || (a.is(STRING) && b.is(STRING));
}

bool TypeChecker::areInlineIfCompatible(const type_t& a, const type_t& b) const {
    return (a.isIntegral() && b.isIntegral()) || areEquivalent(a, b);
}

bool TypeChecker::areEqCompatible(const type_t& a, const type_t& b) const {
    return (a.isIntegral() && b.isIntegral()) || (a.is(PROCESSVAR) && b.is(PROCESSVAR)) ||
           areEquivalent(a, b);
}

bool TypeChecker::areAssignmentCompatible(const type_t& target, const type_t& value, bool initialiser) const {
    // An initialiser is stricter: a clock cannot initialise a double, though it can be assigned to
    // one later.
    if (initialiser) {
        if (target.is(CLOCK) && (value.is(DOUBLE) || value.isIntegral())) return true;
        if (target.is(DOUBLE) && (value.isIntegral() || value.is(DOUBLE))) return true;
    } else if ((target.is(CLOCK) || target.is(DOUBLE)) &&
               (value.isIntegral() || value.is(DOUBLE) || value.is(CLOCK))) {
        return true;
    }
    // Ranges are not compared here, so an int[0,5] target accepts any integral type.
    if (target.isIntegral() && value.isIntegral()) return true;
    return areEquivalent(target, value);
}

bool TypeChecker::isModifiableLValue(const expression_t& expr) const {
    const kind_t kind = expr.getKind();
    // An assignment or a prefix step stands for the variable it has just written, so it can be
    // written again.
    if (isCompoundAssignment(kind) || kind == PRE_INCREMENT || kind == PRE_DECREMENT) return true;
    switch (kind) {
    case IDENTIFIER:
        return expr.getType().isNonConstant();
    case ARRAY:
        return isModifiableLValue(expr[0]);
    case DOT:
        // Members reached through a process are read-only from outside, whatever their own type.
        return !expr[0].getType().is(PROCESS) && isModifiableLValue(expr[0]);
    case INLINE_IF:
        // Either branch may turn out to be the target, so both must be writable and of equivalent
        // type.
        return isModifiableLValue(expr[1]) && isModifiableLValue(expr[2]) &&
               areEquivalent(expr[1].getType(), expr[2].getType());
    case COMMA:
        return isModifiableLValue(expr[1]);
    default:
        return false;
    }
}

bool TypeChecker::isParameterCompatible(const type_t& parameter, const expression_t& argument) const {
    const bool reference = parameter.is(REF);
    const bool lvalue = isModifiableLValue(argument);
    const type_t value = argument.getType();
    // Only a non-constant reference insists on a writable argument; a constant one also takes
    // plain values.
    if (reference && !parameter.isConstant() && !lvalue) return false;
    if (parameter.is(CHANNEL) && value.is(CHANNEL)) {
        // An urgent parameter takes any channel, a broadcast one takes any that is not urgent, and
        // a plain one takes only plain channels. This comes before the reference test, which would
        // demand equivalence.
        if (parameter.is(URGENT)) return true;
        if (parameter.is(BROADCAST)) return !value.is(URGENT);
        return !value.is(URGENT) && !value.is(BROADCAST);
    }
    // A reference to a variable converts nothing, so a clock cannot be bound to a double
    // parameter, although its value could be assigned to one.
    if (reference && lvalue) return areEquivalent(value, parameter);
    return areAssignmentCompatible(parameter, value, false);
}

bool TypeChecker::checkParameterCompatible(const type_t& parameter, const expression_t& argument) {
    const bool compatible = isParameterCompatible(parameter, argument);
    if (!compatible) reportError(argument, "$Incompatible_argument");
    return compatible;
}

expression_t TypeChecker::checkInitialiser(const type_t& declared, const expression_t& init) {
    // A value that fits as a whole is returned unchanged. Otherwise only a list can still match,
    // element by element, and it is rebuilt with the declared type.
    if (areAssignmentCompatible(declared, init.getType(), true)) return init;

    const type_t listType = init.getType();
    auto labelOf = [&](uint32_t i) -> std::string {
        return i < listType.size() ? listType.getLabel(i) : std::string();
    };

    if (declared.is(ARRAY) && init.getKind() == LIST) {
        const type_t element = declared.getSub();
        std::vector<expression_t> result;
        // The number of elements is not compared with the declared array size here.
        for (uint32_t i = 0; i < init.getSize(); ++i) {
            if (!labelOf(i).empty()) reportError(init[i], "$Field_name_not_allowed_in_array_initialiser");
            result.push_back(checkInitialiser(element, init[i]));
        }
        return expression_t::createNary(LIST, std::move(result), init.getPosition(), declared);
    }

    if (declared.is(RECORD) && init.getKind() == LIST) {
        const uint32_t fields = declared.getRecordSize();
        // One slot per field in declaration order; an empty slot means the field has no value yet.
        std::vector<expression_t> slots(fields);
        uint32_t current = 0;
        for (uint32_t i = 0; i < init.getSize(); ++i) {
            const std::string label = labelOf(i);
            if (!label.empty()) {
                const int32_t index = declared.findIndexOf(label);
                if (index < 0) {
                    reportError(init[i], "$Unknown_field");
                    break;
                }
                // A label moves the position, and unlabelled values continue from there. With
                // fields a, b, c, the list {b: 1, 2} fills b and c, and a is then reported as
                // incomplete.
                current = static_cast<uint32_t>(index);
            }
            if (current >= fields) {
                reportError(init[i], "$Too_many_elements_in_initialiser");
                break;
            }
            if (slots[current].empty()) {
                slots[current] = checkInitialiser(declared.getSub(current), init[i]);
            } else {
                // The first value is kept, and the position still advances, so later unlabelled
                // values keep their places.
                reportError(init[i], "$Multiple_initialisers_for_field");
            }
            ++current;
        }
        // Reported once per list, however many fields are left out.
        for (const expression_t& slot : slots) {
            if (slot.empty()) {
                reportError(init, "$Incomplete_initialiser");
                break;
            }
        }
        return expression_t::createNary(LIST, std::move(slots), init.getPosition(), declared);
    }

    reportError(init, "$Invalid_initialiser");
    return init;
}

bool TypeChecker::isCompileTimeComputable(const expression_t& expr) const {
    symbol_set_t reads;
    expr.collectPossibleReads(reads, true);
    for (const symbol_t& symbol : reads) {
        if (symbol == symbol_t()) return false; // a random draw
        const type_t type = symbol.getType();
        // A called function's own reads are in the set already.
        if (type.is(FUNCTION) || type.is(EXTERNAL_FUNCTION)) continue;
        // One symbol outside the known set is enough to make the whole expression not computable.
        if (!compileTimeComputableValues.contains(symbol)) return false;
    }
    return true;
}

bool TypeChecker::isUniqueReference(const expression_t& expr) const {
    const kind_t kind = expr.getKind();
    if (isCompoundAssignment(kind) || kind == PRE_INCREMENT || kind == PRE_DECREMENT) {
        return isUniqueReference(expr[0]);
    }
    switch (kind) {
    case IDENTIFIER:
        return true;
    // The index must be known at compile time: with a variable i, a[i] does not name one fixed
    // element.
    case ARRAY:
        return isUniqueReference(expr[0]) && isCompileTimeComputable(expr[1]);
    case DOT:
        return isUniqueReference(expr[0]);
    case COMMA:
        return isUniqueReference(expr[1]);
    // This includes INLINE_IF, which isModifiableLValue accepts: its target depends on the
    // condition, so it is not unique.
    default:
        return false;
    }
}

} // namespace ZOLT
