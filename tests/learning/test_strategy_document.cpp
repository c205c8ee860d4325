// The learned-strategy document byte for byte, and the strategy that each learning method builds.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

#include "common/exceptions.h"
#include "common/json_text.h"
#include "learning/learning_method.h"
#include "learning/learning_strategy.h"
#include "learning/simple_tree.h"
#include "tests/learning/learning_fixture.h"

namespace {

using ltest::Loc;
using ltest::Tr;

// Each expected text in Envelope continues straight after this, inside the still open actions
// object, so the continuation has to list the actions and close that object itself.
const std::string head =
    "{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{";

// Prints a strategy that has learned nothing, so regressors comes out as an empty object. Method 3
// is the naive cloud, false means it does not minimise, and the last argument tells the factory
// whether there are no point features, which has to agree with the names set below.
std::string document(ltest::LearningModel& m, std::vector<std::string> stateNames,
                     std::vector<std::string> pointNames) {
    auto strategy = makeLearningStrategy(m.system.get(), nullptr, 3, false, pointNames.empty());
    // One constant expression serves for every feature, because the document shows only the names.
    // Building the vector from the size of the name list keeps expressions and names paired one to
    // one.
    std::vector<ExpressionPtr> state(stateNames.size(), m.feature("1"));
    std::vector<ExpressionPtr> point(pointNames.size(), m.feature("1"));
    strategy->setStateFeatures(state, stateNames);
    strategy->setPointFeatures(point, pointNames);
    std::ostringstream out;
    strategy->print(out);
    return out.str();
}

// Compares the printed envelope byte for byte, tabs and line breaks included, then parses it to
// see that the action texts survive. A change of layout in print therefore fails here even when
// the result is still valid JSON.
TEST(StrategyDocument, Envelope) {
    struct Case {
        const char* name;
        std::string templates;
        std::string system;
        std::vector<std::string> stateNames;
        std::vector<std::string> pointNames;
        std::string expected;
        std::vector<std::string> actions; // as the document reads back, WAIT last
        std::string processName = "";     // given to the compiled process P when not empty
    };
    // Actions are numbered across processes in order, and WAIT takes the next free number. In the
    // case with P and Q, P's c! edge is 0, its uncontrollable edge and Q's c? receiver are
    // skipped, Q's guarded edge is 1 and WAIT is 2. An empty guard or update prints as 1 and an
    // empty synchronisation as tau. Guards are written with &lt; because the templates are XML,
    // while the document shows a plain <.
    const Case cases[] = {
        {"no controllable edge: WAIT is 0, no features",
         ltest::templ("P", {Loc{"A"}, Loc{"B"}}, {Tr{"A", "B", "", "", false}}),
         "system P;",
         {},
         {},
         head + "\n\t\t\"0\":\"WAIT\"\n\t},\"statevars\":[\n\t],\"pointvars\":[\n\t],\"locationnames\":{"
                "\n\t\t\"P.location\":{\n\t\t\t\"0\":\"A\",\n\t\t\t\"1\":\"B\"\n\t\t}\n\t},\"regressors\":{"
                "\n\t}\n}",
         {"WAIT"}},
        {"one action edge: its entry ends with a comma, WAIT is 1",
         ltest::templ("P", {Loc{"A"}, Loc{"B"}}, {Tr{"A", "B", "k &lt; 2", "", true, "k = 1"}}),
         "system P;",
         {},
         {},
         head + "\n\t\t\"0\":\"P.A->P.B { k < 2, tau, k := 1 }\",\n\t\t\"1\":\"WAIT\"\n\t},\"statevars\":["
                "\n\t],\"pointvars\":[\n\t],\"locationnames\":{\n\t\t\"P.location\":{\n\t\t\t\"0\":\"A\","
                "\n\t\t\t\"1\":\"B\"\n\t\t}\n\t},\"regressors\":{\n\t}\n}",
         {"P.A->P.B { k < 2, tau, k := 1 }", "WAIT"}},
        // Identifiers cannot hold such characters, so the compiled process is renamed.
        {"an edge text holding a quote and a backslash",
         ltest::templ("P", {Loc{"A"}}, {Tr{"A", "A"}}),
         "system P;",
         {},
         {},
         head + "\n\t\t\"0\":\"P\\\"\\\\.A->P\\\"\\\\.A { 1, tau, 1 }\",\n\t\t\"1\":\"WAIT\"\n\t},"
                "\"statevars\":[\n\t],\"pointvars\":[\n\t],\"locationnames\":{\n\t\t\"P\\\"\\\\.location\":{"
                "\n\t\t\t\"0\":\"A\"\n\t\t}\n\t},\"regressors\":{\n\t}\n}",
         {"P\"\\.A->P\"\\.A { 1, tau, 1 }", "WAIT"},
         "P\"\\"},
        {"one action, receivers left out, numbering across processes",
         ltest::templ("P", {Loc{"A"}}, {Tr{"A", "A", "", "c!", true}, Tr{"A", "A", "", "", false}}) +
             ltest::templ("Q", {Loc{"A"}},
                          {Tr{"A", "A", "", "c?", true}, Tr{"A", "A", "k &lt; 2", "", true}}),
         "system P, Q;",
         {"k", "P.location"},
         {"x"},
         head +
             "\n\t\t\"0\":\"P.A->P.A { 1, c!, 1 }\",\n\t\t\"1\":\"Q.A->Q.A { k < 2, tau, 1 }\","
             "\n\t\t\"2\":\"WAIT\"\n\t},\"statevars\":[\n\t\t\"k\",\n\t\t\"P.location\"\n\t],\"pointvars\":["
             "\n\t\t\"x\"\n\t],\"locationnames\":{\n\t\t\"P.location\":{\n\t\t\t\"0\":\"A\"\n\t\t},"
             "\n\t\t\"Q.location\":{\n\t\t\t\"0\":\"A\"\n\t\t}\n\t},\"regressors\":{\n\t}\n}",
         {"P.A->P.A { 1, c!, 1 }", "Q.A->Q.A { k < 2, tau, 1 }", "WAIT"}},
        {"names are escaped",
         ltest::templ("P", {Loc{"A"}}, {}),
         "system P;",
         {"a\"b\\c\td\n\x01"},
         {},
         head +
             "\n\t\t\"0\":\"WAIT\"\n\t},\"statevars\":[\n\t\t\"a\\\"b\\\\c\\td\\n\\u0001\"\n\t],"
             "\"pointvars\":[\n\t],\"locationnames\":{\n\t\t\"P.location\":{\n\t\t\t\"0\":\"A\"\n\t\t}\n\t},"
             "\"regressors\":{\n\t}\n}",
         {"WAIT"}},
    };
    // A fresh model is compiled for each case, so the renaming below cannot leak into the next
    // one.
    for (const Case& c : cases) {
        ltest::LearningModel m(ltest::nta("broadcast chan c; int k; clock x;", c.templates, c.system));
        if (!c.processName.empty()) m.process("P").name = c.processName;
        const std::string text = document(m, c.stateNames, c.pointNames);
        EXPECT_EQ(text, c.expected) << c.name;
        // The document is valid JSON and gives the texts back unescaped.
        std::istringstream in(text);
        EXPECT_EQ(SimpleTree::parse(in, false, false, 0.0).actions(), c.actions) << c.name;
    }
}

TEST(StrategyDocument, StrictStrings) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "\"plain text\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"line\nend\ttab", "\"line\\nend\\ttab\""},
        {std::string("\x1f\x7f", 2), "\"\\u001f\x7f\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
    };
    for (const auto& [text, expected] : cases) {
        std::ostringstream out;
        write_strict_json_string(out, text);
        EXPECT_EQ(out.str(), expected);
    }
}

