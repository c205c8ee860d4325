#pragma once
// Test mode: after a query is checked, its result is compared with the expectation written beside it and
// one verdict line beginning " -- Test " is written to an output stream. Statistical results are judged
// by a significance test at the level `alpha`, qualitative ones by their status; nothing of the job changes.
#include <ostream>

class AbstractJob;

// Writes the verdict line of the job (none for kinds outside -1..43) whole and flushes it. Always true.
bool testExpectation(const AbstractJob& job, double alpha, std::ostream& out);
