#pragma once
// Channel records, numbered from 1 (0 stands for an internal step without synchronisation).

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/index_types.h"

struct Channel {
    ChannelId id;
    bool urgent;
    bool broadcast;
    std::string name;
};

class ChannelLibrary {
public:
    // Returns the new channel's id.
    ChannelId addChannel(bool urgent, bool broadcast, std::string name);
    void clear();
    const Channel& getChannel(ChannelId id) const { return channels[id - 1]; }

    std::vector<Channel> channels; // channel id at position id - 1
    uint64_t urgentCount = 0;
};
