/*
 * Learns from the kept samples where each action was taken and scores candidates by how near a
 * point lies to those places. Training sorts a copy of the samples by action and refits one
 * component per group; prediction then only reads the components. An empty inverse is the signal
 * between fitting and measuring: it makes the distance fall back to the Euclidean form.
 */
#include "learning/covariance_cloud.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

CovarianceComponent::CovarianceComponent(uint64_t dimension)
    : mean(std::make_shared<double[]>(dimension)), n(dimension) {}

CovarianceComponent::CovarianceComponent(const CovarianceComponent& other)
    : fitted(other.fitted), inverse(other.inverse), count(other.count),
      mean(std::make_shared<double[]>(other.n)), n(other.n) {
    if (n != 0) std::memcpy(mean.get(), other.mean.get(), n * sizeof(double));
}

CovarianceComponent& CovarianceComponent::operator=(const CovarianceComponent& other) {
    // Copying into a temporary and moving from it gives this component its own mean array; copying
    // the shared_ptr would make both write to one.
    if (this != &other) *this = CovarianceComponent(other);
    return *this;
}

void CovarianceComponent::reset() {
    fitted = false;
    count = 0;
    inverse = std::vector<double>();
}

void CovarianceComponent::fit(const FilterSample* samples, uint64_t sampleCount) {
    fitted = true;
    count = sampleCount;
    // Cleared first, because the early returns below rely on an empty inverse to select the
    // Euclidean distance.
    inverse = std::vector<double>();
    if (count == 0) return;
    // A point shorter than the component's dimension reads as 0 in the coordinates it lacks.
    auto coordinate = [](const FilterSample& s, uint64_t j) {
        return j < s.point.size ? s.point.data()[j] : 0.0;
    };
    for (uint64_t j = 0; j < n; ++j) {
        double sum = 0.0;
        for (uint64_t k = 0; k < count; ++k) sum += coordinate(samples[k], j);
        mean[j] = sum / double(count);
    }
    const double m = double(n) - 1.0;
    // The covariance needs more than m(m-1)/2 samples: n = 5 gives m = 4 and a bound of 6, so 6
    // samples fit only the mean and 7 go on. A single sample stops here too, since the covariance
    // divides by count - 1.
    if (n < 2 || m * (m - 1.0) / 2.0 >= double(count) || count == 1) return;

    // Covariance of coordinates 1 to n-1, then its inverse by Gauss-Jordan elimination.
    const uint64_t d = n - 1;
    std::vector<double> a(d * d, 0.0);
    for (uint64_t k = 0; k < count; ++k)
        for (uint64_t i = 0; i < d; ++i) {
            const double xi = coordinate(samples[k], i + 1) - mean[i + 1];
            for (uint64_t j = 0; j < d; ++j)
                a[i * d + j] += xi * (coordinate(samples[k], j + 1) - mean[j + 1]);
        }
    for (double& v : a) v /= double(count - 1);
    std::vector<double> b(d * d, 0.0);
    for (uint64_t i = 0; i < d; ++i) b[i * d + i] = 1.0;
    for (uint64_t col = 0; col < d; ++col) {
        // The largest remaining entry of the column becomes the pivot, which limits rounding
        // error. b starts as the identity and takes the same row operations, so it ends as the
        // inverse.
        uint64_t p = col;
        for (uint64_t r = col + 1; r < d; ++r)
            if (std::fabs(a[r * d + col]) > std::fabs(a[p * d + col])) p = r;
        const double pivot = a[p * d + col];
        // A NaN pivot (from NaN coordinates) is as unusable as a tiny one.
        if (!(std::fabs(pivot) >= 1e-6)) return;
        if (p != col)
            for (uint64_t j = 0; j < d; ++j) {
                std::swap(a[p * d + j], a[col * d + j]);
                std::swap(b[p * d + j], b[col * d + j]);
            }
        for (uint64_t j = 0; j < d; ++j) {
            a[col * d + j] /= pivot;
            b[col * d + j] /= pivot;
        }
        for (uint64_t r = 0; r < d; ++r) {
            // Held in a local because the loop below overwrites this entry when j reaches col.
            const double f = a[r * d + col];
            if (r == col || f == 0.0) continue;
            for (uint64_t j = 0; j < d; ++j) {
                a[r * d + j] -= f * a[col * d + j];
                b[r * d + j] -= f * b[col * d + j];
            }
        }
    }
    // Stored only once every column had a usable pivot, so a half-reduced matrix is never kept.
    inverse = std::move(b);
}

