// Double instructions as a case table with bit-exact expectations where the values are fixed, double
// variables and block moves, and the random draws with their refusals.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "runtime/symbolic_state.h"
#include "tests/vm/vm_fixture.h"

using namespace vmtest;

namespace {

using O = Opcode;

// Keeps the compiler from folding the library calls of expected values (it rounds some of them
// differently from the run-time library).
double opaque(double x) {
    volatile double v = x;
    return v;
}

// Comparing bits tells -0.0 from 0.0, which == treats as equal: 0.0 gives 0, while -0.0 has the
// top bit set. Copying with memcpy avoids reading a double through a pointer to another type.
uint64_t bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

struct DoubleCase {
    const char* name;
    std::vector<Ins> code; // leaves one double, which the test returns through doubleRet
    double expected = 0;   // compared bit for bit; any NaN matches any NaN
    // Empty means that the run must succeed. Otherwise this is the exact message, and expected is
    // not looked at.
    std::string error = {};
    // Index in code of the instruction that must raise the error. For two pushes followed by
    // doubleDiv it is 2.
    uint32_t failing = 0;
};

// There is no error field, so each row here has to evaluate to a value.
struct IntCase {
    const char* name;
    std::vector<Ins> code; // leaves an integer on top
    int32_t expected;
};

class Doubles : public ::testing::Test {
protected:
    // Cases share one program: each is emitted behind the earlier ones and started at its own
    // address, with a fresh context so that no result is carried over.
    void run(const DoubleCase& k) {
        SCOPED_TRACE(k.name);
        TestContext ctx(*m.system);
        std::vector<Ins> code = k.code;
        // The closing instructions go behind the case's own code, so the indices counted by
        // failing stay valid.
        code.push_back(I(O::doubleRet));
        code.push_back(I(O::halt));
        const uint32_t start = emitAll(*m.program, code);
        m.program->label();
        const auto [message, position] = errorOf([&] { m.program->execute(ctx, start); });
        EXPECT_EQ(message, k.error);
        // A refused run never reaches doubleRet, so ctx.result says nothing about the case and the
        // function returns before comparing it. If the run succeeds although an error was
        // expected, the message comparison above has already failed.
        if (!k.error.empty()) {
            EXPECT_EQ(position, positionOf(k.failing));
            return;
        }
        // NaN needs its own branch because its sign and payload bits may differ between equally
        // good results, which the bit comparison would report as a mismatch.
        if (std::isnan(k.expected))
            EXPECT_TRUE(std::isnan(ctx.result)) << ctx.result;
        else
            EXPECT_EQ(bits(ctx.result), bits(k.expected)) << ctx.result << " expected " << k.expected;
    }

    // The value is what evaluate returns, so no doubleRet is added. An exception is not caught
    // here and fails the test through gtest.
    void run(const IntCase& k) {
        SCOPED_TRACE(k.name);
        TestContext ctx(*m.system);
        std::vector<Ins> code = k.code;
        code.push_back(I(O::halt));
        const uint32_t start = emitAll(*m.program, code);
        m.program->label();
        EXPECT_EQ(m.program->evaluate(ctx, start), k.expected);
    }

