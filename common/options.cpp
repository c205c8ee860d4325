/*
 * Turns option words into a VerificationOptions record and writes such a record back as a summary
 * and as an XML description for the client's dialog. A parse binds option descriptions to the
 * record's fields, lets the library store the words and write the bound fields, then runs
 * transferOptions, which clamps, checks and maps the rest. The parameter tables feed both the
 * range check and the description. Checks work on the record itself, so a parse that throws may
 * leave it partly changed. The defaults are built once and shared by reference.
 */
#include "common/options.h"

#include "common/exceptions.h"
#include "common/random.h"

#include <boost/program_options.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

namespace po = boost::program_options;

namespace {

// Just the seed and the old-syntax flag are taken from the process; the other fields keep the
// record's own initial values. The variable counts by its presence, whatever its text, and a
// change of the environment after the first call goes unnoticed.
VerificationOptions makeDefaultOptions() {
    VerificationOptions record;
    record.seed = static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
    record.oldSyntax = std::getenv("KAVREL_OLD_SYNTAX") != nullptr;
    return record;
}

// Built while the engine starts, so that the seed is the start time.
[[maybe_unused]] const VerificationOptions& startupDefaults = getDefaultOptions();

// A NaN fails both comparisons and comes back unchanged, so callers must refuse it beforehand. The
// bounds must satisfy low <= high.
template <typename T> T clamp(T value, T low, T high) {
    return value < low ? low : (value > high ? high : value);
}

constexpr double LARGEST = std::numeric_limits<double>::max();

// The buffer is sized for %f, which writes no exponent: the largest double takes 309 digits, a
// point and six decimals, 317 characters with a sign. The option's name goes into the message as
// it stands, so callers pass it with its dashes.
[[noreturn]] void refuseDouble(double value, const char* option) {
    char text[400];
    std::snprintf(text, sizeof text, "%f", value);
    throw OptionsException(std::string("Invalid value ") + text + " used for " + option);
}

// A double rounded half away from zero into an int32; NaN and values beyond int32 are refused rather than
// wrapped.
int32_t roundedInt32(double value, const char* option) {
    // 2.5 gives 3 and -2.5 gives -3. The test comes after the rounding, so 2147483647.4 still
    // fits, while 2147483647.5 becomes 2147483648 and is refused. It is written as a negated
    // conjunction because a NaN fails both comparisons and must land in the refusal; casting such
    // a value would be undefined.
    const double rounded = std::round(value);
    if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
        refuseDouble(value, option);
    return static_cast<int32_t>(rounded);
}

// A numeric parameter of the client's options dialog: its option, display key, the range the dialog
// declares (written as these literal texts) and the field it sets. The same table writes the description
// and refuses values outside the ranges, so the two cannot drift apart.
struct Parameter {
    // Held with its two dashes, as the description writes it. The range check skips them with
    // option + 2 to get the library's key, so an entry must begin with exactly two.
    const char* option;
    const char* display;
    // Texts rather than numbers, so that 1e-99 reaches the description exactly as written; the
    // range check turns them into doubles with strtod.
    const char* min;
    const char* max;
    // A pointer to member lets one table read any record, the defaults as well as the current one.
    // The alternative it holds also decides how the parameter is shown: a double field is a
    // decimal, the other three kinds are integers.
    std::variant<uint64_t VerificationOptions::*, uint32_t VerificationOptions::*,
                 int32_t VerificationOptions::*, double VerificationOptions::*>
        field;
    bool writtenUnsigned = false; // an int32 field that the description writes as uint32

    bool decimal() const { return std::holds_alternative<double VerificationOptions::*>(field); }
    // Every field type is compared as a double. The limits of the integer parameters are at most
    // 2000000000, far below 2 to the 53rd, so the rounding of a huge uint64_t cannot bring it back
    // inside its range.
    double value(const VerificationOptions& r) const {
        return std::visit([&r](auto member) { return static_cast<double>(r.*member); }, field);
    }
};

using VO = VerificationOptions;

// The order here is the order in which the description lists the parameters and in which the check
// looks for the first refusal. A range applies to the record's value even when the option was not
// given, so a default outside its range would make every parse fail. A lower end of 1e-99 shuts
// out 0 while letting in practically any positive value.
const Parameter learningParameters[] = {
    {"--good-runs", "m_option_successful_runs", "1", "1000000", &VO::goodRuns},
    {"--total-runs", "m_option_max_runs", "1", "1000000", &VO::totalRuns},
    {"--runs-pr-state", "m_option_good_runs", "1", "1000000", &VO::runsPerState},
    {"--eval-runs", "m_option_evaluate_runs", "1", "1000000", &VO::evalRuns},
    {"--max-iterations", "m_option_max_iterations", "1", "1000000", &VO::maxIterations},
    {"--max-imitation", "m_option_imitation_iterations", "1", "1000000", &VO::maxImitation},
    {"--reset-no-better", "m_option_reset_no_better", "1", "1000000", &VO::resetNoBetter},
    {"--max-reset-learning", "m_option_max_reset_learning", "1", "1000000", &VO::maxResetLearning},
    {"--qlearning-alpha", "m_option_q_learning_rate", "1", "1000000", &VO::qlearningAlpha},
    {"--split-upper-t", "m_option_learning_upper_t", "1", "1000000", &VO::splitUpperT},
    {"--split-lower-t", "m_option_learning_lower_t", "0", "1", &VO::splitLowerT},
    {"--split-ks", "m_option_learning_ks_val", "1e-99", "1", &VO::splitKs},
    {"--split-filter-rate", "m_option_filter_rate", "1e-99", "1", &VO::splitFilterRate},
    {"--split-filter-val", "m_option_filter_val", "1e-99", "1", &VO::splitFilterVal},
    {"--discount", "m_option_discount", "1e-99", "1", &VO::discount},
    {"--random-search-limit", "m_option_randlim", "0", "1", &VO::randomSearchLimit},
    {"--deterministic-search-limit", "m_option_detlim", "0", "1", &VO::deterministicSearchLimit},
    {"--indifference-scale", "m_option_indefference", "0", "1", &VO::indifferenceScale},
    {"--indifference-smoothing", "m_option_indef_smoothing", "1", "2000000000", &VO::indifferenceSmoothing},
};

// The flag on the bar count and the resolution changes only how they are written. The range check
// still reads them as signed, so a bar count of -1 lies below 0 and is refused.
const Parameter statisticalParameters[] = {
    {"--lower-delta", "m_option_delta_minus", "1e-99", "1", &VO::lowerDelta},
    {"--upper-delta", "m_option_delta_plus", "1e-99", "1", &VO::upperDelta},
    {"--alpha", "m_option_alpha", "1e-99", "1", &VO::alpha},
    {"--beta", "m_option_beta", "1e-99", "1", &VO::beta},
    {"--epsilon", "m_option_epsilon", "1e-99", "1", &VO::epsilon},
    {"--u0", "m_option_u0", "1e-99", "1e99", &VO::u0},
    {"--u1", "m_option_u1", "1e-99", "1e99", &VO::u1},
    {"--histogram-bar-width", "m_option_bucket_width", "0", "1e9", &VO::histogramBarWidth},
    {"--histogram-bar-count", "m_option_bucket_count", "0", "2000", &VO::histogramBarCount, true},
    {"--resolution", "m_option_resolution", "256", "20000", &VO::resolution, true},
    {"--discretization", "m_option_dt", "1e-10", "1e6", &VO::discretization},
    {"--truncation-error", "m_option_trunc_error", "0", "1e6", &VO::truncationError},
    {"--truncation-time-error", "m_option_trunc_time_error", "0", "1e6", &VO::truncationTimeError},
};

// After the randomized heuristic, which is a choice.
const Parameter randomizedParameters[] = {
    {"--rdepth", "m_option_rand_depth", "1", "2000000000", &VO::randomDepth},
    {"--rtimeout", "m_option_rand_timeout", "1", "2000000000", &VO::randomTimeout},
};

// The value an option was given, as the messages of refused values write it.
std::string givenValue(const po::variable_value& given) {
    // Dispatches on the type the option was declared with, which need not be the field's:
    // --resolution is read as a double but kept as an integer, so 30000 is quoted back as
    // 30000.000000. The last line takes whatever is left as int32_t, so a table option declared
    // with a further type needs its own case here, or as<> throws.
    const auto& type = given.value().type();
    if (type == typeid(double)) {
        char text[400];
        std::snprintf(text, sizeof text, "%f", given.as<double>());
        return text;
    }
    if (type == typeid(uint64_t)) return std::to_string(given.as<uint64_t>());
    if (type == typeid(uint32_t)) return std::to_string(given.as<uint32_t>());
    return std::to_string(given.as<int32_t>());
}

// Refuses the first parameter whose value in the record lies outside its declared range (a NaN too).
void checkDeclaredRanges(const po::variables_map& vm, const VerificationOptions& r) {
    // Judges the value after clamping and rounding, but quotes the word that was given when there
    // is one: --discretization -1 has become 0 by now, lies below 1e-10 and is reported as
    // -1.000000. Without the option, the record's own value is quoted.
    auto check = [&](const Parameter& p) {
        const double v = p.value(r);
        // Returns on two positive comparisons, so that a NaN, which satisfies neither, falls
        // through to the throw.
        if (v >= std::strtod(p.min, nullptr) && v <= std::strtod(p.max, nullptr)) return;
        const char* name = p.option + 2;
        const std::string text = vm.count(name) != 0 ? givenValue(vm[name]) : std::to_string(v);
        throw OptionsException("Invalid value " + text + " used for " + p.option);
    };
    for (const Parameter& p : learningParameters) check(p);
    for (const Parameter& p : statisticalParameters) check(p);
    for (const Parameter& p : randomizedParameters) check(p);
}

} // namespace

