/*
 * Gives expression kinds and type kinds fixed numbers and describes those numbers with lookup
 * tables. A kind_t value serves directly as the index into the arity and precedence tables, while
 * the function texts are indexed from ABS_F. The tables are positional, so an enumerator and its
 * table entries have to change together; the static_asserts pin selected borders and entries to
 * catch a slip at build time. The tables differ in length: arity ends at DYNAMIC_EVAL, precedence
 * at PROCESSVAR, and both stop short of KIND_COUNT, so a reader must compare the kind with the
 * table's length first.
 */
#ifndef KAVREL_MODEL_KIND_H
#define KAVREL_MODEL_KIND_H

#include <cstdint>

namespace ZOLT {

// One enumeration for expression kinds and type kinds. The numbers are stored and exchanged, so every
// value keeps its place, including the ones no operation creates (108, 117, 118, 170).
enum kind_t : int32_t {
    PLUS = 0,
    MINUS = 1,
    MULT = 2,
    DIV = 3,
    MOD = 4,
    // The bit operators rank below the comparisons, as in C: BIT_AND has 37 and EQ has 40, so a &
    // b == c stands for a & (b == c).
    BIT_AND = 5,
    BIT_OR = 6,
    BIT_XOR = 7,
    BIT_LSHIFT = 8,
    BIT_RSHIFT = 9,
    AND = 10,
    OR = 11,
    XOR = 12,
    POW = 13,
    MIN = 14,
    MAX = 15,
    // The one kind from PLUS to GT that has a single sub-expression; the others there have two.
    RATE = 16,
    FRACTION = 17,
    LT = 18,
    LE = 19,
    EQ = 20,
    NEQ = 21,
    GE = 22,
    GT = 23,
    NOT = 24,
    // FORALL, EXISTS and SUM have two sub-expressions and precedence 8, looser even than the
    // assignments at 10.
    FORALL = 25,
    EXISTS = 26,
    SUM = 27,

    // Built-in functions.
    ABS_F = 28,
    // The order of this block selects the text: FABS_F - ABS_F = 29 - 28 = 1 picks "fabs". The
    // block has no room to grow, because 89 right after RANDOM_WEIBULL_F already belongs to
    // ASSIGN.
    FABS_F = 29,
    FMOD_F = 30,
    FMA_F = 31,
    FMAX_F = 32,
    FMIN_F = 33,
    FDIM_F = 34,
    EXP_F = 35,
    EXP2_F = 36,
    EXPM1_F = 37,
    LN_F = 38,
    LOG_F = 39,
    LOG10_F = 40,
    LOG2_F = 41,
    LOG1P_F = 42,
    POW_F = 43,
    SQRT_F = 44,
    CBRT_F = 45,
    HYPOT_F = 46,
    SIN_F = 47,
    COS_F = 48,
    TAN_F = 49,
    ASIN_F = 50,
    ACOS_F = 51,
    ATAN_F = 52,
    ATAN2_F = 53,
    SINH_F = 54,
    COSH_F = 55,
    TANH_F = 56,
    ASINH_F = 57,
    ACOSH_F = 58,
    ATANH_F = 59,
    ERF_F = 60,
    ERFC_F = 61,
    TGAMMA_F = 62,
    LGAMMA_F = 63,
    CEIL_F = 64,
    FLOOR_F = 65,
    TRUNC_F = 66,
    ROUND_F = 67,
    FINT_F = 68,
    LDEXP_F = 69,
    ILOGB_F = 70,
    LOGB_F = 71,
    NEXTAFTER_F = 72,
    COPYSIGN_F = 73,
    FPCLASSIFY_F = 74,
    ISFINITE_F = 75,
    ISINF_F = 76,
    ISNAN_F = 77,
    ISNORMAL_F = 78,
    SIGNBIT_F = 79,
    ISUNORDERED_F = 80,
    RANDOM_F = 81,
    RANDOM_ARCSINE_F = 82,
    RANDOM_BETA_F = 83,
    RANDOM_GAMMA_F = 84,
    RANDOM_NORMAL_F = 85,
    RANDOM_POISSON_F = 86,
    RANDOM_TRI_F = 87,
    RANDOM_WEIBULL_F = 88,

