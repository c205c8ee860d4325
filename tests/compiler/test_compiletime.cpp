// Compile-time evaluation, initial values, layout and the allocation of compiler-internal variables.

#include <cmath>

#include "common/exceptions.h"
#include "runtime/evaluation_errors.h"
#include "runtime/variables.h"
#include "tests/compiler/compiler_fixture.h"
#include "vm/compile_error.h"

namespace kavrel::test {
namespace {

using namespace ZOLT;

// Checks what the compiler works out before any run: constants, the queue of initial values, the
// layout of entries and the variables made for them. A test gives a symbol a type, lets
// computeLayout fill in its size and bounds, then either queues its initial values in
// compiler.initialValues or allocates numbered variables for its cells. Each test builds its own
// fixture, so the queue and the variable numbers start afresh. Refusals are checked by message and
// often by position, because the position is what leads a user to the faulty text.
type_t rangeOf(int32_t lower, int32_t upper, position_t position = position_t()) {
    return type_t::createRange(type_t::createPrimitive(INT), expression_t::createConstant(lower),
                               expression_t::createConstant(upper), position);
}

// Turns the queue into strings without taking anything from it. The d prefix keeps the two kinds
// apart: an integer zero reads 0, a double zero reads d0.000000, as std::to_string prints six
// decimals.
std::vector<std::string> queued(Compiler& compiler) {
    std::vector<std::string> out;
    for (const InitialValue& v : compiler.initialValues)
        out.push_back(v.isInt ? std::to_string(v.intValue) : "d" + std::to_string(v.doubleValue));
    return out;
}

TEST(CompileTime, EvaluationLeavesNoTrace) {
    CompilerFixture f(readFixture("codegen.xml"));
    Program& program = *f.compiler->program;
    // Gives code and window contents that an evaluation could disturb, so the comparisons below
    // cover instructions emitted before it.
    program.emit(position_t(), Opcode::push, 1); // something in the window
    const std::vector<int32_t> code = program.code;
    const std::vector<uint32_t> window = program.window;
    const size_t variables = f.compiler->system->variables.size();
    // 7 * 2 - 20 is -6, so the result also shows that a negative value comes back intact.
    EXPECT_EQ(f.compiler->evaluateConstant(f.parse("(3 + 4) * 2 - 20")), -6);
    EXPECT_EQ(f.compiler->evaluateDoubleConstant(f.parse("1.5 * 3")), 4.5);
    // An integer expression is accepted where a double is wanted, and 7 comes back as 7.0.
    EXPECT_EQ(f.compiler->evaluateDoubleConstant(f.parse("7")), 7.0);
    EXPECT_EQ(program.code, code);
    EXPECT_EQ(program.window, window);
    EXPECT_EQ(f.compiler->system->variables.size(), variables);
    // A failing run leaves no trace either.
    f.allocateGlobals();
    // Counted again after allocateGlobals, so that variables made for the globals are not taken
    // for leftovers of the failing run.
    const size_t allocated = f.compiler->system->variables.size();
    // The last check of this test shows that i holds -32768, so i + 32768 is 0 and the division
    // fails while the code runs, not while it is compiled.
    EXPECT_THROW(f.compiler->evaluateConstant(f.parse("1 / (i + 32768)")), CannotEvaluateExpression);
    EXPECT_EQ(f.compiler->system->variables.size(), allocated);
    EXPECT_EQ(program.code, code);
    EXPECT_EQ(program.window, window);
    // Compiler-internal variables hold their values outside any state.
    EXPECT_EQ(f.compiler->evaluateConstant(f.parse("i + 1")), -32767);
}

TEST(CompileTime, DefaultInitialValues) {
    CompilerFixture f(readFixture("codegen.xml"));
    struct Case {
        const char* name;
        std::vector<std::string> expected;
    };
    // None of these expected lists holds more than one entry's values: ar gives one value for each
    // of two elements, r1 gives three.
    const Case cases[] = {
        {"p1", {"1"}},        {"p2", {"-5"}},     {"p3", {"0"}},           {"b", {"0"}},
        {"d", {"d0.000000"}}, {"ar", {"3", "3"}}, {"r1", {"0", "0", "0"}},
    };
    // The queue is not cleared between cases, yet it is compared whole. Queueing an entry must
    // therefore drop what the previous entry left: p2 expects -5 alone, not 1 and -5.
    for (const Case& c : cases) {
        Symbol* entry = f.global(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        // The layout comes first here, as it does for the record below, so the entry has its size
        // before its values are queued.
        f.compiler->computeLayout(entry);
        EXPECT_FALSE(f.compiler->queueEntryInitialiser(entry, false)) << c.name;
        EXPECT_EQ(queued(*f.compiler), c.expected) << c.name;
    }

    // A record of an int and a double queues its fields one by one.
    SymbolPtr record = f.root().addSymbol(
        "m", type_t::createRecord({rangeOf(-3, 3), type_t::createPrimitive(DOUBLE)}, {"n", "f"}), nullptr);
    f.compiler->computeLayout(record.get());
    // One cell for the ranged integer and one for the double.
    EXPECT_EQ(record->size, 2);
    f.compiler->queueEntryInitialiser(record.get(), false);
    // The field with range [-3, 3] starts at 0 and not at its lower bound -3.
    EXPECT_EQ(queued(*f.compiler), (std::vector<std::string>{"0", "d0.000000"}));
    // One expression that leaves integers and doubles together is refused.
    const expression_t mixed =
        expression_t::createNary(LIST, {expression_t::createConstant(1), expression_t::createDouble(2.0)},
                                 position_t(5, 6), record->type);
    // A try block is used instead of EXPECT_THROW because both the message and the position
    // matter. The position expected is that of the list expression, (5, 6).
    try {
        f.compiler->queueInitialValues(mixed, false);
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "$Cannot_build_expression");
        EXPECT_EQ(e.position, position_t(5, 6));
    }
    // Taking from an empty queue.
    f.compiler->initialValues.clear();
    try {
        // An empty queue has no expression to take a position from, so the one passed by the
        // caller is reported.
        f.compiler->takeInitialValue(position_t(8, 9));
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "$Incomplete_initialiser");
        EXPECT_EQ(e.position, position_t(8, 9));
    }
}

TEST(CompileTime, ArrayLayout) {
    CompilerFixture f(readFixture("codegen.xml"));
    SymbolPtr one = f.root().addSymbol("one", type_t::createArray(rangeOf(0, 9), rangeOf(0, 0)), nullptr);
    f.compiler->computeLayout(one.get());
    // The index range [0, 0] has one element, so equal bounds are valid and the size is 1, not 0.
    EXPECT_EQ(one->size, 1);
    EXPECT_EQ(one->arrayLower, 0);
    EXPECT_EQ(one->arrayUpper, 0);
    const position_t where(11, 12);
    SymbolPtr empty =
        f.root().addSymbol("empty", type_t::createArray(rangeOf(0, 9), rangeOf(3, 2), where), nullptr);
    // The index range [3, 2] has no elements. The error carries the position given to the array
    // type, as the ranges inside it were built with a default one.
    try {
        f.compiler->computeLayout(empty.get());
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "$Upper_bound_must_be_larger_than_lower_bound");
        EXPECT_EQ(e.position, where);
    }
    // Sizes beyond 32 bits are refused rather than wrapped.
    SymbolPtr huge = f.root().addSymbol(
        "huge", type_t::createArray(type_t::createArray(rangeOf(0, 1), rangeOf(0, 99999)), rangeOf(0, 99999)),
        nullptr);
    // 100000 * 100000 is 10000000000 cells. Cut to 32 bits that would be 1410065408, a positive
    // number that would pass for a real size.
    EXPECT_THROW(f.compiler->computeLayout(huge.get()), CompileError);
}

