#ifndef KAVREL_MODEL_LSC_H
#define KAVREL_MODEL_LSC_H

// Regions and cuts of live sequence charts. A region groups the message, condition and update that happen
// together at one location of a chart; a cut is a set of regions already passed. Regions point at the
// chart's records without owning them.

#include <cstdint>
#include <string>
#include <vector>

namespace ZOLT {

struct message_t;
struct condition_t;
struct update_t;

struct lsc_region_t {
    int32_t number = -1; // index in the region list of its chart
    // Never null in a region made by template_t::getRegions: an absent element is an empty record
    // numbered -1 at location -1.
    const message_t* message = nullptr;
    const condition_t* condition = nullptr;
    const update_t* update = nullptr;

    // The location and the in-prechart flag of the first present element in the order message,
    // condition, update; -1 and false when all three are absent.
    int32_t getLocation() const;
    bool isInPrechart() const;

    // Point the element at the first record of the list with that number; unchanged when there is none.
    template <typename List> void setMessage(const List& messages, int32_t nr) { set(message, messages, nr); }
    template <typename List> void setCondition(const List& conditions, int32_t nr) {
        set(condition, conditions, nr);
    }
    template <typename List> void setUpdate(const List& updates, int32_t nr) { set(update, updates, nr); }

    bool hasMessage() const;
    bool hasCondition() const;
    bool hasUpdate() const;

    // "s(" the present parts ")": "m:" label, "c:" [" HOT "] label, "u:" label, separated by blanks.
    std::string str() const;

    // The shared records that stand for absent elements; they live as long as the program.
    static const message_t& noMessage();
    static const condition_t& noCondition();
    static const update_t& noUpdate();

private:
    template <typename Record, typename List>
    static void set(const Record*& field, const List& list, int32_t nr) {
        for (const auto& record : list) {
            if (record.nr == nr) {
                field = &record;
                return;
            }
        }
    }
};

struct lsc_cut_t {
    int32_t id = 0;
    std::vector<lsc_region_t> regions;

    lsc_cut_t() = default;
    explicit lsc_cut_t(int32_t id) : id(id) {}

    // Every region of the cut (and the given one) lies in the prechart; a region whose elements are all
    // absent does not.
    bool isInPrechart() const;
    bool isInPrechart(const lsc_region_t& region) const;
    // Removes every region with the given region's number; the others keep their order.
    void eraseRegion(const lsc_region_t& region);
    // Same size and every number of the other cut occurs here. Not symmetric when numbers repeat.
    bool equals(const lsc_cut_t& other) const;
};

} // namespace ZOLT

#endif
