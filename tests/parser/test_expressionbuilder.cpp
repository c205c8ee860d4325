/*
 * Parses short texts into an ExpressionBuilder over a real document and checks the tree, the types
 * and the messages that come out. The fixture owns both, and errors pile up in the document for
 * the length of a test, so an expected list includes what earlier parses reported. Type, scope and
 * formula tests call the builder directly, pushing operands before the operation that takes them.
 * After a failed operation the checks look at the placeholder left on a stack as well as the
 * message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/expressionbuilder.h"
#include "parser/parser.h"
#include "tests/parser/messages.h"

using namespace ZOLT;

namespace {

// Exposes the stacks the tests look at.
struct TestBuilder : ExpressionBuilder {
    using ExpressionBuilder::ExpressionBuilder;
    std::vector<type_t>& types() { return typeStack; }
    void setTemplate(template_t* t) { currentTemplate = t; }
};

type_t intRange(int32_t lo, int32_t hi) {
    return type_t::createRange(type_t::createPrimitive(INT), expression_t::createConstant(lo),
                               expression_t::createConstant(hi));
}

struct Fixture : ::testing::Test {
    // Has to be declared before the builder: members are initialised in declaration order, and the
    // builder is constructed from the document.
    Document document;
    TestBuilder builder{document};

    Fixture() { document.addPosition(0, 0, 1, ""); }

    // Parses one expression into the builder; returns the expression left on the stack.
    expression_t parse(const char* text) {
        // The builder is reused within a test, so a result left by an earlier parse would break
        // the size check below.
        builder.getExpressions().clear();
        EXPECT_EQ(parseText(text, &builder, true, PART_EXPRESSION, ""), 0) << text;
        EXPECT_EQ(builder.getExpressions().size(), 1u) << text;
        // The checks above must be EXPECT, since ASSERT cannot be used in a function that returns
        // a value. An empty stack can therefore get here, and back() on it would be undefined.
        return builder.getExpressions().empty() ? expression_t() : builder.getExpressions().back();
    }
    std::vector<std::string> errors() const { return messagesOf(document.errors); }
    void declare(const std::string& name, type_t type) { document.globals.addVariable(type, name, {}, {}); }
};

using ExpressionBuilderTest = Fixture;

TEST_F(ExpressionBuilderTest, UnknownNamesLeaveFalseAndAnError) {
    expression_t e = parse("x + 1");
    EXPECT_EQ(e.getKind(), PLUS);
    // A constant of type bool takes the place of the unknown x, so PLUS still finds two operands.
    EXPECT_EQ(e[0].getKind(), CONSTANT);
    EXPECT_EQ(e[0].getType().getKind(), BOOL);
    ASSERT_EQ(errors(), std::vector<std::string>{"$Unknown_identifier: x"});
    const ZOLT::error_t& error = document.errors[0];
    EXPECT_EQ(error.position.end - error.position.start, 1u);
}

TEST_F(ExpressionBuilderTest, OperatorNodes) {
    declare("x", intRange(0, 3));
    declare("a", type_t::createArray(type_t::createPrimitive(BOOL), intRange(0, 1)));
    struct Case {
        const char* text;
        kind_t kind;
        uint32_t size;
    };
    // Size counts child nodes. "x imply 1" arrives as OR with two children because it is built as
    // "not x or 1"; a built-in function holds just its arguments, so "fma(x, 1, 2)" has 3.
    const std::vector<Case> cases = {
        {"-x", UNARY_MINUS, 1},
        {"!x", NOT, 1},
        {"x'", RATE, 1},
        {"x = 1", ASSIGN, 2},

        {"x ? 1 : 2", INLINE_IF, 3},
        {"x++", POST_INCREMENT, 1},
        {"--x", PRE_DECREMENT, 1},
        {"a[x]", ARRAY, 2},
        {"abs(x)", ABS_F, 1},
        {"pow(x, 2)", POW_F, 2},
        {"fma(x, 1, 2)", FMA_F, 3},
        {"x <? 1", MIN, 2},
        {"x imply 1", OR, 2},
    };
    for (const Case& c : cases) {
        expression_t e = parse(c.text);
        EXPECT_EQ(e.getKind(), c.kind) << c.text;
        EXPECT_EQ(e.getSize(), c.size) << c.text;
    }
    EXPECT_EQ(parseText("x, 1", &builder, true, PART_EXPRESSION_LIST, ""), 0);
    EXPECT_EQ(builder.getExpressions().back().getKind(), COMMA);
    // "+x" makes no node; the assignment takes its left operand's type, an index the element type.
    EXPECT_EQ(parse("+x").getKind(), IDENTIFIER);
    EXPECT_TRUE(parse("x = 1").getType() == document.globals.frame[0].getType());
    EXPECT_EQ(parse("a[x]").getType().getKind(), BOOL);
    // 2147483648 does not fit in int32_t, so the minus and the digits must become one constant
    // rather than UNARY_MINUS over a positive one.
    EXPECT_EQ(parse("-2147483648").getValue(), INT32_MIN);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExpressionBuilderTest, StringLiteralsShareIndices) {
    // A string constant's value is its index in document.strings: "a" gets 0, "b" gets 1, and the
    // second "a" finds 0 again, leaving two entries after three parses.
    EXPECT_EQ(parse("\"a\"").getValue(), 0);
    EXPECT_EQ(parse("\"b\"").getValue(), 1);
    expression_t again = parse("\"a\"");
    EXPECT_EQ(again.getValue(), 0);
    EXPECT_EQ(again.getType().getKind(), STRING);
    EXPECT_EQ(document.strings, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ExpressionBuilderTest, Calls) {
    frame_t params = frame_t::createFrame();
    params.addSymbol("p", intRange(0, 1), {});
    type_t f = type_t::createFunction(type_t::createPrimitive(INT), {params[0].getType()}, {"p"});
    declare("f", f);
    declare("x", intRange(0, 3));

    expression_t ok = parse("f(1)");
    EXPECT_EQ(ok.getKind(), FUNCALL);
    EXPECT_EQ(ok.getSize(), 2u);
    EXPECT_TRUE(errors().empty());

    expression_t wrong = parse("f(1, 2)");
    EXPECT_EQ(wrong.getKind(), FUNCALL);
    // A wrong count is reported but drops nothing: the callee and both arguments give 3.
    EXPECT_EQ(wrong.getSize(), 3u);
    EXPECT_EQ(errors(), std::vector<std::string>{"$Wrong_number_of_arguments"});

    expression_t notAFunction = parse("x(1)");
    // Calling something that is not a function replaces the whole call with the constant 0.
    EXPECT_EQ(notAFunction.getKind(), CONSTANT);
    EXPECT_EQ(notAFunction.getValue(), 0);
    EXPECT_EQ(errors().back(), "$Function_expected");
}

TEST_F(ExpressionBuilderTest, RecordMembers) {
    type_t record = type_t::createRecord({intRange(0, 1), type_t::createPrimitive(BOOL)}, {"a", "b"});
    declare("s", record.createPrefix(CONSTANT));
    declare("n", intRange(0, 3));
    expression_t b = parse("s.b");
    EXPECT_EQ(b.getKind(), DOT);
    // The value of a DOT node is the member's index in the record: b follows a, so 1.
    EXPECT_EQ(b.getValue(), 1);
    EXPECT_TRUE(b.getType().is(CONSTANT)); // the record's prefix is applied again
    // A failed access leaves the operand itself on the stack, with no DOT node around it.
    EXPECT_EQ(parse("s.y").getKind(), IDENTIFIER);
    EXPECT_EQ(parse("n.y").getKind(), IDENTIFIER);
    EXPECT_EQ(errors(), (std::vector<std::string>{"$has_no_member_named y", "n $is_not_a_structure"}));
    EXPECT_EQ(parse("n.location").getKind(), IDENTIFIER);
    EXPECT_EQ(errors().back(), "n $is_not_a_process");
}

// A process set with two free parameters, called like a function, indexes the process array.
TEST_F(ExpressionBuilderTest, ProcessSetsAndLocations) {
    template_t& q = document.addTemplate("Q", frame_t::createFrame(), {}, true, "", "");
    q.addVariable(intRange(0, 5), "x", {}, {});
    q.addLocation("loc", {}, {}, {});
    frame_t free = frame_t::createFrame();
    free.addSymbol("i", intRange(0, 2), {});
    free.addSymbol("j", intRange(0, 1), {});
    instance_t& p = document.addInstance("P", q, free, {}, {});
    p.uid.setType(type_t::createProcessSet(p.uid.getType()));

    expression_t member = parse("P(1, 0).x");
    EXPECT_TRUE(errors().empty()) << errors()[0];
    ASSERT_EQ(member.getKind(), DOT);
    // P(1, 0) is built as P[1][0]: the outer node applies the index 0, the inner one the index 1,
    // and the identifier P is innermost. Each index strips one level, from array of array to array
    // to process.
    expression_t outer = member[0];
    ASSERT_EQ(outer.getKind(), ARRAY);
    EXPECT_EQ(outer.getType().getKind(), PROCESS);
    ASSERT_EQ(outer[0].getKind(), ARRAY);
    EXPECT_EQ(outer[0].getType().getKind(), ARRAY);
    expression_t callee = outer[0][0];
    EXPECT_EQ(callee.getKind(), IDENTIFIER);
    EXPECT_EQ(callee.getType().getKind(), ARRAY);
    EXPECT_EQ(callee.getType().getSub().getKind(), ARRAY);
    EXPECT_EQ(member.getType().str(), intRange(0, 5).str());

    EXPECT_EQ(parse("P(1, 1).loc").getType().getKind(), BOOL);
    EXPECT_EQ(parse("P(0, 0).location").getType().getKind(), LOCATION_EXPR);
    EXPECT_TRUE(errors().empty());

    // More arguments than free parameters: reported, and the indexing stops at the process.
    expression_t tooMany = parse("P(1, 0, 2)");
    EXPECT_EQ(errors(), std::vector<std::string>{"$Wrong_number_of_arguments"});
    // The parameters i and j use up the two array levels, so the third argument has nothing left
    // to index.
    EXPECT_EQ(tooMany.getType().getKind(), PROCESS);
}

// A member's type is adapted to the process: template parameters become the process's arguments, and
// the scalar sets labelled with the template's name get the process's name.
TEST_F(ExpressionBuilderTest, ProcessMembersAreAdaptedToTheProcess) {
    frame_t parameters = frame_t::createFrame();
    symbol_t n = parameters.addSymbol("n", intRange(0, 9), {});
    template_t& q = document.addTemplate("Q", parameters, {}, true, "", "");
    q.addVariable(type_t::createRange(type_t::createPrimitive(INT), expression_t::createConstant(0),
                                      expression_t::createIdentifier(n)),
                  "x", {}, {});
    builder.setTemplate(&q);
    // The set size is pushed first because typeScalar takes it from the expression stack, and the
    // template must already be set for the type to carry its label.
    builder.exprNar(3);
    builder.typeScalar(PREFIX_NONE);
    q.addVariable(builder.types().back(), "s", {}, {});
    builder.setTemplate(nullptr);

    instance_t& p =
        document.addInstance("P", q, frame_t::createFrame(), {expression_t::createConstant(7)}, {});
    p.uid.setType(type_t::createProcess(q.frame));

    expression_t x = parse("P.x");
    ASSERT_EQ(x.getKind(), DOT);
    // The argument 7 replaces n, turning int[0,n] into int[0,7].
    EXPECT_EQ(x.getType().getRange().second.getValue(), 7);
    expression_t scalar = parse("P.s");
    EXPECT_EQ(scalar.getType().getLabel(0), "P::");
    EXPECT_EQ(parse("P.n").getType().getKind(), RANGE);
    EXPECT_TRUE(errors().empty()) << errors()[0];
}

TEST_F(ExpressionBuilderTest, Quantifiers) {
    declare("a", type_t::createArray(type_t::createPrimitive(BOOL), intRange(0, 3)));
    expression_t e = parse("forall (i : int[0,3]) a[i] && true");
    ASSERT_EQ(e.getKind(), FORALL);
    EXPECT_EQ(e[0].getKind(), IDENTIFIER);
    EXPECT_TRUE(e[0].getType().is(CONSTANT));
    // The body reaches past a[i] to the end of the text, so AND lies inside the quantifier.
    EXPECT_EQ(e[1].getKind(), AND);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(parse("sum (i : int[0,1]) i").getKind(), SUM);

    expression_t c = parse("exists (c : chan) true");
    EXPECT_EQ(c.getKind(), EXISTS);
    EXPECT_EQ(errors(), std::vector<std::string>{"$Quantifier_must_range_over_integer_or_scalar_set"});
    // The bound name is gone after the quantifier.
    parse("i");
    EXPECT_EQ(errors().back(), "$Unknown_identifier: i");
}

// Only conjunction and disjunction combine MITL formulas; other operators are reported.
TEST_F(ExpressionBuilderTest, MitlOperands) {
    declare("a", type_t::createPrimitive(BOOL));
    // Puts the plain boolean a and a ready-made MITL atom on the stack and combines them, so the
    // operator meets one operand of each sort.
    auto formulaWith = [&](kind_t op) {
        builder.getExpressions().clear();
        builder.exprId("a");
        builder.getExpressions().push_back(ExpressionBuilder::makeMitlAtom(expression_t::createConstant(1)));
        builder.exprBinary(op);
        return builder.getExpressions().back();
    };
    expression_t conj = formulaWith(AND);
    EXPECT_EQ(conj.getKind(), MITL_CONJ);
    EXPECT_EQ(conj[0].getKind(), MITL_ATOM);
    EXPECT_EQ(formulaWith(OR).getKind(), MITL_DISJ);
    EXPECT_TRUE(errors().empty());
    // EQ is reported, and a MITL_DISJ node is left so that the stack still holds a formula.
    EXPECT_EQ(formulaWith(EQ).getKind(), MITL_DISJ);
    EXPECT_EQ(errors(), std::vector<std::string>{"$Type_error"});
}

TEST_F(ExpressionBuilderTest, Types) {
    builder.typeInt(PREFIX_NONE);
    type_t plain = builder.types().back();
    EXPECT_EQ(plain.getKind(), RANGE);
    EXPECT_EQ(plain.getRange().first.getValue(), -32768);
    EXPECT_EQ(plain.getRange().second.getValue(), 32767);
    // Without a prefix, int gets the 16-bit bounds checked above; const int stays a bare INT with
    // no range.
    builder.typeInt(PREFIX_CONST);
    EXPECT_EQ(builder.types().back().getKind(), CONSTANT);
    EXPECT_EQ(builder.types().back()[0].getKind(), INT);
    builder.typeChannel(PREFIX_URGENT_BROADCAST);
    EXPECT_EQ(builder.types().back().getKind(), BROADCAST);
    EXPECT_EQ(builder.types().back()[0].getKind(), URGENT);
    builder.typeString(PREFIX_CONST);
    EXPECT_EQ(builder.types().back().getKind(), CONSTANT);
    EXPECT_THROW(builder.typeString(PREFIX_NONE), TypeException);
    // The failed operation still pushes a type, so whoever pops one type per operation does not
    // run into an empty stack.
    EXPECT_EQ(builder.types().back().getKind(), VOID_TYPE);

    builder.exprNar(4);
    builder.typeScalar(PREFIX_NONE);
    type_t first = builder.types().back();
    EXPECT_EQ(first.getKind(), LABEL);
    // The number in the label counts the sets made so far: 0 here and 1 for the next, even though
    // that one is made inside a template.
    EXPECT_EQ(first.getLabel(0), "#scalarset0");
    EXPECT_TRUE(builder.getExpressions().empty());
    template_t& p = document.addTemplate("P", frame_t::createFrame(), {}, true, "", "");
    builder.setTemplate(&p);
    builder.exprNar(2);
    builder.typeScalar(PREFIX_NONE);
    // In a template the set's own label is wrapped in a second one with the template's name,
    // outermost.
    EXPECT_EQ(builder.types().back().getLabel(0), "P::");
    EXPECT_EQ(builder.types().back()[0].getLabel(0), "#scalarset1");

    document.globals.frame.addSymbol("T", type_t::createTypeDef("T", intRange(0, 1)), {});
    declare("v", intRange(0, 1));
    EXPECT_TRUE(builder.isType("T"));
    EXPECT_FALSE(builder.isType("v"));
    EXPECT_FALSE(builder.isType("nothing"));
    builder.typeName(PREFIX_META, "T");
    EXPECT_EQ(builder.types().back().getKind(), META);
    EXPECT_THROW(builder.typeName(PREFIX_NONE, "v"), TypeException);
    EXPECT_EQ(builder.types().back().getKind(), VOID_TYPE);
}

TEST_F(ExpressionBuilderTest, ScopesAndWarnings) {
    declare("x", intRange(0, 1));
    frame_t local = frame_t::createFrame(document.globals.frame);
    // This x hides the global x while the local frame is pushed; after popFrame the same name
    // finds the global symbol again.
    symbol_t inner = local.addSymbol("x", type_t::createPrimitive(BOOL), {});
    builder.pushFrame(local);
    symbol_t found;
    ASSERT_TRUE(builder.resolve("x", found));
    EXPECT_TRUE(found == inner);
    builder.popFrame();
    ASSERT_TRUE(builder.resolve("x", found));
    EXPECT_TRUE(found == document.globals.frame[0]);

    builder.setPosition(3, 5);
    builder.handleWarning(TypeException("$careful"));
    ASSERT_EQ(document.warnings.size(), 1u);
    EXPECT_EQ(document.warnings[0].position, position_t(3, 5));
    EXPECT_TRUE(document.errors.empty());
}

} // namespace
