// Value ranges of types and expressions, and the variable indices expressions designate, read and write.

#include "common/exceptions.h"
#include "model/typeexception.h"
#include "tests/compiler/compiler_fixture.h"
#include "vm/compile_error.h"

namespace kavrel::test {
namespace {

using namespace ZOLT;

// Checks the interval and index arithmetic of the expression analyser. RangesFixture parses a
// document, then places the global symbols at fixed variable indices, so that expected sets can be
// written as plain numbers. The ValueRanges tests ask for the lowest and highest value an
// expression can take; the IndexSets tests ask which variable indices it may designate, read or
// write, collected as merged intervals. Both groups meet at subscripts, where the range of the
// subscript decides which elements are selected. Many cases are rows of a table, run in a loop
// against one fixture.
constexpr int32_t MIN32 = std::numeric_limits<int32_t>::min();
constexpr int32_t MAX32 = std::numeric_limits<int32_t>::max();

// The ranges fixture with the layout set by hand: K's four constants are System variables 0 to 3, arr
// starts at 100 and ra (records of three ints) at 100 too, over index range [0, 9] each.
struct RangesFixture : CompilerFixture {
    RangesFixture() : CompilerFixture(readFixture("ranges.xml")) {
        Symbol* k = global("K");
        // The offset has to be taken before the loop below, because each added constant lengthens
        // the variable list. Taken afterwards, it would point past K's values instead of at the
        // first one.
        k->setOffset(static_cast<int32_t>(compiler->system->variables.size()));
        for (int32_t v : {1, 5, -2, 7}) compiler->system->addConstantVariable(v, false);
        setArray(k, 0, 3, 1);
        Symbol* arr = global("arr");
        arr->setOffset(100);
        setArray(arr, 0, 9, 1);
        Symbol* ra = global("ra");
        ra->setOffset(100);
        setArray(ra, 0, 9, 3);
        // Field offsets count from the start of a record, not from the start of the array. The
        // second field gets offset 1, so in ra[2] it lies at 100 + 2 * 3 + 1 = 107.
        int32_t field = 0;
        for (Symbol* c = ra->getFirstChild()->getFirstChild().get(); c; c = c->getNextSibling().get()) {
            c->offset = field++;
            c->size = 1;
        }
        // The scalars are numbered in list order, which fixes the numbers expected further down: i
        // is 200, b 201, x 202, y 203, z 204, idx 205. Reordering or inserting a name shifts those
        // expectations. Starting at 200 keeps them clear of arr (100 to 109) and ra (100 to 129).
        int32_t next = 200;
        for (const char* name : {"i", "b", "x", "y", "z", "idx", "k12", "s2", "s3", "s4", "big", "c"}) {
            global(name)->setOffset(next++);
            global(name)->size = 1;
        }
    }

    // Bounds are inclusive, so the element count is upper - lower + 1: ra gets 3 * (9 - 0 + 1) =
    // 30 cells. The element size is stored on the array's first child and acts as the stride when
    // a subscript is turned into an index.
    static void setArray(Symbol* array, int32_t lower, int32_t upper, int32_t elementSize) {
        array->arrayLower = lower;
        array->arrayUpper = upper;
        array->getFirstChild()->size = elementSize;
        array->size = elementSize * (upper - lower + 1);
    }