const VerificationOptions& getDefaultOptions() {
    // A function-local static is built on the first call, so other static initialisers may ask for
    // the defaults in any order and still see one record with one seed.
    static const VerificationOptions defaults = makeDefaultOptions();
    return defaults;
}

// Asks the environment at each call, unlike the old-syntax flag, which is frozen with the
// defaults. The variable's presence is enough, whatever its text; symmetryDisabled() works
// likewise.
bool sweeplineDisabled() {
    return std::getenv("KAVREL_DISABLE_SWEEPLINE") != nullptr;
}
bool symmetryDisabled() {
    return std::getenv("KAVREL_DISABLE_SYMMETRY") != nullptr;
}

// clang-format off
std::vector<po::options_description> makeOptionGroups(VerificationOptions& r) {
    // Groups are pushed in the order in which enum Group numbers them, and callers pick them by
    // that index, so a new group or a changed order must be made in both places. The options keep
    // pointers to the fields of r, which must therefore stay in place for as long as the
    // descriptions are used for parsing. Building them writes nothing to r; that happens in
    // po::notify.
    std::vector<po::options_description> groups;

    po::options_description general("General", 80, 40);
    // Shows the value the record holds now, not a fixed default. The library copies the text, so
    // this local string may go away when the function returns.
    const std::string hashHelp = "Set hash table size for bit state hashing to 2**n bits\n(default = " +
                                 std::to_string(r.hashTableBits) + ")";
    // Three kinds of declaration meet here. An option bound to a field is written by notify when
    // it is given. One declared without a field needs a check or a mapping first and is read in
    // transferOptions. A bool_switch carries a default of false, so notify writes it at every
    // parse: a switch left out sets its field to false even if an earlier parse had set it.
    general.add_options()
        ("query-index", po::value<int32_t>(),
         "Index of query to verify. If not specified, all queries are verified.")
        ("hashtable-size,H", po::value<uint32_t>(&r.hashTableBits), hashHelp.c_str())
        ("extrapolation,n", po::value<int32_t>(),
         "Select extrapolation operator (default 0):\n"
         "  0: Automatic\n  1: No extrapolation (use with care)\n  2: Difference\n  3: Location based\n"
         "  4: Lower/Upper (LU)")
        ("diagnostic,t", po::value<int32_t>(),
         "Generate diagnostic information on stderr.\n"
         "  0: Some trace\n  1: Shortest trace (disables reuse)\n  2: Fastest trace (disables reuse)")
        ("search-order,o", po::value<int32_t>(),
         "Select search order.  Only 0 and 1 for ZERK properties.\n"
         "  0: Breadth first (short-hand -b)\n  1: Depth first (short-hand -d)\n  2: Random depth first\n"
         "  3: Optimal first\n  4: Random optimal depth first\n  (3 and 4 require -t1 or -t2)")
        ("exploration", po::value<int32_t>(),
         "State space exploration (default 0):\n"
         "  0: Exhaustive (symbolic techniques)\n  1: Randomized heuristics (concrete states)")
        ("state-representation", po::value<int32_t>(),
         "Symbolic state (zone) representation (default 1):\n"
         "  0: DBM (short-hand -C)\n  1: Compact DBM\n  2: Bit-state hashing under-approximation (short-hand -Z)\n"
         "  3: Convex-hull over-approximation (short-hand -A)")
        ("discrete-representation", po::value<int32_t>(),
         "Discrete state representation:\n  0: Hashmap with compression\n  1: Hashmap with raw copy")
        ("statespace-consumption,S", po::value<int32_t>(),
         "Reduce memory space consumption (default 1):\n"
         "  0: No optimizations\n  1: Conservative\n  2: Aggressive\n  3: Extreme")
        ("reuse-statespace,T", po::bool_switch(&r.reuseStateSpace),
         "Reuse state space when several properties are examined.")
        ("modest,M", po::bool_switch(&r.modest), "activate Modest semantics for updates.")
        ("random-semantics", po::value<int32_t>(),
         "Semantics of random choices in concrete simulation:\n"
         "  0: Based on the syntactic model structure\n  1: Probability distributions defined in the model");
    groups.push_back(general);

    po::options_description randomized("Randomized Options", 80, 40);
    // The depth is read as unsigned, so the library wraps a word such as -1 to 4294967295, which
    // the declared maximum of 2000000000 then refuses. The timeout is signed, and there -1 fails
    // against the least value 1.
    randomized.add_options()
        ("rand-heur", po::value<int32_t>(),
         "Randomized heuristic (default 0):\n"
         "  0: Random enabled transition (RET, targets rare events)\n"
         "  1: Random least coverage (RLC, targets unexplored edges)\n"
         "  2: Random least coverage accumulative (RLC-A, without coverage reset)\n"
         "  3: Tokenized (experimental)\n"
         "  4: Semantic (SEM, uniform delay distribution for all delays)")
        ("rdepth", po::value<uint32_t>(&r.randomDepth), "maximum random walk depth.")
        ("rtimeout", po::value<int32_t>(&r.randomTimeout), "timeout in seconds (default: 300).");
    groups.push_back(randomized);

    po::options_description hidden("Hidden", 80, 40);
    // Flags without a value, seen only through vm.count. A name that begins with a comma has no
    // long form; the library files it under a dash and the letter, hence the lookups of -b and -d
    // in transferOptions.
    hidden.add_options()
        ("convex-hull,A", "Use convex-hull approximation.")
        ("disable-memory-reduction,C", "Disable most memory reduction techniques.")
        ("bit-state-hashing,Z", "Use bit-state hashing")
        (",b", "Breadth first search")
        (",d", "Depth first search");
    groups.push_back(hidden);

    po::options_description zerk("ZeRk", 80, 40);
    // The choices are read as plain int32_t and checked one by one in transferOptions, while the
    // numbers bound to fields are checked against learningParameters. The filter stands between
    // the two: it is bound directly, yet has a check of its own against 2.
    zerk.add_options()
        ("backwards-order", po::value<int32_t>(),
         "Backward search order:\n  0: Breadth first\n  1: Depth first (default)")
        ("priority-order", po::value<int32_t>(),
         "Search priority:\n"
         "  0: Automatic (default; reachability = -o0O1F3, safety = -o0O0F2)\n"
         "  1: Mixed search (one queue)\n  2: Forward first\n  3: Backward first\n"
         "  4: Alternate forward/backward")
        ("strategy-store", po::value<int32_t>(),
         "Store (ZERK) strategies using:\n  0: Federations\n  1: CDDs (default)")
        ("generate-strategy", po::value<int32_t>(),
         "Generate strategies (ZERK):\n"
         "  0: Some strategy\n"
         "  1: All winning actions of the current result (the search ends as soon as the initial state is "
         "known to be losing or winning)\n"
         "  2: All winning actions of all the states (explore them all)\n"
         "  1 and 2 not for E<> control or time-optimal properties")
        ("learning-method", po::value<int32_t>(),
         "Learning method used for ZERK-SMC:\n"
         "  -1: External learning (experimental)\n  0: Covariance matrix\n  1: Splitting\n"
         "  2: Logistic regression\n  3: Naive\n  4: Q-learning\n  5: Model-learning")
        ("good-runs", po::value<uint64_t>(&r.goodRuns), "Use <number> good runs for each learning")
        ("total-runs", po::value<uint64_t>(&r.totalRuns), "Number of total runs to attempt for learning")
        ("runs-pr-state", po::value<uint64_t>(&r.runsPerState), "Number of good runs stored per discrete state")
        ("eval-runs", po::value<uint64_t>(&r.evalRuns), "Number of runs used for evaluation of strategies")
        ("max-iterations", po::value<uint64_t>(&r.maxIterations),
         "Maximal total number of iterations in the learning algorithm")
        ("max-imitation", po::value<uint64_t>(&r.maxImitation),
         "Maximal number of iterations to use for imitations")
        ("reset-no-better", po::value<uint64_t>(&r.resetNoBetter),
         "Number of iterations performed in which the strategy does not improve before resetting")
        ("max-reset-learning", po::value<uint64_t>(&r.maxResetLearning),
         "The maximum number of resets to do in the learning algorithm")
        ("filter", po::value<uint64_t>(&r.filter),
         "Filter method used for ZERK-SMC:\n  0: Local heap\n  1: Sweep\n  2: Global heap")
        ("random-search-limit", po::value<double>(&r.randomSearchLimit),
         "Percentage of runs in a batch before where fully random strategy is used for sampling (only Q and "
         "M learning)")
        ("deterministic-search-limit", po::value<double>(&r.deterministicSearchLimit),
         "Percentage of runs in a batch before pure deterministic strategy is used for sampling (only Q and "
         "M learning)")
        ("qlearning-alpha", po::value<uint64_t>(&r.qlearningAlpha), "1/n learning-rate for q-learning")
        ("split-upper-t", po::value<double>(&r.splitUpperT), "Upper limit for t-measure")
        ("split-lower-t", po::value<double>(&r.splitLowerT), "Lower limit for t-measure")
        ("split-ks", po::value<double>(&r.splitKs), "Critical value for KS-test")
        ("split-filter-rate", po::value<double>(&r.splitFilterRate), "Rate of increase for splitting filter")
        ("split-filter-val", po::value<double>(&r.splitFilterVal), "Critical value for splitting filter")
        ("discount", po::value<double>(&r.discount),
         "Discount-value used to avoid infinite positive/negative cycles when learning")
        ("indifference-smoothing", po::value<uint64_t>(&r.indifferenceSmoothing),
         "Number of previous runs to smooth indiference over")
        ("indifference-scale", po::value<double>(&r.indifferenceScale), "Multiplier of indifference");
    groups.push_back(zerk);

    po::options_description smc("SMC", 80, 40);
    // The resolution and the bar count are read as doubles although their fields are integers, so
    // that a fractional text is accepted and rounded later; for that reason they are not bound to
    // a field. One-letter names must stay unique across all the groups, capitals counting as
    // different, since the groups are parsed together.
    smc.add_options()
        ("lower-delta,p", po::value<double>(&r.lowerDelta), "lower (delta) probabilistic uncertainty.")
        ("upper-delta,P", po::value<double>(&r.upperDelta), "upper (delta) probabilistic uncertainty.")
        ("alpha,a", po::value<double>(&r.alpha), "probability of false negatives (alpha).")
        ("beta,B", po::value<double>(&r.beta), "probability of false positives (beta).")
        ("epsilon,E", po::value<double>(&r.epsilon), "probability uncertainty (epsilon).")
        ("u0,i", po::value<double>(&r.u0), "threshold u0 for comparing probabilities.")
        ("u1,j", po::value<double>(&r.u1), "threshold u1 for comparing probabilities.")
        ("histogram-bar-width,w", po::value<double>(&r.histogramBarWidth),
         "width of buckets in histogram (default: 0, automatic). Mutually exclusive with --histogram-bar-count")
        ("histogram-bar-count", po::value<double>(),
         "number of buckets in histogram (default: 0, automatic). Mutually exclusive with --histogram-bar-width")
        ("parametric-comp,c", po::value<bool>(&r.parametricComparison),
         "activate (1) or not (0) the SMC parametric comparison.")
        ("smc-coverage,V", "activate SMC coverage.")
        ("resolution,R", po::value<double>(), "simulation resolution (pixels).")
        ("discretization,D", po::value<double>(&r.discretization),
         "discretization step size (time) for hybrid systems.")
        ("truncation-error", po::value<double>(&r.truncationError),
         "bound on error estimate for adaptive step-size (minimum delta enforced by -D).")
        ("truncation-time-error", po::value<double>(&r.truncationTimeError),
         "bound on error estimate for adaptive step-size over time (minimum delta enforced by -D).")
        ("probability-log,L", po::value<std::string>(), "SMC-Log file.")
        ("sampling-time,F", po::value<double>(&r.samplingTime),
         "outputs to a file a sampling of simulations (when simulate is used).")
        ("seed,r", po::value<int32_t>(&r.seed), "Set seed for random number generator (default is current time).");
    groups.push_back(smc);

    po::options_description output("Output", 80, 40);
    // Giving --save-trace has two effects: notify stores the file name through the pointer here,
    // and transferOptions sets saveTrace because the option is present. The prefix has no pointer,
    // as it switches on further fields that are set along with it.
    output.add_options()
        ("prefix,f", po::value<std::string>(),
         "Write symbolic traces to files 'prefix-n.xtr' rather than to stderr.")
        (",W", "Disable warnings")
        ("post-symbolic,y", "Display traces symbolically (post-stable).")
        ("pre-symbolic,Y", "Display traces symbolically (pre- and post-stable).")
        ("nosummary,q", po::bool_switch(&r.noSummary), "Do not display the option summary.")
        ("save-document,x", po::value<std::string>(&r.saveDocument),
         "Save the (modified) document in XML format in the given file. If the document has been modified, "
         "an associated query file is created.")
        ("save-trace,X", po::value<std::string>(&r.saveTraceFile),
         "Save the symbolic trace in file 'prefixPropertynumber.xml'")
        ("simulation-format,O", po::value<std::string>(),
         "Destination of filtered simulation trajectories:\n"
         "  std: one trajectory per line on standard output (default)\n"
         "  csv: one trajectory per file in comma-separated values")
        ("fmu,G", po::value<std::string>(&r.fmuPath), "Generate FMU at given location");
    groups.push_back(output);

    po::options_description misc("Miscellaneous", 80, 40);
    misc.add_options()
        ("silence-progress,s", po::bool_switch(&r.silenceProgress), "Do not display the progress indicator.")
        ("summary,u", po::bool_switch(&r.summary),
         "Show verification summary at the end (incorrect for liveness properties).")
        ("test-alpha", po::value<double>(&r.testAlpha),
         "Test mode: check the results against expectations with this level of significance. Only the "
         "queries with an EXPECT comment or field are executed. Values 0.0 to 0.5; 0 (the default) disables "
         "testing.");
    groups.push_back(misc);

    return groups;
}
// clang-format on