// Checks which concrete strategy the factory builds for a method number. For methods 4 and 5 the
// no-points flag also decides: 4 gives a SimpleRegressor without point features and a
// RefinementTree with them.
TEST(StrategyDocument, LearningMethods) {
    ltest::LearningModel m(ltest::fixture("game.xml"));
    struct Case {
        int32_t method;
        bool noPoints;
        // A reference is enough, since type_info objects cannot be copied and live until the
        // program ends.
        const std::type_info& type;
    };
    const Case cases[] = {
        {0, true, typeid(LearningStrategy<CovarianceCloud>)},
        {1, false, typeid(LearningStrategy<SplitCloud>)},
        {2, true, typeid(LearningStrategy<LogisticRegressionCloud>)},
        {3, false, typeid(LearningStrategy<NaiveCloud>)},
        {4, true, typeid(LearningStrategy<romsel::QLearning<romsel::SimpleRegressor>>)},
        {4, false, typeid(LearningStrategy<romsel::QLearning<romsel::RefinementTree>>)},
        {5, true, typeid(LearningStrategy<romsel::SimpleMLearning>)},
        {5, false, typeid(LearningStrategy<romsel::MLearning>)},
    };
    for (const Case& c : cases) {
        auto strategy = makeLearningStrategy(m.system.get(), nullptr, c.method, true, c.noPoints);
        ASSERT_NE(strategy, nullptr) << c.method;
        // Applied to a reference to a polymorphic object, typeid reports the dynamic type. Applied
        // to the pointer itself it would only name the shared_ptr type.
        const auto& made = *strategy;
        EXPECT_EQ(typeid(made), c.type) << c.method << " " << c.noPoints;
        EXPECT_TRUE(strategy->isMinimize());
        // The strategy can hand out shared references to itself.
        EXPECT_EQ(strategy->shared_from_this(), strategy);
    }
    // Numbers outside the known methods give a null pointer rather than an exception, so callers
    // have to test the result. Only -1, tried next, is refused by throwing.
    EXPECT_EQ(makeLearningStrategy(m.system.get(), nullptr, 6, false, true), nullptr);
    EXPECT_EQ(makeLearningStrategy(m.system.get(), nullptr, -2, false, true), nullptr);
    try {
        makeLearningStrategy(m.system.get(), nullptr, -1, false, true);
        // Reached only when the factory returns normally, so a missing refusal fails the test
        // instead of passing unnoticed.
        ADD_FAILURE() << "external learning built";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "External learning methods are currently only supported on linux");
    }
}

} // namespace
