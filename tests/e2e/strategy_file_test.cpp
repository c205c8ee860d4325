// Strategies read from files over the protocol: a loaded tree steers symbolic queries, a malformed file is
// an error reply that leaves the loaded strategies as they were, and model edges the file does not name
// are reported on standard error.
#include "tests/support/process.h"
#include "tests/support/session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using kavrel::test::enginePath;
using kavrel::test::fixture;
using kavrel::test::replies;
using kavrel::test::requestLine;
using kavrel::test::runProcess;

std::string check(const std::string& query) {
    return kavrel::test::request("modelCheck", query + "\n", "\n");
}

std::string status(const std::string& reply) {
    const size_t at = reply.find("\"status\":\"");
    return at == std::string::npos ? reply : reply.substr(at + 10, 1);
}

// A file in a directory of its own, removed with it.
struct TempFiles {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kavrel_strategy_files_" + std::to_string(getpid()));
    TempFiles() { std::filesystem::create_directories(dir); }
    ~TempFiles() { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text) const {
        const std::filesystem::path path = dir / name;
        std::ofstream(path) << text;
        return path.string();
    }
};

// A tree over the choice game that prefers the move to G, written as the engine writes strategies; the
// second action's text is given.
std::string choiceTree(const std::string& secondAction) {
    return "{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{\n"
           "\t\t\"0\":\"P.A->P.G { x >= 1, tau, 1 }\",\n\t\t\"1\":\"" +
           secondAction +
           "\",\n\t\t\"2\":\"WAIT\"\n\t},\"statevars\":[\n\t],\"pointvars\":[\n\t],\"locationnames\":{\n"
           "\t\t\"P.location\":{\n\t\t\t\"0\":\"A\",\n\t\t\t\"1\":\"G\",\n\t\t\t\"2\":\"Bad\"\n\t\t}\n"
           "\t},\"regressors\":{\n\t\t\"(1)\":\n\t\t\t{\"type\":\"point->act->val\",\"representation\":"
           "\"simpletree\",\"minimize\":0,\"regressor\":\n\t\t\t\t{\n\t\t\t\t\t\"0\":5,\n\t\t\t\t\t\"1\":1\n"
           "\t\t\t\t}\n\t\t\t}\n\t}\n}";
}

