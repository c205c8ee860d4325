#include "games/po/po_successor.h"

#include <algorithm>

namespace zerk {

bool actionListHas(const ActionList& list, int32_t a) {
    if (list.empty()) return false;
    auto begin = list.begin();
    const bool complement = *begin == action::Complement;
    if (complement || *begin == action::ClassNotice) ++begin;
    return (std::find(begin, list.end(), a) != list.end()) != complement;
}

void uniteDeadlocks(ActionList& into, const ActionList& list) {
    if (into.empty()) {
        into = list;
        return;
    }
    auto listed = [&](int32_t a) { return std::find(list.begin(), list.end(), a) != list.end(); };
    const bool intoComplement = isComplement(into);
    const bool listComplement = isComplement(list);
    if (intoComplement) {
        // All but E, with all but X: all but the common exclusions; with listed ones: fewer exclusions.
        into.remove_if([&](int32_t a) { return a != action::Complement && listed(a) != listComplement; });
    } else if (listComplement) {
        ActionList united = list;
        united.remove_if([&](int32_t a) {
            return a != action::Complement && std::find(into.begin(), into.end(), a) != into.end();
        });
        into = std::move(united);
    } else {
        for (int32_t a : list)
            if (std::find(into.begin(), into.end(), a) == into.end()) into.push_front(a);
    }
}

} // namespace zerk
