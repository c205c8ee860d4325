/*
 * Streams the charts of a plot record as JSON text. writePlotRecord picks one of three writers by
 * plot.kind; the histogram writer builds a HistogramSeries, whose running sums and remembered
 * confidence limits are shared by the series of one chart. Members sets the commas inside an
 * object, while the code between two series writes its own. Simulation trajectories take another
 * path: writeSimulationSeries asks plotSeriesHeader for the title, colour and points of a run and
 * hands them to writeSeries.
 */
#include "smc/plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

#include "common/json_text.h"
#include "smc/histogram.h"
#include "smc/statistics.h"

namespace {

// The enumerators index plotColours, so both must keep the same order: darkRed is 3 and selects
// "0xDD0000".
enum Colour { black, blue, darkBlue, darkRed, paleBlue, green, grey };

// Writes the members of one object, a comma before every member but the first.
class Members {
public:
    explicit Members(std::ostream& out) : out(out) {}
    // Returns the stream right after the key; the caller must write exactly one value there before
    // asking for the next key.
    std::ostream& key(std::string_view name) {
        if (!first) out.put(',');
        first = false;
        write_json_key(out, name);
        return out;
    }
    void string(std::string_view name, std::string_view text) { write_json_string(key(name), text); }

private:
    std::ostream& out;
    bool first = true;
};

void writePoint(std::ostream& out, double x, double y) {
    out << "{\"x\":";
    write_json_number(out, x);
    out << ",\"y\":";
    write_json_number(out, y);
    out.put('}');
}

// A series whose `count` points are computed one by one.
template <typename Point>
void writeComputedSeries(std::ostream& out, std::string_view title, std::string_view type, Colour colour,
                         size_t count, Point point) {
    out.put('{');
    Members members(out);
    members.string("title", title);
    members.string("type", type);
    members.string("color", plotColours[colour]);
    members.key("points").put('[');
    for (size_t i = 0; i < count; ++i) {
        if (i != 0) out.put(',');
        const DataPoint p = point(i);
        writePoint(out, p.x, p.y);
    }
    out << "]}";
}

// The argument order matters for NaN, such as 0 / 0 with no runs: max(0.0, v) keeps its first
// argument when the comparison fails, so NaN becomes 0.
double clamp01(double v) {
    return std::min(1.0, std::max(0.0, v));
}

// The series of one histogram, computed from its counts while they are written.
class HistogramSeries {
public:
    // Builds the running sums, one entry more than there are buckets: buckets 2, 0, 3 give sums 0,
    // 2, 2, 5. The first is the empty sum at the left edge, the last the total at the right edge.
    HistogramSeries(std::ostream& out, const FrequencyData& data, double alpha)
        : out(out), data(data), alpha(alpha), n(static_cast<double>(data.runs)),
          bars(barPlotType(data.width)) {
        sums.reserve(data.buckets.size() + 1);
        double s = 0;
        for (double b : data.buckets) {
            sums.push_back(s);
            s += b;
        }
        sums.push_back(s);
    }

    // The left edge of bucket i: min 10 and width 0.5 put bucket 3 at 11.5. With i equal to the
    // bucket count it is the right edge of the last bucket, which the cumulative series need.
    double x(size_t i) const { return data.min + static_cast<double>(i) * data.width; }
    uint64_t count(double b) const { return static_cast<uint64_t>(b); }
    // A limit costs an incomplete-beta inversion; counts repeat (most buckets of a wide histogram are
    // empty), so each distinct count is inverted once per chart.
    double lo(double k) { return limit(lower, k, &clopperPearsonLower); }
    double hi(double k) { return limit(upper, k, &clopperPearsonUpper); }
    // The count alone suffices as key because runs and alpha stay the same for the whole chart.
    // Each map must always be paired with the same `end` function, or a lower limit would be
    // returned as an upper one.
    double limit(std::unordered_map<uint64_t, double>& known, double k,
                 double (*end)(uint64_t, uint64_t, double)) {
        const uint64_t c = count(k);
        const auto found = known.find(c);
        if (found != known.end()) return found->second;
        const double value = end(data.runs, c, alpha);
        known.emplace(c, value);
        return value;
    }

