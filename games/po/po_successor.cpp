/*
 * Tests and unites action lists that either name actions or, behind the complement marker, exclude
 * them. Membership flips its answer for a complemented list, and a union is complemented as soon
 * as one side is.
 */
#include "games/po/po_successor.h"

#include <algorithm>
#include <vector>

namespace zerk {

bool actionListHas(const ActionList& list, int32_t a) {
    if (list.empty()) return false;
    auto begin = list.begin();
    const bool complement = *begin == action::Complement;
    if (complement || *begin == action::ClassNotice) ++begin;
    // The search result is flipped for a complement: in {-2, 3, 5} action 4 is not found, so the
    // list stands for it.
    return (std::find(begin, list.end(), a) != list.end()) != complement;
}

void uniteDeadlocks(ActionList& into, const ActionList& list) {
    if (into.empty()) {
        into = list;
        return;
    }
    // Lists may name thousands of actions: membership is looked up in sorted copies.
    auto sorted = [](const ActionList& l) {
        std::vector<int32_t> v(l.begin(), l.end());
        std::sort(v.begin(), v.end());
        return v;
    };
    auto has = [](const std::vector<int32_t>& v, int32_t a) {
        return std::binary_search(v.begin(), v.end(), a);
    };
    const bool intoComplement = isComplement(into);
    const bool listComplement = isComplement(list);
    if (intoComplement) {
        // All but E, with all but X: all but the common exclusions; with listed ones: fewer exclusions.
        const std::vector<int32_t> listed = sorted(list);
        // {-2, 3, 5} united with {-2, 5, 7} leaves {-2, 5}; united with the plain list {5} it
        // leaves {-2, 3}.
        into.remove_if(
            [&](int32_t a) { return a != action::Complement && has(listed, a) != listComplement; });
    } else if (listComplement) {
        const std::vector<int32_t> had = sorted(into);
        ActionList united = list;
        united.remove_if([&](int32_t a) { return a != action::Complement && has(had, a); });
        into = std::move(united);
    } else {
        std::vector<int32_t> had = sorted(into);
        for (int32_t a : list) {
            if (has(had, a)) continue;
            into.push_front(a);
            // Inserting in sorted place keeps the binary search valid and lets a repeat later in
            // the list be skipped.
            had.insert(std::upper_bound(had.begin(), had.end(), a), a);
        }
    }
}

} // namespace zerk
