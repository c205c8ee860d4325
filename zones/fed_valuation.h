// Clock valuations against single DBMs: the delays after which a valuation enters or leaves a zone, how far
// it can be moved back into one, and choosing a valuation inside one. A valuation holds one double per
// clock, entry 0 the reference clock; the delay operations measure every clock relative to entry 0.
// Stopped clocks (a clock bit set, or null) keep their values while time passes.
#pragma once

#include <cstdint>

#include "zones/dbm.h"

namespace dbm {

class dbmref_t;
class fed_t;

// The smallest d >= 0 after which the delayed valuation lies in the zone (+infinity when never; then
// false). The entry bound and its strictness are written only when both pointers are given.
bool entryDelayDbm(const rawbound_t* dbm, uint32_t dim, const double* x, double* delay, double* entryBound,
                   int32_t* entryStrict, const uint32_t* stopped);
// The smallest delay after which the valuation leaves the zone through an upper bound; false when it is
// already above one.
bool leaveDelayDbm(const rawbound_t* dbm, uint32_t dim, const double* x, double* delay, double* leaveBound,
                   int32_t* leaveStrict, const uint32_t* stopped);
// The largest amount, capped at `cap`, by which all clocks can decrease together while staying inside;
// whether it is positive.
bool pastDelayDbm(const rawbound_t* dbm, uint32_t dim, const double* x, double* delay, double cap);
// Fills the clocks marked in `choose` (all when null; the others keep the caller's values) with a
// valuation inside the zone. Throws std::out_of_range("Clock valuation") when none was found.
bool pickValuationDbm(const rawbound_t* dbm, uint32_t dim, double* x, const uint8_t* choose);

// The same on handles; a handle without body is the empty set of its dimension.
bool entryDelay(const dbmref_t& dbm, const double* x, uint32_t dim, double* delay,
                double* entryBound = nullptr, int32_t* entryStrict = nullptr,
                const uint32_t* stopped = nullptr);
bool leaveDelay(const dbmref_t& dbm, const double* x, uint32_t dim, double* delay,
                double* leaveBound = nullptr, int32_t* leaveStrict = nullptr,
                const uint32_t* stopped = nullptr);
bool pastDelay(const dbmref_t& dbm, const double* x, uint32_t dim, double* delay, double cap);
// Throws std::out_of_range("No clock valuation for empty DBMs") for a handle without body.
bool pickValuation(const dbmref_t& dbm, double* x, uint32_t dim, const uint8_t* choose = nullptr);

} // namespace dbm
