/*
 * Checks how an engine session keeps a model together with what depends on it: document, checker,
 * property builder, strategy selections and options. Where a checker is needed, a test binds a
 * Script with useScript before loadSystem, then loads, queries or changes options, and compares
 * the session's fields with what the script recorded. The script's hooks decide how initialising
 * and queries turn out, so failures can be raised at a chosen moment. Object identity is the main
 * evidence: an expired weak pointer proves a release, an equal pointer proves that nothing was
 * swapped. The last tests follow evaluation failures into error records and JSON answers.
 */
#include "server/engine_session.h"

#include "common/exceptions.h"
#include "explore/strategy.h"
#include "server/protocol_handler.h"
#include "server/session_job.h"
#include "tests/server/session_doubles.h"
#include "tests/support/explore_doubles.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace sessiontest;

TEST(EngineSession, LibraryPathsAreTheLibSubdirectoryThenTheDirectory) {
    engine_session session;
    session.setLibraryPaths("/opt/kavrel/bin");
    EXPECT_EQ(session.libraryPaths,
              (std::vector<std::filesystem::path>{"/opt/kavrel/bin/lib", "/opt/kavrel/bin"}));
    // A bare program name has no directory: the list is replaced all the same.
    session.setLibraryPaths(std::filesystem::path("kavrel").parent_path());
    // The parent path of "kavrel" is empty, and an empty path joined with "lib" is the relative
    // path "lib". The two entries from the first call are gone, so a call replaces the list and
    // does not append to it.
    EXPECT_EQ(session.libraryPaths, (std::vector<std::filesystem::path>{"lib", ""}));
}

TEST(EngineSession, NoCheckerBeforeAModelIsLoaded) {
    // The two accessors refuse in different ways: getModelChecker raises a RuntimeException, while
    // ensureModelChecker raises a protocol_error that speaks of the missing document. A query on
    // an empty session ends in the first kind.
    engine_session session;
    try {
        session.getModelChecker();
        FAIL() << "a checker without a model";
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Model Checker requested when not initialized");
    }
    try {
        session.ensureModelChecker();
        FAIL() << "a checker without a document";
    } catch (const protocol_error& e) {
        EXPECT_STREQ(e.what(), "No document received");
    }
    EXPECT_THROW(session.modelCheck("0 A[] true"), RuntimeException);
}

// A stored strategy that is never asked anything.
using IdleStrategy = kavrel::test::StubStrategy;