TEST(StrategyFiles, LoadedTreesSteerQueries) {
    const TempFiles files;
    const std::string good = files.write("good.json", choiceTree("P.A->P.Bad { x >= 1, tau, 1 }"));
    const std::string bad =
        files.write("bad.json", choiceTree("P.A->P.Bad { x >= 1, tau, 1 }").substr(0, 50));
    const std::string unmatched = files.write("unmatched.json", choiceTree("P.A->P.Bad {x >= 1, tau, 1}"));
    const auto result = runProcess(
        enginePath(), {},
        requestLine("newXMLSystem3", fixture("games/choice.xml")) +
            check("strategy T = loadStrategy {} -> {} (\"" + good + "\")") + check("E<> P.Bad under T") +
            check("E<> P.G under T") + check("loadStrategy {} -> {} (\"" + bad + "\")") +
            check("E<> P.Bad under T") + check("strategy U = loadStrategy {} -> {} (\"" + unmatched + "\")") +
            check("E<> P.G under U") + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 8u) << result.out;
    EXPECT_EQ(status(r[1]), "T");
    EXPECT_EQ(status(r[2]), "F");
    EXPECT_EQ(status(r[3]), "T");
    EXPECT_EQ(r[4], R"({"#error":"Invalid strategy file at byte 50: expected '\"' closing the string"})");
    EXPECT_EQ(status(r[5]), "F");
    // The unmatched edge has no value; the edge to G still has the best.
    EXPECT_EQ(status(r[6]), "T");
    EXPECT_EQ(status(r[7]), "T");
    EXPECT_EQ(result.err, "Could not match \"P.A->P.Bad { x >= 1, tau, 1 }\"\n");
    EXPECT_EQ(result.exitStatus, 0);
}

// Learned with the naive method, saved, read back and saved again: the two files are equal, and runs under
// the learned and the read strategy take the same steps: where every delay of the model is forced, whatever
// the seed; where the environment's delay is drawn, with the same seed before each (another seed draws
// other delays). A malformed file then leaves the read strategy answering as before.
TEST(StrategyFiles, ASavedStrategyReadsBackAsItWasLearned) {
    struct Case {
        const char* model;
        const char* learning; // options of the learning
        const char* replay;   // options before each run, none when empty
        const char* cheap;    // a point of the cost plot that only the cheap route gives
    };
    const Case cases[] = {
        {"learning/timed_routes.xml",
         "--learning-method 3 --total-runs 100 --good-runs 100 --eval-runs 20 --max-iterations 2", "",
         R"({"x":1.000000000000000000e+00,"y":1.000000000000000000e+00})"},
        {"learning/routes.xml",
         "--seed 7 --learning-method 3 --total-runs 100 --good-runs 100 --eval-runs 20 --max-iterations 2",
         "--seed 11", R"({"x":3.000000000000000000e+00,"y":1.000000000000000000e+00})"},
    };
    const std::string malformed = "{\"actions\":{\"0\":\"WAIT\"},\"statevars\":[1]}";
    for (const Case& c : cases) {
        const TempFiles files;
        const std::string learned = (files.dir / "learned.json").string();
        const std::string again = (files.dir / "again.json").string();
        const std::string bad = files.write("bad.json", malformed);
        // Requests by name; the replies come in the same order.
        std::vector<std::pair<std::string, std::string>> requests = {
            {"options", requestLine("setOptions", c.learning)},
            {"learn", check("strategy S = minE(cost) [<=10] {cost} -> {} : <> P.G")},
            {"save", check("saveStrategy(\"" + learned + "\", S)")},
            {"load", check("strategy T = loadStrategy {cost} -> {} (\"" + learned + "\")")},
            {"save again", check("saveStrategy(\"" + again + "\", T)")}};
        auto run = [&](const std::string& name, const char* strategy, const std::string& options) {
            if (!options.empty()) requests.push_back({name + " options", requestLine("setOptions", options)});
            requests.push_back({name, check(std::string("simulate [<=3; 4] {cost, x} under ") + strategy)});
        };
        run("run S", "S", c.replay);
        run("run T", "T", c.replay);
        requests.push_back({"load malformed", check("loadStrategy {cost} -> {} (\"" + bad + "\")")});
        run("run T after", "T", c.replay);
        const bool seeded = *c.replay != '\0';
        if (seeded) run("run T seed 12", "T", "--seed 12");
        std::string input = requestLine("newXMLSystem3", fixture(c.model));
        for (const auto& [name, line] : requests) input += line;
        const auto result = runProcess(enginePath(), {}, input + requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), requests.size() + 1) << c.model << "\n" << result.out;
        auto reply = [&](const std::string& name) {
            for (size_t k = 0; k < requests.size(); ++k)
                if (requests[k].first == name) return r[k + 1];
            ADD_FAILURE() << "no request " << name;
            return std::string();
        };
        for (const char* name : {"learn", "save", "load", "save again", "run S", "run T", "run T after"})
            EXPECT_EQ(status(reply(name)), "T") << c.model << ": " << reply(name);
        auto text = [](const std::string& path) {
            std::ifstream in(path);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const std::string document = text(learned);
        EXPECT_NE(document.find("\"regressors\":{\n\t\t\"(0)\":\n\t\t\t{\"type\":\"point->act->val\""),
                  std::string::npos)
            << c.model << "\n"
            << document;
        EXPECT_EQ(text(again), document) << c.model;
        EXPECT_EQ(reply("run T"), reply("run S")) << c.model;
        // Every run takes the cheap route.
        EXPECT_NE(reply("run S").find(c.cheap), std::string::npos) << c.model;
        EXPECT_EQ(reply("run S").find(R"("y":5.000000000000000000e+00)"), std::string::npos) << c.model;
        EXPECT_EQ(reply("load malformed"), R"({"#error":"Invalid strategy file at byte )" +
                                               std::to_string(malformed.find("[1") + 1) +
                                               R"(: expected a name or ']'"})")
            << c.model;
        EXPECT_EQ(reply("run T after"), reply("run T")) << c.model;
        if (seeded) {
            EXPECT_NE(reply("run T seed 12"), reply("run T")) << c.model;
        }
        EXPECT_EQ(result.exitStatus, 0) << c.model;
    }
}

} // namespace
