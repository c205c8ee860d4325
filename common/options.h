#pragma once
// The record of every verification setting, its defaults, and how an option string (written like a
// command line) is parsed into it.
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace boost::program_options {
class options_description;
class variables_map;
} // namespace boost::program_options

struct VerificationOptions {
    int32_t stateRepresentation = 1; // 0 DBM, 1 minimal constraints, 2 bit-state hashing, 3 convex hull
    uint8_t exploration = 0;         // 0 exhaustive symbolic, 1 randomized over concrete states
    int32_t compressDiscrete = 1;    // 1 compressed integers in a hash map, 0 raw copies
    uint8_t searchOrder =
        0; // 0 breadth, 1 depth, 2 random depth, 3 optimal, 4 random optimal depth, 5 heuristic
    uint8_t backwardsOrder = 1; // games: 0 breadth first, 1 depth first
    uint8_t priorityOrder = 0;  // games: 0 automatic, 1 mixed, 2 forward first, 3 backward first, 4 alternate
    int8_t generateStrategy = 2; // -1 none, 0 some, 1 winning actions of the result, 2 of all states
    uint8_t strategyStore = 0;   // 0 federations, 1 clock difference diagrams
    int32_t learningMethod = 4; // -1 external, 0 covariance, 1 splitting, 2 regression, 3 naive, 4 Q, 5 model
    uint64_t filter = 0;        // 0 local heap, 1 sweep, 2 global heap
    uint64_t goodRuns = 200;
    uint64_t totalRuns = 500;
    uint64_t runsPerState = 100;
    uint64_t evalRuns = 100;
    uint64_t maxIterations = 30;
    uint64_t resetNoBetter = 10;
    uint64_t maxImitation = 5;
    uint64_t maxResetLearning = 3;
    double randomSearchLimit = 0.5;
    double deterministicSearchLimit = 0.5;
    uint64_t indifferenceSmoothing = 10;
    uint64_t qlearningAlpha = 2; // learning rate 1/n
    double splitUpperT = 1.75;
    double splitLowerT = 0.15;
    double splitKs = 0.25;
    double splitFilterRate = 0.02;
    double splitFilterVal = 0.99;
    double discount = 0.99;
    double indifferenceScale = 0.005;
    bool parametricComparison = true;
    double lowerDelta = 0.01;
    double upperDelta = 0.01;
    double discretization = 0.01;
    double alpha = 0.05;
    double beta = 0.05;
    double epsilon = 0.05;
    double u0 = 0.9;
    double u1 = 1.1;
    double truncationError = 0.01;
    double truncationTimeError = 0.01;
    double histogramBarWidth = 0;  // 0: automatic
    int32_t histogramBarCount = 0; // 0: automatic
    int32_t resolution = 4000;     // pixels
    std::string probabilityLog;
    double samplingTime = 0;
    bool reservedFlag1 = false;   // set by no option; copied with the record
    int32_t simulationFormat = 0; // 0 standard output, 1 comma-separated files
    int32_t randHeuristic = 0;
    uint32_t randomDepth = 262144;
    int32_t randomTimeout = 300; // seconds
    uint8_t traceKind = 0;       // 0 none, 1 some, 2 optimal
    uint8_t traceCriterion = 0;  // 1 fastest, 2 slowest, 3 shortest; 0 without an optimal trace
    uint8_t spaceReduction = 1;  // 0 none, 1 conservative, 2 aggressive, 3 extreme
    uint32_t hashTableBits = 27; // bit-state hash table of 2^n bits
    bool warnings = false;
    bool reuseStateSpace = true;
    bool gamePrune = false;
    uint8_t extrapolation = 0; // 0 automatic, 1 none, 2 difference, 3 location based, 4 lower/upper
    std::string saveDocument;
    bool modest = false;
    bool noSummary = false;
    int32_t queryIndex = -1; // -1: all queries
    bool symbolicTrace = false;
    bool preStableTrace = false;
    bool traceToFiles = false;
    std::string tracePrefix;
    bool silenceProgress = true;
    bool summary = false;
    int32_t seed = 0; // the start time in the default record
    bool oldSyntax = false;
    std::string modelFile;
    std::string queryFile;
    bool reservedFlag2 = false;
    bool reservedFlag3 = false;
    bool reservedFlag4 = false;
    std::string fmuPath;
    std::string saveTraceFile;
    bool saveTrace = false;
    bool queryFileGiven = false;
    double testAlpha = 0; // 0 disables testing

    friend bool operator==(const VerificationOptions&, const VerificationOptions&) = default;
};

// The defaults with the start time as seed and the old-syntax switch from KAVREL_OLD_SYNTAX; built once
// when the engine starts.
const VerificationOptions& getDefaultOptions();

// Switches read from the environment: present means on, whatever the value.
bool sweeplineDisabled(); // KAVREL_DISABLE_SWEEPLINE
bool symmetryDisabled();  // KAVREL_DISABLE_SYMMETRY

// The option groups, each value bound to its field of `record`.
std::vector<boost::program_options::options_description> makeOptionGroups(VerificationOptions& record);
// The description used for parsing ("All").
boost::program_options::options_description makeAllOptions(VerificationOptions& record);

// Splits `text` like a command line, parses it into `record`, then validates and translates the values.
// Throws on the first failure, leaving the record as far as the steps got.
void parseOptionString(VerificationOptions& record, const std::string& text);
// The validation and translation after a parse.
void transferOptions(const boost::program_options::variables_map& vm, VerificationOptions& record);

// The options summary.
void writeSummary(std::ostream& out, const VerificationOptions& record);
// The help text of every visible option.
void printHelp(std::ostream& out);

// Parses (option, value) pairs as the words option1 value1 option2 value2 ...
void parseOptionPairs(VerificationOptions& record,
                      const std::vector<std::pair<std::string, std::string>>& pairs);
// The command-line front end: options plus a model file and an optional query file.
void parseCommandLine(VerificationOptions& record, int argc, char** argv);

// The options description for the client's dialog, as one XML text.
std::ostream& writeOptionsDescription(std::ostream& out, const VerificationOptions& current);
