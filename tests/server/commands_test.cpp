// The command handlers over the session, driven through the protocol loop in the process, with a scripted
// model checker over a small hand-built System.
#include "server/commands.h"

#include "explore/strategy.h"
#include "server/session_job.h"
#include "tests/server/session_doubles.h"
#include "tests/support/explore_doubles.h"
#include "tests/support/protocol.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace sessiontest;

using kavrel::test::END;

using kavrel::test::request;

// The handlers work on the shared engineSession, so the fixture clears it both before and after a
// test. Without that, a model, option or listener left by one test would change the replies in the
// next.
class Commands : public ::testing::Test {
protected:
    Commands() {
        engineSession.releaseAtExit();
        engineSession.document.reset();
        engineSession.options = defaultOptions;
        engineSession.progressListener = nullptr;
        // Tests go on changing script after this call and expect the checker to follow, so both
        // the script and its installed use have to last for the whole test.
        useScript(engineSession, script);
    }
    ~Commands() override {
        // The factory is replaced before the release, so that no later test creates a checker tied
        // to this fixture's script, which is destroyed with the fixture.
        engineSession.checkerFactory = engine_session().checkerFactory;
        engineSession.releaseAtExit();
        engineSession.document.reset();
        engineSession.progressListener = nullptr;
    }
    // Sends the model through the protocol loop and returns the raw reply. A test that changes
    // script.initialState has to call this again for the change to show.
    std::string load() { return serve(request("newXMLSystem3", VALID_MODEL)); }

    Script script;
};

TEST_F(Commands, LoadingAnswersTheSystemOrTheDiagnostics) {
    EXPECT_EQ(
        load(),
        R"x({"res":"ok","info":{"warnings":[],"supportedMethods":{"stochastic":true,"concrete":true,"symbolic":true},"vars":[],"clocks":["#t(0)","#time","x"],"procs":[{"name":"P","templ":"","args":[]}],"gantt":[]}})x"
        "\n");
    script.initialState = InitialState::SymbolicError;
    const std::string warned = load();
    // Searching backwards from position 0 can match just at the start, so a result of 0 means that
    // the reply begins with this text. The same prefix test is used throughout these tests.
    EXPECT_EQ(warned.rfind(R"({"res":"ok","info":{"warnings":[{"path":)", 0), 0u) << warned;
    EXPECT_NE(warned.find(R"("msg":"$The_initial_state_with_invalid_invariant","ctx":"sym"})"),
              std::string::npos);

    // The second request shows that a failed load does not stop the loop: the version reply must
    // follow the error reply on the next line.
    const std::string broken = serve(request("newXMLSystem3", BROKEN_MODEL) + request("getVersion", ""));
    EXPECT_EQ(broken.rfind(R"({"res":"error","info":{"errors":[{"path":"/nta/declaration","begln":)", 0), 0u)
        << broken;
    EXPECT_NE(broken.find(R"(],"warnings":[]}})"
                          "\n"
                          R"({"res":"ok","info":"KAVREL)"),
              std::string::npos)
        << broken;
}

// Returns the whole file as text. A file that cannot be opened gives an empty string and no
// failure here, so a wrong name shows up later in the load reply.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(KAVREL_FIXTURES_DIR) + "/server/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(Commands, FixtureModelsWithWarningsOrErrors) {
    const std::string warned = serve(request("newXMLSystem3", fixture("warnings.xml")));
    EXPECT_EQ(warned.rfind(R"({"res":"ok","info":{"warnings":[{"path":)", 0), 0u) << warned;
    EXPECT_NE(warned.find(R"("msg":"$Strict_invariant")"), std::string::npos) << warned;
    const std::string broken = serve(request("newXMLSystem3", fixture("type_error.xml")));
    EXPECT_EQ(broken.rfind(R"({"res":"error","info":{"errors":[{"path":)", 0), 0u) << broken;
    // The model loaded just before was accepted, so an empty checker here means that a failed load
    // also drops the previous one.
    EXPECT_FALSE(engineSession.modelChecker);
    // These models load one after another in the same session, and each must answer with an empty
    // warnings list.
    for (const char* name :
         {"one_clock.xml", "committed.xml", "deadlock.xml", "sync.xml", "parameters.xml"}) {
        const std::string reply = serve(request("newXMLSystem3", fixture(name)));
        EXPECT_EQ(reply.rfind(R"({"res":"ok","info":{"warnings":[],)", 0), 0u) << name << ": " << reply;
    }
}

