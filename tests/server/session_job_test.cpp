// The job's progress rate, reports and interruption, driven by a fake clock.
#include "server/session_job.h"

#include "server/protocol_handler.h"
#include "tests/server/session_doubles.h"

#include <gtest/gtest.h>

namespace {

using namespace sessiontest;
using Clock = std::chrono::system_clock;

Clock::time_point fakeTime;
int clockReads = 0;

Clock::time_point fakeNow() {
    ++clockReads;
    return fakeTime;
}

struct RecordingListener : progress_listener {
    std::vector<ProgressReport> reports;
    size_t interruptAt = SIZE_MAX; // the report answered with "interrupt"
    bool progress(const ProgressReport& report) override {
        reports.push_back(report);
        return reports.size() == interruptAt;
    }
};

struct LoadProvider : AbstractTelemetryProvider {
    int64_t load = 0;
    int64_t getStatistic(int id) override { return id == 2 ? load : -1; }
};

class JobTest : public ::testing::Test {
protected:
    JobTest() {
        session.now = &fakeNow;
        fakeTime = Clock::time_point(std::chrono::hours(1000));
        clockReads = 0;
        job = std::make_shared<engine_session::Job>(JobQuery{}, session);
        start = fakeTime;
    }
    void at(double seconds) {
        fakeTime = start + std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
    }

