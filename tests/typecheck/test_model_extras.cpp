// Whole models with dynamic templates, library imports, progress measures, gantt charts and update hooks
// through the loaders: what the builders make of them must pass the type checker.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/document.h"
#include "typecheck/loading.h"

using namespace ZOLT;

namespace {

// Keeps only the message texts, in the order they were recorded, and drops the positions. The
// tests can then compare a whole list at once, and a failed comparison prints the messages
// themselves.
std::vector<std::string> messages(const std::vector<ZOLT::error_t>& list) {
    std::vector<std::string> result;
    for (const ZOLT::error_t& e : list) result.push_back(e.message);
    return result;
}

// Uses the dynamic template from every side: declared ahead of its definition with the same
// parameter list, spawned, ended by exit(), and ranged over by forall, exists and sum. Main reads
// p.done and p.count, so a location and a local variable of Worker must both be reachable through
// the bound name.
const std::string dynamicModel =
    "dynamic Worker(int id);\n"
    "int n;\n"
    "process Worker(int id) {\n"
    "  int count;\n"
    "  state work, done;\n"
    "  init work;\n"
    "  trans work -> done { assign count = id; }, done -> done { assign exit(); };\n"
    "}\n"
    "process Main() {\n"
    "  state a;\n"
    "  init a;\n"
    "  trans a -> a { guard forall (p : Worker) (p.done) && "
    "exists (p : Worker) (p.count > 0); assign spawn Worker(1), "
    "n = sum (q : Worker) (q.count); };\n"
    "}\n"
    "M = Main();\n"
    "system M;\n";

// Each model must load with a true result and leave no error behind. Comparing against an empty
// vector, instead of testing for emptiness, makes a failure show which messages turned up.
TEST(ModelExtras, WholeModelsTypeCheck) {
    const std::vector<std::string> models = {
        dynamicModel,
        "import \"libm.so.6\" { double j0(double x); };\ndouble d;\n"
        "process T() { state a; init a; trans a -> a { assign d = j0(1.0); }; }\nP = T();\nsystem P;\n",
        "int x, y;\nbefore_update { x = 0 }\nafter_update { y = x }\n"
        "process T() { state a; init a; }\nP = T();\nsystem P;\n"
        "progress { x > 0 : y; x; }\n"
        "gantt { G(i : int[0,2]) : x == i -> 1, for (j : int[0,1]) y == j -> 2; }\n",
    };
    for (const std::string& text : models) {
        SCOPED_TRACE(text);
        // A new document for each model keeps the errors and declarations of one from reaching the
        // next.
        Document document;
        // The text loader answers with a bool, while the XML loader in the next test answers 0 for
        // success. Both checks are EXPECTs, so the messages are still shown when loading fails.
        EXPECT_TRUE(loadTextModelBuffer(text.c_str(), document, true));
        EXPECT_EQ(messages(document.errors), std::vector<std::string>{});
    }
}

TEST(ModelExtras, ChartModelTypeChecks) {
    // The prechart lies at 5 and the message at 3, so the message is expected inside the prechart;
    // the condition at 7 and the update at 8 come later. Train(2) stays within its parameter's
    // range of 0 to 2.
    const std::string xml =
        "<nta><declaration>chan go; int x;</declaration>"
        "<template><name>Train</name><parameter>int[0,2] id</parameter>"
        "<location id='t0'/><init ref='t0'/></template>"
        "<template><name>Gate</name><location id='g0'/><init ref='g0'/></template>"
        "<lsc><name>S</name><type>Universal</type><mode>invariant</mode>"
        "<instance id='g'><name>Gate</name></instance><instance id='t'><name>Train(2)</name></instance>"
        "<prechart><lsclocation>5</lsclocation></prechart>"
        "<message><source ref='g'/><target ref='t'/><lsclocation>3</lsclocation>"
        "<label kind='message'>go</label></message>"
        "<condition><anchor instanceid='t'/><lsclocation>7</lsclocation><temperature>hot</temperature>"
        "<label kind='condition'>x &gt; 0</label></condition>"
        "<update><anchor instanceid='g'/><lsclocation>8</lsclocation><label kind='update'>x = 1</label>"
        "</update></lsc>"
        "<system>system Gate, Train;</system></nta>";
    Document document;
    EXPECT_EQ(loadXmlModelBuffer(xml.c_str(), document, true, {}), 0);
    EXPECT_EQ(messages(document.errors), std::vector<std::string>{});
    // The chart is looked up by name among the templates. The pointer must be asserted before its
    // messages are read.
    template_t* chart = document.findTemplate("S");
    ASSERT_NE(chart, nullptr);
    // The sizes of messages and conditions are asserted, not just expected, because front() on an
    // empty vector is undefined.
    ASSERT_EQ(chart->messages.size(), 1u);
    EXPECT_TRUE(chart->messages.front().isInPrechart);
    ASSERT_EQ(chart->conditions.size(), 1u);
    EXPECT_TRUE(chart->conditions.front().isHot);
    EXPECT_EQ(chart->updates.size(), 1u);
}

// The names a, a variable, and T, an ordinary process, both exist but are not dynamic templates.
// Loading must fail with that one error for each.
TEST(ModelExtras, QuantifierOverANonDynamicNameIsADocumentError) {
    // Once an exception that ended every loader; now a recorded error, and the model reads on.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sum (i : a) 1", "Unknown dynamic template a"},
        {"forall (i : a) (true)", "Unknown dynamic template a"},
        {"exists (i : T) (true)", "Unknown dynamic template T"},
    };
    for (const auto& [expression, error] : cases) {
        SCOPED_TRACE(expression);
        // The expression goes into a guard, and the list is compared in full, so no follow-up type
        // error may appear beside the expected one, not even for the sum.
        std::string text = "int a;\nprocess T() { state s; init s; trans s -> s { guard " + expression +
                           "; }; }\nP = T();\nsystem P;\n";
        Document document;
        EXPECT_FALSE(loadTextModelBuffer(text.c_str(), document, true));
        EXPECT_EQ(messages(document.errors), std::vector<std::string>{error});
        // The system line comes after the bad guard, so finding P proves that reading went on past
        // the error.
        EXPECT_EQ(document.processes.size(), 1u);
    }
}

} // namespace
