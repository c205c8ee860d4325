/*
 * Compares an engine of random draws with Boost's mt19937 and Boost's distributions run over a
 * separately seeded reference generator. New engines take their seed from a process-wide counter
 * that goes up by one with each engine, so a test sets the counter, makes its engine and then
 * builds the reference from the same number. Agreement is checked on the values and, by comparing
 * the next raw outputs, on how much of the stream was used. The later tests pass boundary and
 * out-of-range parameters and expect exact results or std::domain_error.
 */
#include "common/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Mt = boost::random::mt19937;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The first engine of the process, made before any test touches the process-wide counter; every test
// that makes engines sets the counter first.
const uint32_t firstEngineOutput = newRandomEngine().generator()();

// The output was drawn while the globals were initialised, so the result does not depend on which
// tests run first or on where they left the counter.
TEST(RandomEngineTest, FirstEngineIsSeeded42) {
    EXPECT_EQ(firstEngineOutput, Mt(42u)());
}

TEST(RandomEngineTest, SeedCounter) {
    // The first engine gets seed 5489 and the second 5490, since making an engine uses up one
    // counter value.
    setRandomSeedCounter(5489);
    RandomEngine first = newRandomEngine();
    RandomEngine second = newRandomEngine();
    // Drops 9999 outputs, so the next one is the 10000th, the output for which the C++ standard
    // fixes a check value.
    for (int i = 1; i < 10000; ++i) first.generator()();
    EXPECT_EQ(first.generator()(), 4123659995u); // MT19937's check value for its default seed
    // The second engine must still be at the start of its own stream: the 10000 draws from the
    // first may not have moved it.
    Mt reference(5490);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(second.generator()(), reference());

    // Seed 0xffffffff goes to the first engine, and the 32-bit counter then continues at 0, which
    // is itself a valid seed.
    setRandomSeedCounter(0xffffffffu); // the increment wraps
    RandomEngine last = newRandomEngine();
    RandomEngine wrapped = newRandomEngine();
    EXPECT_EQ(last.generator()(), Mt(0xffffffffu)());
    EXPECT_EQ(wrapped.generator()(), Mt(0u)());

    // One output has already been drawn from this engine; reseeding must discard that progress and
    // start the stream of 77 from its beginning.
    wrapped.seed(77);
    EXPECT_EQ(wrapped.generator()(), Mt(77u)());
}