namespace {

enum Group { GENERAL, RANDOMIZED, HIDDEN, ZERK, SMC, OUTPUT, MISC };

// Steps 3 to 5 of every parse: the words against "All", store and notify, then the transfer.
void parseWords(VerificationOptions& record, const std::vector<std::string>& words) {
    // The description must be built from the very record that is to be filled, as notify writes
    // through its pointers. Unknown options are skipped because of allow_unregistered, and words
    // that belong to no option are dropped, since nothing here reads them. An option given twice
    // makes store throw. The transfer has to follow notify because it clamps and checks the values
    // that notify has just written.
    const po::options_description all = makeAllOptions(record);
    const po::parsed_options parsed = po::command_line_parser(words).options(all).allow_unregistered().run();
    po::variables_map vm;
    po::store(parsed, vm);
    po::notify(vm);
    transferOptions(vm, record);
}

} // namespace

// Joins all seven groups, the hidden one included, so that the short forms are recognised. The
// options still point into record, which must outlive any use of the result in a parse; the local
// vector need not, as the library shares the option objects with the description they are added
// to.
po::options_description makeAllOptions(VerificationOptions& record) {
    const auto groups = makeOptionGroups(record);
    po::options_description all("All");
    for (Group g : {GENERAL, RANDOMIZED, SMC, ZERK, OUTPUT, MISC, HIDDEN}) all.add(groups[g]);
    return all;
}

