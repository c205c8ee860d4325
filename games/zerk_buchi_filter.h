#pragma once
// Solving Büchi objectives: the controller must meet the win condition again and again. After the first
// pass of the until solver the game is won outright when every entry holding goal points has a winning
// accepting part; otherwise the accepting parts are cut down to their winning points and the solver runs
// again, until they stop shrinking.
#include "games/zerk_filter.h"
#include "zones/hashing.h"

namespace zerk {

class ZerkBuchiFilter : public ZerkFilter {
public:
    ZerkBuchiFilter(const FilterConfiguration& registry, ZerkStateSet& graph);

    void init() override;
    // The graph must not keep pointers to the counters past the run.
    void cleanup() override;
    bool put(SymbolicState* initial) override;

    PointerSet goalCounter; // entries holding goal points
    PointerSet winCounter;  // entries whose accepting part is winning

private:
    bool initialWinning();
    bool won();
    bool lost();
};

} // namespace zerk
