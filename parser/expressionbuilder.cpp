/*
 * Turns parser calls that arrive operands first into expression trees and types. Operands wait on
 * expressionStack or typeStack until an operator call takes them off, last one first, and pushes
 * the node built from them. Names are looked up through the top of frameStack, which a
 * quantifier's Begin call pushes and closeQuantifier removes, so Begin, body and End must come in
 * that order. An unknown name or an unusable type leaves a substitute entry on its stack as well
 * as an error, so later calls still find their operand. Chains of &&, || and commas pass through
 * joinChain, which remembers the last balanced chain between calls.
 */
#include "parser/expressionbuilder.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "model/typeerrors.h"

namespace ZOLT {

namespace {

// The text of an expression for a message. Printing fails for kinds that have no text of their own;
// the message must still be recorded.
std::string textOf(const expression_t& e) {
    try {
        return e.str();
    } catch (const std::exception&) {
        // The name of the symbol is the next best text; an expression without a symbol is just
        // called "expression".
        symbol_t symbol = e.getSymbol();
        return symbol == symbol_t() ? std::string("expression") : symbol.getName();
    }
}

} // namespace

ExpressionBuilder::ExpressionBuilder(Document& document) : document(document) {
    // The global frame lies at the bottom from the start, so frameStack.back() is valid in every
    // later lookup.
    frameStack.push_back(document.globals.frame);
}

// Callers need no check for an empty stack. With one entry left, a binary operator gets that entry
// as its right operand, since it pops the right one first, and the placeholder as its left.
expression_t ExpressionBuilder::popExpression() {
    if (expressionStack.empty()) {
        expression_t placeholder = expression_t::createConstant(0, position);
        placeholder.setType(type_t::createPrimitive(BOOL));
        return placeholder;
    }
    expression_t top = std::move(expressionStack.back());
    expressionStack.pop_back();
    return top;
}

void ExpressionBuilder::pushExpression(expression_t expression) {
    const uint32_t size = expression.getSize();
    // The check runs before the push, so a node that is too deep never reaches the stack, and the
    // operands popped to build it are gone too. The size test keeps size - 1 from wrapping round
    // for a node without children.
    if (expression.getDepth() > MAX_EXPRESSION_DEPTH && size > 0)
        throw ExpressionTooDeep(expression[size - 1].getPosition());
    expressionStack.push_back(std::move(expression));
}

type_t ExpressionBuilder::popType() {
    if (typeStack.empty()) return type_t::createPrimitive(VOID_TYPE);
    type_t top = std::move(typeStack.back());
    typeStack.pop_back();
    return top;
}

void ExpressionBuilder::addPosition(uint32_t position, uint32_t offset, uint32_t line,
                                    const std::string& path) {
    document.addPosition(position, offset, line, path);
}

void ExpressionBuilder::handleError(const TypeException& error) {
    // The error is filed at the builder's current position and control returns to the caller,
    // which must still leave the stacks balanced.
    document.addError(position, error.what(), "");
}

void ExpressionBuilder::handleWarning(const TypeException& warning) {
    document.addWarning(position, warning.what(), "");
}

bool ExpressionBuilder::isType(const char* name) {
    symbol_t symbol;
    // This is the test typeName applies, so a name accepted here resolves there too as long as the
    // scope has not changed.
    return resolve(name, symbol) && symbol.getType().getKind() == TYPEDEF;
}

bool ExpressionBuilder::isPropertyBuilder() {
    return false;
}

void ExpressionBuilder::pushFrame(frame_t frame) {
    frameStack.push_back(std::move(frame));
}

void ExpressionBuilder::popFrame() {
    // The global frame stays: recovery after a syntax error may close more scopes than were opened.
    if (frameStack.size() > 1) frameStack.pop_back();
}

bool ExpressionBuilder::resolve(const std::string& name, symbol_t& symbol) {
    // Only the innermost frame is asked; the deque is not searched. A pushed frame must therefore
    // lead to its enclosing scope itself, which is why exprForAllBegin creates its frame from
    // frameStack.back().
    return frameStack.back().resolve(name, symbol);
}

// Asking for more entries than there are just empties the stack; unlike popExpression, no
// placeholders are made.
void ExpressionBuilder::popExpressions(uint32_t n) {
    while (n-- > 0 && !expressionStack.empty()) expressionStack.pop_back();
}

std::vector<expression_t>& ExpressionBuilder::getExpressions() {
    // This is the live stack, not a copy: what a caller changes here is what the next operation
    // pops.
    return expressionStack;
}

expression_t ExpressionBuilder::makeConstant(int32_t value) {
    // No type is set here. Callers that need the number to mean something else, such as exprFalse
    // and exprString, set the type on their own constant.
    return expression_t::createConstant(value, position);
}

expression_t ExpressionBuilder::makeDouble(double value) {
    expression_t e = expression_t::createDouble(value, position);
    e.setType(type_t::createPrimitive(DOUBLE));
    return e;
}

type_t ExpressionBuilder::applyPrefix(int32_t prefix, type_t type) {
    switch (prefix) {
    case PREFIX_CONST:
        return type.createPrefix(CONSTANT, position);
    case PREFIX_URGENT:
        return type.createPrefix(URGENT, position);
    case PREFIX_BROADCAST:
        return type.createPrefix(BROADCAST, position);
    case PREFIX_URGENT_BROADCAST:
        // URGENT goes on first, so BROADCAST ends up as the outer prefix.
        return type.createPrefix(URGENT, position).createPrefix(BROADCAST, position);
    case PREFIX_META:
        return type.createPrefix(META, position);
    case PREFIX_HYBRID:
        return type.createPrefix(HYBRID, position);
    default:
        return type;
    }
}

bool ExpressionBuilder::isMitlFormula(const expression_t& expression) {
    if (expression.empty()) return false;
    kind_t kind = expression.getKind();
    // The test relies on the order of the enumerators: a formula kind declared outside
    // MITL_FORMULA to MITL_FORALL would count as a plain expression, and exprBinary would wrap it
    // in an atom.
    return kind >= MITL_FORMULA && kind <= MITL_FORALL;
}

expression_t ExpressionBuilder::makeMitlAtom(const expression_t& expression) {
    return expression_t::createUnary(MITL_ATOM, expression, position_t());
}

// Types.

void ExpressionBuilder::typeDuplicate() {
    // Pushing an element of the same vector is allowed by the standard library, even when the push
    // reallocates.
    if (!typeStack.empty()) typeStack.push_back(typeStack.back());
}

void ExpressionBuilder::typePop() {
    if (!typeStack.empty()) typeStack.pop_back();
}

void ExpressionBuilder::typeBool(int32_t prefix) {
    typeStack.push_back(applyPrefix(prefix, type_t::createPrimitive(BOOL, position)));
}

void ExpressionBuilder::typeInt(int32_t prefix) {
    type_t type = type_t::createPrimitive(INT, position);
    // A plain int is the 16-bit range; a constant int is unbounded.
    if (prefix != PREFIX_CONST)
        type = type_t::createRange(type, makeConstant(-32768), makeConstant(32767), position);
    typeStack.push_back(applyPrefix(prefix, type));
}

void ExpressionBuilder::typeString(int32_t prefix) {
    if (prefix != PREFIX_CONST) {
        // The substitute goes on before the throw, so whoever pops the type of this declaration
        // does not take an older entry instead.
        typeStack.push_back(type_t::createPrimitive(VOID_TYPE));
        throw TypeException("$Strings_should_always_be_const");
    }
    typeStack.push_back(applyPrefix(prefix, type_t::createPrimitive(STRING, position)));
}

void ExpressionBuilder::typeDouble(int32_t prefix) {
    typeStack.push_back(applyPrefix(prefix, type_t::createPrimitive(DOUBLE, position)));
}

void ExpressionBuilder::typeBoundedInt(int32_t prefix) {
    // The upper bound was pushed last, so it comes off first; swapping these two lines would
    // reverse the range.
    expression_t upper = popExpression();
    expression_t lower = popExpression();
    type_t type = type_t::createRange(type_t::createPrimitive(INT, position), lower, upper, position);
    typeStack.push_back(applyPrefix(prefix, type));
}

void ExpressionBuilder::typeChannel(int32_t prefix) {
    typeStack.push_back(applyPrefix(prefix, type_t::createPrimitive(CHANNEL, position)));
}

void ExpressionBuilder::typeClock(int32_t prefix) {
    typeStack.push_back(applyPrefix(prefix, type_t::createPrimitive(CLOCK, position)));
}

void ExpressionBuilder::typeVoid() {
    typeStack.push_back(type_t::createPrimitive(VOID_TYPE, position));
}

void ExpressionBuilder::typeScalar(int32_t prefix) {
    // The size is already on the expression stack. Pushing 1 and subtracting turns it into the
    // highest value: a size of 3 gives the range 0 to 2.
    exprNar(1);
    exprBinary(MINUS);
    expression_t upper = popExpression();
    type_t type =
        type_t::createRange(type_t::createPrimitive(SCALAR, position), makeConstant(0), upper, position);
    type = applyPrefix(prefix, type);
    // The running number gives each scalar set a label of its own, "#scalarset0", "#scalarset1"
    // and so on, so two sets of equal size remain distinguishable.
    type = type.createLabel("#scalarset" + std::to_string(scalarSetCount++), position);
    if (currentTemplate != nullptr) {
        // exprDot looks for this prefix when a member is reached through a process: for template T
        // and process P it renames "T::" to "P::". Both places must build the prefix in the same
        // way.
        type = type.createLabel(currentTemplate->uid.getName() + "::", position);
        // What the size depends on, directly or through the initialisers of the variables it reads.
        symbol_set_t work;
        upper.collectPossibleReads(work, false);
        while (!work.empty()) {
            symbol_t symbol = *work.begin();
            work.erase(work.begin());
            // A symbol already recorded is not followed again, so the loop ends even when
            // initialisers share variables. For a size N with N initialised as M + 1, N is
            // recorded first, its initialiser adds M to the work, and M is recorded next.
            if (!currentTemplate->scalarDependencies.insert(symbol).second) continue;
            kind_t kind = symbol.getType().getKind();
            // Functions are recorded but not followed: the cast below is only right for data that
            // belongs to a variable. A symbol without data has no initialiser to read.
            if (symbol.getData() == nullptr || kind == FUNCTION || kind == EXTERNAL_FUNCTION) continue;
            const auto* variable = static_cast<const variable_t*>(symbol.getData());
            if (!variable->expr.empty()) variable->expr.collectPossibleReads(work, false);
        }
    }
    typeStack.push_back(type);
}

void ExpressionBuilder::typeName(int32_t prefix, const char* name) {
    symbol_t symbol;
    if (resolve(name, symbol) && symbol.getType().getKind() == TYPEDEF) {
        // Entry 0 of a typedef's type is the type it names. The label keeps the typedef's name on
        // the result.
        type_t type = symbol.getType()[0].createLabel(symbol.getName(), position);
        typeStack.push_back(applyPrefix(prefix, type));
        return;
    }
    // As in typeString, the stack gets its entry before the exception leaves.
    typeStack.push_back(type_t::createPrimitive(VOID_TYPE));
    throw TypeException("$Identifier_is_undeclared_or_not_a_type_name");
}

// Literals and names.

void ExpressionBuilder::exprFalse() {
    expression_t e = expression_t::createConstant(0, position);
    e.setType(type_t::createPrimitive(BOOL));
    pushExpression(e);
}

void ExpressionBuilder::exprTrue() {
    expression_t e = expression_t::createConstant(1, position);
    e.setType(type_t::createPrimitive(BOOL));
    pushExpression(e);
}

void ExpressionBuilder::exprDouble(double value) {
    expression_t e = expression_t::createDouble(value, position);
    e.setType(type_t::createPrimitive(DOUBLE));
    pushExpression(e);
}

void ExpressionBuilder::exprString(const char* text) {
    std::string literal = text;
    // Drops the delimiters, the last character and then the first. The second test is needed
    // because a text of one character is already empty after the first step.
    if (!literal.empty()) literal.pop_back();
    if (!literal.empty()) literal.erase(0, 1);
    std::vector<std::string>& strings = document.strings;
    // The constant holds an index into document.strings, not the text. Equal literals share an
    // index: with "x" and "ab" stored, another "ab" gives 1, while a new text is appended and
    // gives 2. Reordering the list would break the constants already made.
    size_t index = 0;
    while (index < strings.size() && strings[index] != literal) ++index;
    if (index == strings.size()) strings.push_back(literal);
    expression_t e = expression_t::createConstant(static_cast<int32_t>(index), position);
    e.setType(type_t::createPrimitive(STRING));
    pushExpression(e);
}

void ExpressionBuilder::exprNar(int32_t value) {
    pushExpression(makeConstant(value));
}

void ExpressionBuilder::exprId(const char* name) {
    symbol_t symbol;
    if (resolve(name, symbol)) {
        pushExpression(expression_t::createIdentifier(symbol, position));
        return;
    }
    // A false constant takes the place of the unknown name, so the operator around it still finds
    // an operand once the exception has been handled.
    exprFalse();
    throw unknownIdentifierError(name);
}

void ExpressionBuilder::exprDeadlock() {
    pushExpression(expression_t::createDeadlock(position));
}

// Operators.

void ExpressionBuilder::pushBinary(kind_t kind, const type_t& type, bool typeFromLeft) {
    expression_t right = popExpression();
    expression_t left = popExpression();
    // With typeFromLeft set, the type argument is ignored, so such callers pass an empty one.
    type_t result = typeFromLeft ? left.getType() : type;
    pushExpression(expression_t::createBinary(kind, left, right, position, result));
}

void ExpressionBuilder::exprUnary(kind_t op) {
    // A unary plus changes nothing, so its operand simply stays on the stack.
    if (op == PLUS) return;
    expression_t operand = popExpression();
    // The parser uses MINUS for both forms; the unary node needs its own kind to be told from a
    // subtraction.
    pushExpression(expression_t::createUnary(op == MINUS ? UNARY_MINUS : op, operand, position));
}

namespace {

// The terms of `chain` joined by `op`, left to right, wherever the operator nests.
std::vector<expression_t> termsOf(kind_t op, const expression_t& chain) {
    std::vector<expression_t> terms;
    // An explicit work list replaces recursion, so a long chain does not use up the call stack.
    std::vector<expression_t> work{chain};
    while (!work.empty()) {
        expression_t e = std::move(work.back());
        work.pop_back();
        if (e.getKind() == op && e.getSize() == 2) {
            // The right side goes on first so that the left one is taken next: (a && b) && (c &&
            // d) comes out as a, b, c, d.
            work.push_back(e[1]);
            work.push_back(e[0]);
        } else {
            terms.push_back(std::move(e));
        }
    }
    return terms;
}

expression_t joinTerms(kind_t op, const expression_t& left, const expression_t& right) {
    // An inner node covers just its own terms, so its position is made from theirs and not from
    // the builder's current position.
    const position_t position(left.getPosition().start, right.getPosition().end);
    // A comma has the type of its last term.
    return op == COMMA ? expression_t::createBinary(op, left, right, position, right.getType())
                       : expression_t::createBinary(op, left, right, position);
}

} // namespace

void ExpressionBuilder::LongChain::append(const expression_t& term) {
    parts.push_back({term, 1});
    // Equal neighbours merge like a carry in binary counting. Five terms are held as trees of 4
    // and 1; the sixth makes 4, 1, 1 and then 4, 2; the eighth carries through to a single tree of
    // 8.
    while (parts.size() >= 2 && parts[parts.size() - 2].terms == parts.back().terms) {
        Part last = std::move(parts.back());
        parts.pop_back();
        // After the pop, parts.back() is the older tree, so it must be the left operand for the
        // terms to keep their order.
        parts.back().tree = joinTerms(op, parts.back().tree, last.tree);
        parts.back().terms += last.terms;
    }
    whole = parts.back().tree;
    // Joins the trees from the smallest up, which keeps the result shallow: sizes 4, 2, 1 become 4
    // op (2 op 1). The trees in parts stay as they are, ready for the next term. With a single
    // part the loop does not run.
    for (size_t k = parts.size() - 1; k-- > 0;) whole = joinTerms(op, parts[k].tree, whole);
}

expression_t ExpressionBuilder::joinChain(kind_t op, const expression_t& left, const expression_t& right) {
    // A chain written out term by term grows a level per term, past what the walks over a tree allow.
    // Joined as a balanced tree of the same terms in the same order it means the same: && and || evaluate
    // from the left and stop at the same term, and a comma keeps the order of its effects. Its terms are
    // kept in complete trees of 1, 2, 4, ... terms, as the digits of a binary count, so that each term
    // added makes a few nodes and no walk over a node meets the whole chain before it.
    if (longChain.op == op && !longChain.whole.empty() && left == longChain.whole) {
        // The left side is the chain returned last time, so its terms are already in parts and
        // only the right side, taken as one term, is new.
        longChain.append(right);
        return longChain.whole;
    }
    expression_t joined = op == COMMA ? expression_t::createBinary(op, left, right, position, right.getType())
                                      : expression_t::createBinary(op, left, right, position);
    // A chain within the limit keeps the grouping in which it was written.
    if (joined.getDepth() <= MAX_EXPRESSION_DEPTH) return joined;
    // Only one chain is remembered, so starting this one drops the last. Its terms are then added
    // one by one to build the balanced trees.
    longChain = LongChain{op, {}, {}};
    for (const expression_t& term : termsOf(op, joined)) longChain.append(term);
    return longChain.whole;
}

void ExpressionBuilder::exprBinary(kind_t op) {
    expression_t right = popExpression();
    expression_t left = popExpression();
    bool mitlLeft = isMitlFormula(left), mitlRight = isMitlFormula(right);
    if (!mitlLeft && !mitlRight) {
        // Only && and || may be regrouped here. For an operator such as minus, a - b - c and a -
        // (b - c) differ, so its nodes are built as written.
        pushExpression(op == AND || op == OR ? joinChain(op, left, right)
                                             : expression_t::createBinary(op, left, right, position));
        return;
    }
    // When just one side is a formula, the plain side is wrapped so that both operands of the new
    // node are formulas.
    if (!mitlLeft) left = makeMitlAtom(left);
    if (!mitlRight) right = makeMitlAtom(right);
    // Only conjunction and disjunction combine formulas; anything else is reported, and the node still
    // takes the place of the two operands.
    kind_t kind = op == AND ? MITL_CONJ : MITL_DISJ;
    pushExpression(expression_t::createBinary(kind, left, right, position));
    if (op != AND && op != OR) handleError(TypeException("$Type_error"));
}

void ExpressionBuilder::exprAssignment(kind_t op) {
    // An assignment has the type of its target, the left operand.
    pushBinary(op, type_t(), true);
}

void ExpressionBuilder::exprComma() {
    expression_t right = popExpression();
    expression_t left = popExpression();
    pushExpression(joinChain(COMMA, left, right));
}

void ExpressionBuilder::exprInlineIf() {
    expression_t otherwise = popExpression();
    expression_t then = popExpression();
    expression_t condition = popExpression();
    // The result takes the type of the middle operand; the type of the other branch is not
    // compared here.
    pushExpression(
        expression_t::createTernary(INLINE_IF, condition, then, otherwise, position, then.getType()));
}

void ExpressionBuilder::exprTernary(kind_t op, bool implicitFirst) {
    expression_t third = popExpression();
    expression_t second = popExpression();
    // With an implicit first operand only two entries are popped, and the constant 1 fills the
    // first place.
    expression_t first = implicitFirst ? makeConstant(1) : popExpression();
    pushExpression(expression_t::createTernary(op, first, second, third, position));
}

void ExpressionBuilder::exprNary(kind_t op, uint32_t count) {
    // Without this limit, end() - count could point before the start of the vector. Missing
    // operands are not replaced, so the node may have fewer than were asked for.
    if (count > expressionStack.size()) count = static_cast<uint32_t>(expressionStack.size());
    std::vector<expression_t> subs(expressionStack.end() - count, expressionStack.end());
    expressionStack.resize(expressionStack.size() - count);
    pushExpression(expression_t::createNary(op, std::move(subs), position));
}

void ExpressionBuilder::exprPostIncrement() {
    pushExpression(expression_t::createUnary(POST_INCREMENT, popExpression(), position));
}

void ExpressionBuilder::exprPreIncrement() {
    expression_t operand = popExpression();
    // The pre forms pass on the operand's type, while the post forms give createUnary none.
    pushExpression(expression_t::createUnary(PRE_INCREMENT, operand, position, operand.getType()));
}

void ExpressionBuilder::exprPostDecrement() {
    pushExpression(expression_t::createUnary(POST_DECREMENT, popExpression(), position));
}

void ExpressionBuilder::exprPreDecrement() {
    expression_t operand = popExpression();
    pushExpression(expression_t::createUnary(PRE_DECREMENT, operand, position, operand.getType()));
}

void ExpressionBuilder::exprBuiltinFunction1(kind_t function) {
    pushExpression(expression_t::createUnary(function, popExpression(), position));
}

void ExpressionBuilder::exprBuiltinFunction2(kind_t function) {
    pushBinary(function, type_t(), true);
}

void ExpressionBuilder::exprBuiltinFunction3(kind_t function) {
    expression_t third = popExpression();
    expression_t second = popExpression();
    expression_t first = popExpression();
    // Operands come off in reverse, and the first argument decides the type of the result.
    pushExpression(expression_t::createTernary(function, first, second, third, position, first.getType()));
}

void ExpressionBuilder::exprArray() {
    expression_t index = popExpression();
    expression_t array = popExpression();
    // Indexing something that is not an array still makes a node, with an empty type, and no error
    // is recorded here.
    type_t type = array.getType().is(ARRAY) ? array.getType().getSub() : type_t();
    pushExpression(expression_t::createBinary(ARRAY, array, index, position, type));
}

void ExpressionBuilder::exprCallBegin() {}

void ExpressionBuilder::exprCallEnd(int32_t argumentCount) {
    uint32_t n = argumentCount < 0 ? 0 : static_cast<uint32_t>(argumentCount);
    // The callee lies below its arguments, so one more entry than the argument count is taken.
    // Filling from the back restores the order: for f(a, b) the list becomes f, a, b.
    std::vector<expression_t> list(n + 1);
    for (uint32_t i = n + 1; i-- > 0;) list[i] = popExpression();
    expression_t callee = list[0];
    type_t type = callee.getType();
    switch (type.getKind()) {
    case FUNCTION:
    case EXTERNAL_FUNCTION: {
        // Entry 0 of a function's type is its result and the parameters follow, so its size
        // compares directly with the callee plus arguments: two parameters give 3 on both sides. A
        // mismatch is recorded, but the call node is still built.
        if (list.size() != type.size()) handleError(TypeException("$Wrong_number_of_arguments"));
        kind_t kind = type.getKind() == FUNCTION ? FUNCALL : FUNCALL_EXT;
        type_t result = type.size() > 0 ? type[0] : type_t();
        pushExpression(expression_t::createNary(kind, std::move(list), position, result));
        break;
    }
    case PROCESS_SET: {
        // A process set has no result entry in its type, so here the argument count alone is
        // compared.
        if (n != type.size()) handleError(TypeException("$Wrong_number_of_arguments"));
        auto* instance = static_cast<instance_t*>(callee.getSymbol().getData());
        if (instance == nullptr || instance->templ == nullptr) {
            handleError(TypeException("$Function_expected"));
            pushExpression(makeConstant(0));
            break;
        }
        type_t processType = type_t::createProcess(instance->templ->frame, position);
        // Wraps the process type in one array per free parameter, from the last to the first, so
        // that parameter 0 becomes the outermost dimension. With two free parameters, the first
        // argument below therefore indexes parameter 0 and the second parameter 1.
        for (uint64_t i = instance->unbound; i-- > 0;) {
            processType =
                type_t::createArray(processType, instance->parameters[uint32_t(i)].getType(), position);
        }
        callee.setType(processType);
        expression_t result = callee;
        for (uint32_t i = 1; i <= n; ++i) {
            // More arguments than free parameters: indexing stops where the array dimensions end.
            if (!result.getType().is(ARRAY)) break;
            result = expression_t::createBinary(ARRAY, result, list[i], position, result.getType().getSub());
        }
        pushExpression(result);
        break;
    }
    default:
        handleError(TypeException("$Function_expected"));
        // Callee and arguments are already off the stack, so a constant must take their place.
        pushExpression(makeConstant(0));
        break;
    }
}

void ExpressionBuilder::exprDot(const char* name) {
    expression_t e = popExpression();
    type_t type = e.getType();
    if (type.is(RECORD)) {
        int32_t i = type.findIndexOf(name);
        if (i < 0) {
            // The structure goes back on the stack in place of the missing member, so the
            // expression still has one entry.
            pushExpression(e);
            handleError(hasNoMemberError(name));
            return;
        }
        pushExpression(expression_t::createDot(e, i, position, type.getSub(uint32_t(i))));
        return;
    }
    if (type.is(PROCESS)) {
        int32_t i = type.findIndexOf(name);
        if (i < 0) {
            pushExpression(e);
            handleError(hasNoMemberError(name));
            return;
        }
        type_t member = type.strip()[uint32_t(i)];
        type_t result;
        if (member.is(LOCATION)) {
            // Naming a location of a process asks whether the process is there, so the result is a
            // truth value.
            result = type_t::createPrimitive(BOOL);
        } else {
            result = member;
            symbol_t process = e.getSymbol();
            auto* instance = process == symbol_t() ? nullptr : static_cast<instance_t*>(process.getData());
            if (instance != nullptr) {
                if (instance->templ != nullptr) {
                    // Turns the template's prefix, set by typeScalar, into that of the process, so
                    // scalar sets of two processes of one template get different labels.
                    result = result.rename(instance->templ->uid.getName() + "::", process.getName() + "::");
                }
                // Types may mention the template's parameters. Each is replaced by this instance's
                // argument: with N mapped to 5, a bound of N - 1 becomes 5 - 1.
                for (const auto& [parameter, argument] : instance->mapping)
                    result = result.subst(parameter, argument);
            }
        }
        pushExpression(expression_t::createDot(e, i, position, result));
        return;
    }
    if (type.is(PROCESSVAR)) {
        dynamicMember(e, name);
        return;
    }
    pushExpression(e);
    handleError(notAStructureError(textOf(e)));
}

void ExpressionBuilder::exprLocation() {
    expression_t e = popExpression();
    if (e.getType().is(PROCESS)) {
        // INT32_MAX stands where a member index would be and means the location of the process
        // itself; code that reads the index must test for it before looking up a member.
        pushExpression(
            expression_t::createDot(e, INT32_MAX, position, type_t::createPrimitive(LOCATION_EXPR)));
        return;
    }
    pushExpression(e);
    handleError(notAProcessError(textOf(e)));
}

// Quantifiers over a type.

void ExpressionBuilder::exprForAllBegin(const char* name) {
    type_t type = popType();
    if (!type.is(CONSTANT)) type = type.createPrefix(CONSTANT);
    frame_t frame = frame_t::createFrame(frameStack.back());
    // The name is added after the push, through the local handle. closeQuantifier finds it through
    // the handle on the stack, so both must refer to the same frame.
    pushFrame(frame);
    frame.addSymbol(name, type, position, nullptr);
    // The check comes after the scope is open, so the body can still resolve the name and the End
    // call has a frame to close.
    if (!type.is(INT) && !type.is(SCALAR)) {
        handleError(TypeException("$Quantifier_must_range_over_integer_or_scalar_set"));
    }
}

void ExpressionBuilder::exprExistsBegin(const char* name) {
    // The Begin calls are alike because the quantifier's kind is not needed until its End call.
    exprForAllBegin(name);
}

void ExpressionBuilder::exprSumBegin(const char* name) {
    exprForAllBegin(name);
}

void ExpressionBuilder::closeQuantifier(kind_t kind) {
    expression_t body = popExpression();
    frame_t& frame = frameStack.back();
    if (frameStack.size() > 1 && frame.getSize() > 0) {
        // The bound name was the first symbol added, so it is entry 0. It must be read before
        // popFrame, which removes the frame that the reference above points to.
        expression_t variable = expression_t::createIdentifier(frame[0], position);
        pushExpression(expression_t::createBinary(kind, variable, body, position));
        popFrame();
    } else {
        // Scope never opened: the body stands alone.
        pushExpression(body);
    }
}

void ExpressionBuilder::exprForAllEnd(const char*) {
    // The name is ignored: the innermost open scope is the one that closes.
    closeQuantifier(FORALL);
}

void ExpressionBuilder::exprExistsEnd(const char*) {
    closeQuantifier(EXISTS);
}

void ExpressionBuilder::exprSumEnd(const char*) {
    closeQuantifier(SUM);
}

} // namespace ZOLT
