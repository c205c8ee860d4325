/*
 * Appends channel records whose id is their position plus one, and keeps the count of urgent ones
 * in step.
 */
#include "runtime/channels.h"

#include <utility>

ChannelId ChannelLibrary::addChannel(bool urgent, bool broadcast, std::string name) {
    const auto id = static_cast<ChannelId>(channels.size() + 1);
    channels.push_back(Channel{id, urgent, broadcast, std::move(name)});
    if (urgent) ++urgentCount;
    return id;
}

void ChannelLibrary::clear() {
    channels.clear();
    urgentCount = 0;
}
