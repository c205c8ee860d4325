#pragma once
// The waiting lists of game solving: they hold forward keys (compute the successors of an entry) and
// back-propagation keys (recompute its sets) and decide in which order the two kinds, and the keys of
// each kind, come out. Keys of entries marked Changed go to urgent queues that come first. The plain
// lists work over game-graph entries and release the keys they drop; the set lists of partially
// observable games carry observation sets, have no urgent queues and never touch what their keys name.

#include <cstdint>
#include <deque>

#include "common/telemetry.h"
#include "explore/pipeline.h"
#include "games/game_graph.h"

namespace zerk {

class WaitingList : public pipeline::Buffer<waitingkey_t, waitingkey_t> {
public:
    // Drops the back-propagation keys that a refinement pass made pointless.
    virtual void prune() = 0;
};

// The ordinary queues of a list and the order in which get tries them. A forward key goes to the forward
// queue, any other to the backward queue; with its kind's order byte set it enters at the front, else at
// the back, and keys leave from the back, so that 1 means first-in-first-out.
class KeyQueues {
public:
    using Queue = std::deque<waitingkey_t>;
    enum class Shape {
        Single,        // one queue for both kinds
        ForwardFirst,  // forward keys before back-propagation keys
        BackwardFirst, // the reverse
        Alternate      // taking from the two queues in turn, forward first
    };

    KeyQueues(Shape shape, bool automatic);
    KeyQueues(const KeyQueues&) = delete;
    KeyQueues& operator=(const KeyQueues&) = delete;

    // Reads the order keys; an automatic single list takes its orders from the default key only.
    void notify(const char* key, const void* value);
    Queue& queueOf(int32_t kind) { return kind == 1 ? *forwardQueue : *backwardQueue; }
    bool fifoOf(int32_t kind) const { return kind == 1 ? forwardFifo : backwardFifo; }
    static void insert(Queue& queue, const waitingkey_t& key, bool fifo) {
        if (fifo)
            queue.push_front(key);
        else
            queue.push_back(key);
    }
    // The ordinary queue the next key comes from, null when both are empty; the alternate shape
    // exchanges the two before each take.
    Queue* nextQueue();
    void take(Queue& queue, waitingkey_t* out) {
        *out = std::move(queue.back());
        queue.pop_back();
        --count;
    }
    bool single() const { return forwardQueue == backwardQueue; }

    uint64_t count = 0;
    bool forwardFifo = true;
    bool backwardFifo = false;
    const bool automatic;
    const bool alternate;
    Queue owned[2];
    Queue* forwardQueue;
    Queue* backwardQueue;
    Queue* firstQueue;
    Queue* secondQueue;
};

// The plain lists.
class GeneralWaitingList : public WaitingList, public AbstractTelemetryProvider {
public:
    using Queue = KeyQueues::Queue;

    GeneralWaitingList(KeyQueues::Shape shape, bool automatic) : queues(shape, automatic) {}

    void cleanup() override;
    void notify(const char* key, const void* value) override;
    bool put(waitingkey_t* key) override;
    size_t size() override { return queues.count; }
    void prune() override;
    bool get(waitingkey_t* out) override;
    int64_t getStatistic(int id) override;

    // Keys that compactions examined, so that tests and benchmarks can see the lists stay linear.
    uint64_t compactionScans() const { return scanned; }

    ZerkStateSet* graph = nullptr;
    KeyQueues queues;
    Queue urgentForward;
    Queue urgentBackward;

private:
    void release(const waitingkey_t& key);
    // Releases and removes, keeping the order of the rest, every key of the queue that `drop` selects.
    template <class Drop> void removeKeys(Queue& queue, Drop drop);
    void compact();

    uint64_t scanned = 0;
    // Puts to wait before the next compaction: a quarter of what the last one kept, so that entries
    // held by keys elsewhere cannot make every put scan the list again.
    uint64_t compactionWait = 0;
};

class SingleWaitingList : public GeneralWaitingList {
public:
    // automatic: the orders come from "zerk:ZERKDEFAULTSEARCH" alone.
    explicit SingleWaitingList(bool automatic) : GeneralWaitingList(KeyQueues::Shape::Single, automatic) {}
};

class DoubleWaitingList : public GeneralWaitingList {
public:
    explicit DoubleWaitingList(bool forwardFirst)
        : GeneralWaitingList(forwardFirst ? KeyQueues::Shape::ForwardFirst : KeyQueues::Shape::BackwardFirst,
                             false) {}

protected:
    explicit DoubleWaitingList(KeyQueues::Shape shape) : GeneralWaitingList(shape, false) {}
};

class AlternateWaitingList : public DoubleWaitingList {
public:
    AlternateWaitingList() : DoubleWaitingList(KeyQueues::Shape::Alternate) {}
};

// The lists of observation sets.
class SetWaitingList : public WaitingList, public AbstractTelemetryProvider {
public:
    SetWaitingList(KeyQueues::Shape shape, bool automatic) : queues(shape, automatic) {}

    void notify(const char* key, const void* value) override;
    bool put(waitingkey_t* key) override;
    size_t size() override { return queues.count; }
    void prune() override {}
    bool get(waitingkey_t* out) override;
    int64_t getStatistic(int id) override;

    KeyQueues queues;
};

class SingleSetWaitingList : public SetWaitingList {
public:
    explicit SingleSetWaitingList(bool automatic) : SetWaitingList(KeyQueues::Shape::Single, automatic) {}
};

class DoubleSetWaitingList : public SetWaitingList {
public:
    explicit DoubleSetWaitingList(bool forwardFirst)
        : SetWaitingList(forwardFirst ? KeyQueues::Shape::ForwardFirst : KeyQueues::Shape::BackwardFirst,
                         false) {}

protected:
    explicit DoubleSetWaitingList(KeyQueues::Shape shape) : SetWaitingList(shape, false) {}
};

class AlternateSetWaitingList : public DoubleSetWaitingList {
public:
    AlternateSetWaitingList() : DoubleSetWaitingList(KeyQueues::Shape::Alternate) {}
};

// The lists of the --priority-order values: 0 single automatic, 1 single, 2 forward first, 3 backward
// first, 4 alternate. Other values throw Bug.
WaitingList* createWaitingList(int32_t priorityOrder);
WaitingList* createSetWaitingList(int32_t priorityOrder);

} // namespace zerk
