#pragma once
// CovarianceCloud: one Gaussian component per action, fitted to the points at which the kept samples took
// that action. An action weighs more the more samples it had and the nearer the point is to their mean, by
// the Mahalanobis distance over coordinates 1 to n-1 (coordinate 0 takes no part), or the Euclidean one
// where the covariance is under-determined or singular.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "learning/action_candidate.h"
#include "learning/filter_base.h"

class CovarianceComponent {
public:
    explicit CovarianceComponent(uint64_t dimension);
    CovarianceComponent(const CovarianceComponent& other);
    CovarianceComponent& operator=(const CovarianceComponent& other);
    CovarianceComponent(CovarianceComponent&&) = default;
    CovarianceComponent& operator=(CovarianceComponent&&) = default;

    // Fits mean and inverse covariance to the points of `count` samples.
    void fit(const FilterSample* samples, uint64_t count);
    void reset();
    // Distance of the point from the mean, at most 10.
    double distance(const double* point, uint64_t length) const;
    // The same, but 100 for a component without samples.
    double distanceIfFitted(const double* point, uint64_t length) const;
    // count · e^-distance for a fitted component with samples, else 1e-100.
    double weight(const double* point, uint64_t length) const;

    bool isFitted() const { return fitted; }
    uint64_t getCount() const { return count; }
    uint64_t getDimension() const { return n; }
    const double* getMean() const { return mean.get(); }
    // The (n-1)×(n-1) inverse row by row; empty when there is none.
    const std::vector<double>& getInverse() const { return inverse; }

private:
    double euclidean(const double* point, uint64_t length) const;

    bool fitted = false;
    std::vector<double> inverse;
    uint64_t count = 0;
    std::shared_ptr<double[]> mean;
    uint64_t n;
};

class CovarianceCloud {
public:
    virtual ~CovarianceCloud();
    CovarianceCloud() = default;
    CovarianceCloud(const CovarianceCloud&) = default;
    CovarianceCloud(CovarianceCloud&&) = default;
    CovarianceCloud& operator=(const CovarianceCloud&) = default;
    CovarianceCloud& operator=(CovarianceCloud&&) = default;

    // Refits the component of every action of the filter's samples; the others are reset (keeping means).
    virtual void train(const FilterBase& filter);
    // Writes each known action's weight at the point; the least and largest value over all candidates.
    std::pair<double, double> predict(std::vector<ActionCandidate>& candidates, uint64_t length,
                                      const double* point);

    const std::map<const Edge*, CovarianceComponent, ActionOrder>& getComponents() const {
        return components;
    }

private:
    std::map<const Edge*, CovarianceComponent, ActionOrder> components;
};
