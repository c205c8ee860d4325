// Typing of arithmetic, built-in functions, rates, connectives, comparisons and quantifiers.

#include "tests/typecheck/model_fixture.h"

namespace kavrel::test {
namespace {

// Checks which type the checker gives a parsed expression and exactly which reports it makes on
// the way. The table tests hand their rows to runTypingCases, which takes a new ModelFixture for
// each row, declares the common names, parses the text, checks it and compares the kind of the
// result with the messages and their places. The common names are declared before anything is
// parsed, since the texts refer to them. The later tests call the checker themselves, because they
// look at warnings, walk a whole document or need nodes built by hand. Where such a test keeps one
// model for several checks, reports pile up in it, so it compares against the count taken before
// each check.
struct Expected {
    std::string message;
    std::string at; // substring of the expression text where the report lands
};

// A known result and a list of errors do not exclude each other: "a[x]" is reported and still
// typed RANGE. A row with UNKNOWN says that checkExpression returns false.
struct TypingCase {
    std::string text;
    kind_t result;                // the kind of the type given to the expression; UNKNOWN: ill-typed
    std::vector<Expected> errors; // in order of reporting
};

// Each row gets its own model, so the error list holds the reports of that row alone and can be
// compared by count and index.
void runTypingCases(const std::vector<TypingCase>& cases) {
    for (const TypingCase& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        ModelFixture model;
        model.declareCommon();
        expression_t expr = model.parse(testCase.text);
        // Read before the check, because checkExpression is what gives expr its new type; a failed
        // check must leave this one in place.
        const type_t built = expr.getType();
        const bool typed = model.checker().checkExpression(expr);
        // Success is derived from the expected kind and not from an empty error list, so that rows
        // which are reported but typed all the same can be written down.
        EXPECT_EQ(typed, testCase.result != UNKNOWN);
        // The count has to match before the loop below indexes the model's errors by the expected
        // ones; with fewer reports it would read past the end. A mismatch leaves the whole
        // function, so the remaining rows of the table do not run.
        ASSERT_EQ(model.errors().size(), testCase.errors.size()) << ::testing::PrintToString(model.errors());
        for (size_t k = 0; k < testCase.errors.size(); ++k) {
            const ZOLT::error_t& error = model.doc.errors[k];
            EXPECT_EQ(error.message, testCase.errors[k].message);
            EXPECT_EQ(error.context, "(typechecking)");
            // The span must match at both ends: for "fma(c, 2, u)" the report covers the single
            // character u, not the call around it.
            const uint32_t start = ModelFixture::offsetOf(testCase.text, testCase.errors[k].at);
            EXPECT_EQ(error.position, position_t(start, start + testCase.errors[k].at.size()))
                << "report of " << error.message << " at the wrong place";
        }
        if (typed) {
            // Kinds are compared, not whole types, so a row says nothing about the bounds of a
            // RANGE.
            EXPECT_EQ(expr.getType().getKind(), testCase.result) << expr.getType().str();
        } else {
            EXPECT_EQ(expr.getType(), built) << "a failed expression keeps the type it was built with";
        }
        // checkExpression does not warn about a value that nobody uses, so even "x + 1" stays
        // silent here; that warning belongs to checkAssignmentExpression, tested further down.
        EXPECT_TRUE(model.warnings().empty());
    }
}

// A clock plus or minus an integer is still a clock, and the difference of two clocks is a DIFF,
// which an integer may shift. Other arithmetic on a clock falls back to DOUBLE, as "x * 2" and
// "-x" show. A boolean counts as an integer in "true + 1", while % refuses a double operand. The
// rate mark is accepted on a clock and on cost, but not on the integer i.
TEST(ExpressionTyping, Arithmetic) {
    runTypingCases({
        {"x + 1", CLOCK, {}},
        {"1 + x", CLOCK, {}},
        {"1 - x", DOUBLE, {}}, // no integer - clock rule
        {"x - 1", CLOCK, {}},
        {"x - y", DIFF, {}},
        {"(x - y) + 1", DIFF, {}},
        {"1 - (x - y)", DIFF, {}},
        {"x * 2", DOUBLE, {}},
        {"-x", DOUBLE, {}},
        {"-i", INT, {}},
        {"true + 1", INT, {}},
        {"i % 2", INT, {}},
        {"d / 2", DOUBLE, {}},
        {"2.5 % 2", UNKNOWN, {{"$Type_error", "2.5 % 2"}}},
        {"c + c", UNKNOWN, {{"$Type_error", "c + c"}}},
        {"-c", UNKNOWN, {{"$Type_error", "-c"}}},
        {"x'", RATE, {}},
        {"cost'", RATE, {}},
        {"i'", UNKNOWN, {{"$Type_error", "i'"}}},
    });
}

// The result does not depend on the argument: "sqrt(i)" is DOUBLE even for an integer, and abs and
// fpclassify give INT. Unlike the arithmetic operators, which report the whole expression, a
// function reports the operand it refuses. Clocks pass where a number is wanted, as in "fmod(d,
// x)", and ldexp wants an integer in its second place only.
TEST(ExpressionTyping, BuiltinFunctionsReportAtTheFirstFailingOperand) {
    runTypingCases({
        {"abs(i)", INT, {}},
        {"abs(2.5)", UNKNOWN, {{"$Integer_expected", "2.5"}}},
        {"fpclassify(i)", INT, {}},
        {"fpclassify(d)", UNKNOWN, {{"$Integer_expected", "d"}}},
        {"sqrt(i)", DOUBLE, {}},
        {"sqrt(c)", UNKNOWN, {{"$Number_expected", "c"}}},
        {"fmod(d, x)", DOUBLE, {}},
        {"fmod(x, c)", UNKNOWN, {{"$Number_expected", "c"}}},
        {"ldexp(1.5, 2.5)", UNKNOWN, {{"$Integer_expected", "2.5"}}},
        {"ldexp(c, 2)", UNKNOWN, {{"$Number_expected", "c"}}},
        {"fma(1, 2, 3)", DOUBLE, {}},
        // The last operand is examined first, and the others not at all after it failed.
        {"fma(c, 2, u)", UNKNOWN, {{"$Number_expected", "u"}}},
        {"random(3)", DOUBLE, {}},
    });
}

// A conjunction takes the less restricted kind of its sides: INVARIANT with GUARD gives GUARD,
// INVARIANT with CONSTRAINT gives CONSTRAINT, and a rate on either side of an INVARIANT gives
// INVARIANT_WITH_RATE. A disjunction keeps the kind of its clock side while the other side is
// boolean, so "i < 3 || x < 5" is an INVARIANT, but with clocks on both sides "x < 3 || x > 5"
// drops to CONSTRAINT. Negating a clock bound also gives CONSTRAINT.
TEST(ExpressionTyping, ConnectivesAndComparisons) {
    runTypingCases({
        {"x < 5", INVARIANT, {}},
        {"x <= 5", INVARIANT, {}},
        {"5 < x", INVARIANT, {}},
        {"x > 5", INVARIANT, {}},
        {"x >= 5", INVARIANT, {}},
        {"x < 2.5", INVARIANT, {}},
        {"x > 2.5", GUARD, {}}, // doubles bound clocks only from above
        {"2.5 < x", INVARIANT, {}},
        {"2.5 > x", GUARD, {}},
        {"x < y", INVARIANT, {}},
        {"x - y < 3", INVARIANT, {}},
        {"x < d", INVARIANT, {}},
        {"x == 5", GUARD, {}},
        {"x == y", GUARD, {}},
        {"x != 5", CONSTRAINT, {}},
        {"x != y", BOOL, {}}, // two clocks are equivalent types
        {"x - y != 2", CONSTRAINT, {}},
        {"d == 1.5", BOOL, {}},
        {"i == b", BOOL, {}},
        {"c == c", BOOL, {}},
        {"d < i", BOOL, {}},
        {"x' == 2", INVARIANT_WITH_RATE, {}},
        {"2 == x'", INVARIANT_WITH_RATE, {}},
        {"x' == 2 && x < 5", INVARIANT_WITH_RATE, {}},
        {"x < 5 && x' == 2", INVARIANT_WITH_RATE, {}},
        {"x < 5 && x > 2.5", GUARD, {}},
        {"x < 5 && x != 3", CONSTRAINT, {}},
        {"i < 3 && b", BOOL, {}},
        {"i < 3 || x < 5", INVARIANT, {}},
        {"x < 5 || b", INVARIANT, {}},
        {"b || x > 2.5", GUARD, {}},
        {"b || x' == 1", INVARIANT_WITH_RATE, {}},
        {"x < 3 || x > 5", CONSTRAINT, {}},
        {"!(x < 5)", CONSTRAINT, {}},
        {"!b", BOOL, {}},
        {"!d", UNKNOWN, {{"$Type_error", "!d"}}},
        {"c < 1", UNKNOWN, {{"$Type_error", "c < 1"}}},
        {"c != 1", UNKNOWN, {{"$Type_error", "c != 1"}}},
        {"x' < 2", UNKNOWN, {{"$Type_error", "x' < 2"}}},
        {"b && c", UNKNOWN, {{"$Type_error", "b && c"}}},
    });
}

// forall behaves like a long conjunction and keeps the kind of its body, whereas exists behaves
// like a disjunction over clocks: the body "x < k" is an INVARIANT under forall and a CONSTRAINT
// under exists. A sum is INT over integers and DOUBLE over a clock. Where a body is refused, two
// reports are expected in a fixed order, the body first and then the quantifier.
TEST(ExpressionTyping, Quantifiers) {
    runTypingCases({
        {"forall (k : int[0,3]) a[k] == 0", BOOL, {}},
        {"forall (k : int[0,3]) x < k", INVARIANT, {}},
        {"forall (k : int[0,3]) x > 2.5", GUARD, {}},
        {"forall (k : int[0,3]) x != k", CONSTRAINT, {}},
        {"exists (k : int[0,3]) a[k] == 0", BOOL, {}},
        {"exists (k : int[0,3]) x < k", CONSTRAINT, {}},
        {"sum (k : int[0,3]) a[k]", INT, {}},
        {"sum (k : int[0,3]) x", DOUBLE, {}},
        // A body of the wrong kind is reported at the body and, again, at the quantifier.
        {"forall (k : int[0,3]) x",
         UNKNOWN,
         {{"$Boolean_expected", "x"}, {"$Type_error", "forall (k : int[0,3]) x"}}},
        {"exists (k : int[0,3]) c",
         UNKNOWN,
         {{"$Boolean_expected", "c"}, {"$Type_error", "exists (k : int[0,3]) c"}}},
        {"sum (k : int[0,3]) c",
         UNKNOWN,
         {{"$Number_expected", "c"}, {"$Type_error", "sum (k : int[0,3]) c"}}},
        // Side effects are an error but do not stop the typing.
        {"forall (k : int[0,3]) (a[k] = 1) == 1",
         BOOL,
         {{"$Expression_must_be_side-effect_free", "(a[k] = 1) == 1"}}},
        // The bound may be an outer bound variable: it is known at compile time.
        {"forall (k : int[0,3]) forall (m : int[0,k]) a[m] < a[k]", BOOL, {}},
    });
}

// A node whose operand failed fails too but adds no report of its own. In "(2.5 % 2) + 1 < x" the
// failure passes through + and < with one report in all, and "(c + 1) + (u + 1)" gives two
// reports, not three. Quantifiers differ, as the test above shows, because they report again.
TEST(ExpressionTyping, FailureIsReportedOnceAtTheInnermostNode) {
    runTypingCases({
        {"(2.5 % 2) + 1 < x", UNKNOWN, {{"$Type_error", "2.5 % 2"}}},
        {"abs(2.5) + 1 == i && b", UNKNOWN, {{"$Integer_expected", "2.5"}}},
        // Both operands are checked even after the first failed.
        {"(c + 1) + (u + 1)", UNKNOWN, {{"$Type_error", "c + 1"}, {"$Type_error", "u + 1"}}},
        {"!(x < c)", UNKNOWN, {{"$Type_error", "x < c"}}},
    });
}

} // namespace
} // namespace kavrel::test

