// E[], A<> and leads-to queries through the model checker: verdicts, witness loops, the special stages of
// models with priorities and guarded broadcast receivers, and every state back in its pool afterwards.
#include <gtest/gtest.h>

#include "check/model_checker.h"
#include "explore/job.h"
#include "explore/trace.h"
#include "runtime/system.h"
#include "tests/check/loaded.h"

namespace {

using kavrel::test::Loaded;

struct Verdict {
    const char* model;
    const char* query;
    int32_t status;
    int cycle = -1; // the witness's loop length with traces on; -1: no witness
};

void expectVerdicts(const std::vector<Verdict>& cases) {
    for (const Verdict& c : cases) {
        for (uint8_t traces : {0, 1}) {
            SCOPED_TRACE(std::string(c.model) + ": " + c.query + (traces ? " with traces" : ""));
            VerificationOptions options;
            options.traceKind = traces;
            Loaded loaded(c.model, options);
            auto job = loaded.job(c.query);
            ASSERT_TRUE(job);
            loaded.checker->check(job);
            for (const auto& e : loaded.document->errors) ADD_FAILURE() << e.message;
            EXPECT_EQ(job->status, c.status);
            if (traces) {
                EXPECT_EQ(job->loopTrace ? job->loopTrace->size() : -1, c.cycle);
                EXPECT_EQ(job->trace != nullptr, c.cycle >= 0);
            }
            EXPECT_EQ(loaded.checker->getSystem().outstandingStates, 0);
        }
    }
}

TEST(LivenessChecks, VerdictsOnSmallModels) {
    expectVerdicts({
        // M1: A must be left for B by x = 5.
        {"m1.xml", "A<> P.B", JOB_SATISFIED},
        {"m1.xml", "E[] P.A", JOB_UNSATISFIED},
        {"m1.xml", "P.A --> P.B", JOB_SATISFIED},
        {"m1.xml", "E[] true", JOB_SATISFIED, 0}, // B lets time pass without bound
        // M2: without the invariant A can be kept forever.
        {"m2.xml", "A<> P.B", JOB_UNSATISFIED, 0},
        {"m2.xml", "E[] P.A", JOB_SATISFIED, 0},
        {"m2.xml", "P.A --> P.B", JOB_UNSATISFIED, 0},
        // M4: the reset loop on A.
        {"m4.xml", "E[] P.A", JOB_SATISFIED, 1},
        {"m4.xml", "A<> P.B", JOB_UNSATISFIED, 1},
        {"m4.xml", "P.A --> P.B", JOB_UNSATISFIED, 1},
        {"m4.xml", "P.A --> P.A", JOB_SATISFIED},            // every p-state lies wholly in q
        {"m4.xml", "P.B && i == 0 --> P.A", JOB_SATISFIED},  // no p-state
        {"m4.xml", "E[] (x < 2 || x > 4)", JOB_UNSATISFIED}, // the loop needs x in [3,5]
        // b's loop is blocked while a, which has priority, is enabled; every c reaches R at x = 1.
        {"live_priorities.xml", "E[] S.A", JOB_UNSATISFIED},
        {"live_priorities.xml", "A<> S.B", JOB_SATISFIED},
        {"live_broadcast.xml", "E[] R.W", JOB_UNSATISFIED},
        {"live_broadcast.xml", "E[] S.A", JOB_SATISFIED, 1},
        {"live_broadcast.xml", "R.W --> R.Z", JOB_SATISFIED},
        // A is entered with x - y >= 1 and always left for B; D may be entered with x - y < 1 and then
        // deadlocks at x = 3. Bounds that drop x - y >= 1 in A see deadlocks there that no run reaches.
        {"live_lower_bounds.xml", "P.A --> P.B", JOB_SATISFIED},
        {"live_lower_bounds.xml", "E[] (P.S || P.A)", JOB_UNSATISFIED},
        {"live_lower_bounds.xml", "P.D --> P.B", JOB_UNSATISFIED, 0},
        {"live_lower_bounds.xml", "E[] (P.S || P.D)", JOB_SATISFIED, 0},
        {"live_lower_bounds.xml", "A<> P.B", JOB_UNSATISFIED, 0},
    });
}

// The reachability search of a leads-to query stops with the first counterexample: of M4's two states, B
// is never stored.
TEST(LivenessChecks, LeadsToStopsAtTheFirstCounterexample) {
    Loaded m4("m4.xml");
    EXPECT_EQ(m4.stored("P.A --> P.B"), 1);
    EXPECT_EQ(m4.stored("P.A --> P.A"), 2);
    EXPECT_EQ(m4.checker->getSystem().outstandingStates, 0);
}

// A leads-to query of locations that holds is decided by a search under the bounds of reachability, which
// keep fewer zones of Fischer's protocol than the location-based bounds of the deadlock search.
TEST(LivenessChecks, LeadsToThatHoldsStoresAsReachability) {
    Loaded fischer("fischer2.xml");
    const int64_t reachable = fischer.stored("E<> false");
    EXPECT_LT(reachable, fischer.stored("A[] not deadlock"));
    EXPECT_EQ(fischer.stored("P1.req --> P1.wait"), reachable);
    EXPECT_EQ(fischer.checker->getSystem().outstandingStates, 0);
}

// An evaluation error inside the search ends the query with an error, and every state goes back.
TEST(LivenessChecks, EvaluationErrorsLeaveNoStateBehind) {
    Loaded loaded("live_error.xml");
    for (const char* query : {"E[] true", "A<> false", "P.A --> false"}) {
        std::string error;
        EXPECT_EQ(loaded.check(query, &error), JOB_ERROR) << query;
        EXPECT_FALSE(error.empty()) << query;
        EXPECT_EQ(loaded.checker->getSystem().outstandingStates, 0) << query;
    }
}

} // namespace
