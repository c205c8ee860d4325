/*
 * Checks type handles: how types are built, queried, rewritten and printed. A type is a tree whose
 * prefixes, ranges and labels wrap a base type as their first child, and most tests ask which
 * queries look through those wrappers and which stop at them. Comparing two handles compares
 * nodes, not structure, so EXPECT_EQ on types proves sharing and EXPECT_NE proves a copy. The two
 * helpers build integer ranges and array sizes, and the larger tests run tables of cases through
 * the same checks.
 */
#include "model/expression.h"
#include "model/type.h"
#include "tests/model/handle_helpers.h"

#include <gtest/gtest.h>

namespace {

using namespace ZOLT;
using kavrel::test::num;
using kavrel::test::prim;

// The result is a range node with INT as child 0 and the holders of the lower and upper bound as
// children 1 and 2. Tests use element[0] to reach the bare INT.
type_t intRange(int32_t lower, int32_t upper) {
    return type_t::createRange(prim(INT), num(lower), num(upper));
}

// The size type of an array written [n]: the range 0..n-1.
type_t sizeOf(int32_t n) {
    // The upper bound stays an unevaluated subtraction: sizeOf(4) holds 4 - 1, not 3.
    // DeclarationText relies on this form when it expects "int[4]".
    return type_t::createRange(prim(INT), num(0), expression_t::createBinary(MINUS, num(n), num(1)));
}

// A default-constructed handle answers every query here without a node behind it. It differs from
// a real node of kind UNKNOWN, which prints with parentheses in the last check.
TEST(Type, NullHandle) {
    const type_t none;
    EXPECT_EQ(none.getKind(), UNKNOWN);
    EXPECT_TRUE(none.unknown());
    EXPECT_TRUE(none.is(UNKNOWN));
    EXPECT_FALSE(none.is(INT));
    EXPECT_FALSE(none.isPrefix());
    EXPECT_EQ(none.strip(), none);
    EXPECT_FALSE(none.isConstant());
    // Having no type counts as not constant, so exactly one of the two queries is true here.
    EXPECT_TRUE(none.isNonConstant());
    EXPECT_EQ(none.str(), "unknown");
    EXPECT_EQ(none.toDeclaration(), "unknown");
    EXPECT_EQ(none.size(), 0u);
    EXPECT_TRUE(none.getPosition().isNone());
    EXPECT_EQ(prim(UNKNOWN).str(), "(unknown)");
}

// The chain is CONSTANT over RANGE over INT. The is query accepts any kind on the way down, while
// strip goes to the end and returns the very node the range was built on.
TEST(Type, ConstIntRangeIsSeenThroughToInt) {
    const type_t base = prim(INT);
    const type_t range = type_t::createRange(base, num(0), num(5), position_t(10, 20));
    const type_t constant = range.createPrefix(CONSTANT);
    EXPECT_TRUE(constant.is(INT));
    EXPECT_TRUE(constant.is(RANGE));
    EXPECT_TRUE(constant.is(CONSTANT));
    EXPECT_FALSE(constant.is(UNKNOWN)); // the bound holders are not on the first-child chain
    EXPECT_TRUE(constant.isIntegral());
    EXPECT_TRUE(constant.isFormula());
    EXPECT_TRUE(constant.isConstant());
    EXPECT_FALSE(constant.isNonConstant());
    EXPECT_EQ(constant.strip(), base);
    EXPECT_EQ(constant.getRange().first.getValue(), 0);
    EXPECT_EQ(constant.getRange().second.getValue(), 5);
    // The bound holders sit at the range's position.
    EXPECT_EQ(range[1].getPosition(), position_t(10, 20));
    // A bound holder has kind UNKNOWN and carries an expression instead of a child type.
    EXPECT_EQ(range[2].getKind(), UNKNOWN);
}

// An array ends the search: its element is an integer, but the array is not. stripArray removes
// the element's range as well and yields the bare INT, whereas getSub returns the element type
// whole.
TEST(Type, ArraysAreNotLookedThroughByIs) {
    const type_t element = intRange(0, 3);
    const type_t array = type_t::createArray(element, sizeOf(4), position_t(1, 9));
    EXPECT_FALSE(array.is(INT));
    EXPECT_TRUE(array.is(ARRAY));
    EXPECT_EQ(array.stripArray(), element[0]);
    EXPECT_EQ(array.getSub(), element);
    EXPECT_EQ(array.getArraySize(), array[1]);

    // Taking an element of a constant array moves the prefix onto the element. This makes a new
    // CONSTANT node without a position, even though the array's prefix was given one, and the
    // element below it is shared.
    const type_t constArray = array.createPrefix(CONSTANT, position_t(0, 9));
    const type_t sub = constArray.getSub();
    EXPECT_EQ(sub.getKind(), CONSTANT);
    EXPECT_TRUE(sub.getPosition().isNone());
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0], element);
    EXPECT_EQ(constArray.stripArray(), element[0]);
    EXPECT_EQ(constArray.getArraySize(), array[1]);
    // Arrays of arrays strip to the innermost element.
    EXPECT_EQ(type_t::createArray(constArray, sizeOf(2)).stripArray(), element[0]);
}

