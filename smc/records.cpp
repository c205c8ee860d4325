/*
 * Gives jobs their statistical records, writes a simulate query's settings into them and strips
 * NaN points from the stored runs. The writers are local to this file and reached through the hook
 * table that installStatisticalRecords fills. removeNaNRuns is called directly and edits the
 * record in place.
 */
#include "smc/records.h"

#include <algorithm>
#include <cmath>

namespace {

void createRecords(AbstractJob& job) {
    job.simulation = std::make_shared<SimulationJob>();
    job.frequency = std::make_shared<FrequencyData>();
    job.comparison = std::make_shared<ComparisonSeries>();
}

void clearObserved(SimulationJob& simulation) {
    simulation.variables.clear();
}

void setSimulation(SimulationJob& simulation, int32_t runs, ExpressionPtr goal, int32_t goalCount) {
    simulation.runs = static_cast<uint64_t>(runs);
    // Tested before the move below, which leaves goal null.
    simulation.hasPredicate = goal != nullptr;
    simulation.predicate = std::move(goal);
    // 0 means no limit: a goal with count 5 gives 5, while count -1 or a missing goal gives 0.
    simulation.acceptLimit = simulation.hasPredicate && goalCount > 0 ? static_cast<uint64_t>(goalCount) : 0;
}

void addObserved(SimulationJob& simulation, const std::string& name, ExpressionPtr expression, bool isClock) {
    ObservedVariable observed;
    observed.name = name;
    observed.expression = std::move(expression);
    observed.isClock = isClock;
    simulation.variables.push_back(std::move(observed));
}

} // namespace

void installStatisticalRecords() {
    JobRecordHooks& hooks = jobRecordHooks();
    hooks.createRecords = &createRecords;
    hooks.clearObserved = &clearObserved;
    hooks.setSimulation = &setSimulation;
    hooks.addObserved = &addObserved;
}

void removeNaNRuns(SimulationJob& job) {
    for (ObservedVariable& variable : job.variables) {
        for (DataSet& run : variable.runs)
            std::erase_if(run.points, [](const DataPoint& p) { return std::isnan(p.y); });
        std::erase_if(variable.runs, [](const DataSet& run) { return run.points.empty(); });
    }
    std::erase_if(job.variables, [](const ObservedVariable& v) { return v.runs.empty(); });
    // With 10 stored runs and 7 left, chartedRuns would still answer 10; at 0 it follows each
    // expression's own count.
    job.storedRuns = 0;
}