TEST_F(Commands, InitialStates) {
    load();
    // The argument text has no influence on the reply. The dbm entries link the clocks 0, 1 and 2
    // in a ring, from 0 to 1, 1 to 2 and 2 back to 0.
    EXPECT_EQ(
        serve(request("getInitialStateSymbolic", "ignored")),
        R"({"res":"ok","info":{"locs":[0],"dbm":[{"i":0,"j":1,"b":0},{"i":1,"j":2,"b":0},{"i":2,"j":0,"b":0}],"vars":[]}})"
        "\n");
    const std::string concrete = serve(request("concreteGetInitial", ""));
    // The comparison stops before the value of max, so that number is left open.
    EXPECT_EQ(
        concrete.rfind(
            R"({"res":"ok","info":{"locs":[0],"vars":[],"fpvars":[],"clocks":[0,0,0],"lim":{"max":)", 0),
        0u)
        << concrete;

    script.initialState = InitialState::Undefined;
    load();
    EXPECT_NE(
        serve(request("getInitialStateSymbolic", "")).find(R"("msg":"$The_initial_state_is_not_defined")"),
        std::string::npos);
}

TEST_F(Commands, ModelCheckAndStateQueries) {
    load();
    std::vector<int32_t> kinds;
    SymbolicState* start = nullptr;
    // The script runs when a query is checked, not when the model is loaded, so it can be set
    // after load(). It records what the handler put into the job and then sets the status that
    // appears as "F" in the reply.
    script.run = [&](AbstractJob& job) {
        kinds.push_back(job.kind);
        start = job.getStartState();
        job.setStatus(JOB_UNSATISFIED);
    };
    EXPECT_EQ(
        serve(request("modelCheck", "0 A[] p")),
        R"({"res":"ok","info":{"status":"F","message":"","result":"","stat":false,"cyclelen":-1,"trace":null}})"
        "\n");
    // A plain modelCheck carries no state, so the job has no start state. The modelCheckState
    // request below must supply one.
    EXPECT_EQ(start, nullptr);
    const std::string withState = serve(
        R"({"cmd":"modelCheckState","args":{"state":{"locs":[0],"dbm":[{"i":2,"j":0,"b":10}],"vars":[]},"query":"1 E<> q"}})");
    EXPECT_EQ(withState.rfind(R"({"res":"ok","info":{"status":"F")", 0), 0u) << withState;
    // The pointer is compared with null and never followed, because the job it came from has
    // already ended.
    EXPECT_NE(start, nullptr);
    // The number in front of the query becomes the job kind: "0 A[] p" gives 0 and "1 E<> q" gives
    // 1.
    EXPECT_EQ(kinds, (std::vector<int32_t>{0, 1}));
    // A state the system cannot hold is refused before any job (the rest of the request is then read as
    // leftovers by the loop).
    EXPECT_EQ(
        serve(
            R"({"cmd":"modelCheckState","args":{"state":{"locs":[5],"dbm":[],"vars":[]},"query":"1 E<> q"}})")
            .rfind(R"({"#error":"$State_inconsistent_with_current_system"})", 0),
        0u);
    // Still two entries, so the script did not run for the refused state.
    EXPECT_EQ(kinds.size(), 2u);
    // The states taken for the queries must have been given back, including on the path where the
    // state was refused.
    EXPECT_EQ(
        std::dynamic_pointer_cast<ScriptedChecker>(engineSession.modelChecker)->system->outstandingStates, 0);
}

TEST_F(Commands, SuccessorsOfADeadlockedState) {
    load();
    const std::string reply = serve(R"({"cmd":"getSuccessors","args":{"locs":[0],"dbm":[],"vars":[]}})");
    EXPECT_EQ(reply.rfind(R"({"res":"ok","info":{"succ":[{"src":{"locs":[0],"dbm":[)", 0), 0u) << reply;
    // A state without successors is not answered with an empty list. The reply has one entry with
    // the source state, and null for both the transition and the destination.
    EXPECT_NE(reply.find(R"(,"trans":null,"dest":null}]}})"), std::string::npos) << reply;
    EXPECT_EQ(
        std::dynamic_pointer_cast<ScriptedChecker>(engineSession.modelChecker)->system->outstandingStates, 0);
}

TEST_F(Commands, FailingWriterLeavesOnlyTheErrorReply) {
    load();
    script.run = [](AbstractJob& job) {
        job.setStatus(JOB_SATISFIED);
        // A bucket that counts more values than there were runs: its confidence limits cannot be computed,
        // after the first chart has been written.
        job.frequency->buckets = {5};
        // The single bucket holds 5 values while runs is 2, which gives the impossible proportion
        // of 5 out of 2.
        job.frequency->count = 1;
        job.frequency->width = 1;
        job.frequency->runs = 2;
    };
    const std::string reply = serve(request("modelCheck", "8 Pr"));
    EXPECT_EQ(reply.rfind(R"({"#error":"Error in function boost::math::ibetac_inv)", 0), 0u) << reply;
    // The handler had already begun its answer when the error came up, so a missing "res" shows
    // that the unfinished part was thrown away.
    EXPECT_EQ(reply.find("\"res\""), std::string::npos) << reply;
    EXPECT_EQ(reply.back(), '}');
    // The first closing brace is also the last character, which rules out a second object, a
    // nested one and a trailing newline.
    EXPECT_EQ(reply.find('}'), reply.size() - 1) << "one object only";
}

TEST_F(Commands, OptionsAndHostFigures) {
    load();
    EXPECT_EQ(serve(request("setOptions", "--rdepth 5\n--rdepth 9")), "{\"res\":\"ok\",\"info\":\"\"}\n");
    // The option is given twice, and the first value is the one that holds: 5, not 9.
    EXPECT_EQ(engineSession.options.randomDepth, 5u);
    EXPECT_TRUE(engineSession.options.silenceProgress == false);
    const std::string info = serve(request("getOptionsInfo", ""));
    EXPECT_EQ(info.rfind("{\"res\":\"ok\",\"info\":\"<", 0), 0u) << info.substr(0, 80);
    // The first newline found is the one that ends the reply, so the options text itself must not
    // contain a raw line break.
    EXPECT_EQ(info.find('\n'), info.size() - 1);

    // Set by hand so that the check below proves that serving a request turns it off again.
    engineSession.options.silenceProgress = true;
    const std::string host = serve(request("getSystemInfo", ""));
    EXPECT_EQ(host.rfind(R"({"res":"ok","info":{"virt":)", 0), 0u) << host;
    EXPECT_NE(host.find(R"(,"phys":)"), std::string::npos);
    EXPECT_NE(host.find(R"(,"swap":)"), std::string::npos);
    EXPECT_NE(engineSession.progressListener, nullptr);
    EXPECT_FALSE(engineSession.options.silenceProgress);
    EXPECT_EQ(serve(request("setOptions", "")), "{\"res\":\"ok\",\"info\":\"\"}\n");
    // A value that is not a number is answered with an error reply, and the loop still returns
    // normally.
    EXPECT_EQ(serve(request("setOptions", "--rdepth x")).rfind("{\"#error\":", 0), 0u);
}

TEST_F(Commands, Strategies) {
    load();
    // A reference to the checker's own map, so entries added here are visible to the handlers.
    // Loading another model would replace the checker, so the test does not load again.
    auto& stored = engineSession.getModelChecker().getStrategies();
    EXPECT_EQ(serve(request("getStrategies", "") + request("getZoneStableStrategies", "")),
              "{\"res\":\"ok\",\"info\":[]}\n{\"res\":\"ok\",\"info\":[\"\"]}\n");
    // The first stub argument separates the two lists: "zone" has true and appears among the zone
    // stable strategies, "learned" has false and does not. That list also starts with an empty
    // name, even when nothing is stored.
    stored["zone"] = std::make_shared<kavrel::test::StubStrategy>(true, false);
    stored["learned"] = std::make_shared<kavrel::test::StubStrategy>(false, false);
    EXPECT_EQ(
        serve(request("getStrategies", "") + request("getZoneStableStrategies", "")),
        "{\"res\":\"ok\",\"info\":[\"learned\",\"zone\"]}\n{\"res\":\"ok\",\"info\":[\"\",\"zone\"]}\n");
    serve(request("setStrategy", "learned") + request("setZoneStrategy", "zone"));
    // The selection must be the same object as the stored one, not a copy.
    EXPECT_EQ(engineSession.strategy, stored["learned"]);
    EXPECT_EQ(engineSession.zoneStrategy, stored["zone"]);
    // An unknown name empties only its own selection.
    EXPECT_EQ(serve(request("setZoneStrategy", "none")), "{\"res\":\"ok\",\"info\":\"\"}\n");
    EXPECT_EQ(engineSession.zoneStrategy, nullptr);
    EXPECT_EQ(engineSession.strategy, stored["learned"]);
    // An empty name clears the selection.
    serve(request("setStrategy", ""));
    EXPECT_EQ(engineSession.strategy, nullptr);
}

TEST_F(Commands, WithoutModel) {
    for (const char* command :
         {"getInitialStateSymbolic", "getStrategies", "concreteGetInitial", "modelCheck"}) {
        // The loop is put together by hand instead of through serve, so that run() can be the
        // statement executed in the child process. The handler has to exist before its command
        // map, which is built from its address.
        std::istringstream in(request(command, ""));
        std::ostringstream out;
        protocol_handler handler(in, out);
        handler.setCommands(get_command_map(&handler));
        // The runtime error ends the engine: run it in a child so the test survives.
        EXPECT_EXIT(handler.run(), ::testing::ExitedWithCode(1), "") << command;
    }
    // Empty names need no checker.
    EXPECT_EQ(serve(request("setStrategy", "") + request("setZoneStrategy", "")),
              "{\"res\":\"ok\",\"info\":\"\"}\n{\"res\":\"ok\",\"info\":\"\"}\n");
}

} // namespace
