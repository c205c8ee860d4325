// Query texts through the property entry point: the calls each property makes, in order, and what the
// query syntax refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/documentbuilder.h"
#include "parser/parser.h"
#include "parser/statementbuilder.h"
#include "tests/parser/messages.h"
#include "tests/parser/query_dump.h"

using namespace ZOLT;
using kavrel::test::dump;

namespace {

// Takes each finished property off the stack into the log (the refused operations leave their operands,
// so the top one is taken then); records the names the grammar hands over.
struct PropertyLog : StatementBuilder {
    std::vector<std::string> log;
    explicit PropertyLog(Document& document) : StatementBuilder(document, {}) {}
    variable_t* addVariable(type_t, const std::string&, expression_t, position_t) override {
        // Queries declare nothing, so the grammar is not expected to get here; a call shows up as
        // an exception.
        throw NotSupportedException("addVariable is not supported");
    }
    bool addFunction(type_t, const std::string&, position_t) override {
        throw NotSupportedException("addFunction is not supported");
    }
    void property() override {
        log.push_back(expressionStack.empty() ? "property(-)"
                                              : "property(" + dump(expressionStack.back()) + ")");
        // Clears everything, not just the logged top, so operands left by a refused operation
        // cannot leak into the next property.
        expressionStack.clear();
    }
    void subjection(const char* name) override { log.push_back(std::string("under(") + name + ")"); }
    void imitation(const char* name) override { log.push_back(std::string("imitate(") + name + ")"); }
    // Called after the property it names, whereas subjection comes before it; the log keeps that
    // order, as in "property(...)", "strategy(S)" against "under(S)", "property(...)".
    void strategyDeclaration(const char* name) override {
        log.push_back(std::string("strategy(") + name + ")");
    }
    void scenario(const char* name) override { log.push_back(std::string("scenario(") + name + ")"); }
};

struct QueryGrammarTest : ::testing::Test {
    Document document;
    PropertyLog builder{document};

