// Strategy files and learning runs inside the game checker: what the strategy writer and reader do around
// the file and the installed tree loader, and how a learning query drives the installed learning filter.
// Both entry points are installed here by scripted stand-ins that record what they were given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/exceptions.h"
#include "explore/keys.h"
#include "games/learning_hooks.h"
#include "runtime/expression_tree.h"
#include "tests/games/checker_session.h"
#include "tests/support/explore_doubles.h"

namespace {

using gt::Loaded;
using gt::QueryJob;
using kavrel::test::StubStrategy;

// A file that cannot be opened reads as an empty string, so a test that cares whether the file is
// there has to ask exists as well.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Tells whether the path can be opened for reading, which is enough for the regular files used
// here; on a named pipe this open could wait.
bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

// The message of the error a checked query ended with; "" when it ended without one.
std::string lastError(const Loaded& m) {
    return m.doc->errors.empty() ? std::string() : m.doc->errors.back().message;
}

// Uninstalls both entry points when a test ends, whatever it installed.
struct EntryPoints {
    EntryPoints() = default;
    // A copy would uninstall the entry points when it is destroyed, while the test that holds the
    // first object still needs them.
    EntryPoints(const EntryPoints&) = delete;
    EntryPoints& operator=(const EntryPoints&) = delete;
    ~EntryPoints() {
        // The installed functions capture scripts that are local to a test by reference, so they
        // must not be left in place for the next test.
        setMakeZerkSMC(nullptr);
        setLoadSimpleTreeStrategy(nullptr);
    }
};

// A strategy whose text is fixed, to see what a file holds.
struct TextStrategy : StubStrategy {
    explicit TextStrategy(std::string text) : text(std::move(text)) {}
    void print(std::ostream& out) override { out << text; }
    std::string text;
};

TEST(StrategyFiles, WriteReplacesTheFile) {
    Loaded m("m1_uncontrollable_goal.xml");
    const std::string path = testing::TempDir() + "strategy_replaced.txt";
    // The temporary stream is closed at the end of this statement, so the thousand characters are
    // in the file before the writer opens it. They are far more than the six that replace them, so
    // a file that was not truncated would show.
    std::ofstream(path) << std::string(1000, '#');
    const auto s = std::make_shared<TextStrategy>("short\n");
    EXPECT_TRUE(m.checker->writeStrategyFile(path, s));
    // The second write shows that the text is replaced and not appended.
    EXPECT_TRUE(m.checker->writeStrategyFile(path, s));
    EXPECT_EQ(readFile(path), "short\n");
    std::remove(path.c_str());
}

TEST(StrategyFiles, NoStrategyLeavesTheFileUntouched) {
    Loaded m("m1_uncontrollable_goal.xml");
    const std::string path = testing::TempDir() + "strategy_none.txt";
    // Clears what an earlier run may have left, so that the check at the end speaks of this call
    // alone.
    std::remove(path.c_str());
    try {
        m.checker->writeStrategyFile(path, nullptr);
        ADD_FAILURE() << "written";
    } catch (const Bug& e) {
        EXPECT_EQ(std::string(e.what()), "No strategy to write to \"" + path + "\"");
    }
    EXPECT_FALSE(exists(path));
}

// The compiled file name indexes the model's string literals; an index outside them names no file.
TEST(StrategyFiles, FileNameIndexOutsideTheLiterals) {
    Loaded m("m1_uncontrollable_goal.xml");
    // The save query names S, so a strategy must exist under that name before the file name is
    // looked at.
    ASSERT_EQ(m.run("strategy S = control: A<> P.G"), JOB_SATISFIED);
    for (const char* query : {"saveStrategy (\"s.txt\", S)", "loadStrategy {x} -> {x} (\"s.json\")"}) {
        for (int32_t index : {-1, 1000}) {
            JobQuery* record = nullptr;
            ASSERT_EQ(m.parse(query, &record), "") << query;
            // The parsed record is moved into a job of its own, so each round compiles and checks
            // a fresh query.
            auto job = std::make_shared<QueryJob>(std::move(*record));
            m.checker->compileProperty(job);
            // Replaces the compiled file name after compilation and before the check, because the
            // parser would not produce such an index. The values -1 and 1000 test both ends of the
            // range.
            job->entries[0].compiled = std::make_shared<Constant>(index);
            try {
                // The error leaves as an exception here, whereas run, used by the other tests,
                // also turns query errors into a status and a recorded message.
                m.checker->checkProperty();
                ADD_FAILURE() << query << " " << index;
            } catch (const Bug& e) {
                EXPECT_STREQ(e.what(), "Invalid strategy file name") << query << " " << index;
            }
        }
    }
}

// What the tree loader was given, and what it answers.
struct LoaderScript {
    std::shared_ptr<StrategyInterface> answer;
    bool fail = false;
    int calls = 0;
    std::string firstLine;
    size_t stateFeatures = 0, pointFeatures = 0;
    std::vector<std::string> stateNames, pointNames;
};

// The loader keeps a reference to the script, so the script has to live as long as queries may
// call it.
void installLoader(LoaderScript& script) {
    setLoadSimpleTreeStrategy([&script](System&, std::istream& in, const std::vector<ExpressionPtr>& states,
                                        const std::vector<ExpressionPtr>& points,
                                        const std::vector<std::string>& stateNames,
                                        const std::vector<std::string>& pointNames) {
        ++script.calls;
        // Reading a line shows that the stream arrives open and at the start of the file.
        std::getline(in, script.firstLine);
        script.stateFeatures = 0;
        // Counts the expressions that are not null, so a feature that arrived without its compiled
        // expression would lower the number even though its name is there.
        for (const ExpressionPtr& e : states) script.stateFeatures += e != nullptr;
        script.pointFeatures = 0;
        for (const ExpressionPtr& e : points) script.pointFeatures += e != nullptr;
        script.stateNames = stateNames;
        script.pointNames = pointNames;
        // Thrown after everything has been recorded, so the failing case can check the same
        // arguments as the others.
        if (script.fail) throw QueryError("tree rejected");
        return script.answer;
    });
}

TEST(StrategyFiles, LoaderGetsTheOpenFileAndTheFeatures) {
    EntryPoints restore;
    const std::string path = testing::TempDir() + "strategy_tree.txt";
    std::ofstream(path) << "tree text\nmore\n";
    // Two state features and one point feature, so a mix-up of the two lists shows in the counts
    // as well as in the names.
    const std::string load = "strategy S = loadStrategy {x, x + 1} -> {2 * x} (\"" + path + "\")";
    const auto tree = std::make_shared<StubStrategy>();
    struct Case {
        const char* what;
        std::shared_ptr<StrategyInterface> answer;
        bool fail;
        int32_t status;
        const char* error;
        bool gameStrategyKept; // otherwise the current strategy is the loader's answer
    };
    // A strategy from the loader satisfies the query and a null answer leaves it unsatisfied. In
    // the last case the tree is set but never returned, because the loader throws first.
    const Case cases[] = {
        {"loaded", tree, false, JOB_SATISFIED, "", false},
        {"nothing loaded", nullptr, false, JOB_UNSATISFIED, "", false},
        {"loader error", tree, true, JOB_ERROR, "tree rejected", true},
    };
    for (const Case& c : cases) {
        Loaded m("m1_uncontrollable_goal.xml");
        // S already names the game's strategy, so it can be seen whether the load replaces it, and
        // the current strategy is not null to begin with.
        ASSERT_EQ(m.run("strategy S = control: A<> P.G"), JOB_SATISFIED);
        const auto game = m.checker->getStrategy();
        LoaderScript script;
        script.answer = c.answer;
        script.fail = c.fail;
        installLoader(script);
        EXPECT_EQ(m.run(load), c.status) << c.what;
        // The name keeps its strategy unless a strategy was loaded under it.
        EXPECT_EQ(m.checker->findStrategy("S"), c.answer && !c.fail ? c.answer : game) << c.what;
        EXPECT_EQ(lastError(m), c.error) << c.what;
        EXPECT_EQ(script.calls, 1) << c.what;
        EXPECT_EQ(script.firstLine, "tree text") << c.what;
        EXPECT_EQ(script.stateFeatures, 2u) << c.what;
        EXPECT_EQ(script.pointFeatures, 1u) << c.what;
        EXPECT_EQ(script.stateNames, (std::vector<std::string>{"x", "x + 1"})) << c.what;
        EXPECT_EQ(script.pointNames, std::vector<std::string>{"2 * x"}) << c.what;
        // The current strategy and the name can part ways: after a null answer the current
        // strategy is null while S still names the game's. Only an error leaves both as they were.
        EXPECT_EQ(m.checker->getStrategy(), c.gameStrategyKept ? game : c.answer) << c.what;
    }
    std::remove(path.c_str());
}

// The file is opened, then the mapping checked, and only then is the loader needed.
TEST(StrategyFiles, ReadChecksComeBeforeTheLoader) {
    EntryPoints restore;
    const std::string path = testing::TempDir() + "strategy_checks.txt";
    std::ofstream(path) << "tree\n";
    const std::string missing = testing::TempDir() + "strategy_missing.txt";
    std::remove(missing.c_str());
    LoaderScript script;
    struct Case {
        const char* query;
        bool installed;
        const char* error;
    };
    // Both query texts are named variables because the cases keep plain pointers into them.
    const std::string withMapping = "loadStrategy {x} -> {x} (\"" + path + "\")";
    const std::string withoutMapping = "loadStrategy (\"" + path + "\")";
    // Each case breaks one condition only: the first has a loader and no mapping, the second a
    // mapping and no loader. The file opens in both, so its check cannot be what fails.
    const Case cases[] = {
        {withoutMapping.c_str(), true, "Current implementation of strategy load expects a feature-mapping"},
        {withMapping.c_str(), false, "Strategy loading is not installed"},
    };
    for (const Case& c : cases) {
        Loaded m("m1_uncontrollable_goal.xml");
        if (c.installed)
            installLoader(script);
        else
            setLoadSimpleTreeStrategy(nullptr);
        EXPECT_EQ(m.run(c.query), JOB_ERROR) << c.query;
        EXPECT_EQ(lastError(m), c.error) << c.query;
    }
    EXPECT_EQ(script.calls, 0);
    // A file that does not open fails first, as a system error that leaves the query.
    Loaded m("m1_uncontrollable_goal.xml");
    installLoader(script);
    try {
        // This query has no mapping either, yet the error is about the file, which shows that
        // opening comes first.
        m.run("loadStrategy (\"" + missing + "\")");
        ADD_FAILURE() << "opened";
    } catch (const std::system_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to open file \"" + missing + "\": No such file or directory");
    }
    EXPECT_EQ(script.calls, 0);
    std::remove(path.c_str());
}