void parseOptionString(VerificationOptions& record, const std::string& text) {
    // Blanks and tabs separate words, either kind of quote keeps them together, and a backslash
    // escapes a quote or another backslash. Thus -f "my run" gives the two words -f and my run.
    parseWords(record, po::split_unix(text, " \t", "'\"", "\\"));
}

void transferOptions(const po::variables_map& vm, VerificationOptions& r) {
    // Also true for an option that merely has a default, which the library counts as present. The
    // switches are therefore read from the record and not asked for here.
    auto given = [&vm](const char* name) { return vm.count(name) != 0; };
    // as<> must name exactly the type the option was declared with and throws for another, so an
    // option that stops being po::value<int32_t> needs a change here too. Call it only after
    // given() has said yes.
    auto intValue = [&vm](const char* name) { return vm[name].as<int32_t>(); };

    // 1. Clamping of the values written by notify. A NaN would pass every comparison: refused. The parameters
    // of the statistical tests (alpha, beta, epsilon, the deltas) are not clamped: a value past their
    // declared range would silently change what a test guarantees, so the range check (31) refuses it.
    const std::pair<double, const char*> clamped[] = {
        {r.discretization, "--discretization"},
        {r.truncationError, "--truncation-error"},
        {r.truncationTimeError, "--truncation-time-error"},
        {r.lowerDelta, "--lower-delta"},
        {r.upperDelta, "--upper-delta"},
        {r.alpha, "--alpha"},
        {r.beta, "--beta"},
        {r.epsilon, "--epsilon"},
        {r.randomSearchLimit, "--random-search-limit"},
        {r.deterministicSearchLimit, "--deterministic-search-limit"},
        {r.splitUpperT, "--split-upper-t"},
        {r.splitLowerT, "--split-lower-t"},
        {r.splitKs, "--split-ks"},
        {r.splitFilterRate, "--split-filter-rate"},
        {r.splitFilterVal, "--split-filter-val"},
        {r.discount, "--discount"},
        {r.indifferenceScale, "--indifference-scale"},
        {r.histogramBarWidth, "--histogram-bar-width"},
    };
    // Works on copies taken before any clamping, so the message shows the value as it was stored.
    for (const auto& [value, option] : clamped)
        if (std::isnan(value)) refuseDouble(value, option);
    // The period of a grid walked from 0 to each sample: a negative or infinite one would never end it.
    if (!(r.samplingTime >= 0 && r.samplingTime <= LARGEST)) refuseDouble(r.samplingTime, "--sampling-time");
    // Clamping alone does not make a step acceptable: 0, or a negative one raised to 0, is still
    // below the declared 1e-10 and is refused in step 31, as is anything above 1e6.
    r.discretization = clamp(r.discretization, 0.0, LARGEST);
    // 0 is automatic; a width beyond 1e9 draws nothing more than 1e9 does.
    r.histogramBarWidth = clamp(r.histogramBarWidth, 0.0, 1e9);
    // The random limit goes first because the other one is measured against it; afterwards 0 <=
    // random <= deterministic <= 1 holds. With 0.6 and 0.3 the second is raised to 0.6, with 0.6
    // and 5 it is cut to 1, and with 7 and 2 both end at 1.
    r.randomSearchLimit = clamp(r.randomSearchLimit, 0.0, 1.0);
    if (r.deterministicSearchLimit < r.randomSearchLimit) {
        r.deterministicSearchLimit = r.randomSearchLimit;
    } else if (r.deterministicSearchLimit > 1) {
        r.deterministicSearchLimit = 1;
    }
    // The value is the n of a rate 1/n, so 0 would give no rate. It is raised to the least
    // declared value, whereas a 0 for --good-runs is left alone and refused in step 31.
    if (r.qlearningAlpha == 0) r.qlearningAlpha = 1;
    // Just the lower end is mended here: 0.5 becomes 1, while 5000000 stays and is refused later,
    // because the declared range ends at 1000000.
    r.splitUpperT = clamp(r.splitUpperT, 1.0, LARGEST);
    // Values above 1 are cut to 1. A negative one becomes 0, which --split-lower-t and
    // --indifference-scale accept, while the other four ranges begin at 1e-99 and have it refused
    // by the range check.
    for (double* share : {&r.splitLowerT, &r.splitKs, &r.splitFilterRate, &r.splitFilterVal, &r.discount,
                          &r.indifferenceScale}) {
        *share = clamp(*share, 0.0, 1.0);
    }

    // 2.
    if (given("query-index")) {
        const int32_t index = intValue("query-index");
        if (index < 0) throw OptionsException("query-index", index);
        r.queryIndex = index;
    }
    // 3.
    if (r.hashTableBits < 5 || r.hashTableBits > 32) {
        // The same bounds keep the shifts in writeSummary valid: for 5 to 32 bits, n - 3 is at
        // least 2 there and n - 23 at most 9.
        throw OptionsException("Invalid value " + std::to_string(r.hashTableBits) +
                               " used for hash table size");
    }
    // 4.
    if (given("statespace-consumption")) {
        const int32_t value = intValue("statespace-consumption");
        // The bounds are tested on the int32_t, before the cast to eight bits; after it, 256 would
        // pass as 0. The other settings with such a cast keep the same order.
        if (value < 0 || value > 3) throw OptionsException("state-space optimization", value);
        r.spaceReduction = static_cast<uint8_t>(value);
    }
    // 5.
    if (given("save-trace")) r.saveTrace = true;
    // 6.
    if (given("prefix")) {
        // A prefix asks for files and for symbolic traces at once. It leaves preStableTrace alone,
        // which steps 19 and 20 set.
        r.tracePrefix = vm["prefix"].as<std::string>();
        r.traceToFiles = true;
        r.symbolicTrace = true;
    }
    // 7.
    if (given("diagnostic")) {
        // One number becomes two fields: -1 is no trace (kind 0), 0 some trace (kind 1), 1 the
        // shortest (kind 2, criterion 3) and 2 the fastest (kind 2, criterion 1). writeSummary
        // adds the two fields to pick its text and traceSetting turns them back into the number,
        // so all three places must change together.
        switch (const int32_t value = intValue("diagnostic")) {
        case -1:
            r.traceKind = 0;
            break;
        case 0:
            r.traceKind = 1;
            break;
        case 1:
            r.traceKind = 2;
            r.traceCriterion = 3;
            break;
        case 2:
            r.traceKind = 2;
            r.traceCriterion = 1;
            break;
        default:
            throw OptionsException("diagnostic", value);
        }
    }
    // 8. and 9.: doubles rounded half away from zero.
    if (given("resolution")) {
        // 1023.5 gives 1024. Small values are raised, not refused: 100 becomes 256, and so does
        // -5. The upper end has no such repair, so 30000 reaches the range check and fails against
        // 20000.
        r.resolution = roundedInt32(vm["resolution"].as<double>(), "--resolution");
        if (r.resolution < 256) r.resolution = 256;
    }
    if (given("histogram-bar-count")) {
        // Neither end is mended here: -1 and 2001 both go on to the range check, which accepts 0
        // to 2000.
        r.histogramBarCount = roundedInt32(vm["histogram-bar-count"].as<double>(), "--histogram-bar-count");
    }
    // 10.
    if (!given("state-representation")) {
        // The short forms count only when the long option is absent, and of several the first in
        // the order C, Z, A wins, whatever their order among the words. With none of them the
        // record keeps its value.
        if (given("disable-memory-reduction")) {
            r.stateRepresentation = 0;
        } else if (given("bit-state-hashing")) {
            r.stateRepresentation = 2;
        } else if (given("convex-hull")) {
            r.stateRepresentation = 3;
        }
    } else {
        const int32_t value = intValue("state-representation");
        // A number outside 0 to 3 is passed over and the earlier representation stays, unlike the
        // exploration setting below, which throws.
        if (value >= 0 && value <= 3) r.stateRepresentation = value;
    }
    // 11.
    if (given("exploration")) {
        const int32_t value = intValue("exploration");
        if (value < 0 || value > 1) throw OptionsException("exploration", value);
        r.exploration = static_cast<uint8_t>(value);
    }
    // 12.
    if (given("rand-heur")) {
        const int32_t value = intValue("rand-heur");
        if (value < 0 || value > 4) throw OptionsException("randomized heuristic", value);
        r.randHeuristic = value;
    }
    // 13.
    if (given("discrete-representation")) {
        const int32_t value = intValue("discrete-representation");
        if (value < 0 || value > 1) throw OptionsException("discrete representation", value);
        // The numbering is turned round: choice 0, the compressed map, is stored as 1, and choice
        // 1, the raw copy, as 0.
        r.compressDiscrete = value == 0 ? 1 : 0;
    }
    // 14.
    if (given("extrapolation")) {
        const int32_t value = intValue("extrapolation");
        if (value < 0 || value > 4) throw OptionsException("extrapolation", value);
        r.extrapolation = static_cast<uint8_t>(value);
    }
    // 15.
    if (r.reuseStateSpace && r.stateRepresentation == 2) {
        // Tested on the record after step 10 has settled the representation, so it catches
        // bit-state hashing chosen by number, by -Z or by an earlier parse into the same record.
        throw OptionsException("Cannot optimize time consumption when bit-state hashing is used.");
    }
    // 16.
    if (given("-b")) {
        // -b beats -d, and either beats --search-order, whose number is then not even checked. The
        // stored 0 or 1 is what the long option would store for the same order.
        r.searchOrder = 0;
    } else if (given("-d")) {
        r.searchOrder = 1;
    } else if (given("search-order")) {
        const int32_t value = intValue("search-order");
        if (value < 0 || value > 4) throw OptionsException("search order", value);
        r.searchOrder = static_cast<uint8_t>(value);
    }
    // 17.
    if (given("probability-log")) r.probabilityLog = vm["probability-log"].as<std::string>();
    // 18.
    if (given("learning-method")) {
        const int32_t value = intValue("learning-method");
        if (value < -1 || value > 5) throw OptionsException("learning method", value);
        r.learningMethod = value;
    }
    // 19. and 20.
    if (given("post-symbolic")) {
        // Two separate tests instead of an else: when both options are given, the second one wins
        // and preStableTrace ends up true.
        r.symbolicTrace = true;
        r.preStableTrace = false;
    }
    if (given("pre-symbolic")) {
        r.symbolicTrace = true;
        r.preStableTrace = true;
    }
    // 21.
    if (given("backwards-order")) {
        const int32_t value = intValue("backwards-order");
        if (value < 0 || value > 1) throw OptionsException("backward order", value);
        r.backwardsOrder = static_cast<uint8_t>(value);
    }
    // 22.
    if (given("generate-strategy")) {
        const int32_t value = intValue("generate-strategy");
        // -1 stands for no strategy. The dialog offers it although the help text begins at 0, so
        // the cast below must go to a signed type.
        if (value < -1 || value > 2) throw OptionsException("strategy type", value);
        r.generateStrategy = static_cast<int8_t>(value);
    }
    // 23.
    if (given("priority-order")) {
        const int32_t value = intValue("priority-order");
        if (value < 0 || value > 4) throw OptionsException("ZERK search priority", value);
        r.priorityOrder = static_cast<uint8_t>(value);
    }
    // 24.
    if (r.filter > 2)
        throw OptionsException("Invalid value " + std::to_string(r.filter) + " used for --filter");
    // 25. A typo in the client's dialog is answered as an error instead of ending the engine.
    if (given("simulation-format")) {
        const std::string format = vm["simulation-format"].as<std::string>();
        // Just the first three characters are compared, so stdout is taken as std, while a shorter
        // text such as cs matches neither form and is refused.
        if (format.compare(0, 3, "std") == 0) {
            r.simulationFormat = 0;
        } else if (format.compare(0, 3, "csv") == 0) {
            r.simulationFormat = 1;
        } else {
            throw OptionsException("Could not recognize the output format: " + format);
        }
    }
    // 26.
    if (given("strategy-store")) {
        const int32_t value = intValue("strategy-store");
        if (value < 0 || value > 1) throw OptionsException("--strategy-store", value);
        r.strategyStore = static_cast<uint8_t>(value);
    }
    // 27.
    if (given("-W")) r.warnings = false;
    // 28. Answered as an error, as 25.
    if (given("save-document") && r.saveDocument.empty()) {
        throw OptionsException("--save-document used with invalid argument.");
    }
    // 29.
    if (r.traceCriterion != 0 && r.reuseStateSpace) {
        // A message only: the parse goes on and both settings stay as they are, in contrast to
        // step 15, which throws.
        std::cerr << "Cannot reuse state space when trace length optimisation is used." << std::endl;
    }
    // 30.
    if (!(r.testAlpha >= 0 && r.testAlpha <= 0.5)) refuseDouble(r.testAlpha, "--test-alpha");
    // 31. What the clamping above leaves outside a parameter's declared range (a negative word wrapped by
    // an unsigned type, 0 where the least is 1, a statistical parameter past 1, a NaN) is refused rather
    // than taken.
    checkDeclaredRanges(vm, r);
    // 32. A given seed restarts the engines' seed counter, so the same requests draw the same runs in
    // every process; last, so that a refused option text leaves the counter alone.
    if (given("seed")) setRandomSeedCounter(static_cast<uint32_t>(r.seed));
}

