/*
 * Creates locations and numbers them in one id space, static ones first. Add all static locations
 * before the first dynamic one: get() subtracts the current static count, so a later static would
 * shift every dynamic lookup.
 */
#include "runtime/location_table.h"

#include "common/exceptions.h"

void LocationTable::reserve(uint64_t count) {
    if (count > 16777216) throw LogicError("Cannot handle systems with more than 16777216 locations");
    dynamics.reserve(count * 10);
}

Location* LocationTable::addLocation(ProcessIndex processIndex, int32_t number, std::string name,
                                     ZOLT::position_t position, bool committed, bool urgent, bool dynamic) {
    Location location;
    // With 5 statics and 2 dynamics, the next dynamic location gets id 7, which get() finds at
    // dynamics[2].
    location.id = static_cast<uint32_t>(statics.size() + (dynamic ? dynamics.size() : 0));
    location.number = number;
    location.committed = committed;
    location.urgent = urgent;
    location.name = std::move(name);
    location.processIndex = processIndex;
    location.position = position;
    if (!dynamic) {
        statics.push_back(std::move(location));
        return &statics.back();
    }
    dynamics.push_back(std::make_unique<Location>(std::move(location)));
    return dynamics.back().get();
}

Location* LocationTable::get(uint32_t id) {
    if (id < statics.size()) return &statics[id];
    return dynamics[id - statics.size()].get();
}
