// What expressions may designate, write and read, and the copies of expression trees.
#include "model/expression.h"
#include "model/function.h"

#include <algorithm>

namespace ZOLT {

namespace {

bool isAssignment(kind_t kind) {
    return kind >= ASSIGN && kind <= ASS_RSHIFT;
}

bool isFunctionType(const type_t& type) {
    return type.is(FUNCTION) || type.is(EXTERNAL_FUNCTION);
}

// The record of the function a call names, or nullptr when the callee has no function type or no record.
const function_t* calledFunction(const expression_t& call, symbol_t& callee) {
    callee = call[0].getSymbol();
    // The static_cast below is unchecked, so the type test must come first: the data of other
    // symbols need not be a function_t.
    if (callee == symbol_t() || !isFunctionType(callee.getType())) return nullptr;
    return static_cast<const function_t*>(callee.getData());
}

bool meets(const symbol_set_t& collected, const symbol_set_t& symbols) {
    return std::any_of(symbols.begin(), symbols.end(),
                       [&](const symbol_t& symbol) { return collected.count(symbol) != 0; });
}

} // namespace

// Collects the symbols an expression can stand for when written to. Assignments, pre-increments,
// array and field accesses lead to their first operand, so a[i].x gives a and leaves out i; a
// comma leads to its right side, and c ? x : y gives both x and y. Other kinds, such as a
// post-increment or a constant, add nothing.
void expression_t::getLvalueSymbols(symbol_set_t& symbols) const {
    const expression_t* node = this;
    while (!node->empty()) {
        const kind_t kind = node->getKind();
        if (isAssignment(kind) || kind == ARRAY || kind == PRE_INCREMENT || kind == PRE_DECREMENT ||
            kind == DOT || kind == SYNC) {
            node = &(*node)[0];
        } else if (kind == IDENTIFIER) {
            symbols.insert(node->data->symbol);
            return;
        } else if (kind == INLINE_IF) {
            (*node)[1].getLvalueSymbols(symbols);
            node = &(*node)[2];
        } else if (kind == COMMA) {
            node = &(*node)[1];
        } else {
            return;
        }
    }
}

void expression_t::collectPossibleWrites(symbol_set_t& symbols) const {
    if (empty()) return;
    const uint32_t size = getSize();
    // Sub-expressions are searched too, so writes nested in indices or arguments count: a[i++] = 0
    // gives i and a.
    for (uint32_t i = 0; i < size; ++i) (*this)[i].collectPossibleWrites(symbols);

    const kind_t kind = getKind();
    if (isAssignment(kind) || kind == POST_INCREMENT || kind == PRE_INCREMENT || kind == POST_DECREMENT ||
        kind == PRE_DECREMENT) {
        (*this)[0].getLvalueSymbols(symbols);
    } else if (kind == FUNCALL || kind == FUNCALL_EXT) {
        symbol_t callee;
        const function_t* function = calledFunction(*this, callee);
        if (!function) return;
        symbols.insert(function->changes.begin(), function->changes.end());
        // Arguments bound to non-constant reference parameters may be written by the call.
        const type_t type = callee.getType();
        // Child 0 is the callee, so argument i lines up with type[i]: in f(x, y) the arguments are
        // children 1 and 2. The second test covers a call with fewer arguments than parameters.
        for (uint32_t i = 1; i < type.size() && i < size; ++i) {
            const type_t& parameter = type[i];
            if (parameter.is(REF) && !parameter.isConstant()) (*this)[i].getLvalueSymbols(symbols);
        }
    }
}

void expression_t::collectPossibleReads(symbol_set_t& symbols, bool random) const {
    if (empty()) return;
    const uint32_t size = getSize();
    // The whole tree is searched, assignment targets included, so x = 1 counts as a read of x.
    for (uint32_t i = 0; i < size; ++i) (*this)[i].collectPossibleReads(symbols, random);

    const kind_t kind = getKind();
    if (kind == IDENTIFIER) {
        symbols.insert(data->symbol);
    } else if (kind >= RANDOM_F && kind <= RANDOM_WEIBULL_F) {
        // The empty symbol stands for the random source.
        if (random) symbols.insert(symbol_t());
    } else if (kind == FUNCALL) {
        symbol_t callee;
        if (const function_t* function = calledFunction(*this, callee)) {
            symbols.insert(function->depends.begin(), function->depends.end());
        }
    }
}

// Concerns only what the expression itself designates, while changesVariable and dependsOn look at
// the whole tree: for a[i] only a counts here, but dependsOn finds i too.
bool expression_t::isReferenceTo(const symbol_set_t& symbols) const {
    symbol_set_t lvalues;
    getLvalueSymbols(lvalues);
    return meets(lvalues, symbols);
}

bool expression_t::changesVariable(const symbol_set_t& symbols) const {
    symbol_set_t writes;
    collectPossibleWrites(writes);
    return meets(writes, symbols);
}

bool expression_t::dependsOn(const symbol_set_t& symbols) const {
    symbol_set_t reads;
    collectPossibleReads(reads);
    return meets(reads, symbols);
}

// Only writes count: a random draw changes no symbol and does not make this true.
bool expression_t::hasSideEffect() const {
    symbol_set_t writes;
    collectPossibleWrites(writes);
    return !writes.empty();
}

// Copies everything but the sub-expressions, which the caller must fill in.
expression_t expression_t::copyNode() const {
    auto copy = std::make_shared<expression_data>();
    copy->position = data->position;
    copy->kind = data->kind;
    copy->value = data->value;
    copy->symbol = data->symbol;
    copy->type = data->type;
    copy->depth = data->depth;
    return expression_t(std::move(copy));
}

// The new node has its own vector, but its elements share their nodes with the original: replacing
// a child leaves the original alone, changing a child's node in place shows in both.
expression_t expression_t::clone() const {
    if (empty()) return expression_t();
    expression_t copy = copyNode();
    copy.data->subs = data->subs;
    return copy;
}

// A match is replaced by the given expression itself, shared at every occurrence and not searched
// further, so substituting x by x + 1 ends. Other leaves are shared; inner nodes are cloned even
// without a match.
expression_t expression_t::subst(const symbol_t& symbol, const expression_t& expression) const {
    if (empty()) return expression_t();
    if (getKind() == IDENTIFIER && getSymbol() == symbol) return expression;
    const uint32_t size = getSize();
    if (size == 0) return *this;
    expression_t copy = clone();
    for (uint32_t i = 0; i < size; ++i) copy[i] = (*this)[i].subst(symbol, expression);
    copy.updateDepth();
    return copy;
}

// Whole-tree copy over the actual sub-expression vectors; `symbolOf` picks each copy's symbol.
template <typename SymbolOf> expression_t expression_t::copyTree(const SymbolOf& symbolOf) const {
    if (empty()) return expression_t();
    expression_t copy = copyNode();
    copy.data->symbol = symbolOf(data->symbol);
    copy.data->subs.reserve(data->subs.size());
    for (const expression_t& sub : data->subs) copy.data->subs.push_back(sub.copyTree(symbolOf));
    copy.updateDepth();
    return copy;
}

expression_t expression_t::deepClone() const {
    return copyTree([](const symbol_t& symbol) { return symbol; });
}

expression_t expression_t::cloneReplacingSymbol(const symbol_t& from, const symbol_t& to) const {
    return copyTree([&](const symbol_t& symbol) { return symbol == from ? to : symbol; });
}

// Names are looked up in scope first, and in fallback only when scope misses and fallback is not
// the empty frame; nodes without a symbol stay without one.
expression_t expression_t::cloneInFrames(const frame_t& scope, const frame_t& fallback) const {
    return copyTree([&](const symbol_t& symbol) {
        symbol_t found;
        if (symbol == symbol_t()) return found;
        if (!scope.resolve(symbol.getName(), found) && fallback != frame_t()) {
            fallback.resolve(symbol.getName(), found);
        }
        return found;
    });
}

} // namespace ZOLT
