// Statements and their visitors: `returns`, printed layout, walk order of the default and expression
// walks, and the three collectors.
#include "model/collectors.h"
#include "model/document.h"
#include "model/statement.h"
#include "model/statementvisitor.h"
#include "tests/model/handle_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace ZOLT;
using kavrel::test::num;

namespace {

using StatementPtr = std::unique_ptr<Statement>;

// Expressions are labelled by their integer value so that a walk can be recorded as a list of numbers.
StatementPtr expr(int32_t value) {
    return std::make_unique<ExprStatement>(num(value));
}
// The value 0 carries no meaning here; it only makes this a return that has an expression. Cases
// that need a return without a value construct ReturnStatement directly.
StatementPtr ret() {
    return std::make_unique<ReturnStatement>(num(0));
}

// Builds any block-like statement from its children. The block type is named by the caller, while
// the extra constructor arguments are deduced, so block<SwitchStatement>(stats, num(0)) passes
// num(0) after the frame.
template <typename Block = BlockStatement, typename... Extra>
std::unique_ptr<Block> block(std::vector<StatementPtr> stats, Extra... extra) {
    // The frame is new and has no parent or symbols, so blocks made here contribute no variable
    // initialisers to an expression walk. Tests that need variables construct BlockStatement with
    // a frame of their own.
    auto result = std::make_unique<Block>(frame_t::createFrame(), extra...);
    // Each pointer is moved into the block in vector order, which leaves the vector holding only
    // null pointers.
    for (auto& statement : stats) result->push(std::move(statement));
    return result;
}

// A braced initialiser list can only copy its elements, and unique_ptr can't be copied, so the
// vector is filled by push_back instead.
std::vector<StatementPtr> list(StatementPtr a) {
    std::vector<StatementPtr> result;
    result.push_back(std::move(a));
    return result;
}
std::vector<StatementPtr> list(StatementPtr a, StatementPtr b) {
    std::vector<StatementPtr> result = list(std::move(a));
    result.push_back(std::move(b));
    return result;
}

// A block is judged by its last statement alone, an if needs both branches to return, and a
// do-while takes the answer of its body because that runs at least once. The while, for and ranged
// loops answer false even around a return, as their bodies may run zero times. Switch, case and
// default also answer false when their last statement returns, unlike a plain block.
TEST(Statement, ReturnsIsAStructuralJudgement) {
    struct Case {
        const char* what;
        // A factory rather than a finished statement: the table is filled from an initialiser
        // list, which copies its rows, and a move-only pointer couldn't be copied.
        std::function<StatementPtr()> make;
        bool returns;
    };
    const std::vector<Case> cases = {
        {"empty block", [] { return block({}); }, false},
        {"block ending in a return", [] { return block(list(expr(1), ret())); }, true},
        {"return followed by a statement", [] { return block(list(ret(), expr(1))); }, false},
        {"block ending in a block that returns", [] { return block(list(expr(1), block(list(ret())))); },
         true},
        {"if without else", [] { return std::make_unique<IfStatement>(num(1), ret(), nullptr); }, false},
        {"if whose else does not return",
         [] { return std::make_unique<IfStatement>(num(1), ret(), expr(2)); }, false},
        {"if whose then does not return",
         [] { return std::make_unique<IfStatement>(num(1), expr(2), ret()); }, false},
        {"if with both branches returning",
         [] { return std::make_unique<IfStatement>(num(1), ret(), ret()); }, true},
        {"do-while with a returning body", [] { return std::make_unique<DoWhileStatement>(ret(), num(1)); },
         true},
        {"do-while with a plain body", [] { return std::make_unique<DoWhileStatement>(expr(2), num(1)); },
         false},
        {"while", [] { return std::make_unique<WhileStatement>(num(1), ret()); }, false},
        {"for", [] { return std::make_unique<ForStatement>(num(1), num(2), num(3), ret()); }, false},
        {"ranged loop",
         [] {
             // The ranged loop gets its body by assignment after construction, not as a
             // constructor argument. An empty symbol is enough here because the expected answer
             // doesn't depend on the variable.
             auto loop = std::make_unique<IterationStatement>(frame_t::createFrame(), symbol_t());
             loop->body = ret();
             return loop;
         },
         false},
        {"switch ending in a return", [] { return block<SwitchStatement>(list(ret()), num(1)); }, false},
        {"case ending in a return", [] { return block<CaseStatement>(list(ret()), num(1)); }, false},
        {"default ending in a return", [] { return block<DefaultStatement>(list(ret())); }, false},
        {"return without value", [] { return std::make_unique<ReturnStatement>(); }, true},
        {"external body of a non-void function",
         [] { return std::make_unique<ExternalBlockStatement>(frame_t::createFrame(), nullptr, true); },
         true},
        {"external body of a void function",
         [] { return std::make_unique<ExternalBlockStatement>(frame_t::createFrame(), nullptr, false); },
         false},
        {"expression", [] { return expr(1); }, false},
        {"empty, break, continue",
         [] {
             return block(list(std::make_unique<BreakStatement>(), std::make_unique<ContinueStatement>()));
         },
         false},
    };
    for (const Case& c : cases) {
        // The temporary statement lives until the end of the full expression, so calling returns()
        // on it is valid.
        EXPECT_EQ(c.make()->returns(), c.returns) << c.what;
    }
}

TEST(Statement, PushPopAndBackHandOverOwnership) {
    BlockStatement body(frame_t::createFrame());
    body.push(expr(1));
    body.push(ret());
    // back() gives a plain pointer and ownership stays with the block. Keeping the address lets
    // the next check show that pop() hands over the very same object instead of a copy.
    Statement* last = body.back();
    StatementPtr popped = body.pop();
    EXPECT_EQ(popped.get(), last);
    ASSERT_EQ(body.stats.size(), 1u);
    // With the return popped, expr(1) is last and the answer turns false; pushing the return back
    // turns it true again. The result therefore follows the current contents of the block.
    EXPECT_FALSE(body.returns());
    body.push(std::move(popped));
    EXPECT_TRUE(body.returns());
}

TEST(Statement, PrintedLayout) {
    struct Case {
        const char* what;
        std::function<StatementPtr()> make;
        // Passed to str() as the prefix for the statement. Nested bodies add one tab to it, so the
        // prefix " " gives " \t2;" for a statement inside a loop.
        const char* indent;
        std::string text;
    };
    // A block ends each child's text with a newline, while a simple statement adds none itself. In
    // the nested case the inner block yields "1;\n", the outer block adds its own newline to make
    // "1;\n\n", and "2;\n" follows. The same rule explains why an empty statement still leaves a
    // line.
    const std::vector<Case> cases = {
        {"empty statement ignores the indent", [] { return std::make_unique<EmptyStatement>(); }, "\t", ""},
        {"return without value", [] { return std::make_unique<ReturnStatement>(); }, "  ", "  return ;"},
        {"break and continue in a block",
         [] {
             return block(list(std::make_unique<BreakStatement>(), std::make_unique<ContinueStatement>()));
         },
         "\t", "\tbreak;\n\tcontinue;\n"},
        {"empty statement in a block leaves an empty line",
         [] { return block(list(expr(1), std::make_unique<EmptyStatement>())); }, "", "1;\n\n"},
        {"nested block: same prefix, no braces, one more empty line",
         [] { return block(list(block(list(expr(1))), expr(2))); }, "", "1;\n\n2;\n"},
        {"assert", [] { return std::make_unique<AssertStatement>(num(3)); }, "", "assert(3);"},
        {"for with empty parts and a single-statement body",
         [] { return std::make_unique<ForStatement>(expression_t(), num(1), expression_t(), expr(2)); }, " ",
         " for (; 1; )\n{\n \t2;}"},
        {"while with a block body",
         [] { return std::make_unique<WhileStatement>(num(1), block(list(expr(2)))); }, " ",
         " while(1)\n {\n \t2;\n }"},
        {"if with else",
         [] { return std::make_unique<IfStatement>(num(1), block(list(expr(2))), block(list(expr(3)))); }, "",
         "if (1)\n{\n\t2;\n}else {\n\t3;\n}"},
        {"do-while reads back as a do-while",
         [] { return std::make_unique<DoWhileStatement>(block(list(expr(2))), num(1)); }, "",
         "do {\n\t2;\n} while (1);"},
        {"switch with case and default",
         [] {
             // Each label is indented by one tab and its statements by two. The case text already
             // ends in a newline after "2;", and the switch adds another because the case is one
             // of its children, which gives the empty line before "default:".
             return block<SwitchStatement>(
                 list(block<CaseStatement>(list(expr(2)), num(1)), block<DefaultStatement>(list(expr(3)))),
                 num(0));
         },
         "", "switch(0)\n{\n\tcase 1:\n\t\t2;\n\n\tdefault:\n\t\t3;\n\n}"},
        {"external body prints as an empty block",
         [] { return std::make_unique<ExternalBlockStatement>(frame_t::createFrame(), nullptr, true); }, "",
         ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.make()->str(c.indent), c.text) << c.what;
    }
}

TEST(Statement, RangedLoopPrintsTheTypeNameOfItsVariable) {
    frame_t scope = frame_t::createFrame();
    // The type is an int labelled "id_t" and then wrapped in a CONSTANT prefix. The expected text
    // shows only the label, so printing has to see through the prefix and must not go on down to
    // the int.
    const type_t named = type_t::createPrimitive(INT).createLabel("id_t").createPrefix(CONSTANT);
    auto loop = std::make_unique<IterationStatement>(scope, scope.addSymbol("i", named, position_t()));
    loop->body = block(list(expr(1)));
    EXPECT_EQ(loop->str(""), "for (i : id_t)\n{\n\t1;\n}");
}

// Records the walk: each expression by its value (-1 for an empty one), each statement reaching the
// fallback by a letter.
class Recorder : public ExpressionVisitor {
public:
    std::vector<int32_t> seen;
    // The emptiness test comes first so that no integer value is asked of an empty expression. The
    // marker -1 stays unambiguous as long as the labels used in the tests are not negative.
    void visitExpression(expression_t e) override { seen.push_back(e.empty() ? -1 : e.getIntValue()); }
};

// A function body declaring variables the way the statement builder does: records in the function, symbols
// in the block frames.
struct Body {
    Document document;
    function_t function;
    std::unique_ptr<BlockStatement> body;

