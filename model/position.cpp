/*
 * Keeps line starts sorted by position as they are appended, which lets find locate the line of an
 * offset by binary search.
 */
#include "model/position.h"

#include <stdexcept>

namespace ZOLT {

void position_index_t::add(uint32_t position, uint32_t offset, uint32_t line, std::string path) {
    // Equal positions are accepted; find then returns the later entry.
    if (!entries.empty() && position < entries.back().position) {
        throw std::logic_error("Positions must be monotonically increasing");
    }
    entries.emplace_back(position, offset, line, std::move(path));
}

const line_info_t& position_index_t::find(uint32_t offset) const {
    if (entries.empty()) {
        throw std::logic_error("No positions have been added");
    }
    return findInRange(offset, 0, static_cast<uint32_t>(entries.size()));
}

const line_info_t& position_index_t::findInRange(uint32_t offset, uint32_t lo, uint32_t hi) const {
    // Halves [lo, hi) until one entry is left: with positions 0, 10, 20 and offset 15, lo ends at
    // 1.
    while (lo + 1 < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (offset >= entries[mid].position) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return entries[lo];
}

} // namespace ZOLT
