#include "server/session_job.h"

#include "check/model_checker.h"
#include "server/protocol_handler.h"

#include <algorithm>
#include <cmath>
#include <limits>

engine_session::Job::Job(JobQuery&& query, engine_session& session)
    : AbstractJob(std::move(query)), startTime(session.now()),
      readingsPerPeriod(isStatisticalQuery() ? 16 : 1), engineSession(&session) {}

void engine_session::Job::restart() {
    loadRecord = nullptr;
}

void engine_session::Job::fail(const char* message) {
    throw protocol_error(message);
}

uint64_t engine_session::Job::predictedThreshold(double ahead) const {
    const double predicted =
        static_cast<double>(ticksSinceReport) * (sinceLastReport + ahead) / sinceLastReport;
    // Truncation; values beyond the range saturate instead of being undefined.
    if (!(predicted < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
    const auto ticks = static_cast<uint64_t>(predicted);
    return ticks == 0 ? 1 : ticks;
}

void engine_session::Job::readClock() {
    const auto now = engineSession->now();
    elapsed =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - startTime).count()) /
        1e9;
    sinceLastReport = elapsed - lastReport;
    const double look = period / readingsPerPeriod;
    if (sinceLastReport >= period) {
        sample();
        reportProgress();
        // The ticks of one look ahead at the rate of the period just reported, counted from the report.
        threshold = predictedThreshold(look - sinceLastReport);
        ticksSinceReport = 0;
        lastReport = elapsed;
    } else if (sinceLastReport >= 1e-6) {
        // Not reset: the next reading comes when the rate says a look ahead has passed, and no later than
        // the period's end. A reading also looks no further than a few times the span the rate was measured
        // over, so that a few fast steps at the start do not stand for a whole look: a search's first states,
        // checked against an empty store, cost a fraction of its later ones. Frequent readings look as far as
        // that span; a search, reading once a period, four times as far: a handful of readings at its start.
        const double further = readingsPerPeriod > 1 ? 1.0 : 4.0;
        const double ahead = std::min({look, period - sinceLastReport, further * sinceLastReport});
        threshold = predictedThreshold(ahead);
    } else {
        threshold = threshold > std::numeric_limits<uint64_t>::max() / 2
                        ? std::numeric_limits<uint64_t>::max()
                        : threshold * 2;
    }
}

void engine_session::Job::sample() {
    readHostMemory(hostMemory);
    processUsage.updatePeaks();
}

void engine_session::Job::reportProgress() {
    int64_t load = 0;
    // Looked up again on every report rather than kept: the record lives in the collector's list, which
    // moves when providers register, and a provider's records go with it.
    const bool known = loadRecord != nullptr;
    loadRecord = telemetry ? telemetry->find("Load") : nullptr;
    if (known && loadRecord != nullptr && loadRecord->provider != nullptr)
        load = loadRecord->provider->getStatistic(loadRecord->id);

    ProgressReport report;
    report.load = static_cast<int32_t>(load);
    report.vm = processUsage.memory;
    report.rss = processUsage.workingSet;
    report.cache = hostMemory.reserved;
    report.avail = hostMemory.availablePhysical;
    report.swap = processUsage.pageFile;
    report.swapfree = hostMemory.availablePageFile;
    report.user = processUsage.userTime;
    report.sys = processUsage.kernelTime;
    report.timestamp = processUsage.wallTime;

    progress_listener* listener = engineSession->progressListener;
    if (listener == nullptr) return;
    bool interrupt = false;
    try {
        interrupt = listener->progress(report);
    } catch (...) {
        exchangeFailed = true;
        throw;
    }
    if (interrupt) {
        interrupted = true;
        if (engineSession->modelChecker) engineSession->modelChecker->stop("Interrupted by the user");
    }
}
