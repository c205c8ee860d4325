#pragma once
// The charts of a statistical result: histograms of the sample with and without confidence limits, the
// cumulative distribution, the frequency histogram, the trajectories of a simulation and the outcome of a
// probability comparison. Each chart is written as the members of one JSON object that the caller has
// opened ("title", "xlabel", "ylabel", "data", "comments"); its series are computed while they are written.
// Numbers come out in the stream's own format, as the rest of the reply.
#include "smc/records.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The colour texts of plot series, in order.
inline constexpr const char* plotColours[7] = {"0x000000", "0x0000FF", "0x0000DD", "0xDD0000",
                                               "0xA0A0FF", "0x00DD00", "0xA0A0A0"};

// The members of one chart.
void writePlotRecord(const PlotRecord& plot, std::ostream& out);

// The type text of bar series: "b(" the width with six decimals ")".
std::string barPlotType(double width);

// One series object {"title","type","color","points"}.
void writeSeries(std::ostream& out, std::string_view title, std::string_view type, std::string_view color,
                 const std::vector<DataPoint>& points);
// "[" one series per run of every observed expression of a simulation, expressions in order and runs in
// order within one, "]". An expression without runs adds nothing.
void writeSimulationSeries(std::ostream& out, const SimulationJob& data);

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
