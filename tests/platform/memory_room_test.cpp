// The room left to the engine is the least that any of its limits leaves, each limit against the figure it
// counts; the host's free memory bounds it all.
#include "platform/host_readings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavrel::platform::MemoryLimits;
using kavrel::platform::memoryRoom;

TEST(MemoryRoom, TheLeastRoomOfAnyLimit) {
    constexpr uint64_t G = uint64_t{1} << 30;
    struct Case {
        std::string name;
        MemoryLimits limits;
        uint64_t room;
    };
    const std::vector<Case> cases = {
        {"no limit: the host's free memory", {22 * G, 0, 0, 0, 0, {}}, 22 * G},
        {"ulimit -v less the virtual size", {22 * G, 3 * G, G, 0, 0, {}}, 2 * G},
        {"ulimit -d less the data size", {22 * G, 0, 0, 3 * G, 2 * G, {}}, G},
        {"the tighter of both limits", {22 * G, 4 * G, G, 3 * G, G, {}}, 2 * G},
        {"a limit already passed", {22 * G, G, 2 * G, 0, 0, {}}, 0},
        {"a limit above the host's free memory", {2 * G, 8 * G, G, 8 * G, G, {}}, 2 * G},
        {"the cgroup's memory.max less memory.current", {22 * G, 0, 0, 0, 0, {{6 * G, 5 * G}}}, G},
        {"a parent cgroup tighter than the engine's own", {22 * G, 0, 0, 0, 0, {{16 * G, G}, {4 * G, 3 * G}}},
         G},
        {"the used figure of a limit not set is not read", {22 * G, 0, 30 * G, 0, 30 * G, {}}, 22 * G},
    };
    for (const Case& c : cases) EXPECT_EQ(memoryRoom(c.limits), c.room) << c.name;
}

// The engine's own readings: with no limit set the room is the host's figure, and a limit is counted
// against the engine's own size.
TEST(MemoryRoom, ReadingsOfTheEngine) {
    const MemoryLimits limits = kavrel::platform::readMemoryLimits();
    EXPECT_GT(limits.hostAvailable, 0u);
    if (limits.addressLimit != 0) {
        EXPECT_GT(limits.addressUsed, 0u);
    }
    if (limits.dataLimit != 0) {
        EXPECT_GT(limits.dataUsed, 0u);
    }
    EXPECT_LE(memoryRoom(limits), limits.hostAvailable);
}

} // namespace
