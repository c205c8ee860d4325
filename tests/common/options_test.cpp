/*
 * Checks how option strings, word pairs and command lines turn into a VerificationOptions record,
 * and which summary, help and parameter description texts are written. Table rows work alike: a
 * record starts from the defaults, a parser changes it in place, and then either its fields or the
 * text of the exception is compared with what the row expects. Fresh records keep one row from
 * affecting the next. The range test takes its limits from writeOptionsDescription instead of a
 * table, so the description and the parser are held to each other. The remaining tests cover
 * process state: standard error, exit codes and environment variables.
 */
#include "common/options.h"

#include "common/exceptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace {

// The record that every setOptions starts from.
VerificationOptions defaults() {
    // Returned by value, so a caller can change its record without altering what the next caller
    // starts from.
    return getDefaultOptions();
}

// What an option string leaves in the record, as changes to the default record. Every option string
// without -T and -s clears both switches, so the cases say so through `cleared`.
void cleared(VerificationOptions& r) {
    // Both switches are on in the default record: the row "-T -s" expects no change at all, while
    // the empty string expects both of these off.
    r.reuseStateSpace = false;
    r.silenceProgress = false;
}

// One row of the table below. A row with `error` set may leave `change` empty; a row without it
// must have a callable `change`, because calling an empty std::function throws
// std::bad_function_call.
struct Case {
    const char* text;
    std::function<void(VerificationOptions&)> change; // applied to the default record
    const char* error = nullptr;                      // what() of the failure instead
};