    QueryGrammarTest() {
        for (const char* name : {"a", "b", "goal", "safe", "cost", "done", "p", "q", "i"})
            document.globals.addVariable(type_t::createPrimitive(INT), name, {}, {});
        document.globals.addVariable(type_t::createPrimitive(CLOCK), "x", {}, {});
        // The array shares its name with the path quantifier A, so the texts with A[i] and those
        // with A[] or A[a U b] check that the grammar tells the two readings apart.
        document.globals.addVariable(
            type_t::createArray(type_t::createPrimitive(INT),
                                type_t::createRange(type_t::createPrimitive(INT),
                                                    expression_t::createConstant(0),
                                                    expression_t::createConstant(1))),
            "A", {}, {});
    }
    std::vector<std::string> errors() const { return messagesOf(document.errors); }
};

TEST_F(QueryGrammarTest, CallsOfEachProperty) {
    // The log holds the calls made before the parser stopped, so a text with result -1 can still
    // have entries.
    struct Case {
        const char* text;
        int result;
        std::vector<std::string> log;
    };
    // Properties are separated by newlines: in "E<> a\nE<> b E<> p" the first two are reported
    // before the third, on the same line, fails. Leads-to needs care too: "(A[i] > 0) --> b" is
    // accepted, the same text without parentheses is refused, and "E<> a --> b" fails only after
    // EF(a) was reported.
    const std::vector<Case> cases{
        {"", 0, {}},
        {"\n\n", 0, {}},
        {"A[] a > 0 under S", 0, {"under(S)", "property(AG(GT(a, 0)))"}},
        {"Pr[<=10](<> goal) >= 0.9", 0, {"property(PROBA_MIN_DIAMOND(-1, 1, 10, goal, 0.9))"}},
        {"Pr[#<=5; 100]([] safe)", 0, {"property(PROBA_BOX(100, 0, 5, safe, true))"}},
        {"Pr[x<=3](a U b)", 0, {"property(PROBA_DIAMOND(-1, x, 3, a, b))"}},
        {"simulate[<=100; 10]{a, b} : 2 : done", 0, {"property(SIMULATEREACH(10, 1, 100, a, b, done, 2))"}},
        {"E[<=10; 50](max: cost)", 0, {"property(PROBA_EXP(50, 1, 10, 1, cost))"}},
        {"minE(cost)[<=10] {a} -> {b} : <> goal",
         0,
         {"property(MIN_EXP(1, 10, goal, cost, 0, LIST(a), LIST(b)))"}},
        {"strategy S = control: A<> goal", 0, {"property(CONTROL(AF(goal)))", "strategy(S)"}},
        {"sup{p}: a, b", 0, {"property(SUP_VAR(p, LIST(a, b)))"}},
        {"sup: a under S", 0, {"under(S)", "property(SUP_VAR(true, LIST(a)))"}},
        {"A[] (p && A<> q)", 0, {"property(AG(AND(p, AF(q))))"}},
        {"Pr (a U[0,5] b)", 0, {"property(MITL_FORMULA(MITL_UNTIL(MITL_ATOM(a), 0, 5, MITL_ATOM(b))))"}},
        {"Pr[<=5](<> a) <= 0.25", 0, {"property(PROBA_MIN_BOX(-1, 1, 5, NOT(a), 0.75))"}},
        {"Pr[<=5](<> a) >= Pr[<=5]([] b)", 0, {"property(PROBA_CMP(1, 5, 118, a, 1, 5, 117, b))"}},
        {"loadStrategy(\"f\")", 0, {"property(LOAD_STRAT(true, true, 0))"}},
        {"saveStrategy(\"f\", S)", 0, {"under(S)", "property(SAVE_STRAT(0))"}},
        {"(A[i] > 0) --> b", 0, {"property(LEADS_TO(GT(kind137(A, i), 0), b))"}},
        {"E<> A[i] > 0", 0, {"property(EF(GT(kind137(A, i), 0)))"}},
        {"A[a U b]\nE<> p", 0, {"property(A_UNTIL(a, b))", "property(EF(p))"}},
        {"E<> a\nE<> b E<> p", -1, {"property(EF(a))", "property(EF(b))"}},
        {"Pr[<=5](<> a) >= 1", -1, {}},
        {"E<> a --> b", -1, {"property(EF(a))"}},
        {"A[i] > 0 --> b", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The expression stack is not emptied here. Operands that a failed text may leave behind
        // do no harm, since property() logs the top only and then clears the rest.
        builder.log.clear();
        document.errors.clear();
        EXPECT_EQ(parsePropertyBuffer(c.text, &builder, ""), c.result);
        EXPECT_EQ(builder.log, c.log);
        // For refused texts only the result and the log are compared here; the next test looks at
        // the messages of some of them.
        if (c.result == 0) {
            EXPECT_EQ(errors(), std::vector<std::string>{});
        }
    }
}

TEST_F(QueryGrammarTest, RefusalsAreRecordedAndTheTextReadOn) {
    struct Case {
        const char* text;
        std::vector<std::string> log;
        std::vector<std::string> errors;
    };
    // A refused operation does not stop the parse. In the first case "avg" is rejected with its
    // operands still on the stack, so property() logs the topmost, cost, and the following line is
    // read normally as EF(p). In the last case the syntax itself fails, because the limit must be
    // a floating-point literal, and no property is reported.
    const std::vector<Case> cases{
        {"E[<=10; 50](avg: cost)\nE<> p", {"property(cost)", "property(EF(p))"}, {"min or max expected"}},
        {"Pr[<=5; 10](<> a) >= Pr[<=5](<> b)",
         {"property(b)"},
         {"The number of runs is not supported in probability comparison"}},
        {"Pr[<=5](<> a) >= 1", {}, {"$syntax_error: $unexpected T_NAT, $expecting T_FLOATING"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        builder.log.clear();
        document.errors.clear();
        // The return value is left unchecked on purpose of scope: this table compares just the log
        // and the messages.
        parsePropertyBuffer(c.text, &builder, "");
        EXPECT_EQ(builder.log, c.log);
        EXPECT_EQ(errors(), c.errors);
    }
}

} // namespace

namespace {

// A whole model ends with query blocks; a block with a syntax error is skipped.
struct ModelPropertyLog : DocumentBuilder {
    std::vector<std::string> log;
    // Based on DocumentBuilder because the model text declares a variable, a process and a system
    // before its queries; PropertyLog would throw on the first declaration.
    explicit ModelPropertyLog(Document& document) : DocumentBuilder(document, {}) {}
    void property() override {
        log.push_back(expressionStack.empty() ? "property(-)"
                                              : "property(" + dump(expressionStack.back()) + ")");
        expressionStack.clear();
    }
};

TEST(QueryBlocks, EachBlockHoldsOneProperty) {
    Document document;
    ModelPropertyLog builder(document);
    // The second query block has no expression after E<>, so it must vanish from the log while the
    // blocks before and after it are still reported.
    const char* model = "int p;\n"
                        "process P() { state s; init s; }\n"
                        "system P;\n"
                        "query { E<> p }\n"
                        "query { E<> }\n"
                        "query { A[] p }\n";
    // The result is 0 although one block is broken. The syntax error shows only in the document's
    // error list, so a caller that looks at the result alone would miss it.
    EXPECT_EQ(parseTextModelBuffer(model, &builder, true), 0);
    EXPECT_EQ(builder.log, (std::vector<std::string>{"property(EF(p))", "property(AG(p))"}));
    ASSERT_EQ(document.errors.size(), 1u);
}

} // namespace
