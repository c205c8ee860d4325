#include "smc/plots.h"

#include <stdexcept>

void writePlotRecord(const PlotRecord&, std::ostream&) {
    throw std::logic_error("Writing plots is not available yet");
}