    Machine m;
};

const double inf = INFINITY;
// Inside this namespace the constant hides the C library function nan, so the tables can use the
// short name.
const double nan = NAN;

// Division refuses more than an exact zero: -2^-52, about 2.22e-16 in magnitude, counts as zero
// while 3e-16 is divided normally. The domain checks must let NaN through: ln, asin and the
// divisor turn it into a NaN result and no message. The power is stricter, for a negative base
// with a NaN exponent is refused just like -8 to the power of a third. cbrt refuses -8 although
// the library function accepts negative numbers.
TEST_F(Doubles, ArithmeticAndDomainChecks) {
    // doublePush takes the low word first, so {0, 0x3FF00000} is 1.0. doubleMin and doubleMax keep
    // the first operand unless the second compares strictly better: (NaN, 1) gives NaN, (1, NaN)
    // gives 1, and of two zeros the first one stays, sign included. doubleFMin and doubleFMax skip
    // the NaN in either case. Swapping operands or using <= inside these instructions would break
    // the zero rows.
    const DoubleCase cases[] = {
        {"words of 1.0", {I(O::doublePush, {0, 0x3FF00000})}, 1.0},
        {"words of NaN",
         {I(O::doublePush, {0, static_cast<int32_t>(0xFFF80000u)}), D(1), I(O::doublePlus)},
         nan},
        {"1 / 1e-300", {D(1), D(1e-300), I(O::doubleDiv)}, 0, "Division by zero", 2},
        {"1 / 2^-52", {D(1), D(-2.220446049250313e-16), I(O::doubleDiv)}, 0, "Division by zero", 2},
        {"1 / 3e-16", {D(1), D(3e-16), I(O::doubleDiv)}, 1 / 3e-16},
        {"0 / NaN", {D(0), D(nan), I(O::doubleDiv)}, nan},
        {"1 / inf", {D(1), D(-inf), I(O::doubleDiv)}, -0.0},
        {"rational 1/3", {I(O::push, {1}), I(O::push, {3}), I(O::rational2Double)}, 1.0 / 3.0},
        {"rational by 0",
         {I(O::push, {1}), I(O::push, {0}), I(O::rational2Double)},
         0,
         "Division by zero",
         2},
        {"plus minus mul",
         {D(1.5), D(2), I(O::doubleMul), D(0.5), I(O::doubleMinus), D(4), I(O::doublePlus)},
         6.5},
        {"neg 0", {D(0), I(O::doubleNeg)}, -0.0},
        {"int2Double", {I(O::push, {INT_MIN}), I(O::int2Double)}, -2147483648.0},
        {"ln 0", {D(0), I(O::doubleLn)}, 0, "Ln of non-positive number", 1},
        {"ln -0", {D(-0.0), I(O::doubleLn)}, 0, "Ln of non-positive number", 1},
        {"ln NaN", {D(nan), I(O::doubleLn)}, nan},
        {"log 100", {D(100), I(O::doubleLog)}, 2},
        {"log10 100", {D(100), I(O::doubleLog10)}, 2},
        {"log2 8", {D(8), I(O::doubleLog2)}, 3},
        {"log -1", {D(-1), I(O::doubleLog)}, 0, "Log of non-positive number", 1},
        {"log10 0", {D(0), I(O::doubleLog10)}, 0, "Log10 of non-positive number", 1},
        {"log2 -0", {D(-0.0), I(O::doubleLog2)}, 0, "Log2 of non-positive number", 1},
        {"log1p -1", {D(-1), I(O::doubleLog1P)}, 0, "Log1p of smaller than -1 number", 1},
        {"log1p -0.999", {D(-0.999), I(O::doubleLog1P)}, std::log1p(opaque(-0.999))},
        {"sqrt -0", {D(-0.0), I(O::doubleSqrt)}, -0.0},
        {"sqrt -1e-300", {D(-1e-300), I(O::doubleSqrt)}, 0, "Sqrt of negative number", 1},
        {"cbrt -8", {D(-8), I(O::doubleCbrt)}, 0, "Cbrt of negative number", 1},
        {"cbrt 27", {D(27), I(O::doubleCbrt)}, std::cbrt(opaque(27))},
        {"asin 1.0000001", {D(1.0000001), I(O::doubleASin)}, 0, "ASin of number outside [-1,1]", 1},
        {"acos -2", {D(-2), I(O::doubleACos)}, 0, "ACos of number outside [-1,1]", 1},
        {"asin NaN passes", {D(nan), I(O::doubleASin)}, nan},
        {"acosh 0.5", {D(0.5), I(O::doubleACosH)}, 0, "ACosH of number less than 1", 1},
        {"atanh 1", {D(1), I(O::doubleATanH)}, inf},
        {"atanh -1.5", {D(-1.5), I(O::doubleATanH)}, 0, "ATanH of number outside [-1,1]", 1},
        {"erf subnormal", {D(4.9e-324), I(O::doubleErf)}, 0, "Erf of a subnormal number", 1},
        {"erf 0", {D(0), I(O::doubleErf)}, 0},
        {"erf DBL_MIN", {D(DBL_MIN), I(O::doubleErf)}, std::erf(opaque(DBL_MIN))},
        {"pow -8 third", {D(-8), D(1.0 / 3.0), I(O::doublePow)}, 0, "Bad values for pow", 2},
        {"pow -2 NaN", {D(-2), D(nan), I(O::doublePow)}, 0, "Bad values for pow", 2},
        {"pow -2 3", {D(-2), D(3), I(O::doublePow)}, -8},
        {"pow -2 1e300", {D(-2), D(1e300), I(O::doublePow)}, inf},
        {"pow -2 -inf", {D(-2), D(-inf), I(O::doublePow)}, 0},
        {"pow 0 -1", {D(0), D(-1), I(O::doublePow)}, inf},
        {"pow NaN 0", {D(nan), D(0), I(O::doublePow)}, 1},
        {"powInt 2^10", {D(2), I(O::push, {10}), I(O::doublePowInt)}, 1024},
        {"powInt 2^-2", {D(2), I(O::push, {-2}), I(O::doublePowInt)}, 0.25},
        {"powInt NaN^0", {D(nan), I(O::push, {0}), I(O::doublePowInt)}, 1},
        {"powInt 0^-1", {D(0), I(O::push, {-1}), I(O::doublePowInt)}, inf},
        {"powInt 2^min", {D(2), I(O::push, {INT_MIN}), I(O::doublePowInt)}, 0.0},
        {"powInt 1.1^7",
         {D(1.1), I(O::push, {7}), I(O::doublePowInt)},
         (1.1 * (1.1 * 1.1)) * ((1.1 * 1.1) * (1.1 * 1.1))},
        {"min NaN 1", {D(nan), D(1), I(O::doubleMin)}, nan},
        {"min 1 NaN", {D(1), D(nan), I(O::doubleMin)}, 1},
        {"max 1 NaN", {D(1), D(nan), I(O::doubleMax)}, 1},
        {"fmin NaN 1", {D(nan), D(1), I(O::doubleFMin)}, 1},
        {"fmax NaN 1", {D(nan), D(1), I(O::doubleFMax)}, 1},
        {"min -0 +0", {D(-0.0), D(0.0), I(O::doubleMin)}, -0.0},
        {"min +0 -0", {D(0.0), D(-0.0), I(O::doubleMin)}, 0.0},
        {"max -0 +0", {D(-0.0), D(0.0), I(O::doubleMax)}, -0.0},
        {"max 1 2", {D(1), D(2), I(O::doubleMax)}, 2},
        {"ceil -0.5", {D(-0.5), I(O::doubleCeil)}, -0.0},
        {"ceil 0.2", {D(0.2), I(O::doubleCeil)}, 1},
        {"floor -0.5", {D(-0.5), I(O::doubleFloor)}, -1},
        {"floor -0", {D(-0.0), I(O::doubleFloor)}, -0.0},
        {"floor 1e300", {D(1e300), I(O::doubleFloor)}, 1e300},
        {"floor 2^52 - 0.5", {D(4503599627370495.5), I(O::doubleFloor)}, 4503599627370495.0},
        {"ceil NaN", {D(nan), I(O::doubleCeil)}, nan},
        {"trunc -0.7", {D(-0.7), I(O::doubleTrunc)}, -0.0},
        {"trunc 3.9", {D(3.9), I(O::doubleTrunc)}, 3},
        {"trunc -inf", {D(-inf), I(O::doubleTrunc)}, -inf},
        {"round 2.5", {D(2.5), I(O::doubleRound)}, 3},
        {"round -2.5", {D(-2.5), I(O::doubleRound)}, -3},
        {"fabs -0", {D(-0.0), I(O::doubleFAbs)}, 0.0},
        {"copysign", {D(3), D(-0.0), I(O::doubleCopySign)}, -3},
        {"fmod", {D(7), D(3), I(O::doubleFMod)}, 1},
        {"fma", {D(2), D(3), D(4), I(O::doubleFMA)}, 10},
        {"fdim", {D(5), D(3), I(O::doubleFDim)}, 2},
        {"hypot", {D(3), D(4), I(O::doubleHypot)}, 5},
        {"atan2", {D(1), D(-1), I(O::doubleATan2)}, std::atan2(opaque(1.0), -1.0)},
        {"nextafter", {D(1), D(2), I(O::doubleNextAfter)}, std::nextafter(opaque(1.0), 2.0)},
        {"ldexp", {D(3), I(O::push, {2}), I(O::doubleLDExp)}, 12},
        {"logb", {D(8), I(O::doubleLogB)}, 3},
        {"exp", {D(1.5), I(O::doubleExp)}, std::exp(opaque(1.5))},
        {"exp2", {D(1.5), I(O::doubleExp2)}, std::exp2(opaque(1.5))},
        {"expm1", {D(1e-10), I(O::doubleExpM1)}, std::expm1(opaque(1e-10))},
        {"sin cos tan",
         {D(0.5), I(O::doubleSin), I(O::doubleCos), I(O::doubleTan)},
         std::tan(std::cos(std::sin(opaque(0.5))))},
        {"atan", {D(2), I(O::doubleATan)}, std::atan(opaque(2.0))},
        {"hyperbolic",
         {D(0.5), I(O::doubleSinH), I(O::doubleCosH), I(O::doubleTanH), I(O::doubleASinH)},
         std::asinh(std::tanh(std::cosh(std::sinh(opaque(0.5)))))},
        {"acosh 2", {D(2), I(O::doubleACosH)}, std::acosh(opaque(2.0))},
        {"erfc", {D(0.5), I(O::doubleErfc)}, std::erfc(opaque(0.5))},
        {"gamma", {D(4.5), I(O::doubleTGamma)}, std::tgamma(opaque(4.5))},
        {"lgamma", {D(-2.5), I(O::doubleLGamma)}, std::lgamma(opaque(-2.5))},
    };
    // The integer power works by repeated squaring, and 1.1^7 fixes the grouping as (x * x^2) *
    // x^4, since another order of products may round differently. The exponent INT_MIN cannot
    // simply be negated, because its absolute value does not fit in int32_t; the expected result
    // is 0. The rounding rows watch the sign of zero: ceil of -0.5 and trunc of -0.7 are -0.0,
    // which an approach through integers would lose, and 1e300 is far outside integer range.
    for (const DoubleCase& k : cases) run(k);
}

// double2Int drops the fraction before the range matters: 2147483647.9 still gives INT_MAX, and
// -2147483648.9 gives INT_MIN as a proper result. From 2147483648 upwards, and for NaN, INT_MIN is
// the answer for a value that does not fit, so a caller cannot tell the two meanings apart by the
// number alone.
TEST_F(Doubles, ConversionsClassificationAndComparisons) {
    // The classes are written as plain numbers and not as the FP_ macros, whose values differ
    // between platforms. Two of them are sums of others: subnormal 17408 is zero 16384 plus normal
    // 1024, and infinite 1280 is normal 1024 plus NaN 256. The ilogb results for zero, NaN and
    // infinity are pinned in the same way. 4.9e-324 is the smallest subnormal, 2^-1074, hence
    // -1074.
    const IntCase cases[] = {
        {"fint -0.5", {D(-0.5), I(O::double2Int)}, 0},
        {"fint 2147483647.9", {D(2147483647.9), I(O::double2Int)}, INT_MAX},
        {"fint 2147483648", {D(2147483648.0), I(O::double2Int)}, INT_MIN},
        {"fint -2147483648.9", {D(-2147483648.9), I(O::double2Int)}, INT_MIN},
        {"fint -3.9", {D(-3.9), I(O::double2Int)}, -3},
        {"fint 3e9", {D(3e9), I(O::double2Int)}, INT_MIN},
        {"fint NaN", {D(nan), I(O::double2Int)}, INT_MIN},
        {"classify subnormal", {D(1e-310), I(O::doubleClassify)}, 17408},
        {"classify -0", {D(-0.0), I(O::doubleClassify)}, 16384},
        {"classify -inf", {D(-inf), I(O::doubleClassify)}, 1280},
        {"classify NaN", {D(nan), I(O::doubleClassify)}, 256},
        {"classify normal", {D(DBL_MIN), I(O::doubleClassify)}, 1024},
        {"ilogb 0", {D(0), I(O::doubleILogB)}, INT_MIN},
        {"ilogb 8", {D(8), I(O::doubleILogB)}, 3},
        {"ilogb NaN", {D(nan), I(O::doubleILogB)}, INT_MAX},
        {"ilogb -inf", {D(-inf), I(O::doubleILogB)}, INT_MAX},
        {"ilogb subnormal", {D(4.9e-324), I(O::doubleILogB)}, -1074},
        {"isfinite max", {D(DBL_MAX), I(O::doubleIsFinite)}, 1},
        {"isfinite NaN", {D(nan), I(O::doubleIsFinite)}, 0},
        {"isinf", {D(-inf), I(O::doubleIsInf)}, 1},
        {"isnan", {D(nan), I(O::doubleIsNaN)}, 1},
        {"isnormal subnormal", {D(1e-310), I(O::doubleIsNormal)}, 0},
        {"isnormal 1", {D(1), I(O::doubleIsNormal)}, 1},
        {"signbit -0", {D(-0.0), I(O::doubleSignBit)}, 1},
        {"signbit -NaN", {D(-nan), I(O::doubleSignBit)}, 1},
        {"isunordered", {D(1), D(nan), I(O::doubleIsUnordered)}, 1},
        {"ordered", {D(1), D(2), I(O::doubleIsUnordered)}, 0},
        {"-0 == +0", {D(-0.0), D(0.0), I(O::doubleEQ)}, 1},
        {"NaN == NaN", {D(nan), D(nan), I(O::doubleEQ)}, 0},
        {"NaN <= NaN", {D(nan), D(nan), I(O::doubleLE)}, 0},
        {"1 < 2", {D(1), D(2), I(O::doubleLT)}, 1},
        {"2 <= 2", {D(2), D(2), I(O::doubleLE)}, 1},
    };
    // NaN <= NaN must be 0, so doubleLE cannot be built as the negation of "greater than", which
    // would give 1.
    for (const IntCase& k : cases) run(k);
}

TEST_F(Doubles, VariablesAndBlockMoves) {
    Machine n;
    for (int k = 0; k < 9; ++k) n.addDouble("d" + std::to_string(k), k);
    TestContext ctx(*n.system);
    // Variable k holds k + 0.5, so a value read later shows which variable it came from.
    for (int k = 0; k < 9; ++k) n.system->variables[k]->setDoubleValue(ctx, k + 0.5, nullptr);
    Program& p = *n.program;
    // doubleStore leaves the index, doubleLoad consumes it.
    uint32_t s = emitAll(
        p, {I(O::push, {1}), D(7.25), I(O::doubleStore), I(O::doubleLoad), I(O::doubleRet), I(O::halt)});
    // doubleLoad has consumed the index, so the integer stack is empty at the halt and evaluate
    // returns 0.
    EXPECT_EQ(p.evaluate(ctx, s), 0);
    EXPECT_EQ(ctx.result, 7.25);
    // A later doubleRet overwrites the result cell.
    s = emitAll(p, {D(1), I(O::doubleRet), D(2), I(O::doubleRet), I(O::push, {3}), I(O::halt)});
    EXPECT_EQ(p.evaluate(ctx, s), 3);
    EXPECT_EQ(ctx.result, 2);
    // Overlapping block copy, front to back: 6, 7 and 8 all get the old value of 5.
    s = emitAll(p, {I(O::push, {6}), I(O::push, {5}), I(O::doubleAssignN, {3}), I(O::halt)});
    // The source index 5 is consumed and the target index 6 stays on the stack, as with
    // doubleStore.
    EXPECT_EQ(p.evaluate(ctx, s), 6);
    // The loop starts at 5 to check that the source keeps its value as well.
    for (int k = 5; k < 9; ++k) EXPECT_EQ(n.doubleValue(ctx, k), 5.5) << k;
    // doubleStoreN puts the first pushed value into the first variable; doubleLoadN reads in order.
    s = emitAll(p, {I(O::push, {2}), D(10), D(20), I(O::doubleStoreN, {2}), I(O::doubleLoadN, {2}),
                    I(O::doubleMinus), I(O::doubleRet), I(O::halt)});
    // The store puts 10 into d2 and 20 into d3 and leaves index 2, which the load consumes to push
    // 10 and 20 again. The difference is 10 - 20 = -10, and the integer stack ends empty.
    EXPECT_EQ(p.evaluate(ctx, s), 0);
    EXPECT_EQ(ctx.result, -10);
    EXPECT_EQ(n.doubleValue(ctx, 2), 10);
    // Counts of 0 move nothing and keep the index conventions.
    s = emitAll(p, {I(O::push, {4}), I(O::doubleLoadN, {0}), I(O::push, {0}), D(9), I(O::doubleStoreN, {0}),
                    I(O::push, {1}), I(O::doubleAssignN, {0}), I(O::halt)});
    // The load consumes index 4, the store leaves its index 0, and the assignment consumes source
    // 1 and leaves target 0. The 9 is not stored and d1 is not copied, so d0 keeps 0.5.
    EXPECT_EQ(p.evaluate(ctx, s), 0);
    EXPECT_EQ(n.doubleValue(ctx, 0), 0.5);
}

// Random draws come from the Program's engine; a refused draw consumes nothing.
class Random : public ::testing::Test {
protected:
    // Parameters are pushed in list order, followed by the drawing instruction. The return value
    // is the error message, empty on success. result is filled from ctx.result even after a
    // refusal, when this run has stored nothing there, so callers pass it only where they expect a
    // draw.
    std::string draw(Program& p, EvaluationContext& ctx, const std::vector<double>& parameters, Opcode op,
                     double* result = nullptr) {
        std::vector<Ins> code;
        for (double x : parameters) code.push_back(D(x));
        code.push_back(I(op));
        code.push_back(I(O::doubleRet));
        code.push_back(I(O::halt));
        const uint32_t start = emitAll(p, code);
        p.label();
        // This has to be a copy taken before the run. A reference would follow the engine, and the
        // comparison below would hold even after numbers had been consumed.
        const RandomEngine::Generator before = p.random.generator();
        const auto [message, position] = errorOf([&] { p.execute(ctx, start); });
        if (!message.empty()) {
            // The drawing instruction comes right after the pushes, so its index equals the number
            // of parameters: 2 for {1, -1}.
            EXPECT_EQ(position, positionOf(static_cast<uint32_t>(parameters.size())));
            // The parameter checks must therefore come before the first use of the engine, or a
            // refused draw would shift the sequence that later draws see.
            EXPECT_TRUE(p.random.generator() == before) << message;
        }
        if (result != nullptr) *result = ctx.result;
        return message;
    }
};

TEST_F(Random, UniformDrawsAndTheirRefusals) {
    Machine m;
    TestContext ctx(*m.system);
    Program& p = *m.program;
    // The values are random, so many draws are checked against the half-open range from 0 up to
    // but not including the bound.
    for (int k = 0; k < 200; ++k) {
        double x;
        ASSERT_EQ(draw(p, ctx, {1.0}, O::doubleRandom, &x), "");
        EXPECT_GE(x, 0.0);
        EXPECT_LT(x, 1.0);
    }
    EXPECT_EQ(draw(p, ctx, {0.0}, O::doubleRandom), "Argument should not be zero");
    // Negative zero counts as zero and does not get the message for negative arguments.
    EXPECT_EQ(draw(p, ctx, {-0.0}, O::doubleRandom), "Argument should not be zero");
    EXPECT_EQ(draw(p, ctx, {inf}, O::doubleRandom), "Argument should not be infinite");
    // Minus infinity is reported for its sign and not as infinite. NaN gets the same message
    // because it does not compare greater than zero.
    for (double bad : {-1.0, -inf, nan})
        EXPECT_EQ(draw(p, ctx, {bad}, O::doubleRandom), "Argument should be positive");

    SymbolicState* state = SymbolicState::create(m.system.get());
    ctx.symbolic = state;
    // The bound 0 would be refused on its own account, but the message about symbolic checking is
    // expected, so the context is tested before the argument.
    for (double bound : {5.0, 0.0})
        EXPECT_EQ(draw(p, ctx, {bound}, O::doubleRandom),
                  "Cannot call random() when doing symbolic model checking");
    // Only the uniform draw tests the context.
    EXPECT_EQ(draw(p, ctx, {5, 1}, O::doubleRandomNormal), "");
    // The pointer is cleared before the state is destroyed, so the context does not keep the
    // address of a dead object.
    ctx.symbolic = nullptr;
    destroySymbolicState(state);
}

TEST_F(Random, DistributionsAndParameterRefusals) {
    Machine m;
    TestContext ctx(*m.system);
    Program& p = *m.program;
    double x;
    // A deviation of 0 is allowed and makes the draw exact: the result is the mean 3.
    EXPECT_EQ(draw(p, ctx, {3, 0}, O::doubleRandomNormal, &x), "");
    EXPECT_EQ(x, 3);
    // The mean 0 is legal too, and 0 is then the one possible count.
    EXPECT_EQ(draw(p, ctx, {0}, O::doubleRandomPoisson, &x), "");
    EXPECT_EQ(x, 0);
    // Just the closed range is checked here, since the value itself is random.
    EXPECT_EQ(draw(p, ctx, {0, 1}, O::doubleRandomArcsine, &x), "");
    EXPECT_GE(x, 0);
    EXPECT_LE(x, 1);
    // The order of the parameters is minimum, mode, maximum, so the result lies between 1 and 4.
    EXPECT_EQ(draw(p, ctx, {1, 2, 4}, O::doubleRandomTri, &x), "");
    EXPECT_GE(x, 1);
    EXPECT_LE(x, 4);
    for (Opcode op : {O::doubleRandomBeta, O::doubleRandomGamma, O::doubleRandomWeibull}) {
        EXPECT_EQ(draw(p, ctx, {2, 3}, op, &x), "");
        EXPECT_GE(x, 0);
    }
    EXPECT_EQ(draw(p, ctx, {4}, O::doubleRandomPoisson, &x), "");
    // The count is delivered as a double but must be a whole number.
    EXPECT_EQ(x, std::floor(x));

    struct Refusal {
        std::vector<double> parameters;
        Opcode op;
        const char* message;
    };
    // Which message NaN gets depends on the check it meets. Where a positive value is demanded it
    // fails that test, while the normal and Poisson draws report it as not finite. For the
    // triangular draw {1, 1, 1} breaks minimum < maximum, whereas {1, 2, inf} is well ordered and
    // is refused for the infinity alone.
    const Refusal refusals[] = {
        {{0, 1}, O::doubleRandomBeta, "Argument should be positive"},
        {{1, -1}, O::doubleRandomGamma, "Argument should be positive"},
        {{1, inf}, O::doubleRandomWeibull, "Argument should not be infinite"},
        {{nan, 1}, O::doubleRandomWeibull, "Argument should be positive"},
        {{1, -1}, O::doubleRandomNormal, "Argument should not be negative"},
        {{inf, 1}, O::doubleRandomNormal, "Argument should be finite"},
        {{1, nan}, O::doubleRandomNormal, "Argument should be finite"},
        {{-1}, O::doubleRandomPoisson, "Argument should not be negative"},
        {{nan}, O::doubleRandomPoisson, "Argument should be finite"},
        {{2e9}, O::doubleRandomPoisson, "Argument should not exceed 1e9"},
        {{3, 2, 1},
         O::doubleRandomTri,
         "Arguments should satisfy minimum <= mode <= maximum, minimum < maximum"},
        {{1, 1, 1},
         O::doubleRandomTri,
         "Arguments should satisfy minimum <= mode <= maximum, minimum < maximum"},
        {{1, 2, inf}, O::doubleRandomTri, "Argument should be finite"},
    };
    // Besides the message, draw checks for each row the error position and that the generator did
    // not move.
    for (const Refusal& r : refusals) EXPECT_EQ(draw(p, ctx, r.parameters, r.op), r.message);

    // The arcsine draw keeps the distribution's own domain error.
    for (const std::vector<double>& bounds : {std::vector<double>{1, 1}, std::vector<double>{2, 1}}) {
        // This goes around draw because the type of the exception matters here, not just its text.
        // No doubleRet is needed, as no value is expected.
        const uint32_t start =
            emitAll(p, {D(bounds[0]), D(bounds[1]), I(O::doubleRandomArcsine), I(O::halt)});
        // Returning normally is a failure, and so is the machine's own error type, which is caught
        // first so that it gets a clear message. An exception of another type leaves the test and
        // fails it through gtest.
        try {
            p.execute(ctx, start);
            ADD_FAILURE();
        } catch (const CannotEvaluateExpression&) {
            ADD_FAILURE() << "turned into an evaluation error";
        } catch (const std::domain_error& e) {
            // The wording belongs to the library, so the test looks for the distribution's name
            // and not for the full text.
            EXPECT_NE(std::string(e.what()).find("arcsine"), std::string::npos) << e.what();
        }
    }
}

// Each Machine brings its own Program and so its own engine. Two engines starting from the same
// state would give five equal pairs.
TEST_F(Random, ProgramsMadeInTurnDrawDifferentSequences) {
    Machine first, second;
    TestContext a(*first.system), b(*second.system);
    std::vector<double> one, two;
    for (int k = 0; k < 5; ++k) {
        double x, y;
        draw(*first.program, a, {1.0}, O::doubleRandom, &x);
        draw(*second.program, b, {1.0}, O::doubleRandom, &y);
        one.push_back(x);
        two.push_back(y);
    }
    // Whole sequences are compared, so a chance match in a single draw does not fail the test.
    EXPECT_NE(one, two);
}

} // namespace
