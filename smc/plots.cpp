#include "smc/plots.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

void writePlotRecord(const PlotRecord&, std::ostream&) {
    throw std::logic_error("Writing plots is not available yet");
}

uint32_t plotColour(uint64_t runs, uint64_t variables, uint64_t run, uint64_t variable) {
    // Single precision throughout, so that the shades are the ones clients have always been shown.
    float s = 1.0f - (0.35f / float(runs)) * float(run);
    s = std::fmin(1.0f, std::fmax(0.0f, s));
    const float h = (360.0f / float(variables)) * float(variable);
    constexpr uint32_t white = 0xffffff;
    if (!(h <= 360.0f)) return white;
    const float sector = std::floor(h / 60.0f);
    const float f = h / 60.0f - sector;
    const auto level = [](float v) { return uint32_t(std::lround(v * 255.0f)); };
    const uint32_t p = level(1.0f - s), q = level(1.0f - s * f), t = level(1.0f - s * (1.0f - f));
    uint32_t r, g, b;
    switch (int(sector)) {
    case 0:
        r = 255, g = t, b = p;
        break;
    case 1:
        r = q, g = 255, b = p;
        break;
    case 2:
        r = p, g = 255, b = t;
        break;
    case 3:
        r = p, g = q, b = 255;
        break;
    case 4:
        r = t, g = p, b = 255;
        break;
    case 5:
        r = 255, g = p, b = q;
        break;
    default:
        return white;
    }
    return r * 65536 + g * 256 + b;
}

std::string hexColour(uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "%06x", colour & 0xffffffu);
    return text;
}

PlotSeriesHeader plotSeriesHeader(const SimulationJob& data, size_t variable, size_t run) {
    const ObservedVariable& observed = data.variables.at(variable);
    const DataSet& set = observed.runs.at(run);
    PlotSeriesHeader header;
    if (run == 0) header.title = observed.name;
    header.type = "l";
    header.color = "0x" + hexColour(plotColour(observed.runs.size(), data.variables.size(), run, variable));
    header.points = &set.points;
    return header;
}
