#pragma once
// Solving "E<> control:" objectives: whether the controller wins alone, and when it does not, whether
// the objective can be met with the opponent's cooperation, every transition then counting as
// controllable. Both phases run over the wrapped compound's graph, waiting list and stages.
#include <memory>

#include "explore/pipeline.h"
#include "games/zerk_filter.h"

namespace zerk {

class ZerkTestingFilter : public pipeline::CompoundFilter<SymbolicState, int> {
public:
    // Takes the inner compound over. A graph without a shared owner throws std::bad_weak_ptr.
    ZerkTestingFilter(ZerkStateSet& graph, ZerkFilter* inner);

    void notify(const char* key, const void* value) override;
    void connect(pipeline::Sink<int>* sink) override;
    bool put(SymbolicState* initial) override;

private:
    bool succeed();

    bool stopped = false;
    std::shared_ptr<ZerkStateSet> graph;
    Strategy* strategy = nullptr;
    ZerkFilter* inner;
};

} // namespace zerk