void writeSummary(std::ostream& out, const VerificationOptions& r) {
    // Indexed by the sum of trace kind and criterion: 0 none, 1 some, 2 + 1 = 3 fastest, 2 + 2 = 4
    // slowest, 2 + 3 = 5 shortest. The entry for 2, a kind 2 without a criterion, is blank.
    static const char* const traces[] = {"no trace",      "some trace",    "",
                                         "fastest trace", "slowest trace", "shortest trace"};
    static const char* const orders[] = {"breadth first",
                                         "depth first",
                                         "random depth first",
                                         "optimal first",
                                         "random optimal depth first",
                                         "smallest heur first"};
    static const char* const reductions[] = {"no", "conservative", "aggressive", "extreme"};
    static const char* const representations[] = {"difference bound matrices", "minimal constraint systems",
                                                  "bit state hashing", "convex hull approximation"};
    const unsigned trace = r.traceKind + r.traceCriterion;
    out << "Options for the verification:\n";
    // The index is tested before the lookup, so a record filled by other means than a parse prints
    // a blank instead of reading past the table. The search order and the representation below are
    // handled the same way, while space reductions from 3 up share the last entry.
    out << "  Generating " << (trace < 6 ? traces[trace] : "") << "\n";
    out << "  Search order is " << (r.searchOrder < 6 ? orders[r.searchOrder] : "") << "\n";
    out << "  Using " << reductions[r.spaceReduction < 3 ? r.spaceReduction : 3] << " space optimisation\n";
    if (r.reuseStateSpace) out << "  Using reuse optimisation\n";
    out << "  Seed is " << r.seed << std::endl;
    if (r.stateRepresentation == 2) {
        const uint32_t n = r.hashTableBits;
        out << "  Hash table size for bit state hashing is ";
        // A table of 2^n bits takes 2^(n-3) bytes, and the unit changes after every ten powers of
        // two: n = 12 gives 512 bytes, 13 gives 1 KB, 22 gives 512 KB, 23 gives 1 MB and 32 gives
        // 512 MB. n must be at least 3, which step 3 of transferOptions ensures for a parsed
        // record.
        if (n < 13) {
            out << (uint64_t{1} << (n - 3)) << " bytes\n";
        } else if (n > 22) {
            out << (uint64_t{1} << (n - 23)) << " MB\n";
        } else {
            out << (uint64_t{1} << (n - 13)) << " KB\n";
        }
    }
    const int32_t representation = r.stateRepresentation;
    out << "  State space representation uses "
        << (representation >= 0 && representation < 4 ? representations[representation] : "");
    if (representation > 0) out << " with future testing";
    out << "\n";
    out << "  Using " << (r.compressDiscrete != 0 ? "HashMap + Compress integers" : "HashMap + Copy integers")
        << " for discrete state storage\n";
}