// This kind counts as a prefix, yet strip must return the node itself, and the kind must be found
// by is although other prefixes are merely passed through.
TEST(Type, ProcessVariableAnswersForItself) {
    const type_t processVar = prim(PROCESSVAR);
    EXPECT_TRUE(processVar.is(PROCESSVAR));
    EXPECT_TRUE(processVar.isIntegral());
    EXPECT_FALSE(processVar.is(INT));
    EXPECT_TRUE(processVar.isPrefix());
    EXPECT_EQ(processVar.strip(), processVar);
    EXPECT_TRUE(prim(DYNAMIC_SUM_TYPE).is(DYNAMIC_SUM_TYPE));
    EXPECT_FALSE(prim(DYNAMIC_SUM_TYPE).is(PROCESSVAR));
}

// The predicates are nested: whatever satisfies a stronger one satisfies the weaker ones too.
// GUARD has level 3, so isGuard, isConstraint and isFormula hold, while isInvariant and isIntegral
// do not.
TEST(Type, IntegralInvariantGuardConstraintFormulaChain) {
    // Level: 0 none, 1 formula, 2 constraint, 3 guard, 4 invariant, 5 integral.
    struct Case {
        kind_t kind;
        int level;
    };
    const Case cases[] = {
        {INT, 5},   {BOOL, 5},       {LOCATION, 5},  {LOCATION_EXPR, 5},       {INVARIANT, 4},
        {GUARD, 3}, {CONSTRAINT, 2}, {FORMULA, 1},   {INVARIANT_WITH_RATE, 0}, {DIFF, 0},
        {CLOCK, 0}, {DOUBLE, 0},     {VOID_TYPE, 0},
    };
    for (const Case& c : cases) {
        // Every kind is tried bare and under a prefix, because the answers must not change when
        // the type is wrapped.
        for (const type_t& type : {prim(c.kind), prim(c.kind).createPrefix(URGENT)}) {
            SCOPED_TRACE(type.str());
            EXPECT_EQ(type.isIntegral(), c.level >= 5);
            EXPECT_EQ(type.isInvariant(), c.level >= 4);
            EXPECT_EQ(type.isGuard(), c.level >= 3);
            EXPECT_EQ(type.isConstraint(), c.level >= 2);
            EXPECT_EQ(type.isFormula(), c.level >= 1);
        }
    }
    // Being a number is independent of the levels above: CLOCK and DOUBLE are at level 0 and are
    // numbers, while BOOL is at level 5 and is not.
    EXPECT_TRUE(prim(CLOCK).isNumber());
    EXPECT_TRUE(prim(DOUBLE).createPrefix(HYBRID).isNumber());
    EXPECT_FALSE(prim(BOOL).isNumber());
}

