/*
 * Keeps ordered, nestable scopes of symbols. Frames and symbols are handles to shared records: a
 * frame owns its symbols, while the links from symbol to frame and from frame to parent do not
 * keep their target alive. Insertions here pass through append, which keeps the name index in step
 * with the symbol list, and remove rebuilds both through it. Lookup with resolve starts in one
 * frame and climbs the parents.
 */
#include "model/symbol.h"

#include <ostream>

namespace ZOLT {

frame_t symbol_t::getFrame() const {
    assert(data);
    // Throws std::bad_weak_ptr when the owning frame has gone.
    return frame_t(std::shared_ptr<frame_t::frame_data>(data->frame));
}

std::ostream& operator<<(std::ostream& out, const symbol_t& symbol) {
    return out << symbol.getType().str() << ' ' << symbol.getName();
}

frame_t frame_t::createFrame() {
    return frame_t(std::make_shared<frame_data>());
}

frame_t frame_t::createFrame(const frame_t& parent) {
    auto data = std::make_shared<frame_data>();
    data->parent = parent.data;
    // Recorded apart from the link, so that a parent that has gone can be told from one never set.
    // A null parent handle gives a root frame.
    data->hasParent = parent.data != nullptr;
    return frame_t(std::move(data));
}

void frame_t::append(symbol_t symbol) {
    const auto index = static_cast<int32_t>(data->symbols.size());
    // A repeated name points to its latest symbol, while the earlier one stays reachable by index.
    // Unnamed symbols never enter the name index.
    if (!symbol.getName().empty()) data->names[symbol.getName()] = index;
    data->symbols.push_back(std::move(symbol));
}

symbol_t frame_t::addSymbol(const std::string& name, type_t type, const position_t& position, void* user) {
    auto record = std::make_shared<symbol_t::symbol_data>();
    record->frame = data;
    record->type = std::move(type);
    record->user = user;
    record->name = name;
    record->position = position;
    symbol_t symbol(std::move(record));
    append(symbol);
    return symbol;
}

void frame_t::add(symbol_t symbol) {
    // The symbol's own link is left alone, so getFrame does not switch to this frame; moveTo does
    // change it.
    append(std::move(symbol));
}

void frame_t::add(const frame_t& frame) {
    // Copy first: the other frame may be this one.
    const std::vector<symbol_t> symbols = frame.data->symbols;
    for (const symbol_t& symbol : symbols) append(symbol);
}

void frame_t::moveTo(frame_t target) {
    std::vector<symbol_t> symbols;
    symbols.swap(data->symbols);
    data->names.clear();
    for (symbol_t& symbol : symbols) {
        target.append(symbol);
        symbol.data->frame = target.data;
    }
}

void frame_t::remove(const symbol_t& symbol) {
    std::vector<symbol_t> symbols;
    symbols.swap(data->symbols);
    data->names.clear();
    // Re-appending renumbers the names: with x, y, x the name x maps to 2, and removing the last x
    // brings it back to 0. Kept symbols also take this frame as their owner.
    for (symbol_t& entry : symbols) {
        if (entry == symbol) continue;
        entry.data->frame = data;
        append(std::move(entry));
    }
}

int32_t frame_t::getIndexOf(const std::string& name) const {
    auto it = data->names.find(name);
    return it == data->names.end() ? -1 : it->second;
}

int32_t frame_t::getIndexOf(const symbol_t& symbol) const {
    for (size_t i = 0; i < data->symbols.size(); ++i) {
        if (data->symbols[i] == symbol) return static_cast<int32_t>(i);
    }
    return -1;
}

bool frame_t::resolve(const std::string& name, symbol_t& out) const {
    const frame_data* frame = data.get();
    std::shared_ptr<frame_data> keep; // holds each parent while it is searched
    for (;;) {
        auto it = frame->names.find(name);
        if (it != frame->names.end()) {
            out = frame->symbols[it->second];
            return true;
        }
        if (!frame->hasParent) return false;
        // The new parent is locked before the assignment releases the old one, whose link is being
        // read.
        keep = std::shared_ptr<frame_data>(frame->parent); // throws std::bad_weak_ptr when gone
        frame = keep.get();
    }
}

frame_t frame_t::getParent() const {
    if (!data->hasParent) throw NoParentException();
    return frame_t(std::shared_ptr<frame_data>(data->parent));
}

std::ostream& operator<<(std::ostream& out, const frame_t& frame) {
    out << '{';
    bool first = true;
    for (const symbol_t& symbol : frame) {
        if (!first) out << ", ";
        first = false;
        out << symbol;
    }
    return out << '}';
}

} // namespace ZOLT