// Compares the whole record after each accepted string, so a field that changes without being
// named by the row also fails the test.
TEST(Options, ParseOptionString) {
    // Neighbouring rows show how values combine. A letter switch beats the number of
    // --search-order in either position: "-d --search-order 2" stores 1, and "--search-order 3 -b"
    // leaves the default. Hash table sizes run from 5 to 32, with 4 and 33 refused. Some numbers
    // are adjusted instead of refused: a resolution of 1000.5 is rounded to 1001, 10 is raised to
    // 256, and a bar width of 1e12 is cut to 1e9.
    const Case cases[] = {
        {"", cleared},
        {"-T -s", [](VerificationOptions&) {}},
        {"-Ts --modest -q -u",
         [](VerificationOptions& r) {
             // No cleared() here, because the bundled "-Ts" gives both switches. The flags
             // noSummary and summary are stored side by side and do not cancel each other.
             r.modest = true;
             r.noSummary = true;
             r.summary = true;
         }},
        {"--search-order 3 -b", cleared},
        {"-d --search-order 2", [](VerificationOptions& r) { cleared(r), r.searchOrder = 1; }},
        {"--search-order 4", [](VerificationOptions& r) { cleared(r), r.searchOrder = 4; }},
        {"--search-order 5", nullptr, "Invalid value 5 used for search order"},
        {"--diagnostic 1",
         [](VerificationOptions& r) {
             cleared(r);
             // The single number of --diagnostic is spread over two fields: 1 gives kind 2 with
             // criterion 3, and 2 gives kind 2 with criterion 1. The -t0 row changes only the
             // kind, to 1, and leaves the criterion at its default.
             r.traceKind = 2;
             r.traceCriterion = 3;
         }},
        {"--diagnostic=2 -s",
         [](VerificationOptions& r) {
             // With -s given and -T absent, only this switch goes off. Calling cleared() would
             // also expect silenceProgress to be false, and the row would fail.
             r.reuseStateSpace = false;
             r.traceKind = 2;
             r.traceCriterion = 1;
         }},
        {"-t0", [](VerificationOptions& r) { cleared(r), r.traceKind = 1; }},
        {"--diagnostic 3", nullptr, "Invalid value 3 used for diagnostic"},
        {"-H 4", nullptr, "Invalid value 4 used for hash table size"},
        {"-H 5", [](VerificationOptions& r) { cleared(r), r.hashTableBits = 5; }},
        {"-H 32", [](VerificationOptions& r) { cleared(r), r.hashTableBits = 32; }},
        {"-H 33", nullptr, "Invalid value 33 used for hash table size"},
        {"--filter 3", nullptr, "Invalid value 3 used for --filter"},
        {"--filter 2", [](VerificationOptions& r) { cleared(r), r.filter = 2; }},
        {"--test-alpha 0.6", nullptr, "Invalid value 0.600000 used for --test-alpha"},
        {"--test-alpha 0.5", [](VerificationOptions& r) { cleared(r), r.testAlpha = 0.5; }},
        {"--test-alpha nan", nullptr, "Invalid value nan used for --test-alpha"},
        {"--alpha nan", nullptr, "Invalid value nan used for --alpha"},
        {"--split-ks nan", nullptr, "Invalid value nan used for --split-ks"},
        {"--truncation-error nan", nullptr, "Invalid value nan used for --truncation-error"},
        {"--truncation-time-error nan", nullptr, "Invalid value nan used for --truncation-time-error"},
        {"--resolution 1e10", nullptr, "Invalid value 10000000000.000000 used for --resolution"},
        {"--resolution nan", nullptr, "Invalid value nan used for --resolution"},
        {"--resolution 2147483647.4", nullptr, "Invalid value 2147483647.400000 used for --resolution"},
        {"--histogram-bar-width nan", nullptr, "Invalid value nan used for --histogram-bar-width"},
        {"--sampling-time nan", nullptr, "Invalid value nan used for --sampling-time"},
        {"--sampling-time -1", nullptr, "Invalid value -1.000000 used for --sampling-time"},
        {"--sampling-time inf", nullptr, "Invalid value inf used for --sampling-time"},
        {"--sampling-time 0.5", [](VerificationOptions& r) { cleared(r), r.samplingTime = 0.5; }},
        {"-w -2", cleared},
        {"-w 1e12", [](VerificationOptions& r) { cleared(r), r.histogramBarWidth = 1e9; }},
        {"-w inf", [](VerificationOptions& r) { cleared(r), r.histogramBarWidth = 1e9; }},
        {"-w 2.5", [](VerificationOptions& r) { cleared(r), r.histogramBarWidth = 2.5; }},
        {"--histogram-bar-count -3e9", nullptr,
         "Invalid value -3000000000.000000 used for --histogram-bar-count"},
        {"--query-index -1", nullptr, "Invalid value -1 used for query-index"},
        {"--query-index 2", [](VerificationOptions& r) { cleared(r), r.queryIndex = 2; }},
        {"--generate-strategy -1", [](VerificationOptions& r) { cleared(r), r.generateStrategy = -1; }},
        {"--generate-strategy 3", nullptr, "Invalid value 3 used for strategy type"},
        {"--state-representation 7", cleared},
        {"--state-representation 0 -Z",
         [](VerificationOptions& r) { cleared(r), r.stateRepresentation = 0; }},
        {"-Z", [](VerificationOptions& r) { cleared(r), r.stateRepresentation = 2; }},
        {"-C -Z -A", [](VerificationOptions& r) { cleared(r), r.stateRepresentation = 0; }},
        {"-A", [](VerificationOptions& r) { cleared(r), r.stateRepresentation = 3; }},
        {"--state-representation 2 -T", nullptr,
         "Cannot optimize time consumption when bit-state hashing is used."},
        {"-Z -T", nullptr, "Cannot optimize time consumption when bit-state hashing is used."},
        {"--alpha 2", nullptr, "Invalid value 2.000000 used for --alpha"},
        {"--alpha -1", nullptr, "Invalid value -1.000000 used for --alpha"},
        {"-a 0.01 -B 0.02 -E 0.03 -p 0.04 -P 0.05",
         [](VerificationOptions& r) {
             cleared(r);
             // The five values all differ, so two short options stored in each other's field would
             // show up in the comparison.
             r.alpha = 0.01;
             r.beta = 0.02;
             r.epsilon = 0.03;
             r.lowerDelta = 0.04;
             r.upperDelta = 0.05;
         }},
        {"--qlearning-alpha 0", [](VerificationOptions& r) { cleared(r), r.qlearningAlpha = 1; }},
        {"--deterministic-search-limit 0.1 --random-search-limit 0.3",
         [](VerificationOptions& r) {
             cleared(r);
             r.randomSearchLimit = 0.3;
             // The deterministic limit may not lie below the random one: 0.1 is raised to 0.3, the
             // random limit given in the same string.
             r.deterministicSearchLimit = 0.3;
         }},
        {"--deterministic-search-limit 7 --random-search-limit -2",
         [](VerificationOptions& r) {
             cleared(r);
             // Each limit is first brought into 0 to 1, so -2 becomes 0 and 7 becomes 1. The
             // deterministic limit is then already the larger one and needs no raising.
             r.randomSearchLimit = 0;
             r.deterministicSearchLimit = 1;
         }},
        {"--split-upper-t 0.5 --split-ks 3 --discount 1.5",
         [](VerificationOptions& r) {
             cleared(r);
             // Clamping works in both directions here: 0.5 is raised to 1 for splitUpperT, while 3
             // and 1.5 are lowered to 1 for the other two fields.
             r.splitUpperT = 1;
             r.splitKs = 1;
             r.discount = 1;
         }},
        // Clamped to 0 or to the largest double, outside the declared ranges.
        {"--discretization -1", nullptr, "Invalid value -1.000000 used for --discretization"},
        {"--discount -0.5", nullptr, "Invalid value -0.500000 used for --discount"},
        {"--split-upper-t inf", nullptr, "Invalid value inf used for --split-upper-t"},
        {"--discretization inf", nullptr, "Invalid value inf used for --discretization"},
        {"--resolution 1000.5", [](VerificationOptions& r) { cleared(r), r.resolution = 1001; }},
        {"--resolution 10", [](VerificationOptions& r) { cleared(r), r.resolution = 256; }},
        {"--histogram-bar-count 2.5", [](VerificationOptions& r) { cleared(r), r.histogramBarCount = 3; }},
        {"--simulation-format csvx", [](VerificationOptions& r) { cleared(r), r.simulationFormat = 1; }},
        {"-O std", cleared},
        {"--simulation-format json", nullptr, "Could not recognize the output format: json"},
        {"--save-document=", nullptr,
         "the argument for option '--save-document' should follow immediately after the equal sign"},
        {"-x model.xml", [](VerificationOptions& r) { cleared(r), r.saveDocument = "model.xml"; }},
        {"--prefix 'my trace'",
         [](VerificationOptions& r) {
             cleared(r);
             // The single quotes keep the blank inside one word. Giving a prefix also switches on
             // traceToFiles and symbolicTrace, so a row with --prefix or -f has to expect three
             // changes.
             r.tracePrefix = "my trace";
             r.traceToFiles = true;
             r.symbolicTrace = true;
         }},
        {"-f my\\ \"tr\"ace",
         [](VerificationOptions& r) {
             cleared(r);
             r.tracePrefix = "my trace";
             r.traceToFiles = true;
             r.symbolicTrace = true;
         }},
        {"--prefix my\\x", nullptr, "unknown escape sequence"},
        {"--prefix my\\", nullptr, "cannot end with escape"},
        {"--help", cleared},
        {"--no-such-option 3 stray words -T -s", [](VerificationOptions&) {}},
        {"--no-such=3", cleared},
        {"--pre-symbolic",
         [](VerificationOptions& r) {
             cleared(r);
             // The longer option implies the plain symbolic trace as well, whereas -y in the next
             // row sets symbolicTrace alone.
             r.symbolicTrace = true;
             r.preStableTrace = true;
         }},
        {"-y", [](VerificationOptions& r) { cleared(r), r.symbolicTrace = true; }},
        {"-X trace.xml",
         [](VerificationOptions& r) {
             cleared(r);
             // -X stores the file name and also raises the saveTrace flag. The similar -x, a few
             // rows up, stores only its file name in saveDocument.
             r.saveTraceFile = "trace.xml";
             r.saveTrace = true;
         }},
        {"-L log.txt -G out.fmu",
         [](VerificationOptions& r) {
             cleared(r);
             // Both options store just their file name, with no flag beside it.
             r.probabilityLog = "log.txt";
             r.fmuPath = "out.fmu";
         }},
        {"-S 3 --exploration 1 --rand-heur 4 --discrete-representation 1 -n 4 --learning-method -1",
         [](VerificationOptions& r) {
             cleared(r);
             r.spaceReduction = 3;
             r.exploration = 1;
             r.randHeuristic = 4;
             // Stored the other way round from the number given: --discrete-representation 1
             // becomes 0, which writeSummary prints as "Copy integers". The other numbers in this
             // row are stored as given.
             r.compressDiscrete = 0;
             r.extrapolation = 4;
             r.learningMethod = -1;
         }},
        {"--backwards-order 0 --priority-order 4 --strategy-store 1 -W",
         [](VerificationOptions& r) {
             cleared(r);
             // Three numbers are stored as given. -W is accepted too, but the row expects no field
             // to change because of it.
             r.backwardsOrder = 0;
             r.priorityOrder = 4;
             r.strategyStore = 1;
         }},
        {"-S 4", nullptr, "Invalid value 4 used for state-space optimization"},
        {"--exploration 2", nullptr, "Invalid value 2 used for exploration"},
        {"--rand-heur -1", nullptr, "Invalid value -1 used for randomized heuristic"},
        {"--discrete-representation 2", nullptr, "Invalid value 2 used for discrete representation"},
        {"-n 5", nullptr, "Invalid value 5 used for extrapolation"},
        {"--learning-method 6", nullptr, "Invalid value 6 used for learning method"},
        {"--backwards-order 2", nullptr, "Invalid value 2 used for backward order"},
        {"--priority-order 5", nullptr, "Invalid value 5 used for ZERK search priority"},
        {"--strategy-store 2", nullptr, "Invalid value 2 used for --strategy-store"},
        {"--seed 42 --rdepth 7 --rtimeout 9 --good-runs 1000000 -c 0",
         [](VerificationOptions& r) {
             cleared(r);
             r.seed = 42;
             r.randomDepth = 7;
             r.randomTimeout = 9;
             r.goodRuns = 1000000;
             // -c takes a truth value: the word 0 is read as false, while a word such as "maybe"
             // is refused in BadValuesRaiseTheLibrarysLogicErrors.
             r.parametricComparison = false;
         }},
        {"--seed 2147483647", [](VerificationOptions& r) { cleared(r), r.seed = 2147483647; }},
        {"--split-upper 2", [](VerificationOptions& r) { cleared(r), r.splitUpperT = 2; }},
    };
    for (const auto& c : cases) {
        VerificationOptions record = defaults();
        if (c.error == nullptr) {
            // Both records start from the same defaults, so the row has to describe differences
            // only.
            VerificationOptions expected = defaults();
            c.change(expected);
            // An unexpected exception here ends the whole test, since a half-filled record is not
            // worth comparing. A mere difference in the next line is reported and the loop goes
            // on.
            ASSERT_NO_THROW(parseOptionString(record, c.text)) << c.text;
            EXPECT_TRUE(record == expected) << c.text;
        } else {
            try {
                parseOptionString(record, c.text);
                // Reached only when the parser returns normally. The failure is recorded and the
                // remaining rows still run.
                ADD_FAILURE() << c.text << ": accepted";
            } catch (const std::exception& e) {
                // The handler takes std::exception because the rows mix range errors with the
                // option library's own errors. Only the text is compared here; the exception types
                // have their own tests below.
                EXPECT_EQ(std::string(e.what()), c.error) << c.text;
            }
        }
    }
}

