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
using kavrel::test::runProcess;

std::string request(const std::string& command, const std::string& args) {
    return kavrel::test::requestLine(command, args);
}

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
        request("newXMLSystem3", fixture("games/choice.xml")) +
            check("strategy T = loadStrategy {} -> {} (\"" + good + "\")") + check("E<> P.Bad under T") +
            check("E<> P.G under T") + check("loadStrategy {} -> {} (\"" + bad + "\")") +
            check("E<> P.Bad under T") + check("strategy U = loadStrategy {} -> {} (\"" + unmatched + "\")") +
            check("E<> P.G under U") + request("quit", ""));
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

} // namespace
