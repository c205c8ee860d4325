#pragma once
// A pass-through stage that gives the running job one progress step per item.

#include <memory>
#include <type_traits>

#include "explore/job.h"
#include "explore/pipeline.h"
#include "runtime/symbolic_state.h"

template <class T> class JobProgressFilter : public pipeline::AbstractFilter<T, T> {
public:
    void notify(const char* key, const void* value) override {
        if (key != pipeline::key::JOB) return;
        auto* j = static_cast<AbstractJob*>(const_cast<void*>(value));
        job = j != nullptr ? j->shared_from_this() : nullptr;
    }
    bool put(T* item) override {
        // Without a job there is nothing to tick; the item still passes.
        if (job) {
            try {
                job->tick();
            } catch (...) {
                // A failed progress exchange unwinds the search; the state this stage was given goes back.
                recycle(item);
                throw;
            }
        }
        return this->next->put(item);
    }

    std::shared_ptr<AbstractJob> job;

private:
    static void recycle(T* item) {
        if constexpr (std::is_same_v<T, SymbolicState>) {
            if (item != nullptr) SymbolicState::recycle(item);
        } else if constexpr (std::is_same_v<T, Successor>) {
            if (item != nullptr && item->state != nullptr) SymbolicState::recycle(item->state);
        }
    }
};

pipeline::Connectable* createJobProgressFilter(const class FilterConfiguration*);