TEST(EngineSession, Loading) {
    struct Case {
        const char* name;
        const char* model;
        // Messages the scripted initialise reports. They leave the checker in place, unlike a
        // syntax error in the text, which stops the load before a checker is created.
        std::vector<std::string> initialiseErrors;
        InitialState initialState;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
        bool checker;
    };
    // Each row pairs one outcome of loading with the list it must land in. An undefined initial
    // state and other evaluation errors count as errors, a symbolic evaluation error only as a
    // warning. The third row sets both an initialise error and an undefined state, and expects
    // just "$compile", which shows that the state is not probed after errors.
    const Case cases[] = {
        {"valid", VALID_MODEL, {}, InitialState::Fine, {}, {}, true},
        {"syntax error: no checker", BROKEN_MODEL, {}, InitialState::Fine, {"$syntax_error"}, {}, false},
        {"errors of initialise keep the checker and skip the probe",
         VALID_MODEL,
         {"$compile"},
         InitialState::Undefined,
         {"$compile"},
         {},
         true},
        {"undefined initial state",
         VALID_MODEL,
         {},
         InitialState::Undefined,
         {"$The_initial_state_is_undefined"},
         {},
         true},
        {"symbolic evaluation error is a warning",
         VALID_MODEL,
         {},
         InitialState::SymbolicError,
         {},
         {"$The_initial_state_with_invalid_invariant"},
         true},
        {"other evaluation error keeps its message",
         VALID_MODEL,
         {},
         InitialState::OtherError,
         {"$bad_value"},
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_session session;
        Script script;
        script.initialiseErrors = c.initialiseErrors;
        script.initialState = c.initialState;
        useScript(session, script);
        ZOLT::Document& document = session.loadSystem(c.model);
        // The returned reference is the session's own document, not a copy, so it is good only as
        // long as the session keeps that document.
        EXPECT_EQ(&document, session.document.get());
        std::vector<std::string> errors, warnings;
        for (const auto& e : document.errors)
            errors.push_back(e.message.substr(0, c.checker ? std::string::npos : 13));
        for (const auto& w : document.warnings) warnings.push_back(w.message);
        if (c.checker) {
            EXPECT_EQ(errors, c.errors);
        } else {
            // For a text that does not parse, only the presence of errors is required, because the
            // parser's wording and number of messages are not fixed here.
            EXPECT_FALSE(errors.empty());
        }
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(session.modelChecker != nullptr, c.checker);
        // The count separates a checker that was never made from one that was made and then
        // dropped, which the null check on the field alone could not do.
        EXPECT_EQ(script.created, c.checker ? 1 : 0);
        if (!c.checker) {
            EXPECT_THROW(session.getModelChecker(), RuntimeException);
        }
    }
}

TEST(EngineSession, ASecondLoadReplacesDocumentCheckerAndSelections) {
    engine_session session;
    Script script;
    script.run = [](AbstractJob& job) { job.setStatus(JOB_SATISFIED); };
    useScript(session, script);
    session.loadSystem(VALID_MODEL);
    const ZOLT::Document* first = session.document.get();
    // A weak pointer is used because a shared one would itself keep the old checker alive, and the
    // expiry check after the second load could then never succeed.
    std::weak_ptr<ModelChecker> firstChecker = session.modelChecker;
    session.modelCheck("0 A[] true"); // creates the property builder
    ASSERT_TRUE(session.propertyBuilder);
    session.zoneStrategy = std::make_shared<IdleStrategy>();
    session.strategy = std::make_shared<IdleStrategy>();

    session.loadSystem(VALID_MODEL);
    EXPECT_NE(session.document.get(), first);
    EXPECT_TRUE(firstChecker.expired());
    // One checker for each load: the query in between ran on the first one and made none of its
    // own.
    EXPECT_EQ(script.created, 2);
    EXPECT_FALSE(session.propertyBuilder);
    // Selections refer into the released checker's System: they go with it.
    EXPECT_FALSE(session.zoneStrategy);
    EXPECT_FALSE(session.strategy);
}

// A load that ends before it is complete (stopped, out of memory, failing part way) leaves the engine as it
// was before the request: the model before it, with its checker, property builder and strategy selections,
// or no model at all. Queries then run on that model, and an evaluation failure's place is reported in the
// lines of the model whose load failed.
TEST(EngineSession, ALoadThatEndsEarlyLeavesTheModelBefore) {
    // Declarations of four lines where VALID_MODEL has one.
    std::string second = VALID_MODEL;
    second.replace(second.find("clock x;"), 8, "clock x;\n\n\nint v;");
    // Written by the evaluation failure case through its reference capture and read after the load
    // has thrown, so it must outlive the table of cases.
    uint32_t failedLine = 0;
    struct Case {
        const char* name;
        std::function<void(ZOLT::Document&)> fail;
        bool placed; // answered as an error record of the failed model's text
    };
    const Case cases[] = {
        {"interrupted", [](ZOLT::Document&) { throw InterruptedException("Interrupted by the user"); },
         false},
        {"out of memory", [](ZOLT::Document&) { throw std::bad_alloc(); }, false},
        {"internal failure", [](ZOLT::Document&) { throw Bug("part way"); }, false},
        {"evaluation failure",
         [&](ZOLT::Document& document) {
             // The last line of the declarations, which VALID_MODEL does not have.
             uint32_t at = 0;
             for (const ZOLT::line_info_t& line : document.positions.getEntries())
                 if (line.line == 4) at = line.position + 1;
             // The line is taken while the failing document is at hand, since the session holds
             // the earlier document, or none, once the load has thrown.
             failedLine = document.findPosition(at).line;
             throw CannotEvaluateExpression("$Division_by_zero", ZOLT::position_t(at, at + 1), "1/0", 0);
         },
         true},
    };
    for (const Case& c : cases) {
        // Each failure runs twice. After a model, the old state must survive; on a first load, the
        // snapshots below are all null and the same comparisons demand that the fields stay null.
        for (const bool loadedBefore : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (loadedBefore ? ", after a model" : ", first load"));
            engine_session session;
            Script script;
            script.run = [](AbstractJob& job) { job.setStatus(JOB_SATISFIED); };
            useScript(session, script);
            if (loadedBefore) {
                session.loadSystem(VALID_MODEL);
                session.modelCheck("0 A[] true"); // creates the property builder
                session.zoneStrategy = std::make_shared<IdleStrategy>();
                session.strategy = std::make_shared<IdleStrategy>();
            }
            const ZOLT::Document* document = session.document.get();
            // Shared copies keep these objects alive through the failed load, so a new object
            // cannot take an old one's address and pass for it in the comparisons.
            const std::shared_ptr<ModelChecker> checker = session.modelChecker;
            const std::shared_ptr<PropertyBuilder> builder = session.propertyBuilder;
            const std::shared_ptr<StrategyInterface> zoneStrategy = session.zoneStrategy;
            const std::shared_ptr<StrategyInterface> strategy = session.strategy;
            const int created = script.created;

            script.initialiseFails = c.fail;
            // The exception is stored so that the checks on the session run for each case, and
            // only the placed case is raised again to look at its type.
            std::exception_ptr failure;
            try {
                session.loadSystem(second);
                ADD_FAILURE() << "the load ended";
            } catch (...) {
                failure = std::current_exception();
            }
            // Without this the hook would stay armed for whatever checker is initialised next in
            // the same pass.
            script.initialiseFails = nullptr;
            // The failed load did get as far as creating its own checker. The unchanged fields
            // below therefore show that this checker was discarded, not that the load stopped
            // before making one.
            EXPECT_EQ(script.created, created + 1);
            if (c.placed) {
                // The hook throws CannotEvaluateExpression, yet a ZOLT::error_t must arrive: the
                // place has to be turned into a line before the failing document is lost, as a
                // caller could only look it up in the wrong one.
                try {
                    std::rethrow_exception(failure);
                } catch (const ZOLT::error_t& record) {
                    EXPECT_EQ(record.message, "$Division_by_zero");
                    EXPECT_EQ(record.start.line, failedLine);
                    EXPECT_EQ(failedLine, 4u);
                } catch (...) {
                    ADD_FAILURE() << "not an error record";
                }
            }

            EXPECT_EQ(session.document.get(), document);
            EXPECT_EQ(session.modelChecker, checker);
            EXPECT_EQ(session.propertyBuilder, builder);
            EXPECT_EQ(session.zoneStrategy, zoneStrategy);
            EXPECT_EQ(session.strategy, strategy);
            EXPECT_EQ(session.modelText, loadedBefore ? VALID_MODEL : "");
            if (loadedBefore) {
                const QueryResult result = session.modelCheck("0 A[] true");
                ASSERT_TRUE(std::holds_alternative<SymbolicResult>(result));
                EXPECT_EQ(std::get<SymbolicResult>(result).status, 0);
                // The count has not moved since the failed load, so the query was answered by the
                // surviving checker and not by a fresh one.
                EXPECT_EQ(script.created, created + 1);
            } else {
                EXPECT_THROW(session.getModelChecker(), RuntimeException);
                EXPECT_THROW(session.ensureModelChecker(), protocol_error);
                // A rebuild finds no document to build a checker for.
                session.reset_options("-H 20");
                EXPECT_FALSE(session.modelChecker);
            }
        }
    }
}

