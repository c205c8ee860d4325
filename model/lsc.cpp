// Regions of live sequence charts, the per-line view of them, cuts, and the binding of an instance line.
#include "model/lsc.h"

#include "model/document.h"

#include <algorithm>
#include <list>

namespace ZOLT {
namespace {

// Sets the location explicitly because getLocation users compare against -1; the record's number
// has to be -1 too, since present() goes by that number alone.
message_t makeNoMessage() {
    message_t record;
    record.location = -1;
    return record;
}
condition_t makeNoCondition() {
    condition_t record;
    record.location = -1;
    return record;
}
update_t makeNoUpdate() {
    update_t record;
    record.location = -1;
    return record;
}

// Covers both forms of absence: the null pointer of a default-constructed region and the shared
// empty record that getRegions puts in.
template <typename Record> bool present(const Record* record) {
    return record != nullptr && record->nr != -1;
}

// Lines are compared by instance number and not by address, so two objects for the same line
// match. Null matches nothing, not even another null.
bool sameLine(const instance_line_t* a, const instance_line_t* b) {
    return a != nullptr && b != nullptr && a->instanceNr == b->instanceNr;
}

// A condition can be anchored on several lines, and one matching anchor is enough. If several
// conditions qualify, the first in the list wins.
const condition_t* conditionAt(const std::deque<condition_t>& conditions, int32_t location,
                               const instance_line_t* line) {
    for (const condition_t& condition : conditions) {
        if (condition.location != location) continue;
        for (const instance_line_t* anchor : condition.anchors) {
            if (sameLine(anchor, line)) return &condition;
        }
    }
    return nullptr;
}

const update_t* updateAt(const std::deque<update_t>& updates, int32_t location, const instance_line_t* line) {
    for (const update_t& update : updates) {
        if (update.location == location && sameLine(update.anchor, line)) return &update;
    }
    return nullptr;
}

// Returns a pointer into the deque itself, which the regions keep. Appending to a deque leaves
// such pointers valid; erasing the record or destroying the deque does not.
template <typename Record> const Record* numbered(const std::deque<Record>& records, int32_t nr) {
    for (const Record& record : records) {
        if (record.nr == nr) return &record;
    }
    return nullptr;
}

// Takes the record's number off the pending list when it is still there.
template <typename Record> void take(std::list<int32_t>& pending, const Record* record) {
    // A number that is no longer listed is simply ignored, which lets a second message share an
    // element that an earlier one took.
    if (record == nullptr) return;
    const auto it = std::find(pending.begin(), pending.end(), record->nr);
    if (it != pending.end()) pending.erase(it);
}

template <typename Record> std::list<int32_t> numbersOf(const std::deque<Record>& records) {
    std::list<int32_t> numbers;
    for (const Record& record : records) numbers.push_back(record.nr);
    return numbers;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Regions

const message_t& lsc_region_t::noMessage() {
    // Built on the first call and then reused, so regions can keep its address.
    static const message_t record = makeNoMessage();
    return record;
}
const condition_t& lsc_region_t::noCondition() {
    static const condition_t record = makeNoCondition();
    return record;
}
const update_t& lsc_region_t::noUpdate() {
    static const update_t record = makeNoUpdate();
    return record;
}

bool lsc_region_t::hasMessage() const {
    return present(message);
}
bool lsc_region_t::hasCondition() const {
    return present(condition);
}
bool lsc_region_t::hasUpdate() const {
    return present(update);
}

int32_t lsc_region_t::getLocation() const {
    if (hasMessage()) return message->location;
    if (hasCondition()) return condition->location;
    if (hasUpdate()) return update->location;
    return -1;
}

bool lsc_region_t::isInPrechart() const {
    if (hasMessage()) return message->isInPrechart;
    if (hasCondition()) return condition->isInPrechart;
    if (hasUpdate()) return update->isInPrechart;
    return false;
}

// Works in three passes: messages first, then the conditions left over, then the updates left
// over. The pending lists decide what still needs a region of its own, while the searches run over
// the full lists. Example: a message and condition 0 at location 2 on the same line, and condition
// 1 at location 5, give region 0 with the message and condition 0, and region 1 with condition 1
// alone.
std::vector<lsc_region_t> template_t::getRegions() const {
    std::list<int32_t> pendingConditions = numbersOf(conditions);
    std::list<int32_t> pendingUpdates = numbersOf(updates);
    std::vector<lsc_region_t> regions;
    // Numbers a region by its index, so numbers run from 0 without gaps. The reference into the
    // vector is used only until the next append, which may move the elements.
    auto append = [&regions](const message_t* message, const condition_t* condition, const update_t* update) {
        lsc_region_t& region = regions.emplace_back();
        region.number = static_cast<int32_t>(regions.size() - 1);
        region.message = message ? message : &lsc_region_t::noMessage();
        region.condition = condition ? condition : &lsc_region_t::noCondition();
        region.update = update ? update : &lsc_region_t::noUpdate();
    };

    // Messages: the condition and the update at the message's location, the target line before the
    // source line. Elements already taken by an earlier message are shared, not duplicated.
    for (const int32_t nr : numbersOf(messages)) {
        const message_t* message = numbered(messages, nr);
        const int32_t location = message->location;
        const condition_t* condition = conditionAt(conditions, location, message->dst);
        if (condition == nullptr) condition = conditionAt(conditions, location, message->src);
        take(pendingConditions, condition);
        const update_t* update = updateAt(updates, location, message->dst);
        if (update == nullptr) update = updateAt(updates, location, message->src);
        take(pendingUpdates, update);
        append(message, condition, update);
    }
    // Conditions no message took, each with the first update on one of its anchor lines.
    for (const int32_t nr : std::list<int32_t>(pendingConditions)) {
        const condition_t* condition = numbered(conditions, nr);
        const update_t* update = nullptr;
        for (const instance_line_t* anchor : condition->anchors) {
            // Searches all updates and not just the pending ones, so an update may be shared with
            // an earlier region. It stays null when no anchor line has one at this location.
            if ((update = updateAt(updates, condition->location, anchor)) != nullptr) break;
        }
        take(pendingUpdates, update);
        append(nullptr, condition, update);
    }
    // Updates nobody took.
    for (const int32_t nr : pendingUpdates) append(nullptr, nullptr, numbered(updates, nr));
    return regions;
}

std::vector<lsc_region_t> instance_line_t::getRegions(const std::vector<lsc_region_t>& regions) const {
    std::vector<lsc_region_t> result;
    for (const lsc_region_t& region : regions) {
        bool touches = false;
        // Only one element decides, in the order message, update, condition. A region with a
        // message therefore belongs to the message's two lines alone, even if its condition is
        // also anchored on a third line.
        if (region.hasMessage()) {
            touches = sameLine(region.message->src, this) || sameLine(region.message->dst, this);
        } else if (region.hasUpdate()) {
            touches = sameLine(region.update->anchor, this);
        } else if (region.hasCondition()) {
            touches = std::any_of(region.condition->anchors.begin(), region.condition->anchors.end(),
                                  [this](const instance_line_t* anchor) { return sameLine(anchor, this); });
        }
        if (touches) result.push_back(region);
    }
    // std::sort is not stable, so regions at the same location may come out in either order.
    std::sort(result.begin(), result.end(),
              [](const lsc_region_t& a, const lsc_region_t& b) { return a.getLocation() < b.getLocation(); });
    return result;
}

void instance_line_t::bindToInstance(const instance_t& instance, frame_t frame,
                                     const std::vector<expression_t>& args) {
    // Must be read before the instance's parameters are added: a frame of 2 entries gives unbound
    // = 2, however many parameters follow.
    unbound = frame.getSize();
    parameters = frame;
    frame.add(instance.parameters);
    mapping = instance.mapping;
    templ = instance.templ;
    arguments = args.size();
    // Runs after the instance's mapping was copied, so a new argument replaces an existing entry
    // for the same parameter. Arguments pair with parameters by position, so there must not be
    // more of them than parameters.
    for (uint32_t i = 0; i < args.size(); ++i) mapping[instance.parameters[i]] = args[i];
}

// ---------------------------------------------------------------------------------------------------------
// Cuts

bool lsc_cut_t::isInPrechart() const {
    // An empty cut counts as lying in the prechart, because all_of is true for an empty range.
    return std::all_of(regions.begin(), regions.end(),
                       [](const lsc_region_t& region) { return region.isInPrechart(); });
}

bool lsc_cut_t::isInPrechart(const lsc_region_t& region) const {
    return isInPrechart() && region.isInPrechart();
}

void lsc_cut_t::eraseRegion(const lsc_region_t& region) {
    // Numbers are indexes within one region list, so the cut and the region must stem from the
    // same list. Nothing happens when the number does not occur.
    std::erase_if(regions, [&region](const lsc_region_t& r) { return r.number == region.number; });
}

bool lsc_cut_t::equals(const lsc_cut_t& other) const {
    // Example with repeated numbers: a cut {1, 2} equals {1, 1}, since removing 1 empties the
    // rest, but {1, 1} does not equal {1, 2}, since 2 remains.
    if (regions.size() != other.regions.size()) return false;
    std::vector<lsc_region_t> rest = other.regions;
    for (const lsc_region_t& region : regions) {
        std::erase_if(rest, [&region](const lsc_region_t& r) { return r.number == region.number; });
    }
    return rest.empty();
}

} // namespace ZOLT
