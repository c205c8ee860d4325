#pragma once
// The job of one query run: the checker's job plus progress reporting about once a period, with a tick
// threshold re-estimated from the measured tick rate so that ticking rarely reads the clock, and the
// client's interruption.
#include "explore/job.h"
#include "server/engine_session.h"

#include <cstdint>

class engine_session::Job : public AbstractJob {
public:
    Job(JobQuery&& query, engine_session& session);

    // Forgets the cached "Load" record.
    void restart() override;
    // Counts one unit of work; between clock readings only an increment and a comparison.
    void tick() override {
        if (++ticksSinceReport < threshold) return;
        readClock();
    }
    // Throws protocol_error with the text.
    [[noreturn]] void fail(const char* message) override;

    // Samples host memory and process usage into the job.
    void sample();
    // Sends the job's figures to the session's listener; on an interrupt answer marks the job interrupted
    // and stops the model checker.
    void reportProgress();

    const TelemetryRecord* loadRecord = nullptr; // the collector's "Load" record, once looked up
    bool interrupted = false;
    Clock::time_point startTime;
    double period = 1.0; // seconds between reports
    // Clock readings planned per period at the measured rate. Once under way, a symbolic search's states
    // cost about the same each, so one reading per period keeps the reports on time. A simulation step may cost a thousand
    // times another (an integration, a user function's loop; an estimate's per-run precision test turns
    // from a quick bound into incomplete beta functions once many runs are in), so a statistical or
    // learning job looks again within a sixteenth of a period: a rate that drops tenfold then delays a
    // report by some tenths of a second instead of ten periods.
    uint32_t readingsPerPeriod;
    double sinceLastReport = 0; // seconds from the last report to the latest reading
    double elapsed = 0;         // seconds from startTime to the latest reading
    double lastReport = 0;      // elapsed at the last report
    uint64_t ticksSinceReport = 0;
    uint64_t threshold = 1; // ticksSinceReport at which the clock is read next
    engine_session* engineSession;

private:
    void readClock();
    // ticksSinceReport at which the measured rate says `ahead` seconds have passed since the latest reading.
    uint64_t predictedThreshold(double ahead) const;
};