    // Makes a child frame of the parent and declares the variables in the given order, each
    // through the document so that it gets a record in the function as well as a symbol in the
    // frame. An empty init expression declares a variable without an initialiser.
    frame_t frameWith(const frame_t& parent, std::vector<std::pair<std::string, expression_t>> variables) {
        frame_t frame = frame_t::createFrame(parent);
        for (auto& [name, init] : variables) {
            document.addVariableToFunction(&function, frame, type_t::createPrimitive(INT), name, init,
                                           position_t());
        }
        return frame;
    }
};

TEST(StatementVisitor, ExpressionWalkOrder) {
    Body f;
    frame_t outer = frame_t::createFrame();
    outer.addSymbol("parameter", type_t::createPrimitive(INT), position_t()); // no record: passed over
    // These two variables supply the first entries of the expected list: 1 for a, then -1 for b.
    // The symbol added before them yields no entry.
    for (auto& [name, init] : std::vector<std::pair<std::string, expression_t>>{{"a", num(1)}, {"b", {}}}) {
        f.document.addVariableToFunction(&f.function, outer, type_t::createPrimitive(INT), name, init,
                                         position_t());
    }
    auto body = std::make_unique<BlockStatement>(outer);
    body->push(expr(2));
    // The inner block has outer as its parent, yet only its own variable is reported on entry: 3
    // for c, then 4 for the return. The initialisers of a and b do not appear a second time.
    auto inner = std::make_unique<BlockStatement>(f.frameWith(outer, {{"c", num(3)}}));
    inner->push(std::make_unique<ReturnStatement>(num(4)));
    body->push(std::move(inner));
    // All three header parts are recorded before the body, giving 5, 6, 7, 8, although at run time
    // the step would come after the body.
    body->push(std::make_unique<ForStatement>(num(5), num(6), num(7), expr(8)));
    body->push(std::make_unique<WhileStatement>(num(9), expr(10)));
    // The constructor takes the body first and the condition second. The labels are numbered by
    // visit order, so the condition is 11 and the body 12.
    body->push(std::make_unique<DoWhileStatement>(expr(12), num(11)));
    body->push(std::make_unique<IfStatement>(num(13), expr(14), expr(15)));
    // The loop variable has no initialiser, so reporting it would put a -1 between 15 and 16. The
    // expected list has none there.
    frame_t loopScope = f.frameWith(outer, {{"i", {}}});
    // Index 0 is the variable just declared, the only symbol added to this frame.
    auto loop = std::make_unique<IterationStatement>(loopScope, loopScope[0]);
    loop->body = expr(16);
    body->push(std::move(loop));
    // The switch value 17 comes first, then the case label 18 and its body 19. The default has no
    // expression of its own, so its assert follows directly as 20.
    body->push(block<SwitchStatement>(
        list(block<CaseStatement>(list(expr(19)), num(18)),
             block<DefaultStatement>(list(std::make_unique<AssertStatement>(num(20))))),
        num(17)));
    // A return without a value is still visited with an empty expression, which is the final -1 in
    // the expected list.
    body->push(std::make_unique<ReturnStatement>());

    Recorder recorder;
    EXPECT_EQ(body->accept(&recorder), 0);
    // Block initialisers first (an uninitialised variable as an empty expression), a nested block's when it
    // is reached, headers before bodies (a do-while's condition too), the ranged loop's variable never.
    const std::vector<int32_t> expected = {1,  -1, 2,  3,  4,  5,  6,  7,  8,  9,  10,
                                           11, 12, 13, 14, 15, 16, 17, 18, 19, 20, -1};
    EXPECT_EQ(recorder.seen, expected);
}

// Numbers the statements that reach the fallback, 1, 2, ... and returns the number.
class Counter : public AbstractStatementVisitor {
public:
    int32_t count = 0;
    // Incrementing before returning makes each result the position of the statement in the walk,
    // so the value that accept() gives back tells which visit came last.
    int32_t visitStatement(Statement*) override { return ++count; }
};

// Only statements that reach the fallback are counted; the blocks, ifs and loops around them add
// nothing themselves. For an if with an else, the then branch returns 1 and the else branch 2, and
// accept() gives 2. Where nothing is visited the result is 0.
TEST(StatementVisitor, DefaultWalkReturnsTheLastResult) {
    struct Case {
        const char* what;
        std::function<StatementPtr()> make;
        int32_t result;
        int32_t visited;
    };
    const std::vector<Case> cases = {
        {"empty block", [] { return block({}); }, 0, 0},
        {"block", [] { return block(list(expr(1), std::make_unique<BreakStatement>())); }, 2, 2},
        {"if without else", [] { return std::make_unique<IfStatement>(num(1), expr(2), nullptr); }, 1, 1},
        {"if with else", [] { return std::make_unique<IfStatement>(num(1), expr(2), ret()); }, 2, 2},
        {"loop body", [] { return std::make_unique<WhileStatement>(num(1), block(list(expr(2), ret()))); }, 2,
         2},
        {"switch as a block",
         [] { return block<SwitchStatement>(list(block<CaseStatement>(list(ret()), num(1))), num(0)); }, 1,
         1},
        {"external body",
         [] { return std::make_unique<ExternalBlockStatement>(frame_t::createFrame(), nullptr, true); }, 0,
         0},
    };
    for (const Case& c : cases) {
        // A new counter for each row, since the count keeps growing across walks and would shift
        // the results of later rows.
        Counter counter;
        EXPECT_EQ(c.make()->accept(&counter), c.result) << c.what;
        EXPECT_EQ(counter.count, c.visited) << c.what;
    }
}

// Overriding visitBlockStatement redirects switch, case and default as well, in both walks.
template <typename Base> class BlockCounter : public Base {
public:
    int32_t blocks = 0;
    // Returns without descending into the children, so a switch that contains a case still counts
    // as one block. The value 42 is merely recognisable: finding it in the result of accept()
    // shows that the override's return value is passed on.
    int32_t visitBlockStatement(BlockStatement*) override {
        ++blocks;
        return 42;
    }
};

class ExpressionBlockCounter : public BlockCounter<ExpressionVisitor> {
public:
    // Header expressions such as the switch value are discarded, because this class is only used
    // to count blocks.
    void visitExpression(expression_t) override {}
};

TEST(StatementVisitor, BlockOverrideAppliesToSwitchCaseAndDefault) {
    const std::vector<std::function<StatementPtr()>> makers = {
        [] { return block<SwitchStatement>(list(block<CaseStatement>(list(expr(1)), num(2))), num(3)); },
        [] { return block<CaseStatement>(list(expr(1)), num(2)); },
        [] { return block<DefaultStatement>(list(expr(1))); },
    };
    // The factory is called once for each visitor, so both walks start from a newly built
    // statement.
    for (const auto& make : makers) {
        BlockCounter<AbstractStatementVisitor> plain;
        EXPECT_EQ(make()->accept(&plain), 42);
        EXPECT_EQ(plain.blocks, 1);
        ExpressionBlockCounter expressions;
        EXPECT_EQ(make()->accept(&expressions), 42);
        EXPECT_EQ(expressions.blocks, 1);
    }
}

TEST(StatementVisitor, CollectorsAccumulateIntoTheCallersContainers) {
    Document document;
    frame_t& globals = document.globals.frame;
    const type_t intType = type_t::createPrimitive(INT);
    const symbol_t x = globals.addSymbol("x", intType, position_t());
    const symbol_t y = globals.addSymbol("y", intType, position_t());
    // The assignment x = y writes x and reads y, which lets the checks below tell the changed
    // symbol from the one depended on.
    const expression_t assign = expression_t::createBinary(
        ASSIGN, expression_t::createIdentifier(x), expression_t::createIdentifier(y), position_t(), intType);
    // This is 1 + NUMOF(y), with the dynamic operator below the top of the tree. It shows that the
    // collector searches inside an expression but stores the whole of it.
    const expression_t dynamic = expression_t::createBinary(
        PLUS, num(1), expression_t::createUnary(NUMOF, expression_t::createIdentifier(y)), position_t(),
        intType);

    BlockStatement body(frame_t::createFrame(globals));
    body.push(std::make_unique<ExprStatement>(assign));
    body.push(std::make_unique<ExprStatement>(dynamic));
    body.push(std::make_unique<ReturnStatement>()); // an empty expression adds nothing

    symbol_set_t changes, dependencies;
    std::list<expression_t> dynamics;
    // Each collector works on the container given to it here, so the results are read from these
    // locals after the walks, and the containers must outlive the collectors.
    CollectChangesVisitor collectChanges(changes);
    CollectDependenciesVisitor collectDependencies(dependencies);
    CollectDynamicExpressions collectDynamics(dynamics);
    // The second pass reuses the same collectors to show that nothing is cleared between walks.
    // The sets absorb the repeated symbols, whereas the list grows from one entry to two.
    for (int pass = 0; pass < 2; ++pass) {
        body.accept(&collectChanges);
        body.accept(&collectDependencies);
        body.accept(&collectDynamics);
    }
    // Exact equality also rules out y, which is read but never assigned.
    EXPECT_EQ(changes, symbol_set_t{x});
    EXPECT_EQ(dependencies.count(y), 1u);
    // The return without a value must not leave an empty symbol among the dependencies.
    EXPECT_EQ(dependencies.count(symbol_t()), 0u);
    // The list keeps the enclosing statement expression once per walk.
    EXPECT_EQ(dynamics, (std::list<expression_t>{dynamic, dynamic}));

    // Empty bodies, with or without a scope, leave all containers as they were.
    for (frame_t scope : {frame_t::createFrame(globals), frame_t()}) {
        BlockStatement empty(scope);
        empty.accept(&collectChanges);
        empty.accept(&collectDependencies);
        empty.accept(&collectDynamics);
    }
    // One changed symbol and two list entries are the totals reached after the two passes, so the
    // walks over the empty blocks neither added to these containers nor reset them.
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(dynamics.size(), 2u);
}

} // namespace
