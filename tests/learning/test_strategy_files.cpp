// Learned strategies written as documents and read back: the regressors of every learner kind, and the
// strategy made from a strategy file, which values candidates by its tree and cannot learn.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/exceptions.h"
#include "common/options.h"
#include "explore/pipeline.h"
#include "learning/learning_strategy.h"
#include "learning/regressor_printing.h"
#include "learning/simple_tree.h"
#include "learning/simple_tree_strategy.h"
#include "runtime/transition.h"
#include "tests/learning/doubles.h"
#include "tests/learning/learning_fixture.h"
#include "tests/learning/strategy_documents.h"

namespace {

using ltest::LearningModel;
using ltest::regressor;
using ltest::strategyDocument;

// The values stand in the order of the strategy's features: key({1, 0, 2}) for the features m, k
// and m + 1 is printed as the situation (1,0,2). The same helper builds point keys, such as
// key({1.5}) for d.
StateKey key(std::vector<double> values) {
    return StateKey::copyOf(values.data(), values.size());
}

// Gives the text under which an edge appears in a document's action list. Loading finds the
// model's edges by this exact text, so it must come from the edge's own print and not be spelled
// by hand.
std::string edgeText(const Edge* edge) {
    std::ostringstream out;
    edge->print(out, 0);
    return out.str();
}

// Prints only the content of the regressors object, without the envelope around it. The caller's
// numbering decides which edges appear and under which number; an edge missing from it is dropped
// from the output.
template <class L> std::string regressorsOf(const LearningStrategy<L>& s, const ActionNumbering& numbering) {
    std::ostringstream out;
    printLearnerRegressors(out, s.getLearnerIndex(), s.getLearners(), numbering, s.isMinimize());
    return out.str();
}

// What a load writes on standard error.
struct ErrorCapture {
    // Has to be declared before saved, whose initialiser already points std::cerr at this stream's
    // buffer. Members are initialised in the order of their declaration.
    std::ostringstream text;
    std::streambuf* saved = std::cerr.rdbuf(text.rdbuf());
    // Puts the old buffer back while text still exists, as members are destroyed only after this
    // body has run. Without it std::cerr would go on writing to a destroyed buffer. Nested
    // captures must end in reverse order, which block scopes ensure.
    ~ErrorCapture() { std::cerr.rdbuf(saved); }
};

// The model comes first because the initialisers below look up their edges in it. Those edge
// pointers are borrowed, so they and anything built from them must not be used after the Game is
// gone.
struct Game {
    LearningModel m{ltest::fixture("game.xml")};
    const Edge* toB = m.edge("Player", "A", "B");
    const Edge* toC = m.edge("Player", "A", "C");
    const Edge* environment = m.edge("Env", "E", "E");
    // A null edge stands for WAIT. The environment's edge is left out on purpose, so the tests can
    // see that edges without a number are not printed.
    const ActionNumbering numbering{{toB, 0}, {toC, 1}, {nullptr, 2}};

    template <class L>
    std::shared_ptr<LearningStrategy<L>> strategy(bool minimize, std::vector<std::string> state,
                                                  std::vector<std::string> point = {}) {
        // Builds a learner of the wanted kind directly, without the factory. Each string serves
        // twice, as the expression to compile and as the feature name in the document, so the two
        // cannot drift apart.
        auto s = std::make_shared<LearningStrategy<L>>(m.system.get(), nullptr, minimize);
        std::vector<ExpressionPtr> stateFeatures, pointFeatures;
        for (const std::string& f : state) stateFeatures.push_back(m.feature(f, true));
        for (const std::string& f : point) pointFeatures.push_back(m.feature(f, true));
        s->setStateFeatures(stateFeatures, state);
        s->setPointFeatures(pointFeatures, point);
        return s;
    }
    // The texts of the model's action edges in numbering order, then WAIT.
    std::vector<std::string> actionTexts() const { return {edgeText(toB), edgeText(toC), "WAIT"}; }
    // Every action edge of the model, in process and edge order.
    std::vector<const Edge*> actionEdges() const {
        // LoadingMatchesTheModelsActionsByText calls this once for the texts and again for the
        // edges and pairs them by index, so the order has to be the same on every call.
        std::vector<const Edge*> edges;
        for (const ProcessPtr& p : m.system->processes)
            for (const EdgePtr& e : p->edges)
                if (isActionEdge(*e)) edges.push_back(e.get());
        return edges;
    }
};

// Each block teaches one kind of learner and keeps just its printed text, the expected text and
// one value to look up. The loop at the end then checks all cases alike, after the strategies
// themselves are gone.
TEST(StrategyFiles, RegressorsOfEveryLearnerKind) {
    Game g;
    // Clouds print minimize as 0 whatever the strategy's own flag says, so it is fixed in this
    // header. The table header below stops before the flag, and each case appends 1 or 0 to match
    // its strategy.
    const std::string cloud =
        "{\"type\":\"point->act->val\",\"representation\":\"simpletree\",\"minimize\":0,\"regressor\":\n";
    const std::string table = "{\"type\":\"act->point->val\",\"representation\":\"simpletree\",\"minimize\":";
    VerificationOptions options;
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
        std::vector<std::string> state;
        std::vector<std::string> point;
        // A value that the text reads back with: situation, point, action, value.
        std::vector<double> situation;
        std::vector<double> at;
        uint32_t action;
        // NaN means that the document holds no value for this situation, point and action.
        double value;
    };
    std::vector<Case> cases;