void printHelp(std::ostream& out) {
    // Built once, bound to a record that lives as long as the description.
    static VerificationOptions helpRecord;
    // The options point into helpRecord, which is declared first and so is destroyed after this
    // description. Its fields supply just the default shown for the hash table size; nothing is
    // parsed into it.
    static const std::unique_ptr<po::options_description> display = [] {
        auto description = std::make_unique<po::options_description>("Display", 80, 40);
        // Declared here for display only: makeAllOptions does not know these three, so a parse
        // passes over them as unregistered options.
        description->add_options()("help,h", "produce help message")("version,v", "Show version number.")(
            "stdc-version", "display the used Standard C library version information.");
        const auto groups = makeOptionGroups(helpRecord);
        // The order here is the order of the printed sections. The hidden group is left out, so
        // its short forms are mentioned only inside the texts of the long options.
        for (Group g : {GENERAL, RANDOMIZED, OUTPUT, MISC, SMC, ZERK}) description->add(groups[g]);
        return description;
    }();
    out << *display;
}

void parseOptionPairs(VerificationOptions& record,
                      const std::vector<std::pair<std::string, std::string>>& pairs) {
    // The two halves of a pair become separate words without passing through split_unix, so
    // blanks, quotes and backslashes in a value survive untouched.
    std::vector<std::string> words;
    for (const auto& [option, value] : pairs) {
        words.push_back(option);
        words.push_back(value);
    }
    parseWords(record, words);
}

