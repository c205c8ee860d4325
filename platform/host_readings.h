#pragma once
// Host memory, process memory and process times as the system reports them, in bytes and milliseconds.
// The zone libraries turn these into their kB / ms records.
#include <cstdint>
#include <string>
#include <vector>

namespace kavrel::platform {

struct HostMemoryBytes {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalSwap = 0;
    uint64_t freeSwap = 0;
    uint64_t totalVirtual = 0;     // the process's address-space limit, or the 47-bit user space
    uint64_t availableVirtual = 0; // that limit minus the process's current virtual size
};

struct ProcessFigures {
    uint64_t residentBytes = 0; // resident set
    uint64_t privateBytes = 0;  // private committed memory (data segment)
    bool timesAvailable = false;
    uint64_t userMs = 0;
    uint64_t kernelMs = 0;
};

HostMemoryBytes readHostMemoryBytes();

// What bounds the memory the engine may still take: each limit with what the engine already counts
// against it. A limit of 0 is none.
struct MemoryLimits {
    uint64_t hostAvailable = 0;  // the host's available memory and free swap (all when unknown)
    uint64_t addressLimit = 0;   // RLIMIT_AS (ulimit -v), against the virtual size
    uint64_t addressUsed = 0;
    uint64_t dataLimit = 0;      // RLIMIT_DATA, against the data size
    uint64_t dataUsed = 0;
    struct Group {
        uint64_t limit;
        uint64_t used;
    };
    std::vector<Group> groups;   // memory.max and memory.current of the engine's cgroup and its parents
};

MemoryLimits readMemoryLimits();
// The least room any limit leaves; the host's available memory when no limit is set.
uint64_t memoryRoom(const MemoryLimits& limits);
ProcessFigures readProcessFigures();
// Milliseconds of the real-time clock counted from 1601-01-01.
uint64_t wallClockMsSince1601();
// The system's text for an error number; empty when it has none.
std::string errorNumberText(int code);

} // namespace kavrel::platform