    {
        auto s = g.strategy<NaiveCloud>(false, {"m"});
        cases.push_back(
            {"nothing learned", regressorsOf(*s, g.numbering), "", {"m"}, {}, {0}, {}, 0, std::nan("")});
    }
    {
        // The environment's edge has no number: it is left out.
        auto s = g.strategy<NaiveCloud>(true, {"m"});
        // The printed values count how often an edge was kept: A->B twice and A->C once give 2 and
        // 1. A larger count is better even though this strategy minimises, which fits the header's
        // minimize of 0.
        s->updateDistribution(key({3}),
                              ltest::KeptSamples().with(g.toB).with(g.environment).with(g.toC).with(g.toB));
        cases.push_back({"naive cloud of a minimising strategy",
                         regressorsOf(*s, g.numbering),
                         "\n\t\t\"(3)\":\n\t\t\t" + cloud +
                             "\t\t\t\t{\n\t\t\t\t\t\"0\":2,\n\t\t\t\t\t\"1\":1\n\t\t\t\t}\n\t\t\t}",
                         {"m"},
                         {},
                         {3},
                         {},
                         0,
                         2});
    }
    {
        auto s = g.strategy<NaiveCloud>(false, {"m", "k", "m + 1"});
        // A null edge is a kept decision to wait, and appears under WAIT's number 2.
        s->updateDistribution(key({1, 0, 2}), ltest::KeptSamples().with(nullptr));
        // With a stream's default six digits 1000001 would print as 1e+06 and the situation would
        // no longer match. Negative zero is printed as -0, and the lookup below uses plain 0, so
        // reading back has to treat the two as equal.
        s->updateDistribution(key({1000001, 0.1, -0.0}), ltest::KeptSamples().with(g.toC));
        cases.push_back({"three state features; a key past a million keeps its digits",
                         regressorsOf(*s, g.numbering),
                         "\n\t\t\"(1,0,2)\":\n\t\t\t" + cloud +
                             "\t\t\t\t{\n\t\t\t\t\t\"2\":1\n\t\t\t\t}\n\t\t\t}," +
                             "\n\t\t\"(1000001,0.1,-0)\":\n\t\t\t" + cloud +
                             "\t\t\t\t{\n\t\t\t\t\t\"1\":1\n\t\t\t\t}\n\t\t\t}",
                         {"m", "k", "m + 1"},
                         {},
                         {1000001, 0.1, 0},
                         {},
                         1,
                         1});
    }
    {
        auto s = g.strategy<SplitCloud>(false, {"m"}, {"d"});
        // Splits point variable 0 at 2.5. The weights given are 1 and 0 below the bound and 0 and
        // 2 above it, and each is printed one higher: 2 and 1, then 1 and 3. The lookup at d = 3
        // lies above the bound, so A->C must give 3.
        s->learnerFor(key({0})).split(0, 2.5, {g.toB, g.toC}, {1, 0}, {0, 2});
        cases.push_back({"split cloud",
                         regressorsOf(*s, g.numbering),
                         "\n\t\t\"(0)\":\n\t\t\t" + cloud +
                             "\t\t\t\t{\"var\":0,\"bound\":2.5,\n\t\t\t\t\t\"low\":\n"
                             "\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"0\":2,\n\t\t\t\t\t\t\t\"1\":1\n\t\t\t\t\t\t}\n"
                             "\t\t\t\t\t,\"high\":\n"
                             "\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"0\":1,\n\t\t\t\t\t\t\t\"1\":3\n\t\t\t\t\t\t}"
                             "\n\t\t\t\t}\n\t\t\t}",
                         {"m"},
                         {"d"},
                         {0},
                         {3},
                         1,
                         3});
    }
    // The clouds that cannot describe themselves say so, whatever the strategy's minimize flag.
    auto unprintable = [&](const char* name, const std::string& text, const char* representation) {
        // The error object takes the place of a tree, so a lookup gives NaN, yet the text still
        // has to parse and print back unchanged.
        cases.push_back(
            {name,
             text,
             "\n\t\t\"(1)\":\n\t\t\t{\"type\":\"point->act->val\",\"representation\":\"" +
                 std::string(representation) +
                 "\",\"minimize\":0,\"regressor\":\n\t\t\t\t{\"error\":\"Strategy does not support "
                 "printing\"}\n\t\t\t}",
             {"m"},
             {},
             {1},
             {},
             0,
             std::nan("")});
    };
    {
        auto s = g.strategy<CovarianceCloud>(true, {"m"});
        // Asking for the learner of a situation is enough to create it and have it printed.
        // Without this call the text would be empty, as in the case where nothing was learned.
        s->learnerFor(key({1}));
        unprintable("covariance cloud", regressorsOf(*s, g.numbering), "covariance");
        auto t = g.strategy<LogisticRegressionCloud>(false, {"m"});
        t->learnerFor(key({1}));
        unprintable("logistic regression cloud", regressorsOf(*t, g.numbering), "logistic");
    }
    {
        auto s = g.strategy<romsel::QLearning<romsel::SimpleRegressor>>(true, {"m"});
        // One third checks the digits: it must come out as 0.3333333333333333, which six digits
        // would cut short.
        s->addSample(key({0}), StateKey(), StateKey(), StateKey(), {}, actionId(g.toB), 0, 1.0 / 3, 0,
                     options);
        // JSON has no number for infinity, so it is written as the string "inf" and must read back
        // as infinity. The lookup for action 1 checks this.
        s->addSample(key({0}), StateKey(), StateKey(), StateKey(), {}, actionId(g.toC), 0,
                     std::numeric_limits<double>::infinity(), 0, options);
        // This sample is learned like the others but must not show in the text, since the
        // numbering has no entry for the environment's edge.
        s->addSample(key({0}), StateKey(), StateKey(), StateKey(), {}, actionId(g.environment), 0, 1, 0,
                     options);
        // The stream is kept here instead of calling regressorsOf, because its state is checked
        // afterwards: printing leaves the precision at 16, which also affects whatever is written
        // to the same stream next.
        std::ostringstream out;
        printLearnerRegressors(out, s->getLearnerIndex(), s->getLearners(), g.numbering, s->isMinimize());
        EXPECT_EQ(out.precision(), 16);
        cases.push_back(
            {"regressor table of a minimising strategy",
             out.str(),
             "\n\t\t\"(0)\":\n\t\t\t" + table +
                 "1,\"regressor\":\n\t\t\t\t{\n\t\t\t\t\"0\" : 0.3333333333333333,\n\t\t\t\t\"1\" : "
                 "\"inf\"\n\t\t\t\t}\n\t\t\t}",
             {"m"},
             {},
             {0},
             {},
             1,
             std::numeric_limits<double>::infinity()});
    }
    {
        auto s = g.strategy<romsel::QLearning<romsel::RefinementTree>>(false, {"m"}, {"d"});
        // The third key holds the point, here d = 1.5. A single sample of 4 leaves an unsplit tree
        // with average 4, count 1 and variance 0, and the lookup returns that average.
        s->addSample(key({0}), StateKey(), key({1.5}), StateKey(), {}, actionId(g.toB), 0, 4, 0, options);
        cases.push_back(
            {"refinement tree",
             regressorsOf(*s, g.numbering),
             "\n\t\t\"(0)\":\n\t\t\t" + table +
                 "0,\"regressor\":\n\t\t\t\t{\n\t\t\t\t\t\"0\":{\"average\":4,\"count\":1,\"variance\":0}"
                 "\n\t\t\t\t}\n\t\t\t}",
             {"m"},
             {"d"},
             {0},
             {1.5},
             0,
             4});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
        // The document reads back, gives the learner's value and prints the same regressors.
        std::istringstream in(strategyDocument(g.actionTexts(), c.state, c.point, c.text));
        const SimpleTree tree = SimpleTree::parse(in, false, false, 0.0);
        // The lookup gets bare pointers without lengths, so situation and at must hold as many
        // values as the case has state and point names. An empty at is fine when there are no
        // point names.
        const double v = tree.value(c.situation.data(), c.at.data(), c.action);
        // NaN compares unequal to itself, so EXPECT_EQ would fail even on the right answer.
        // Infinity does compare equal and can take the normal branch.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(v)) << v;
        else
            EXPECT_EQ(v, c.value);
        std::ostringstream back;
        tree.print_c(back, "");
        EXPECT_EQ(back.str(), c.text);
    }
}

