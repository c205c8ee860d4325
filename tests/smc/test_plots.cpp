// The charts of statistical results: their members and series, computed from the stored counts while they
// are written.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "smc/histogram.h"
#include "smc/plots.h"
#include "smc/statistics.h"

namespace {

// A chart's members in the stream's default number format, inside braces.
std::string chart(const PlotRecord& plot, bool protocolFormat = false) {
    // The default stream format prints six significant digits, the same as point() does, so
    // expected texts can be built from plain doubles. writePlotRecord emits only the members, so
    // the braces here complete the object, and a record with nothing to draw gives "{}".
    std::ostringstream out;
    // The format has to be set before the record is written, because the numbers take whatever
    // format the stream has at that moment.
    if (protocolFormat) {
        out.setf(std::ios::scientific, std::ios::floatfield);
        out.precision(18);
    }
    out << '{';
    writePlotRecord(plot, out);
    out << '}';
    return out.str();
}

// Builds a record for the kinds that draw from a histogram, 0 to 6 in these tests. The record
// shares the data instead of copying it, so a test can alter the counts and chart them again.
// Alpha and epsilon must equal the values given to describeSample and the Clopper-Pearson
// functions in the expected texts.
PlotRecord histogramChart(int32_t kind, std::shared_ptr<FrequencyData> data, double alpha = 0.05) {
    PlotRecord plot;
    plot.kind = kind;
    plot.frequency = std::move(data);
    plot.alpha = alpha;
    plot.epsilon = 0.05;
    return plot;
}

// 4 runs, values 0, 0, 1 (and one run without a value) in 2 integer buckets of width 1.
std::shared_ptr<FrequencyData> small() {
    auto data = std::make_shared<FrequencyData>();
    // Three values out of four runs: the bucket counts add up to 3 while probabilities are taken
    // over 4, so a cumulative line ends at 0.75 and not at 1.
    buildHistogram(*data, false, 0, 0, {0, 0, 1}, 4, "steps");
    return data;
}

// The points arrive already joined by commas, and an empty string gives an empty array. Nothing is
// escaped, so titles must not contain quotes.
std::string series(const std::string& title, const std::string& type, const std::string& color,
                   const std::string& points) {
    return R"({"title":")" + title + R"(","type":")" + type + R"(","color":")" + color + R"(","points":[)" +
           points + "]}";
}

// Uses the default number format, so 1.0 / 3 becomes 0.333333. It matches only charts made without
// protocolFormat.
std::string point(double x, double y) {
    std::ostringstream out;
    out << R"({"x":)" << x << R"(,"y":)" << y << "}";
    return out.str();
}

TEST(Plots, HistogramCharts) {
    const auto data = small();
    ASSERT_EQ(data->width, 1);
    ASSERT_EQ(data->buckets, (std::vector<double>{2, 1}));
    // Taken from the library itself, so this test checks where the comments land in the chart, not
    // their wording.
    const std::string comments = describeSample(*data, 0.05, 0.05);
    // The mean is over the three values, (0 + 0 + 1) / 3; the run without a value does not count
    // here.
    const double mean = 1.0 / 3;
    // The average is a vertical line at the mean, from 0 up to the highest y of the chart's other
    // series: 2 for counts, 0.75 for the cumulative line, hi(2) where upper limits are drawn.
    const auto average = [&](double height) {
        return series("average", "pl", "0x00DD00", point(mean, 0) + "," + point(mean, height));
    };
    // Limits for k successes in 4 runs, again counting the run without a value.
    const auto lo = [](uint64_t k) { return clopperPearsonLower(4, k, 0.05); };
    const auto hi = [](uint64_t k) { return clopperPearsonUpper(4, k, 0.05); };
    const auto head = [](const std::string& title, const std::string& ylabel) {
        return R"({"title":")" + title + R"(","xlabel":"steps","ylabel":")" + ylabel + R"(","data":[)";
    };
    const auto tail = "]," + std::string(R"("comments":")") + comments + "\"}";
    struct Case {
        int32_t kind;
        std::string expected;
    };
    // Bars sit at each bucket's left edge, while cumulative points sit at the edges between
    // buckets, so two buckets need three points: 0 at x = 0, 2/4 at x = 1 and 3/4 at x = 2. The
    // upper limit at x = 0 is hi(0), which is above 0 even though no run has been counted yet.
    // Kinds 5 and 6 repeat the numbers of kinds 4 and 3 because dividing by a width of 1 changes
    // nothing; SeriesValues covers another width.
    const Case cases[] = {
        {0, head("Frequency Histogram", "count") +
                series("count", "b(1.000000)", "0x0000FF", point(0, 2) + "," + point(1, 1)) + "," +
                average(2) + tail},
        {1,
         head("Cumulative Probability Distribution", "probability") +
             series("cumulative", "l", "0x000000", point(0, 0) + "," + point(1, 0.5) + "," + point(2, 0.75)) +
             "," + average(0.75) + tail},
        {2,
         head("Cumulative Probability Confidence Intervals", "probability") +
             series("upper limit", "k", "0x0000DD",
                    point(0, hi(0)) + "," + point(1, hi(2)) + "," + point(2, hi(3))) +
             "," +
             series("lower limit", "k", "0xDD0000",
                    point(0, 0) + "," + point(1, lo(2)) + "," + point(2, lo(3))) +
             "," +
             series("cumulative", "l", "0x000000", point(0, 0) + "," + point(1, 0.5) + "," + point(2, 0.75)) +
             "," + average(0.75) + tail},
        {3, head("Probability Distribution", "probability") +
                series("probability", "b(1.000000)", "0x0000FF", point(0, 0.5) + "," + point(1, 0.25)) + "," +
                average(0.5) + tail},
        {4, head("Probability Confidence Intervals", "probability") +
                series("upper limit", "b(1.000000)", "0xA0A0FF", point(0, hi(2)) + "," + point(1, hi(1))) +
                "," +
                series("lower limit", "b(1.000000)", "0x0000FF", point(0, lo(2)) + "," + point(1, lo(1))) +
                "," + average(hi(2)) + tail},
        {5, head("Probability Density Confidence Intervals", "probability density") +
                series("upper limit", "b(1.000000)", "0xA0A0FF", point(0, hi(2)) + "," + point(1, hi(1))) +
                "," +
                series("lower limit", "b(1.000000)", "0x0000FF", point(0, lo(2)) + "," + point(1, lo(1))) +
                "," + average(hi(2)) + tail},
        {6, head("Probability Density Distribution", "probability density") +
                series("density", "b(1.000000)", "0x0000FF", point(0, 0.5) + "," + point(1, 0.25)) + "," +
                average(0.5) + tail},
    };
    // All kinds read the same record, so writing one chart must leave the counts intact for the
    // next.
    for (const Case& c : cases) EXPECT_EQ(chart(histogramChart(c.kind, data)), c.expected) << c.kind;
}

TEST(Plots, SeriesValues) {
    // Width 2.5 and 4 buckets: bar types, the cumulative line's five points, limits of full and empty
    // buckets, and the density divided by the width.
    auto data = std::make_shared<FrequencyData>();
    buildHistogram(*data, true, 4, 0, {0, 0.5, 1, 10}, 6, "t");
    ASSERT_EQ(data->width, 10.0 / 3);
    data->width = 2.5; // the series read what the record holds
    // All six runs now lie in the first bucket, so the cumulative line jumps to 6/6 = 1 at x = 2.5
    // and stays there to x = 10.
    data->buckets = {6, 0, 0, 0};
    data->remaining = 0;
    const std::string cumulative = chart(histogramChart(1, data));
    EXPECT_NE(cumulative.find(series("cumulative", "l", "0x000000",
                                     point(0, 0) + "," + point(2.5, 1) + "," + point(5, 1) + "," +
                                         point(7.5, 1) + "," + point(10, 1))),
              std::string::npos)
        << cumulative;
    const std::string density = chart(histogramChart(5, data));
    // The x delimiter is needed because the text itself contains a parenthesis followed by a
    // quote, which would end a plain raw string.
    EXPECT_NE(density.find(R"x("type":"b(2.500000)")x"), std::string::npos);
    // The full bucket's upper limit is exactly 1, giving 1 / 2.5 = 0.4. An empty bucket still has
    // a positive one, 1 - 0.025^(1/6), about 0.459, or 0.184 after the division.
    EXPECT_NE(
        density.find(series("upper limit", "b(2.500000)", "0xA0A0FF",
                            point(0, 1 / 2.5) + "," + point(2.5, clopperPearsonUpper(6, 0, 0.05) / 2.5) +
                                "," + point(5, clopperPearsonUpper(6, 0, 0.05) / 2.5) + "," +
                                point(7.5, clopperPearsonUpper(6, 0, 0.05) / 2.5))),
        std::string::npos)
        << density;
    // The mirror case: empty buckets have a lower limit of 0, and the full one has 0.025^(1/6) /
    // 2.5, about 0.216.
    EXPECT_NE(density.find(series("lower limit", "b(2.500000)", "0x0000FF",
                                  point(0, clopperPearsonLower(6, 6, 0.05) / 2.5) + "," + point(2.5, 0) +
                                      "," + point(5, 0) + "," + point(7.5, 0))),
              std::string::npos)
        << density;
    EXPECT_EQ(barPlotType(2.5), "b(2.500000)");
    // Six fixed decimals cannot show a width this small, so the type reads as zero. Such a width
    // does occur: it is what a continuous sample of equal values gets.
    EXPECT_EQ(barPlotType(std::ldexp(1.0, -52)), "b(0.000000)");
}

TEST(Plots, ProtocolNumbers) {
    // Points come out as the reply writes numbers: scientific with 18 digits, Infinity and NaN as words.
    auto data = small();
    // The first bucket's x comes from min, so overwriting it puts a special value into the first
    // point while that bucket's count stays 2.
    data->min = -std::numeric_limits<double>::infinity();
    const std::string text = chart(histogramChart(0, data), true);
    EXPECT_NE(text.find(R"({"x":Infinity,"y":2.000000000000000000e+00})"), std::string::npos) << text;
    data->min = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(chart(histogramChart(0, data), true).find(R"({"x":NaN,"y":)"), std::string::npos);
}

TEST(Plots, ComparisonChart) {
    // This local hides the helper function of the same name, hence the ::series call below.
    auto series = std::make_shared<ComparisonSeries>();
    series->label = "time";
    series->values = {0, 0.5, 1};
    // Point k lies at start + k * step, giving 0, 0.5 and 1. The end, 1.5, is one step past the
    // last point and gets none.
    series->start = 0;
    series->step = 0.5;
    series->end = 1.5;
    series->count = 3;
    PlotRecord plot;
    plot.kind = 8;
    plot.comparison = series;
    // The line breaks stand in ordinary literals because a raw string would keep the backslash and
    // the n; the comments are expected to hold real line breaks.
    EXPECT_EQ(chart(plot),
              R"({"title":"Probability Comparison","xlabel":"time","ylabel":"comparison","data":[)" +
                  ::series("Probability comparison", "b", "0xA0A0A0",
                           point(0, 0) + "," + point(0.5, 0.5) + "," + point(1, 1)) +
                  R"(],"comments":"Value 0.0 means less-than is true.)"
                  "\nValue 0.5 means probabilities are indistinguishable.\nValue 1.0 means "
                  "greater-than is true.\n\"}");
}