    ExpressionAnalyser& analyser() { return compiler->getAnalyser(); }
    ValueRange range(const std::string& text) { return analyser().getRange(parse(text)); }
    // Gives whole designated objects, every cell of a record included, whereas
    // collectPossibleIndex yields just the index at which each object starts.
    IntervalSet<int32_t> cells(const std::string& text) { return analyser().getPossibleCells(parse(text)); }
    // Collects into a fresh set, since the analyser adds to the set it is handed, and returns the
    // members as ascending comma-separated text that a table row can hold as a literal.
    std::string reads(const std::string& text) {
        IntervalSet<int32_t> set;
        analyser().collectReads(parse(text), set);
        return listMembers(set);
    }
    std::string writes(const std::string& text) {
        IntervalSet<int32_t> set;
        analyser().collectWrites(parse(text), set);
        return listMembers(set);
    }
};

TEST(ValueRanges, TypesAndExpressions) {
    RangesFixture f;
    struct Case {
        const char* text;
        ValueRange expected;
    };
    // The expected bounds rest on the declared ranges, such as 0 to 5 for x and -2 to 3 for y: x -
    // y runs from 0 - 3 = -3 to 5 + 2 = 7. K[k12] looks at the constants a subscript can reach,
    // here 5 and -2. An assignment intersects the assigned range with the target's, so x += 1
    // turns 1 to 6 into 1 to 5, and x = 7 gives the crossed pair 7, 5, meaning that no value fits.
    const Case cases[] = {
        {"i", {-32768, 32767}},
        {"b", {0, 1}},
        {"x", {0, 5}},
        {"x + 1", {1, 6}},
        {"x * -1", {-5, 0}},
        {"x / y", {-5, 5}},
        {"x - y", {-3, 7}},
        {"x % 3", {0, 3}},
        {"7 % 3", {1, 1}},
        {"-x", {-5, 0}},
        {"K[idx]", {-2, 7}},
        {"K[k12]", {-2, 5}},
        {"K[1]", {5, 5}},
        {"1 || b", {1, 1}},
        {"b || 0", {0, 1}},
        {"0 || 0", {0, 0}},
        {"b && 0", {0, 0}},
        {"1 && b", {0, 1}},
        {"1 && 1", {1, 1}},
        {"x > 3 ? 1 : 2", {1, 2}},
        {"z > 3 ? 1 : 2", {1, 1}},
        {"z < 3 ? 1 : 2", {2, 2}},
        {"sum (q : int[0,2]) 1", {2, 3}},
        {"sum (q : int[0,2]) -1", {-3, -2}},
        {"sum (q : int[2,1]) 1", {0, 0}},
        {"sum (q : int[0,3]) K[q]", {10, 11}},
        {"x = 7", {7, 5}},
        {"x += 1", {1, 5}},
        {"x++", {0, 5}},
        {"++x", {1, 6}},
        {"--x", {-1, 4}},
        {"!b", {0, 1}},
        {"!0", {1, 1}},
        {"!x", {0, 1}},
        {"!z", {0, 0}},
        {"x < 6", {1, 1}},
        {"z <= 3", {0, 0}},
        {"x == y", {0, 1}},
        {"z == y", {0, 0}},
        {"3 == 3", {1, 1}},
        {"z != y", {1, 1}},
        {"x >= y", {0, 1}},
        {"z > y", {1, 1}},
        {"x <? y", {-2, 3}},
        {"x >? y", {0, 5}},
        {"abs(y)", {0, 3}},
        {"fabs(2.5) > 1.0", {0, 1}},
        {"g(3)", {-32768, 32767}},
        {"c", {MIN32, MAX32}},
    };
    for (const Case& c : cases) {
        const ValueRange r = f.range(c.text);
        // The bounds are compared one by one, so a failure tells which side is off and names the
        // expression.
        EXPECT_EQ(r.lower, c.expected.lower) << c.text;
        EXPECT_EQ(r.upper, c.expected.upper) << c.text;
    }
}

TEST(ValueRanges, DivisionCases) {
    RangesFixture f;
    auto& a = f.analyser();
    auto constant = [](int32_t v) { return expression_t::createConstant(v); };
    auto ranged = [&](int32_t lo, int32_t hi) {
        // A conditional over an unknown condition ranges over both of its constant branches.
        return expression_t::createTernary(INLINE_IF, f.parse("b"), constant(lo), constant(hi));
    };
    struct Case {
        int32_t a, b, c, d;
        ValueRange expected;
    };
    // Division truncates toward zero, and the extremes come from the ends of the divisor range: 4
    // / 3 = 1 and 9 / 2 = 4 in the first row. Where zero is one end of the divisor, the nearest
    // nonzero value takes its place, so 0 to 3 acts like 1 to 3 and gives 4 / 3 = 1 up to 9 / 1 =
    // 9. With zero inside, both -1 and 1 are possible divisors, hence -9 to 9. MIN32 / -1 would be
    // 2147483648, one more than MAX32.
    const Case cases[] = {
        {4, 9, 2, 3, {1, 4}},                   // divisor positive
        {4, 9, -3, -2, {-4, -1}},               // divisor negative
        {4, 9, 0, 0, {-9, 9}},                  // only zero
        {4, 9, 0, 3, {1, 9}},                   // zero below
        {4, 9, -3, 0, {-9, -1}},                // zero above
        {4, 9, -2, 3, {-9, 9}},                 // zero inside
        {MIN32, MIN32, -1, -1, {MIN32, MAX32}}, // leaves 32 bits
    };
    for (const Case& c : cases) {
        const ValueRange r = a.rangeOfBinary(ranged(c.a, c.b), DIV, ranged(c.c, c.d));
        EXPECT_EQ(r, c.expected) << c.a << ".." << c.b << " / " << c.c << ".." << c.d;
    }
    // The remainder of two single values by zero is not computed; INT_MIN % -1 does not trap.
    EXPECT_EQ(a.rangeOfBinary(constant(5), MOD, constant(0)), (ValueRange{MIN32, MAX32}));
    EXPECT_EQ(a.rangeOfBinary(constant(MIN32), MOD, constant(-1)), (ValueRange{0, 0}));
    // For operands that are not single values the remainder is bounded rather than computed: the
    // largest divisor, 4, limits the negative side to -4, while the dividend's own upper end, 2,
    // limits the positive side.
    EXPECT_EQ(a.rangeOfBinary(ranged(-9, 2), MOD, ranged(2, 4)), (ValueRange{-4, 2}));
}

TEST(ValueRanges, BoundsThatLeave32BitsWidenToEveryValue) {
    RangesFixture f;
    EXPECT_EQ(f.range("big + 1"), (ValueRange{MIN32, MAX32}));
    EXPECT_EQ(f.range("big * 2"), (ValueRange{MIN32, MAX32}));
    // The smallest value is spelled as a subtraction because 2147483648 does not fit a 32-bit
    // literal. Negating it gives exactly that number, one above MAX32, so the result widens.
    EXPECT_EQ(f.range("-(-2147483647 - 1)"), (ValueRange{MIN32, MAX32}));
    // The counterpart that stays inside 32 bits: big starts at 0 and reaches MAX32, so both bounds
    // move down by one and nothing widens.
    EXPECT_EQ(f.range("big - 1"), (ValueRange{-1, MAX32 - 1}));
}

TEST(ValueRanges, BitwiseOperatorsCoverEveryResult) {
    RangesFixture f;
    auto& a = f.analyser();
    auto constant = [](int32_t v) { return expression_t::createConstant(v); };
    // rangeOfBinary takes expressions, not ranges, so an operand with chosen bounds has to be
    // built as a conditional whose branches are the two bounds. Equal bounds give a single value.
    auto ranged = [&](int32_t lo, int32_t hi) {
        return expression_t::createTernary(INLINE_IF, f.parse("b"), constant(lo), constant(hi));
    };
    struct Case {
        int32_t a, b;
        kind_t kind;
        int32_t c, d;
        ValueRange expected;
    };
    // For nonnegative operands the upper bound of an AND is filled up to all ones below the next
    // power of two, so 4 gives 7. Shift bounds combine opposite or equal ends: 1 << 1 = 2 and 2 <<
    // 3 = 16 for the left shift, 16 >> 2 = 4 and 32 >> 1 = 16 for the right shift.
    const Case cases[] = {
        {0, 4, BIT_AND, 0, 4, {0, 7}}, // 4 & 4 = 4: a power of two is included
        {0, 0, BIT_AND, 0, 0, {0, 0}}, // M = 0
        {0, 3, BIT_OR, 0, 3, {0, 3}},        {-3, -1, BIT_AND, -2, -1, {-4, 0}}, // -3 & -2 = -4
        {-3, 2, BIT_OR, 0, 3, {-3, 0}},      {0, 1, BIT_XOR, -1, -1, {-2, 1}},   // 1 ^ -1 = -2
        {-4, -1, BIT_XOR, -4, -1, {-7, 0}},  {1, 2, BIT_LSHIFT, 1, 3, {2, 16}},
        {16, 32, BIT_RSHIFT, 1, 2, {4, 16}}, {-16, -16, BIT_LSHIFT, 1, 1, {-32, -32}},
    };
    for (const Case& c : cases) {
        const ValueRange r = a.rangeOfBinary(ranged(c.a, c.b), c.kind, ranged(c.c, c.d));
        EXPECT_EQ(r, c.expected) << c.a << ".." << c.b << " op" << c.kind << " " << c.c << ".." << c.d;
    }
}

TEST(ValueRanges, ExpressionsWithoutARangeAreRefused) {
    RangesFixture f;
    auto& a = f.analyser();
    try {
        // Uses the overload that takes a type. Its message has a different prefix from the one for
        // expressions, which is why the two texts are checked separately.
        a.getRange(type_t::createPrimitive(SCALAR));
        ADD_FAILURE() << "no error";
    } catch (const UndefinedRangeException& e) {
        EXPECT_STREQ(e.what(), "ExpressionAnalyser::getRange(type_t): (scalar)");
    }
    const expression_t forall = f.parse("forall (q : int[0,2]) x > q");
    try {
        a.getRange(forall);
        ADD_FAILURE() << "no error";
    } catch (const UndefinedRangeException& e) {
        EXPECT_EQ(std::string(e.what()), "getRange: " + forall.str());
    }
    const expression_t exists = f.parse("exists (q : int[0,2]) x > q");
    EXPECT_THROW(a.getRange(exists), UndefinedRangeException);
    try {
        // The operator is refused although both operands have ranges of their own. The message
        // lists the two operands and leaves out the operator.
        a.rangeOfBinary(f.parse("x"), POW, f.parse("y"));
        ADD_FAILURE() << "no error";
    } catch (const UndefinedRangeException& e) {
        EXPECT_STREQ(e.what(), "rangeOfBinary: x y");
    }
}

TEST(ValueRanges, DeclaredRangeOfAConstantEntryNeedsConstantVariables) {
    RangesFixture f;
    // K's first element now designates a state variable.
    f.compiler->system->variables[0] = f.compiler->system->addStateVariable("s", 0, 1, 0, false);
    try {
        // The range of a constant array element is read from the values behind its indices, so
        // finding a variable without a fixed value there raises an internal error instead of
        // falling back to the element type.
        f.range("K[0]");
        ADD_FAILURE() << "no error";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Problem in getDeclaredRange(). Please report this.");
    }
}

TEST(ValueRanges, SelectionWithoutARecordEntryIsATypeError) {
    RangesFixture f;
    // ra[0].fb with the scope moved where ra has no entry.
    const expression_t selection = f.parse("ra[0].fb");
    // The local handle has to outlive the lookups below, since setScope is given a bare pointer.
    SymbolPtr empty = Symbol::create();
    f.compiler->setScope(empty.get());
    try {
        f.analyser().lookupEntry(selection);
        ADD_FAILURE() << "no error";
    } catch (const TypeException& e) {
        EXPECT_EQ(std::string(e.what()), "$Invalid_type " + selection.str());
    }
    // An identifier without an entry is looked up as nothing and ranged by its type.
    EXPECT_EQ(f.analyser().lookupEntry(f.parse("x")), nullptr);
    EXPECT_EQ(f.range("x"), (ValueRange{0, 5}));
}

TEST(IndexSets, InsertAndUniteMergeOverlappingAndTouchingIntervals) {
    IntervalSet<int32_t> set;
    addInterval(set, 1, 3);
    // 3 and 4 are neighbouring integers with nothing between them, so the two intervals become one
    // even though they share no member.
    addInterval(set, 4, 6);
    EXPECT_EQ(set, (IntervalSet<int32_t>{{1, 6}}));
    // A lower bound above the upper one denotes an empty interval and must leave the set as it
    // was.
    addInterval(set, 5, 4);
    EXPECT_EQ(set, (IntervalSet<int32_t>{{1, 6}}));
    addInterval(set, 9, 9);
    IntervalSet<int32_t> other{{7, 7}, {12, 20}};
    // 7 touches 1 to 6 and extends it to 7, while 9 stays separate because 8 is in neither set.
    unionIntervals(set, other);
    EXPECT_EQ(set, (IntervalSet<int32_t>{{1, 7}, {9, 9}, {12, 20}}));
    EXPECT_EQ(listMembers(IntervalSet<int32_t>{{2, 4}, {7, 7}}), "2,3,4,7");
    EXPECT_EQ(listMembers({}), "");
}

TEST(IndexSets, SubscriptsSelectElementsWithinBounds) {
    RangesFixture f;
    EXPECT_EQ(f.cells("arr[s2]"), (IntervalSet<int32_t>{{102, 104}}));
    IntervalSet<int32_t> starts;
    // The set receives start indices and the returned symbol describes one element, so the caller
    // can widen each start by the size: 100 + 3 * 2 = 106, then 109 and 112. With size 3 the last
    // record ends at 114, which yields the unbroken 106 to 114 in the next check, while selecting
    // a field breaks it up again.
    Symbol* element = f.analyser().collectPossibleIndex(f.parse("ra[s2]"), starts);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->size, 3);
    EXPECT_EQ(listMembers(starts), "106,109,112");
    EXPECT_EQ(f.cells("ra[s2]"), (IntervalSet<int32_t>{{106, 114}}));
    EXPECT_EQ(f.cells("ra[s2].fb"), (IntervalSet<int32_t>{{107, 107}, {110, 110}, {113, 113}}));
    EXPECT_EQ(f.cells("ra[3]"), (IntervalSet<int32_t>{{109, 111}}));
    EXPECT_EQ(f.cells("arr[s4]"), (IntervalSet<int32_t>{{105, 109}}));
    EXPECT_EQ(f.cells("b ? x : y"), (IntervalSet<int32_t>{{202, 203}}));
    EXPECT_EQ(f.cells("x + 1"), (IntervalSet<int32_t>{}));

