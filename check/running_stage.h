#pragma once

#include "explore/pipeline.h"

// Names the stage that a stop request reaches while a run is inside it.
class RunningStage {
public:
    RunningStage(pipeline::Connectable*& slot, pipeline::Connectable* stage) : slot(slot) { slot = stage; }
    RunningStage(const RunningStage&) = delete;
    RunningStage& operator=(const RunningStage&) = delete;
    ~RunningStage() { slot = nullptr; }

private:
    pipeline::Connectable*& slot;
};
