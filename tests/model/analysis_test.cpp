/*
 * Checks what can be worked out from an expression tree without running it, which symbols it
 * designates, may write and may read, and how trees are substituted and copied. The fixture
 * declares the symbols in one frame, together with a function f whose record of changed and read
 * symbols is filled in by hand. Small helpers build trees from these symbols and collect each
 * analysis into a fresh set for comparison. The copy tests rest on two kinds of equality: == tells
 * whether two handles share a node, equal() whether two trees have the same structure.
 */
#include "model/expression.h"
#include "model/function.h"
#include "tests/model/handle_helpers.h"

#include <gtest/gtest.h>

namespace {

using namespace ZOLT;
using kavrel::test::num;
using kavrel::test::prim;

// GoogleTest builds a new fixture for each test, so symbols that one test adds to globals are not
// seen by another.
class AnalysisTest : public ::testing::Test {
protected:
    // Members are initialised in the order of declaration, so the frame must stay ahead of the
    // symbols that are added to it.
    frame_t globals = frame_t::createFrame();
    symbol_t a = globals.addSymbol("a", type_t::createArray(prim(INT), prim(INT)), position_t());
    symbol_t b = globals.addSymbol("b", prim(INT), position_t());
    symbol_t c = globals.addSymbol("c", prim(BOOL), position_t());
    symbol_t i = globals.addSymbol("i", prim(INT), position_t());
    symbol_t p = globals.addSymbol("p", prim(INT), position_t());
    symbol_t q = globals.addSymbol("q", prim(INT), position_t());
    symbol_t u = globals.addSymbol("u", prim(INT), position_t());
    symbol_t v = globals.addSymbol("v", prim(INT), position_t());
    symbol_t x = globals.addSymbol("x", prim(INT), position_t());
    symbol_t y = globals.addSymbol("y", prim(INT), position_t());
    symbol_t g = globals.addSymbol("g", prim(INT), position_t());
    symbol_t h = globals.addSymbol("h", prim(INT), position_t());

    // f(int& r, const int& s) writes g and reads h.
    function_t fRecord;
    // The symbol keeps the address of fRecord, which is why the record is declared first and must
    // live as long as the symbol. Of the two reference parameters only s is constant, so only the
    // argument for r counts as written.
    symbol_t f = globals.addSymbol(
        "f",
        type_t::createFunction(
            prim(VOID_TYPE),
            {prim(INT).createPrefix(REF), prim(INT).createPrefix(CONSTANT).createPrefix(REF)}, {"r", "s"}),
        position_t(), &fRecord);

    // The record needs the finished symbols f, g and h. Filling it this late works because f holds
    // a pointer to it and the analyses run only in the test bodies.
    void SetUp() override {
        fRecord.uid = f;
        fRecord.changes = {g};
        fRecord.depends = {h};
    }

    static expression_t id(const symbol_t& symbol) { return expression_t::createIdentifier(symbol); }
    static expression_t bin(kind_t kind, const expression_t& left, const expression_t& right) {
        return expression_t::createBinary(kind, left, right, position_t(), prim(INT));
    }
    static expression_t un(kind_t kind, const expression_t& sub) {
        return expression_t::createUnary(kind, sub);
    }
    // Operand 0 of a call is the function itself and the arguments follow. The vector is taken by
    // value, so inserting in front leaves the caller's list alone.
    expression_t call(std::vector<expression_t> arguments) const {
        arguments.insert(arguments.begin(), id(f));
        return expression_t::createNary(FUNCALL, std::move(arguments));
    }