TEST(Options, ValuesOutsideTheDeclaredRangesAreRefused) {
    // The ranges of the options dialog, checked after the clamping: each end passes, a step past it fails
    // with the value as given. Unsigned options wrap a negative word, which is then far past the range.
    struct Case {
        // A local Case that hides the one at namespace scope. It has no expected record, since
        // these rows only ask whether a value is accepted or refused.
        const char* text;
        const char* error; // nullptr: accepted
    };
    // Messages show decimals with six places, so 1e-11 is reported as 0.000000 although it is
    // refused for lying below 1e-10. For --good-runs the word -1 wraps to 2^64 - 1 =
    // 18446744073709551615, which is the number in the message. Lower ends may be tiny but
    // positive: --alpha takes 1e-99 and refuses 0.
    const Case cases[] = {
        {"--good-runs -1", "Invalid value 18446744073709551615 used for --good-runs"},
        {"--runs-pr-state 0", "Invalid value 0 used for --runs-pr-state"},
        {"--runs-pr-state 1", nullptr},
        {"--total-runs 1000000", nullptr},
        {"--total-runs 1000001", "Invalid value 1000001 used for --total-runs"},
        {"--max-iterations 0", "Invalid value 0 used for --max-iterations"},
        {"--eval-runs 0", "Invalid value 0 used for --eval-runs"},
        {"--max-reset-learning 0", "Invalid value 0 used for --max-reset-learning"},
        {"--indifference-smoothing 2000000000", nullptr},
        {"--indifference-smoothing 2000000001", "Invalid value 2000000001 used for --indifference-smoothing"},
        {"--split-upper-t 1000001", "Invalid value 1000001.000000 used for --split-upper-t"},
        {"--split-filter-val 0", "Invalid value 0.000000 used for --split-filter-val"},
        {"--alpha 0", "Invalid value 0.000000 used for --alpha"},
        {"--alpha 1e-99 --beta 1 --epsilon 1e-99", nullptr},
        {"--alpha 1.5", "Invalid value 1.500000 used for --alpha"},
        {"--beta 1.000001", "Invalid value 1.000001 used for --beta"},
        {"--epsilon 2", "Invalid value 2.000000 used for --epsilon"},
        {"--lower-delta 1 --upper-delta 1", nullptr},
        {"--upper-delta 1.5", "Invalid value 1.500000 used for --upper-delta"},
        {"--lower-delta 1.5", "Invalid value 1.500000 used for --lower-delta"},
        {"--random-search-limit 1 --deterministic-search-limit 1", nullptr},
        {"--histogram-bar-width 1e9", nullptr},
        {"--beta 0", "Invalid value 0.000000 used for --beta"},
        {"--epsilon -0.1", "Invalid value -0.100000 used for --epsilon"},
        {"--lower-delta 0", "Invalid value 0.000000 used for --lower-delta"},
        {"--upper-delta -1", "Invalid value -1.000000 used for --upper-delta"},
        {"--u0 nan", "Invalid value nan used for --u0"},
        {"--u1 nan", "Invalid value nan used for --u1"},
        {"--u0 0", "Invalid value 0.000000 used for --u0"},
        {"--u1 1e99", nullptr},
        {"--u1 inf", "Invalid value inf used for --u1"},
        {"--histogram-bar-count 2000", nullptr},
        {"--histogram-bar-count 2001", "Invalid value 2001.000000 used for --histogram-bar-count"},
        {"--histogram-bar-count -1", "Invalid value -1.000000 used for --histogram-bar-count"},
        {"--resolution 20000", nullptr},
        {"--resolution 20001", "Invalid value 20001.000000 used for --resolution"},
        {"--discretization 1e-10", nullptr},
        {"--discretization 1e-11", "Invalid value 0.000000 used for --discretization"},
        {"--truncation-error 0 --truncation-time-error 1e6", nullptr},
        {"--truncation-error -0.5", "Invalid value -0.500000 used for --truncation-error"},
        {"--truncation-time-error 2e6", "Invalid value 2000000.000000 used for --truncation-time-error"},
        {"--rdepth 0", "Invalid value 0 used for --rdepth"},
        {"--rtimeout 0", "Invalid value 0 used for --rtimeout"},
        {"--rtimeout 2000000001", "Invalid value 2000000001 used for --rtimeout"},
    };
    for (const auto& c : cases) {
        VerificationOptions record = defaults();
        if (c.error == nullptr) {
            // An accepted row checks only that nothing is thrown; the stored value is not looked
            // at here. The first table and the range test below look at stored values.
            EXPECT_NO_THROW(parseOptionString(record, c.text)) << c.text;
            continue;
        }
        try {
            parseOptionString(record, c.text);
            ADD_FAILURE() << c.text << ": accepted";
        } catch (const OptionsException& e) {
            // EXPECT_STREQ compares the characters. A plain EXPECT_EQ on two char pointers would
            // compare addresses.
            EXPECT_STREQ(e.what(), c.error) << c.text;
        }
    }
}

