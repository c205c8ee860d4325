/*
 * Folds values into a running average and variance and writes doubles as JSON. The variance step
 * uses the weight and the delta taken before the average moved, so both are saved first.
 */
#include "learning/romsel_values.h"

#include <cmath>
#include <ostream>

namespace romsel {

qvar_t& qvar_t::operator+=(double value) {
    const double weight = count;
    const double delta = value - average;
    average += delta / (weight + 1.0);
    // Average 2 with count 1 and variance 0, given 4: delta is 2, the average becomes 3 and the
    // variance 1/2 * (0 + 4/2) = 1.
    variance = weight / (weight + 1.0) * (variance + delta * delta / (weight + 1.0));
    count = weight + 1.0;
    return *this;
}

void writeJsonNumber(std::ostream& out, double value) {
    if (std::isfinite(value))
        out << value;
    else if (std::isnan(value))
        out << "\"nan\"";
    else
        out << (value > 0 ? "\"inf\"" : "\"-inf\"");
}

} // namespace romsel