    const expression_t outside = f.parse("arr[s3]");
    try {
        f.analyser().getPossibleCells(outside);
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "Array index out of bounds");
        // The error points at the subscript, operand 1, rather than at the whole array expression.
        EXPECT_EQ(e.position, outside[1].getPosition());
    }
}

TEST(IndexSets, ReadAndWriteSets) {
    RangesFixture f;
    struct Case {
        const char* text;
        const char* reads;
        const char* writes;
    };
    // A subscript on the left of an assignment is itself read: arr[idx] = 1 reads idx at 205 and,
    // as idx spans 0 to 3, may write 100 to 103. A quantifier's bound variable has no index of its
    // own, but its range selects the elements, so q from 2 to 4 reads 102 to 104.
    const Case cases[] = {
        {"x++", "202", "202"},
        {"x = y", "203", "202"},
        {"x += y", "203", "202"},
        {"arr[idx] = 1", "205", "100,101,102,103"},
        {"x + y * i", "200,202,203", ""},
        {"b ? x : y", "201", ""},
        {"x > 3 && y < 2", "202,203", ""},
        {"forall (q : int[2,4]) arr[q] > 0", "102,103,104", ""},
        {"g(x)", "202", ""},
        {"c", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.reads(c.text), c.reads) << c.text;
        EXPECT_EQ(f.writes(c.text), c.writes) << c.text;
    }
    // Update lists are comma expressions.
    const expression_t comma = expression_t::createBinary(COMMA, f.parse("x = 1"), f.parse("y = z"),
                                                          position_t(), f.parse("y").getType());
    IntervalSet<int32_t> set;
    f.analyser().collectWrites(comma, set);
    EXPECT_EQ(listMembers(set), "202,203");
    // collectReads adds to what is already there, so the writes gathered above would otherwise
    // show up among the reads.
    set.clear();
    f.analyser().collectReads(comma, set);
    EXPECT_EQ(listMembers(set), "204");
    // A comma expression takes the range of its last operand. For y = z that is the larger lower
    // bound, z's 4, with the smaller upper bound, y's 3, so the pair is crossed. The designated
    // cell is likewise that of the last target, y.
    EXPECT_EQ(f.analyser().getRange(comma), (ValueRange{4, 3}));
    EXPECT_EQ(f.cells("y"), f.analyser().getPossibleCells(comma));
}

