// Whether the closures met a bound that raw bounds cannot hold (values past +-(2^30 - 2)).
#pragma once

namespace dbm {

// A closure that meets a sum past the encodable range tightens with the nearest encodable bound that the
// sum implies: above it nothing (no bound), below it "< -(2^30 - 2)". The matrix then still holds only
// bounds that its zone meets, but it may no longer be closed. That is noted here wherever the exact sum
// was the tighter bound, until the caller clears it; a search whose answer rests on exact zones asks at
// its end.
bool boundRangeExceeded();
void clearBoundRangeExceeded();

} // namespace dbm