void parseCommandLine(VerificationOptions& record, int argc, char** argv) {
    // The last part of the path the program was started with, used in the messages below. argv[0]
    // must exist.
    const std::string program = std::filesystem::path(argv[0]).filename().string();
    const po::options_description all = makeAllOptions(record);
    const po::parsed_options parsed =
        po::command_line_parser(argc, argv).options(all).allow_unregistered().run();
    po::variables_map vm;
    po::store(parsed, vm);
    po::notify(vm);
    // The options are settled before the files are counted, so a refused value throws before any
    // message about the number of arguments.
    transferOptions(vm, record);

    std::vector<std::string> files;
    for (const auto& option : parsed.options) {
        // The library numbers the words that belong to no option from 0 and gives options the
        // position -1. The words keep their order, which is what tells the model file from the
        // query file.
        if (option.position_key >= 0 && !option.value.empty()) files.push_back(option.value.front());
    }
    const char* const hint = "Run with -h for help.";
    if (files.size() == 1) {
        record.modelFile = files[0];
        record.queryFile = files[0];
        // A lone dash has no extension to replace and stays the name of both files. Otherwise
        // everything from the last dot gives way, so model.xml is paired with model.q.
        // queryFileGiven is not touched, as the name is derived rather than given.
        if (files[0] != "-") {
            const auto dot = record.queryFile.rfind('.');
            if (dot == std::string::npos) {
                std::cerr << program << ": unrecognized file extension, can't guess the query file\n"
                          << hint << std::endl;
                std::exit(1);
            }
            record.queryFile.replace(dot, std::string::npos, ".q");
        }
    } else if (files.size() == 2) {
        record.modelFile = files[0];
        record.queryFile = files[1];
        record.queryFileGiven = true;
    } else {
        std::cerr << program << ": invalid number of arguments\n" << hint << std::endl;
        std::cout << "Press ENTER to exit." << std::flush;
        // get() also returns at the end of input, so a closed standard input does not hold up the
        // exit.
        std::cin.get();
        std::exit(1);
    }
}

namespace {

// Numbers of the description are written by a default-formatted stream, whatever the target's format.
template <typename T> std::string number(T value) {
    // A fresh stream writes six significant digits: 0.05 stays 0.05, while 1234567.0 becomes
    // 1.23457e+06. Callers widen the small integer settings with int{} first, since a stream
    // writes eight-bit types as characters.
    std::ostringstream out;
    out << value;
    return out.str();
}

struct Choice {
    const char* name;
    const char* display;
};

void writeChoiceOption(std::ostream& out, const char* option, const char* display,
                       const std::string& defaultValue, const std::string& value,
                       std::initializer_list<Choice> choices) {
    // Texts go into single-quoted attributes without escaping, so names and displays must hold no
    // single quote, ampersand or angle bracket. The callers pass literals and printed numbers.
    out << "<option name='" << option << "' type='choice' default='" << defaultValue << "' value='" << value
        << "' display='" << display << "'>";
    for (const auto& choice : choices) {
        out << "<choice name='" << choice.name << "' display='" << choice.display << "'/>";
    }
    out << "</option>";
}

void writeParameter(std::ostream& out, const char* option, const char* display, bool decimal, const char* min,
                    const char* max, const std::string& defaultValue, const std::string& value) {
    // The range texts are copied from the table as they stand. A decimal differs from an integer
    // by its type and by the two fraction attributes at the end.
    out << "<parameter name='" << option << "' display='" << display << "' type='"
        << (decimal ? "decimal" : "integer") << "' rangemin='" << min << "' rangemax='" << max
        << "' default='" << defaultValue << "' value='" << value
        << (decimal ? "' fracmin='1' fracmax='9'/>" : "'/>");
}

// A parameter's value as the description writes it: through the field's own type.
std::string parameterText(const Parameter& p, const VerificationOptions& r) {
    return std::visit(
        [&](auto member) {
            // Decided at compile time from the member's type, so the flag has no effect on a field
            // that is not int32_t. A flagged -1 would be written as 4294967295.
            if constexpr (std::is_same_v<decltype(member), int32_t VerificationOptions::*>) {
                if (p.writtenUnsigned) return number(static_cast<uint32_t>(r.*member));
            }
            return number(r.*member);
        },
        p.field);
}

int traceSetting(const VerificationOptions& r) {
    // Undoes the mapping of step 7: kind 2 with criterion 3 is 1, kind 2 with another criterion is
    // 2, and kinds 0 and 1 give -1 and 0.
    if (r.traceKind == 2) return r.traceCriterion == 3 ? 1 : 2;
    return r.traceKind - 1;
}

} // namespace

