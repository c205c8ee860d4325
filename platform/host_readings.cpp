// Host and process figures from /proc, getrusage, getrlimit and clock_gettime.
#include "platform/host_readings.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kavrel::platform {

namespace {

// Reads "Name:   <value> kB" lines of a /proc file; returns bytes, or `fallback` when the key is missing.
uint64_t procKilobytes(const char* file, const char* key, uint64_t fallback) {
    std::ifstream in(file);
    std::string line;
    const size_t keyLength = std::strlen(key);
    // A file that cannot be opened fails the first getline, so it gives the fallback just as a
    // missing key does.
    while (std::getline(in, line)) {
        // The colon must follow the key directly; otherwise a key would also match longer names
        // that begin with it.
        if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength && line[keyLength] == ':') {
            std::istringstream fields(line.substr(keyLength + 1));
            uint64_t kb = 0;
            // Extraction stops at the blank before "kB"; 16 kB becomes 16 << 10 = 16384 bytes.
            if (fields >> kb) return kb << 10;
        }
    }
    return fallback;
}

constexpr uint64_t kUserSpace47 = uint64_t(1) << 47;
// Cannot be confused with a reading: procKilobytes shifts its values left by ten, so their low
// bits are zero.
constexpr uint64_t kMissing = ~uint64_t(0);

} // namespace

HostMemoryBytes readHostMemoryBytes() {
    HostMemoryBytes m;
    m.totalPhysical = procKilobytes("/proc/meminfo", "MemTotal", 0);
    m.availablePhysical = procKilobytes("/proc/meminfo", "MemAvailable", 0);
    m.totalSwap = procKilobytes("/proc/meminfo", "SwapTotal", 0);
    m.freeSwap = procKilobytes("/proc/meminfo", "SwapFree", 0);
    rlimit limit{};
    m.totalVirtual = (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
                         ? uint64_t(limit.rlim_cur)
                         : kUserSpace47;
    const uint64_t used = procKilobytes("/proc/self/status", "VmSize", 0);
    // Usage at or above the limit gives 0, where the unsigned subtraction would wrap to a huge
    // value.
    m.availableVirtual = used < m.totalVirtual ? m.totalVirtual - used : 0;
    return m;
}

namespace {

// Reads the soft limit; an unlimited resource and a failed call both give 0, which the callers
// treat as no limit.
uint64_t rlimitOrNone(int resource) {
    rlimit limit{};
    return getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? uint64_t(limit.rlim_cur) : 0;
}

// A cgroup file's one number; 0 for "max", a missing file or anything else.
uint64_t cgroupNumber(const std::string& file) {
    std::ifstream in(file);
    uint64_t value = 0;
    return in >> value ? value : 0;
}

// The engine's cgroup (version 2) and every parent up to the root, as directories under /sys/fs/cgroup.
std::vector<std::string> cgroupDirectories() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    std::vector<std::string> directories;
    while (std::getline(in, line)) {
        // Only the version 2 entry starts with "0::"; lines of version 1 hierarchies are skipped.
        if (line.rfind("0::", 0) != 0) continue;
        std::string path = line.substr(3);
        // For "/a/b" this adds /sys/fs/cgroup/a/b, then /sys/fs/cgroup/a, and stops once the path
        // is empty, so the top directory itself is not listed.
        while (!path.empty() && path != "/") {
            directories.push_back("/sys/fs/cgroup" + path);
            path.erase(path.find_last_of('/'));
        }
    }
    return directories;
}

} // namespace

MemoryLimits readMemoryLimits() {
    MemoryLimits m;
    const HostMemoryBytes host = readHostMemoryBytes();
    // Without the host's figures only the limits bound the room.
    m.hostAvailable = host.totalPhysical != 0 ? host.availablePhysical + host.freeSwap : ~uint64_t(0);
    m.addressLimit = rlimitOrNone(RLIMIT_AS);
    if (m.addressLimit != 0) m.addressUsed = procKilobytes("/proc/self/status", "VmSize", 0);
    m.dataLimit = rlimitOrNone(RLIMIT_DATA);
    if (m.dataLimit != 0) m.dataUsed = procKilobytes("/proc/self/status", "VmData", 0);
    for (const std::string& directory : cgroupDirectories()) {
        const uint64_t limit = cgroupNumber(directory + "/memory.max");
        // Only groups with a limit are stored: memoryRoom does not test a group's limit for 0, and
        // such an entry would bring the room down to 0.
        if (limit != 0) m.groups.push_back({limit, cgroupNumber(directory + "/memory.current")});
    }
    return m;
}

// Takes the minimum, since the tightest limit decides: 8 GB at the host, 4 GB of address space
// with 1 GB used and a group of 2 GB with 1.5 GB used leave 0.5 GB.
uint64_t memoryRoom(const MemoryLimits& m) {
    const auto left = [](uint64_t limit, uint64_t used) { return used < limit ? limit - used : 0; };
    uint64_t room = m.hostAvailable;
    if (m.addressLimit != 0) room = std::min(room, left(m.addressLimit, m.addressUsed));
    if (m.dataLimit != 0) room = std::min(room, left(m.dataLimit, m.dataUsed));
    for (const MemoryLimits::Group& group : m.groups) room = std::min(room, left(group.limit, group.used));
    return room;
}

ProcessFigures readProcessFigures() {
    ProcessFigures p;
    p.residentBytes = procKilobytes("/proc/self/status", "VmRSS", 0);
    uint64_t data = procKilobytes("/proc/self/status", "VmData", kMissing);
    // kMissing separates an absent VmData line from a real 0, so only the former falls back to
    // RssAnon.
    if (data == kMissing) data = procKilobytes("/proc/self/status", "RssAnon", 0);
    p.privateBytes = data;
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        p.timesAvailable = true;
        // Seconds and microseconds are joined: 2 s and 345678 us give 2345 ms.
        p.userMs = uint64_t(usage.ru_utime.tv_sec) * 1000 + uint64_t(usage.ru_utime.tv_usec) / 1000;
        p.kernelMs = uint64_t(usage.ru_stime.tv_sec) * 1000 + uint64_t(usage.ru_stime.tv_usec) / 1000;
    }
    return p;
}

uint64_t wallClockMsSince1601() {
    constexpr uint64_t kEpochOffsetMs = 11644473600000ull; // 1601-01-01 to 1970-01-01
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return kEpochOffsetMs + uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

std::string errorNumberText(int code) {
    char buffer[256];
    // The GNU form returns a pointer to the text (possibly a static string), never null.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) return {};
    // The text may lie in the local buffer; the return copies it into a string.
    return text;
}

} // namespace kavrel::platform
