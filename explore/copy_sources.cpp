#include "explore/copy_sources.h"

#include <algorithm>

#include "explore/settled_clocks.h"
#include "runtime/extrapolation.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/dbm.h"

void CopySources::init(const System* system, const ExtrapolationInfo& query) {
    present = false;
    upperAt.clear();
    lowerAt.clear();
    if (system == nullptr || (query.exactUpper.empty() && query.exactLower.empty())) return;
    upperAt.resize(system->locations.size());
    lowerAt.resize(system->locations.size());
    auto beyond = [](const std::set<uint32_t>& at, const std::set<uint32_t>& asked) {
        std::vector<uint32_t> clocks;
        std::set_difference(at.begin(), at.end(), asked.begin(), asked.end(), std::back_inserter(clocks));
        return clocks;
    };
    for (const ProcessPtr& process : system->processes)
        for (const Location* location : process->locations) {
            if (location == nullptr || location->id >= upperAt.size()) continue;
            upperAt[location->id] = beyond(location->extrapolation.exactUpper, query.exactUpper);
            lowerAt[location->id] = beyond(location->extrapolation.exactLower, query.exactLower);
            present = present || !upperAt[location->id].empty() || !lowerAt[location->id].empty();
        }
}

bool CopySources::keep(const SymbolicState& state, const SettledClocks& settled, int32_t* lower,
                       int32_t* upper, uint32_t dim) const {
    if (!present || settled.allSettled()) return false;
    bool kept = false;
    for (const Location* location : state.locations) {
        if (location == nullptr || location->id >= upperAt.size()) continue;
        for (uint32_t c : upperAt[location->id])
            if (c < dim) {
                lower[c] = dbm::INF_VALUE;
                kept = true;
            }
        for (uint32_t c : lowerAt[location->id])
            if (c < dim) {
                upper[c] = dbm::INF_VALUE;
                kept = true;
            }
    }
    return kept;
}

std::vector<uint32_t> CopySources::clocks(bool upper) const {
    std::vector<uint32_t> all;
    for (const std::vector<uint32_t>& at : upper ? upperAt : lowerAt)
        all.insert(all.end(), at.begin(), at.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}
