#pragma once
// Writers of the plots of a statistical result: each writes the members of one plot ("title", "type",
// "color", "points", ...) into a JSON object that the caller has opened.
//
// Not available yet: writing a plot throws a logic error saying so.
#include "smc/records.h"

#include <ostream>

// The colour texts of plot series, in order.
inline constexpr const char* plotColours[7] = {"0x000000", "0x0000FF", "0x0000DD", "0xDD0000",
                                               "0xA0A0FF", "0x00DD00", "0xA0A0A0"};

void writePlotRecord(const PlotRecord& plot, std::ostream& out);