TEST(CompileTime, ReferenceInitialisers) {
    CompilerFixture f(readFixture("codegen.xml"));
    // The globals need their offsets first, since the value expected for the reference is computed
    // from the offset of arr.
    f.allocateGlobals();
    SymbolPtr reference = f.root().addSymbol("r", rangeOf(0, 9).createPrefix(REF), nullptr);
    reference->expression = f.parse("arr[2]");
    EXPECT_TRUE(f.compiler->queueEntryInitialiser(reference.get(), false));
    ASSERT_EQ(f.compiler->initialValues.size(), 1u);
    // What is queued for a reference is a variable number: the offset of arr plus 2, not the value
    // held in arr[2].
    EXPECT_EQ(f.compiler->initialValues.front().intValue, f.global("arr")->getOffset() + 2);
    // A constant has no variable number to refer to, so the same entry is now refused, at the
    // position of the constant.
    reference->expression = expression_t::createConstant(5, position_t(20, 21));
    try {
        f.compiler->queueEntryInitialiser(reference.get(), false);
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "Expression does not evaluate to a reference");
        EXPECT_EQ(e.position, position_t(20, 21));
    }
}

TEST(CompileTime, AllocatedVariablesAreNamedByTheirPath) {
    CompilerFixture f(readFixture("codegen.xml"));
    const type_t record = type_t::createRecord({rangeOf(0, 9), type_t::createPrimitive(BOOL)}, {"a", "b"});
    SymbolPtr function = f.root().addChild("f", type_t());
    SymbolPtr v = function->addSymbol("v", type_t::createArray(record, rangeOf(0, 1)), nullptr);
    // Read before allocating, because the count so far is the number that the first new variable
    // gets.
    const int32_t first = f.compiler->variableCount(false);
    f.compiler->allocateVariables("f::", v.get(), false);
    EXPECT_EQ(v->getOffset(), first);
    // Two elements of two fields each make 4 cells. The first child of the array entry describes
    // one element, hence its size of 2.
    EXPECT_EQ(v->size, 4);
    EXPECT_EQ(v->getFirstChild()->size, 2);
    // The prefix passed by the caller comes first, then the index, then the field. Numbers run
    // element by element, so first + 2 is v[1].a.
    const char* names[] = {"f::v[0].a", "f::v[0].b", "f::v[1].a", "f::v[1].b"};
    for (int k = 0; k < 4; ++k) {
        Variable* variable = f.compiler->getVariable(first + k);
        EXPECT_EQ(variable->name, names[k]);
        auto* meta = dynamic_cast<SystemMetaVariable*>(variable);
        ASSERT_NE(meta, nullptr);
        EXPECT_TRUE(meta->hidden);
    }
    // The bounds come from the type of each cell: 9 from the range [0, 9] of a, and 1 for the
    // boolean b.
    EXPECT_EQ(f.compiler->getVariable(first)->maximum, 9);
    EXPECT_EQ(f.compiler->getVariable(first + 1)->maximum, 1);

    // Dynamic allocation goes to the dynamic part.
    SymbolPtr w = function->addSymbol("w", type_t::createPrimitive(DOUBLE), nullptr);
    f.compiler->allocateVariables("f::", w.get(), true);
    // Dynamic variables are numbered after the static ones, so the first of them has the static
    // count as its offset.
    EXPECT_EQ(w->getOffset(), static_cast<int32_t>(f.compiler->system->variables.size()));
    EXPECT_EQ(f.compiler->system->dynamicVariables.size(), 1u);

    struct Refused {
        type_t type;
        const char* message;
    };
    const position_t where(30, 31);
    // The nested array has 40000 * 40000 = 1600000000 cells, which still fits in a signed 32-bit
    // size. It is thus refused for the number of variables it needs, not for an overflowing size.
    const Refused refused[] = {
        {type_t::createPrimitive(STRING, where), "$String_type_not_allowed,_please_use_a_reference"},
        {type_t::createPrimitive(CLOCK, where), "$Clock_type_not_allowed,_please_use_a_reference"},
        {type_t::createPrimitive(CHANNEL, where), "$Channel_type_not_allowed,_please_use_a_reference"},
        {rangeOf(5, 0, where), "$Upper_bound_must_be_larger_than_lower_bound"},
        // A variable per cell that cannot fit: refused before the first is made.
        {type_t::createArray(rangeOf(0, 9), rangeOf(0, 999999999), where), "$memory_exhausted"},
        {type_t::createArray(type_t::createArray(rangeOf(0, 9), rangeOf(0, 39999)), rangeOf(0, 39999), where),
         "$memory_exhausted"},
    };
    const size_t before = f.compiler->system->variables.size();
    for (const Refused& r : refused) {
        SymbolPtr entry = function->addSymbol("z", r.type, nullptr);
        try {
            f.compiler->allocateVariables("f::", entry.get(), false);
            ADD_FAILURE() << "no error for " << r.message;
        } catch (const CompileError& e) {
            EXPECT_STREQ(e.what(), r.message);
            EXPECT_EQ(e.position, where);
        }
    }
    // None of the refused types may leave some of its variables behind, or the numbers of later
    // ones would shift.
    EXPECT_EQ(f.compiler->system->variables.size(), before);
    SymbolPtr cost = function->addSymbol("k", type_t::createPrimitive(COST), nullptr);
    // A cost entry ends in Bug and not in CompileError, so this case stands outside the table
    // above.
    try {
        f.compiler->allocateVariables("f::", cost.get(), false);
        ADD_FAILURE() << "no error";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Cannot add variable");
    }
}

} // namespace
} // namespace kavrel::test