// A model that is read but whose checker refuses it under the options in force (a search order that needs
// an optimality criterion) is loaded all the same: it replaces the model before, and a checker that has
// compiled nothing takes the failed one's place, so that every query answers the refusal until the options
// mend it.
TEST(EngineSession, ALoadRefusedUnderTheOptionsStands) {
    engine_session session;
    Script script;
    useScript(session, script);
    session.loadSystem(VALID_MODEL);
    session.zoneStrategy = std::make_shared<IdleStrategy>();
    const std::weak_ptr<ModelChecker> before = session.modelChecker;
    std::string second = VALID_MODEL;
    // The extra clock makes the two texts differ, so the check on modelText can tell which model
    // the session ended up with.
    second.replace(second.find("clock x;"), 8, "clock x, y;");
    // The kind of exception decides the outcome: a LogicError from the same hook lets the new
    // model stand, where the failures in the test above bring the old one back.
    script.initialiseFails = [](ZOLT::Document&) { throw LogicError("$Refused"); };
    EXPECT_THROW(session.loadSystem(second), LogicError);
    script.initialiseFails = nullptr;
    EXPECT_TRUE(before.expired());
    EXPECT_EQ(session.modelText, second);
    ASSERT_TRUE(session.modelChecker);
    EXPECT_EQ(&session.modelChecker->getDocument(), session.document.get());
    // The first load makes one checker, the refused load a second, and the one that takes its
    // place is the third.
    EXPECT_EQ(script.created, 3);
    EXPECT_FALSE(session.zoneStrategy);
}

