#pragma once
// Owner and numbering of every Location of the network. Static locations never move once created, since
// processes, edges, states and expressions point to them.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "model/position.h"
#include "runtime/index_types.h"
#include "runtime/model.h"

class LocationTable {
public:
    // Refuses more than 16777216 locations (LogicError).
    void reserve(uint64_t count);
    Location* addLocation(ProcessIndex processIndex, int32_t number, std::string name,
                          ZOLT::position_t position, bool committed, bool urgent, bool dynamic);
    // Number of static locations.
    uint64_t size() const { return statics.size(); }
    Location* get(uint32_t id);

    // A deque keeps its elements in place when it grows, so no reservation can be outgrown.
    std::deque<Location> statics;
    std::vector<std::unique_ptr<Location>> dynamics;
};
