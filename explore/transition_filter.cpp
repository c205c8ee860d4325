/*
 * Enumerates the transitions a state can take and passes each on as a successor. A scan over the
 * state's edges emits those without synchronisation at once and sorts the others by channel into
 * sections of one pool; senders are then paired with receivers, or combined with them on broadcast
 * channels. init, which needs the system to be notified first, sizes all sections from the model,
 * so put only moves their ends. The items share one state and one edge array that is overwritten
 * between them, so a later stage has to copy what it changes or keeps.
 */
#include "explore/transition_filter.h"

#include <algorithm>
#include <sstream>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/expression_tree.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

void TransitionFilter::notify(const char* key, const void* value) {
    if (key == pipeline::key::SYSTEM) system = static_cast<System*>(const_cast<void*>(value));
}

// Asked during the scan with the edge's signed channel value: positive for a sender, negative for
// a receiver, 0 without synchronisation. This one takes them all.
bool TransitionFilter::acceptChannel(int32_t) {
    return true;
}

void TransitionFilter::init() {
    pool.clear();
    senderStart.clear();
    senderEnd.clear();
    receiverStart.clear();
    receiverEnd.clear();
    tuple.clear();
    counts.clear();
    broadcastTable.clear();
    if (system == nullptr) throw Bug("TransitionFilter used without a System");

    processCount = system->processes.size();
    channelCount = static_cast<uint32_t>(system->channels.size());
    receiverBound = 0;
    const uint32_t n = channelCount;
    std::vector<uint64_t> senderTotal(n + 1, 0), receiverTotal(n + 1, 0);
    std::vector<uint64_t> S(n + 1), R(n + 1), locS(n + 1), locR(n + 1);
    // A process is in one location at a time, so its need per channel is the maximum over its
    // locations, and the needs of the processes add up. Locations with 2 and 3 senders on a
    // channel, plus a process with 1, reserve 3 + 1 = 4 places.
    for (const ProcessPtr& process : system->processes) {
        std::fill(S.begin(), S.end(), 0);
        std::fill(R.begin(), R.end(), 0);
        for (Location* location : process->locations) {
            if (location == nullptr) continue;
            const auto number = static_cast<size_t>(location->number);
            if (number >= process->outgoing.size()) continue;
            std::fill(locS.begin(), locS.end(), 0);
            std::fill(locR.begin(), locR.end(), 0);
            for (const EdgePtr& edge : process->outgoing[number]) {
                // The channel may depend on the state, so the edge counts for each one its
                // intervals reach. With 3 channels, [-10, 2] is cut to [-3, 2]: a receiver on 1 to
                // 3 and a sender on 1 and 2.
                for (const auto& [lo, hi] : edge->channelValues) {
                    // Only values that name a channel matter; clamping keeps wide intervals cheap.
                    const int64_t from = std::max<int64_t>(lo, -static_cast<int64_t>(n));
                    const int64_t to = std::min<int64_t>(hi, n);
                    for (int64_t v = from; v <= to; ++v) {
                        if (v > 0) ++locS[static_cast<size_t>(v)];
                        if (v < 0) ++locR[static_cast<size_t>(-v)];
                    }
                }
            }
            for (uint32_t c = 1; c <= n; ++c) {
                S[c] = std::max(S[c], locS[c]);
                R[c] = std::max(R[c], locR[c]);
            }
        }
        for (uint32_t c = 1; c <= n; ++c) {
            receiverBound = std::max(receiverBound, R[c]);
            senderTotal[c] += S[c];
            receiverTotal[c] += R[c];
        }
    }
    senderStart.resize(n);
    senderEnd.resize(n);
    receiverStart.resize(n);
    receiverEnd.resize(n);
    uint64_t offset = 0;
    // All sender sections come before all receiver sections. Sender totals 2, 1 and receiver
    // totals 1, 3 give the sender starts 0, 2, the receiver starts 3, 4 and a pool of 7.
    for (uint32_t c = 1; c <= n; ++c) {
        senderStart[c - 1] = static_cast<uint32_t>(offset);
        offset += senderTotal[c];
    }
    for (uint32_t c = 1; c <= n; ++c) {
        receiverStart[c - 1] = static_cast<uint32_t>(offset);
        offset += receiverTotal[c];
    }
    // The starts were cut to 32 bits above, so they can be used only if the whole pool fits that
    // range.
    if (offset > UINT32_MAX) throw RuntimeException("%s", "$Combinatorial_explosion_caused_overflow");
    pool.assign(offset, nullptr);
    // Room for one edge per process and the closing null, and at least for a pair and its null.
    tuple.assign(std::max<uint64_t>(processCount + 1, 3), nullptr);

    // The extra entry closes the last range: the edges of location id are the records from
    // firstRecord[id] up to firstRecord[id + 1].
    firstRecord.assign(system->locations.size() + 1, 0);
    records.clear();
    onlyLocation.assign(processCount, UINT32_MAX);
    std::vector<std::vector<EdgeRecord>> byLocation(system->locations.size());
    for (size_t p = 0; p < system->processes.size(); ++p) {
        const ProcessPtr& process = system->processes[p];
        if (process->locations.size() == 1 && process->locations[0] != nullptr)
            onlyLocation[p] = static_cast<uint32_t>(process->locations[0]->id);
        for (Location* location : process->locations) {
            if (location == nullptr || static_cast<uint64_t>(location->id) >= byLocation.size()) continue;
            const auto number = static_cast<size_t>(location->number);
            if (number >= process->outgoing.size()) continue;
            for (const EdgePtr& edge : process->outgoing[number]) {
                // -1 stands for a guard that is not constant and UINT32_MAX for no slot. With a
                // null function as well, guardHolds falls back on the edge's own evaluation.
                EdgeRecord r{edge.get(), nullptr, nullptr, 0, -1, UINT32_MAX, 0};
                const Expression* guard = edge->integerGuard.get();
                if (const auto* constant = dynamic_cast<const Constant*>(guard)) {
                    r.constant = constant->value != 0 ? 1 : 0;
                } else if (guard != nullptr) {
                    const Expression::DirectEvaluation direct = guard->directEvaluation();
                    r.function = direct.function;
                    r.object = direct.object;
                    r.argument = direct.argument;
                    if (direct.slot < UINT32_MAX) {
                        r.slot = static_cast<uint32_t>(direct.slot);
                        r.value = direct.value;
                    }
                }
                byLocation[static_cast<size_t>(location->id)].push_back(r);
            }
        }
    }
    for (size_t id = 0; id < byLocation.size(); ++id) {
        firstRecord[id] = static_cast<uint32_t>(records.size());
        records.insert(records.end(), byLocation[id].begin(), byLocation[id].end());
    }
    firstRecord.back() = static_cast<uint32_t>(records.size());
    counts.assign(processCount, 0);
    broadcastTable.assign(processCount * receiverBound, nullptr);
}