    // Bars over the buckets, one value per bucket count.
    template <typename Value> void bucketSeries(std::string_view title, Colour colour, Value value) {
        writeComputedSeries(out, title, bars, colour, data.buckets.size(), [&](size_t i) {
            return DataPoint{x(i), value(data.buckets[i])};
        });
    }
    // A line or steps over the bucket edges, one value per sum of the buckets below the edge.
    template <typename Value>
    void cumulativeSeries(std::string_view title, std::string_view type, Colour colour, Value value) {
        // Runs over sums, not buckets, so three buckets give four points and the curve reaches the
        // right edge of the last bucket.
        writeComputedSeries(out, title, type, colour, sums.size(), [&](size_t i) {
            return DataPoint{x(i), value(sums[i])};
        });
    }
    // A vertical line at the mean, from 0 up to `height`; the callers pass a height in the unit of
    // their chart's y axis.
    void average(double height) {
        const DataPoint points[2] = {{data.mean, 0}, {data.mean, height}};
        writeComputedSeries(out, "average", "pl", green, 2, [&](size_t i) { return points[i]; });
    }

    void densityBars() {
        // Dividing by the width as well makes the area of a bar its share of the runs: 5 of 20
        // runs in a bucket of width 0.5 give 5 / (20 * 0.5) = 0.5, and 0.5 * 0.5 is 0.25.
        bucketSeries("density", blue, [&](double b) { return std::max(0.0, b / (n * data.width)); });
    }
    void densityLimits() {
        // The limit is one on the bucket's probability and becomes a density by the division. It
        // is not clamped to 1, since a density may exceed 1 in a narrow bucket.
        bucketSeries("upper limit", paleBlue, [&](double b) { return hi(b) / data.width; });
        out.put(',');
        bucketSeries("lower limit", blue, [&](double b) { return lo(b) / data.width; });
    }
    void probabilityBars() {
        bucketSeries("probability", blue, [&](double b) { return clamp01(b / n); });
    }
    void probabilityLimits() {
        bucketSeries("upper limit", paleBlue, [&](double b) { return clamp01(hi(b)); });
        out.put(',');
        bucketSeries("lower limit", blue, [&](double b) { return clamp01(lo(b)); });
    }
    void cumulativeLine() {
        // Divides by all runs, not by the values in the buckets: 8 bucketed values of 10 runs end
        // the curve at 0.8.
        cumulativeSeries("cumulative", "l", black, [&](double s) { return s / n; });
    }
    void cumulativeLimits() {
        cumulativeSeries("upper limit", "k", darkBlue, [&](double s) { return clamp01(hi(s)); });
        out.put(',');
        cumulativeSeries("lower limit", "k", darkRed, [&](double s) { return clamp01(lo(s)); });
    }
    void countBars() {
        bucketSeries("count", blue, [](double b) { return b; });
    }

