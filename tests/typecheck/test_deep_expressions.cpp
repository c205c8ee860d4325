// Expressions far deeper than any walk over them may recurse: a left-associative chain of 100,000 terms
// through every loader ends the reading with "$memory_exhausted" at the term that passes the limit, with
// and without a syntax error after it; a chain just below the limit loads and is checked. Chains of && and
// of updates, whose grouping does not matter, load at any length.

#include "model/document.h"
#include "parser/builder.h"
#include "parser/parser.h"
#include "parser/statementbuilder.h"
#include "typecheck/loading.h"
#include "typecheck/typechecker.h"
#include "tests/support/xml_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kavrel::test {
namespace {

using namespace ZOLT;

// Queries as the engine reads them: each complete property is type-checked over the model's names.
class CheckingPropertyBuilder : public StatementBuilder {
public:
    explicit CheckingPropertyBuilder(Document& document)
        : StatementBuilder(document, {}), checker(document, false) {}
    void property() override { checker.checkProperty(popExpression()); }

protected:
    variable_t* addVariable(type_t, const std::string&, expression_t, position_t) override {
        throw NotSupportedException("addVariable is not supported");
    }
    bool addFunction(type_t, const std::string&, position_t) override {
        throw NotSupportedException("addFunction is not supported");
    }

private:
    TypeChecker checker;
};

enum Surface { Text, Xml, Query };
enum Chain { Sum, Conjunction, Updates };

// `terms` terms of the chain's form, joined left to right.
std::string chain(Chain form, uint32_t terms) {
    const std::string term = form == Sum ? "1" : form == Conjunction ? "i == 1" : "i = 1";
    const std::string joint = form == Sum ? "+" : form == Conjunction ? " && " : ", ";
    std::string text = form == Sum ? "i = " : "";
    text.reserve(terms * (term.size() + joint.size()) + 4);
    for (uint32_t k = 0; k < terms; ++k) {
        if (k > 0) text += joint;
        text += term;
    }
    return text;
}

std::string fixtureModel() {
    std::ifstream in(std::string(KAVREL_FIXTURES_DIR) + "/typecheck/model.xml");
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void replace(std::string& text, const std::string& what, const std::string& with) {
    text.replace(text.find(what), what.size(), with);
}

// Loads the chain through one surface; the syntax error, when asked for, follows the chain in a later text.
void load(Surface surface, Chain form, uint32_t terms, bool syntaxErrorAfter, Document& doc) {
    const std::string expression = chain(form, terms);
    const bool guard = form == Conjunction;
    switch (surface) {
    case Text: {
        const std::string text = "int i;\nprocess P() { state A; init A; trans A -> A { " +
                                 std::string(guard ? "guard " : "assign ") + expression + "; }; }\n" +
                                 (syntaxErrorAfter ? "int v\n" : "") + "system P;";
        loadTextModelBuffer(text.c_str(), doc, true);
        break;
    }
    case Xml: {
        std::string text = fixtureModel();
        replace(text, "int v;", "int v; int i;");
        replace(text, "GUARD", guard ? kvtest::xmlText(expression) : "true");
        replace(text, "UPDATE", guard ? "v = 1" : expression);
        if (syntaxErrorAfter) replace(text, "P1 = P(1);", "P1 = P(1)");
        loadXmlModelBuffer(text.c_str(), doc, true, {});
        break;
    }
    case Query: {
        std::string text = fixtureModel();
        replace(text, "int v;", "int v; int i;");
        replace(text, "GUARD", "true");
        replace(text, "UPDATE", "v = 1");
        ASSERT_EQ(loadXmlModelBuffer(text.c_str(), doc, true, {}), 0);
        ASSERT_TRUE(doc.errors.empty());
        const std::string query =
            "E<> " + (form == Sum ? "i == 1+" + chain(Sum, terms).substr(4) : chain(form, terms)) +
            (syntaxErrorAfter ? "\nA[] (" : "");
        CheckingPropertyBuilder builder(doc);
        parsePropertyBuffer(query.c_str(), &builder, "");
        break;
    }
    }
}

std::vector<std::string> messages(const Document& doc) {
    std::vector<std::string> result;
    for (const ZOLT::error_t& e : doc.errors) result.push_back(e.message);
    return result;
}

TEST(DeepExpressions, ChainsPastTheLimitEndTheReading) {
    struct Case {
        const char* name;
        Surface surface;
        Chain form;
    };
    const std::vector<Case> cases = {
        {"sum in a text model", Text, Sum},
        {"sum in an XML model", Xml, Sum},
        {"sum in a query", Query, Sum},
    };
    for (const Case& c : cases) {
        for (bool syntaxErrorAfter : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (syntaxErrorAfter ? ", syntax error after" : ""));
            Document doc;
            load(c.surface, c.form, 100000, syntaxErrorAfter, doc);
            const std::vector<std::string> reports = messages(doc);
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.front(), "$memory_exhausted");
            // Each text is read on its own in an XML model: the later error is still found.
            EXPECT_EQ(reports.size(), c.surface == Xml && syntaxErrorAfter ? 2u : 1u);
        }
    }
}

TEST(DeepExpressions, TheReportNamesTheTermThatPassesTheLimit) {
    Document doc;
    load(Text, Sum, 100000, false, doc);
    ASSERT_EQ(doc.errors.size(), 1u);
    const ZOLT::error_t& report = doc.errors.front();
    // Line 2 holds "... assign i = 1+1+...": the terms stand two characters apart.
    const std::string line = "process P() { state A; init A; trans A -> A { assign i = ";
    EXPECT_EQ(report.startLine(), 2u);
    EXPECT_EQ(report.startColumn(), line.size() + 2 * MAX_EXPRESSION_DEPTH);
    EXPECT_EQ(report.endColumn(), report.startColumn() + 1);
}

// A chain of && or of updates 100,000 terms long loads and is checked through every loader; a syntax error
// after it is the one report.
TEST(DeepExpressions, ChainsWhoseGroupingDoesNotMatterLoadPastTheLimit) {
    for (Surface surface : {Text, Xml, Query}) {
        for (Chain form : {Conjunction, Updates}) {
            if (surface == Query && form == Updates) continue; // a query changes nothing
            for (bool syntaxErrorAfter : {false, true}) {
                SCOPED_TRACE(std::to_string(surface) + "/" + std::to_string(form) +
                             (syntaxErrorAfter ? ", syntax error after" : ""));
                Document doc;
                load(surface, form, 100000, syntaxErrorAfter, doc);
                const std::vector<std::string> reports = messages(doc);
                EXPECT_EQ(reports.size(), syntaxErrorAfter ? 1u : 0u);
                for (const std::string& report : reports) EXPECT_NE(report, "$memory_exhausted");
            }
        }
    }
}

// Just below the limit every walk (reading, typing, checking, destruction) still fits the stack.
TEST(DeepExpressions, ChainsBelowTheLimitLoad) {
    for (Surface surface : {Text, Xml, Query}) {
        for (Chain form : {Sum, Conjunction, Updates}) {
            if (surface == Query && form == Updates) continue; // a query changes nothing
            SCOPED_TRACE(std::to_string(surface) + "/" + std::to_string(form));
            Document doc;
            load(surface, form, MAX_EXPRESSION_DEPTH - 8, false, doc);
            EXPECT_EQ(messages(doc), std::vector<std::string>{});
        }
    }
}

} // namespace
} // namespace kavrel::test