    // The compound assignments don't follow the order of the plain operators, so no fixed offset
    // converts one to the other: PLUS 0 pairs with 90, but MULT 2 with 94 and DIV 3 with 92.
    ASSIGN = 89,
    ASS_PLUS = 90,
    ASS_MINUS = 91,
    ASS_DIV = 92,
    ASS_MOD = 93,
    ASS_MULT = 94,
    ASS_AND = 95,
    ASS_OR = 96,
    ASS_XOR = 97,
    ASS_LSHIFT = 98,
    ASS_RSHIFT = 99,
    EF = 100,
    EG = 101,
    AF = 102,
    AG = 103,
    // Has precedence 5, below EF to AG at 6 and A_UNTIL to A_BUCHI at 7, so those bind tighter
    // when they stand on either side of it.
    LEADS_TO = 104,
    A_UNTIL = 105,
    A_WEAKUNTIL = 106,
    A_BUCHI = 107,
    RESERVED_PATH_FORMULA = 108,
    PROBA_MIN_BOX = 109,
    PROBA_MIN_DIAMOND = 110,
    PROBA_BOX = 111,
    PROBA_DIAMOND = 112,
    // Takes eight sub-expressions where its PROBA neighbours take five, and has no printing
    // precedence.
    PROBA_CMP = 113,
    PROBA_EXP = 114,
    // SIMULATE and SIMULATEREACH are N_ARY, so their number of sub-expressions must be read from
    // the node and not from the table.
    SIMULATE = 115,
    SIMULATEREACH = 116,
    BOX = 117,
    DIAMOND = 118,
    CONTROL = 119,
    PO_CONTROL = 120,
    EF_CONTROL = 121,
    CONTROL_TOPT_DEF2 = 122,
    CONTROL_TOPT_DEF1 = 123,
    CONTROL_TOPT = 124,
    CONTROL_BOUNDED = 125,
    MIN_EXP = 126,
    MAX_EXP = 127,
    SAVE_STRAT = 128,
    LOAD_STRAT = 129,
    SUP_VAR = 130,
    INF_VAR = 131,
    SCENARIO = 132,
    OBSERVER_SCENARIO = 133,
    INDEX_CONSTANT = 134,
    IDENTIFIER = 135,
    CONSTANT = 136,
    ARRAY = 137,
    // The postfix forms have precedence 110 and the prefix forms 90, which places DOT (100) and
    // ARRAY (105) between them.
    POST_INCREMENT = 138,
    PRE_INCREMENT = 139,
    POST_DECREMENT = 140,
    PRE_DECREMENT = 141,
    UNARY_MINUS = 142,
    LIST = 143,
    DOT = 144,
    INLINE_IF = 145,
    COMMA = 146,
    SYNC = 147,
    DEADLOCK = 148,
    FUNCALL = 149,
    FUNCALL_EXT = 150,

    // Type kinds.
    UNKNOWN = 151,
    // The type kinds up to LSC_INSTANCE still have table entries, with arity 0 and NO_PRECEDENCE,
    // so they can be looked up like expression kinds.
    VOID_TYPE = 152,
    CLOCK = 153,
    INT = 154,
    DOUBLE = 155,
    STRING = 156,
    BOOL = 157,
    SCALAR = 158,
    LOCATION = 159,
    LOCATION_EXPR = 160,
    CHANNEL = 161,
    COST = 162,
    INVARIANT = 163,
    INVARIANT_WITH_RATE = 164,
    GUARD = 165,
    DIFF = 166,
    CONSTRAINT = 167,
    FORMULA = 168,
    BRANCHPOINT = 169,
    NUMERIC_PREFIX = 170,
    INSTANCE_LINE = 171,
    MESSAGE = 172,
    CONDITION = 173,
    UPDATE = 174,
    RANGE = 175,
    LABEL = 176,
    RECORD = 177,
    REF = 178,
    URGENT = 179,
    COMMITTED = 180,
    BROADCAST = 181,
    HYBRID = 182,
    TYPEDEF = 183,
    PROCESS = 184,
    PROCESS_SET = 185,
    INSTANCE = 186,
    META = 187,
    FUNCTION = 188,
    EXTERNAL_FUNCTION = 189,
    LSC_INSTANCE = 190,

