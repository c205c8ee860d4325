/*
 * Implements the type trees of the model library. A type_t is a handle on a shared node that holds
 * a kind, a position, an optional expression and labelled children. The factories build nodes with
 * a fixed child layout, and the accessors rely on that layout by index. Questions about a type are
 * answered by walking down the first child, past prefixes and wrappers, until a kind settles the
 * answer. rename() and subst() build new trees and leave the original alone, while str() and
 * toDeclaration() turn a tree into a bracketed dump or a declaration-like text.
 */
#include "model/type.h"

#include <ostream>

namespace ZOLT {

namespace {

// Name of a type kind in str(); nullptr where the kind prints as "type(<value>)".
const char* strName(kind_t kind) {
    // Some words differ from the enumerator: RECORD prints as "struct", CONSTANT as "const",
    // TYPEDEF as "def". PROCESS_SET and DYNAMIC_SUM_TYPE have no entry and so print by number.
    switch (kind) {
    case RATE:
        return "rate";
    case FRACTION:
        return "fraction";
    case CONSTANT:
        return "const";
    case ARRAY:
        return "array";
    case UNKNOWN:
        return "unknown";
    case VOID_TYPE:
        return "void";
    case CLOCK:
        return "clock";
    case INT:
        return "int";
    case DOUBLE:
        return "double";
    case STRING:
        return "string";
    case BOOL:
        return "bool";
    case SCALAR:
        return "scalar";
    case LOCATION:
        return "location";
    // Prints the same word as LOCATION, so the text alone does not tell the two kinds apart.
    case LOCATION_EXPR:
        return "location";
    case CHANNEL:
        return "channel";
    case COST:
        return "cost";
    case INVARIANT:
        return "invariant";
    case GUARD:
        return "guard";
    case DIFF:
        return "diff";
    case CONSTRAINT:
        return "constraint";
    case FORMULA:
        return "formula";
    case BRANCHPOINT:
        return "branchpoint";
    case INSTANCE_LINE:
        return "instance line";
    case MESSAGE:
        return "message";
    case CONDITION:
        return "condition";
    case UPDATE:
        return "update";
    case RANGE:
        return "range";
    case LABEL:
        return "label";
    case RECORD:
        return "struct";
    case REF:
        return "ref";
    case URGENT:
        return "urgent";
    case COMMITTED:
        return "committed";
    case BROADCAST:
        return "broadcast";
    case TYPEDEF:
        return "def";
    case PROCESS:
        return "process";
    case INSTANCE:
        return "instance";
    case FUNCTION:
        return "function";
    case EXTERNAL_FUNCTION:
        return "external_function";
    case LSC_INSTANCE:
        return "LSC instance";
    case PROCESSVAR:
        return "PROCESSVAR";
    default:
        return nullptr;
    }
}

// Name of a type kind in toDeclaration(); nullptr where the kind prints as "type(<value>)".
const char* declarationName(kind_t kind) {
    // ARRAY, RANGE, LABEL and TYPEDEF are absent because toDeclaration() handles them before it
    // looks up a name. CHANNEL gives "chan" here but "channel" in strName().
    switch (kind) {
    case RATE:
        return "rate";
    case CONSTANT:
        return "const";
    case UNKNOWN:
        return "unknown";
    case VOID_TYPE:
        return "void";
    case CLOCK:
        return "clock";
    case INT:
        return "int";
    case DOUBLE:
        return "double";
    case STRING:
        return "string";
    case BOOL:
        return "bool";
    case SCALAR:
        return "scalar";
    case CHANNEL:
        return "chan";
    case COST:
        return "cost";
    case INVARIANT:
        return "invariant";
    case GUARD:
        return "guard";
    case DIFF:
        return "diff";
    case CONSTRAINT:
        return "constraint";
    case FORMULA:
        return "formula";
    case RECORD:
        return "struct";
    case REF:
        return "ref";
    case URGENT:
        return "urgent";
    case COMMITTED:
        return "committed";
    case BROADCAST:
        return "broadcast";
    case PROCESS:
        return "process";
    case INSTANCE:
        return "instance";
    case FUNCTION:
        return "function";
    case EXTERNAL_FUNCTION:
        return "external_function";
    default:
        return nullptr;
    }
}

// The null test must come first, since a std::string cannot be built from a null pointer. An
// unnamed kind with value 700 gives "type(700)".
std::string kindName(const char* name, kind_t kind) {
    return name ? std::string(name) : "type(" + std::to_string(static_cast<int32_t>(kind)) + ")";
}

// Works by exclusion: a kind is a prefix unless it is listed or lies in one of these ranges, ends
// included. The result therefore depends on the order of the enumerators in kind_t, and a kind
// added outside the ranges becomes a prefix that is() and strip() look through.
bool prefixKind(kind_t k) {
    if (k == UNKNOWN || k == RATE || k == FRACTION || k == ARRAY) return false;
    if ((k >= VOID_TYPE && k <= BRANCHPOINT) || (k >= INSTANCE_LINE && k <= REF)) return false;
    if ((k >= TYPEDEF && k <= INSTANCE) || (k >= FUNCTION && k <= LSC_INSTANCE)) return false;
    return true;
}

// Kinds that are not prefixes but still let is() and strip() pass to child 0. The array and record
// accessors use a narrower set without RANGE.
bool isWrapper(kind_t kind) {
    return kind == RANGE || kind == LABEL || kind == REF;
}

// Kinds that end every walk although isPrefix() calls them prefixes: they never have children.
bool isChildlessSpecial(kind_t kind) {
    return kind == PROCESSVAR || kind == DYNAMIC_SUM_TYPE;
}

} // namespace

// Allocates a fresh node with the given number of default children. The factories below must fill
// those entries before the type is handed out.
type_t::type_t(kind_t kind, const position_t& position, uint32_t size)
    : data(std::make_shared<type_data>(
          type_data{kind, position, expression_t(), std::vector<child_t>(size)})) {}

std::ostream& operator<<(std::ostream& out, const type_t& type) {
    return out << type.str();
}

// ---------------------------------------------------------------------------------------------------------
// Factories

type_t type_t::createPrimitive(kind_t kind, const position_t& position) {
    return type_t(kind, position, 0);
}

// Puts this type unchanged under a new node as its unlabelled child 0. When prefixKind() accepts
// the kind, the walks go on into the wrapped type, so the result answers is() for the new kind and
// for the kinds below it.
type_t type_t::createPrefix(kind_t kind, const position_t& position) const {
    type_t type(kind, position, 1);
    type.data->children[0].type = *this;
    return type;
}

// The name is stored as the label of child 0, not in the node itself; rename() and toDeclaration()
// look for it there.
type_t type_t::createLabel(const std::string& name, const position_t& position) const {
    type_t type(LABEL, position, 1);
    type.data->children[0] = {name, *this};
    return type;
}

// Children are types, so each bound expression is carried by an UNKNOWN leaf. The order is base,
// lower, upper, and getRange() reads the bounds back from children 1 and 2.
type_t type_t::createRange(const type_t& base, const expression_t& lower, const expression_t& upper,
                           const position_t& position) {
    type_t type(RANGE, position, 3);
    type_t lowerHolder(UNKNOWN, position, 0);
    lowerHolder.data->expr = lower;
    type_t upperHolder(UNKNOWN, position, 0);
    upperHolder.data->expr = upper;
    type.data->children[0].type = base;
    type.data->children[1].type = lowerHolder;
    type.data->children[2].type = upperHolder;
    return type;
}

type_t type_t::createRecord(const std::vector<type_t>& types, const std::vector<std::string>& labels,
                            const position_t& position) {
    // The loop indexes labels with the positions of types, so a shorter label list would be read
    // past its end.
    assert(types.size() == labels.size());
    type_t type(RECORD, position, static_cast<uint32_t>(types.size()));
    for (size_t i = 0; i < types.size(); ++i) type.data->children[i] = {labels[i], types[i]};
    return type;
}

type_t type_t::createFunction(const type_t& returnType, const std::vector<type_t>& parameters,
                              const std::vector<std::string>& labels, const position_t& position) {
    assert(parameters.size() == labels.size());
    // Child 0 is the return type, so parameter i sits at i + 1: a function with two parameters has
    // three children.
    type_t type(FUNCTION, position, static_cast<uint32_t>(parameters.size() + 1));
    type.data->children[0].type = returnType;
    for (size_t i = 0; i < parameters.size(); ++i) type.data->children[i + 1] = {labels[i], parameters[i]};
    return type;
}

type_t type_t::createExternalFunction(const type_t& returnType, const std::vector<type_t>& parameters,
                                      const std::vector<std::string>& labels, const position_t& position) {
    // Shares the layout of createFunction(). Changing the kind in place affects no other type,
    // because the node was created just now and has no other user yet.
    type_t type = createFunction(returnType, parameters, labels, position);
    type.data->kind = EXTERNAL_FUNCTION;
    return type;
}

// Child 0 is the element type and child 1 the size, which is itself a type and not a number.
// stripArray() and getArraySize() depend on this order.
type_t type_t::createArray(const type_t& element, const type_t& size, const position_t& position) {
    type_t type(ARRAY, position, 2);
    type.data->children[0].type = element;
    type.data->children[1].type = size;
    return type;
}

type_t type_t::createTypeDef(const std::string& name, const type_t& defined, const position_t& position) {
    type_t type(TYPEDEF, position, 1);
    type.data->children[0] = {name, defined};
    return type;
}

// The children are allocated from getSize() and then filled by iteration, so the frame must not
// yield more symbols than it reports. Parameter order is kept, and the names become the labels.
type_t type_t::makeFrameType(kind_t kind, const frame_t& parameters, const position_t& position) {
    type_t type(kind, position, parameters.getSize());
    uint32_t i = 0;
    for (const symbol_t& symbol : parameters) type.data->children[i++] = {symbol.getName(), symbol.getType()};
    return type;
}

type_t type_t::createInstance(const frame_t& parameters, const position_t& position) {
    return makeFrameType(INSTANCE, parameters, position);
}

type_t type_t::createLSCInstance(const frame_t& parameters, const position_t& position) {
    return makeFrameType(LSC_INSTANCE, parameters, position);
}

type_t type_t::createProcess(const frame_t& parameters, const position_t& position) {
    return makeFrameType(PROCESS, parameters, position);
}

// Takes over the entries of the instance, labels included, under a new kind. An instance without a
// node gives a set without children.
type_t type_t::createProcessSet(const type_t& instance, const position_t& position) {
    type_t type(PROCESS_SET, position, 0);
    if (instance.data) type.data->children = instance.data->children;
    return type;
}

// ---------------------------------------------------------------------------------------------------------
// Predicates

bool type_t::isPrefix() const {
    return data && prefixKind(data->kind);
}

bool type_t::is(kind_t kind) const {
    // Tests each node on the first-child chain, outermost first. For a LABEL over a RANGE over
    // INT, is() is true for all three kinds; for an ARRAY of INT, is(INT) is false because ARRAY
    // is neither prefix nor wrapper.
    const type_data* node = data.get();
    for (;;) {
        // A missing node counts as UNKNOWN, also when the walk arrives at an empty first child.
        if (!node) return kind == UNKNOWN;
        if (isChildlessSpecial(node->kind)) return kind == node->kind;
        if (node->kind == kind) return true;
        if (node->kind == UNKNOWN) return false;
        if (!(prefixKind(node->kind) || isWrapper(node->kind)) || node->children.empty()) return false;
        node = node->children[0].type.data.get();
    }
}

// Since is() looks through RANGE, LABEL and REF, a bounded or named integer is integral too.
bool type_t::isIntegral() const {
    return is(INT) || is(BOOL) || is(PROCESSVAR) || is(LOCATION) || is(LOCATION_EXPR);
}

// Not a superset of isIntegral(): a plain BOOL or LOCATION is integral but is not a number here.
bool type_t::isNumber() const {
    return is(NUMERIC_PREFIX) || is(INT) || is(DOUBLE) || is(CLOCK);
}
// This and the next three predicates form a chain in which each accepts what the previous one
// accepts plus one kind. A plain INT passes isFormula() by falling through to isIntegral(), while
// a plain GUARD passes isGuard() but not isInvariant().
bool type_t::isInvariant() const {
    return is(INVARIANT) || isIntegral();
}
bool type_t::isGuard() const {
    return is(GUARD) || isInvariant();
}
bool type_t::isConstraint() const {
    return is(CONSTRAINT) || isGuard();
}
bool type_t::isFormula() const {
    return is(FORMULA) || isConstraint();
}

// Unlike is(), the walk enters the first child of other kinds as well, so an ARRAY whose element
// type is CONSTANT is constant.
bool type_t::isConstant() const {
    const type_data* node = data.get();
    for (;;) {
        if (!node) return false;
        switch (node->kind) {
        case CONSTANT:
            return true;
        // A record is settled by its fields, each walked on its own. One without fields is
        // constant, and isNonConstant() holds for it too.
        case RECORD:
            for (const child_t& field : node->children) {
                if (!field.type.isConstant()) return false;
            }
            return true;
        // Child 0 of these kinds is a return type or a parameter. Walking into it would make a
        // function that returns a constant type look constant.
        case PROCESS:
        case INSTANCE:
        case FUNCTION:
        case EXTERNAL_FUNCTION:
        case LSC_INSTANCE:
            return false;
        default:
            if (node->children.empty()) return false;
            node = node->children[0].type.data.get();
        }
    }
}

// Not the negation of isConstant(). A record with one constant and one other field satisfies
// neither, and neither does a FUNCTION. A type without a node is non-constant.
bool type_t::isNonConstant() const {
    const type_data* node = data.get();
    for (;;) {
        if (!node) return true;
        switch (node->kind) {
        case CONSTANT:
        case PROCESS:
        case INSTANCE:
        case FUNCTION:
        case EXTERNAL_FUNCTION:
        case LSC_INSTANCE:
            return false;
        case RECORD:
            for (const child_t& field : node->children) {
                if (!field.type.isNonConstant()) return false;
            }
            return true;
        default:
            if (node->children.empty()) return true;
            node = node->children[0].type.data.get();
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Walkers

type_t type_t::strip() const {
    // Stops under the same conditions as is(), but returns the node reached. REF over LABEL over
    // RANGE over INT gives INT, so the bounds and the name are gone from the result.
    type_t node = *this;
    while (node.data && node.data->kind != UNKNOWN && !isChildlessSpecial(node.data->kind) &&
           (prefixKind(node.data->kind) || isWrapper(node.data->kind)) && !node.data->children.empty()) {
        node = node.data->children[0].type;
    }
    return node;
}

// Strips before the first test and after each array level, so that a named array type or a
// prefixed element does not hide a further ARRAY. An array of arrays of ranged INT gives INT.
type_t type_t::stripArray() const {
    type_t node = strip();
    while (node.getKind() == ARRAY) node = node[0].strip();
    return node;
}

namespace {

// Down the first child through prefixes, LABEL and REF (not RANGE): the walk of the array and record
// accessors.
const type_t& throughPrefixes(const type_t& type) {
    // The returned reference points into the tree of the argument, or to the argument itself, and
    // is valid just as long as that lives.
    const type_t* node = &type;
    for (;;) {
        const kind_t kind = node->getKind();
        if (!(prefixKind(kind) || kind == LABEL || kind == REF) || isChildlessSpecial(kind) ||
            node->size() == 0)
            return *node;
        node = &(*node)[0];
    }
}

} // namespace

// LABEL and REF are dropped on the way down, but each prefix is put back around the result in its
// old order. A prefix over a LABEL over an ARRAY of INT thus gives the same prefix over INT.
type_t type_t::getSub() const {
    assert(data);
    const kind_t kind = data->kind;
    if (kind == LABEL || kind == REF) return (*this)[0].getSub();
    if (!prefixKind(kind)) return (*this)[0];
    type_t sub = (*this)[0].getSub();
    return sub.createPrefix(kind);
}

// Same descent as getSub(), with child i picked at the first node that is not a prefix, LABEL or
// REF. A record field keeps the prefixes written on the record.
type_t type_t::getSub(uint32_t i) const {
    assert(data);
    const kind_t kind = data->kind;
    if (kind == LABEL || kind == REF) return (*this)[0].getSub(i);
    if (!prefixKind(kind)) return (*this)[i];
    type_t sub = (*this)[0].getSub(i);
    return sub.createPrefix(kind);
}

type_t type_t::getArraySize() const {
    const type_t& node = throughPrefixes(*this);
    // Checks the number of children, not the kind, so the caller must already know that this is an
    // array.
    assert(node.size() >= 2);
    return node[1];
}

uint32_t type_t::getRecordSize() const {
    assert(data);
    // Counts the children of whatever node the walk ends on. For a FUNCTION that includes the
    // return type, so call it for records.
    return throughPrefixes(*this).size();
}

std::string type_t::getRecordLabel(uint32_t i) const {
    // This index is answered before the type is looked at and never reaches the child list.
    if (i == 0x7fffffff) return "location";
    return throughPrefixes(*this).getLabel(i);
}

int32_t type_t::findIndexOf(const std::string& name) const {
    // strip() also passes RANGE, which getRecordLabel() does not. With duplicate labels the lowest
    // index wins.
    const type_t node = strip();
    for (uint32_t i = 0; i < node.size(); ++i) {
        if (node.getLabel(i) == name) return static_cast<int32_t>(i);
    }
    return -1;
}

// Follows first children of whatever kind, so an array of ranged elements gives the element
// bounds. The chain must contain a RANGE; findRange() is the variant that tolerates its absence.
std::pair<expression_t, expression_t> type_t::getRange() const {
    const type_t* node = this;
    while (node->getKind() != RANGE) {
        assert(node->size() > 0);
        node = &(*node)[0];
    }
    return {(*node)[1].getExpression(), (*node)[2].getExpression()};
}

// ---------------------------------------------------------------------------------------------------------
// Deep copies

type_t type_t::rename(const std::string& from, const std::string& to) const {
    // Builds a new node at each level, so types that share nodes with this one keep their old
    // names.
    if (!data) return type_t();
    type_t copy(data->kind, data->position, 0);
    copy.data->expr = data->expr;
    copy.data->children.reserve(data->children.size());
    for (const child_t& child : data->children)
        copy.data->children.push_back({child.label, child.type.rename(from, to)});
    // Restricted to LABEL: a record field or a typedef that happens to be called the same keeps
    // its name.
    if (copy.data->kind == LABEL && !copy.data->children.empty() && copy.data->children[0].label == from)
        copy.data->children[0].label = to;
    return copy;
}

type_t type_t::subst(const symbol_t& symbol, const expression_t& expression) const {
    if (!data) return type_t();
    type_t copy(data->kind, data->position, 0);
    // Expressions sit in leaves such as the bounds of a range, so this is where a symbol in
    // int[0,N] gets its replacement. Nodes without an expression are copied without calling
    // subst() on it.
    if (!data->expr.empty()) copy.data->expr = data->expr.subst(symbol, expression);
    copy.data->children.reserve(data->children.size());
    for (const child_t& child : data->children) {
        copy.data->children.push_back({child.label, child.type.subst(symbol, expression)});
    }
    return copy;
}

// ---------------------------------------------------------------------------------------------------------
// Texts

std::string type_t::str() const {
    if (!data) return "unknown";
    // A node with an expression prints nothing but the quoted expression. A range of INT from 0 to
    // 5 becomes (range (int) "0" "5"), and a record field x of INT appears as x:(int).
    if (!data->expr.empty()) return "\"" + data->expr.str(false) + "\"";
    std::string text = "(" + kindName(strName(data->kind), data->kind);
    for (const child_t& child : data->children) {
        text += ' ';
        if (!child.label.empty()) text += child.label + ":";
        text += child.type.str();
    }
    return text + ")";
}

namespace {

bool isDefaultIntRange(const expression_t& lower, const expression_t& upper) {
    // The emptiness tests come first so that getValue() is not called on an empty bound.
    return !lower.empty() && !upper.empty() && lower.getValue() == -32768 && upper.getValue() == 32767;
}

// The range on the first-child chain, or nullptr when there is none.
const type_t* findRange(const type_t& type) {
    const type_t* node = &type;
    while (node->getKind() != RANGE) {
        if (node->size() == 0) return nullptr;
        node = &(*node)[0];
    }
    // The size check lets the caller index children 1 and 2. The pointer leads into the argument's
    // tree, which must outlive it.
    return node->size() >= 3 ? node : nullptr;
}

} // namespace

std::string type_t::toDeclaration() const {
    if (!data) return "unknown";
    // Bounds are printed by the RANGE case itself, so a leaf that carries an expression adds no
    // text of its own.
    if (!data->expr.empty()) return "";
    switch (data->kind) {
    case ARRAY: {
        // Kept in a local because the pointer from findRange() leads into it. For a size with
        // upper bound N-1, operand 0 is N and the result is int[N]; for a named size without such
        // an operand, the LABEL case supplies the name.
        const type_t size = getArraySize();
        const type_t* range = findRange(size);
        const expression_t upper = range ? (*range)[2].getExpression() : expression_t();
        // A size written N is the range 0..N-1, printed as N. A size given by a named range or a scalar
        // set has no such operand: print the size type itself so that the text reads back.
        const std::string sizeText =
            !upper.empty() && upper.getSize() > 0 ? upper[0].str() : size.toDeclaration();
        return (*this)[0].toDeclaration() + "[" + sizeText + "]";
    }
    case RANGE: {
        std::string text = (*this)[0].toDeclaration();
        const expression_t lower = (*this)[1].getExpression();
        const expression_t upper = (*this)[2].getExpression();
        // Bounds of -32768 and 32767 are left out, so that range prints as plain int, while 0 and
        // 5 give int[0,5].
        if (!isDefaultIntRange(lower, upper)) {
            text += "[" + lower.str() + "," + upper.str() + "]" + (*this)[1].toDeclaration();
        }
        return text;
    }
    // Prints the name and does not expand it, so a declaration refers to a named type just as it
    // was written.
    case LABEL:
        return getLabel(0);
    case TYPEDEF:
        return "typedef " + (*this)[0].toDeclaration() + " " + getLabel(0);
    default: {
        // No parentheses here, unlike str(): a record with fields x and y prints as "struct x:int
        // y:bool".
        std::string text = kindName(declarationName(data->kind), data->kind);
        for (const child_t& child : data->children) {
            text += ' ';
            if (!child.label.empty()) text += child.label + ":";
            text += child.type.toDeclaration();
        }
        return text;
    }
    }
}

} // namespace ZOLT