// For a record, one query asks whether all fields are constant and the other whether all are not.
// An empty record therefore satisfies both and a mixed one neither, so neither query can be
// replaced by negating the other.
TEST(Type, ConstantAndNonConstantAreNotNegations) {
    const type_t constInt = intRange(0, 1).createPrefix(CONSTANT);
    const type_t plainInt = intRange(0, 1);
    frame_t constParams = frame_t::createFrame();
    constParams.addSymbol("n", constInt, position_t());
    frame_t plainParams = frame_t::createFrame();
    plainParams.addSymbol("m", plainInt, position_t());
    // An instance is neither constant nor non-constant by itself, but a process set built from it
    // answers by its first parameter. A set without parameters counts as non-constant.
    const type_t constInstance = type_t::createInstance(constParams);

    struct Case {
        const char* name;
        type_t type;
        bool constant;
        bool nonConstant;
    };
    const Case cases[] = {
        {"empty record", type_t::createRecord({}, {}), true, true},
        {"const fields", type_t::createRecord({constInt, constInt}, {"a", "b"}), true, false},
        {"plain fields", type_t::createRecord({plainInt}, {"a"}), false, true},
        {"mixed fields", type_t::createRecord({constInt, plainInt}, {"a", "b"}), false, false},
        {"const record", type_t::createRecord({plainInt}, {"a"}).createPrefix(CONSTANT), true, false},
        {"process", type_t::createProcess(plainParams), false, false},
        {"function", type_t::createFunction(prim(VOID_TYPE), {}, {}), false, false},
        {"instance", constInstance, false, false},
        {"process set, const first", type_t::createProcessSet(constInstance), true, false},
        {"process set, plain first", type_t::createProcessSet(type_t::createInstance(plainParams)), false,
         true},
        {"process set, childless", type_t::createProcessSet(type_t::createInstance(frame_t::createFrame())),
         false, true},
        {"array of const", type_t::createArray(constInt, sizeOf(2)), true, false},
        {"label of const", constInt.createLabel("T"), true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.type.isConstant(), c.constant) << c.name;
        EXPECT_EQ(c.type.isNonConstant(), c.nonConstant) << c.name;
    }
}

// The label "a" occurs twice on purpose, to fix which of the equal labels a lookup returns.
TEST(Type, RecordWalkers) {
    const type_t record = type_t::createRecord({prim(INT), prim(BOOL), prim(CLOCK)}, {"a", "b", "a"});
    const type_t ranged = type_t::createRange(record, num(0), num(1));
    // findIndexOf looks through the range, getRecordSize does not.
    EXPECT_EQ(ranged.findIndexOf("b"), 1);
    EXPECT_EQ(ranged.findIndexOf("a"), 0); // first of two equal labels
    EXPECT_EQ(ranged.findIndexOf("z"), -1);
    EXPECT_EQ(ranged.getRecordSize(), 3u); // the range's own children
    // Prefixes and labels are looked through when counting fields, so both wrappers leave the
    // count of the record unchanged.
    EXPECT_EQ(record.createPrefix(CONSTANT).createLabel("R").getRecordSize(), 3u);
    EXPECT_EQ(record.createLabel("R").getRecordLabel(1), "b");
    // A type without fields answers with a fixed text, so even a huge index must not be used to
    // reach a child.
    EXPECT_EQ(prim(INT).getRecordLabel(0x7fffffff), "location");

    // As with arrays, the constant prefix of the record passes to the field taken out of it, as a
    // new node over the shared field type.
    const type_t constRecord = record.createPrefix(CONSTANT);
    const type_t field = constRecord.getSub(1);
    EXPECT_EQ(field.getKind(), CONSTANT);
    EXPECT_EQ(field[0], record[1]);
    EXPECT_EQ(record.getSub(2), record[2]);
    // A reference is dropped by getSub, a prefix under it is kept.
    EXPECT_EQ(record.createPrefix(REF).getSub(0), record[0]);
}

// Children follow the order of the frame's symbols and take their names as labels. A function puts
// its return type first under an empty label, so parameter i is child i + 1.
TEST(Type, FactoriesLayOutChildren) {
    frame_t params = frame_t::createFrame();
    params.addSymbol("p", prim(INT), position_t());
    params.addSymbol("q", prim(BOOL), position_t());
    const type_t process = type_t::createProcess(params, position_t(3, 4));
    ASSERT_EQ(process.size(), 2u);
    EXPECT_EQ(process.getLabel(1), "q");
    EXPECT_EQ(process[1].getKind(), BOOL);
    EXPECT_EQ(type_t::createLSCInstance(params).getKind(), LSC_INSTANCE);

    const type_t function = type_t::createExternalFunction(prim(INT), {prim(DOUBLE)}, {"d"});
    EXPECT_EQ(function.getKind(), EXTERNAL_FUNCTION);
    ASSERT_EQ(function.size(), 2u);
    EXPECT_EQ(function.getLabel(0), "");
    EXPECT_EQ(function.getLabel(1), "d");

    const type_t set = type_t::createProcessSet(process);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0], process[0]); // child types are shared
    EXPECT_EQ(set.getLabel(0), "p");

    // Building a node directly from a kind and a child count leaves the children as null handles
    // to be filled in.
    const type_t bare(RECORD, position_t(), 2);
    EXPECT_EQ(bare.size(), 2u);
    EXPECT_EQ(bare[0], type_t());
}

