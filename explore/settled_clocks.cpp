/*
 * Counts for a clock how many of the job's bound records that read it are still open, and calls
 * the clock settled when that count falls to zero. notify keeps the pointers, init turns the job's
 * expressions into clock lists and counts, and update lowers the counts from the live records.
 * init therefore has to follow the job and the records, and a settled clock stays settled until
 * the next init.
 */
#include "explore/settled_clocks.h"

#include "explore/job.h"
#include "explore/keys.h"
#include "explore/reachability.h"
#include "runtime/clock_constraints.h"
#include "zones/dbm.h"

void SettledClocks::notify(const char* key, const void* value) {
    if (key == pipeline::key::JOB) {
        job = static_cast<AbstractJob*>(const_cast<void*>(value));
    } else if (key == pipeline::key::SUP_FEEDBACK) {
        records = static_cast<const BoundRecord*>(value);
    } else if (key == pipeline::key::BOUND_LIMITS) {
        limits = static_cast<const BoundLimits*>(value);
    }
}

void SettledClocks::init(uint32_t clockCount) {
    clocksOf.clear();
    recordSettled.clear();
    open.assign(clockCount, 0);
    isSettled.assign(clockCount, 0);
    asked = unsettled = 0;
    // Leaving here means no record lists, so update finds nothing to do and allSettled stays
    // false.
    if (job == nullptr || records == nullptr || (job->kind != 40 && job->kind != 41)) return;
    sup = job->kind == 40;
    for (size_t i = 1; i < job->getExpressionCount(); ++i) {
        // Record i - 1 belongs to expression i, so an expression without clocks gets an empty list
        // too; skipping it would shift the later records.
        clocksOf.emplace_back();
        if (auto* bound = dynamic_cast<const ClockSupExpr*>(job->getCompiledExpression(i).get()))
            forEachValue(bound->clockIntervals, [&](uint32_t c) {
                if (c > 0 && c < clockCount) {
                    clocksOf.back().push_back(c);
                    // A clock in two lists counts once in asked but has open at 2, so it settles
                    // with the second record.
                    if (open[c]++ == 0) ++asked;
                }
            });
    }
    recordSettled.assign(clocksOf.size(), 0);
    unsettled = asked;
}

bool SettledClocks::update() {
    bool changed = false;
    for (size_t k = 0; k < clocksOf.size(); ++k) {
        if (recordSettled[k] != 0 || clocksOf[k].empty()) continue;
        // A sup's record holds the largest upper bound, an inf's the smallest lower bound, both raw. A record
        // an earlier search answered is settled wherever it lies.
        const bool known = limits != nullptr && limits->isKnown(k);
        if (!known && (!records[k].found ||
                       (sup ? records[k].lower : records[k].upper) != (sup ? dbm::INF : dbm::LE_ZERO)))
            continue;
        recordSettled[k] = 1;
        for (uint32_t c : clocksOf[k])
            if (--open[c] == 0) {
                isSettled[c] = 1;
                --unsettled;
                changed = true;
            }
    }
    return changed;
}