TEST(Plots, SimulationsChart) {
    auto data = std::make_shared<SimulationJob>();
    PlotRecord plot;
    plot.kind = 7;
    plot.simulation = data;
    plot.axisTitle = "time";
    EXPECT_EQ(chart(plot), "{}") << "no observed expression";
    data->variables.resize(2);
    data->variables[0].name = "x";
    data->variables[1].name = "y";
    // Variables that exist but hold no runs count as nothing to draw, just like an empty list.
    EXPECT_EQ(chart(plot), "{}") << "the first expression has no run";
    // Each expression gets two runs, the second without points, to show that an empty run still
    // produces a series.
    data->variables[0].runs = {{{{0, 1}}}, {{}}};
    data->variables[1].runs = {{{{0, 2}, {1, 3}}}, {{}}};
    // Only an expression's first run carries its name; later runs have an empty title. Each
    // expression has its own base colour, and its second run is a lighter shade, with the zero
    // channels raised to 2d.
    EXPECT_EQ(chart(plot), R"x({"title":"Simulations (2)","xlabel":"time","ylabel":"value","data":[)x" +
                               series("x", "l", "0xff0000", point(0, 1)) + "," +
                               series("", "l", "0xff2d2d", "") + "," +
                               series("y", "l", "0x00ffff", point(0, 2) + "," + point(1, 3)) + "," +
                               series("", "l", "0x2dffff", "") + R"(],"comments":""})");
}

