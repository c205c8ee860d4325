#pragma once

#include <optional>
#include <string>

#include "explore/keys.h"
#include "explore/pipeline.h"

// Names the stage that a stop request reaches while a run is inside it. A request that came before the run
// began (in answer to the job's first progress report) holds for the run as well: the stage hears it first.
class RunningStage {
public:
    RunningStage(pipeline::Connectable*& slot, pipeline::Connectable* stage,
                 const std::optional<std::string>& pendingStop)
        : slot(slot) {
        slot = stage;
        if (pendingStop) stage->notify(pipeline::key::STOP, pendingStop->c_str());
    }
    RunningStage(const RunningStage&) = delete;
    RunningStage& operator=(const RunningStage&) = delete;
    ~RunningStage() { slot = nullptr; }

private:
    pipeline::Connectable*& slot;
};
