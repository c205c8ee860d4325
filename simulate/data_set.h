#pragma once
// The sampled trajectory of one value over one run: points (x, y) in the order they were taken. Samples
// are offered one at a time and the sequence stays short while keeping its shape: a sample that repeats the
// last point is absorbed, one that continues the last segment in a straight line stretches it, samples
// within a small x window are folded, and an absorbed sample comes back as soon as the trajectory leaves
// the line.
#include <string>
#include <vector>

#include "model/position.h"

struct DataPoint {
    double x = 0;
    double y = 0;
};

// What the caller keeps of the sample it offered last for one value: whether it is represented in the data
// set, and the sample itself. A run starts with `stored` true; after each offer the caller sets it to the
// offer's answer and x, y to the point offered.
struct LastSample {
    bool stored = true;
    double x = 0;
    double y = 0;
};

struct DataSet {
    std::vector<DataPoint> points;

    // Offers (x, y) with the fold window `window` (0 or more); true when the sample is represented in the
    // data set afterwards, false when it was absorbed. A y that is not a finite number is refused with
    // CannotEvaluateExpression "Overflow on observed variable: " and the name, at `position`; the data set
    // is then unchanged.
    bool addPoint(double x, double y, double window, const LastSample& last, const std::string& name,
                  const ZOLT::position_t& position);
};
