/*
 * Turns a finished job and its expectation into one verdict line. The entry point sorts the job by
 * kind: probabilities and expected values go to significance tests supplied by the statistical
 * hooks, other supported kinds to a comparison of statuses. Both helpers dereference the
 * expectation, so its absence must be handled before either is called.
 */
#include "check/expectation_test.h"

#include <sstream>
#include <string>

#include "check/statistical_hooks.h"
#include "explore/job.h"

namespace {

const char* const kPassed = " -- Test passed.\n";
const char* const kNotImplemented = " -- Test inconclusive: checks are not implemented.\n";

// A status name in double quotes, with backslash escapes.
std::string quoted(const char* name) {
    std::string s = "\"";
    for (const char* p = name; *p; ++p) {
        if (*p == '"' || *p == '\\') s += '\\';
        s += *p;
    }
    return s + "\"";
}

bool isProbabilityKind(int32_t kind) {
    return kind == 7 || kind == 8 || kind == 12 || kind == 13;
}

// A probability or a value is expected.
void testQuantitative(const AbstractJob& job, double alpha, std::ostream& line) {
    const Expectation& e = *job.expectation;
    // An errored job is settled before any statistics are read: it passes only if the error status
    // itself was expected, never against a number.
    if (job.status == JOB_ERROR) {
        if (!e.isNumber) {
            if (e.status == JOB_ERROR)
                line << kPassed;
            else
                line << " -- Test failed: expected " << quoted(jobStatusName(e.status)) << ", got "
                     << quoted(jobStatusName(JOB_ERROR)) << ".\n";
        } else {
            line << " -- Test failed: expected " << e.number << ", got " << quoted(jobStatusName(JOB_ERROR))
                 << ".\n";
        }
        return;
    }
    if (!e.isNumber) {
        line << " -- Test inconclusive: result is quantitative, but expectation is not.\n";
        return;
    }
    const StatisticalTests& stats = statisticalTests();
    bool passed;
    // A p-value must exceed alpha, so at 0.05 a p-value of exactly 0.05 fails. The t-test needs at
    // least two samples to estimate a variance; a lone sample must equal the expected number, and
    // no samples fail.
    if (isProbabilityKind(job.kind))
        passed = stats.binomialTestPValue(job.runCount, job.successCount, e.number) > alpha;
    else if (job.samples.size() > 1)
        passed = stats.studentTTestPValue(job.samples, e.number) > alpha;
    else
        passed = job.samples.size() == 1 && job.samples.front() == e.number;
    if (passed) {
        line << kPassed;
    } else {
        line << " -- Test failed: expected " << e.number << ", got ";
        stats.printEstimate(job.estimate, line);
        line << ".\n";
    }
}

// An expected "maybe" also accepts the definite status on its own side, but an expected definite
// status does not accept a "maybe": expecting JOB_MAYBE_SATISFIED passes on JOB_SATISFIED, not the
// reverse. Any other expected status never matches.
bool statusMatches(int32_t expected, int32_t status) {
    switch (expected) {
    case JOB_SATISFIED:
    case JOB_UNSATISFIED:
    case JOB_ERROR:
        return status == expected;
    case JOB_MAYBE_SATISFIED:
        return status == JOB_SATISFIED || status == JOB_MAYBE_SATISFIED;
    case JOB_MAYBE_UNSATISFIED:
        return status == JOB_UNSATISFIED || status == JOB_MAYBE_UNSATISFIED;
    default:
        return false;
    }
}

void testQualitative(const AbstractJob& job, std::ostream& line) {
    const Expectation& e = *job.expectation;
    if (e.isNumber) {
        line << " -- Test inconclusive: result is qualitative, but expectation is not.\n";
    } else if (statusMatches(e.status, job.status)) {
        line << kPassed;
    } else {
        line << " -- Test failed: expected " << quoted(jobStatusName(e.status)) << ", got "
             << quoted(jobStatusName(job.status)) << ".\n";
    }
}

} // namespace

bool testExpectation(const AbstractJob& job, double alpha, std::ostream& out) {
    const int32_t kind = job.kind;
    if (kind < -1 || kind > 43) return true;
    // Built apart and written at once, so that a reader of the stream never sees part of a line.
    std::ostringstream line;
    // Takes over the precision and flags of `out`, so numbers look as if written to it directly.
    line.copyfmt(out);
    const bool untested = kind == 5 || kind == 6 || kind == 9 || (kind >= 34 && kind <= 37) || kind == 42;
    // The null check must stay ahead of the two helpers.
    if (untested || !job.expectation)
        line << kNotImplemented;
    else if (isProbabilityKind(kind) || kind == 10)
        testQuantitative(job, alpha, line);
    else
        testQualitative(job, line);
    out << line.str() << std::flush;
    return true;
}
