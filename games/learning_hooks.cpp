#include "games/learning_hooks.h"

#include <utility>

namespace {

// Function-local statics: filled only by the setters, so nothing depends on initialisation order.
MakeZerkSMC& makerSlot() {
    static MakeZerkSMC maker;
    return maker;
}

LoadSimpleTreeStrategy& loaderSlot() {
    static LoadSimpleTreeStrategy loader;
    return loader;
}

} // namespace

void setMakeZerkSMC(MakeZerkSMC maker) {
    makerSlot() = std::move(maker);
}

void setLoadSimpleTreeStrategy(LoadSimpleTreeStrategy loader) {
    loaderSlot() = std::move(loader);
}

const MakeZerkSMC& getMakeZerkSMC() {
    return makerSlot();
}

const LoadSimpleTreeStrategy& getLoadSimpleTreeStrategy() {
    return loaderSlot();
}