// A named pipe is refused at once, whether or not its other side is open: opening it to wait for a reader
// or a writer would hold the engine.
TEST(StrategyFiles, APipeIsRefusedWithoutWaiting) {
    EntryPoints restore;
    LoaderScript script;
    installLoader(script);
    const std::string pipe = testing::TempDir() + "strategy_pipe";
    // mkfifo fails when the path already exists, so a pipe left by an earlier run has to go first.
    std::remove(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        const char* what;
        bool write;
        int otherSide; // open flags of the other side, -1 for none
    };
    // The flags let the test open its own side without waiting: a non-blocking open for reading
    // returns at once without a writer, and on Linux a pipe opened for both reading and writing
    // does not wait either.
    const Case cases[] = {{"write, no reader", true, -1},
                          {"write, a reader", true, O_RDONLY | O_NONBLOCK},
                          {"read, no writer", false, -1},
                          {"read, a writer", false, O_RDWR}};
    for (const Case& c : cases) {
        Loaded m("m1_uncontrollable_goal.xml");
        const int other = c.otherSide < 0 ? -1 : open(pipe.c_str(), c.otherSide);
        // Makes sure the other side is really open when the case asks for one; otherwise the case
        // would silently repeat the one without it.
        ASSERT_EQ(other < 0, c.otherSide < 0) << c.what;
        try {
            if (c.write)
                m.checker->writeStrategyFile(pipe, std::make_shared<TextStrategy>("text\n"));
            else
                m.run("loadStrategy {x} -> {x} (\"" + pipe + "\")");
            ADD_FAILURE() << c.what << ": opened";
        } catch (const std::system_error& e) {
            // The same reason is expected in all four cases, so the refusal depends on the kind of
            // file and not on who holds the other side.
            EXPECT_EQ(std::string(e.what()),
                      (c.write ? "Failed to write to file \"" : "Failed to open file \"") + pipe +
                          "\": Invalid argument")
                << c.what;
        }
        if (c.write && other >= 0) {
            char byte;
            // With nothing written, read gives 0 when no writer is left, or -1 when one is still
            // open, as this side does not block. A result of 1 would mean that text got into the
            // pipe.
            EXPECT_LE(read(other, &byte, 1), 0) << c.what << ": something was written";
        }
        // Closed before the next round, so that the cases without another side start with none.
        if (other >= 0) close(other);
    }
    EXPECT_EQ(script.calls, 0);
    std::remove(pipe.c_str());
}

