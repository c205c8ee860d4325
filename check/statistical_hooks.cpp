/*
 * Holds the process-wide table of statistical checkers and test statistics: both accessors return
 * mutable references to function-local statics, so installing means assigning through them, and
 * until then the factories are null and the statistics throw.
 */
#include "check/statistical_hooks.h"

#include "common/exceptions.h"

namespace {

[[noreturn]] void notInstalled() {
    throw QueryError("Statistical expectation tests are not installed");
}

double binomialRefused(uint64_t, uint64_t, double) {
    notInstalled();
}

double studentRefused(const std::vector<double>&, double) {
    notInstalled();
}

std::ostream& printRefused(const ProbabilityInterval&, std::ostream&) {
    notInstalled();
}

} // namespace

StatisticalCheckerFactories& statisticalCheckerFactories() {
    static StatisticalCheckerFactories factories;
    return factories;
}

StatisticalTests& statisticalTests() {
    static StatisticalTests tests{&binomialRefused, &studentRefused, &printRefused, &printRefused};
    return tests;
}
