/*
 * Checks the expressions that work on dynamic templates: spawn, exit, numOf and the quantifiers
 * forall, exists, sum and foreach. The Dynamic fixture parses a small model and keeps its builder,
 * so later expressions resolve against the model's templates and variables. A test then parses an
 * expression or calls the builder's operations by hand, takes the result off the expression stack
 * and compares its shape, type and errors. Afterwards it probes the bound name with closed(),
 * since a quantifier that leaves its scope open would affect whatever is parsed next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/document.h"
#include "parser/documentbuilder.h"
#include "parser/parser.h"
#include "tests/parser/messages.h"

using namespace ZOLT;

namespace {

// Worker is a defined dynamic template, Later one whose body has not been given.
const char* const workerModel = "dynamic Worker(int id);\n"
                                "dynamic Later();\n"
                                "int n;\n"
                                "process Worker(int id) {\n"
                                "  int count;\n"
                                "  state work, done;\n"
                                "  init work;\n"
                                "  trans work -> done { assign exit(); };\n"
                                "}\n"
                                "process Main() { state a; init a; }\n"
                                "M = Main();\n"
                                "system M;\n";

// The builder refers to the document and outlives the first parse, so document must be declared
// first and both must stay together.
struct Dynamic {
    Document document;
    DocumentBuilder builder{document, {}};

    Dynamic() {
        // A faulty model would make the later checks meaningless, so the constructor already
        // expects a clean parse.
        EXPECT_EQ(parseText(workerModel, &builder, true, PART_MODEL, ""), 0);
        EXPECT_EQ(errors(), std::vector<std::string>{});
    }
    std::vector<std::string> errors() const { return messagesOf(document.errors); }
    // The expression the text builds, taken off the builder's stack.
    expression_t parse(const char* text) {
        // The return value is ignored: the tests look at the expression and the recorded errors
        // instead.
        parseText(text, &builder, true, PART_EXPRESSION, "");
        EXPECT_EQ(builder.getExpressions().size(), 1u) << text;
        if (builder.getExpressions().empty()) return expression_t();
        expression_t e = builder.getExpressions().back();
        // Leaves the stack empty, so the size check holds again at the next parse.
        builder.getExpressions().clear();
        return e;
    }
    // True when the name no longer resolves: the quantifier's scope is closed.
    bool closed(const char* name) {
        // Parses the bare name as a probe and expects exactly one new error, with the message for
        // an unknown identifier. Cutting the list back to its old length removes that error, so a
        // probe does not disturb a later look at errors().
        size_t before = document.errors.size();
        parse(name);
        bool unknown = document.errors.size() == before + 1 &&
                       document.errors.back().message == std::string("$Unknown_identifier: ") + name;
        document.errors.resize(before);
        return unknown;
    }
};

// Kinds of the node and its sub-expressions, e.g. "FORALL_DYNAMIC(IDENTIFIER,IDENTIFIER,DYNAMIC_EVAL)".
std::string shape(const expression_t& e) {
    // Kinds without a case are printed with their number, which keeps the tests independent of its
    // actual value: the expected text for p.count > 1 is built from int(GT) in the same way.
    auto name = [](kind_t kind) -> std::string {
        switch (kind) {
        case IDENTIFIER:
            return "IDENTIFIER";
        case CONSTANT:
            return "CONSTANT";
        case SPAWN:
            return "SPAWN";
        case EXIT:
            return "EXIT";
        case NUMOF:
            return "NUMOF";
        case FORALL_DYNAMIC:
            return "FORALL_DYNAMIC";
        case EXISTS_DYNAMIC:
            return "EXISTS_DYNAMIC";
        case SUM_DYNAMIC:
            return "SUM_DYNAMIC";
        case FOREACH_DYNAMIC:
            return "FOREACH_DYNAMIC";
        case MITL_FORALL:
            return "MITL_FORALL";
        case MITL_EXISTS:
            return "MITL_EXISTS";
        case DYNAMIC_EVAL:
            return "DYNAMIC_EVAL";
        case MITL_UNTIL:
            return "MITL_UNTIL";
        case AND:
            return "AND";
        default:
            return "kind" + std::to_string(int(kind));
        }
    };
    if (e.empty()) return "<none>";
    std::string text = name(e.getKind());
    if (e.getSize() == 0) return text;
    text += "(";
    // Goes one level deep. Children are shown by kind alone, so a body such as p.done appears as
    // DYNAMIC_EVAL without its own parts.
    for (uint32_t i = 0; i < e.getSize(); ++i) text += (i > 0 ? "," : "") + name(e[i].getKind());
    return text + ")";
}

// A quantifier node has three children: the bound name, the template and the body. A spawn has the
// template followed by its arguments.
TEST(DynamicExpressions, NodesAndTypes) {
    struct node_case_t {
        const char* text;
        std::string shape;
        kind_t type; // kind the node's type is
    };
    const std::vector<node_case_t> cases = {
        {"forall (p : Worker) (p.done)", "FORALL_DYNAMIC(IDENTIFIER,IDENTIFIER,DYNAMIC_EVAL)", BOOL},
        {"exists (p : Worker) (p.count > 1)",
         "EXISTS_DYNAMIC(IDENTIFIER,IDENTIFIER,kind" + std::to_string(int(GT)) + ")", BOOL},
        {"sum (p : Worker) (p.count)", "SUM_DYNAMIC(IDENTIFIER,IDENTIFIER,DYNAMIC_EVAL)", INT},
        {"spawn Worker(1)", "SPAWN(IDENTIFIER,CONSTANT)", INSTANCE},
        {"exit()", "EXIT", VOID_TYPE},
    };
    for (const node_case_t& c : cases) {
        SCOPED_TRACE(c.text);
        Dynamic d;
        expression_t e = d.parse(c.text);
        EXPECT_EQ(shape(e), c.shape);
        EXPECT_EQ(d.errors(), std::vector<std::string>{});
        // An empty expression has already failed the shape check, so its type is not asked for.
        if (!e.empty()) {
            EXPECT_TRUE(e.getType().is(c.type)) << e.getType().str();
        }
        // Holds for spawn and exit too, which never bind p.
        EXPECT_TRUE(d.closed("p"));
    }
}

// Follows the symbols behind the shape: the quantifier names p and Worker, and the member node
// holds the template's variable first and the bound name second.
TEST(DynamicExpressions, MemberAccessThroughTheBoundName) {
    Dynamic d;
    expression_t e = d.parse("forall (p : Worker) (p.done)");
    ASSERT_EQ(shape(e), "FORALL_DYNAMIC(IDENTIFIER,IDENTIFIER,DYNAMIC_EVAL)");
    EXPECT_EQ(e[0].getSymbol().getName(), "p");
    EXPECT_EQ(e[1].getSymbol().getName(), "Worker");
    const expression_t& member = e[2];
    EXPECT_EQ(member[0].getSymbol().getName(), "done");
    EXPECT_EQ(member[1].getSymbol().getName(), "p");
    EXPECT_TRUE(member.getType().is(BOOL)); // a location reads as a truth value
    // The member is the template's own variable, not a global of that name.
    expression_t sum = d.parse("sum (p : Worker) (p.count)");
    ASSERT_EQ(shape(sum), "SUM_DYNAMIC(IDENTIFIER,IDENTIFIER,DYNAMIC_EVAL)");
    EXPECT_TRUE(sum.getType().is(INT));
    template_t* worker = d.document.findDynamicTemplate("Worker");
    ASSERT_NE(worker, nullptr);
    symbol_t count;
    // Looks count up in the template's own frame and compares symbols, so another variable that
    // happened to be called count would not pass.
    ASSERT_TRUE(worker->frame.resolve("count", count));
    EXPECT_EQ(sum[2][0].getSymbol(), count);
}

// A null shape means that only the errors and the scopes are checked for that row.
TEST(DynamicExpressions, ErrorsAreRecordedAndTheScopesStayBalanced) {
    struct error_case_t {
        const char* text;
        std::vector<std::string> errors;
        const char* shape;
    };
    // An unknown member still gives a body, a constant, so the quantifier can be completed. A
    // template without a body does not bind the name, which is why p.x after Later reports p as
    // unknown on top of the first error. Main is defined but not dynamic, so it is refused as
    // unknown.
    const std::vector<error_case_t> cases = {
        {"exists (p : Worker) (p.nothing)",
         {"$Unknown_identifier: nothing"},
         "EXISTS_DYNAMIC(IDENTIFIER,IDENTIFIER,CONSTANT)"},
        {"forall (p : Later) (true)", {"Template referenced before used"}, nullptr},
        {"forall (p : Later) (p.x)", {"Template referenced before used", "$Unknown_identifier: p"}, nullptr},
        {"sum (i : n) 1", {"Unknown dynamic template n"}, "SUM_DYNAMIC(IDENTIFIER,IDENTIFIER,CONSTANT)"},
        {"forall (q : Main) (true)", {"Unknown dynamic template Main"}, nullptr},
        // The inner quantifier reuses the name: once it ends, the outer binding is gone too.
        {"forall (p : Worker) (forall (p : Worker) (p.done) && p.done)",
         {"$Unknown_identifier: p"},
         "FORALL_DYNAMIC(IDENTIFIER,IDENTIFIER,AND)"},
        {"forall (p : Worker) (forall (r : Worker) (r.done) && p.done)", {}, nullptr},
    };
    for (const error_case_t& c : cases) {
        SCOPED_TRACE(c.text);
        Dynamic d;
        expression_t e = d.parse(c.text);
        EXPECT_EQ(d.errors(), c.errors);
        if (c.shape != nullptr) {
            EXPECT_EQ(shape(e), c.shape);
        }
        // Both names are probed for every row, whether or not it binds them, so a scope left open
        // by an error path is noticed.
        EXPECT_TRUE(d.closed("p"));
        EXPECT_TRUE(d.closed("r"));
    }
}

TEST(DynamicExpressions, QueryOnlyForms) {
    // numOf and foreach are words of the query language only; their operations build like the others.
    Dynamic d;
    // The calls stand in the order a parser would make them. The template name is pushed with
    // exprId before exprNumOf or the Begin call takes it, and the body is built between Begin and
    // End with the same bound name.
    DocumentBuilder& b = d.builder;
    b.exprId("Worker");
    b.exprNumOf();
    b.exprId("Worker");
    b.exprForeachDynamicBegin("p", "Worker");
    b.exprId("p");
    b.exprDot("count");
    b.exprForeachDynamicEnd("p");
    ASSERT_EQ(b.getExpressions().size(), 2u);
    // Results lie on the stack in the order they were built, numOf below foreach. They are copied
    // out before the stack is cleared.
    expression_t count = b.getExpressions()[0], each = b.getExpressions()[1];
    EXPECT_EQ(shape(count), "NUMOF(IDENTIFIER)");
    EXPECT_TRUE(count.getType().is(INT));
    EXPECT_EQ(shape(each), "FOREACH_DYNAMIC(IDENTIFIER,IDENTIFIER,DYNAMIC_EVAL)");
    EXPECT_TRUE(each.getType().is(INT));
    b.getExpressions().clear();
    EXPECT_EQ(d.errors(), std::vector<std::string>{});
    EXPECT_TRUE(d.closed("p"));
}

TEST(DynamicExpressions, SumBodyIsOneOperand) {
    // Without parentheses the member belongs to the sum, whose body is the bound name alone.
    Dynamic d;
    // The one error comes from asking the finished sum for a member count. The sum itself stays as
    // the result, with the identifier p as its body.
    expression_t e = d.parse("sum (p : Worker) p.count");
    EXPECT_EQ(d.errors().size(), 1u);
    EXPECT_EQ(shape(e), "SUM_DYNAMIC(IDENTIFIER,IDENTIFIER,IDENTIFIER)");
    EXPECT_TRUE(d.closed("p"));
}

TEST(DynamicExpressions, MitlBodies) {
    // An until formula makes the quantifier an MITL one; a bare atom is unwrapped.
    Dynamic d;
    DocumentBuilder& b = d.builder;
    // The body joins two atoms with exprMitlUntil, and End sees that until node and produces
    // MITL_EXISTS in place of EXISTS_DYNAMIC.
    b.exprId("Worker");
    b.exprExistsAllDynamicBegin("p", "Worker");
    b.exprTrue();
    b.exprMitlAtom();
    b.exprFalse();
    b.exprMitlAtom();
    b.exprMitlUntil(0, 5);
    b.exprExistsAllDynamicEnd("p");
    ASSERT_EQ(b.getExpressions().size(), 1u);
    EXPECT_EQ(shape(b.getExpressions().back()), "MITL_EXISTS(IDENTIFIER,IDENTIFIER,MITL_UNTIL)");
    // Emptied between the two halves, so that the second size check can again expect one
    // expression.
    b.getExpressions().clear();

    b.exprId("Worker");
    b.exprForAllDynamicBegin("p", "Worker");
    // Here the body is a single atom around a constant. End takes the atom off, so the child is
    // the CONSTANT itself and the node stays a FORALL_DYNAMIC of type BOOL.
    b.exprNar(1);
    b.exprMitlAtom();
    b.exprForAllDynamicEnd("p");
    ASSERT_EQ(b.getExpressions().size(), 1u);
    EXPECT_EQ(shape(b.getExpressions().back()), "FORALL_DYNAMIC(IDENTIFIER,IDENTIFIER,CONSTANT)");
    EXPECT_TRUE(b.getExpressions().back().getType().is(BOOL));
    b.getExpressions().clear();
    EXPECT_EQ(d.errors(), std::vector<std::string>{});
    EXPECT_TRUE(d.closed("p"));
}

} // namespace