// What the learning filter was given and did.
struct LearnerScript {
    int made = 0;
    // Notification keys and the stage's own calls share one list, so a test can check their order
    // against each other.
    std::vector<std::string> events;
    // This and the next pointer serve only to compare identities; they hold nothing alive.
    const StrategyInterface* under = nullptr;
    const void* imitated = nullptr;
    bool slotEmptyAtMake = false;
    std::shared_ptr<StrategyInterface> learned; // stored in the slot by put
    bool fail = false;                          // put throws after storing
    bool verdict = true;
    std::function<void()> duringPut;
};

class ScriptedLearner : public ZerkSMCStage {
public:
    ScriptedLearner(LearnerScript& script, std::shared_ptr<StrategyInterface>* slot)
        : script(script), slot(slot) {}
    void connect(pipeline::Sink<bool>* sink) override { next = sink; }
    void init() override { script.events.emplace_back("init"); }
    void cleanup() override { script.events.emplace_back("cleanup"); }
    void notify(const char* key, const void* value) override {
        script.events.emplace_back(key);
        if (key == pipeline::key::STRATEGY) script.imitated = value;
    }
    // The steps have a fixed order: the strategy is stored, the hook runs, and only then does the
    // run fail or send its verdict. A failing run has therefore already filled the slot, which
    // lets a test see that the checker drops the result.
    bool put(ConcreteState* state) override {
        script.events.emplace_back(state != nullptr ? "put" : "put null");
        *slot = script.learned;
        if (script.duringPut) script.duringPut();
        if (script.fail) throw QueryError("learning failed");
        bool v = script.verdict;
        // The verdict goes to the connected sink by address, so connect must have been called
        // before put. The return value of put does not carry it.
        next->put(&v);
        return true;
    }

private:
    LearnerScript& script;
    // Belongs to the caller of the factory; the stage writes the learned strategy through it.
    std::shared_ptr<StrategyInterface>* slot;
    pipeline::Sink<bool>* next = nullptr;
};

