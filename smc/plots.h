#pragma once
// Writers of the plots of a statistical result: each writes the members of one plot ("title", "type",
// "color", "points", ...) into a JSON object that the caller has opened.
//
// Not available yet: writing a plot throws a logic error saying so. The series of simulated runs are in
// place: their headers and colours.
#include "smc/records.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The colour texts of plot series, in order.
inline constexpr const char* plotColours[7] = {"0x000000", "0x0000FF", "0x0000DD", "0xDD0000",
                                               "0xA0A0FF", "0x00DD00", "0xA0A0A0"};

void writePlotRecord(const PlotRecord& plot, std::ostream& out);

// The header of the series of one run of one observed expression of a simulation, and that run's points.
struct PlotSeriesHeader {
    std::string title; // the expression's name on its first run, empty on later ones
    std::string type;  // "l": a line
    std::string color; // "0x" and six lowercase hexadecimal digits
    const std::vector<DataPoint>* points = nullptr;
};

// Run `run` of observed expression `variable`; both must exist.
PlotSeriesHeader plotSeriesHeader(const SimulationJob& data, size_t variable, size_t run);

// The colour of run j of variable i, as 0xRRGGBB: the variables' hues spread evenly around the colour
// circle from red, later runs of one variable in paler shades of its hue.
uint32_t plotColour(uint64_t runs, uint64_t variables, uint64_t run, uint64_t variable);

// Six lowercase hexadecimal digits, zero-filled.
std::string hexColour(uint32_t colour);