// Writes the settings with fixed choices one by one, then the three parameter sets from the
// tables. The choice names are numbers that transferOptions accepts, so a new value has to be
// added in both places. The dialog may offer fewer than the parser takes: --search-order lists 0
// to 2, while 3 and 4 are accepted as well.
std::ostream& writeOptionsDescription(std::ostream& out, const VerificationOptions& current) {
    const VerificationOptions& d = getDefaultOptions();
    const VerificationOptions& c = current;
    // Narrowed first to 32 bits and then to a signed type; 0 to 2, all that transferOptions lets
    // through, come out unchanged.
    auto filterChoice = [](uint64_t filter) { return static_cast<int32_t>(static_cast<uint32_t>(filter)); };

    out << "<?xml version='1.0' encoding='UTF-8'?><server>";
    writeChoiceOption(
        out, "--search-order", "m_option_searchOrder", number(int{d.searchOrder}), number(int{c.searchOrder}),
        {{"0", "m_option_breadthFirst"}, {"1", "m_option_depthFirst"}, {"2", "m_option_randomDepthFirst"}});
    writeChoiceOption(out, "--exploration", "m_option_exploration", number(int{c.exploration}),
                      number(int{c.exploration}),
                      {{"0", "m_option_exhaustive"}, {"1", "m_option_randomized"}});
    writeChoiceOption(out, "--statespace-consumption", "m_option_reduction", number(int{d.spaceReduction}),
                      number(int{c.spaceReduction}),
                      {{"0", "m_option_none"},
                       {"1", "m_option_conservative"},
                       {"2", "m_option_aggressive"},
                       {"3", "m_option_extreme"}});
    writeChoiceOption(out, "--state-representation", "m_option_representation", number(d.stateRepresentation),
                      number(c.stateRepresentation),
                      {{"0", "m_option_DBM"},
                       {"1", "m_option_compact"},
                       {"2", "m_option_underApproximation"},
                       {"3", "m_option_overApproximation"}});
    writeChoiceOption(out, "--diagnostic", "m_option_trace", number(traceSetting(d)), number(traceSetting(c)),
                      {{"-1", "m_option_none"},
                       {"0", "m_option_some"},
                       {"1", "m_option_shortest"},
                       {"2", "m_option_fastest"}});
    writeChoiceOption(out, "--backwards-order", "m_option_zerk_backwardSearchOrder",
                      number(int{d.backwardsOrder}), number(int{c.backwardsOrder}),
                      {{"0", "m_option_breadthFirst"}, {"1", "m_option_depthFirst"}});
    writeChoiceOption(out, "--priority-order", "m_option_zerk_searchPriority", number(int{d.priorityOrder}),
                      number(int{c.priorityOrder}),
                      {{"0", "m_option_automatic"},
                       {"1", "m_option_zerk_mixed"},
                       {"2", "m_option_zerk_forwardFirst"},
                       {"3", "m_option_zerk_backwardFirst"},
                       {"4", "m_option_zerk_alternate"}});
    writeChoiceOption(out, "--generate-strategy", "m_option_strategy", number(int{d.generateStrategy}),
                      number(int{c.generateStrategy}),
                      {{"-1", "m_option_none"},
                       {"0", "m_option_some_strategy"},
                       {"1", "m_option_winning"},
                       {"2", "m_option_all_winning"}});
    writeChoiceOption(out, "--extrapolation", "m_option_extrapolation", number(int{d.extrapolation}),
                      number(int{c.extrapolation}),
                      {{"0", "m_option_automatic"},
                       {"1", "m_option_none"},
                       {"2", "m_option_difference"},
                       {"3", "m_option_local"},
                       {"4", "m_option_lowerUpper"}});
    // The names are exponents and the displays are sizes in bytes: 2 to the 25th bits make 4 MB.
    // Five of the accepted sizes from 5 to 32 are offered, so the record's value may match none of
    // them.
    writeChoiceOption(out, "--hashtable-size", "m_option_hashSize", number(d.hashTableBits),
                      number(c.hashTableBits),
                      {{"25", "4MB"}, {"27", "16MB"}, {"29", "64MB"}, {"31", "256MB"}, {"32", "512MB"}});
    writeChoiceOption(
        out, "--filter", "m_option_learnFilter", number(filterChoice(d.filter)),
        number(filterChoice(c.filter)),
        {{"2", "m_option_globalFilter"}, {"0", "m_option_localFilter"}, {"1", "m_option_sweepFilter"}});
    writeChoiceOption(out, "--learning-method", "m_option_learnMethod", number(d.learningMethod),
                      number(c.learningMethod),
                      {{"-1", "m_option_externalLearningMethod"},
                       {"0", "m_option_coVarianceLearnMethod"},
                       {"1", "m_option_splittingLearnMethod"},
                       {"2", "m_option_regressionLearnMethod"},
                       {"3", "m_option_naiveLearnMethod"},
                       {"4", "m_option_QLearnMethod"},
                       {"5", "m_option_graphLearnMethod"}});

    // Generic in its argument because the tables are arrays of different lengths. The default and
    // the current value go through the same parameterText, so equal fields give equal texts.
    auto parameters = [&out, &d, &c](const auto& set) {
        for (const Parameter& p : set) {
            writeParameter(out, p.option, p.display, p.decimal(), p.min, p.max, parameterText(p, d),
                           parameterText(p, c));
        }
    };
    out << "<option name='learning' type='parameterset' display='m_option_learning'>";
    parameters(learningParameters);
    out << "</option>";
    out << "<option name='statistical' type='parameterset' display='m_option_statistical'>";
    parameters(statisticalParameters);
    out << "</option>";

    out << "<option name='randomized' type='parameterset' display='m_option_randomized_param'>";
    // Written out by hand, since a choice inside a parameter set fits neither writeParameter,
    // which knows only numbers, nor writeChoiceOption, which writes an option element.
    out << "<parameter name='--rand-heur' type='choice' default='" << number(c.randHeuristic) << "' value='"
        << number(c.randHeuristic) << "' display='m_option_rand_heur'>"
        << "<choice name='0' display='m_option_RET'/><choice name='1' display='m_option_RLC'/>"
        << "<choice name='2' display='m_option_RLC_A'/><choice name='3' display='m_option_tokenized'/>"
        << "<choice name='4' display='m_option_semantic'/></parameter>";
    parameters(randomizedParameters);
    out << "</option>";

    out << "</server>";
    return out;
}
