#pragma once
// The statistical records a job holds: the simulation data of a simulate query (one data set per observed
// expression and run), the histogram of a query's sample (smc/histogram.h) and the series of a probability
// comparison. The checkers fill them; the engine session turns them into the charts of the reply.
#include "explore/job.h"
#include "runtime/expression_tree.h"
#include "simulate/data_set.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// One observed expression of a simulate query, with one data set per stored run in run order. An
// expression of the query over a dynamic template's processes stands for one record per process that
// lives during a run: instance is the process slot of such a record, -1 for the expression itself.
struct ObservedVariable {
    std::string name;
    ExpressionPtr expression;
    bool isClock = false;
    std::vector<DataSet> runs{};
    int32_t instance = 0;
    bool exited = false; // the instance's process has ended: it is sampled no more
    std::unordered_set<uint64_t> keys{};
};

class SimulationJob : public std::enable_shared_from_this<SimulationJob> {
public:
    uint64_t runs = 0;
    uint64_t acceptLimit = 0; // 0: no limit
    std::vector<ObservedVariable> variables;
    ExpressionPtr predicate; // the accepting predicate of a filtered query
    bool hasPredicate = false;
    uint64_t runsDone = 0;
    uint64_t accepted = 0;
    // The runs that the query may store, which every observed expression shows in its chart; an
    // expression's data sets grow with the runs done, so those past its own count are empty.
    uint64_t storedRuns = 0;

    // The runs that the chart of `observed` shows.
    uint64_t chartedRuns(const ObservedVariable& observed) const {
        return observed.runs.size() > storedRuns ? observed.runs.size() : storedRuns;
    }
};

// The histogram of a query's sample.
class FrequencyData : public std::enable_shared_from_this<FrequencyData> {
public:
    std::vector<double> values;
    std::string label = "values";
    bool continuous = false;
    std::vector<double> buckets;
    uint64_t runs = 0;
    uint64_t remaining = 0;
    uint64_t maxCount = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
    double width = 0;
    uint64_t count = 0;

    bool hasHistogram() const { return !buckets.empty() && width > 0; }
};

// The series of a probability comparison.
class ComparisonSeries {
public:
    std::string label = "values";
    std::vector<double> values;
    double start = 0;
    double end = 0;
    double step = 0;
    uint64_t count = 0;

    bool hasData() const { return count != 0; }
};

// Gives every new job its statistical records; called once by the engine before jobs are made.
void installStatisticalRecords();

// Drops every NaN point, then every run left without points, then every observed expression left
// without runs; the order of what stays is kept.
void removeNaNRuns(SimulationJob& job);

// One plot of a statistical result. Kinds 0 to 6 are drawn from a histogram: frequency histogram,
// cumulative probability distribution, cumulative probability confidence intervals, probability
// distribution, probability confidence intervals, probability density confidence intervals, probability
// density distribution. Kind 7 shows the simulated runs, kind 8 a probability comparison.
struct PlotRecord {
    int32_t kind = 0;
    std::shared_ptr<FrequencyData> frequency; // kinds 0 to 6
    double alpha = 0;
    double epsilon = 0;
    std::shared_ptr<SimulationJob> simulation; // kind 7
    std::string axisTitle;
    std::shared_ptr<ComparisonSeries> comparison; // kind 8
    double factor = 1.0;
};