TEST(IndexSets, CallsUseTheFunctionTable) {
    RangesFixture f;
    // A function missing from the table reads and writes nothing.
    EXPECT_TRUE(f.compiler->getFunctionReads("nothing").empty());
    EXPECT_TRUE(f.compiler->getFunctionWrites("nothing").empty());
    // An entry holds the read set first and the write set second. The call's reads join the
    // table's 7 and 8 with 202, the index of the argument x.
    f.compiler->functionEffects["g"] = {{{7, 8}}, {{9, 9}}};
    EXPECT_EQ(f.reads("g(x)"), "7,8,202");
    EXPECT_EQ(f.writes("g(x)"), "9");

    // A function of a process set member is keyed by the call's text up to its argument list, with
    // parentheses for brackets.
    Symbol* p = f.global("P");
    // The member is searched among the children of P's element symbol. An empty symbol is returned
    // when there is none, which the assertion below turns into a clear failure instead of a bad
    // frame index.
    const symbol_t fSymbol = [&] {
        for (Symbol* c = p->getFirstChild()->getFirstChild().get(); c; c = c->getNextSibling().get()) {
            if (c->name == "f") return c->getSymbol();
        }
        return symbol_t();
    }();
    ASSERT_NE(fSymbol, symbol_t());
    const type_t processType = type_t::createProcess(f.doc->processes.front().templ->frame);
    const expression_t member =
        expression_t::createBinary(ARRAY, expression_t::createIdentifier(f.doc->processes.front().uid),
                                   expression_t::createConstant(1), position_t(), processType);
    // The dot expression names the member by its position in the template's frame, so the symbol
    // must come from that same frame.
    const expression_t callee = expression_t::createDot(
        member, f.doc->processes.front().templ->frame.getIndexOf(fSymbol), position_t(), fSymbol.getType());
    const expression_t call =
        expression_t::createNary(FUNCALL, {callee}, position_t(), type_t::createPrimitive(VOID_TYPE));
    // The table key is derived from this text, P[1].f becoming P(1).f, so a change in how
    // expressions are printed would make the lookups below miss.
    ASSERT_EQ(call.str(), "P[1].f()");
    IntervalSet<int32_t> reads;
    // The table has no entry under this key yet, and a missing one adds nothing. The same call
    // finds 40 and 41 once the entry is stored.
    f.analyser().collectReads(call, reads);
    EXPECT_TRUE(reads.empty());
    f.compiler->functionEffects["P(1).f"] = {{{40, 41}}, {{42, 42}}};
    f.analyser().collectReads(call, reads);
    EXPECT_EQ(listMembers(reads), "40,41");
    // Writes of process functions are not looked up.
    IntervalSet<int32_t> writes;
    f.analyser().collectWrites(call, writes);
    EXPECT_TRUE(writes.empty());
}

