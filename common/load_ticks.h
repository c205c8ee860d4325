#pragma once
// The ticks of a model's load. Its long parts (one tick per cell of an array, per element of an initialiser)
// call loadTick(); while the engine session loads a model it installs a ticker that reports progress and
// throws to end the load when the client stops it. Without a ticker a tick costs a test.

namespace kavrel {

class LoadTicker {
public:
    virtual void tick() = 0;
    virtual ~LoadTicker() = default;
};

// Set only for the duration of a load, by the engine session; one thread.
inline LoadTicker* loadTicker = nullptr;

inline void loadTick() {
    if (loadTicker != nullptr) loadTicker->tick();
}

} // namespace kavrel