// Every operation against the Boost distribution over a separately seeded generator: same values, and the
// same number of generator outputs consumed (the next raw outputs agree).
TEST(RandomEngineTest, OperationsEqualBoostDistributions) {
    namespace br = boost::random;
    // Both sides return double, so one comparison serves real and integer operations alike; 32-bit
    // integers convert to double without loss.
    struct Case {
        std::string name;
        std::function<double(RandomEngine&)> ours;
        std::function<double(Mt&)> boost;
    };
    // The Boost side builds a new distribution object for each draw, so nothing a distribution
    // might keep between draws enters the comparison. Boost changes its Poisson algorithm at mean
    // 10 and its gamma algorithm at shape 1, so the paired entries cover both branches of each.
    const std::vector<Case> cases = {
        {"uniform01", [](RandomEngine& e) { return e.uniform01(); },
         [](Mt& g) { return br::uniform_01<double>()(g); }},
        {"uniformReal", [](RandomEngine& e) { return e.uniformReal(7.5); },
         [](Mt& g) { return br::uniform_real_distribution<double>(0, 7.5)(g); }},
        {"uniformRange", [](RandomEngine& e) { return e.uniformRange(-2, 3.25); },
         [](Mt& g) { return br::uniform_real_distribution<double>(-2, 3.25)(g); }},
        {"uniformInt", [](RandomEngine& e) { return e.uniformInt(-1000, 12); },
         [](Mt& g) { return br::uniform_int_distribution<int>(-1000, 12)(g); }},
        {"uniformInt wide", [](RandomEngine& e) { return e.uniformInt(INT32_MIN, INT32_MAX); },
         [](Mt& g) { return br::uniform_int_distribution<int>(INT32_MIN, INT32_MAX)(g); }},
        {"uniformIndex", [](RandomEngine& e) { return e.uniformIndex(3, 9); },
         [](Mt& g) { return br::uniform_int_distribution<unsigned>(3, 9)(g); }},
        {"uniformUpTo", [](RandomEngine& e) { return e.uniformUpTo(100000); },
         [](Mt& g) { return br::uniform_int_distribution<unsigned>(0, 100000)(g); }},
        {"exponential", [](RandomEngine& e) { return e.exponential(0.3); },
         [](Mt& g) { return br::exponential_distribution<double>(0.3)(g); }},
        {"normal", [](RandomEngine& e) { return e.normal(4, 2.5); },
         [](Mt& g) { return br::normal_distribution<double>(4, 2.5)(g); }},
        {"weibull", [](RandomEngine& e) { return e.weibull(1.5, 3); },
         [](Mt& g) { return br::weibull_distribution<double>(1.5, 3)(g); }},
        {"triangular", [](RandomEngine& e) { return e.triangular(1, 2, 5); },
         [](Mt& g) { return br::triangle_distribution<double>(1, 2, 5)(g); }},
        {"poisson small", [](RandomEngine& e) { return e.poisson(3.5); },
         [](Mt& g) { return double(br::poisson_distribution<int, double>(3.5)(g)); }},
        {"poisson large", [](RandomEngine& e) { return e.poisson(250); },
         [](Mt& g) { return double(br::poisson_distribution<int, double>(250)(g)); }},
        {"gamma below 1", [](RandomEngine& e) { return e.gamma(0.4, 2); },
         [](Mt& g) { return br::gamma_distribution<double>(0.4, 2)(g); }},
        {"gamma above 1", [](RandomEngine& e) { return e.gamma(3, 0.5); },
         [](Mt& g) { return br::gamma_distribution<double>(3, 0.5)(g); }},
        {"beta", [](RandomEngine& e) { return e.beta(2, 5); },
         [](Mt& g) { return br::beta_distribution<double>(2, 5)(g); }},
        {"arcsine", [](RandomEngine& e) { return e.arcsine(-1, 4); },
         [](Mt& g) {
             // Boost.Random has no arcsine distribution, so the expected value comes from
             // inversion: one uniform number in [0, 1) is put through the quantile function.
             return boost::math::quantile(boost::math::arcsine_distribution<double>(-1, 4),
                                          br::uniform_01<double>()(g));
         }},
    };
    for (uint32_t seed : {1u, 42u, 20261214u}) {
        for (const auto& c : cases) {
            // Setting the counter for each case starts its engine at the first output of the
            // seed's stream, in step with the new reference.
            setRandomSeedCounter(seed);
            RandomEngine engine = newRandomEngine();
            Mt reference(seed);
            for (int i = 0; i < 300; ++i) {
                const double expected = c.boost(reference);
                // The comparison is exact, without tolerance. It stops at the first difference,
                // because the two streams may be out of step from there on and later mismatches
                // would say nothing new.
                ASSERT_EQ(c.ours(engine), expected) << c.name << " seed " << seed << " draw " << i;
            }
            // Catches an operation whose last draw gave the right value but took more or fewer raw
            // outputs than Boost, which the loop alone cannot see.
            EXPECT_EQ(engine.generator()(), reference()) << c.name << " seed " << seed;
        }
    }
}

TEST(RandomEngineTest, DegenerateRangesDrawNothing) {
    setRandomSeedCounter(9);
    RandomEngine engine = newRandomEngine();
    Mt reference(9);
    EXPECT_EQ(engine.uniformIndex(12, 12), 12u);
    EXPECT_EQ(engine.uniformInt(-4, -4), -4);
    EXPECT_EQ(engine.uniformUpTo(0), 0u);
    EXPECT_EQ(engine.generator()(), reference());            // nothing consumed so far
    // The range covers all 32-bit values, so the raw output is the result itself, with no scaling
    // and no rejected draws.
    EXPECT_EQ(engine.uniformUpTo(4294967295u), reference()); // one raw output
    EXPECT_EQ(engine.generator()(), reference());
}

TEST(RandomEngineTest, PoissonGivesWholeNumbers) {
    setRandomSeedCounter(3);
    RandomEngine engine = newRandomEngine();
    // The means 9.9 and 10.0 lie on either side of the point where Boost changes its Poisson
    // algorithm; 0.0 is the smallest mean accepted.
    for (double mean : {0.0, 0.5, 9.9, 10.0, 1234.5}) {
        for (int i = 0; i < 200; ++i) {
            const double value = engine.poisson(mean);
            // A NaN fails here too, because it is unequal even to itself.
            ASSERT_EQ(value, std::floor(value)) << mean;
            ASSERT_GE(value, 0) << mean;
        }
    }
    EXPECT_EQ(engine.poisson(0), 0.0);
}