// Every numeric parameter of the options dialog ends up within the range the dialog declares: both ends are
// taken, and a value a step past either end is refused or clamped into the range, never stored outside it.
// The parameters of the statistical tests are never clamped: a value past them is refused.
TEST(Options, EveryDeclaredRangeIsEnforced) {
    // For these names, being accepted past an end is itself a failure. For other names it is
    // allowed, provided the stored value was clamped into the range.
    const std::set<std::string> refusedPastTheEnds = {"--alpha", "--beta", "--epsilon", "--lower-delta",
                                                      "--upper-delta"};
    // Turns a record into the parameter description. It is used twice: on the default record to
    // learn names, types and ranges, and on a parsed record to read back what was stored.
    auto describe = [](const VerificationOptions& record) {
        std::ostringstream description;
        writeOptionsDescription(description, record);
        return description.str();
    };
    const std::string text = describe(defaults());
    auto written = [](double value) {
        char buffer[64];
        // Seventeen significant digits are enough to bring a double back unchanged, so the parser
        // receives exactly the value computed here and not one rounded back onto the end of the
        // range.
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        return std::string(buffer);
    };
    // The value of attribute `name` in the element that starts at `at`.
    auto attribute = [](const std::string& in, size_t at, const std::string& name) {
        // The 3 counts the leading blank, the equal sign and the opening quote: for "type" the
        // value starts 7 characters after the match. The leading blank keeps a name from matching
        // the tail of a longer one. The attribute must be present in the element, because the
        // search does not stop at the element's end.
        const size_t from = in.find(" " + name + "='", at) + name.size() + 3;
        return in.substr(from, in.find('\'', from) - from);
    };
    size_t parameters = 0;
    for (size_t at = text.find("<parameter "); at != std::string::npos;
         at = text.find("<parameter ", at + 1)) {
        const std::string type = attribute(text, at, "type");
        // A choice has no numeric ends to test, so it is skipped before it is counted.
        if (type == "choice") continue;
        ++parameters;
        const std::string option = attribute(text, at, "name");
        const bool decimal = type == "decimal";
        // The ends are kept as text as well as numbers, so that the next loop can hand them to the
        // parser exactly as the description spells them.
        const std::string lowest = attribute(text, at, "rangemin"), highest = attribute(text, at, "rangemax");
        const double min = std::strtod(lowest.c_str(), nullptr);
        const double max = std::strtod(highest.c_str(), nullptr);
        // Both ends belong to the range, so each must be accepted on a fresh record.
        for (const std::string& end : {lowest, highest}) {
            VerificationOptions record = defaults();
            EXPECT_NO_THROW(parseOptionString(record, option + " " + end)) << option << " " << end;
        }
        // A positive decimal minimum is halved, which stays positive and close: 1e-10 gives 5e-11.
        // Halving 0 would not leave the range, so a minimum of 0 gives -0.5 instead. Whole numbers
        // step down by 1.
        const double below = decimal ? (min > 0 ? min / 2 : min - 0.5) : min - 1;
        // Doubling gets past a large decimal maximum where adding 1 would be lost to rounding:
        // 1e99 + 1 is still 1e99 as a double. Whole numbers step by 1, as from 2000000000 to
        // 2000000001.
        const double above = decimal ? max * 2 : max + 1;
        for (double past : {below, above}) {
            VerificationOptions record = defaults();
            const std::string given = option + " " + written(past);
            try {
                parseOptionString(record, given);
                // Runs only if the parser accepted the value. From here on the value must have
                // been clamped, which is checked by describing the record again.
                EXPECT_EQ(refusedPastTheEnds.count(option), 0u) << given << ": accepted";
                const std::string after = describe(record);
                const size_t element = after.find("<parameter name='" + option + "'");
                // Ends the test if the element is not found, before the missing position is used
                // to read the value.
                ASSERT_NE(element, std::string::npos) << option;
                const double stored = std::strtod(attribute(after, element, "value").c_str(), nullptr);
                EXPECT_TRUE(stored >= min && stored <= max) << given << ": stored " << stored;
            } catch (const OptionsException& e) {
                const std::string message = e.what();
                // rfind with position 0 can match only at the start, so this is a prefix test.
                EXPECT_EQ(message.rfind("Invalid value ", 0), 0u) << given << ": " << message;
                const std::string tail = " used for " + option;
                // The length is compared first, so the subtraction that follows cannot wrap below
                // zero. The number in the middle of the message is left unchecked, because its
                // spelling depends on the type of the option.
                EXPECT_TRUE(message.size() > tail.size() &&
                            message.compare(message.size() - tail.size(), tail.size(), tail) == 0)
                    << given << ": " << message;
            }
        }
    }
    // Guards the loop itself: if the description changed its form and no element were found, the
    // checks above would pass without testing anything. Adding or removing a numeric parameter
    // means changing this count.
    EXPECT_EQ(parameters, 34u);
}