    std::ostream& out;
    // Held by reference, so the data must outlive this object and keep its counts, from which the
    // sums were taken.
    const FrequencyData& data;
    double alpha;
    double n;
    std::string bars;
    std::vector<double> sums; // sums[i]: the values in the buckets below bucket i
    std::unordered_map<uint64_t, double> lower, upper;
};

void writeHistogramChart(const PlotRecord& plot, std::ostream& out) {
    if (!plot.frequency) throw std::logic_error("A histogram chart without its histogram");
    const FrequencyData& data = *plot.frequency;
    HistogramSeries series(out, data, plot.alpha);
    const double n = series.n;
    // The share of runs that are not remaining, used as the height of the average line in the
    // cumulative charts: 2 remaining of 10 runs give 0.8.
    const double displayed = 1 - static_cast<double>(data.remaining) / n;
    const double maxCount = static_cast<double>(data.maxCount);
    // Indexed by plot.kind, so the order must follow the cases of the switch below;
    // writePlotRecord lets only kinds 0 to 6 through.
    static const char* const titles[] = {"Frequency Histogram",
                                         "Cumulative Probability Distribution",
                                         "Cumulative Probability Confidence Intervals",
                                         "Probability Distribution",
                                         "Probability Confidence Intervals",
                                         "Probability Density Confidence Intervals",
                                         "Probability Density Distribution"};
    Members members(out);
    members.string("title", titles[plot.kind]);
    members.string("xlabel", data.label);
    members.string("ylabel", plot.kind == 0                     ? "count"
                             : plot.kind == 5 || plot.kind == 6 ? "probability density"
                                                                : "probability");
    members.key("data").put('[');
    switch (plot.kind) {
    case 0:
        series.countBars();
        out.put(',');
        series.average(maxCount);
        break;
    case 1:
        series.cumulativeLine();
        out.put(',');
        series.average(displayed);
        break;
    case 2:
        series.cumulativeLimits();
        out.put(',');
        series.cumulativeLine();
        out.put(',');
        series.average(displayed);
        break;
    case 3:
        series.probabilityBars();
        out.put(',');
        series.average(maxCount / n);
        break;
    case 4:
        series.probabilityLimits();
        out.put(',');
        series.average(series.hi(maxCount));
        break;
    case 5:
        series.densityLimits();
        out.put(',');
        series.average(series.hi(maxCount) / data.width);
        break;
    // Kind 6, the only one left after the cases above.
    default:
        series.densityBars();
        out.put(',');
        series.average(maxCount / n / data.width);
        break;
    }
    out.put(']');
    members.string("comments", describeSample(data, plot.alpha, plot.epsilon));
}

void writeSimulationsChart(const PlotRecord& plot, std::ostream& out) {
    if (!plot.simulation) throw std::logic_error("A simulations chart without its simulation");
    const SimulationJob& data = *plot.simulation;
    // Without a first variable that has runs there is nothing to draw: an empty object.
    if (data.variables.empty() || data.chartedRuns(data.variables.front()) == 0) return;
    Members members(out);
    members.string("title", "Simulations (" + std::to_string(data.chartedRuns(data.variables.front())) + ")");
    members.string("xlabel", plot.axisTitle);
    members.string("ylabel", "value");
    writeSimulationSeries(members.key("data"), data);
    members.string("comments", "");
}

void writeComparisonChart(const PlotRecord& plot, std::ostream& out) {
    if (!plot.comparison) throw std::logic_error("A comparison chart without its series");
    const ComparisonSeries& series = *plot.comparison;
    Members members(out);
    members.string("title", "Probability Comparison");
    members.string("xlabel", series.label);
    members.string("ylabel", "comparison");
    members.key("data").put('[');
    // The x values are derived from the index: start 2 and step 0.5 place value 3 at 3.5. The
    // factor scales y only.
    writeComputedSeries(out, "Probability comparison", "b", grey, series.values.size(), [&](size_t j) {
        return DataPoint{series.start + static_cast<double>(j) * series.step, series.values[j] * plot.factor};
    });
    out.put(']');
    members.string("comments", "Value 0.0 means less-than is true.\nValue 0.5 means probabilities are "
                               "indistinguishable.\nValue 1.0 means greater-than is true.\n");
}

} // namespace

// The kind decides which optional part of the record must be present; a missing part and an
// unknown kind both end in a logic_error, before any member is written.
void writePlotRecord(const PlotRecord& plot, std::ostream& out) {
    if (plot.kind >= 0 && plot.kind <= 6)
        writeHistogramChart(plot, out);
    else if (plot.kind == 7)
        writeSimulationsChart(plot, out);
    else if (plot.kind == 8)
        writeComparisonChart(plot, out);
    else
        throw std::logic_error("Unknown plot kind " + std::to_string(plot.kind));
}