// Model text can hand any value to these operations; out of range they must throw, never loop or abort.
TEST(RandomEngineTest, BadParametersThrowDomainErrors) {
    setRandomSeedCounter(11);
    RandomEngine engine = newRandomEngine();
    struct Case {
        const char* name;
        std::function<void(RandomEngine&)> call;
        // Text that the exception's message must contain; in each case below it is the name of the
        // operation called.
        const char* mentions;
    };
    // NaN has its own cases because every ordered comparison with it is false, so a test such as
    // "low >= high" would let it through. The range from -1e308 to 1e308 has finite ends, but its
    // width of 2e308 exceeds the largest double, about 1.8e308, and becomes infinite. A Poisson
    // mean of 1e12 is far above 2147483647, the largest 32-bit int.
    const std::vector<Case> cases = {
        {"arcsine equal bounds", [](RandomEngine& e) { e.arcsine(1, 1); }, "arcsine"},
        {"arcsine reversed", [](RandomEngine& e) { e.arcsine(2, 1); }, "arcsine"},
        {"arcsine infinite", [](RandomEngine& e) { e.arcsine(0, kInf); }, "arcsine"},
        {"arcsine NaN", [](RandomEngine& e) { e.arcsine(kNaN, 1); }, "arcsine"},
        {"uniformReal negative", [](RandomEngine& e) { e.uniformReal(-1); }, "uniformReal"},
        {"uniformReal zero", [](RandomEngine& e) { e.uniformReal(0); }, "uniformReal"},
        {"uniformReal infinite", [](RandomEngine& e) { e.uniformReal(kInf); }, "uniformReal"},
        {"uniformReal NaN", [](RandomEngine& e) { e.uniformReal(kNaN); }, "uniformReal"},
        {"uniformRange empty", [](RandomEngine& e) { e.uniformRange(3, 3); }, "uniformRange"},
        {"uniformRange reversed", [](RandomEngine& e) { e.uniformRange(3, 1); }, "uniformRange"},
        {"uniformRange width overflows", [](RandomEngine& e) { e.uniformRange(-1e308, 1e308); },
         "uniformRange"},
        {"uniformRange NaN", [](RandomEngine& e) { e.uniformRange(0, kNaN); }, "uniformRange"},
        {"uniformInt reversed", [](RandomEngine& e) { e.uniformInt(2, 1); }, "uniformInt"},
        {"uniformIndex reversed", [](RandomEngine& e) { e.uniformIndex(2, 1); }, "uniformIndex"},
        {"exponential zero rate", [](RandomEngine& e) { e.exponential(0); }, "exponential"},
        {"exponential negative rate", [](RandomEngine& e) { e.exponential(-2); }, "exponential"},
        {"normal negative deviation", [](RandomEngine& e) { e.normal(1, -1); }, "normal"},
        {"normal NaN mean", [](RandomEngine& e) { e.normal(kNaN, 1); }, "normal"},
        {"weibull zero shape", [](RandomEngine& e) { e.weibull(0, 1); }, "weibull"},
        {"weibull negative scale", [](RandomEngine& e) { e.weibull(1, -1); }, "weibull"},
        {"triangular mode outside", [](RandomEngine& e) { e.triangular(5, 1, 2); }, "triangular"},
        {"triangular collapsed", [](RandomEngine& e) { e.triangular(2, 2, 2); }, "triangular"},
        {"poisson negative", [](RandomEngine& e) { e.poisson(-3); }, "poisson"},
        {"poisson NaN", [](RandomEngine& e) { e.poisson(kNaN); }, "poisson"},
        {"poisson beyond int results", [](RandomEngine& e) { e.poisson(1e12); }, "poisson"},
        {"gamma zero shape", [](RandomEngine& e) { e.gamma(0, 1); }, "gamma"},
        {"gamma negative scale", [](RandomEngine& e) { e.gamma(1, -1); }, "gamma"},
        {"beta zero alpha", [](RandomEngine& e) { e.beta(0, 1); }, "beta"},
        {"beta NaN beta", [](RandomEngine& e) { e.beta(1, kNaN); }, "beta"},
    };
    for (const auto& c : cases) {
        // Only std::domain_error is caught; an exception of another type leaves the test body and
        // GoogleTest reports it as a failure.
        try {
            c.call(engine);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::domain_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
    // Boundary values the distributions accept still work.
    EXPECT_EQ(engine.normal(2.5, 0), 2.5);
    // The mode may coincide with one end of the range; only the case with all three values equal
    // is refused above.
    EXPECT_EQ(engine.triangular(1, 1, 2) >= 1, true);
}

} // namespace