// A strategy loaded from the regressors text over the game's actions (`actions` replaces the default
// texts), with the state feature m and no point features.
std::shared_ptr<SimpleTreeStrategy> loaded(Game& g, const std::string& regressors,
                                           std::vector<std::string> actions = {}) {
    // An empty list means the default texts, so this helper cannot make a document without
    // actions.
    if (actions.empty()) actions = g.actionTexts();
    std::istringstream in(strategyDocument(actions, {"m"}, {}, regressors));
    return SimpleTreeStrategy::load(g.m.system.get(), in, {g.m.feature("m")}, {}, {"m"}, {});
}

// Builds one situation's entry, with the flag choosing the header type as well: minimising entries
// use the table form and the others the cloud form, as the printed learners do.
std::string weights(const std::string& situation, const std::string& body, int minimize = 0) {
    return regressor(situation, minimize ? "act->point->val" : "point->act->val", "simpletree", minimize,
                     body, true);
}

// Loading gives each model edge the number of the equal text in the file. Texts without a partner
// are reported on standard error and loading goes on, whereas a wrong number of features makes it
// throw.
TEST(StrategyFiles, LoadingMatchesTheModelsActionsByText) {
    Game g;
    // The file names every action edge of the model and WAIT: nothing to report.
    std::vector<std::string> all;
    for (const Edge* e : g.actionEdges()) all.push_back(edgeText(e));
    all.push_back("WAIT");
    {
        ErrorCapture errors;
        auto s = loaded(g, "", all);
        EXPECT_EQ(errors.text.str(), "");
        const std::vector<const Edge*> edges = g.actionEdges();
        // The file lists the edges in this same order, so an edge's index is the number it must
        // get. WAIT comes after them, and the environment's edge, which is no action edge, gets
        // -1.
        for (size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(s->actionNumber(edges[i]), int64_t(i));
        EXPECT_EQ(s->actionNumber(nullptr), int64_t(edges.size()));
        EXPECT_EQ(s->actionNumber(g.environment), -1);
        EXPECT_FALSE(s->isMinimize());
        EXPECT_EQ(s->getStateFeatureNames(), std::vector<std::string>{"m"});
    }
    // A text that differs only in white space does not match; the rest still does.
    std::vector<std::string> spaced = all;
    // Doubles the first space of the second text. The message must quote the model's spelling, not
    // the one in the file, and only that edge loses its number.
    spaced[1].insert(spaced[1].find(' '), " ");
    {
        ErrorCapture errors;
        auto s = loaded(g, "", spaced);
        EXPECT_EQ(errors.text.str(), "Could not match \"" + all[1] + "\"\n");
        EXPECT_EQ(s->actionNumber(g.actionEdges()[1]), -1);
        EXPECT_EQ(s->actionNumber(g.actionEdges()[0]), 0);
    }
    // Without WAIT, one line says so and waiting has no number.
    {
        ErrorCapture errors;
        // WAIT was added last, so leaving off the final element removes exactly that action.
        auto s = loaded(g, "", std::vector<std::string>(all.begin(), all.end() - 1));
        EXPECT_EQ(errors.text.str(), "The strategy has no \"WAIT\" action: waiting gets no value\n");
        EXPECT_EQ(s->actionNumber(nullptr), -1);
    }
    // The mapping must fit the file.
    std::istringstream in(strategyDocument(all, {"m", "k"}, {}, ""));
    // The file declares m and k while only a feature for m is supplied. The refusal has to give
    // both pairs of counts, so that the user can see which side is short.
    try {
        SimpleTreeStrategy::load(g.m.system.get(), in, {g.m.feature("m")}, {}, {"m"}, {});
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(
            e.what(),
            "The strategy file has 2 state and 0 point variables, but the mapping gives 1 state and 0 point "
            "features");
    }
    // Parse errors pass unchanged.
    std::istringstream bad("{\"actions\":[");
    // The text breaks off inside an open bracket, so the exception comes from the parser and has
    // to reach the caller as it is.
    EXPECT_THROW(SimpleTreeStrategy::load(g.m.system.get(), bad, {}, {}, {}, {}), std::runtime_error);
}

// A document whose learners could not print what they learned gives no value anywhere: it is refused,
// naming the first such situation, rather than followed blindly.
TEST(StrategyFiles, ADocumentWithoutValuesIsRefused) {
    Game g;
    auto covariance = g.strategy<CovarianceCloud>(false, {"m"});
    // Creating the learner puts the situation into the document with an error object instead of
    // values, which is what the loader has to notice.
    covariance->learnerFor(key({1}));
    auto logistic = g.strategy<LogisticRegressionCloud>(false, {"m"});
    logistic->learnerFor(key({-0.5}));
    std::ostringstream covarianceText, logisticText;
    covariance->print(covarianceText);
    logistic->print(logisticText);
    // Values for (0), none for (2.5) after it.
    const std::string mixed = strategyDocument(
        g.actionTexts(), {"m"}, {},
        weights("(0)", "{\"0\":1}") + regressor("(2.5)", "point->act->val", "covariance", 0,
                                                "{\"error\":\"Strategy does not support printing\"}"));
    struct Case {
        const char* name;
        std::string document;
        const char* situation;
    };
    const Case cases[] = {{"covariance clouds", covarianceText.str(), "(1)"},
                          {"logistic regression clouds", logisticText.str(), "(-0.5)"},
                          {"one situation of two", mixed, "(2.5)"}};
    for (const Case& c : cases) {
        std::istringstream in(c.document);
        try {
            SimpleTreeStrategy::load(g.m.system.get(), in, {g.m.feature("m")}, {}, {"m"}, {});
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("The strategy file holds no values for the situation ") + c.situation +
                          ": the learning method that wrote it cannot print what it "
                          "learned")
                << c.name;
        }
    }
}