std::string barPlotType(double width) {
    // Large enough for every double: the longest "%f" text has a sign, 309 digits, the point and
    // six decimals. A width below 0.0000005 prints as 0.000000.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%f", width);
    return std::string("b(") + buffer + ")";
}

void writeSeries(std::ostream& out, std::string_view title, std::string_view type, std::string_view color,
                 const std::vector<DataPoint>& points) {
    out.put('{');
    Members members(out);
    members.string("title", title);
    members.string("type", type);
    members.string("color", color);
    members.key("points").put('[');
    for (size_t i = 0; i < points.size(); ++i) {
        if (i != 0) out.put(',');
        writePoint(out, points[i].x, points[i].y);
    }
    out << "]}";
}

void writeSimulationSeries(std::ostream& out, const SimulationJob& data) {
    out.put('[');
    // One flag spans both loops, because a variable without runs writes nothing and the indices
    // could not tell whether a series came before.
    bool first = true;
    for (size_t i = 0; i < data.variables.size(); ++i) {
        for (uint64_t j = 0; j < data.chartedRuns(data.variables[i]); ++j) {
            if (!first) out.put(',');
            first = false;
            const PlotSeriesHeader header = plotSeriesHeader(data, i, j);
            writeSeries(out, header.title, header.type, header.color, *header.points);
        }
    }
    out.put(']');
}

// Converts hue and saturation to RGB at full brightness. Run 2 of 5 has saturation 1 - 0.07 * 2 =
// 0.86; variable 1 of 3 has hue 120, which for run 0 gives pure green, 0x00ff00.
uint32_t plotColour(uint64_t runs, uint64_t variables, uint64_t run, uint64_t variable) {
    // Single precision throughout, so that the shades are the ones clients have always been shown.
    float s = 1.0f - (0.35f / float(runs)) * float(run);
    // fmax and fmin drop a NaN operand, so zero runs give saturation 0 and thereby white.
    s = std::fmin(1.0f, std::fmax(0.0f, s));
    const float h = (360.0f / float(variables)) * float(variable);
    constexpr uint32_t white = 0xffffff;
    // Written as a negation so that NaN, from zero variables, is caught too, before the conversion
    // to int below. Hue 360 itself passes and ends in the default case.
    if (!(h <= 360.0f)) return white;
    const float sector = std::floor(h / 60.0f);
    const float f = h / 60.0f - sector;
    const auto level = [](float v) { return uint32_t(std::lround(v * 255.0f)); };
    // The channels that are not at 255: p is the lowest level, q falls and t rises within a
    // sector. Hue 90 at saturation 1 has f = 0.5, so q is 128 and the colour 0x80ff00.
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
    // The mask drops bits above the 24 of the colour, which keeps the text at six digits; 255
    // gives "0000ff".
    std::snprintf(text, sizeof text, "%06x", colour & 0xffffffu);
    return text;
}

// The returned points are borrowed from `data`, so the header may be used only while the
// simulation lives and its runs are not moved. An index out of range throws std::out_of_range, for
// the variable through at().
PlotSeriesHeader plotSeriesHeader(const SimulationJob& data, size_t variable, size_t run) {
    static const std::vector<DataPoint> noPoints;
    const ObservedVariable& observed = data.variables.at(variable);
    const uint64_t runs = data.chartedRuns(observed);
    if (run >= runs) throw std::out_of_range("No run " + std::to_string(run) + " of " + observed.name);
    PlotSeriesHeader header;
    if (run == 0) header.title = observed.name;
    header.type = "l";
    header.color = "0x" + hexColour(plotColour(runs, data.variables.size(), run, variable));
    // A charted run may have no stored entry; it gets the shared empty vector, so the pointer is
    // never null and the series has an empty point list.
    header.points = run < observed.runs.size() ? &observed.runs[run].points : &noPoints;
    return header;
}