TEST(Options, BadValuesRaiseTheLibrarysLogicErrors) {
    // Unconvertible, missing and ambiguous values: the library's own texts, as standard logic errors.
    for (const char* text : {"--seed x", "--seed 2147483648", "--alpha", "--split 2", "-H -", "-c maybe"}) {
        VerificationOptions record = defaults();
        // Matches std::logic_error and the types derived from it, so the exact class is left open.
        EXPECT_THROW(parseOptionString(record, text), std::logic_error) << text;
    }
}

TEST(Options, RangeErrorsAreOptionsExceptions) {
    VerificationOptions record = defaults();
    // Checks the type that callers catch: a number out of range and an unknown format name both
    // raise OptionsException.
    EXPECT_THROW(parseOptionString(record, "--diagnostic 9"), OptionsException);
    EXPECT_THROW(parseOptionString(record, "--simulation-format json"), OptionsException);
}

TEST(Options, FailureKeepsTheStepsBefore) {
    VerificationOptions record = defaults();
    // Only the last option is bad. What was stored before the refusal stays in the record, so a
    // caller that catches the exception must not expect its old values back.
    EXPECT_THROW(parseOptionString(record, "--alpha 0.2 --diagnostic 1 --exploration 5"), OptionsException);
    EXPECT_EQ(record.alpha, 0.2);
    // --diagnostic 1 is stored as kind 2, as in the first table, which shows that this step was
    // completed before the failure.
    EXPECT_EQ(record.traceKind, 2);
    EXPECT_EQ(record.exploration, 0);
}