void installLearner(LearnerScript& script) {
    setMakeZerkSMC([&script](const VerificationOptions&, const VerificationOptions&,
                             std::shared_ptr<StrategyInterface>* slot,
                             std::shared_ptr<StrategyInterface> under) {
        ++script.made;
        script.under = under.get();
        // Looked at here because put fills the slot later; it tells whether an earlier strategy
        // was still in it.
        script.slotEmptyAtMake = *slot == nullptr;
        return std::make_unique<ScriptedLearner>(script, slot);
    });
}

TEST(LearningRuns, TheLearnedStrategyBecomesCurrent) {
    EntryPoints restore;
    Loaded m("m1_uncontrollable_goal.xml");
    ASSERT_EQ(m.run("strategy W = control: A<> P.G"), JOB_SATISFIED);
    const auto won = m.checker->getStrategy();
    ASSERT_NE(won, nullptr);
    LearnerScript script;
    script.learned = std::make_shared<StubStrategy>();
    installLearner(script);
    // W is named twice because the two uses arrive by different ways: the strategy to play under
    // comes as an argument of the factory, the one to imitate as a notification.
    EXPECT_EQ(m.run("minE(1) [<=10] : <> P.G under W imitate W"), JOB_SATISFIED) << lastError(m);
    EXPECT_EQ(script.made, 1);
    EXPECT_TRUE(script.slotEmptyAtMake);
    EXPECT_EQ(script.under, won.get());
    EXPECT_EQ(script.imitated, won.get());
    using namespace pipeline::key;
    // Seven notifications come first, then init, one put and cleanup. The put is recorded as "put"
    // and not "put null", so the run starts from a real state.
    const std::vector<std::string> expected = {SYSTEM,     SILENT,    JOB,    FEEDBACK, STRATEGY,
                                               SMCOPTIONS, TELEMETRY, "init", "put",    "cleanup"};
    EXPECT_EQ(script.events, expected);
    EXPECT_EQ(m.checker->getStrategy(), script.learned);

    // While it runs, the learning filter is the stage a stop request reaches.
    script.events.clear();
    // The stop is asked from inside put, while the stage is running, so its notification has to
    // land between "put" and "cleanup".
    script.duringPut = [&] { m.checker->stop("halt"); };
    m.run("minE(1) [<=10] : <> P.G");
    const std::vector<std::string> stopped = {"put", STOP, "cleanup"};
    // Stepping back three from the end is only defined with at least three events, so the test
    // must stop here otherwise.
    ASSERT_GE(script.events.size(), 3u);
    // Only the tail is compared, since the notifications made before the run are recorded again
    // too.
    EXPECT_EQ(std::vector<std::string>(script.events.end() - 3, script.events.end()), stopped);
}

