#pragma once
// Time-optimal control: reach the win condition avoiding the lose condition, as soon as possible. Every
// successor is cut to the points where the global time plus a lower estimate of the time still needed
// stays within the current bound; each time the initial entry becomes winning, the best time is read off
// its winning set, the bound drops to it and the graph is cut down to the new bound, and the search goes
// on for a shorter time. The best time reaches the end sink.
#include "common/telemetry.h"
#include "games/zerk_filter.h"

namespace zerk {

class ZerkUpperBoundFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    // Bounds and limits above this act as it: the time clock is kept exact up to it (the checker raises
    // its extrapolation bounds so far), and every limit stays a finite bound of the zones.
    static constexpr int32_t kLargestBound = 536870911;

    void notify(const char* key, const void* value) override;
    bool put(Successor* successor) override;

    ExpressionPtr estimate;
    ExpressionPtr win;
    ExpressionPtr lose;
    int32_t bound = 1073741823;
    uint32_t timeClock = 1;
    ZerkStateSet* graph = nullptr;
    System* system = nullptr;
};

class ZerkOptimalFilter : public ZerkFilter, public AbstractTelemetryProvider {
public:
    ZerkOptimalFilter(const FilterConfiguration& registry, ZerkStateSet& graph);

    void init() override;
    void notify(const char* key, const void* value) override;
    bool put(SymbolicState* initial) override;
    // 1: the best time known so far.
    int64_t getStatistic(int id) override;

private:
    // Lowers the bound to the time the initial entry's winning set proves, when that is shorter.
    void improveBound();
    // The largest time the initial entry wins from with every other clock at 0.
    int32_t slack();
    bool initialWinning();
    // The best time still unproved after an improvement: -1 when the initial entry wins at the bound.
    int32_t bestAfterImprovement();

    bool exploreAll = false;
    ZerkUpperBoundFilter* upperBound;
    ExpressionPtr timeBound;
};

} // namespace zerk
