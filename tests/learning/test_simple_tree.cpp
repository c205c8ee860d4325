// Strategy trees read from learned-strategy documents: values per situation, point and action for every
// regressor kind, the regressors written back unchanged, decoded names, and malformed or hostile files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "learning/simple_tree.h"
#include "tests/learning/strategy_documents.h"

namespace {

using ltest::regressor;
using ltest::strategyDocument;

constexpr double infinity = std::numeric_limits<double>::infinity();
// Stands for "no value" in the expectations. NaN compares unequal to itself, so the tests check it
// with std::isnan instead of EXPECT_EQ.
const double none = std::nan("");

// Malformed text makes this throw std::runtime_error, which failure() turns into the message the
// tests compare.
SimpleTree parse(const std::string& text) {
    std::istringstream in(text);
    return SimpleTree::parse(in, false, false, 0.0);
}

// The result is compared with the regressor members alone, not with the whole document: a tree
// without regressors prints "".
std::string printed(const SimpleTree& tree) {
    std::ostringstream out;
    tree.print_c(out, "");
    return out.str();
}

// One regressor of every kind the writers produce, situations (0) to (5), over the points (x, y).
const std::string everyKind =
    regressor("(0)", "point->act->val", "simpletree", 0,
              "{\n\t\t\t\t\t\"0\":3,\n\t\t\t\t\t\"2\":1.5\n\t\t\t\t}", true) +
    regressor(
        "(1)", "point->act->val", "simpletree", 0,
        "{\"var\":1,\"bound\":2.5,\n\t\t\t\t\t\"low\":\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"1\":4\n\t\t\t\t\t\t}"
        "\n\t\t\t\t\t,\"high\":\n\t\t\t\t\t\t{\"var\":0,\"bound\":-1,\"low\":{\"0\":7},\"high\":{\n}}"
        "\n\t\t\t\t}") +
    regressor("(2)", "point->act->val", "covariance", 0,
              "{\"error\":\"Strategy does not support printing\"}") +
    regressor("(3)", "act->point->val", "simpletree", 0,
              "{\n\t\t\t\t\"0\" : 0.25,\n\t\t\t\t\"1\" : \"inf\"\n\t\t\t\t}") +
    regressor(
        "(4)", "act->point->val", "simpletree", 0,
        "{\n\t\t\t\t\t\"1\":{\"var\":0,\"bound\":1,\"low\":{\"average\":-2,\"count\":3,\"variance\":0.5},"
        "\"high\":{\"average\":\"nan\",\"count\":0,\"variance\":0}}\n\t\t\t\t}") +
    regressor(
        "(5)", "act->point->val", "simpletree", 0,
        "{\n\t\t\t\t\t\"2\":{\"return\":9,\"count\":4,\"variance\":1,\"reward\":1,\"successors\":{\"3\":2}}"
        "\n\t\t\t\t}");

// Three actions, one state variable and two point variables. The malformed-document test edits
// this text, so its messages "below 3", "below 2" and "with 1 value" depend on these counts;
// changing them here breaks the expectations there.
const std::string everyKindDocument = strategyDocument(
    {"P.A->P.B { 1, tau, 1 }", "P.A->P.C { 1, tau, 1 }", "WAIT"}, {"m"}, {"x", "y"}, everyKind);

TEST(SimpleTree, ValuesOfEveryRegressorKind) {
    const SimpleTree tree = parse(everyKindDocument);
    EXPECT_EQ(tree.actions(),
              (std::vector<std::string>{"P.A->P.B { 1, tau, 1 }", "P.A->P.C { 1, tau, 1 }", "WAIT"}));
    EXPECT_EQ(tree.stateNames, std::vector<std::string>{"m"});
    EXPECT_EQ(tree.pointNames, (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(tree.minimize);
    struct Case {
        const char* name;
        double situation;
        double x, y;
        uint32_t action;
        double value;
    };
    // A split sends a coordinate below its bound to "low" and the rest to "high". In situation 1
    // the point (-2, 3) goes high because 3 >= 2.5, then low because -2 < -1, and finds 7 for
    // action 0. The point (-1, 2.5) lies on both bounds, goes high twice and ends in the empty
    // leaf, hence no value. Situation 5 has both a "return" of 9 and a "reward" of 1; the value is
    // the return.
    const Case cases[] = {
        {"weights", 0, 0, 0, 0, 3},
        {"weights of WAIT", 0, 0, 0, 2, 1.5},
        {"an action without weight", 0, 0, 0, 1, none},
        {"split: low side", 1, 0, 2, 1, 4},
        {"split: the low side lacks the action", 1, 0, 2, 0, none},
        {"split: high, then low", 1, -2, 3, 0, 7},
        {"split: a point on the bound goes high", 1, -1, 2.5, 0, none},
        {"covariance gives no values", 2, 0, 0, 0, none},
        {"table value", 3, 0, 0, 0, 0.25},
        {"table infinity", 3, 0, 0, 1, infinity},
        {"table without the action", 3, 0, 0, 2, none},
        {"refinement tree leaf", 4, 0.5, 0, 1, -2},
        {"refinement tree leaf of nan", 4, 1, 0, 1, none},
        {"model learning return", 5, 0, 0, 2, 9},
        {"an unknown situation", 9, 0, 0, 0, none},
        {"an action index outside the actions", 0, 0, 0, 3, none},
        {"the largest index", 0, 0, 0, UINT32_MAX, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double point[] = {c.x, c.y};
        // The address of one double serves as the whole key because the document has a single
        // state variable.
        const double v = tree.value(&c.situation, point, c.action);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(v)) << v;
        else
            EXPECT_EQ(v, c.value);
    }
    // Compares byte for byte, tabs and line breaks included, so printing has to reproduce the text
    // as read and not merely an equivalent tree.
    EXPECT_EQ(printed(tree), everyKind);
    // Situation (2) is the covariance regressor, whose body holds only an error member. It is kept
    // and printed like the others but has no values to look up.
    EXPECT_EQ(tree.situationWithoutValues(), "(2)");
    // Copies share what was read.
    const SimpleTree copy = tree;
    // Situation 0 is a plain weight table without splits, so no coordinate is needed and the point
    // may be null.
    const double situation = 0;
    EXPECT_EQ(copy.value(&situation, nullptr, 0), 3);
    EXPECT_EQ(printed(copy), everyKind);
}

TEST(SimpleTree, SituationsNamesAndFlags) {
    // Without state variables every situation is the constant (1).
    SimpleTree tree = parse(strategyDocument(
        {"WAIT"}, {}, {}, regressor("(1)", "act->point->val", "simpletree", 1, "{\"0\" : -4}", true)));
    // The key still has one entry when there are no state variables: callers pass the constant 1,
    // and keyWidth() is 1 rather than 0.
    const double one = 1;
    EXPECT_EQ(tree.keyWidth(), 1u);
    EXPECT_EQ(tree.value(&one, nullptr, 0), -4);
    EXPECT_TRUE(tree.minimize);

    // Three state variables; -0 finds 0; names are decoded.
    tree = parse(strategyDocument(
        {"say \\\"hi\\\"\\\\", "tab\\there \\u00e9\\ud83d\\ude00\\/", "WAIT"}, {"a", "b", "c"}, {},
        regressor("(1,0,-2.5)", "point->act->val", "simpletree", 0, "{\"1\":2}", true)));
    // The entries follow the order of the state variables a, b, c. The middle one is -0.0 while
    // the document says 0, so a lookup that compared bit patterns would miss it.
    const double key[] = {1, -0.0, -2.5};
    EXPECT_EQ(tree.value(key, nullptr, 1), 2);
    EXPECT_EQ(tree.actions()[0], "say \"hi\"\\");
    EXPECT_EQ(tree.actions()[1], "tab\there \xC3\xA9\xF0\x9F\x98\x80/");

    // Nothing learned: no situation, no value, nothing to print back.
    tree = parse(strategyDocument({"WAIT"}, {"m"}, {}, ""));
    // With no regressor to take the flag from, minimize stays false.
    const double zero = 0;
    EXPECT_TRUE(std::isnan(tree.value(&zero, nullptr, 0)));
    EXPECT_EQ(printed(tree), "");
    EXPECT_FALSE(tree.minimize);
}

// The byte offset and the expectation of a parse failure, or "" when it parsed.
std::string failure(const std::string& text) {
    // Only std::runtime_error counts as a parse failure. Another exception type passes through and
    // fails the calling test.
    try {
        parse(text);
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// Builds the complete message, so both the zero-based byte offset and the wording after "expected"
// are part of what is tested.
std::string at(size_t offset, const std::string& expected) {
    return "Invalid strategy file at byte " + std::to_string(offset) + ": expected " + expected;
}

TEST(SimpleTree, MalformedDocumentsNameTheOffset) {
    const std::string& good = everyKindDocument;
    ASSERT_EQ(failure(good), "");
    // The search matches the weight of action 0 in situation (0). Adding 4 skips the key and
    // colon, so weight is the offset of the digit 3 and weight - 4 that of the key's opening
    // quote.
    const size_t weight = good.find("\"0\":3") + 4;
    const size_t action = good.find("P.A->P.C");
    // Returns an edited copy and leaves good alone, so offsets found in good stay valid up to the
    // point of the edit. A length of 0 inserts without removing anything.
    auto replaced = [&](size_t offset, size_t length, const std::string& by) {
        return good.substr(0, offset) + by + good.substr(offset + length);
    };
    const size_t regressors = good.find("\"regressors\"");
    // The offset of the first regressor's flag, 11 bytes past the opening quote of the name.
    // Searching again from here finds the second regressor's flag, which the case of disagreeing
    // flags changes.
    const size_t minimize = good.find("\"minimize\":0") + 11;
    const size_t var = good.find("\"var\":1") + 6;
    // This text has its own variable because the error is reported at the brace closing the leaf,
    // not at the second "0"; that offset has to be searched for in the edited text.
    const std::string repeatedAction = replaced(weight - 4, 5, "\"0\":3,\"0\":4");
    // Removes the 12 bytes of the bound member. Since a node's members may come in any order, the
    // lack of one shows only at the node's closing brace, where the error is expected.
    const std::string noBound = replaced(good.find(",\"bound\":2.5"), 12, "");
    const std::string noRegressors = "{\"actions\":{},\"statevars\":[],\"pointvars\":[]}";
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"empty file", "", at(0, "a JSON value")},
        {"white space only", " \n", at(2, "a JSON value")},
        {"binary",
         std::string("\x7f"
                     "ELF\0\1",
                     6),
         at(0, "a JSON value")},
        {"not an object", "[1]", at(0, "'{' opening a strategy")},
        {"cut mid-string", good.substr(0, action + 3), at(action + 3, "'\"' closing the string")},
        {"cut mid-number", replaced(weight, good.size() - weight, "3."), at(weight + 2, "a digit")},
        {"cut after a comma", good.substr(0, weight + 2), at(weight + 2, "a member name")},
        {"cut before the last brace", good.substr(0, good.size() - 1), at(good.size() - 1, "',' or '}'")},
        {"text after the document", good + " {}", at(good.size() + 1, "the end of the file")},
        {"bad escape", replaced(action, 1, "\\q"), at(action, "an escape sequence")},
        {"lone low surrogate", replaced(action, 1, "\\udc00"),
         at(action, "a high surrogate before a low one")},
        {"high surrogate alone", replaced(action, 1, "\\ud800x"),
         at(action, "a low surrogate after a high one")},
        {"short hex escape", replaced(action, 1, "\\u12g4"), at(action + 4, "a hexadecimal digit")},
        {"invalid UTF-8", replaced(action, 1, "\xff"), at(action, "UTF-8 text")},
        {"overlong UTF-8", replaced(action, 1, "\xc0\xaf"), at(action, "UTF-8 text")},
        {"UTF-8 surrogate", replaced(action, 1, "\xed\xa0\x80"), at(action, "UTF-8 text")},
        {"raw control character", replaced(action, 1, "\n"), at(action, "an escaped control character")},
        {"number out of range", replaced(weight, 1, "1e999"),
         at(weight, "a number within the range of doubles")},
        {"leading zero", replaced(weight, 1, "03"), at(weight + 1, "',' or '}'")},
        {"bad literal", replaced(weight, 1, "nul"), at(weight, "a JSON value")},
        {"duplicate envelope member", replaced(regressors, 0, "\"statevars\":[],"),
         at(regressors, "a single \"statevars\" member")},
        {"duplicate situation", replaced(good.find("\"(1)\""), 5, "\"(0)\""),
         at(good.find("\"(1)\""), "a situation not listed before")},
        {"situation of two values", replaced(good.find("\"(1)\""), 5, "\"(1,2)\""),
         at(good.find("\"(1)\""), "a situation such as \"(1)\" with 1 value")},
        {"situation without parentheses", replaced(good.find("\"(1)\""), 5, "\"1\""),
         at(good.find("\"(1)\""), "a situation such as \"(1)\" with 1 value")},
        {"action outside the actions", replaced(weight - 4, 3, "\"3\""),
         at(weight - 4, "an action number below 3")},
        {"repeated action in a leaf", repeatedAction,
         at(repeatedAction.find("\n\t\t\t\t}", weight) + 5, "each action number once in an object")},
        {"negative minimize", replaced(minimize, 1, "-1"), at(minimize, "0 or 1")},
        {"minimize as text", replaced(minimize, 1, "\"1\""), at(minimize, "0 or 1")},
        {"minimize flags that disagree", replaced(good.find("\"minimize\":0", minimize) + 11, 1, "1"),
         at(good.find("\"minimize\":0", minimize) + 11, "the minimize flag of the other regressors")},
        {"split coordinate outside the points", replaced(var, 1, "2"),
         at(var, "a point variable's index below 2")},
        {"fractional split coordinate", replaced(var, 1, "0.5"), at(var, "a point variable's index below 2")},
        {"split node without a bound", noBound,
         at(noBound.find("\n\t\t\t\t}\n\t\t\t}", var) + 5,
            "\"var\", \"bound\", \"low\" and \"high\" in a split node")},
        {"unknown representation", replaced(good.find("covariance"), 10, "bayesian"),
         at(good.find("covariance") - 1, "\"simpletree\", \"covariance\" or \"logistic\"")},
        {"regressors before actions", "{\"regressors\":{}}",
         at(1, "\"actions\", \"statevars\" and \"pointvars\" before \"regressors\"")},
        {"action numbers out of order", replaced(good.find("\"1\":\"P.A"), 3, "\"2\""),
         at(good.find("\"1\":\"P.A"), "action number 1")},
        {"no regressors", noRegressors, at(noRegressors.size() - 1, "a \"regressors\" member")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A document that is wrongly accepted gives "", which differs from every message in the
        // table.
        EXPECT_EQ(failure(c.text), c.message);
    }
}

TEST(SimpleTree, DeepNestingNeedsNoDeepStack) {
    constexpr int depth = 1000000;
    // Nested arrays in a member the tree does not use: read through, and cut short, a clear error.
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    const std::string document = strategyDocument({"WAIT"}, {}, {}, "");
    // The start of the object that is replaced by nested arrays. The text after it resumes just
    // behind that object's closing brace, so the rest of the document stays intact.
    const size_t names = document.find("{\n\t\t\"P.location\"");
    const std::string deep =
        document.substr(0, names) + nested + document.substr(document.find("},\"regressors\"") + 1);
    EXPECT_EQ(failure(deep), "");
    // The text ends after the last opening bracket, so the error is expected at its very end,
    // where either an element or a closing bracket could follow.
    const std::string cut = document.substr(0, names) + std::string(depth, '[');
    EXPECT_EQ(failure(cut), at(cut.size(), "a JSON value or ']'"));

    // A split tree 100,000 levels deep, children before coordinates: read, looked up, printed and freed
    // without recursion.
    constexpr int levels = 100000;
    std::string body;
    // Opens every node with its "high" child first, so a reader meets the coordinates of the
    // outermost node only after all the nodes inside it.
    for (int i = 0; i < levels; ++i) body += "{\"high\":";
    body += "{\"1\":5}";
    // Closes the nodes from the inside out: the innermost has the bound 99999 and the outermost
    // the bound 0. The low leaf at bound i gives action 0 the value i.
    for (int i = levels - 1; i >= 0; --i)
        body += ",\"low\":{\"0\":" + std::to_string(i) + "},\"var\":0,\"bound\":" + std::to_string(i) + "}";
    const std::string members = regressor("(1)", "point->act->val", "simpletree", 0, body, true);
    const SimpleTree tree = parse(strategyDocument({"a", "WAIT"}, {}, {"x"}, members));
    const double one = 1;
    const double inside = 3.5;
    const double beyond = levels;
    // 3.5 goes high at the bounds 0, 1, 2 and 3 and low at 4, whose leaf holds 4 for action 0 and
    // nothing for action 1.
    EXPECT_EQ(tree.value(&one, &inside, 0), 4);
    EXPECT_TRUE(std::isnan(tree.value(&one, &inside, 1)));
    // 100000 is above the last bound, 99999, so the lookup passes all the levels and reaches the
    // innermost leaf, which holds 5 for action 1.
    EXPECT_EQ(tree.value(&one, &beyond, 1), 5);
    EXPECT_EQ(printed(tree), members);
}

TEST(SimpleTree, ManySituationsAreHashLookups) {
    constexpr int count = 10000;
    // Each situation i stores i + 1, so a lookup that lands on a neighbouring situation shows up
    // as a wrong value.
    std::string members;
    for (int i = 0; i < count; ++i)
        members += regressor("(" + std::to_string(i) + ")", "point->act->val", "simpletree", 0,
                             "{\"0\":" + std::to_string(i + 1) + "}", i == 0);
    const SimpleTree tree = parse(strategyDocument({"a", "WAIT"}, {"k"}, {}, members));
    for (int i = 0; i < count; i += 97) {
        const double k = i;
        EXPECT_EQ(tree.value(&k, nullptr, 0), i + 1);
    }
    // The situations run from 0 to 9999, so this key is the first one without an entry.
    const double past = count;
    EXPECT_TRUE(std::isnan(tree.value(&past, nullptr, 0)));
    // Printing has to follow the order of the document, whatever order the lookup structure uses.
    EXPECT_EQ(printed(tree), members);
}

} // namespace
