/*
 * Enumerates the transitions of a state when processes synchronise on shared actions. init works
 * out which channels at least two processes know. put then scans the enabled edges, emits those on
 * unshared channels at once and collects the others by channel, so that emitShared can combine
 * them once the scan is complete. An empty tuple carrying the state closes the enumeration.
 */
#include "explore/csp_transition_filter.h"

void CSPTransitionFilter::init() {
    TransitionFilter::init();
    // Channels that one process knows are seen once; those that a second one knows too are shared.
    const size_t words = (channelCount + 1 + 31) / 32;
    // Bit 0 is unused because channels count from 1, hence the extra bit: 31 channels fit one
    // word, 32 need two.
    std::vector<uint32_t> once(words, 0);
    shared.assign(words, 0);
    for (const ProcessPtr& process : system->processes) {
        const std::vector<uint32_t>& set = process->cspChannels;
        for (size_t w = 0; w < std::min(words, set.size()); ++w) {
            // The order matters: updating once first would make every channel of this process look
            // shared with itself.
            shared[w] |= once[w] & set[w];
            once[w] |= set[w];
        }
    }
    firstEdge.assign(processCount, 0);
}

bool CSPTransitionFilter::put(SymbolicState* s) {
    StateGuard guard(borrowsState ? nullptr : s);
    tuple[1] = nullptr;
    tuple[2] = nullptr;
    // Empties each channel's section of the pool before the scan fills it again.
    std::copy(senderStart.begin(), senderStart.end(), senderEnd.begin());
    Successor item{s, tuple.data(), nullptr};

    const bool committed = s->isCommitted();
    bool anyShared = false;
    scanEdges(s, [&](Edge* edge, const Location* location, int32_t v) {
        if (isShared(v)) {
            // Channel numbers start at 1 but the sections are indexed from 0; emitShared adds the
            // 1 back.
            collectSender(edge, static_cast<uint32_t>(v) - 1);
            anyShared = true;
        } else if (!committed || location->committed) {
            emitAlone(item, edge);
        }
    });
    if (anyShared)
        for (uint32_t c = 0; c < channelCount; ++c) emitShared(s, item, c, committed);

    tuple[0] = nullptr;
    guard.release();
    return next->put(&item);
}

// Emits nothing if a process that knows the channel has no edge for it, or if the state is
// committed and no participant stands in a committed location.
void CSPTransitionFilter::emitShared(SymbolicState* s, Successor& item, uint32_t c, bool committed) {
    if (senderEnd[c] == senderStart[c]) return;
    std::fill(counts.begin(), counts.end(), 0);
    for (uint32_t a = senderStart[c]; a < senderEnd[c]; ++a) {
        const size_t p = pool[a]->process->index;
        if (p >= processCount) throw Bug("CSP action outside the static processes");
        ++counts[p];
    }
    const uint32_t channel = c + 1;
    bool participantCommitted = false;
    for (size_t p = 0; p < processCount; ++p) {
        if (counts[p] == 0) {
            // A process that knows the action and cannot take part now blocks it.
            const std::vector<uint32_t>& set = system->processes[p]->cspChannels;
            if (channel / 32 < set.size() && (set[channel / 32] >> (channel % 32)) & 1u) return;
            continue;
        }
        participantCommitted = participantCommitted || s->getLocation(p)->committed;
    }
    if (committed && !participantCommitted) return;
    const uint32_t n = combinations(*s, c);
    // The section holds the edges of each process together, processes in increasing index.
    uint32_t start = senderStart[c];
    for (size_t p = 0; p < processCount; ++p) {
        // With counts 2, 0 and 1 and a section starting at 10, the starts are 10, 12 and 12; the
        // edge at 12 belongs to the third process.
        firstEdge[p] = start;
        start += counts[p];
    }
    emitCombinations(item, 0, n, [this](size_t k, uint32_t i) { return pool[firstEdge[k] + i]; });
}

pipeline::Connectable* createCSPTransitionFilter(const FilterConfiguration*) {
    return new CSPTransitionFilter();
}
