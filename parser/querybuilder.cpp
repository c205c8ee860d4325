// Query forms of the expression builder: statistical queries, strategy optimisation, loading and saving,
// scenario checks and MITL formulas. Each builds one node whose sub-expressions the checker and the
// engine read by position.

#include <string>
#include <utility>

#include "parser/expressionbuilder.h"

namespace ZOLT {

namespace {

// An omitted feature list stands on the stack as the constant true.
bool isAbsentFeatureList(const expression_t& e) {
    return e.isTrue(); // also holds for an empty handle
}

} // namespace

// Pops n operands and returns them in the order they were pushed: the last one popped lands at
// index n - 1, so the callers can index from the first operand.
std::vector<expression_t> ExpressionBuilder::takeExpressions(uint32_t n) {
    std::vector<expression_t> taken(n);
    for (uint32_t i = n; i-- > 0;) taken[i] = popExpression();
    return taken;
}

// Depth 1 is the top of the stack. Depth 0 or one beyond the stack gives an empty expression
// instead of reading outside it, so callers test for empty.
expression_t ExpressionBuilder::peekExpression(uint32_t depth) const {
    if (depth == 0 || depth > expressionStack.size()) return expression_t();
    return expressionStack[expressionStack.size() - depth];
}

// Leaves an existing formula alone so that it is not wrapped in a second atom.
expression_t ExpressionBuilder::asMitlFormula(const expression_t& e) {
    return isMitlFormula(e) ? e : makeMitlAtom(e);
}

// Takes references so that the new types land on the caller's operands. The lists count only as a
// pair: if either is absent, both keep their types.
void ExpressionBuilder::typeFeatureLists(expression_t& first, expression_t& second) {
    if (isAbsentFeatureList(first) || isAbsentFeatureList(second)) return;
    first.setType(type_t::createPrimitive(LIST, position));
    second.setType(type_t::createPrimitive(LIST, position));
}

// Statistical queries.

void ExpressionBuilder::exprProbaQuantitative(kind_t pathType) {
    std::vector<expression_t> e = takeExpressions(5); // K, B, R, path expression, second expression
    kind_t kind = pathType == BOX ? PROBA_BOX : PROBA_DIAMOND;
    // The node's order differs from the stack's: R moves to the front, before K and B, and the two
    // expressions follow.
    pushExpression(expression_t::createNary(kind, {e[2], e[0], e[1], e[3], e[4]}, position));
}

// Builds a node that states a lower bound on the probability. LE is rewritten to that form, and
// any other comparison is taken as "at least".
void ExpressionBuilder::exprProbaQualitative(kind_t pathType, kind_t comparison, double probability) {
    std::vector<expression_t> e = takeExpressions(4); // K, B, R, path expression
    expression_t path = e[3];
    kind_t kind = pathType == BOX ? PROBA_MIN_BOX : PROBA_MIN_DIAMOND;
    if (comparison == LE) {
        // Pr(<> e) <= p is answered as its dual Pr([] !e) >= 1 - p.
        path = expression_t::createUnary(NOT, path, position);
        // Negating the path expression swaps box and diamond: a diamond with <= 0.3 becomes
        // PROBA_MIN_BOX over the negation with 0.7.
        probability = 1 - probability;
        kind = pathType == BOX ? PROBA_MIN_DIAMOND : PROBA_MIN_BOX;
    }
    pushExpression(
        expression_t::createNary(kind, {e[2], e[0], e[1], path, makeDouble(probability)}, position));
}

void ExpressionBuilder::exprProbaCompare(kind_t pathType1, kind_t pathType2) {
    // Both halves must leave the number of runs to the engine; the operands stay when they do not.
    for (uint32_t depth : {6u, 2u}) {
        // With eight operands on the stack, the second half's R is at depth 2 and the first half's
        // at depth 6. Peeking keeps the stack whole if the check throws.
        expression_t runs = peekExpression(depth);
        // A run count of -1 means that none was given.
        if (!runs.empty() && runs.getValue() != -1) {
            throw TypeException("The number of runs is not supported in probability comparison");
        }
    }
    // K1, B1, R1, expression 1, K2, B2, R2, expression 2
    std::vector<expression_t> e = takeExpressions(8);
    // The two run counts, e[2] and e[6], are dropped; each half's path type takes that place in
    // the node.
    pushExpression(expression_t::createNary(
        PROBA_CMP, {e[0], e[1], makeConstant(pathType1), e[3], e[4], e[5], makeConstant(pathType2), e[7]},
        position));
}

// Stores the aggregate as a constant, 0 for "min" and 1 for "max". A null or other text throws
// before any operand is popped.
void ExpressionBuilder::exprProbaExpected(const char* aggregate) {
    std::string text = aggregate == nullptr ? std::string() : std::string(aggregate);
    int32_t value;
    if (text == "min") {
        value = 0;
    } else if (text == "max") {
        value = 1;
    } else {
        throw TypeException("min or max expected");
    }
    std::vector<expression_t> e = takeExpressions(4); // K, B, R, expression
    pushExpression(
        expression_t::createNary(PROBA_EXP, {e[2], e[0], e[1], makeConstant(value), e[3]}, position));
}

void ExpressionBuilder::exprSimulate(uint32_t expressionCount, bool hasFilter, int32_t acceptedRuns) {
    // K, B and R come first, then the simulated expressions, then the filter if there is one. Two
    // expressions with a filter make 2 + 4 = 6 operands.
    std::vector<expression_t> e = takeExpressions(expressionCount + (hasFilter ? 4 : 3));
    expression_t& runs = e[2];
    // Without a run count a simulation makes one run.
    if (!runs.empty() && runs.getKind() == CONSTANT && !runs.getType().unknown() &&
        runs.getType().getKind() == INT && runs.getValue() < 0) {
        // Replaces the operand in e through the reference, so it has to happen before the operands
        // are copied below.
        runs = makeConstant(1);
    }
    std::vector<expression_t> subs{runs, e[0], e[1]};
    subs.insert(subs.end(), e.begin() + 3, e.end());
    // Comes last, after the filter. Two filtered expressions give a node of seven: R, K, B, both
    // expressions, the filter and this count.
    if (hasFilter) subs.push_back(makeConstant(acceptedRuns));
    pushExpression(expression_t::createNary(hasFilter ? SIMULATEREACH : SIMULATE, std::move(subs), position));
}

// Strategy optimisation, loading and saving.

void ExpressionBuilder::exprMinMaxExp(kind_t quantifier, int32_t form, kind_t pathType) {
    if (pathType != DIAMOND) handleError(TypeException("$Wrong_path_quantifier"));
    // [price,] K, B, first features, second features, goal
    std::vector<expression_t> e = takeExpressions(form == 1 ? 6 : 5);
    // Only form 1 has a price of its own on the stack, below the rest, which shifts the other
    // operands up by one.
    size_t base = form == 1 ? 1 : 0;
    expression_t& bound = e[base];
    expression_t& value = e[base + 1];
    expression_t& first = e[base + 2];
    expression_t& second = e[base + 3];
    expression_t& goal = e[base + 4];
    typeFeatureLists(first, second);
    expression_t price;
    switch (form) {
    case 0:
        price = makeConstant(1);
        break;
    case 1:
        price = e[0];
        break;
    case 2:
        // Form 2 uses the goal as the price too, so the same expression appears twice in the node.
        price = goal;
        break;
    default:
        // The price stays empty for an unknown form, but the node still gets its seven positions.
        handleError(TypeException("$Unknown_price_type"));
        break;
    }
    pushExpression(expression_t::createNary(
        quantifier, {bound, value, goal, price, makeConstant(0), first, second}, position));
}

void ExpressionBuilder::exprLoadStrategy() {
    std::vector<expression_t> e = takeExpressions(3); // first features, second features, file
    // Only the two feature lists are retyped; the file operand passes through as it was popped.
    typeFeatureLists(e[0], e[1]);
    pushExpression(expression_t::createNary(LOAD_STRAT, std::move(e), position));
}

void ExpressionBuilder::exprSaveStrategy() {
    pushExpression(expression_t::createUnary(SAVE_STRAT, popExpression(), position));
}

// Scenario checks.

void ExpressionBuilder::exprScenario(const char* name) {
    symbol_t symbol;
    // A null name skips the lookup, and the identifier is then made from a default symbol.
    if (name != nullptr) resolve(name, symbol);
    expression_t chart = expression_t::createIdentifier(symbol, position_t());
    pushExpression(expression_t::createUnary(SCENARIO, chart, position));
}

// Returns the node instead of pushing it, so the caller decides where it goes. Throws when the
// document's observer process cannot be resolved.
expression_t ExpressionBuilder::makeObserverBounds() {
    symbol_t observer;
    if (!resolve(document.observerProcessName, observer))
        throw TypeException("$No_such_process: " + document.observerProcessName);
    // Builds the boolean expression observer.member, finding the member by name in the type of the
    // observer process.
    auto locationTest = [&](const char* member) {
        expression_t process = expression_t::createIdentifier(observer, position_t());
        int32_t index = observer.getType().findIndexOf(member);
        return expression_t::createDot(process, index, position, type_t::createPrimitive(BOOL));
    };
    return expression_t::createBinary(OBSERVER_SCENARIO, locationTest("lmin"), locationTest("lmax"),
                                      position);
}

// MITL formulas.

void ExpressionBuilder::exprMitlUntil() {
    // Without bounds, the top expression is only marked as a complete formula by a MITL_FORMULA
    // node; MITL_UNTIL comes from the overload that takes an interval.
    pushExpression(expression_t::createUnary(MITL_FORMULA, asMitlFormula(popExpression()), position));
}

// The right operand is taken from the stack and the left one is passed in, so the diamond and box
// forms can supply a constant on the left.
void ExpressionBuilder::pushMitlInterval(kind_t kind, expression_t left, int32_t low, int32_t high) {
    expression_t right = asMitlFormula(popExpression());
    pushExpression(expression_t::createNary(
        kind, {asMitlFormula(left), makeConstant(low), makeConstant(high), right}, position));
}

void ExpressionBuilder::exprMitlUntil(int32_t low, int32_t high) {
    expression_t right = popExpression();
    expression_t left = popExpression();
    // Goes back on the stack because pushMitlInterval pops its right operand itself.
    pushExpression(right);
    pushMitlInterval(MITL_UNTIL, left, low, high);
}

void ExpressionBuilder::exprMitlRelease(int32_t low, int32_t high) {
    expression_t right = popExpression();
    expression_t left = popExpression();
    pushExpression(right);
    pushMitlInterval(MITL_RELEASE, left, low, high);
}

// A diamond over 0 to 5 becomes MITL_UNTIL with the atom 1, the bounds 0 and 5, and the operand
// from the stack.
void ExpressionBuilder::exprMitlDiamond(int32_t low, int32_t high) {
    // Eventually is true until; always is false released.
    pushMitlInterval(MITL_UNTIL, expression_t::createUnary(MITL_ATOM, makeConstant(1), position_t()), low,
                     high);
}

void ExpressionBuilder::exprMitlBox(int32_t low, int32_t high) {
    pushMitlInterval(MITL_RELEASE, expression_t::createUnary(MITL_ATOM, makeConstant(0), position_t()), low,
                     high);
}

// The right operand is on top and is popped first. Neither one is wrapped here, so a plain
// expression becomes an atom only if exprMitlAtom ran on it earlier.
void ExpressionBuilder::exprMitlConj() {
    expression_t right = popExpression();
    expression_t left = popExpression();
    pushExpression(expression_t::createBinary(MITL_CONJ, left, right, position));
}

void ExpressionBuilder::exprMitlDisj() {
    expression_t right = popExpression();
    expression_t left = popExpression();
    pushExpression(expression_t::createBinary(MITL_DISJ, left, right, position));
}

void ExpressionBuilder::exprMitlNext() {
    pushExpression(expression_t::createUnary(MITL_NEXT, asMitlFormula(popExpression()), position));
}

// Repeating the call on the same operand changes nothing, since a formula is pushed back as it
// was.
void ExpressionBuilder::exprMitlAtom() {
    expression_t e = popExpression();
    pushExpression(isMitlFormula(e) ? e : expression_t::createUnary(MITL_ATOM, e, position));
}

} // namespace ZOLT