    static symbol_set_t lvalues(const expression_t& e) {
        symbol_set_t set;
        e.getLvalueSymbols(set);
        return set;
    }
    static symbol_set_t writes(const expression_t& e) {
        symbol_set_t set;
        e.collectPossibleWrites(set);
        return set;
    }
    // With random set, a random draw in the tree is reported as well, in the form of the empty
    // symbol.
    static symbol_set_t reads(const expression_t& e, bool random = false) {
        symbol_set_t set;
        e.collectPossibleReads(set, random);
        return set;
    }
};

TEST_F(AnalysisTest, LvaluesWritesAndReads) {
    struct Case {
        const char* name;
        expression_t expression;
        // Lvalues are what the whole expression designates, writes are changes anywhere inside it.
        // So x = y = 1 designates x alone but writes x and y, while x++ writes x and designates
        // nothing.
        symbol_set_t lvalues;
        symbol_set_t writes;
        symbol_set_t reads;
    };
    // In a[i] only the array is designated and written. The index i is merely read.
    const expression_t element = bin(ARRAY, id(a), id(i));
    // The target of an assignment counts as read too, so a[i] = b reads a, i and b. A conditional
    // designates both branches because either may be chosen, whereas a comma designates only its
    // right side.
    const Case cases[] = {
        {"a[i] = b", bin(ASSIGN, element, id(b)), {a}, {a}, {a, i, b}},
        {"a[i].0 += 1", bin(ASS_PLUS, expression_t::createDot(element, 0), num(1)), {a}, {a}, {a, i}},
        {"x++", un(POST_INCREMENT, id(x)), {}, {x}, {x}},
        {"++x", un(PRE_INCREMENT, id(x)), {x}, {x}, {x}},
        {"--x", un(PRE_DECREMENT, id(x)), {x}, {x}, {x}},
        {"c ? x : y", expression_t::createTernary(INLINE_IF, id(c), id(x), id(y)), {x, y}, {}, {c, x, y}},
        {"(p, q)", bin(COMMA, id(p), id(q)), {q}, {}, {p, q}},
        {"(c ? x : y) = 1",
         bin(ASSIGN, expression_t::createTernary(INLINE_IF, id(c), id(x), id(y)), num(1)),
         {x, y},
         {x, y},
         {c, x, y}},
        {"x = y = 1", bin(ASSIGN, id(x), bin(ASSIGN, id(y), num(1))), {x}, {x, y}, {x, y}},
        {"x + 1", bin(PLUS, id(x), num(1)), {}, {}, {x}},
        {"-x", un(UNARY_MINUS, id(x)), {}, {}, {x}},
        {"empty", expression_t(), {}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lvalues(c.expression), c.lvalues) << c.name;
        EXPECT_EQ(writes(c.expression), c.writes) << c.name;
        EXPECT_EQ(reads(c.expression), c.reads) << c.name;
        // A side effect means exactly that the set of possible writes is not empty, so the two
        // answers must never drift apart.
        EXPECT_EQ(c.expression.hasSideEffect(), !c.writes.empty()) << c.name;
    }
}

TEST_F(AnalysisTest, CallsUseTheFunctionRecordAndNonConstantReferences) {
    const expression_t fuv = call({id(u), id(v)});
    // g comes from the record's changes and u from the plain reference parameter. v is bound to a
    // constant reference and is left out.
    EXPECT_EQ(writes(fuv), (symbol_set_t{g, u}));
    // The function symbol counts as read, and so do both arguments. h is added from the record's
    // depends, but the changed g is not.
    EXPECT_EQ(reads(fuv), (symbol_set_t{f, u, v, h}));
    EXPECT_TRUE(fuv.hasSideEffect());
    EXPECT_TRUE(fuv.changesVariable({u}));
    EXPECT_FALSE(fuv.changesVariable({v}));
    EXPECT_TRUE(fuv.dependsOn({h}));

    // An argument list shorter than the parameters stops at the arguments.
    EXPECT_EQ(writes(call({bin(ARRAY, id(a), id(i))})), (symbol_set_t{g, a}));

    // External calls write like calls but contribute no reads of the record.
    std::vector<expression_t> externalArgs{id(f), id(u), id(v)};
    const expression_t external = expression_t::createNary(FUNCALL_EXT, externalArgs);
    EXPECT_EQ(writes(external), (symbol_set_t{g, u}));
    EXPECT_EQ(reads(external), (symbol_set_t{f, u, v}));
}

TEST_F(AnalysisTest, CallsWithoutRecordOrFunctionTypeContributeNothing) {
    // A default record lists no changes and no reads, and the parameter is passed by value, so the
    // call only reads its own operands.
    function_t pure;
    const symbol_t pureSymbol =
        globals.addSymbol("pure", type_t::createFunction(prim(INT), {prim(INT)}, {"n"}), position_t(), &pure);
    const expression_t pureCall = expression_t::createNary(FUNCALL, {id(pureSymbol), id(x)});
    EXPECT_FALSE(pureCall.hasSideEffect());
    EXPECT_EQ(reads(pureCall), (symbol_set_t{pureSymbol, x}));

    // The parameter is a non-constant reference, yet x is not reported as written: with a null
    // record the call contributes no writes at all.
    const symbol_t bare =
        globals.addSymbol("bare", type_t::createFunction(prim(INT), {prim(INT).createPrefix(REF)}, {"r"}),
                          position_t(), nullptr);
    EXPECT_EQ(writes(expression_t::createNary(FUNCALL, {id(bare), id(x)})), symbol_set_t{});

    // A user pointer on a symbol without function type is not read as a function record.
    int notAFunction = 0;
    // The type has to be checked before the user pointer is taken for a function_t, since reading
    // this int as a record would run past its end.
    const symbol_t value = globals.addSymbol("value", prim(INT), position_t(), &notAFunction);
    EXPECT_EQ(writes(expression_t::createNary(FUNCALL, {id(value), id(x)})), symbol_set_t{});
}

TEST_F(AnalysisTest, RandomDrawsAddTheEmptySymbolOnlyWhenAsked) {
    const expression_t draw = bin(PLUS, num(1), expression_t::createUnary(RANDOM_F, num(3)));
    // The constants add nothing, so the empty symbol is the only entry and marks that the value
    // depends on a random draw.
    EXPECT_EQ(reads(draw, true), symbol_set_t{symbol_t()});
    EXPECT_EQ(reads(draw, false), symbol_set_t{});
    EXPECT_FALSE(draw.dependsOn({symbol_t()})); // dependsOn asks without the random flag
    const expression_t normal = expression_t::createBinary(RANDOM_NORMAL_F, id(x), num(1));
    // The operands of a random function are still read, so x appears next to the marker.
    EXPECT_EQ(reads(normal, true), (symbol_set_t{x, symbol_t()}));
}

TEST_F(AnalysisTest, SetTests) {
    const expression_t assign = bin(ASSIGN, bin(ARRAY, id(a), id(i)), id(b));
    // One common symbol is enough: a matches although x does not occur in the expression. An empty
    // set can match nothing.
    EXPECT_TRUE(assign.isReferenceTo({a, x}));
    // i and b are read by the assignment but not designated by it.
    EXPECT_FALSE(assign.isReferenceTo({i, b}));
    EXPECT_FALSE(assign.isReferenceTo({}));
    EXPECT_TRUE(assign.changesVariable({a}));
    EXPECT_FALSE(assign.changesVariable({b}));
    EXPECT_TRUE(assign.dependsOn({i}));
    EXPECT_FALSE(assign.dependsOn({x, y}));
    EXPECT_FALSE(assign.dependsOn({}));
}

TEST_F(AnalysisTest, SubstCopiesInteriorNodesAndSharesUntouchedLeaves) {
    // Kept in a variable so that the result can be compared with this very node.
    const expression_t yLeaf = id(y);
    const expression_t sum = bin(PLUS, id(x), yLeaf);
    const expression_t two = num(2);
    const expression_t result = sum.subst(x, two);
    EXPECT_NE(result, sum);
    EXPECT_EQ(result.getKind(), PLUS);
    EXPECT_EQ(result[0], two); // the replacement itself
    EXPECT_EQ(result[1], yLeaf);
    EXPECT_EQ(sum[0].getSymbol(), x); // input untouched

    // Interior nodes are copied even when nothing below them changes.
    const expression_t nested = bin(MULT, bin(PLUS, id(y), num(1)), id(x));
    const expression_t replaced = nested.subst(x, two);
    EXPECT_NE(replaced[0], nested[0]);
    EXPECT_EQ(replaced[0][0], nested[0][0]);
    EXPECT_EQ(replaced[1], two);

    // A leaf that does not match is returned as it is, and an empty expression stays empty.
    EXPECT_EQ(yLeaf.subst(x, two), yLeaf);
    EXPECT_TRUE(expression_t().subst(x, two).empty());
}

// A double shares the node with other kinds of value, so a copy that carried over only an integer
// would lose the 2.5.
TEST_F(AnalysisTest, CopiesKeepTheWholeValueSlot) {
    const expression_t half = expression_t::createDouble(2.5, position_t(4, 7));
    // The frames can be empty here, since a constant has no name to look up.
    frame_t scope = frame_t::createFrame();
    const expression_t copies[] = {
        half.clone(),
        half.deepClone(),
        half.cloneInFrames(scope, frame_t()),
        half.cloneReplacingSymbol(x, y),
    };
    for (const expression_t& copy : copies) {
        // Each way of copying must give a new node, even for a leaf.
        EXPECT_NE(copy, half);
        EXPECT_EQ(copy.getDoubleValue(), 2.5);
        EXPECT_EQ(copy.getPosition(), position_t(4, 7));
        EXPECT_EQ(copy.getType(), half.getType());
        EXPECT_TRUE(copy.equal(half));
    }
}

TEST_F(AnalysisTest, ShallowAndDeepCopies) {
    // The list ends in an empty operand on purpose, as a deep copy has to pass over it without
    // following a null node.
    const expression_t sum = bin(PLUS, id(x), expression_t::createNary(LIST, {id(y), expression_t()}));
    const expression_t shallow = sum.clone();
    // clone copies the top node only, so both trees go on sharing their operands.
    EXPECT_EQ(shallow[0], sum[0]);
    EXPECT_EQ(shallow[1], sum[1]);

    const expression_t deep = sum.deepClone();
    EXPECT_NE(deep[0], sum[0]);
    EXPECT_NE(deep[1], sum[1]);
    EXPECT_TRUE(deep[1][1].empty());
    EXPECT_TRUE(deep.equal(sum));

    // The replacement reaches x at any depth and copies the rest. The y in the list was there
    // before, and sum still holds x afterwards.
    const expression_t swapped = sum.cloneReplacingSymbol(x, y);
    EXPECT_EQ(swapped[0].getSymbol(), y);
    EXPECT_EQ(swapped[1][0].getSymbol(), y);
    EXPECT_EQ(sum[0].getSymbol(), x);
}

TEST_F(AnalysisTest, CloneInFramesLooksNamesUpAgain) {
    frame_t outer = frame_t::createFrame();
    const symbol_t outerX = outer.addSymbol("x", prim(INT), position_t());
    frame_t scope = frame_t::createFrame(outer);
    const symbol_t scopeY = scope.addSymbol("y", prim(INT), position_t());
    frame_t fallback = frame_t::createFrame();
    const symbol_t fallbackB = fallback.addSymbol("b", prim(INT), position_t());

    // Each operand takes another route: x is found in the parent of scope, y in scope itself, b
    // only in the fallback and q in neither. The last identifier has no symbol to begin with.
    const expression_t tree =
        expression_t::createNary(LIST, {id(x), id(y), id(b), id(q), num(1), id(symbol_t())});
    const expression_t copy = tree.cloneInFrames(scope, fallback);
    EXPECT_EQ(copy[0].getSymbol(), outerX); // through the scope's parent
    EXPECT_EQ(copy[1].getSymbol(), scopeY);
    EXPECT_EQ(copy[2].getSymbol(), fallbackB);
    EXPECT_EQ(copy[3].getSymbol(), symbol_t()); // unknown name: empty symbol
    // An unknown name loses its symbol but keeps its old type and kind, so the copy remains an
    // identifier with a usable type.
    EXPECT_EQ(copy[3].getType(), tree[3].getType());
    EXPECT_EQ(copy[3].getKind(), IDENTIFIER);
    EXPECT_EQ(copy[5].getSymbol(), symbol_t());

    // Without a fallback frame the third name is not found.
    EXPECT_EQ(tree.cloneInFrames(scope, frame_t())[2].getSymbol(), symbol_t());
}

} // namespace