namespace kavrel::test {
namespace {

// An assignment has the type of its target, whatever the value was: "b = i" is BOOL and "x = 2.5"
// is CLOCK. The increments give a plain INT instead, although i itself is a RANGE. The two
// compound forms differ after an error: "N -= 1" fails, while "N += 1" is reported and still
// typed, so callers see success there. A comma expression has the type of its last part, and a
// first part that is neither an update nor a usable value, like the channel c, makes it fail.
TEST(ExpressionTyping, AssignmentsIncrementsInlineIfsAndSubscripts) {
    runTypingCases({
        {"i = 2", RANGE, {}}, // the type of the target
        {"N = i", UNKNOWN, {{"$Left_hand_side_value_expected", "N"}}},
        {"i = 2.5", UNKNOWN, {{"$Incompatible_types", "i = 2.5"}}},
        {"x = 2.5", CLOCK, {}},
        {"d = x", DOUBLE, {}},
        {"b = i", BOOL, {}},
        {"c = u", UNKNOWN, {{"$Incompatible_types", "c = u"}}},
        {"i -= 2", RANGE, {}},
        {"d -= 1", UNKNOWN, {{"$Non-integer_types_must_use_regular_assignment_operator", "d -= 1"}}},
        {"N -= 1", UNKNOWN, {{"$Left_hand_side_value_expected", "N"}}},
        {"cost += 1", COST, {}},
        // Both errors of += leave the update typed.
        {"d += 1",
         DOUBLE,
         {{"$Increment_operator_can_only_be_used_for_integers_and_cost_variables", "d += 1"}}},
        {"N += 1", CONSTANT, {{"$Left_hand_side_value_expected", "N"}}}, // const int
        {"i++", INT, {}},
        {"++i", INT, {}},
        {"b++", UNKNOWN, {{"$Integer_expected", "b++"}}},
        {"5++", UNKNOWN, {{"$Left_hand_side_value_expected", "5"}}},
        {"b ? 1 : 2", INT, {}},
        {"x < 5 ? 1 : 2", INT, {}},
        {"b ? i : b", RANGE, {}},
        {"b ? 1 : 2.5", UNKNOWN, {{"$Incompatible_arguments_to_inline_if", "b ? 1 : 2.5"}}},
        {"d ? 1 : 2", UNKNOWN, {{"$First_argument_of_inline_if_must_be_an_integer", "d ? 1 : 2"}}},
        {"a[1]", RANGE, {}},
        {"a[b]", RANGE, {}},
        {"a[x]", RANGE, {{"$Incompatible_type", "x"}}}, // reported, and typed all the same
        {"a[x] + 1", INT, {{"$Incompatible_type", "x"}}},
        {"i[1]", UNKNOWN, {{"$Array_expected", "i"}}},
        {"i = 1, b", BOOL, {}},
        {"c, 1", UNKNOWN, {{"$Incompatible_type_for_comma_expression", "c"}}},
    });
}

// Arguments are all tested, unlike the operands of fma: "f(N, c)" gives a report for each of the
// two. The first parameter needs something that can be written to, since "f(i, 1)" passes and
// "f(1, 1)" does not, and the boolean b is refused there as well. In "!f(b, 1)" the negation adds
// no second report.
TEST(ExpressionTyping, CallsTestEveryArgumentAndKeepTheReturnType) {
    runTypingCases({
        {"f(i, 1)", BOOL, {}},
        {"f(a[2], d)", BOOL, {}},
        {"f(1, 1)", UNKNOWN, {{"$Incompatible_argument", "1"}}},
        {"f(N, c)", UNKNOWN, {{"$Incompatible_argument", "N"}, {"$Incompatible_argument", "c"}}},
        {"!f(b, 1)", UNKNOWN, {{"$Incompatible_argument", "b"}}},
    });
}

// An update that is a mere value is accepted with a warning, so the return value stays true and
// only the warning list tells the cases apart. The parts of a comma expression are judged one by
// one, wherever the idle part stands. The literal 1 is exempt, because it is what an edge without
// an update carries.
TEST(ExpressionTyping, ValuesWithoutEffect) {
    struct Case {
        std::string text;
        std::string warnedAt; // "" for no warning
    };
    for (const Case& c : std::vector<Case>{{"i + 1", "i + 1"},
                                           {"i = 1", ""},
                                           {"i + 1, i = 2", "i + 1"},
                                           {"i = 2, i + 1", "i + 1"},
                                           {"1", ""}}) {
        SCOPED_TRACE(c.text);
        ModelFixture model;
        model.declareCommon();
        const expression_t update = model.parse(c.text);
        EXPECT_TRUE(model.checker().checkAssignmentExpression(update));
        EXPECT_TRUE(model.errors().empty());
        if (c.warnedAt.empty()) {
            EXPECT_TRUE(model.warnings().empty());
        } else {
            // Stops here unless there is exactly one warning, since the next line reads the first
            // entry.
            ASSERT_EQ(model.warnings(), std::vector<std::string>{"$Expression_does_not_have_any_effect"});
            // Compares the start alone: in "i = 2, i + 1" the warning begins at the second part
            // and not at the start of the update.
            EXPECT_EQ(model.doc.warnings[0].position.start, ModelFixture::offsetOf(c.text, c.warnedAt));
        }
    }
    ModelFixture model;
    model.declareCommon();
    // A clock bound is no update at all, so this is an error and a false result, where "i + 1"
    // above got a warning and true.
    EXPECT_FALSE(model.checker().checkAssignmentExpression(model.parse("x < 1")));
    EXPECT_EQ(model.errors(), std::vector<std::string>{"$Invalid_assignment_expression"});
}

// The nodes are put together by hand from template identifiers and parsed operands, and one model
// and one checker serve all the rows.
TEST(ExpressionTyping, DynamicTemplates) {
    ModelFixture model;
    model.declareCommon();
    // Both dynamic templates share these parameters, p by value and q by reference. That is why
    // the arguments "1", "i" fit, while "1", "2" fail: a literal cannot be bound to q.
    frame_t parameters = frame_t::createFrame();
    parameters.addSymbol("p", plainInt(), position_t());
    parameters.addSymbol("q", plainInt().createPrefix(REF), position_t());
    template_t& declared = model.doc.addDynamicTemplate("Declared", parameters, position_t());
    template_t& defined = model.doc.addDynamicTemplate("Defined", parameters, position_t());
    // Apart from the name, this flag is the only difference between the two dynamic templates, so
    // it alone decides whether spawn is accepted or answered with "only declared".
    defined.isDefined = true;
    template_t& fixed = model.doc.addTemplate("Fixed", frame_t::createFrame(), position_t(), true, "", "");
    TypeChecker& checker = model.checker();

    // The template's identifier is the first operand and the arguments follow it, so the arguments
    // "1", "i" make a node of three operands. A call with no arguments still carries the
    // identifier.
    auto spawn = [&](template_t& templ, std::vector<std::string> arguments) {
        std::vector<expression_t> subs{expression_t::createIdentifier(templ.uid)};
        for (const std::string& argument : arguments) subs.push_back(model.parse(argument));
        return expression_t::createNary(SPAWN, subs, position_t(700, 710));
    };
    struct Case {
        std::string name;
        expression_t expr;
        std::string error; // "" when well typed
        kind_t result;
    };
    const expression_t clock = model.parse("x");
    const std::vector<Case> cases = {
        {"spawn", spawn(defined, {"1", "i"}), "", INT},
        {"spawn of a declared template", spawn(declared, {"1", "i"}),
         "Template is only declared - not defined", UNKNOWN},
        {"spawn with too few arguments", spawn(defined, {"1"}), "Wrong number of arguments", UNKNOWN},
        {"spawn with a value for a reference", spawn(defined, {"1", "2"}), "$Incompatible_argument", UNKNOWN},
        {"spawn of a fixed template", spawn(fixed, {}),
         "It appears your trying to spawn a non-dynamic template", UNKNOWN},
        {"numof", expression_t::createUnary(NUMOF, expression_t::createIdentifier(defined.uid)), "", INT},
        {"numof a fixed template",
         expression_t::createUnary(NUMOF, expression_t::createIdentifier(fixed.uid)),
         "Not a dynamic template", UNKNOWN},
        {"exit outside a template", expression_t::createExit(),
         "Exit can only be used in templates declared as dynamic", UNKNOWN},
        {"dynamic sum of clocks",
         expression_t::createTernary(SUM_DYNAMIC, model.parse("i"),
                                     expression_t::createIdentifier(defined.uid), clock),
         "", CLOCK},
        {"dynamic sum of invariants",
         expression_t::createTernary(SUM_DYNAMIC, model.parse("i"),
                                     expression_t::createIdentifier(defined.uid), model.parse("x < 3")),
         "", DYNAMIC_SUM_TYPE},
        {"dynamic sum of channels",
         expression_t::createTernary(SUM_DYNAMIC, model.parse("i"),
                                     expression_t::createIdentifier(defined.uid), model.parse("c")),
         "A sum can only  be made over integer, double, invariant or guard expressions.", UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Errors of earlier rows are still in the document, so a row is judged by what it adds:
        // nothing when well typed, exactly one report when not.
        const size_t before = model.doc.errors.size();
        EXPECT_EQ(checker.checkExpression(c.expr), c.error.empty());
        if (c.error.empty()) {
            EXPECT_EQ(model.doc.errors.size(), before);
            // The kind is compared for well-typed rows only; the UNKNOWN in the failing rows is
            // not looked at.
            EXPECT_EQ(c.expr.getType().getKind(), c.result);
        } else {
            ASSERT_EQ(model.doc.errors.size(), before + 1);
            EXPECT_EQ(model.doc.errors.back().message, c.error);
        }
    }

    // Exit is accepted only on the edges of a dynamic template.
    for (template_t* templ : {&fixed, &defined}) {
        location_t& location = templ->addLocation("A", {}, {}, position_t());
        // Both templates get the same self-loop with exit as its update, so a difference in the
        // outcome can come only from the kind of template.
        templ->addEdge(location.uid, location.uid, true, "").assign =
            expression_t::createExit(position_t(800, 801));
    }
    // Taken after the rows above, whose errors remain. Two edges carry exit and one new report is
    // expected, the one for the fixed template.
    const size_t before = model.doc.errors.size();
    // Exit needs the walk over the document: it brings the checker to the edge from within its
    // template, whereas the direct call above had no template around it and was refused.
    model.doc.accept(checker);
    ASSERT_EQ(model.doc.errors.size(), before + 1);
    EXPECT_EQ(model.doc.errors.back().message, "Exit can only be used in templates declared as dynamic");
}

// A FORALL node built with the literal 1 in its first place has no variable to bind. The checker
// must answer with false and one report, not break off.
TEST(ExpressionTyping, AQuantifierWithoutBoundVariableIsReportedAsADefect) {
    ModelFixture model;
    model.declareCommon();
    const expression_t broken =
        expression_t::createBinary(FORALL, model.parse("1"), model.parse("b"), position_t(5, 9));
    EXPECT_FALSE(model.checker().checkExpression(broken));
    ASSERT_EQ(model.errors().size(), 1u);
    // With a start position of 0, rfind can match only at the beginning, so this tests the prefix
    // and leaves the rest of the message free.
    EXPECT_EQ(model.errors()[0].rfind("Bug: ", 0), 0u);
}

} // namespace
} // namespace kavrel::test
