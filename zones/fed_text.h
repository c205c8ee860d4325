// Text of raw bounds, matrices, constraints and federations: clock-constraint text for people reading
// zones of a model, and a fixed matrix notation for inspecting the library's own data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>

#include "zones/dbm.h"

namespace dbm {

class fed_t;
class dbmref_t;

// Names the clocks of zone texts; index 0 (the reference clock) is never asked for.
class ClockAccessor {
public:
    virtual ~ClockAccessor() = default;
    // The reference stays valid while the accessor lives.
    virtual const std::string& getClockName(uint32_t clock) const = 0;
};

// Library-wide print settings (the engine never changes them). A null prefix means the empty one.
void setDbmLinePrefix(const char* prefix);
// 0: plain style; otherwise matrix style.
void setFedPrintStyle(uint8_t style);

// One DBM as a conjunction of clock constraints: all finite bounds when `allEntries`, else those of its
// minimal graph. "true" for no constraint, "false" for an empty DBM.
std::string matrixConstraintsToString(const rawbound_t* dbm, uint32_t dim, const ClockAccessor& clocks,
                                      bool allEntries);
std::string constraintsToString(const dbmref_t& dbm, const ClockAccessor& clocks, bool allEntries);
// "false" when empty; else the DBMs' texts in list order joined by " || ".
std::string federationToString(const fed_t& fed, const ClockAccessor& clocks, bool full);

std::ostream& printRawBound(std::ostream& out, rawbound_t bound);
std::ostream& printBoundValue(std::ostream& out, int32_t value);
std::ostream& printRawMatrix(std::ostream& out, const rawbound_t* dbm, uint32_t dim);
std::ostream& printDiffConstraint(std::ostream& out, const diffconstraint_t& constraint);
std::ostream& printDiffConstraintArray(std::ostream& out, const diffconstraint_t* constraints, size_t count);
std::ostream& printRawBoundArray(std::ostream& out, const rawbound_t* bounds, size_t count);
std::ostream& printBoundValueArray(std::ostream& out, const int32_t* values, size_t count);
std::ostream& printDbmDiff(std::ostream& out, const rawbound_t* a, const rawbound_t* b, uint32_t dim);
std::ostream& printDbmClosureCheck(std::ostream& out, const rawbound_t* dbm, uint32_t dim);
std::ostream& operator<<(std::ostream& out, const dbmref_t& dbm);
std::ostream& operator<<(std::ostream& out, const fed_t& fed);

// FILE twins: the same bytes as the stream versions, and the FILE flushed afterwards.
void printRawMatrixToFile(FILE* out, const rawbound_t* dbm, uint32_t dim);
void printRawBoundToFile(FILE* out, rawbound_t bound);
void printBoundValueToFile(FILE* out, int32_t value);
void printRawBoundArrayToFile(FILE* out, const rawbound_t* bounds, size_t count);
void printBoundValueArrayToFile(FILE* out, const int32_t* values, size_t count);
void printDiffConstraintArrayToFile(FILE* out, const diffconstraint_t* constraints, size_t count);
void printDbmDiffToFile(FILE* out, const rawbound_t* a, const rawbound_t* b, uint32_t dim);
void printDbmClosureCheckToFile(FILE* out, const rawbound_t* dbm, uint32_t dim);

} // namespace dbm