TEST(LearningRuns, FailuresLeaveNoLearnedStrategy) {
    EntryPoints restore;
    struct Case {
        const char* what;
        bool installed;
        bool fail;
        const char* query;
        const char* error;
        int made;
        bool gameStrategyKept;
    };
    // The first and last cases fail before a stage is made and keep the game's strategy. The
    // middle one fails in put, after the slot was filled, and ends with no current strategy at
    // all: neither the learned one nor the game's.
    const Case cases[] = {
        // The game of L is lost, so no strategy was stored under that name.
        {"undeclared imitation", true, false, "minE(1) [<=10] : <> P.G imitate L",
         "Strategy 'L' does not exist", 0, true},
        {"failing run", true, true, "minE(1) [<=10] : <> P.G", "learning failed", 1, false},
        {"no learning", false, false, "maxE(1) [<=10] : <> P.G", "Strategy learning is not installed", 0,
         true},
    };
    for (const Case& c : cases) {
        Loaded m("m1_uncontrollable_goal.xml");
        ASSERT_EQ(m.run("control: A<> P.G"), JOB_SATISFIED);
        ASSERT_EQ(m.run("strategy L = control: A[] P.A"), JOB_UNSATISFIED);
        // Taken after both queries, so it is whatever strategy the lost game has left current.
        const auto game = m.checker->getStrategy();
        LearnerScript script;
        script.learned = std::make_shared<StubStrategy>();
        script.fail = c.fail;
        if (c.installed)
            installLearner(script);
        else
            setMakeZerkSMC(nullptr);
        EXPECT_EQ(m.run(c.query), JOB_ERROR) << c.what;
        EXPECT_EQ(lastError(m), c.error) << c.what;
        EXPECT_EQ(script.made, c.made) << c.what;
        EXPECT_EQ(m.checker->getStrategy(), c.gameStrategyKept ? game : nullptr) << c.what;
        // Without a stage there are no events and back would have nothing to return. With one,
        // cleanup must come last even though put threw.
        if (c.made > 0) {
            EXPECT_EQ(script.events.back(), "cleanup") << c.what;
        }
    }
}

} // namespace