bool TransitionFilter::put(SymbolicState* s) {
    StateGuard guard(borrowsState ? nullptr : s);
    const uint32_t n = channelCount;
    const auto poolEnd = static_cast<uint32_t>(pool.size());
    // Entries left from an earlier state must not trail behind an edge that is emitted alone
    // during the scan.
    tuple[1] = nullptr;
    tuple[2] = nullptr;
    // Setting the ends back to the starts empties every section without touching the pool.
    std::copy(senderStart.begin(), senderStart.end(), senderEnd.begin());
    std::copy(receiverStart.begin(), receiverStart.end(), receiverEnd.begin());
    Successor item{s, tuple.data(), nullptr};

    const bool committed = s->isCommitted();
    bool anySender = false;
    // Synchronisations wait until the scan is over, because a sender may be met before its
    // receivers.
    scanEdges(s, [&](Edge* edge, const Location* location, int32_t v) {
        if (!acceptChannel(v)) return;
        if (v < 0) {
            const uint32_t c = static_cast<uint32_t>(-v) - 1;
            // Keeps a write from running into the next channel's section. Value -2 belongs to
            // section 1.
            if (receiverEnd[c] >= sectionLimit(receiverStart, c, poolEnd))
                throw Bug("Synchronisation value outside the edge's channel values");
            pool[receiverEnd[c]++] = edge;
        } else if (v > 0) {
            collectSender(edge, static_cast<uint32_t>(v) - 1);
            anySender = true;
        } else if (!committed || location->committed) {
            emitAlone(item, edge);
        }
    });

    if (anySender) {
        for (uint32_t c = 0; c < n; ++c) {
            if (senderEnd[c] == senderStart[c]) continue;
            const Channel& channel = system->getChannel(c + 1);
            const bool haveReceivers = receiverEnd[c] != receiverStart[c];
            if (!channel.broadcast) {
                if (!haveReceivers) continue;
                for (uint32_t a = senderStart[c]; a < senderEnd[c]; ++a) {
                    Edge* sender = pool[a];
                    for (uint32_t b = receiverStart[c]; b < receiverEnd[c]; ++b) {
                        Edge* receiver = pool[b];
                        if (sender->process == receiver->process) continue;
                        // In a committed state at least one of the edges taking part has to leave
                        // a committed location.
                        if (committed && !sender->source->committed && !receiver->source->committed) continue;
                        tuple[0] = sender;
                        tuple[1] = receiver;
                        tuple[2] = nullptr;
                        next->put(&item);
                    }
                }
            } else {
                emitBroadcast(s, item, c, committed);
            }
        }
    }

    // The item without edges comes last and hands on the state itself, so the guard lets go before
    // the put. Its answer alone is returned; those of the transitions are not looked at.
    tuple[0] = nullptr;
    guard.release();
    const bool answer = next->put(&item);
    return answer;
}