double CovarianceComponent::euclidean(const double* point, uint64_t length) const {
    double e = 0.0;
    for (uint64_t i = 1; i < n && i < length; ++i) e += (point[i] - mean[i]) * (point[i] - mean[i]);
    return e > 100 ? 10.0 : std::sqrt(e);
}

double CovarianceComponent::distance(const double* point, uint64_t length) const {
    if (n < 2) return 0.0;
    if (inverse.empty()) return euclidean(point, length);
    const uint64_t d = n - 1;
    // Coordinates past the given length count as lying on the mean and add nothing.
    auto deviation = [&](uint64_t i) { return i < length ? point[i] - mean[i] : 0.0; };
    double q = 0.0;
    for (uint64_t i = 1; i < n; ++i) {
        double row = 0.0;
        for (uint64_t j = 1; j < n; ++j) row += inverse[(i - 1) * d + (j - 1)] * deviation(j);
        q += deviation(i) * row;
    }
    if (q > 100) return 10.0;
    // A negative or NaN q fails this test and takes the Euclidean distance instead.
    if (q >= 0) return std::sqrt(q);
    return euclidean(point, length);
}

double CovarianceComponent::distanceIfFitted(const double* point, uint64_t length) const {
    return count == 0 ? 100.0 : distance(point, length);
}

double CovarianceComponent::weight(const double* point, uint64_t length) const {
    if (!fitted || count == 0) return 1e-100;
    // For example, 20 samples at distance 2 weigh 20·e^-2, about 2.7, and 5 samples on the mean
    // itself weigh 5.
    return double(count) * std::exp(-distance(point, length));
}

CovarianceCloud::~CovarianceCloud() = default;

void CovarianceCloud::train(const FilterBase& filter) {
    // Without this return an empty filter would reset every component in the last loop.
    if (filter.samples().empty()) return;
    std::vector<FilterSample> copies(filter.samples());
    // Sorting puts the samples of one action side by side, as fit takes a contiguous range. It
    // also leaves the list of trained actions ascending by id, which the binary search below
    // requires.
    std::stable_sort(copies.begin(), copies.end(), [](const FilterSample& a, const FilterSample& b) {
        return ActionOrder()(a.action, b.action);
    });
    std::vector<const Edge*> trained;
    for (size_t begin = 0; begin < copies.size();) {
        size_t end = begin + 1;
        while (end < copies.size() && copies[end].action == copies[begin].action) ++end;
        const Edge* action = copies[begin].action;
        auto it = components.find(action);
        // The first point seen for an action fixes its component's dimension; later fits ignore
        // coordinates beyond it.
        if (it == components.end())
            it = components.emplace(action, CovarianceComponent(copies[begin].point.size)).first;
        it->second.fit(&copies[begin], end - begin);
        trained.push_back(action);
        begin = end;
    }
    for (auto& [action, component] : components)
        if (!std::binary_search(trained.begin(), trained.end(), action, ActionOrder())) component.reset();
}

std::pair<double, double> CovarianceCloud::predict(std::vector<ActionCandidate>& candidates, uint64_t length,
                                                   const double* point) {
    std::pair<double, double> range{std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()};
    for (ActionCandidate& c : candidates) {
        auto it = components.find(c.edge);
        // A candidate without a component keeps the value it came with, and that value still
        // counts in the range. With no candidates the range stays (+infinity, -infinity).
        if (it != components.end()) c.value = it->second.weight(point, length);
        range.first = std::min(range.first, c.value);
        range.second = std::max(range.second, c.value);
    }
    return range;
}