// An option change either rebuilds the checker, which drops the strategy selections, or hands the
// new options to the existing one. Which of the two happens depends on whether the change matters
// under the other options: a random depth counts with exploration 1 but not with 0.
TEST(EngineSession, RebuildRule) {
    struct Case {
        const char* name;
        std::vector<std::string> texts; // applied in order; the last one is judged
        bool rebuilt;
    };
    const Case cases[] = {
        {"random depth with exhaustive exploration",
         {"--exploration 0", "--exploration 0 --rdepth 10"},
         false},
        {"random depth with randomized exploration",
         {"--exploration 1", "--exploration 1 --rdepth 10"},
         true},
        {"exploration", {"--exploration 0", "--exploration 1"}, true},
        {"trace kind with exhaustive exploration", {"", "-t 0"}, false},
        {"hash table bits", {"", "-H 20"}, true},
        {"empty text after the defaults: reuse-statespace returns to false", {""}, true},
        {"the same empty text again", {"", ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_session session;
        Script script;
        useScript(session, script);
        session.loadSystem(VALID_MODEL);
        // Applies all texts but the last. With a single text the loop does nothing, and that text
        // is judged against the options the session started with.
        for (size_t i = 0; i + 1 < c.texts.size(); ++i) session.reset_options(c.texts[i]);
        // Checker and strategy are taken after the earlier texts, because those may cause rebuilds
        // of their own. For {"", ""} the first text rebuilds, and only the second is under test.
        std::weak_ptr<ModelChecker> before = session.modelChecker;
        session.zoneStrategy = std::make_shared<IdleStrategy>();
        const size_t given = script.optionsGiven.size();
        session.reset_options(c.texts.back());
        ASSERT_TRUE(session.modelChecker);
        EXPECT_EQ(before.expired(), c.rebuilt);
        EXPECT_EQ(session.zoneStrategy == nullptr, c.rebuilt);
        if (c.rebuilt) {
            // A rebuilt checker is not handed its options through the recorded call, so the record
            // grows by one only when the old checker is kept.
            EXPECT_EQ(script.optionsGiven.size(), given);
        } else {
            ASSERT_EQ(script.optionsGiven.size(), given + 1);
            EXPECT_EQ(script.optionsGiven.back(), session.options);
        }
        // Holds on both routes: the checker never works with options other than those the session
        // has on record.
        EXPECT_EQ(session.modelChecker->getOptions(), session.options);
    }
}

TEST(EngineSession, FailedOptionTextChangesNothing) {
    engine_session session;
    Script script;
    useScript(session, script);
    session.loadSystem(VALID_MODEL);
    session.reset_options("--rdepth 77 -s");
    const VerificationOptions before = session.options;
    std::weak_ptr<ModelChecker> checker = session.modelChecker;
    const size_t given = script.optionsGiven.size();
    // The text is refused as a whole. Had its --rdepth 5 been applied before the failure, the
    // options would no longer equal the snapshot taken with 77.
    EXPECT_ANY_THROW(session.reset_options("--rdepth 5 --exploration 7"));
    EXPECT_EQ(session.options, before);
    EXPECT_FALSE(checker.expired());
    EXPECT_EQ(script.optionsGiven.size(), given);
    EXPECT_EQ(session.modelChecker->getOptions(), before);
}

TEST(EngineSession, RebuildWithoutDocumentOnlyKeepsTheRecord) {
    engine_session session;
    // Options may arrive before any model. They are stored for later use, and the missing document
    // is not an error.
    session.reset_options("--exploration 1");
    EXPECT_EQ(session.options.exploration, 1);
    EXPECT_FALSE(session.modelChecker);
}

TEST(EngineSession, ReleaseOrders) {
    engine_session session;
    Script script;
    useScript(session, script);
    session.cleanup(); // nothing loaded: nothing to do
    session.loadSystem(VALID_MODEL);
    session.modelCheck("");
    session.cleanup();
    EXPECT_FALSE(session.modelChecker);
    EXPECT_FALSE(session.propertyBuilder);
    // A session that was cleaned up can load again, which also gives releaseAtExit a live checker
    // to release.
    session.loadSystem(VALID_MODEL);
    session.modelCheck("");
    session.releaseAtExit();
    EXPECT_FALSE(session.modelChecker);
    EXPECT_FALSE(session.propertyBuilder);
}

TEST(EngineSession, ErrorRecordsOfEvaluationFailures) {
    engine_session session;
    Script script;
    useScript(session, script);
    session.loadSystem(VALID_MODEL);
    const ZOLT::position_t where(session.document->positions.getEntries().back().position, 0);
    const ZOLT::error_t evaluation =
        session.makeError(CannotEvaluateExpression("$Division_by_zero", where, "1/0", 0));
    EXPECT_EQ(evaluation.message, "$Division_by_zero");
    EXPECT_EQ(evaluation.context, "1/0");
    EXPECT_EQ(evaluation.position, where);
    // The position only carries offsets. The line number is filled in from the session's document,
    // by the same lookup as findPosition.
    EXPECT_EQ(evaluation.start.line, session.document->findPosition(where.start).line);
    // This exception brings no message of its own, just a place and an expression. The record
    // supplies a fixed text, which differs from the "$The_initial_state_is_undefined" that a load
    // reports.
    const ZOLT::error_t initial = session.makeError(InitialStateUndefinedException(where, "x <= 5"));
    EXPECT_EQ(initial.message, "$The_initial_state_is_not_defined");
    EXPECT_EQ(initial.context, "x <= 5");

    // Without a document the record still comes, without line information.
    engine_session empty;
    EXPECT_EQ(empty.makeError(CannotEvaluateExpression("$E", where, "c", 0)).start.line, 0u);
}

TEST(EngineSession, ProtocolAnswersEvaluationFailuresWithPositions) {
    engine_session session;
    Script script;
    useScript(session, script);
    session.loadSystem(VALID_MODEL);
    const auto& line = session.document->positions.getEntries().back();
    // Offsets 2 and 5 from the start of the line become columns 3 and 6 in the answer, since
    // columns count from 1. Both ends lie on one line, so begln and endln are equal.
    const ZOLT::position_t where(line.position + 2, line.position + 5);
    std::istringstream in(R"({"cmd":"evaluate","args":""}{"cmd":"initial","args":""})");
    std::ostringstream out;
    protocol_handler handler(in, out);
    const auto raising = [](std::function<void()> raise) {
        // The callable is captured by value because the returned handler outlives this call's
        // parameter. The arguments are read before raising, so they are already consumed when the
        // exception leaves the command.
        return [raise](message_reader& reader, message_writer&) {
            std::string args;
            read_args_string(reader, args);
            raise();
        };
    };
    handler.setCommands(
        {{"evaluate", raising([&] { throw CannotEvaluateExpression("$Overflow", where, "v*v", 0); })},
         {"initial", raising([&] { throw InitialStateUndefinedException(where, "x <= 5"); })}});
    // Has to come before run, which handles both commands in one go. That the second answer is
    // found as well shows that the first failure does not end the loop.
    addSessionErrorAnswers(handler, session);
    handler.run();
    const std::string position = "\"begln\":" + std::to_string(line.line) +
                                 ",\"begcol\":3,\"endln\":" + std::to_string(line.line) + ",\"endcol\":6,";
    const std::string text = out.str();
    EXPECT_NE(text.find(position + "\"msg\":\"$Overflow\",\"ctx\":\"v*v\"}}"), std::string::npos) << text;
    EXPECT_NE(text.find(position + "\"msg\":\"$The_initial_state_is_not_defined\",\"ctx\":\"x <= 5\"}}"),
              std::string::npos)
        << text;
}

} // namespace