TEST(Options, WarningsGoToStandardError) {
    struct Case {
        const char* text;
        const char* warning;
    };
    // The warning needs both parts: --diagnostic 1 without -T, and -T with --diagnostic 0, must
    // leave standard error empty.
    const Case cases[] = {
        {"--diagnostic 1 -T", "Cannot reuse state space when trace length optimisation is used.\n"},
        {"--diagnostic 1", ""},
        {"--diagnostic 0 -T", ""},
    };
    for (const auto& c : cases) {
        VerificationOptions record = defaults();
        // GoogleTest allows one capture of standard error at a time, so each start must be paired
        // with GetCapturedStderr before the next row begins.
        testing::internal::CaptureStderr();
        parseOptionString(record, c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.text;
    }
    // The parse goes on after the warning.
    VerificationOptions record = defaults();
    testing::internal::CaptureStderr();
    parseOptionString(record, "--diagnostic 1 -T");
    // Ends the capture and drops the text, which the loop has already checked; the capture here
    // just keeps the warning out of the test output.
    testing::internal::GetCapturedStderr();
    // The warning does not undo the switch: reuse stays on beside criterion 3.
    EXPECT_TRUE(record.reuseStateSpace);
    EXPECT_EQ(record.traceCriterion, 3);
}

TEST(Options, DefaultRecord) {
    const VerificationOptions& d = getDefaultOptions();
    VerificationOptions plain;
    // These two fields may differ from those of a plain record, the seed because it follows the
    // clock. Copying them over lets the comparison cover the rest.
    plain.seed = d.seed;
    plain.oldSyntax = d.oldSyntax;
    EXPECT_TRUE(plain == d);
    const auto now = static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
    EXPECT_LE(d.seed, now);
    // The seed may be up to an hour old, as time can pass between the making of the default record
    // and this check. A seed exactly 3600 seconds old already fails.
    EXPECT_GT(d.seed, now - 3600);
    EXPECT_FALSE(d.reservedFlag1 || d.reservedFlag2 || d.reservedFlag3 || d.reservedFlag4);
}

TEST(Options, PairsParseLikeWords) {
    VerificationOptions record = defaults();
    // Words in pairs are taken as they are: "a b" needs no quotes or escapes to stay one value.
    parseOptionPairs(record, {{"--search-order", "1"}, {"--prefix", "a b"}});
    EXPECT_EQ(record.searchOrder, 1);
    EXPECT_EQ(record.tracePrefix, "a b");
    // Pairs follow the same rule as option strings: without -T the switch goes off.
    EXPECT_FALSE(record.reuseStateSpace);

    // An empty word reaches the record only through pairs; it is answered as an error.
    VerificationOptions empty = defaults();
    try {
        parseOptionPairs(empty, {{"--save-document", ""}});
        ADD_FAILURE() << "accepted";
    } catch (const OptionsException& e) {
        // The text differs from the one for "--save-document=" in an option string, where the
        // option library itself complains about the missing argument.
        EXPECT_STREQ(e.what(), "--save-document used with invalid argument.");
    }
}

TEST(Options, CommandLine) {
    struct Case {
        // Holds the program name first, as main receives it.
        std::vector<std::string> args;
        const char* model;
        const char* query;
        bool queryGiven;
    };
    // The first row shows the query file derived from the model file: models/train.xml gives
    // models/train.q, and queryFileGiven stays false. The 1 after -o belongs to the option and is
    // not taken for a file. A lone "-" is used for both files.
    const Case cases[] = {
        {{"/opt/bin/verifier", "-o", "1", "models/train.xml"}, "models/train.xml", "models/train.q", false},
        {{"verifier", "a.b.xml", "q.txt"}, "a.b.xml", "q.txt", true},
        {{"verifier", "-"}, "-", "-", false},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        // The pointers refer to the strings inside the row, which outlive the call. The cast is
        // needed because the parser takes char**, as main does.
        for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        VerificationOptions record = defaults();
        parseCommandLine(record, static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(record.modelFile, c.model);
        EXPECT_EQ(record.queryFile, c.query);
        EXPECT_EQ(record.queryFileGiven, c.queryGiven);
    }
}

TEST(OptionsDeathTest, CommandLineWithoutUsableFiles) {
    // In this style GoogleTest runs the test program again for each death test instead of
    // continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Takes the arguments by value, so that data() yields writable characters without a cast.
    auto run = [](std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        VerificationOptions record = getDefaultOptions();
        parseCommandLine(record, static_cast<int>(argv.size()), argv.data());
    };
    // parseCommandLine ends the process here, so the call has to run in a child process. The exit
    // code must be 1, and the pattern may match anywhere in what the child wrote to standard
    // error.
    EXPECT_EXIT(run({"/x/verifier", "model"}), testing::ExitedWithCode(1),
                "verifier: unrecognized file extension, can't guess the query file");
    // Three file words are too many: a model and a query are the two files a command line can
    // name.
    EXPECT_EXIT(run({"verifier", "a", "b", "c"}), testing::ExitedWithCode(1),
                "verifier: invalid number of arguments");
}

TEST(Options, Summary) {
    std::ostringstream out;
    VerificationOptions record = defaults();
    // The default seed follows the clock and is part of the summary, so it is fixed to keep the
    // expected text the same from run to run.
    record.seed = 7;
    writeSummary(out, record);
    EXPECT_EQ(out.str(), "Options for the verification:\n"
                         "  Generating no trace\n"
                         "  Search order is breadth first\n"
                         "  Using conservative space optimisation\n"
                         "  Using reuse optimisation\n"
                         "  Seed is 7\n"
                         "  State space representation uses minimal constraint systems with future testing\n"
                         "  Using HashMap + Compress integers for discrete state storage\n");

    record.traceKind = 2;
    record.traceCriterion = 1;
    // Set directly on the record, since the parser refuses 5 for --search-order, as it refuses any
    // -S number from 4 up to the 7 used below. The summary still has a text for both.
    record.searchOrder = 5;
    record.spaceReduction = 7;
    // The reuse line is left out altogether when the switch is off, so the second summary is one
    // line shorter.
    record.reuseStateSpace = false;
    record.stateRepresentation = 0;
    record.compressDiscrete = 0;
    // Empties the stream; otherwise the second summary would be appended to the first.
    out.str("");
    writeSummary(out, record);
    EXPECT_EQ(out.str(), "Options for the verification:\n"
                         "  Generating fastest trace\n"
                         "  Search order is smallest heur first\n"
                         "  Using extreme space optimisation\n"
                         "  Seed is 7\n"
                         "  State space representation uses difference bound matrices\n"
                         "  Using HashMap + Copy integers for discrete state storage\n");
}

TEST(Options, SummaryHashTableSize) {
    struct Case {
        uint32_t bits;
        const char* size;
    };
    // The table has 2^bits bits, that is 2^(bits - 3) bytes: 5 gives 4 bytes, 13 gives 1024 bytes
    // or 1 KB, and 27 gives 2^24 bytes or 16 MB. The pairs 12 and 13, and 22 and 23, sit on either
    // side of a change of unit.
    const Case cases[] = {{5, "4 bytes"}, {12, "512 bytes"}, {13, "1 KB"},  {22, "512 KB"},
                          {23, "1 MB"},   {27, "16 MB"},     {32, "512 MB"}};
    for (const auto& c : cases) {
        VerificationOptions record = defaults();
        // Selects bit state hashing, as -Z does. The summary of the default record has no line for
        // the hash table size.
        record.stateRepresentation = 2;
        record.hashTableBits = c.bits;
        std::ostringstream out;
        writeSummary(out, record);
        // Searching for both lines as one string also checks that they follow each other directly,
        // in this order.
        EXPECT_NE(out.str().find(std::string("  Hash table size for bit state hashing is ") + c.size +
                                 "\n"
                                 "  State space representation uses bit state hashing with future testing\n"),
                  std::string::npos)
            << c.bits;
    }
}

TEST(Options, Help) {
    std::ostringstream first, second;
    printHelp(first);
    printHelp(second);
    // A second call must print the same text, so printing may not leave anything behind that
    // changes later output.
    EXPECT_EQ(first.str(), second.str());
    const std::string help = first.str();
    EXPECT_EQ(help.rfind("Display:", 0), 0u);
    for (const char* part : {"--help", "--stdc-version", "General:", "Randomized Options:", "Output:",
                             "Miscellaneous:", "SMC:", "ZeRk:", "(default = 27)", "--hashtable-size"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    // The word must not reach the user, even as the heading of a group.
    EXPECT_EQ(help.find("Hidden"), std::string::npos);
    EXPECT_LT(help.find("Output:"), help.find("SMC:"));
}

} // namespace

namespace {

TEST(Options, EnvironmentSwitchesArePresenceOnly) {
    struct Case {
        const char* name;
        bool (*read)();
    };
    const Case cases[] = {{"KAVREL_DISABLE_SWEEPLINE", sweeplineDisabled},
                          {"KAVREL_DISABLE_SYMMETRY", symmetryDisabled}};
    for (const auto& c : cases) {
        // Clears whatever the surrounding environment holds, so that the first check starts from
        // an absent variable.
        unsetenv(c.name);
        EXPECT_FALSE(c.read()) << c.name;
        setenv(c.name, "", 1); // an empty value still counts
        // The answer must change within one process, so the functions cannot keep the result of
        // their first call.
        EXPECT_TRUE(c.read()) << c.name;
        // Even "0" switches the feature off, because only the presence of the variable counts.
        setenv(c.name, "0", 1);
        EXPECT_TRUE(c.read()) << c.name;
        // Leaves the variable unset, so that tests running later in this process are not affected.
        unsetenv(c.name);
    }
}

} // namespace