TEST(Plots, RemoveNaNRuns) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SimulationJob job;
    job.variables.resize(3);
    job.variables[0].name = "only NaN";
    // Its single run loses every point, so the run goes, and then the expression, which has no
    // runs left.
    job.variables[0].runs = {{{{0, nan}, {1, nan}}}};
    job.variables[1].name = "mixed";
    // Four runs for four outcomes: one loses only its NaN point, an empty one and an all-NaN one
    // are dropped, and the last stays as it is.
    job.variables[1].runs = {{{{0, 1}, {1, nan}, {2, 3}}}, {{}}, {{{0, nan}}}, {{{5, 5}}}};
    job.variables[2].name = "one good run";
    job.variables[2].runs = {{{{0, nan}}}, {{{1, 1}}}};
    removeNaNRuns(job);
    // Removal shifts the remaining expressions down but keeps their order, so "mixed" moves from
    // index 1 to 0. The size checks are assertions because the indexing after them would otherwise
    // run out of bounds.
    ASSERT_EQ(job.variables.size(), 2u);
    EXPECT_EQ(job.variables[0].name, "mixed");
    ASSERT_EQ(job.variables[0].runs.size(), 2u);
    ASSERT_EQ(job.variables[0].runs[0].points.size(), 2u);
    // The point at x = 1 had the NaN, so the one at x = 2 follows the first directly; x values are
    // not renumbered.
    EXPECT_EQ(job.variables[0].runs[0].points[1].x, 2);
    EXPECT_EQ(job.variables[0].runs[1].points[0].x, 5);
    EXPECT_EQ(job.variables[1].name, "one good run");
    ASSERT_EQ(job.variables[1].runs.size(), 1u);
    EXPECT_EQ(job.variables[1].runs[0].points[0].y, 1);
}

} // namespace
