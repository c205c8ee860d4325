/*
 * Answers two questions about an opcode: its name and how many operand words follow it in the
 * code. Both answers come from constant tables indexed by the opcode's numeric value, so the order
 * of the names has to match the Opcode enumeration. The operand counts are worked out at compile
 * time from one switch and then only looked up. Code that walks a program, such as the listing,
 * advances by one word plus this count, so a wrong count makes it take operands for opcodes.
 */
#include "vm/opcodes.h"

namespace {

// The position in this list is the opcode's value: "push" belongs to 0, "load" to 1 and "lid" to
// 4. A new opcode needs its name at the matching place, or the names after it shift by one.
// Surplus names do not compile, but missing ones leave null pointers at the end without an error.
// A forgotten comma joins two neighbouring strings into one and has the same effect as a missing
// name.
constexpr const char* names[opcodeCount] = {"push",
                                            "load",
                                            "loadN",
                                            "loadL",
                                            "lid",
                                            "plus",
                                            "minus",
                                            "mult",
                                            "div",
                                            "mod",
                                            "band",
                                            "bor",
                                            "bxor",
                                            "blsh",
                                            "brsh",
                                            "and",
                                            "xor",
                                            "lt",
                                            "le",
                                            "eq",
                                            "min",
                                            "max",
                                            "store",
                                            "storeN",
                                            "storeI",
                                            "storeIPop",
                                            "assignN",
                                            "increment",
                                            "compareN",
                                            "uminus",
                                            "not",
                                            "copy",
                                            "pop",
                                            "swap",
                                            "clockLoad",
                                            "clockStore",
                                            "clockLoadN",
                                            "clockStoreN",
                                            "clockCopy",
                                            "clockCopyN",
                                            "cexpr",
                                            "cdexpr",
                                            "cexpri",
                                            "cdexpri",
                                            "array",
                                            "jmp",
                                            "jmpz",
                                            "halt",
                                            "call",
                                            "ecall",
                                            "return",
                                            "assert",
                                            "doublePush",
                                            "doubleStore",
                                            "doublePlus",
                                            "doubleMinus",
                                            "doubleMul",
                                            "doubleDiv",
                                            "doubleNeg",
                                            "doubleLoad",
                                            "int2Double",
                                            "doubleRet",
                                            "rational2Double",
                                            "abs",
                                            "doubleFAbs",
                                            "doubleFMod",
                                            "doubleFMA",
                                            "doubleFMax",
                                            "doubleFMin",
                                            "doubleFDim",
                                            "doubleExp",
                                            "doubleExp2",
                                            "doubleExpM1",
                                            "doubleLn",
                                            "doubleLog",
                                            "doubleLog10",
                                            "doubleLog2",
                                            "doubleLog1P",
                                            "doublePow",
                                            "doublePowInt",
                                            "doubleSqrt",
                                            "doubleCbrt",
                                            "doubleHypot",
                                            "doubleSin",
                                            "doubleCos",
                                            "doubleTan",
                                            "doubleASin",
                                            "doubleACos",
                                            "doubleATan",
                                            "doubleATan2",
                                            "doubleSinH",
                                            "doubleCosH",
                                            "doubleTanH",
                                            "doubleASinH",
                                            "doubleACosH",
                                            "doubleATanH",
                                            "doubleErf",
                                            "doubleErfc",
                                            "doubleTGamma",
                                            "doubleLGamma",
                                            "doubleCeil",
                                            "doubleFloor",
                                            "doubleTrunc",
                                            "doubleRound",
                                            "double2Int",
                                            "doubleLDExp",
                                            "doubleILogB",
                                            "doubleLogB",
                                            "doubleNextAfter",
                                            "doubleCopySign",
                                            "doubleClassify",
                                            "doubleIsFinite",
                                            "doubleIsInf",
                                            "doubleIsNaN",
                                            "doubleIsNormal",
                                            "doubleSignBit",
                                            "doubleIsUnordered",
                                            "doubleRandom",
                                            "doubleRandomArcsine",
                                            "doubleRandomBeta",
                                            "doubleRandomGamma",
                                            "doubleRandomNormal",
                                            "doubleRandomPoisson",
                                            "doubleRandomTri",
                                            "doubleRandomWeibull",
                                            "spawn",
                                            "exit",
                                            "NumOf",
                                            "DynamicEval",
                                            "DynProcessIndex",
                                            "doubleEQ",
                                            "doubleLT",
                                            "doubleLE",
                                            "doubleMin",
                                            "doubleMax",
                                            "doubleLoadN",
                                            "doubleStoreN",
                                            "doubleAssignN",
                                            "nop"};

// Gives the number of code words after the opcode word, not the number of logical operands: a
// double counts as two. A push at address 0 therefore occupies words 0 and 1, and the next
// instruction starts at 2. The function is constexpr so that the table below can be filled during
// compilation.
constexpr uint8_t makeCount(int op) {
    // Similar names do not imply equal counts: cexpr has one operand word, cexpri three and
    // cdexpri five.
    switch (static_cast<Opcode>(op)) {
    case Opcode::push:
    case Opcode::loadN:
    case Opcode::loadL:
    case Opcode::lid:
    case Opcode::storeN:
    case Opcode::assignN:
    case Opcode::compareN:
    case Opcode::clockLoadN:
    case Opcode::clockStoreN:
    case Opcode::clockCopyN:
    case Opcode::cexpr:
    case Opcode::cdexpr:
    case Opcode::jmp:
    case Opcode::jmpz:
    case Opcode::doubleLoadN:
    case Opcode::doubleStoreN:
    case Opcode::doubleAssignN:
        return 1;
    case Opcode::storeI:
    case Opcode::storeIPop:
    case Opcode::doublePush:
        // For doublePush the two words are the halves of one double, which the listing reads with
        // getDouble. For storeI and storeIPop they are two separate integers.
        return 2;
    case Opcode::cexpri:
    case Opcode::array:
        return 3;
    case Opcode::cdexpri:
        // Two integers, a double in two words and one more integer make 2 + 2 + 1 = 5. The listing
        // relies on this layout when it reads the double from the third operand word.
        return 5;
    default:
        // Every opcode not named above has no operands, call and ecall included. Because of this
        // default, the compiler gives no warning when a new opcode with operands is left out of
        // the switch, and walks over the code would then lose their step at that instruction.
        return 0;
    }
}

// The array is wrapped in a struct so that a constexpr constructor can fill it with a loop, which
// a plain array's initializer cannot do.
struct Counts {
    uint8_t value[opcodeCount];
    // The value() initializer zeroes the array first. Before C++20 a constexpr constructor has to
    // initialize its members, so the loop alone would not be enough.
    constexpr Counts() : value() {
        for (int op = 0; op < opcodeCount; ++op) value[op] = makeCount(op);
    }
};
// Being a compile-time constant, the table is complete before any dynamic initialization, so
// operandCount also works when called from the constructors of global objects.
constexpr Counts counts;

} // namespace

const char* opcodeName(Opcode op) {
    // The value is used directly as an index, so isOpcode has to reject whatever lies outside 0 to
    // opcodeCount - 1. Damaged code can then still be listed, with "?" as the name.
    return isOpcode(static_cast<int32_t>(op)) ? names[static_cast<int>(op)] : "?";
}

// An unknown value counts as having no operands, so a walk over the code moves on by a single word
// and always makes progress. The result is a uint8_t, which a stream prints as a character; widen
// it before printing, as printInstruction does by storing it in a uint32_t.
uint8_t operandCount(Opcode op) {
    return isOpcode(static_cast<int32_t>(op)) ? counts.value[static_cast<int>(op)] : 0;
}
