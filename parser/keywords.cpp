/*
 * Turns a word into its token number and the syntaxes that reserve it. A constant array of word,
 * token and flags is the source; it is copied once into a hash table during static initialisation,
 * and both lookups read only that table. findKeyword gives the entry whatever the syntax, and
 * isKeyword narrows that answer to the syntaxes asked for. The table is const once filled, so
 * entries can be handed out by pointer. Static initialisers of other source files must not look
 * words up, since the table may not be built yet.
 */
#include "parser/keywords.h"

#include <utility>
#include <vector>

#include "parser/grammar.h"

namespace ZOLT {

namespace {

// Shorthands for the syntax column of the array below. A word whose flags leave out a syntax is
// still found by findKeyword, so a caller has to test the flags before treating it as reserved.
constexpr uint32_t OLD_NEW = SYNTAX_OLD | SYNTAX_NEW;
constexpr uint32_t NEW = SYNTAX_NEW;
constexpr uint32_t ALL = SYNTAX_OLD | SYNTAX_NEW | SYNTAX_PROPERTY;
constexpr uint32_t NEW_PROP = SYNTAX_NEW | SYNTAX_PROPERTY;
// Words with this flag alone stay free as identifiers in models: "control" is reserved in a
// property but not under SYNTAX_OLD or SYNTAX_NEW.
constexpr uint32_t PROP = SYNTAX_PROPERTY;

// One row of the array: plain pointers and numbers, so the array needs no run-time construction
// and is ready when makeTable reads it.
struct entry_t {
    const char* word;
    uint32_t token;
    // May also carry KEYWORD_RESERVED_ONLY, as "Pmax" does; the flag is copied into the table
    // unchanged and isKeyword masks it out.
    uint32_t syntax;
};

// Insertion order matters only in that a repeated word would keep its first entry.
const entry_t entries[] = {
    {"const", T_CONST, OLD_NEW},
    {"select", T_SELECT, NEW},
    {"guard", T_GUARD, OLD_NEW},
    {"sync", T_SYNC, OLD_NEW},
    {"assign", T_ASSIGN, OLD_NEW},
    {"probability", T_PROBABILITY, OLD_NEW},
    {"process", T_PROCESS, OLD_NEW},
    {"state", T_STATE, OLD_NEW},
    {"branchpoint", T_BRANCHPOINT, OLD_NEW},
    {"init", T_INIT, OLD_NEW},
    {"trans", T_TRANS, OLD_NEW},
    {"urgent", T_URGENT, OLD_NEW},
    {"commit", T_COMMIT, OLD_NEW},
    {"broadcast", T_BROADCAST, OLD_NEW},
    {"system", T_SYSTEM, ALL},
    {"true", T_TRUE, ALL},
    {"false", T_FALSE, ALL},
    {"and", T_KW_AND, ALL},
    {"or", T_KW_OR, ALL},
    {"xor", T_KW_XOR, NEW},
    {"not", T_KW_NOT, ALL},
    {"imply", T_KW_IMPLY, ALL},
    {"for", T_FOR, NEW},
    {"while", T_WHILE, NEW},
    {"do", T_DO, NEW},
    {"if", T_IF, NEW},
    {"else", T_ELSE, NEW},
    {"default", T_DEFAULT, NEW},
    {"return", T_RETURN, NEW},
    {"typedef", T_TYPEDEF, NEW},
    {"struct", T_STRUCT, NEW},
    {"import", T_IMPORT, NEW},
    {"meta", T_META, NEW},
    {"before_update", T_BEFORE, NEW},
    {"after_update", T_AFTER, NEW},
    {"progress", T_PROGRESS, NEW},
    {"gantt", T_GANTT, NEW},
    {"assert", T_ASSERT, NEW},
    {"IO", T_IO, NEW},
    {"forall", T_FORALL, NEW_PROP},
    {"exists", T_EXISTS, NEW_PROP},
    {"sum", T_SUM, NEW_PROP},
    {"deadlock", T_DEADLOCK, PROP},
    {"priority", T_PRIORITY, OLD_NEW},
    {"bool", T_BOOL, OLD_NEW},
    {"int", T_INT, ALL},
    {"double", T_DOUBLE, OLD_NEW},
    {"string", T_STRING, NEW},
    {"chan", T_CHAN, OLD_NEW},
    {"clock", T_CLOCK, OLD_NEW},
    {"void", T_VOID, OLD_NEW},
    {"scalar", T_SCALAR, ALL},
    {"control", T_CONTROL, PROP},
    {"control_t", T_CONTROL_T, PROP},
    {"simulation", T_SIMULATION, PROP},
    {"minE", T_MINEXP, PROP},
    {"loadStrategy", T_LOAD_STRAT, PROP},
    {"saveStrategy", T_SAVE_STRAT, PROP},
    {"maxE", T_MAXEXP, PROP},
    {"minPr", T_MINPR, PROP},
    {"maxPr", T_MAXPR, PROP},
    {"under", T_SUBJECT, PROP},
    {"imitate", T_IMITATE, PROP},
    {"strategy", T_STRATEGY, PROP},
    {"simulate", T_SIMULATE, PROP},
    {"sat", T_SCENARIO, PROP},
    {"inf", T_INF, PROP},
    {"sup", T_SUP, PROP},
    {"Pmax", T_PMAX, PROP | KEYWORD_RESERVED_ONLY},
    {"Pr", T_PROBA, PROP},
    {"X", T_MITL_NEXT, PROP},
    {"abs", T_ABS, NEW_PROP},
    {"fabs", T_FABS, NEW_PROP},
    {"fmod", T_FMOD, NEW_PROP},
    {"fma", T_FMA, NEW_PROP},
    {"fmax", T_FMAX, NEW_PROP},
    {"fmin", T_FMIN, NEW_PROP},
    {"fdim", T_FDIM, NEW_PROP},
    {"exp", T_EXP, NEW_PROP},
    {"exp2", T_EXP2, NEW_PROP},
    {"expm1", T_EXPM1, NEW_PROP},
    {"ln", T_LN, NEW_PROP},
    {"log", T_LOG, NEW_PROP},
    {"log10", T_LOG10, NEW_PROP},
    {"log2", T_LOG2, NEW_PROP},
    {"log1p", T_LOG1P, NEW_PROP},
    {"pow", T_POW, NEW_PROP},
    {"sqrt", T_SQRT, NEW_PROP},
    {"cbrt", T_CBRT, NEW_PROP},
    {"hypot", T_HYPOT, NEW_PROP},
    {"sin", T_SIN, NEW_PROP},
    {"cos", T_COS, NEW_PROP},
    {"tan", T_TAN, NEW_PROP},
    {"asin", T_ASIN, NEW_PROP},
    {"acos", T_ACOS, NEW_PROP},
    {"atan", T_ATAN, NEW_PROP},
    {"atan2", T_ATAN2, NEW_PROP},
    {"sinh", T_SINH, NEW_PROP},
    {"cosh", T_COSH, NEW_PROP},
    {"tanh", T_TANH, NEW_PROP},
    {"asinh", T_ASINH, NEW_PROP},
    {"acosh", T_ACOSH, NEW_PROP},
    {"atanh", T_ATANH, NEW_PROP},
    {"erf", T_ERF, NEW_PROP},
    {"erfc", T_ERFC, NEW_PROP},
    {"tgamma", T_TGAMMA, NEW_PROP},
    {"lgamma", T_LGAMMA, NEW_PROP},
    {"ceil", T_CEIL, NEW_PROP},
    {"floor", T_FLOOR, NEW_PROP},
    {"trunc", T_TRUNC, NEW_PROP},
    {"round", T_ROUND, NEW_PROP},
    {"fint", T_FINT, NEW_PROP},
    {"ldexp", T_LDEXP, NEW_PROP},
    {"ilogb", T_ILOGB, NEW_PROP},
    {"logb", T_LOGB, NEW_PROP},
    {"nextafter", T_NEXTAFTER, NEW_PROP},
    {"copysign", T_COPYSIGN, NEW_PROP},
    {"fpclassify", T_FPCLASSIFY, NEW_PROP},
    {"isfinite", T_ISFINITE, NEW_PROP},
    {"isinf", T_ISINF, NEW_PROP},
    {"isnan", T_ISNAN, NEW_PROP},
    {"isnormal", T_ISNORMAL, NEW_PROP},
    {"signbit", T_SIGNBIT, NEW_PROP},
    {"isunordered", T_ISUNORDERED, NEW_PROP},
    {"random", T_RANDOM, NEW_PROP},
    {"random_arcsine", T_RANDOM_ARCSINE, NEW_PROP},
    {"random_beta", T_RANDOM_BETA, NEW_PROP},
    {"random_gamma", T_RANDOM_GAMMA, NEW_PROP},
    {"random_normal", T_RANDOM_NORMAL, NEW_PROP},
    {"random_poisson", T_RANDOM_POISSON, NEW_PROP},
    {"random_tri", T_RANDOM_TRI, NEW_PROP},
    {"random_weibull", T_RANDOM_WEIBULL, NEW_PROP},
    {"hybrid", T_HYBRID, NEW},
    {"dynamic", T_DYNAMIC, NEW},
    {"spawn", T_SPAWN, NEW},
    {"exit", T_EXIT, NEW},
    {"numOf", T_NUMOF, PROP},
    {"foreach", T_FOREACH, PROP},
    {"query", T_QUERY, NEW},
    {"location", T_LOCATION, NEW},
};

// Adding or removing a row stops the build until this number is changed with it. It counts rows,
// not distinct words, so a repeated word would pass here and still be missing from the table.
static_assert(sizeof(entries) / sizeof(entries[0]) == 140);

using table_t = std::unordered_map<std::string, keyword_t, keyword_hash_t, std::equal_to<>>;

table_t makeTable() {
    table_t table;
    // Room for every row up front, so filling the table causes no rehash.
    table.reserve(std::size(entries));
    // emplace leaves an existing key alone, which is why the first of two equal words would win.
    for (const entry_t& e : entries) table.emplace(e.word, keyword_t{e.token, e.syntax});
    return table;
}

} // namespace

// Has external linkage through the extern declaration in the header, although its builder is
// private to this source file.
const table_t keywordTable = makeTable();

// The comparison is exact and case-sensitive: "IO" is found, "io" is not.
const keyword_t* findKeyword(std::string_view word) {
    auto it = keywordTable.find(word);
    // The pointer leads into the table itself. It stays good until the table is destroyed at
    // program exit, and the caller must not free it.
    return it == keywordTable.end() ? nullptr : &it->second;
}

bool isKeyword(std::string_view word, uint32_t syntaxMask) {
    const keyword_t* k = findKeyword(word);
    // The last operand limits the test to the three syntax bits. For "xor", reserved only in
    // SYNTAX_NEW, a mask of SYNTAX_OLD | SYNTAX_PROPERTY gives 0 and so false, and a mask of 0
    // gives false for any word.
    return k != nullptr && (k->syntax & syntaxMask & (SYNTAX_OLD | SYNTAX_NEW | SYNTAX_PROPERTY)) != 0;
}

} // namespace ZOLT
