/*
 * Parses whole models, or single labels, with a DocumentBuilder and checks the Document that
 * results: templates, locations, edges, instances, priorities and the recorded errors and
 * warnings. Most tests go through Built, which owns the document and the builder and parses in its
 * constructor, so the checks read a finished document. Modelling mistakes are collected in the
 * document as messages and compared in order. Two tests drive the builder directly, because they
 * parse label fragments or must set up the builder before the parse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/document.h"
#include "parser/documentbuilder.h"
#include "parser/parser.h"
#include "tests/parser/messages.h"

using namespace ZOLT;

namespace {

// The builder is bound to the document, and members are initialised in the order they are
// declared, so document has to stay above builder.
struct Built {
    Document document;
    DocumentBuilder builder{document, {}};
    int result = 0;

    // Modelling errors do not stop construction. A test reads them through errors(), and result
    // keeps only what parseText returned.
    explicit Built(const char* text, bool newSyntax = true) {
        result = parseText(text, &builder, newSyntax, PART_MODEL, "");
    }
    std::vector<std::string> errors() const { return messagesOf(document.errors); }
    std::vector<std::string> warnings() const { return messagesOf(document.warnings); }
    // The model must define the name. The reference points into the document, so it is valid only
    // as long as this object lives.
    template_t& templ(const std::string& name) {
        template_t* t = document.findTemplate(name);
        EXPECT_NE(t, nullptr) << name;
        return *t;
    }
};

// The order of the tests matters: an empty expression is rejected before its kind is asked for,
// and the value is read only from a constant.
bool isConstant(const expression_t& e, int32_t value) {
    return !e.empty() && e.getKind() == CONSTANT && e.getValue() == value;
}

// One trans clause with three edges covers the forms of an edge: with all labels, with the source
// left out, and starting at a branchpoint.
TEST(DocumentBuilder, TemplateLocationsAndEdges) {
    Built b("clock x; chan c; int v;\n"
            "process T(int p) {\n"
            "  int w;\n"
            "  state a { x <= 5; 2 }, r { ; 3 }, u, k;\n"
            "  branchpoint d;\n"
            "  commit k; urgent u;\n"
            "  init a;\n"
            "  trans a -> d { select i : int[0, 3]; guard x > 1; sync c!; assign v = i; probability 4; },\n"
            "        -> r { }, d -u-> k { };\n"
            "}\n"
            "P = T(1);\n"
            "system P;\n");
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.errors(), std::vector<std::string>{});
    template_t& t = b.templ("T");
    EXPECT_TRUE(t.isTA);
    EXPECT_EQ(t.parameters.getSize(), 1u);
    EXPECT_EQ(t.variables.size(), 1u);
    ASSERT_EQ(t.locations.size(), 4u);
    // Locations are stored in the order of the state list: a is 0, r is 1, u is 2 and k is 3.
    // Inside the braces the invariant comes before the semicolon and the rate after it, so r { ; 3
    // } has a rate of 3 and an empty invariant.
    EXPECT_FALSE(t.locations[0].invariant.empty());
    EXPECT_TRUE(isConstant(t.locations[0].exponentialRate, 2));
    EXPECT_TRUE(t.locations[1].invariant.empty());
    EXPECT_TRUE(isConstant(t.locations[1].exponentialRate, 3));
    EXPECT_TRUE(t.locations[2].uid.getType().is(URGENT));
    EXPECT_FALSE(t.locations[2].uid.getType().is(COMMITTED));
    EXPECT_TRUE(t.locations[3].uid.getType().is(COMMITTED));
    EXPECT_EQ(t.init, t.locations[0].uid);
    ASSERT_EQ(t.branchpoints.size(), 1u);
    ASSERT_EQ(t.edges.size(), 3u);

    const edge_t& labelled = t.edges[0];
    // An edge refers to its ends by address, with src and dst for locations and srcb and dstb for
    // branchpoints. The edge a -> d therefore sets src and dstb.
    EXPECT_EQ(labelled.src, &t.locations[0]);
    EXPECT_EQ(labelled.dstb, &t.branchpoints[0]);
    EXPECT_TRUE(labelled.control);
    EXPECT_EQ(labelled.guard.getKind(), GT);
    EXPECT_EQ(labelled.sync.getKind(), SYNC);
    EXPECT_EQ(labelled.assign.getKind(), ASSIGN);
    EXPECT_TRUE(isConstant(labelled.prob, 4));
    ASSERT_EQ(labelled.select.getSize(), 1u);
    EXPECT_EQ(labelled.select[0].getName(), "i");
    // The type written in the select is int[0, 3] without const; the builder adds the constant
    // prefix, as the name is only read.
    EXPECT_TRUE(labelled.select[0].getType().is(CONSTANT));

    // Edges without labels: the constant 1 as guard, update and weight, no synchronisation.
    for (const edge_t* e : {&t.edges[1], &t.edges[2]}) {
        EXPECT_TRUE(isConstant(e->guard, 1));
        EXPECT_TRUE(isConstant(e->assign, 1));
        EXPECT_TRUE(isConstant(e->prob, 1));
        EXPECT_TRUE(e->sync.empty());
        EXPECT_EQ(e->select.getSize(), 0u);
    }
    EXPECT_EQ(t.edges[1].src, &t.locations[0]); // the short transition starts at a
    EXPECT_EQ(t.edges[1].dst, &t.locations[1]);
    EXPECT_EQ(t.edges[2].srcb, &t.branchpoints[0]);
    // The arrow -u-> marks the edge as not controllable, while a plain -> leaves control true.
    EXPECT_FALSE(t.edges[2].control);

    ASSERT_EQ(b.document.instances.size(), 1u);
    // P = T(1) supplies one argument for the single parameter p.
    EXPECT_EQ(b.document.instances.front().arguments, 1u);
    ASSERT_EQ(b.document.processes.size(), 1u);
    EXPECT_EQ(b.document.processes.front().uid.getName(), "P");
}

// Each text is a whole model with its own preamble; the errors are compared in order.
TEST(DocumentBuilder, ModellingErrors) {
    // An empty error list means the model must be accepted, as in the row where the dynamic
    // declaration and its definition agree.
    struct ErrorCase {
        std::string text;
        std::vector<std::string> errors;
    };
    const std::string tmpl = "process T(int a, int b) { state s; init s; } ";
    // Some rows depend on what the others show. After the failed P = x(1), the line system P adds
    // a second error, so the rows on argument counts list T in the system line and see the count
    // error alone. For dynamic templates the parameter names must agree as well as their number
    // and types: int x in place of int a is already inconsistent.
    const std::vector<ErrorCase> cases = {
        {"int v; process P() { state s; commit v, w; init s; } system P;",
         {"$Location_expected", "$Location_expected"}},
        {"process P() { state s; urgent s; commit s; init s; } system P;",
         {"$States_cannot_be_committed_and_urgent_at_the_same_time"}},
        {"int v; process P() { state s; init v; } system P;", {"$Location_expected"}},
        // A bad source is reported alone, and the following edge still builds.
        {"int v; process P() { state s; init s; trans v -> nowhere { }, s -> nowhere { }; } system P;",
         {"$No_such_location_or_branchpoint_(source)", "$No_such_location_or_branchpoint_(destination)"}},
        {"process P() { state s; init s; trans s -> s { select i : const int; }, s -> s { select j : bool; "
         "}; } "
         "system P;",
         {"$Range_expected", "$Scalar_set_or_integer_expected"}},
        {"process P() { state s, s; init s; } system P;", {"$Duplicate_definition_of s"}},
        {tmpl + "P = T(1); system T;", {"$Too_few_arguments"}},
        {tmpl + "P = T(1, 2, 3); system T;", {"$Too_many_arguments"}},
        {"int x; P = x(1); system P;", {"$Not_a_template", "$No_such_process: P"}},
        {"int v; system v;", {"$Not_a_template: v"}},
        {"process P() { } P = P(); system P;", {"$Duplicate_definition_of P"}},
        {"process P() { } process P() { } system P;", {"$Duplicate_definition_of P"}},
        {"dynamic D(int a, bool b); process D(int a, bool b) { state s; init s; } process P() { } system P;",
         {}},
        {"dynamic D(int a, bool b); process D(int a) { state s; init s; } process P() { } system P;",
         {"Inconsistent parameters"}},
        {"dynamic D(int a, bool b); process D(int x, bool b) { state s; init s; } process P() { } system P;",
         {"Inconsistent parameters"}},
        {"dynamic D(clock c); process P() { } system P;",
         {"Dynamic template parameters can either be boolean or integer and cannot be references"}},
    };
    for (const ErrorCase& c : cases) {
        Built b(c.text.c_str());
        EXPECT_EQ(b.errors(), c.errors) << c.text;
    }
}

// P fails with one argument for two parameters, and Q is then built by the same builder, so
// anything P left on the expression stack would show up in Q.
TEST(DocumentBuilder, ArgumentsOfAFailedInstantiationAreTakenOff) {
    Built b("process T(int a, int b) { } P = T(1); Q = T(1, 2); system Q;");
    EXPECT_EQ(b.errors(), std::vector<std::string>{"$Too_few_arguments"});
    // The failed P adds no instance, so the first entry is Q.
    ASSERT_EQ(b.document.instances.size(), 1u);
    const instance_t& q = b.document.instances.front();
    EXPECT_EQ(q.uid.getName(), "Q");
    // The arguments 1 and 2 bind a and b: the stray 1 of P did not shift them.
    template_t& t = b.templ("T");
    // The mapping is keyed by the template's own parameter symbols, not by name.
    ASSERT_EQ(q.mapping.count(t.parameters[0]), 1u);
    EXPECT_TRUE(isConstant(q.mapping.at(t.parameters[0]), 1));
    EXPECT_TRUE(isConstant(q.mapping.at(t.parameters[1]), 2));
}

// T uses s as an array size but not k. P binds s to N and passes its own parameter i on to k, so
// one parameter stays open.
TEST(DocumentBuilder, PartialInstancesAndArraySizes) {
    Built b("const int M = 2; const int N = M + 1;\n"
            "process T(const int s, const int k) { int a[s]; state l; init l; }\n"
            "P(const int i) = T(N, i);\n"
            "system P;\n");
    EXPECT_EQ(b.errors(), std::vector<std::string>{});
    template_t& t = b.templ("T");
    // Only s counts as a size symbol, since a[s] reads it and k is never used in a dimension.
    EXPECT_EQ(t.arraySizeSymbols.count(t.parameters[0]), 1u);
    EXPECT_EQ(t.arraySizeSymbols.count(t.parameters[1]), 0u);
    ASSERT_EQ(b.document.instances.size(), 1u);
    const instance_t& p = b.document.instances.front();
    EXPECT_EQ(p.unbound, 1u);
    EXPECT_EQ(p.parameters.getSize(), 3u); // i, then s and k
    // N is the argument for the size parameter: N and what its initialiser reads.
    std::vector<std::string> names;
    for (const symbol_t& s : p.arraySizeSymbols) names.push_back(s.getName());
    // Sorted by name, so the check does not depend on the order in which the symbols are stored.
    // The parameter i is absent because it feeds k, which sizes nothing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"M", "N"}));
    ASSERT_EQ(b.document.processes.size(), 1u);
    EXPECT_EQ(b.document.processes.front().unbound, 1u);
}

// S is declared with scalar[N] inside T, and N is computed from M, so both are dependencies. The
// global G has a fixed size and is not used in T, and it does not appear.
TEST(DocumentBuilder, ScalarSetDependenciesOfATemplate) {
    Built b("const int M = 2; const int N = M + 1; typedef scalar[3] G;\n"
            "process T() { typedef scalar[N] S; state l; init l; }\n"
            "system T;\n");
    EXPECT_EQ(b.errors(), std::vector<std::string>{});
    std::vector<std::string> names;
    for (const symbol_t& s : b.templ("T").scalarDependencies) names.push_back(s.getName());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"M", "N"}));
}

TEST(DocumentBuilder, ProcessAndChannelPriorities) {
    Built b("chan a, b[2], c; chan priority a < default, b[1] < c;\n"
            "process T() { } A = T(); B = T(); C = T(); D = T();\n"
            "system A, B < C < D;\n");
    EXPECT_EQ(b.errors(), std::vector<std::string>{});
    // A comma keeps the level and a < raises it by one: A and B share 0, C gets 1 and D gets 2.
    const std::vector<std::pair<std::string, int32_t>> levels = {{"A", 0}, {"B", 0}, {"C", 1}, {"D", 2}};
    for (const auto& [name, level] : levels) EXPECT_EQ(b.document.getProcPriority(name), level) << name;
    EXPECT_EQ(b.document.processes.size(), 4u);
    ASSERT_EQ(b.document.getChanPriorities().size(), 1u);
    const chan_priority_t& entry = b.document.getChanPriorities().front();
    EXPECT_FALSE(entry.head.empty());
    // The first channel is the head, and each tail entry pairs the separator in front of an item
    // with the item. For a < default, b[1] < c that gives a as head, then < with default, the
    // comma with b[1], and < with c.
    ASSERT_EQ(entry.tail.size(), 3u);
    auto it = entry.tail.begin();
    EXPECT_EQ(it->first, '<');
    EXPECT_TRUE(it->second.empty()); // default
    ++it;
    EXPECT_EQ(it->first, ',');
    EXPECT_EQ(it->second.getKind(), ARRAY);
    ++it;
    EXPECT_EQ(it->first, '<');
}

// Label operations outside an edge leave their expression; a select there takes its type off.
TEST(DocumentBuilder, LabelsBeforeAnyEdge) {
    // The three parses share one builder and document, so errors and leftover expressions add up.
    // Each still returns 0, because a misplaced label is a modelling error and not a syntax error.
    Document document;
    DocumentBuilder builder(document, {});
    EXPECT_EQ(parseText("1 > 0", &builder, true, PART_GUARD, ""), 0);
    EXPECT_EQ(parseText("i : int[0,1]", &builder, true, PART_SELECT, ""), 0);
    EXPECT_EQ(parseText("2!", &builder, true, PART_SYNC, ""), 0);
    ASSERT_EQ(document.errors.size(), 3u);
    for (const ZOLT::error_t& e : document.errors) EXPECT_EQ(e.message, "Must be declared inside of an edge");
    // The guard and the sync leave one expression each and the select leaves none, which makes
    // two.
    EXPECT_EQ(builder.getExpressions().size(), 2u);
}

// Shadowing is only a warning: the select is still added to the edge.
TEST(DocumentBuilder, SelectShadowingAVariableWarns) {
    Built b("int i; process P() { state s; init s; trans s -> s { select i : int[0,1]; }; } system P;");
    EXPECT_EQ(b.errors(), std::vector<std::string>{});
    EXPECT_EQ(b.warnings(), std::vector<std::string>{"i $shadows_a_variable"});
    EXPECT_EQ(b.templ("P").edges[0].select.getSize(), 1u);
}

TEST(DocumentBuilder, ListedChartNameBecomesAChart) {
    Document document;
    DocumentBuilder builder(document, {});
    // The name has to be listed before the parse, as the builder decides on isTA while it reads
    // the template. C is on the list and T is not.
    builder.lscTemplateNames.push_back("C");
    EXPECT_EQ(parseText("process C() { } process T() { }", &builder, true, PART_DECLARATIONS, ""), 0);
    EXPECT_FALSE(document.findTemplate("C")->isTA);
    EXPECT_TRUE(document.findTemplate("T")->isTA);
}

} // namespace
