#pragma once
// How the stores' large arrays grow and shrink: by a quarter rather than by doubling, so that the spare room
// of the many arrays a store keeps stays small while the copying stays linear.

#include <algorithm>
#include <cstddef>

namespace storage {

// Grows a vector ahead of a push_back, so that the push_back itself cannot throw.
template <class V> void reserveOneMore(V& v) {
    if (v.size() == v.capacity()) v.reserve(v.size() + std::max<size_t>(4, v.size() / 4));
}

// Makes room for `more` entries.
template <class V> void reserveFor(V& v, size_t more) {
    if (v.size() + more > v.capacity()) v.reserve(v.size() + std::max(more, v.size() / 4));
}

// A vector that lost most of its entries gives its room back (the room it keeps then is what later entries
// would grow it to anyway).
template <class V> void giveBackRoom(V& v) {
    if (v.capacity() > 2 * v.size() + 16) V(v.begin(), v.end()).swap(v);
}

} // namespace storage
