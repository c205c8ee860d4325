// Host memory figures, process samples with running peaks, and the text of system error codes.
#pragma once

#include <cstdint>
#include <string>

// Host memory in kB.
struct HostMemoryInfo {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t reserved = 0; // no source on this platform: always 0
    uint64_t totalPageFile = 0;
    uint64_t availablePageFile = 0;
    uint64_t totalVirtual = 0;
    uint64_t availableVirtual = 0;
};

// One sample of the process: memory in kB, times in ms.
struct ProcessUsage {
    uint64_t memory = 0;     // working set plus page-file usage
    uint64_t workingSet = 0; // resident memory
    uint64_t pageFile = 0;   // private committed memory
    uint64_t userTime = 0;
    uint64_t kernelTime = 0;
    uint64_t wallTime = 0; // since 1601-01-01

    // Takes a fresh sample and keeps the larger value of each field.
    void updatePeaks();
};

void readHostMemory(HostMemoryInfo& info);
// Kept for callers that cache the process before sampling; samples always read the current process.
void cacheCurrentProcess();
void sampleProcessUsage(ProcessUsage& usage);
// The system's message for an error code, or "(error message not available)".
std::string systemErrorText(int32_t code);
// The message clean-up: inner line feeds become ".", a final line feed is dropped.
std::string tidySystemMessage(std::string text);
