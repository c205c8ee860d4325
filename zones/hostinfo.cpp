/*
 * Turns platform readings into host memory figures, samples of the current process and readable
 * error text. Shifting byte counts right by 10 gives kB, rounded down. A peak update takes a fresh
 * sample and merges it field by field into the record. Nothing is kept here between calls, so they
 * may come in any order.
 */
#include "zones/hostinfo.h"

#include <algorithm>

#include "platform/host_readings.h"

void readHostMemory(HostMemoryInfo& info) {
    const kavrel::platform::HostMemoryBytes m = kavrel::platform::readHostMemoryBytes();
    info.totalPhysical = m.totalPhysical >> 10;
    info.availablePhysical = m.availablePhysical >> 10;
    info.reserved = 0;
    info.totalPageFile = m.totalSwap >> 10;
    info.availablePageFile = m.freeSwap >> 10;
    // Never 0: the engine reads a zero total as "no host figures" and would then report no progress.
    info.totalVirtual = std::max<uint64_t>(m.totalVirtual >> 10, 1);
    info.availableVirtual = m.availableVirtual >> 10;
}

void cacheCurrentProcess() {}

void sampleProcessUsage(ProcessUsage& usage) {
    const uint64_t wall = kavrel::platform::wallClockMsSince1601();
    const kavrel::platform::ProcessFigures p = kavrel::platform::readProcessFigures();
    usage.memory = (p.residentBytes + p.privateBytes) >> 10;
    usage.workingSet = p.residentBytes >> 10;
    usage.pageFile = p.privateBytes >> 10;
    // Without times the two fields keep the caller's values; in updatePeaks these are the zeros of
    // a new sample, so earlier peaks survive.
    if (p.timesAvailable) {
        usage.userTime = p.userMs;
        usage.kernelTime = p.kernelMs;
    }
    usage.wallTime = wall;
}

void ProcessUsage::updatePeaks() {
    ProcessUsage fresh;
    sampleProcessUsage(fresh);
    memory = std::max(memory, fresh.memory);
    workingSet = std::max(workingSet, fresh.workingSet);
    pageFile = std::max(pageFile, fresh.pageFile);
    userTime = std::max(userTime, fresh.userTime);
    kernelTime = std::max(kernelTime, fresh.kernelTime);
    wallTime = std::max(wallTime, fresh.wallTime);
}

std::string tidySystemMessage(std::string text) {
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\n') continue;
        // Only a feed at the very end is dropped: "a\n\n" becomes "a.".
        if (k + 1 == text.size()) {
            text.erase(k);
            break;
        }
        text[k] = '.';
    }
    return text;
}

std::string systemErrorText(int32_t code) {
    std::string text = kavrel::platform::errorNumberText(code);
    if (text.empty()) return "(error message not available)";
    return tidySystemMessage(std::move(text));
}
