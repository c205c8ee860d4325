/*
 * Checks that progress measures, Gantt charts and global before and after updates are stored where
 * later stages look for them. Model parses a complete text on construction, and the tests then
 * read the document's globals and render the stored expressions back to text. One test calls the
 * builder operations directly instead, to place charts inside a template and outside it.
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

struct Model {
    // The initialiser of builder uses document, so document must stay the first member. The
    // constructor body runs only after both are ready.
    Document document;
    DocumentBuilder builder{document, {}};
    int result = 0;

    explicit Model(const char* text) { result = parseText(text, &builder, true, PART_MODEL, ""); }
    std::vector<std::string> errors() const { return messagesOf(document.errors); }
};

std::string text(const expression_t& e) {
    return e.empty() ? "<none>" : e.str();
}

TEST(ModelExtras, ProgressMeasuresKeepGuardAndMeasureApart) {
    Model m("int x, y;\nprocess T() { state a; init a; }\nP = T();\nsystem P;\n"
            "progress { x > 1 : y; x + y; }\n");
    ASSERT_EQ(m.errors(), std::vector<std::string>{});
    const auto& progress = m.document.globals.progress;
    // The first entry has its guard before the colon. The second, x + y, has no colon, so its
    // whole expression is the measure and its guard stays empty.
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(text(progress.front().guard), "x > 1");
    EXPECT_EQ(text(progress.front().measure), "y");
    EXPECT_TRUE(progress.back().guard.empty());
    EXPECT_EQ(text(progress.back().measure), "x + y");
}

TEST(ModelExtras, GanttChartsWithPlainAndSelectEntries) {
    Model m("int x, y;\nprocess T() { state a; init a; }\nP = T();\nsystem P;\n"
            "gantt { G1(i : int[0,2]) : x > i -> 1, for (j : int[0,1]) y == j -> 2;\n"
            "        G2 : x == 0 -> y; }\n");
    ASSERT_EQ(m.errors(), std::vector<std::string>{});
    const auto& charts = m.document.globals.ganttChart;
    ASSERT_EQ(charts.size(), 2u);
    const gantt_t& g1 = charts.front();
    EXPECT_EQ(g1.name, "G1");
    ASSERT_EQ(g1.parameters.getSize(), 1u);
    EXPECT_EQ(g1.parameters[0].getName(), "i");
    ASSERT_EQ(g1.mapping.size(), 2u);
    // An entry holds only the names of its own select. The chart's i is usable in x > i but
    // belongs to g1.parameters, so this entry's frame is empty, while the next one holds just j.
    const gantt_entry_t& plain = g1.mapping.front();
    EXPECT_EQ(plain.parameters.getSize(), 0u);
    EXPECT_EQ(text(plain.predicate), "x > i");
    EXPECT_EQ(text(plain.mapping), "1");
    const gantt_entry_t& select = g1.mapping.back();
    ASSERT_EQ(select.parameters.getSize(), 1u);
    EXPECT_EQ(select.parameters[0].getName(), "j");
    EXPECT_EQ(text(select.predicate), "y == j");
    EXPECT_EQ(text(select.mapping), "2");
    const gantt_t& g2 = charts.back();
    EXPECT_EQ(g2.parameters.getSize(), 0u);
    ASSERT_EQ(g2.mapping.size(), 1u);
    // The value after the arrow can be any integer expression, not just a constant: here it is the
    // variable y.
    EXPECT_EQ(text(g2.mapping.front().mapping), "y");
}

TEST(ModelExtras, GanttSelectsAreScopedAndChecked) {
    // The chart's and the entry's names are gone after the chart; a select that is not a range is
    // reported and the chart is still stored without it.
    Model m("int x;\nprocess T() { state a; init a; }\nP = T();\nsystem P;\n"
            "gantt { G(i : double) : x > 0 -> 1, for (j : int[0,1]) x == j -> 2; }\n");
    // Only the double select is reported. The second entry's j ranges over integers and adds no
    // error.
    EXPECT_EQ(m.errors(), std::vector<std::string>{"$Scalar_set_or_integer_expected"});
    ASSERT_EQ(m.document.globals.ganttChart.size(), 1u);
    EXPECT_EQ(m.document.globals.ganttChart.front().parameters.getSize(), 0u);
    // Both scopes were closed: neither name resolves in a later text.
    parseText("i + j", &m.builder, true, PART_EXPRESSION, "");
    // Errors accumulate across parses with the same builder, so the first one is still at the
    // front, followed by one for each name that no longer resolves.
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Scalar_set_or_integer_expected",
                                                    "$Unknown_identifier: i", "$Unknown_identifier: j"}));
}

TEST(ModelExtras, ChartsInsideATemplateGoToItsDeclarations) {
    Document document;
    DocumentBuilder builder(document, {});
    // From here until procEnd the template T is the current target, so the measure and the chart G
    // must land in its declarations and not in the globals.
    builder.lscProcBegin("T", true, "", "");
    builder.exprTrue();
    builder.declProgress(false);
    builder.ganttDeclStart("G");
    // The predicate is pushed before the mapped value 3, the same order as in the written form
    // "predicate -> value".
    builder.exprTrue();
    builder.exprNar(3);
    builder.ganttStart();
    builder.ganttEntryEnd();
    builder.ganttDeclEnd();
    builder.procEnd();
    // With the template closed, the same call stores into the globals again. H has no entries and
    // is kept all the same.
    builder.ganttDeclStart("H");
    builder.ganttDeclEnd();
    template_t* t = document.findTemplate("T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->progress.size(), 1u);
    ASSERT_EQ(t->ganttChart.size(), 1u);
    EXPECT_EQ(t->ganttChart.front().name, "G");
    // Checking the globals as well rules out that the measure was stored in both places.
    EXPECT_TRUE(document.globals.progress.empty());
    ASSERT_EQ(document.globals.ganttChart.size(), 1u);
    EXPECT_EQ(document.globals.ganttChart.front().name, "H");
}

TEST(ModelExtras, BeforeAndAfterUpdatesTheLastOneWins) {
    Model m("int x, y;\nbefore_update { x = 1 }\nbefore_update { x = 2, y = 3 }\nafter_update { y = 4 }\n"
            "process T() { state a; init a; }\nP = T();\nsystem P;\n");
    ASSERT_EQ(m.errors(), std::vector<std::string>{});
    // The second block replaces the first instead of being joined to it, so x = 1 is gone. The
    // comma list inside one block stays together as a single expression.
    EXPECT_EQ(text(m.document.getBeforeUpdate()), "x = 2, y = 3");
    EXPECT_EQ(text(m.document.getAfterUpdate()), "y = 4");
}

} // namespace