// The model's state has m = 0, so entries for (0) apply and an entry for (2) counts as unknown.
// Each case checks the values written into the candidates, and then the choices made from them.
TEST(StrategyFiles, ChoosesTheBestValuedCandidate) {
    Game g;
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::string regressors;
        std::vector<std::string> actions; // empty: the game's texts and WAIT
        // How often each of A->B, A->C and WAIT is chosen in 300 decisions: exactly, or -1 for "sometimes".
        std::vector<int> counts;
        std::vector<double> values; // after evaluate: A->B, A->C, WAIT
    };
    // In these cases a candidate without a value gets minus infinity, the worst when maximising.
    // With values 1, 5 and 9 waiting wins, but when nothing has a value the draw is among the two
    // edges only. Minimising changes the preference and not the stored values: 1, 5 and 2 stay as
    // they are and A->B is chosen.
    const Case cases[] = {
        {"the largest value", weights("(0)", "{\"0\":1,\"1\":5,\"2\":2}"), {}, {0, 300, 0}, {1, 5, 2}},
        {"a minimising tree prefers the smallest",
         weights("(0)", "{\"0\":1,\"1\":5,\"2\":2}", 1),
         {},
         {300, 0, 0},
         {1, 5, 2}},
        {"WAIT best: the base's greedy choice among the valued",
         weights("(0)", "{\"0\":1,\"1\":5,\"2\":9}"),
         {},
         {0, 0, 300},
         {1, 5, 9}},
        {"ties are drawn at random", weights("(0)", "{\"0\":3,\"1\":3,\"2\":1}"), {}, {-1, -1, 0}, {3, 3, 1}},
        {"no values at all: the worst for every one, drawn among the edges",
         weights("(0)", "{}"),
         {},
         {-1, -1, 0},
         {-infinity, -infinity, -infinity}},
        {"an unknown situation",
         weights("(2)", "{\"0\":1}"),
         {},
         {-1, -1, 0},
         {-infinity, -infinity, -infinity}},
        {"no WAIT in the file: waiting has no value",
         weights("(0)", "{\"0\":1,\"1\":2}"),
         {edgeText(g.toB), edgeText(g.toC)},
         {0, 300, 0},
         {1, 2, -infinity}},
        {"no WAIT, edges without values",
         weights("(0)", "{}"),
         {edgeText(g.toB), edgeText(g.toC)},
         {-1, -1, 0},
         {-infinity, -infinity, -infinity}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading a file without WAIT writes a line on standard error, which would clutter the
        // test output.
        ErrorCapture quiet;
        auto s = loaded(g, c.regressors, c.actions);
        std::vector<ActionCandidate> list = s->candidateActions(*g.m.state).candidates;
        // The rest of the loop indexes the candidates as A->B, A->C and WAIT, so a different size
        // or order must stop the test here.
        ASSERT_EQ(list.size(), 3u);
        ASSERT_EQ(list[0].edge, g.toB);
        ASSERT_EQ(list[1].edge, g.toC);
        ASSERT_EQ(list[2].edge, nullptr);
        // The result is carried by the list, whose values and supports are filled in place; the
        // returned number is NaN. Support is 1 for a candidate with a value in the file and 0 for
        // one without.
        EXPECT_TRUE(std::isnan(s->evaluate(list, *g.m.state, 0)));
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(list[i].value, c.values[i]) << i;
            EXPECT_EQ(list[i].support, std::isinf(c.values[i]) ? 0u : 1u) << i;
        }
        std::vector<int> counts(3, 0);
        // An even draw between two edges gives about 150 each, with a standard deviation near 9.
        // The lower limit of 30 used below is so far off that chance will not fail the test, while
        // a fixed choice will.
        for (int i = 0; i < 300; ++i) {
            const EdgeChoice choice = s->chooseEdge(*g.m.state, 0);
            ++counts[choice.edge == g.toB ? 0 : choice.edge == g.toC ? 1 : 2];
        }
        for (size_t i = 0; i < 3; ++i) {
            if (c.counts[i] >= 0)
                EXPECT_EQ(counts[i], c.counts[i]) << i;
            else
                EXPECT_GT(counts[i], 30) << i;
        }
        // The direct call to evaluate counts once and each of the 300 decisions once more.
        EXPECT_EQ(s->getEvaluationCounter(), 301u);
    }
}