TEST(IndexSets, KindsTheWalksDoNotHandleAreBugs) {
    RangesFixture f;
    const expression_t pow = expression_t::createBinary(POW, f.parse("x"), f.parse("y"));
    IntervalSet<int32_t> set;
    try {
        f.analyser().collectPossibleIndex(pow, set);
        ADD_FAILURE() << "no error";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Expression not supported (13)");
    }
    EXPECT_THROW(f.analyser().collectReads(pow, set), Bug);
    EXPECT_THROW(f.analyser().collectWrites(pow, set), Bug);
    // An index constant standing alone is refused as well, although it is accepted as the
    // expression bound to a reference parameter.
    EXPECT_THROW(f.analyser().collectReads(expression_t::createIndexConstant(3), set), Bug);
}

TEST(IndexSets, ReferencesNotBoundToArgumentsAreNotImplemented) {
    RangesFixture f;
    SymbolPtr scope = f.root().addChild("fn", type_t());
    frame_t frame = frame_t::createFrame();
    const symbol_t r = frame.addSymbol("r", type_t::createPrimitive(INT).createPrefix(REF), position_t());
    SymbolPtr entry = scope->addSymbol("r", r.getType(), nullptr);
    // Ties the scope entry to the symbol used by the identifier, so that looking up the identifier
    // in this scope finds the entry.
    entry->setSymbol(r);
    f.compiler->setScope(scope.get());
    IntervalSet<int32_t> set;
    const expression_t id = expression_t::createIdentifier(r);
    try {
        // The entry is a reference but is not yet marked as a parameter, so there is no binding to
        // follow and the walk stops with an internal error.
        f.analyser().collectPossibleIndex(id, set);
        ADD_FAILURE() << "no error";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Not Implemented: collectPossibleIndex");
    }
    // A reference parameter: bound to an index constant, to nothing, to a variable.
    entry->isParameter = true;
    entry->expression = expression_t::createIndexConstant(17);
    // With an index constant the set gets that index directly, and the parameter's own entry is
    // returned because the constant carries no symbol to describe the object.
    EXPECT_EQ(f.analyser().collectPossibleIndex(id, set), entry.get());
    EXPECT_EQ(set, (IntervalSet<int32_t>{{17, 17}}));
    entry->expression = expression_t();
    set.clear();
    EXPECT_EQ(f.analyser().collectPossibleIndex(id, set), entry.get());
    EXPECT_TRUE(set.empty());
    entry->expression = f.parse("x");
    // A binding to a variable is followed through, so the result is x's entry and index rather
    // than the parameter's. The set needs no clearing here, as the unbound case left it empty.
    EXPECT_EQ(f.analyser().collectPossibleIndex(id, set), f.global("x"));
    EXPECT_EQ(set, (IntervalSet<int32_t>{{202, 202}}));
}

} // namespace
} // namespace kavrel::test
