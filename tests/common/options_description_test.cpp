/*
 * Checks the XML text that writeOptionsDescription produces for a set of verification options.
 * Most tests start from the default record, change it by parsing an option string or by setting
 * fields, and look for the expected piece in the output. The untouched defaults are compared with
 * a stored file as a whole, so a change to the written text or to a default has to be matched
 * there. The last test checks that the formatting state of the caller's stream has no effect.
 */
#include "common/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string description(const VerificationOptions& current) {
    std::ostringstream out;
    writeOptionsDescription(out, current);
    return out.str();
}

// Parses on top of the defaults, so options not named in the text keep their default values.
std::string afterOptions(const char* text) {
    VerificationOptions record = getDefaultOptions();
    parseOptionString(record, text);
    return description(record);
}

TEST(OptionsDescription, DefaultsMatchTheGoldenText) {
    // Binary mode keeps line endings untranslated, as the comparison is exact.
    std::ifstream file(KAVREL_FIXTURES_DIR "/common/options_description_default.xml", std::ios::binary);
    // Stops here if the file cannot be opened; otherwise the output would be compared with an
    // empty text.
    ASSERT_TRUE(file);
    std::stringstream golden;
    golden << file.rdbuf();
    EXPECT_EQ(description(getDefaultOptions()), golden.str());
}

TEST(OptionsDescription, ValuesInForce) {
    struct Case {
        const char* options;
        const char* expected; // a piece of the text
    };
    // The pieces hold default and value side by side, so a row also shows that setting an option
    // leaves its stated default alone: "-H 5" gives default 27 and value 5.
    const Case cases[] = {
        {"--diagnostic 2",
         "<option name='--diagnostic' type='choice' default='-1' value='2' display='m_option_trace'>"},
        {"--diagnostic 1",
         "<option name='--diagnostic' type='choice' default='-1' value='1' display='m_option_trace'>"},
        {"--diagnostic 0",
         "<option name='--diagnostic' type='choice' default='-1' value='0' display='m_option_trace'>"},
        {"--generate-strategy -1", "<option name='--generate-strategy' type='choice' default='2' value='-1' "
                                   "display='m_option_strategy'>"},
        {"--exploration 1",
         "<option name='--exploration' type='choice' default='1' value='1' display='m_option_exploration'>"},
        {"--search-order 3",
         "<option name='--search-order' type='choice' default='0' value='3' display='m_option_searchOrder'>"},
        {"--filter 2",
         "<option name='--filter' type='choice' default='0' value='2' display='m_option_learnFilter'>"},
        {"-H 5",
         "<option name='--hashtable-size' type='choice' default='27' value='5' display='m_option_hashSize'>"},
        {"--rand-heur 3",
         "<parameter name='--rand-heur' type='choice' default='3' value='3' display='m_option_rand_heur'>"},
        {"--alpha 0.00001", "default='0.05' value='1e-05' fracmin='1' fracmax='9'/>"},
        {"--discretization 1000000", "rangemin='1e-10' rangemax='1e6' default='0.01' value='1e+06' fracmin"},
        {"--resolution 20000.4", "rangemin='256' rangemax='20000' default='4000' value='20000'/>"},
        // Integers are written as integers, not in the general notation of doubles (1e+06, 2e+09).
        {"--good-runs 1000000", "default='200' value='1000000'/>"},
        {"--rdepth 2000000000", "default='262144' value='2000000000'/>"},
    };
    for (const auto& c : cases) {
        const std::string text = afterOptions(c.options);
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.options << "\n" << text;
    }
    // A record set directly, past what the options take: each field is still written through its own type.
    VerificationOptions wide = getDefaultOptions();
    // The largest 64-bit unsigned value: passing through a double would round it up to
    // 18446744073709551616, and a signed 64-bit type would show -1.
    wide.goodRuns = 18446744073709551615ull;
    // The largest 32-bit unsigned value, which a signed 32-bit type would show as -1.
    wide.randomDepth = 4294967295u;
    const std::string text = description(wide);
    for (const char* expected :
         {"default='200' value='18446744073709551615'/>", "default='262144' value='4294967295'/>"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST(OptionsDescription, NumbersIgnoreTheTargetStreamFormat) {
    std::ostringstream scientific;
    // Numbers inserted straight into this stream would follow these settings, so that 0.05 would
    // come out in exponent form with 18 decimals.
    scientific.setf(std::ios::scientific, std::ios::floatfield);
    scientific.precision(18);
    writeOptionsDescription(scientific, getDefaultOptions());
    EXPECT_EQ(scientific.str(), description(getDefaultOptions()));
}

} // namespace