bool TransitionFilter::guardHolds(const EdgeRecord& record, EvaluationContext& ctx) const {
    if (record.constant >= 0) return record.constant != 0;
    if (record.function == nullptr) return record.edge->evaluateIntegerGuard(ctx);
    try {
        return record.function(record.object, ctx, record.argument) != 0;
    } catch (const CannotEvaluateExpression&) {
        // The guard's own evaluation reports the failure with the guard's position and the state's index.
        return record.edge->evaluateIntegerGuard(ctx);
    }
}

void TransitionFilter::emitBroadcast(SymbolicState* s, Successor& item, uint32_t c, bool committed) {
    for (uint32_t a = senderStart[c]; a < senderEnd[c]; ++a) {
        Edge* sender = pool[a];
        // The table is refilled for each sender, since the receivers of the sender's own process
        // are left out.
        std::fill(counts.begin(), counts.end(), 0);
        const Process* W = sender->process;
        bool flag = sender->source->committed;
        for (uint32_t b = receiverStart[c]; b < receiverEnd[c]; ++b) {
            Edge* receiver = pool[b];
            if (receiver->process == W) continue;
            const size_t p = receiver->process->index;
            if (p >= processCount || counts[p] >= receiverBound)
                throw Bug("Broadcast receiver outside the static processes");
            broadcastTable[p * receiverBound + counts[p]] = receiver;
            ++counts[p];
            // One committed receiver settles it for all combinations: the enabled edges of a
            // process share its current location, and each process with receivers takes part in
            // every combination.
            flag = flag || receiver->source->committed;
        }
        if (committed && !flag) continue;
        tuple[0] = sender;
        emitCombinations(item, 1, combinations(*s, c),
                         [this](size_t k, uint32_t i) { return broadcastTable[k * receiverBound + i]; });
    }
    tuple[2] = nullptr;
}

// The product of the receiver choices per process; processes without receivers are skipped rather
// than making it 0. Counts 2, 0, 3 give 6, and no receivers give 1, the sender by itself. 32
// processes with two choices each give 2^32, which no longer fits and throws.
uint32_t TransitionFilter::combinations(const SymbolicState& state, uint32_t c) const {
    uint32_t n = 1;
    for (uint32_t k : counts)
        if (k > 0 && __builtin_mul_overflow(n, k, &n)) throwCombinatorialExplosion(state, c + 1);
    return n;
}

// Does not return; channel counts from 1, which is why combinations passes c + 1.
void throwCombinatorialExplosion(const SymbolicState& state, uint32_t channel) {
    std::ostringstream text;
    state.printWithValues(text);
    throw SuccessorException(text.str().c_str(), state.system->getChannel(channel).name.c_str(),
                             "$Combinatorial_explosion_caused_overflow");
}

void TransitionFilter::collectSender(Edge* edge, uint32_t c) {
    // The last sender section has no successor among the sender starts; it ends where the receiver
    // sections begin.
    const uint32_t senderLast = channelCount > 0 ? receiverStart[0] : 0;
    if (senderEnd[c] >= sectionLimit(senderStart, c, senderLast))
        throw Bug("Synchronisation value outside the edge's channel values");
    pool[senderEnd[c]++] = edge;
}