// With the values 1, 5 and 5 the best edge is A->C. The symbolic restriction and the check on a
// concrete state have to agree on it, allowing that transition and rejecting A->B.
TEST(StrategyFiles, SymbolicRestrictionAndTransitionChecks) {
    Game g;
    ErrorCapture quiet;
    auto s = loaded(g, weights("(0)", "{\"0\":1,\"1\":5,\"2\":5}"));
    auto symbolic = g.m.symbolic();
    // The edge lists end with a null pointer and hold non-const pointers, hence the cast.
    Edge* toB[] = {const_cast<Edge*>(g.toB), nullptr};
    Edge* toC[] = {const_cast<Edge*>(g.toC), nullptr};
    EXPECT_TRUE(s->restrictToAction(*symbolic, internTransition(toC)));
    EXPECT_FALSE(s->restrictToAction(*symbolic, internTransition(toB)));
    // Waiting ties with A->C but is never the answer among several.
    EXPECT_FALSE(s->restrictToAction(*symbolic, emptyTransition()));
    EXPECT_TRUE(s->checkTransition(*g.m.state, internTransition(toC)).allowed);
    EXPECT_FALSE(s->checkTransition(*g.m.state, internTransition(toB)).allowed);
}

TEST(StrategyFiles, ALoadedStrategyCannotLearn) {
    Game g;
    ErrorCapture quiet;
    auto s = loaded(g, "");
    VerificationOptions options;
    // One key fills every key parameter, since the calls are expected to throw whatever they are
    // given.
    const StateKey k = key({0});
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // Each message starts with the name of the refused method, and both overloads of
    // updateDistribution share one text. The lambdas capture by reference, so they must run while
    // s, k and options are alive.
    const Case cases[] = {
        {[&] { s->forget(); }, "forget not supported for imported strategy"},
        {[&] { s->copy(); }, "copy not supported for imported strategy"},
        {[&] { s->addSample(k, k, k, k, {}, 0, 0, 1, 0, options); },
         "addSample not supported for imported strategy"},
        {[&] { s->addOnlineSample(k, k, k, k, {}, 0, 0, 1, 0, options); },
         "addOnlineSample not supported for imported strategy"},
        {[&] { s->updateDistribution(); }, "updateDistribution not supported for imported strategy"},
        {[&] { s->updateDistribution(k, ltest::KeptSamples()); },
         "updateDistribution not supported for imported strategy"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Reached only if the call returned, which would mean the strategy accepted a change
            // it cannot carry out.
            ADD_FAILURE() << c.message << ": no refusal";
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Unlike the learning calls this one does not throw, but it has no effect: the strategy goes
    // on reporting that it is not greedy.
    s->setGreedy(true);
    EXPECT_FALSE(s->isGreedy());
}

} // namespace

namespace {

// A strategy written as a document and read back decides as the learned one did, and writes the same
// document again.
TEST(StrategyFiles, ASavedStrategyReadsBackAndDecidesAlike) {
    Game g;
    auto naive = g.strategy<NaiveCloud>(false, {"m"});
    // For m = 0 A->C is kept twice against once for A->B, and for m = 2 waiting is kept twice
    // against once for A->C. The clear majorities give each state a single best action.
    naive->updateDistribution(key({0}), ltest::KeptSamples().with(g.toC).with(g.toC).with(g.toB));
    naive->updateDistribution(key({2}), ltest::KeptSamples().with(nullptr).with(nullptr).with(g.toC));
    auto split = g.strategy<SplitCloud>(false, {"m"}, {"x"});
    // Below x = 2.5 the weight favours A->B and above it A->C, so the states x = 1 and x = 3 must
    // lead to different edges.
    split->learnerFor(key({0})).split(0, 2.5, {g.toB, g.toC}, {3, 0}, {0, 3});
    struct Case {
        const char* name;
        std::shared_ptr<AbstractLearningStrategy> learned;
        std::vector<std::pair<int, double>> states; // m and x
    };
    const Case cases[] = {
        {"naive clouds", naive, {{0, 0}, {2, 0}}},
        {"a split cloud over the clock", split, {{0, 1}, {0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Being greedy makes the learned strategy take its best action, so that one answer can
        // serve as the reference for all the repeated decisions below.
        c.learned->setGreedy(true);
        std::ostringstream document;
        c.learned->print(document);
        std::istringstream in(document.str());
        std::vector<ExpressionPtr> point;
        // The learned strategy's own point features are passed on, so both strategies read the
        // clock through the same expressions. For the naive clouds the list stays empty.
        for (const ExpressionPtr& p : c.learned->getPointFeatures()) point.push_back(p);
        ErrorCapture quiet;
        auto read =
            SimpleTreeStrategy::load(g.m.system.get(), in, {g.m.feature("m", true)}, point,
                                     c.learned->getStateFeatureNames(), c.learned->getPointFeatureNames());
        std::ostringstream again;
        read->print(again);
        EXPECT_EQ(again.str(), document.str());
        for (const auto& [m, x] : c.states) {
            // Both strategies decide on this shared state, so it has to be set before either is
            // asked. Setting m and x every time also clears what an earlier case left behind.
            g.m.set("m", m);
            g.m.clock("x", x);
            const EdgeChoice expected = c.learned->chooseEdge(*g.m.state, 0);
            // A single match could be luck if the loaded strategy drew at random, so the decision
            // is repeated 20 times.
            for (int i = 0; i < 20; ++i)
                EXPECT_EQ(read->chooseEdge(*g.m.state, 0).edge, expected.edge) << m << " " << x;
        }
    }
}

} // namespace
