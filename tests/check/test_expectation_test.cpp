/*
 * Checks the one-line verdict that testExpectation writes when it compares a finished job with the
 * expectation attached to it. Table rows go through verdict(), which builds a fresh job for each
 * row and returns the printed text for an exact comparison. The numeric cases replace the
 * process-wide statistics with stubs, so a chosen p-value decides the outcome, and a guard object
 * puts the originals back. The last test covers the path that throws instead of printing.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "check/expectation_test.h"
#include "check/statistical_hooks.h"
#include "common/exceptions.h"
#include "tests/support/explore_doubles.h"

namespace {

using Job = kavrel::test::CountingJob;

struct ExpectationCase {
    const char* name;
    int32_t kind;
    int32_t status;
    int32_t expectedStatus; // -1: no expectation
    bool numeric;
    double number;
    // The complete output, with its leading blank and newline; an empty string means that nothing
    // may be written.
    const char* line;
};

std::string verdict(const ExpectationCase& c) {
    Job job(c.kind);
    job.status = c.status;
    // A numeric row gets an expectation even though its expectedStatus is -1; only a row with
    // neither leaves the pointer null.
    if (c.expectedStatus >= 0 || c.numeric) {
        job.expectation = std::make_unique<Expectation>();
        job.expectation->status = c.expectedStatus < 0 ? 0 : c.expectedStatus;
        job.expectation->isNumber = c.numeric;
        job.expectation->number = c.number;
    }
    std::ostringstream out;
    // The result must be true even for rows whose text says failed or inconclusive, so the verdict
    // is carried by the text alone.
    EXPECT_TRUE(testExpectation(job, 0.05, out));
    return out.str();
}

TEST(ExpectationTest, QualitativeAndUntestedKinds) {
    // The columns after the name are kind, actual status, expected status. The order matters
    // because the match is not symmetric: an actual 2 passes where 4 is expected, but an actual 4
    // fails where 2 is expected.
    const ExpectationCase cases[] = {
        {"maybe satisfied passes on satisfied", 0, 2, 4, false, 0, " -- Test passed.\n"},
        {"maybe unsatisfied passes on maybe", 1, 5, 5, false, 0, " -- Test passed.\n"},
        {"satisfied fails on maybe satisfied", 0, 4, 2, false, 0,
         " -- Test failed: expected \"satisfied\", got \"maybe satisfied\".\n"},
        {"error passes on error", 1, 6, 6, false, 0, " -- Test passed.\n"},
        {"satisfied fails on error", 1, 6, 2, false, 0,
         " -- Test failed: expected \"satisfied\", got \"error\".\n"},
        {"limits only expect nothing", 1, 2, 0, false, 0,
         " -- Test failed: expected \"waiting\", got \"satisfied\".\n"},
        {"number on A[]", 1, 2, -1, true, 0.5,
         " -- Test inconclusive: result is qualitative, but expectation is not.\n"},
        {"no expectation", 1, 2, -1, false, 0, " -- Test inconclusive: checks are not implemented.\n"},
        {"no expectation on a probability", 8, 2, -1, false, 0,
         " -- Test inconclusive: checks are not implemented.\n"},
        {"probability comparison", 9, 2, 2, false, 0, " -- Test inconclusive: checks are not implemented.\n"},
        {"kind 42", 42, 2, 2, false, 0, " -- Test inconclusive: checks are not implemented.\n"},
        {"kind outside the table", 44, 2, 2, false, 0, ""},
        {"deadlock kind -1 is qualitative", -1, 3, 3, false, 0, " -- Test passed.\n"},
        {"status on a probability estimate", 8, 2, 2, false, 0,
         " -- Test inconclusive: result is quantitative, but expectation is not.\n"},
        {"error expected of a statistical run", 8, 6, 6, false, 0, " -- Test passed.\n"},
        {"statistical run ended in error", 10, 6, 2, false, 0,
         " -- Test failed: expected \"satisfied\", got \"error\".\n"},
        {"number expected of a run ended in error", 8, 6, -1, true, 0.25,
         " -- Test failed: expected 0.25, got \"error\".\n"},
    };
    for (const ExpectationCase& c : cases) EXPECT_EQ(verdict(c), c.line) << c.name;
}

// Restores the installed statistics when a test replaced them.
struct InstalledTests {
    // Copied at construction, so the guard must be declared before the first replacement.
    StatisticalTests saved = statisticalTests();
    ~InstalledTests() { statisticalTests() = saved; }
};

TEST(ExpectationTest, StatisticalVerdictsUseTheInstalledTests) {
    InstalledTests restore;
    // Static, so that the lambdas below can use it without a capture; run sets it before each
    // call.
    static double pValue = 0;
    statisticalTests().binomialTestPValue = [](uint64_t, uint64_t, double) { return pValue; };
    statisticalTests().studentTTestPValue = [](const std::vector<double>&, double) { return pValue; };
    statisticalTests().printEstimate = [](const ProbabilityInterval& i, std::ostream& os) -> std::ostream& {
        return os << "[" << i.lower << "," << i.upper << "]";
    };
    auto run = [](int32_t kind, std::vector<double> samples, double p) {
        pValue = p;
        Job job(kind);
        job.status = JOB_SATISFIED;
        job.samples = std::move(samples);
        // The first two values are the bounds that the stub prints as [0.25,0.75] in a failure.
        job.estimate = {0.25, 0.75, 0.5, 0.05};
        job.expectation = std::make_unique<Expectation>();
        job.expectation->isNumber = true;
        job.expectation->number = 0.5;
        std::ostringstream out;
        testExpectation(job, 0.05, out);
        return out.str();
    };
    const std::string failed = " -- Test failed: expected 0.5, got [0.25,0.75].\n";
    EXPECT_EQ(run(8, {}, 0.2), " -- Test passed.\n");
    EXPECT_EQ(run(12, {}, 0.05), failed); // the level itself rejects
    EXPECT_EQ(run(10, {0.4, 0.6}, 0.3), " -- Test passed.\n");
    EXPECT_EQ(run(10, {0.4, 0.6}, 0.01), failed);
    EXPECT_EQ(run(10, {0.5}, 0), " -- Test passed.\n"); // one sample: equal or not
    EXPECT_EQ(run(10, {0.4}, 1), failed);
    EXPECT_EQ(run(10, {}, 1), failed);
}

TEST(ExpectationTest, MissingStatisticsAreAQueryError) {
    Job job(7);
    job.status = JOB_SATISFIED;
    job.expectation = std::make_unique<Expectation>();
    job.expectation->isNumber = true;
    job.expectation->number = 0.5;
    std::ostringstream out;
    EXPECT_THROW(testExpectation(job, 0.05, out), QueryError);
    // The exception must come before any part of a verdict reaches the stream.
    EXPECT_EQ(out.str(), "");
}

} // namespace
