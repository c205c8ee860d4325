/*
 * Builds expression trees and answers questions about them. The public factories get a fresh node
 * from one private helper, then add its payload (an integer, a double or a symbol) and its
 * children, and those that take children finish by computing the depth. The queries walk the
 * finished tree, mostly by recursion, and treat an empty handle as an ordinary input. Handles
 * share nodes, so a child passed to a factory is referenced by the new parent and not cloned.
 */
#include "model/expression.h"

#include <ostream>
#include <stdexcept>

namespace ZOLT {

// The reserve argument only sets capacity: subs is still empty on return, and depth keeps its
// default of 1, which is already right for a leaf. A factory that adds children has to call
// updateDepth afterwards.
expression_t expression_t::make(kind_t kind, const position_t& position, const type_t& type, size_t reserve) {
    auto data = std::make_shared<expression_data>();
    data->position = position;
    data->kind = kind;
    data->type = type;
    data->subs.reserve(reserve);
    return expression_t(std::move(data));
}

// Looks one level down only, relying on the depth each child already stores, so children must be
// complete before their parent. For a + b * c, the leaf a has 1 and the product has 2, giving 3
// for the sum. Empty children are skipped, so a node with nothing but empty children gets 1.
void expression_t::updateDepth() {
    uint32_t deepest = 0;
    for (const expression_t& sub : data->subs)
        if (sub.data && sub.data->depth > deepest) deepest = sub.data->depth;
    data->depth = deepest + 1;
}

uint32_t expression_t::getDepth() const {
    return data ? data->depth : 0;
}

expression_t expression_t::createConstant(int32_t value, const position_t& position) {
    expression_t e = make(CONSTANT, position, type_t::createPrimitive(INT), 0);
    e.data->setInt(value);
    return e;
}

expression_t expression_t::createIndexConstant(int32_t value, const position_t& position) {
    expression_t e = make(INDEX_CONSTANT, position, type_t::createPrimitive(INT), 0);
    e.data->setInt(value);
    return e;
}

expression_t expression_t::createDouble(double value, const position_t& position) {
    expression_t e = make(CONSTANT, position, type_t::createPrimitive(DOUBLE), 0);
    e.data->setDouble(value);
    return e;
}

expression_t expression_t::createIdentifier(const symbol_t& symbol, const position_t& position) {
    // symbol_t::getType asserts on an empty symbol, so that case is given a null type, which
    // answers UNKNOWN.
    expression_t e = make(IDENTIFIER, position, symbol == symbol_t() ? type_t() : symbol.getType(), 0);
    e.data->symbol = symbol;
    return e;
}

expression_t expression_t::createExit(const position_t& position) {
    return make(EXIT, position, type_t::createPrimitive(VOID_TYPE), 0);
}

expression_t expression_t::createDeadlock(const position_t& position) {
    return make(DEADLOCK, position, type_t::createPrimitive(CONSTRAINT), 0);
}

expression_t expression_t::createUnary(kind_t kind, const expression_t& sub, const position_t& position,
                                       const type_t& type) {
    expression_t e = make(kind, position, type, 1);
    e.data->subs.push_back(sub);
    e.updateDepth();
    return e;
}

expression_t expression_t::createBinary(kind_t kind, const expression_t& left, const expression_t& right,
                                        const position_t& position, const type_t& type) {
    expression_t e = make(kind, position, type, 2);
    e.data->subs.push_back(left);
    e.data->subs.push_back(right);
    e.updateDepth();
    return e;
}

expression_t expression_t::createTernary(kind_t kind, const expression_t& first, const expression_t& second,
                                         const expression_t& third, const position_t& position,
                                         const type_t& type) {
    expression_t e = make(kind, position, type, 3);
    e.data->subs.push_back(first);
    e.data->subs.push_back(second);
    e.data->subs.push_back(third);
    e.updateDepth();
    return e;
}

expression_t expression_t::createNary(kind_t kind, std::vector<expression_t> subs, const position_t& position,
                                      const type_t& type) {
    expression_t e = make(kind, position, type, 0);
    // The count has to be taken before the vector is moved from on the next line. For n-ary kinds
    // getSize returns this stored number, not the length of subs.
    e.data->setInt(static_cast<int32_t>(subs.size()));
    e.data->subs = std::move(subs);
    e.updateDepth();
    return e;
}

expression_t expression_t::createDot(const expression_t& record, int32_t index, const position_t& position,
                                     const type_t& type) {
    expression_t e = make(DOT, position, type, 1);
    e.data->subs.push_back(record);
    // The value slot holds the field's position in the record, which getRecordIndex reads back.
    e.data->setInt(index);
    e.updateDepth();
    return e;
}

expression_t expression_t::createSync(expression_t channel, int32_t direction, const position_t& position) {
    expression_t e = make(SYNC, position, type_t(), 1);
    e.data->subs.push_back(std::move(channel));
    e.data->setInt(direction);
    e.updateDepth();
    return e;
}

int32_t expression_t::precedenceOfKind(kind_t kind) {
    // The range tests come first because they keep the table lookup from being indexed with a kind
    // outside it.
    if (kind < 0 || kind > PROCESSVAR || kinds::precedence[kind] == kinds::NO_PRECEDENCE) {
        throw std::logic_error("Unknown precedence of the expression");
    }
    return kinds::precedence[kind];
}

// Follows a single path down the tree in a loop instead of recursing. Reaching an empty child ends
// the loop and gives the empty symbol, as does any kind not listed.
symbol_t expression_t::getSymbol() const {
    const expression_data* node = data.get();
    while (node) {
        switch (node->kind) {
        case ASSIGN:
        case ASS_PLUS:
        case ASS_MINUS:
        case ASS_DIV:
        case ASS_MOD:
        case ASS_MULT:
        case ASS_AND:
        case ASS_OR:
        case ASS_XOR:
        case ASS_LSHIFT:
        case ASS_RSHIFT:
        case ARRAY:
        case PRE_INCREMENT:
        case PRE_DECREMENT:
        case DOT:
        case SYNC:
        case SCENARIO:
        case FUNCALL:
        case FUNCALL_EXT:
            node = node->subs[0].data.get();
            break;
        case INLINE_IF:
        case COMMA:
            // Operand 1 is the middle one of an INLINE_IF and the right one of a COMMA. For c ? x
            // : y the answer is therefore x, and y is not reported.
            node = node->subs[1].data.get();
            break;
        case IDENTIFIER:
            return node->symbol;
        default:
            return symbol_t();
        }
    }
    return symbol_t();
}

// Structural comparison: positions and types play no part. The shared-node test settles identical
// handles, including two empty ones, without a walk.
bool expression_t::equal(const expression_t& other) const {
    if (data == other.data) return true;
    if (!data || !other.data) return false;
    const uint32_t size = getSize();
    // The value slot is compared as raw bits, so the doubles 0.0 and -0.0 count as different.
    // Matching sizes here also let the loop below index both nodes with the same bound.
    if (size != other.getSize() || data->kind != other.data->kind || data->value != other.data->value ||
        data->symbol != other.data->symbol) {
        return false;
    }
    for (uint32_t i = 0; i < size; ++i) {
        if (!(*this)[i].equal(other[i])) return false;
    }
    return true;
}

bool expression_t::isTrue() const {
    // No expression at all counts as true, so an absent condition behaves like a constant 1.
    if (!data) return true;
    // getValue reduces types other than int and string to 0 or 1, while an int constant keeps its
    // number: an int 5 is not true here. The type test runs first, so the slot is read as an
    // integer only for integral types.
    return data->type.isIntegral() && data->kind == CONSTANT && getValue() == 1;
}

bool expression_t::isDynamic() const {
    // Depends on the declaration order of kind_t: the dynamic kinds must stay contiguous from
    // SPAWN to SUM_DYNAMIC.
    return data && data->kind >= SPAWN && data->kind <= SUM_DYNAMIC;
}

// Reports on descendants only. A dynamic node whose children are not dynamic yields false, so a
// caller interested in the node itself must also ask isDynamic. An empty handle has size 0 and
// falls through to false.
bool expression_t::usesDynamic() const {
    const uint32_t size = getSize();
    for (uint32_t i = 0; i < size; ++i) {
        const expression_t& sub = (*this)[i];
        if (!sub.empty() && (sub.isDynamic() || sub.usesDynamic())) return true;
    }
    return false;
}

bool expression_t::usesFloatingPoint() const {
    if (!data) return false;
    // Either a DOUBLE type or a kind between FABS_F and RANDOM_WEIBULL_F is enough, so such a call
    // counts even while its type is still undetermined. The second test relies on those kinds
    // being contiguous in kind_t.
    if (data->type.is(DOUBLE) || (data->kind >= FABS_F && data->kind <= RANDOM_WEIBULL_F)) return true;
    const uint32_t size = getSize();
    for (uint32_t i = 0; i < size; ++i) {
        if ((*this)[i].usesFloatingPoint()) return true;
    }
    return false;
}

// Decided by the types stored on the nodes, so the answer can change after setType. The walk stops
// at the first match.
bool expression_t::usesClock() const {
    if (!data) return false;
    if (data->type.is(CLOCK)) return true;
    const uint32_t size = getSize();
    for (uint32_t i = 0; i < size; ++i) {
        if ((*this)[i].usesClock()) return true;
    }
    return false;
}

bool expression_t::usesHybrid() const {
    if (!data) return false;
    if (data->type.is(HYBRID)) return true;
    const uint32_t size = getSize();
    for (uint32_t i = 0; i < size; ++i) {
        if ((*this)[i].usesHybrid()) return true;
    }
    return false;
}

bool expression_t::containsDeadlock() const {
    if (!data) return false;
    if (data->kind == DEADLOCK) return true;
    // Every stored handle, not the arity rule: a deadlock anywhere in the vector counts.
    for (const expression_t& sub : data->subs) {
        if (sub.containsDeadlock()) return true;
    }
    return false;
}

std::ostream& operator<<(std::ostream& out, const expression_t& expression) {
    return out << expression.str();
}

} // namespace ZOLT