    // Expression kinds resume here above the type kinds, so a single comparison with UNKNOWN does
    // not tell expressions from types.
    MITL_FORMULA = 191,
    MITL_RELEASE = 192,
    MITL_UNTIL = 193,
    MITL_CONJ = 194,
    MITL_DISJ = 195,
    MITL_NEXT = 196,
    MITL_ATOM = 197,
    MITL_EXISTS = 198,
    MITL_FORALL = 199,
    SPAWN = 200,
    EXIT = 201,
    NUMOF = 202,
    FORALL_DYNAMIC = 203,
    EXISTS_DYNAMIC = 204,
    SUM_DYNAMIC = 205,
    FOREACH_DYNAMIC = 206,
    DYNAMIC_EVAL = 207,
    // The last kind with a precedence entry; it already lies past the end of the arity table,
    // whose last index is 207.
    PROCESSVAR = 208,
    // Lies past the end of both tables, so neither may be indexed with it.
    DYNAMIC_SUM_TYPE = 209,
};

// Stored numbers depend on this width as well as on the values.
static_assert(sizeof(kind_t) == 4);
// Equal enumerator values are legal in C++, so the compiler alone would not report a number given
// twice. These checks hold the borders of the groups in place.
static_assert(PLUS == 0 && SUM == 27 && ABS_F == 28 && RANDOM_WEIBULL_F == 88 && ASSIGN == 89);
static_assert(ASS_RSHIFT == 99 && EF == 100 && A_BUCHI == 107 && RESERVED_PATH_FORMULA == 108);
static_assert(PROBA_MIN_BOX == 109 && PROBA_CMP == 113 && SIMULATEREACH == 116 && BOX == 117 &&
              DIAMOND == 118);
static_assert(CONTROL == 119 && LOAD_STRAT == 129 && OBSERVER_SCENARIO == 133 && INDEX_CONSTANT == 134);
static_assert(CONSTANT == 136 && ARRAY == 137 && LIST == 143 && SYNC == 147 && FUNCALL_EXT == 150);
static_assert(UNKNOWN == 151 && INT == 154 && NUMERIC_PREFIX == 170 && RANGE == 175 && LABEL == 176);
static_assert(HYBRID == 182 && PROCESS_SET == 185 && LSC_INSTANCE == 190 && MITL_FORMULA == 191);
static_assert(MITL_FORALL == 199 && SPAWN == 200 && DYNAMIC_EVAL == 207 && PROCESSVAR == 208);
static_assert(DYNAMIC_SUM_TYPE == 209);

// Number of kinds; every valid kind is below it.
inline constexpr int32_t KIND_COUNT = 210;

namespace kinds {

// Stored-count marker in the arity table: the node keeps its number of sub-expressions in its value.
inline constexpr int8_t N_ARY = -1;
// Marker in the precedence table for kinds that have no printing precedence.
inline constexpr int8_t NO_PRECEDENCE = -128;

// clang-format off
// Arity by kind (0..207; kinds above have no sub-expressions).
inline constexpr int8_t arity[208] = {
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2,    // 0-19
    2, 2, 2, 2, 1, 2, 2, 2,                                        // 20-27
    1, 1, 2, 3, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 2, 1,    // 28-47
    1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,    // 48-67
    1, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 3,    // 68-87
    2,                                                             // 88
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,                               // 89-99
    1, 1, 1, 1, 2, 2, 2, 2, 1,                                     // 100-108
    5, 5, 5, 5, 8, 5, N_ARY, N_ARY, 0, 0,                          // 109-118
    1, 2, 1, 3, 2, 1, 3, 7, 7, 1, 3, 2, 2, 1, 2,                   // 119-133
    0, 0, 0, 2, 1, 1, 1, 1, 1, N_ARY, 1, 3, 2, 1, 0, N_ARY, N_ARY, // 134-150
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // 151-170
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // 171-190
    1, 4, 4, 2, 2, 1, 1, 3, 3,                                     // 191-199
    N_ARY, 0, 1, 3, 3, 3, 3, 2,                                    // 200-207
};

// Printing precedence by kind (0..208); higher binds tighter.
inline constexpr int8_t NP = NO_PRECEDENCE;
// The entries -1 are real precedences just below SYNC at 0 and differ from NO_PRECEDENCE. Example:
// a PLUS (70) inside a MULT (80) needs parentheses to keep its grouping, a MULT inside a PLUS does
// not. The size is written out, so a forgotten entry would still compile: later entries would move
// down one place and the last would become 0.
inline constexpr int8_t precedence[209] = {
    70, 70, 80, 80, 80, 37, 30, 35, 60, 60, 25, 22, 20, 85, 55, 55, 100, 14, 50, 50,     // 0-19
    40, 40, 50, 50, 90, 8, 8, 8,                                                         // 20-27
    110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110,      // 28-43
    110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110,      // 44-59
    110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110,      // 60-75
    110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110,                     // 76-88
    10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,                                          // 89-99
    6, 6, 6, 6, 5, 7, 7, 7, NP,                                                          // 100-108
    3, 3, 3, 3, NP, 3, 50, NP, NP, NP,                                                   // 109-118
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 5, 5,                                         // 119-133
    110, 110, 110, 105, 110, 90, 110, 90, 90, -1, 100, 15, 4, 0, 110, 110, 110,          // 134-150
    NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP,      // 151-170
    NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP,      // 171-190
    -1, -1, -1, -1, -1, -1, -1, NP, NP,                                                  // 191-199
    -1, -1, -1, -1, -1, -1, -1, -1, -1,                                                  // 200-208
};

// Texts of the built-in functions ABS_F..RANDOM_WEIBULL_F, indexed by kind minus ABS_F.
inline constexpr const char* builtinFunctionText[61] = {
    "abs", "fabs", "fmod", "fma", "fmax", "fmin", "fdim", "exp", "exp2", "expm1", "ln", "log",
    "log10", "log2", "log1p", "pow", "sqrt", "cbrt", "hypot", "sin", "cos", "tan", "asin", "acos",
    "atan", "atan2", "sinh", "cosh", "tanh", "asinh", "acosh", "atanh", "erf", "erfc", "tgamma",
    "lgamma", "ceil", "floor", "trunc", "round", "fint", "ldexp", "ilogb", "logb", "nextafter",
    "copysign", "fpclassify", "isfinite", "isinf", "isnan", "isnormal", "signbit", "isunordered",
    "random", "random_arcsine", "random_beta", "random_gamma", "random_normal", "random_poisson",
    "random_tri", "random_weibull",
};
// clang-format on

static_assert(arity[RATE] == 1 && arity[FMA_F] == 3 && arity[RANDOM_TRI_F] == 3 &&
              arity[RANDOM_WEIBULL_F] == 2);
// An entry dropped or added in one row shifts all the rows after it, so the checks sample entries
// across the whole table.
static_assert(arity[RESERVED_PATH_FORMULA] == 1 && arity[PROBA_CMP] == 8 && arity[SIMULATEREACH] == N_ARY);
static_assert(arity[DIAMOND] == 0 && arity[OBSERVER_SCENARIO] == 2 && arity[LIST] == N_ARY);
static_assert(arity[FUNCALL_EXT] == N_ARY && arity[LSC_INSTANCE] == 0 && arity[MITL_FORALL] == 3);
static_assert(arity[SPAWN] == N_ARY && arity[DYNAMIC_EVAL] == 2);
static_assert(precedence[SUM] == 8 && precedence[RANDOM_WEIBULL_F] == 110 && precedence[ASS_RSHIFT] == 10);
static_assert(precedence[A_BUCHI] == 7 && precedence[SIMULATE] == 50 && precedence[OBSERVER_SCENARIO] == 5);
static_assert(precedence[LIST] == -1 && precedence[SYNC] == 0 && precedence[FUNCALL_EXT] == 110);
// Checks both sides of the change from NO_PRECEDENCE to -1, where a shift by one would show.
static_assert(precedence[LSC_INSTANCE] == NO_PRECEDENCE && precedence[MITL_ATOM] == -1);
static_assert(precedence[MITL_FORALL] == NO_PRECEDENCE && precedence[PROCESSVAR] == -1);
// RANDOM_WEIBULL_F - ABS_F = 60 is the last of the 61 texts, and character 7 follows "random_".
// With a text missing, the last entry would be null and this would not compile.
static_assert(builtinFunctionText[RANDOM_WEIBULL_F - ABS_F][7] == 'w');

} // namespace kinds

// True for the built-in function kinds ABS_F..RANDOM_WEIBULL_F.
constexpr bool isBuiltinFunction(kind_t kind) {
    // A range test suffices because the function kinds are contiguous; both ends belong to the
    // range.
    return kind >= ABS_F && kind <= RANDOM_WEIBULL_F;
}

// Text of a built-in function kind ("abs" for ABS_F); the kind must be a built-in function.
constexpr const char* builtinFunctionText(kind_t kind) {
    // There is no range check: ASSIGN would give index 61, one past the end, so test with
    // isBuiltinFunction first. The kinds:: qualifier is needed because the plain name means this
    // function.
    return kinds::builtinFunctionText[kind - ABS_F];
}

} // namespace ZOLT

#endif
