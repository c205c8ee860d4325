#pragma once
// A pass-through stage that gives the running job one progress step per item.

#include <memory>

#include "explore/job.h"
#include "explore/pipeline.h"

template <class T> class JobProgressFilter : public pipeline::AbstractFilter<T, T> {
public:
    void notify(const char* key, const void* value) override {
        if (key != pipeline::key::JOB) return;
        auto* j = static_cast<AbstractJob*>(const_cast<void*>(value));
        job = j != nullptr ? j->shared_from_this() : nullptr;
    }
    bool put(T* item) override {
        // Without a job there is nothing to tick; the item still passes.
        if (job) job->tick();
        return this->next->put(item);
    }

    std::shared_ptr<AbstractJob> job;
};

pipeline::Connectable* createJobProgressFilter(const class FilterConfiguration*);
