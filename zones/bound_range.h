// Whether the closures met a bound that raw bounds cannot hold (values past +-(2^30 - 2)).
#pragma once

#include <cstdint>

namespace dbm {

// The sum of two finite raw bounds without wrapping, for tests that compare it: two bounds of a zone may
// add up past the 32-bit range.
constexpr int64_t exactSum(int32_t a, int32_t b) {
    return int64_t(a) + b - ((a | b) & 1);
}

// A closure that meets a sum past the encodable range tightens with the nearest encodable bound that the
// sum implies: above it nothing (no bound), below it "< -(2^30 - 2)". The matrix then still holds only
// bounds that its zone meets, but it may no longer be closed. That is noted here wherever the exact sum
// was the tighter bound, until the caller clears it; a search whose answer rests on exact zones asks at
// its end.
bool boundRangeExceeded();
void clearBoundRangeExceeded();

// The finite raw bound b moved by delta (twice a value: its strictness stays), and the sum of two finite raw
// bounds, for the operations that add constants to bounds without a closure (shifts, copies plus a constant,
// the past of stopwatches). A result past the encodable range is the nearest encodable bound it implies, as
// in the closures (above it none, below it "< -(2^30 - 2)"), and the loss is noted.
int32_t movedBound(int32_t b, int64_t delta);
int32_t checkedSum(int32_t a, int32_t b);

} // namespace dbm