    engine_session session;
    std::shared_ptr<engine_session::Job> job;
    Clock::time_point start;
};

TEST_F(JobTest, FirstTickUnderAMicrosecondDoublesTheThreshold) {
    at(0.5e-6);
    job->tick();
    EXPECT_EQ(clockReads, 2); // creation and this tick
    EXPECT_EQ(job->threshold, 2u);
    EXPECT_EQ(job->ticksSinceReport, 1u);
}

TEST_F(JobTest, LateTickWithFewCountsGivesThresholdOne) {
    at(5.0);
    job->tick();
    EXPECT_EQ(job->threshold, 1u);
    EXPECT_EQ(job->ticksSinceReport, 0u);
    EXPECT_DOUBLE_EQ(job->lastReport, 5.0);
}

TEST_F(JobTest, EstimateBetweenReportsKeepsCounting) {
    at(0.25);
    job->tick(); // one tick in a quarter second: four ticks make a period
    EXPECT_EQ(job->threshold, 4u);
    EXPECT_EQ(job->ticksSinceReport, 1u);
}

TEST_F(JobTest, SteadyRateReadsTheClockAboutOncePerPeriodAndReportsOncePerPeriod) {
    RecordingListener listener;
    session.progressListener = &listener;
    const int64_t perSecond = 1000000;
    const int seconds = 5;
    const int readsBefore = clockReads;
    for (int64_t i = 1; i <= seconds * perSecond; ++i) {
        fakeTime = start + std::chrono::microseconds(i);
        job->tick();
    }
    EXPECT_GE(listener.reports.size(), static_cast<size_t>(seconds - 1));
    EXPECT_LE(listener.reports.size(), static_cast<size_t>(seconds));
    EXPECT_LE(clockReads - readsBefore, 3 * seconds);
}

// Steps whose cost changes abruptly: the reports of a statistical or learning job stay about a period
// apart, and those of a search whose first states are quick; the clock is still read only some twenty
// times a period (a symbolic job's once or twice once under way: above).
TEST(JobRate, ReportsKeepTheirPeriodWhenTheStepCostChanges) {
    struct Case {
        const char* name;
        int32_t kind;
        double before; // seconds per tick
        double after;  // seconds per tick from `change` on
        double change; // seconds after the job's creation
        double maxGap; // seconds between reports, at most
    };
    const Case cases[] = {
        // The quick bound of the per-run precision test stops sufficing: each run then costs ten times as
        // much, right after the first report.
        {"estimate, tenfold slower after a report", 5, 1e-6, 1e-5, 1.02, 1.7},
        {"estimate, tenfold slower within the first period", 5, 1e-6, 1e-5, 0.3, 1.7},
        {"estimate, fast steps only at the start", 5, 1e-7, 1e-5, 0.01, 1.7},
        {"learning, tenfold slower after a report", 36, 1e-6, 1e-5, 1.5, 1.7},
        {"simulation, tenfold faster", 12, 1e-5, 1e-6, 2.5, 1.1},
        // A search's first states, checked against an empty store, go by in nanoseconds: a rate measured
        // over them stood for the whole first period, which then took a thousand.
        {"search, a microsecond of quick states at the start", 0, 1e-8, 1e-5, 1e-6, 1.7},
        {"search, quick states over the first millisecond", 0, 1e-8, 1e-6, 1e-3, 1.7},
    };
    constexpr double end = 12;
    for (const Case& c : cases) {
        engine_session session;
        session.now = &fakeNow;
        const Clock::time_point start(std::chrono::hours(1000));
        fakeTime = start;
        clockReads = 0;
        JobQuery query;
        query.kind = c.kind;
        engine_session::Job job(std::move(query), session);
        std::vector<double> reports;
        struct : progress_listener {
            std::vector<double>* at;
            Clock::time_point origin;
            bool progress(const ProgressReport&) override {
                at->push_back(std::chrono::duration<double>(fakeTime - origin).count());
                return false;
            }
        } listener;
        listener.at = &reports;
        listener.origin = start;
        session.progressListener = &listener;
        for (double t = 0; t < end;) {
            t += t < c.change ? c.before : c.after;
            fakeTime = start + std::chrono::nanoseconds(static_cast<int64_t>(t * 1e9));
            job.tick();
        }
        ASSERT_FALSE(reports.empty()) << c.name;
        double gap = reports.front();
        for (size_t k = 1; k < reports.size(); ++k) gap = std::max(gap, reports[k] - reports[k - 1]);
        gap = std::max(gap, end - reports.back());
        EXPECT_LE(gap, c.maxGap) << c.name;
        EXPECT_GE(reports.size(), static_cast<size_t>(end / c.maxGap)) << c.name;
        EXPECT_LE(clockReads, 24 * static_cast<int>(end)) << c.name;
    }
}

TEST_F(JobTest, WithoutListenerTicksStillSample) {
    at(1.5);
    job->tick();
    EXPECT_GT(job->processUsage.wallTime, 0u);
    EXPECT_GT(job->hostMemory.totalPhysical, 0u);
}

TEST_F(JobTest, FirstReportCarriesLoadZeroThenTheProvidersFigure) {
    RecordingListener listener;
    session.progressListener = &listener;
    LoadProvider provider;
    provider.setCollector(*job->telemetry);
    job->telemetry->add({2, &provider, "Passed/Waiting set", "Load", "states"});
    provider.load = 42;
    job->reportProgress();
    job->reportProgress();
    job->restart(); // forgets the record: the next report looks it up again
    job->reportProgress();
    ASSERT_EQ(listener.reports.size(), 3u);
    EXPECT_EQ(listener.reports[0].load, 0);
    EXPECT_EQ(listener.reports[1].load, 42);
    EXPECT_EQ(listener.reports[2].load, 0);
}

TEST_F(JobTest, ReportCopiesTheSampledFigures) {
    RecordingListener listener;
    session.progressListener = &listener;
    job->hostMemory = {1, 2, 0, 4, 5, 6, 7};
    job->processUsage.memory = 11;
    job->processUsage.workingSet = 12;
    job->processUsage.pageFile = 13;
    job->processUsage.userTime = 14;
    job->processUsage.kernelTime = 15;
    job->processUsage.wallTime = 16;
    job->reportProgress();
    const ProgressReport& r = listener.reports.at(0);
    EXPECT_EQ((std::vector<uint64_t>{r.vm, r.rss, r.cache, r.avail, r.swap, r.swapfree, r.user, r.sys,
                                     r.timestamp}),
              (std::vector<uint64_t>{11, 12, 0, 2, 13, 5, 14, 15, 16}));
}

TEST_F(JobTest, InterruptAnswerMarksTheJobAndStopsTheChecker) {
    Script script;
    useScript(session, script);
    session.loadSystem(VALID_MODEL);
    RecordingListener listener;
    listener.interruptAt = 2;
    session.progressListener = &listener;
    job->reportProgress();
    EXPECT_FALSE(job->interrupted);
    job->reportProgress();
    EXPECT_TRUE(job->interrupted);
    EXPECT_EQ(script.stops, std::vector<std::string>{"Interrupted by the user"});
    job->reportProgress(); // stays interrupted, keeps reporting
    EXPECT_TRUE(job->interrupted);
    EXPECT_EQ(listener.reports.size(), 3u);
}

TEST_F(JobTest, ListenerFailurePropagatesOutOfTick) {
    struct Refusing : progress_listener {
        bool progress(const ProgressReport&) override { throw unexpected_command_error("getVersion"); }
    } listener;
    session.progressListener = &listener;
    at(2.0);
    EXPECT_THROW(job->tick(), unexpected_command_error);
}

TEST_F(JobTest, FailThrowsAProtocolError) {
    try {
        job->fail("$Bad_state");
        FAIL();
    } catch (const protocol_error& e) {
        EXPECT_STREQ(e.what(), "$Bad_state");
    }
}

} // namespace
