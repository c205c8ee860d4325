#pragma once
// The asked clocks of a sup or inf search whose every bound record has gone as far as a bound can go (a sup
// at infinity, an inf at x >= 0) or was answered by an earlier search. Nothing more about such a clock needs
// to stay exact, so the stages that keep asked clocks exact (the extrapolation, the unbounded-clock stage)
// treat it as any other clock from then on; a clock that stays exact on a side its query does not read could
// otherwise take a new bound on every round of a loop that never resets it.

#include <cstdint>
#include <vector>

class AbstractJob;
struct BoundLimits;
struct BoundRecord;

class SettledClocks {
public:
    // "verifier:JOB", "verifier:SUP_FEEDBACK" and "verifier:BOUND_LIMITS"; other keys are ignored.
    void notify(const char* key, const void* value);
    // Finds which clocks each clock bound of the job reads; none settled.
    void init(uint32_t clockCount);
    // Reads the records; whether a clock settled since the last call.
    bool update();
    bool settled(uint32_t clock) const { return clock < isSettled.size() && isSettled[clock] != 0; }
    // Whether the job asks for clocks and all of them settled: clocks copied into them are free then too.
    bool allSettled() const { return asked > 0 && unsettled == 0; }

private:
    AbstractJob* job = nullptr;
    const BoundRecord* records = nullptr;
    const BoundLimits* limits = nullptr; // the records an earlier search answered
    bool sup = true;
    // By record: the clocks it may read (none for a record of an integer expression), and whether it
    // settled.
    std::vector<std::vector<uint32_t>> clocksOf;
    std::vector<uint8_t> recordSettled;
    // By clock: how many records that read it have not settled, and whether none is left.
    std::vector<uint32_t> open;
    std::vector<uint8_t> isSettled;
    uint32_t asked = 0;
    uint32_t unsettled = 0;
};