// The name "from" appears both as a field label and as a type label, and just the latter may
// change. The whole tree is copied, so even the INT below the renamed label is a new node.
TEST(Type, RenameTouchesOnlyLabelNodes) {
    const type_t named = prim(INT).createLabel("from");
    const type_t record = type_t::createRecord({named, prim(BOOL)}, {"from", "other"});
    const type_t renamed = record.rename("from", "to");
    EXPECT_NE(renamed, record);
    EXPECT_EQ(renamed.getLabel(0), "from"); // field label unchanged
    EXPECT_EQ(renamed[0].getKind(), LABEL);
    EXPECT_EQ(renamed[0].getLabel(0), "to");
    EXPECT_EQ(named.getLabel(0), "from"); // the original is untouched
    EXPECT_EQ(renamed[0][0].getKind(), INT);
    EXPECT_NE(renamed[0][0], named[0]); // deep copy
    EXPECT_EQ(prim(INT).createLabel("else").rename("from", "to").getLabel(0), "else");
}

// The replaced symbol sits in the upper bound, under a prefix. Unlike rename, subst shares the
// parts it did not have to change, which the check on the lower bound proves.
TEST(Type, SubstReplacesSymbolsInBoundExpressions) {
    frame_t frame = frame_t::createFrame();
    symbol_t n = frame.addSymbol("N", prim(INT).createPrefix(CONSTANT), position_t());
    const expression_t upper = expression_t::createIdentifier(n);
    const type_t range = type_t::createRange(prim(INT), num(0), upper).createPrefix(CONSTANT);
    const type_t copy = range.subst(n, num(7));
    EXPECT_EQ(copy.getKind(), CONSTANT);
    EXPECT_EQ(copy.getRange().second.getKind(), CONSTANT);
    EXPECT_EQ(copy.getRange().second.getValue(), 7);
    EXPECT_EQ(copy.getRange().first, range.getRange().first); // untouched leaf is shared
    EXPECT_EQ(range.getRange().second, upper);                // the original keeps its bound
}

// Declaration syntax leaves out the bounds when they are exactly -32768..32767, but writes both as
// soon as one differs: -32768..10 gives "int[-32768,10]". Kinds without a keyword fall back to
// "type(n)" with their number.
TEST(Type, DeclarationText) {
    // A labelled size prints as its name, so the array below becomes "bool[R]" and not "bool[4]".
    const type_t size = intRange(0, 3).createLabel("R");
    struct Case {
        type_t type;
        const char* text;
    };
    const Case cases[] = {
        {intRange(-32768, 32767), "int"},
        {intRange(0, 5), "int[0,5]"},
        {intRange(-32768, 10), "int[-32768,10]"},
        {intRange(-32768, 32767).createPrefix(CONSTANT), "const int"},
        {type_t::createTypeDef("T", intRange(0, 5)), "typedef int[0,5] T"},
        {type_t::createArray(intRange(-32768, 32767), sizeOf(4)), "int[4]"},
        {type_t::createArray(prim(BOOL), size), "bool[R]"},
        {prim(CHANNEL).createPrefix(URGENT), "urgent chan"},
        {prim(LOCATION), "type(159)"},
        {prim(CLOCK).createPrefix(HYBRID), "type(182) clock"},
        {type_t::createRecord({prim(INT), prim(BOOL)}, {"a", "b"}), "struct a:int b:bool"},
        {prim(UNKNOWN), "unknown"},
        {intRange(0, 5)[1], ""}, // a node with an expression
    };
    for (const Case& c : cases) EXPECT_EQ(c.type.toDeclaration(), c.text);
}

// The parenthesised form shows the tree as it is built. The full integer range, which
// toDeclaration shortens to "int", keeps its range node and its quoted bounds here.
TEST(Type, Text) {
    struct Case {
        type_t type;
        const char* text;
    };
    const Case cases[] = {
        {intRange(-32768, 32767), "(range (int) \"-32768\" \"32767\")"},
        {prim(CHANNEL).createPrefix(BROADCAST), "(broadcast (channel))"},
        {type_t::createRecord({prim(INT)}, {"f"}), "(struct f:(int))"},
        {prim(DOUBLE).createPrefix(HYBRID), "(type(182) (double))"},
        {prim(INVARIANT_WITH_RATE), "(type(164))"},
        {prim(PROCESSVAR), "(PROCESSVAR)"},
        {type_t::createTypeDef("T", prim(BOOL)), "(def T:(bool))"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.type.str(), c.text);
}

} // namespace
