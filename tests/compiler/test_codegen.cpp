// Expression code generation, run against the globals of a fixture model laid out as compiler-internal
// variables (so that no state is needed), and the exact code of the forms whose sequence matters.

#include <cmath>

#include "common/exceptions.h"
#include "compiler/dump.h"
#include "runtime/variables.h"
#include "tests/compiler/compiler_fixture.h"
#include "vm/compile_error.h"

namespace kavrel::test {
namespace {

using namespace ZOLT;

// The base constructor must load the model and enter the globals in the scope before
// allocateGlobals can give them the offsets that set and value use. Clocks get no variables this
// way, so a test that needs them assigns their offsets itself.
struct CodegenFixture : CompilerFixture {
    CodegenFixture() : CompilerFixture(readFixture("codegen.xml")) { allocateGlobals(); }

    // The code words emitted for the expression's value form with the optimiser off.
    std::vector<int32_t> code(const expression_t& e) {
        // The optimiser stays off for the rest of the fixture's life, so a later run in the same
        // test executes unoptimised code as well.
        compiler->program->optimiserEnabled = false;
        const uint32_t start = compiler->program->label();
        compiler->emitValue(e);
        // New code is appended to the program, so the words from the start label to the end belong
        // to this expression alone. Unlike run, this adds no halt.
        return {compiler->program->code.begin() + start, compiler->program->code.end()};
    }
};

// Flattens instructions into the layout of the program's code, each opcode followed by its
// operands. A push of 3 and then uminus, for example, give three words: push, 3, uminus.
std::vector<int32_t> words(std::initializer_list<std::pair<Opcode, std::vector<int32_t>>> instructions) {
    std::vector<int32_t> out;
    for (const auto& [op, operands] : instructions) {
        out.push_back(static_cast<int32_t>(op));
        out.insert(out.end(), operands.begin(), operands.end());
    }
    return out;
}

TEST(Codegen, ValuesOfExpressions) {
    CodegenFixture f;
    f.set("i", 7);
    f.set("j", -3);
    f.set("x", 4);
    f.set("arr", 10, 0);
    f.set("arr", 20, 1);
    f.set("arr", 30, 2);
    struct Case {
        const char* text;
        int32_t expected;
    };
    // With i = 7, j = -3 and x = 4, "i / j" is -2 because division truncates towards zero, and
    // "arr[x - 2]" reads arr[2], which is 30. The operators <? and >? give the minimum and
    // maximum. Logical operators give 0 or 1, so "3 || 0" is 1 and not 3. Over the empty range
    // int[2,1], forall holds, exists does not, and sum is 0. Since run returns an integer, double
    // arithmetic is compared within the expression: 7 * 1.5 = 10.5, which is above 10.
    const Case cases[] = {
        {"i + j * 2", 1},
        {"i / j", -2},
        {"i % 4", 3},
        {"-i", -7},
        {"i > j", 1},
        {"i >= 7", 1},
        {"i < j", 0},
        {"i <= 6", 0},
        {"i == 7 && j != 7", 1},
        {"i == 7 || j == 7", 1},
        {"!(i == 7)", 0},
        {"3 || 0", 1},
        {"0 && 5", 0},
        {"i & 3", 3},
        {"i | 8", 15},
        {"i ^ 1", 6},
        {"i << 2", 28},
        {"i >> 1", 3},
        {"i <? j", -3},
        {"i >? j", 7},
        {"arr[1] + arr[2]", 50},
        {"arr[x - 2]", 30},
        {"i > 0 ? arr[0] : arr[1]", 10},
        {"i < 0 ? 1 : arr[1]", 20},
        {"i > 0 ? arr[0] : 1", 10},
        {"abs(j)", 3},
        {"forall (k : int[0,2]) arr[k] > 5", 1},
        {"forall (k : int[0,2]) arr[k] > 15", 0},
        {"exists (k : int[0,2]) arr[k] == 20", 1},
        {"exists (k : int[0,2]) arr[k] == 21", 0},
        {"sum (k : int[0,2]) arr[k]", 60},
        {"forall (k : int[2,1]) false", 1},
        {"exists (k : int[2,1]) true", 0},
        {"sum (k : int[2,1]) 4", 0},
        {"fint(2.75) == 2", 1},
        {"2.5 * 2.0 == 5.0", 1},
        {"i * 1.5 > 10.0", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(f.run(c.text), c.expected) << c.text;
}

TEST(Codegen, ShortCircuitAndSideEffects) {
    CodegenFixture f;
    f.set("i", 5);
    f.set("b", 0);
    // The right operand of a decided conjunction or disjunction does not run.
    EXPECT_EQ(f.run("b && i++ > 0"), 0);
    EXPECT_EQ(f.value("i"), 5);
    EXPECT_EQ(f.run("!b || i++ > 0"), 1);
    EXPECT_EQ(f.value("i"), 5);
    // b is 0, so the right operand decides and runs: 5 > 0 holds and i becomes 6.
    EXPECT_EQ(f.run("b || i++ > 0"), 1);
    EXPECT_EQ(f.value("i"), 6);
    EXPECT_EQ(f.run("(i++ > 100) ^ (i++ > 100)"), 0); // both operands run
    EXPECT_EQ(f.value("i"), 8);
    f.set("i", 6);
    // Post-increment leaves the old value, pre-increment storage that can be assigned again.
    EXPECT_EQ(f.run("i++"), 6);
    EXPECT_EQ(f.value("i"), 7);
    EXPECT_EQ(f.run("i--"), 7);
    EXPECT_EQ(f.value("i"), 6);
    EXPECT_EQ(f.run("++i"), 7);
    EXPECT_EQ(f.run("--i"), 6);
    const expression_t pre = f.parse("++i");
    // This tree means (++i) += 10. From 6, i goes to 7 and then to 17, which works only if the
    // increment leaves a reference to i and not the plain value 7.
    const expression_t twice =
        expression_t::createBinary(ASS_PLUS, pre, f.parse("10"), position_t(), pre.getType());
    EXPECT_EQ(f.run(twice), 17);
    EXPECT_EQ(f.value("i"), 17);
}

TEST(Codegen, AssignmentsByTargetType) {
    CodegenFixture f;
    // An assignment also yields the value stored, and each line goes on from the one before: 12,
    // 15, 10, 30, then 30 / 4 truncated to 7, 7 % 4 = 3, and 3 << 2 = 12.
    EXPECT_EQ(f.run("i = 12"), 12);
    EXPECT_EQ(f.value("i"), 12);
    EXPECT_EQ(f.run("i += 3"), 15);
    EXPECT_EQ(f.run("i -= 5"), 10);
    EXPECT_EQ(f.run("i *= 3"), 30);
    EXPECT_EQ(f.run("i /= 4"), 7);
    EXPECT_EQ(f.run("i %= 4"), 3);
    EXPECT_EQ(f.run("i <<= 2"), 12);
    // A bool target normalises what it is given.
    EXPECT_EQ(f.run("b = 7"), 1);
    EXPECT_EQ(f.value("b"), 1);
    EXPECT_EQ(f.run("b = 0"), 0);
    // A conditional of two variables is an assignment target.
    f.set("x", 1);
    const expression_t target = f.parse("x > 0 ? i : j");
    const expression_t assign =
        expression_t::createBinary(ASSIGN, target, f.parse("42"), position_t(), f.parse("i").getType());
    EXPECT_EQ(f.run(assign), 42);
    EXPECT_EQ(f.value("i"), 42);
    f.set("x", 0);
    // The same tree now selects j, because the condition is evaluated when the code runs and not
    // when it is built.
    EXPECT_EQ(f.run(assign), 42);
    EXPECT_EQ(f.value("j"), 42);
    // Doubles.
    f.run("d = 2.5");
    f.run("e = d * 2.0");
    // run returns only an integer, so the doubles are read from their variables instead.
    EvaluationContext context(nullptr);
    EXPECT_EQ(f.compiler->getVariable(f.global("e")->getOffset())->getDoubleValue(context, nullptr), 5.0);
    f.run("d = i");
    EXPECT_EQ(f.compiler->getVariable(f.global("d")->getOffset())->getDoubleValue(context, nullptr), 42.0);
}

TEST(Codegen, RecordsCompareAndCopyVariableByVariable) {
    CodegenFixture f;
    // Each record takes three consecutive variables, reached by an element offset from the
    // record's first one.
    for (int k = 0; k < 3; ++k) {
        f.set("r1", k + 1, k);
        f.set("r2", k + 1, k);
    }
    // The loop gave this field 2, which is not a bool value, so both records are put back to 1.
    f.set("r1", 1, 1); // the bool field
    f.set("r2", 1, 1);
    EXPECT_EQ(f.run("r1 == r2"), 1);
    EXPECT_EQ(f.run("r1 != r2"), 0);
    // Now only the last variable differs, 9 against 3, and one difference makes the records
    // unequal. It is the field fc, read back after the copy.
    f.set("r2", 9, 2);
    EXPECT_EQ(f.run("r1 == r2"), 0);
    f.run("r1 = r2");
    EXPECT_EQ(f.run("r1 == r2"), 1);
    EXPECT_EQ(f.run("r1.fc"), 9);
    const std::vector<int32_t> equality = f.code(f.parse("r1 == r2"));
    ASSERT_GE(equality.size(), 2u);
    // The comparison ends in a single compareN whose operand, the last word, is the number of
    // variables compared: 3.
    EXPECT_EQ(equality[equality.size() - 2], static_cast<int32_t>(Opcode::compareN));
    EXPECT_EQ(equality.back(), 3);
}

TEST(Codegen, ClockComparisonsBecomeClockConstraints) {
    CodegenFixture f;
    // The offsets 42 and 43 are arbitrary but easy to find in the emitted words. The code is only
    // inspected here and not run, so no variables need to exist at them.
    f.global("c")->setOffset(42);
    f.global("c2")->setOffset(43);
    f.global("c")->size = f.global("c2")->size = 1;
    // A lower bound is turned into an upper bound on a difference: c >= 3 becomes 0 - c <= -3.
    // Hence 0 comes first, then the clock, then the negated 3. The operand of cexpr is 0 for this
    // non-strict bound and 1 for the strict one below.
    const std::vector<int32_t> ge = f.code(f.parse("c >= 3"));
    EXPECT_EQ(ge, words({{Opcode::push, {0}},
                         {Opcode::push, {42}},
                         {Opcode::loadN, {1}},
                         {Opcode::push, {3}},
                         {Opcode::uminus, {}},
                         {Opcode::cexpr, {0}}}));
    const std::vector<int32_t> lt = f.code(f.parse("c - c2 < 5"));
    EXPECT_EQ(lt, words({{Opcode::push, {42}},
                         {Opcode::loadN, {1}},
                         {Opcode::push, {43}},
                         {Opcode::loadN, {1}},
                         {Opcode::push, {5}},
                         {Opcode::cexpr, {1}}}));
    // Equality takes two constraints, one for each direction, joined by a final and.
    const std::vector<int32_t> eq = f.code(f.parse("c == 2"));
    EXPECT_EQ(std::count(eq.begin(), eq.end(), static_cast<int32_t>(Opcode::cexpr)), 2);
    EXPECT_EQ(eq.back(), static_cast<int32_t>(Opcode::and_));
    // Code the compiler makes itself carries no position.
    const uint32_t start = f.compiler->program->label();
    f.compiler->emitValue(f.parse("c < 2.5"));
    // The constraint opcode has one operand after it, so it is the second word from the end. The
    // positions are indexed in step with the code words.
    const size_t last = f.compiler->program->code.size() - 2;
    ASSERT_GT(last, start);
    EXPECT_EQ(f.compiler->program->code[last], static_cast<int32_t>(Opcode::cdexpr));
    EXPECT_EQ(f.compiler->program->positions[last], position_t());

    try {
        // The values other than 5 form two separate ranges, which a conjunction of clock bounds
        // cannot express.
        f.code(f.parse("c != 5"));
        ADD_FAILURE() << "no error";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Cannot normalise c != 5");
    }
}

TEST(Codegen, SynchronisationsAndLists) {
    CodegenFixture f;
    const type_t arrayType = f.global("arr")->type;
    // Two elements are given the type of arr, which has three, so the count is wrong. The position
    // 7, 9 lets the test see that the error points at the list itself.
    const expression_t two =
        expression_t::createNary(LIST, {f.parse("1"), f.parse("2")}, position_t(7, 9), arrayType);
    try {
        f.code(two);
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "$Wrong_number_of_elements_in_array_initialiser");
        EXPECT_EQ(e.position, position_t(7, 9));
    }
    const expression_t three =
        expression_t::createNary(LIST, {f.parse("1"), f.parse("2"), f.parse("3")}, position_t(), arrayType);
    const expression_t assign =
        expression_t::createBinary(ASSIGN, f.parse("arr"), three, position_t(), arrayType);
    // The three elements land in order, so weights of 100, 10 and 1 show all of them in one
    // number, 123.
    f.run(assign);
    EXPECT_EQ(f.run("arr[0] * 100 + arr[1] * 10 + arr[2]"), 123);
}

TEST(Codegen, KindsWithoutCodeAreRefused) {
    CodegenFixture f;
    // The tree is built by hand to give it a known position, which the error must carry.
    const expression_t pow =
        expression_t::createBinary(POW, f.parse("i"), f.parse("j"), position_t(3, 4), f.parse("i").getType());
    try {
        f.code(pow);
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "$Cannot_build_expression");
        EXPECT_EQ(e.position, position_t(3, 4));
    }
    // A reference is expected where a value is given.
    EXPECT_THROW(f.compiler->emitReference(f.parse("i + 1")), Bug);
    try {
        f.compiler->emitReference(f.parse("3"));
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Expression does not evaluate to a reference");
    }
    // The current location of a process the system does not have.
    const expression_t location = expression_t::createDot(f.parse("i"), 2147483647, position_t(5, 6),
                                                          type_t::createPrimitive(LOCATION_EXPR));
    try {
        f.code(location);
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "$Cannot_build_expression");
        EXPECT_EQ(e.position, position_t(5, 6));
    }
    // An identifier the scope does not know.
    SymbolPtr empty = Symbol::create();
    // The expression still parses, because parsing uses the document and not the compiler's scope;
    // only code generation fails. This step comes last because the changed scope would make later
    // lookups of globals fail too.
    f.compiler->setScope(empty.get());
    EXPECT_THROW(f.code(f.parse("i")), CompileError);
}

TEST(Codegen, ClassificationBuiltinsCompileLikeSignbit) {
    CodegenFixture f;
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"signbit(-1.0)", 1}, {"isnan(0.0)", 0},    {"isinf(1e308 * 10.0)", 1},
        {"isfinite(2.0)", 1}, {"isnormal(1.0)", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(f.run(c.text), c.expected) << c.text;
    // The numbers that stand for the floating-point classes depend on the platform, so only their
    // relations are tested: 1 and 2 are both normal, 0 is not.
    EXPECT_EQ(f.run("fpclassify(1)"), f.run("fpclassify(2)"));
    EXPECT_NE(f.run("fpclassify(1)"), f.run("fpclassify(0)"));
    EXPECT_TRUE(f.compiler->system->builtinCalls);
}

TEST(Codegen, FloatFunctionFlag) {
    CodegenFixture f;
    f.run("i * j");
    EXPECT_FALSE(f.compiler->system->builtinCalls);
    f.run("d * e > 1.0");
    EXPECT_TRUE(f.compiler->system->builtinCalls);
    // The flag stays set once raised, so it must be cleared before the next expression can show
    // whether it raises the flag again.
    f.compiler->system->builtinCalls = false;
    f.run("i * d > 1.0"); // one operand integral
    EXPECT_FALSE(f.compiler->system->builtinCalls);
    f.run("sqrt(d) > 1.0");
    EXPECT_TRUE(f.compiler->system->builtinCalls);
}

TEST(Codegen, ProgramExpressionsCarryReadAndWriteSets) {
    CodegenFixture f;
    // The switch is on only while the expression is compiled, and the dump text is emptied first,
    // so that exactly one entry is compared below.
    compilerSwitches().compileOnly = true;
    dumpState().expressions.clear();
    const uint32_t start = f.compiler->program->label();
    ExpressionPtr update = f.compiler->compileProgramExpression(f.parse("i = j + arr[1]"));
    compilerSwitches().compileOnly = false;
    EvaluationContext context(nullptr);
    f.set("j", 2);
    f.set("arr", 5, 1);
    update->evaluate(context);
    EXPECT_EQ(f.value("i"), 7);
    const int32_t i = f.global("i")->getOffset();
    const int32_t j = f.global("j")->getOffset();
    const int32_t a1 = f.global("arr")->getOffset() + 1;
    // An entry holds the start of the code, the offsets read, the offsets written and the source
    // text, separated by colons. With start 0, j at 1, arr at 5 and i at 0 it would be "0:1,6:0:i
    // = j + arr[1]". The constant index limits the reads to one element of arr.
    EXPECT_EQ(dumpState().expressions, std::to_string(start) + ":" + std::to_string(j) + "," +
                                           std::to_string(a1) + ":" + std::to_string(i) +
                                           ":i = j + arr[1]\n");
    dumpState().expressions.clear();
}

} // namespace
} // namespace kavrel::test
