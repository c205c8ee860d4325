#include "smc/histogram.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "smc/statistics.h"

namespace {

constexpr double epsilon2 = 2.220446049250313e-16; // 2^-52

// Halves away from zero.
double roundHalfAway(double v) {
    return std::round(v);
}

// A maximum that is a whole number gets a bucket of its own at the top.
bool isWhole(double v) {
    return std::fabs(v) >= 4503599627370496.0 || v == std::floor(v);
}

// A bucket count of a double that may be huge or undefined, limited to what a histogram may hold.
uint64_t boundedCount(double count) {
    if (!(count < static_cast<double>(kMaxHistogramBuckets))) return kMaxHistogramBuckets + 1;
    return count >= 1 ? static_cast<uint64_t>(count) : 0;
}

struct Geometry {
    uint64_t count;
    double width;
};

Geometry continuousGeometry(double r, bool whole, uint64_t countSetting, double widthSetting, size_t n) {
    if (widthSetting > 0) {
        uint64_t t = boundedCount(std::floor(r / widthSetting));
        if (t == 0) return {1, widthSetting};
        // A width so narrow that it asks for more buckets than a histogram holds is widened.
        if (t > kMaxHistogramBuckets) t = whole ? kMaxHistogramBuckets - 1 : kMaxHistogramBuckets;
        const double w = r / static_cast<double>(t);
        return whole ? Geometry{t + 1, w} : Geometry{t, w * (1 + epsilon2)};
    }
    if (countSetting > 0) {
        const uint64_t c = std::min(countSetting, kMaxHistogramBuckets);
        // One bucket for a whole maximum would divide by c - 1 = 0: it spans the sample instead.
        if (c == 1 && whole) return {1, r > 0 ? r : epsilon2};
        const double w = r / static_cast<double>(whole ? c - 1 : c);
        if (w == 0) return {1, epsilon2};
        return {c, whole ? w : w * (1 + epsilon2)};
    }
    const uint64_t c = static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    const double w = r / static_cast<double>(c);
    if (w == 0) return {1, epsilon2};
    return whole ? Geometry{c + 1, w} : Geometry{c, w * (1 + epsilon2)};
}

Geometry integerGeometry(double r, uint64_t countSetting, double widthSetting, size_t n) {
    double d;
    if (widthSetting > 0) {
        const uint64_t t = boundedCount(std::floor(r / widthSetting));
        if (t == 0) return {1, 1};
        d = r / static_cast<double>(std::min(t, kMaxHistogramBuckets));
    } else {
        const uint64_t c = countSetting > 0
                               ? std::min(countSetting, kMaxHistogramBuckets)
                               : static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<double>(n))));
        d = r / static_cast<double>(c);
        if (d == 0) return {1, 1};
    }
    double w = roundHalfAway(d);
    if (w < 1) w = 1;
    // Rounding the width down may ask for one bucket more than the limit; whole widths cover it.
    while (boundedCount(std::floor(1 + r / w)) > kMaxHistogramBuckets) w = std::floor(w * 2);
    return {boundedCount(std::floor(1 + r / w)), w};
}

} // namespace

void buildHistogram(FrequencyData& data, bool continuous, uint64_t countSetting, double widthSetting,
                    const std::vector<double>& values, uint64_t runs, const std::string& label) {
    const size_t n = values.size();
    if (n == 0) return;
    data.runs = runs;
    data.remaining = runs > n ? runs - n : 0;
    data.values = values;
    data.continuous = continuous;
    data.label = label;
    data.min = sampleMinimum(values);
    data.max = sampleMaximum(values);
    data.mean = sampleMean(values);
    const double r = data.max - data.min;
    const Geometry g = continuous ? continuousGeometry(r, isWhole(data.max), countSetting, widthSetting, n)
                                  : integerGeometry(r, countSetting, widthSetting, n);
    data.count = g.count;
    data.width = g.width;
    data.buckets.assign(g.count, 0.0);
    for (double v : values) {
        const double i = std::floor((v - data.min) / data.width);
        // Values on or past the top edge, and undefined ones, go to the last bucket.
        data.buckets[i >= 0 && i < static_cast<double>(g.count) ? static_cast<size_t>(i) : g.count - 1] += 1;
    }
    double largest = data.buckets.front();
    for (double b : data.buckets)
        if (b > largest) largest = b;
    data.maxCount = static_cast<uint64_t>(largest);
}

std::string describeSample(const FrequencyData& data, double alpha, double epsilon) {
    std::ostringstream os;
    const std::streamsize defaultPrecision = os.precision();
    os.precision(5);
    if (alpha > 0)
        os << "Parameters: \u03b1=" << alpha << ", \u03b5=" << epsilon << ", bucket width=" << data.width
           << ", bucket count=" << data.count << "\n";
    const double runs = static_cast<double>(data.runs);
    const double remaining = static_cast<double>(data.remaining);
    os << "Runs: " << data.runs << " in total, " << data.runs - data.remaining << " ("
       << 100 - remaining / runs * 100 << "%) displayed, " << data.remaining << " (" << remaining / runs * 100
       << "%) remaining\n";
    os.precision(defaultPrecision);

    const std::vector<double>& values = data.values;
    // The digits worth showing follow from the width of the mean's interval; at level 0 it has none.
    double h = std::numeric_limits<double>::infinity();
    if (alpha > 0 && !values.empty()) {
        const ProbabilityInterval ci = studentTInterval(values, alpha);
        h = (ci.upper - ci.lower) / 2;
    }
    const double m = values.empty() ? 0 : sampleMean(values);
    double p = 15;
    if (h > 0 && std::isfinite(h) && std::isfinite(m)) {
        if (std::fabs(m) > 0)
            p = roundHalfAway(std::log10(std::fabs(m)) - std::log10(h)) + 3;
        else
            p = roundHalfAway(-std::log10(h)) + 3;
    }
    // As for any text stream in general notation: 0 digits print as 1, fewer as the default 6.
    const std::streamsize digits = p < 0 ? 6 : (p < 1 ? 1 : static_cast<std::streamsize>(std::min(p, 60.0)));
    os.precision(digits);
    if (values.size() > 5) {
        os << "Span of displayed sample: [" << data.min << ", " << data.max << "]\n";
    } else {
        os << "Displayed sample set: { ";
        for (size_t i = 0; i < values.size(); ++i) os << (i == 0 ? "" : ", ") << values[i];
        os << " }\n";
    }
    if (values.size() >= 2 && alpha > 0) {
        os << "Mean estimate of displayed sample: ";
        printEstimateWithCI(studentTInterval(values, alpha), os);
    }
    return os.str();
}
