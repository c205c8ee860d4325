// The random engine: every component that draws random numbers owns one MT19937 generator. Engines made
// one after another take consecutive seeds from a process-wide counter, so a run is reproducible from the
// counter's start value. Each sampling operation is the Boost distribution of the same name applied to the
// generator, so the numbers (and the generator outputs consumed) are exactly Boost's.
#pragma once

#include <boost/math/distributions/arcsine.hpp>
#include <boost/random/beta_distribution.hpp>
#include <boost/random/exponential_distribution.hpp>
#include <boost/random/gamma_distribution.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/poisson_distribution.hpp>
#include <boost/random/triangle_distribution.hpp>
#include <boost/random/uniform_01.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <boost/random/weibull_distribution.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace random_detail {
// 42 until start-up sets the calendar time; increments wrap.
inline uint32_t seedCounter = 42;
// How many times the counter was set, so that a caller can tell whether an operation set it.
inline uint64_t seedSettings = 0;

// Model text reaches these operations unchecked; outside their ranges the Boost distributions assert, loop
// forever or return garbage, so a bad parameter is refused here instead.
[[noreturn]] inline void refuse(const char* operation, const char* parameter, double value) {
    throw std::domain_error(std::string("Error in function RandomEngine::") + operation + ": " + parameter +
                            " is " + std::to_string(value) + ", outside the range the distribution accepts");
}
inline void requireFinite(const char* operation, const char* parameter, double value) {
    if (!std::isfinite(value)) refuse(operation, parameter, value);
}
inline void requirePositive(const char* operation, const char* parameter, double value) {
    if (!std::isfinite(value) || !(value > 0)) refuse(operation, parameter, value);
}
} // namespace random_detail

// The next engine made by newRandomEngine is seeded with this value.
inline void setRandomSeedCounter(uint32_t seed) {
    random_detail::seedCounter = seed;
    ++random_detail::seedSettings;
}

// The seed the next engine made by newRandomEngine takes.
inline uint32_t nextRandomSeed() {
    return random_detail::seedCounter;
}

// Grows by one each time setRandomSeedCounter sets the counter.
inline uint64_t randomSeedSettings() {
    return random_detail::seedSettings;
}

class RandomEngine {
public:
    using Generator = boost::random::mt19937;

    explicit RandomEngine(uint32_t seed) : generator_(std::make_unique<Generator>(seed)) {}

    // Reseeds by value as MT19937 prescribes.
    void seed(uint32_t value) { generator_->seed(value); }

    // The generator itself, for callers that need raw outputs.
    Generator& generator() { return *generator_; }

    double uniform01() { return boost::random::uniform_01<double>()(*generator_); }

    // [0, upper); upper must be positive and finite.
    double uniformReal(double upper) {
        random_detail::requirePositive("uniformReal", "upper", upper);
        return boost::random::uniform_real_distribution<double>(0.0, upper)(*generator_);
    }

    // [lo, hi); both finite with lo < hi and a finite width.
    double uniformRange(double lo, double hi) {
        random_detail::requireFinite("uniformRange", "lo", lo);
        random_detail::requireFinite("uniformRange", "hi", hi);
        if (!(lo < hi)) random_detail::refuse("uniformRange", "hi - lo", hi - lo);
        if (!std::isfinite(hi - lo)) random_detail::refuse("uniformRange", "hi - lo", hi - lo);
        return boost::random::uniform_real_distribution<double>(lo, hi)(*generator_);
    }

    // [lo, hi]; lo == hi answers lo without drawing.
    int32_t uniformInt(int32_t lo, int32_t hi) {
        if (hi < lo) random_detail::refuse("uniformInt", "hi - lo", double(hi) - double(lo));
        return boost::random::uniform_int_distribution<int32_t>(lo, hi)(*generator_);
    }

    uint32_t uniformIndex(uint32_t lo, uint32_t hi) {
        if (hi < lo) random_detail::refuse("uniformIndex", "hi - lo", double(hi) - double(lo));
        return boost::random::uniform_int_distribution<uint32_t>(lo, hi)(*generator_);
    }

    // [0, n]; n == 0 draws nothing, n == 4294967295 is one raw output.
    uint32_t uniformUpTo(uint32_t n) {
        return boost::random::uniform_int_distribution<uint32_t>(0, n)(*generator_);
    }

    double exponential(double rate) {
        random_detail::requirePositive("exponential", "rate", rate);
        return boost::random::exponential_distribution<double>(rate)(*generator_);
    }

    double normal(double mean, double deviation) {
        random_detail::requireFinite("normal", "mean", mean);
        // Boost accepts a zero deviation (every sample is the mean).
        if (!std::isfinite(deviation) || !(deviation >= 0))
            random_detail::refuse("normal", "deviation", deviation);
        return boost::random::normal_distribution<double>(mean, deviation)(*generator_);
    }

    double weibull(double shape, double scale) {
        random_detail::requirePositive("weibull", "shape", shape);
        random_detail::requirePositive("weibull", "scale", scale);
        return boost::random::weibull_distribution<double>(shape, scale)(*generator_);
    }

    double triangular(double lowest, double mode, double highest) {
        random_detail::requireFinite("triangular", "lowest", lowest);
        random_detail::requireFinite("triangular", "mode", mode);
        random_detail::requireFinite("triangular", "highest", highest);
        if (!(lowest <= mode)) random_detail::refuse("triangular", "mode - lowest", mode - lowest);
        if (!(mode <= highest)) random_detail::refuse("triangular", "highest - mode", highest - mode);
        if (!(lowest < highest)) random_detail::refuse("triangular", "highest - lowest", highest - lowest);
        return boost::random::triangle_distribution<double>(lowest, mode, highest)(*generator_);
    }

    // A whole number as a double. Mean 0 gives 0 after the one uniform draw that Boost's inversion makes; a
    // mean above 1e9 is refused because its samples would not fit the distribution's int result.
    double poisson(double mean) {
        if (!std::isfinite(mean) || mean < 0 || mean > 1e9) random_detail::refuse("poisson", "mean", mean);
        if (mean == 0) {
            uniform01();
            return 0.0;
        }
        return boost::random::poisson_distribution<int, double>(mean)(*generator_);
    }

    double gamma(double shape, double scale) {
        random_detail::requirePositive("gamma", "shape", shape);
        random_detail::requirePositive("gamma", "scale", scale);
        return boost::random::gamma_distribution<double>(shape, scale)(*generator_);
    }

    double beta(double alpha, double beta) {
        random_detail::requirePositive("beta", "alpha", alpha);
        random_detail::requirePositive("beta", "beta", beta);
        return boost::random::beta_distribution<double>(alpha, beta)(*generator_);
    }

    // Boost.Math checks the bounds (finite, lowest < highest) and throws its std::domain_error.
    double arcsine(double lowest, double highest) {
        boost::math::arcsine_distribution<double> distribution(lowest, highest);
        return boost::math::quantile(distribution, uniform01());
    }

private:
    std::unique_ptr<Generator> generator_;
};

// An engine seeded with the counter's value; the counter then moves on by one.
inline RandomEngine newRandomEngine() {
    return RandomEngine(random_detail::seedCounter++);
}
