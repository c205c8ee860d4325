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

} // namespace zerk
