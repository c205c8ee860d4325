// The interpreter. Each instruction handler fetches and dispatches the next opcode itself, through a table
// of label addresses (or a plain switch when KAVREL_VM_SWITCH_DISPATCH is defined, for sanitizer and
// debugger runs). The top of the integer stack lives in a register; stack and code positions are indices,
// so that a callee that appends code or grows the stacks (and so moves them) only costs a re-fetch of the
// three base pointers, which happens whenever the Program's storage epoch has changed.
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/exceptions.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/compiler_interface.h"
#include "vm/ffi.h"
#include "vm/program.h"

namespace {

constexpr double epsilon = 2.220446049250313e-16; // 2^-52
constexpr double twoPow52 = 4503599627370496.0;

ZOLT::position_t positionAt(const Program& program, uint64_t address) {
    return address < program.positions.size() ? program.positions[address] : ZOLT::position_t();
}

[[noreturn, gnu::cold, gnu::noinline]] void fail(const Program& program, uint64_t address,
                                                 const std::string& message) {
    throw CannotEvaluateExpression(message, positionAt(program, address), "", -1);
}

[[noreturn, gnu::cold, gnu::noinline]] void failAssignment(const Program& program, uint64_t address,
                                                           const Variable& variable, int32_t value) {
    fail(program, address,
         "Assignment of value '" + std::to_string(value) + "' to variable '" + variable.getName() +
             "' is out of range");
}

[[noreturn, gnu::cold, gnu::noinline]] void failIncrement(const Program& program, uint64_t address,
                                                          const Variable& variable) {
    fail(program, address, "Increment variable '" + variable.getName() + "' is out of range");
}

[[noreturn, gnu::cold, gnu::noinline]] void failIndex(const Program& program, uint64_t address, int32_t k,
                                                      int32_t n, int32_t lo) {
    fail(program, address,
         "Index value " + std::to_string(int64_t{k} + lo) + " is out of range. Array range = " +
             std::to_string(lo) + ".." + std::to_string(int64_t{n} + lo - 1));
}

inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline double bitsToDouble(int32_t low, int32_t high) {
    const uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(low)) |
                          static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline uint64_t doubleBits(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
inline double fromBits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Rounding without library calls; every operand of magnitude 2^52 or more (and every infinity and NaN) is
// already whole. The result carries the operand's sign, so ceil(-0.5) is -0.0.
inline double truncDouble(double a) {
    if (!(std::fabs(a) < twoPow52)) return a;
    return std::copysign(static_cast<double>(static_cast<int64_t>(a)), a);
}
inline double floorDouble(double a) {
    if (!(std::fabs(a) < twoPow52)) return a;
    double t = static_cast<double>(static_cast<int64_t>(a));
    if (t > a) t -= 1.0;
    return std::copysign(t, a);
}
inline double ceilDouble(double a) {
    if (!(std::fabs(a) < twoPow52)) return a;
    double t = static_cast<double>(static_cast<int64_t>(a));
    if (t < a) t += 1.0;
    return std::copysign(t, a);
}

inline int32_t doubleToInt(double a) {
    if (!(a > -2147483649.0 && a < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(a);
}

inline int32_t classify(double a) {
    const double m = std::fabs(a);
    if (a != a) return 256;
    if (m > DBL_MAX) return 1280;
    if (m >= DBL_MIN) return 1024;
    if (a == 0) return 16384;
    return 17408;
}

inline int32_t ilogbOf(double a) {
    if (a == 0) return std::numeric_limits<int32_t>::min();
    if (!(std::fabs(a) <= DBL_MAX)) return std::numeric_limits<int32_t>::max();
    return std::ilogb(a);
}

inline double powInt(double x, int32_t n) {
    double r = 1.0;
    if (n == 0) return r;
    uint32_t e = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    double p = x;
    for (;;) {
        if (e & 1u) r *= p;
        e >>= 1;
        if (e == 0) break;
        p *= p;
    }
    if (n < 0) r = 1.0 / r;
    return r;
}

// Parameter checks of the random draws: a draw refused here consumes nothing from the engine.
const char* refusePositive(double x) {
    if (!(x > 0)) return "Argument should be positive";
    if (x > DBL_MAX) return "Argument should not be infinite";
    return nullptr;
}
const char* refuseFinite(double x) {
    return std::isfinite(x) ? nullptr : "Argument should be finite";
}
const char* refuseNonNegative(double x) {
    if (x != x || x > DBL_MAX) return "Argument should be finite";
    if (x < 0) return "Argument should not be negative";
    return nullptr;
}

// The spawn instruction's call of the compiler: T is the top, the template's parameter count of arguments
// lie below it (the first deepest). They are taken off (the caller puts the result in the top register).
[[gnu::noinline]] int32_t spawnFromStack(Program& program, System& system, int32_t*& sp, uint64_t liveTop,
                                         EvaluationContext& ctx, int32_t t) {
    if (static_cast<uint32_t>(t) >= system.dynamicTemplates.size())
        throw Bug("No dynamic template " + std::to_string(t));
    const uint32_t n = system.dynamicTemplates[t]->parameters.getSize();
    std::vector<int32_t> arguments(sp - n, sp);
    sp -= n;
    program.liveIntTop = liveTop - n;
    return program.compiler->spawnInstance(t, arguments, ctx);
}

// Moves a pointer from storage that may have moved to the same offset in its new place.
template <typename T> inline void rebase(T*& pointer, T*& base, T* now) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(base);
    base = now;
    pointer = reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(now) + offset);
}
template <typename T> inline void rebase(const T*& pointer, const T*& base, const T* now) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(base);
    base = now;
    pointer = reinterpret_cast<const T*>(reinterpret_cast<uintptr_t>(now) + offset);
}

// Keeps the count of runs in progress and the published live tops across a run, also when it throws.
struct RunScope {
    explicit RunScope(Program& program)
        : program(program), savedInt(program.liveIntTop), savedDouble(program.liveDoubleTop) {
        ++program.activeRuns;
    }
    ~RunScope() {
        --program.activeRuns;
        program.liveIntTop = savedInt;
        program.liveDoubleTop = savedDouble;
    }
    Program& program;
    uint64_t savedInt;
    uint64_t savedDouble;
};

} // namespace

// clang-format off
#define KAVREL_OPCODES(X)                                                                                   \
    X(push) X(load) X(loadN) X(loadL) X(lid) X(plus) X(minus) X(mult) X(div) X(mod) X(band) X(bor) X(bxor)   \
    X(blsh) X(brsh) X(and_) X(xor_) X(lt) X(le) X(eq) X(min) X(max) X(store) X(storeN) X(storeI)          \
    X(storeIPop) X(assignN) X(increment) X(compareN) X(uminus) X(not_) X(copy) X(pop) X(swap) X(clockLoad) \
    X(clockStore) X(clockLoadN) X(clockStoreN) X(clockCopy) X(clockCopyN) X(cexpr) X(cdexpr) X(cexpri)     \
    X(cdexpri) X(array) X(jmp) X(jmpz) X(halt) X(call) X(ecall) X(return_) X(assert_) X(doublePush)        \
    X(doubleStore) X(doublePlus) X(doubleMinus) X(doubleMul) X(doubleDiv) X(doubleNeg) X(doubleLoad)       \
    X(int2Double) X(doubleRet) X(rational2Double) X(abs) X(doubleFAbs) X(doubleFMod) X(doubleFMA)          \
    X(doubleFMax) X(doubleFMin) X(doubleFDim) X(doubleExp) X(doubleExp2) X(doubleExpM1) X(doubleLn)        \
    X(doubleLog) X(doubleLog10) X(doubleLog2) X(doubleLog1P) X(doublePow) X(doublePowInt) X(doubleSqrt)    \
    X(doubleCbrt) X(doubleHypot) X(doubleSin) X(doubleCos) X(doubleTan) X(doubleASin) X(doubleACos)        \
    X(doubleATan) X(doubleATan2) X(doubleSinH) X(doubleCosH) X(doubleTanH) X(doubleASinH) X(doubleACosH)   \
    X(doubleATanH) X(doubleErf) X(doubleErfc) X(doubleTGamma) X(doubleLGamma) X(doubleCeil) X(doubleFloor) \
    X(doubleTrunc) X(doubleRound) X(double2Int) X(doubleLDExp) X(doubleILogB) X(doubleLogB)                \
    X(doubleNextAfter) X(doubleCopySign) X(doubleClassify) X(doubleIsFinite) X(doubleIsInf) X(doubleIsNaN) \
    X(doubleIsNormal) X(doubleSignBit) X(doubleIsUnordered) X(doubleRandom) X(doubleRandomArcsine)         \
    X(doubleRandomBeta) X(doubleRandomGamma) X(doubleRandomNormal) X(doubleRandomPoisson)                  \
    X(doubleRandomTri) X(doubleRandomWeibull) X(spawn) X(exit) X(NumOf) X(DynamicEval) X(DynProcessIndex)  \
    X(doubleEQ) X(doubleLT) X(doubleLE) X(doubleMin) X(doubleMax) X(doubleLoadN) X(doubleStoreN)           \
    X(doubleAssignN) X(nop)
// clang-format on

#ifdef KAVREL_VM_SWITCH_DISPATCH
#define CASE(name) case static_cast<int32_t>(Opcode::name):
#define DISPATCH() goto dispatch
#else
#define CASE(name) op_##name:
#define DISPATCH()                                                                                           \
    do {                                                                                                     \
        assert(isOpcode(op));                                                                                \
        goto* labels[op];                                                                                    \
    } while (0)
#endif

// Hand-over to the instruction at ip: one step of the instruction counter, then fetch and dispatch.
#define HANDOVER()                                                                                           \
    do {                                                                                                     \
        if (__builtin_expect(--remaining == 0, 0)) goto limitReached;                                        \
        op = *ip++;                                                                                          \
        DISPATCH();                                                                                          \
    } while (0)
// Past k operand words to the next instruction.
#define NEXT(k)                                                                                              \
    do {                                                                                                     \
        ip += (k);                                                                                           \
        HANDOVER();                                                                                          \
    } while (0)
#define JUMP(address)                                                                                        \
    do {                                                                                                     \
        ip = codeBase + static_cast<uint32_t>(address);                                                      \
        HANDOVER();                                                                                          \
    } while (0)
// The address of the running instruction's opcode word (valid until its operands are stepped over).
#define HERE (static_cast<uint64_t>(ip - codeBase) - 1)
#define FAIL(message) fail(*this, HERE, message)
// Before calling out: publish how far the live entries reach, so that a nested run starts above them.
#define SYNC()                                                                                               \
    (liveIntTop = static_cast<uint64_t>(sp - stackBase) + 1,                                                 \
     liveDoubleTop = static_cast<uint64_t>(dsp - doubleBase))
// After calling out: the callee may have appended code or grown the stacks, which moves them.
#define REFRESH()                                                                                            \
    do {                                                                                                     \
        if (__builtin_expect(storageEpoch != epoch, 0)) {                                                    \
            epoch = storageEpoch;                                                                            \
            rebase(ip, codeBase, code.data());                                                               \
            rebase(sp, stackBase, intStack.data());                                                          \
            rebase(dsp, doubleBase, doubleStack.data());                                                     \
        }                                                                                                    \
    } while (0)
#define PUSH(value)                                                                                          \
    do {                                                                                                     \
        const int32_t pushed_ = (value);                                                                     \
        *sp++ = top;                                                                                         \
        top = pushed_;                                                                                       \
    } while (0)
#define POP() (top = *--sp)
#define DPUSH(value) (*dsp++ = (value))
// Integer binary operation: a is the deeper operand, b the top.
#define BINARY(expression)                                                                                   \
    do {                                                                                                     \
        const int32_t a = *--sp;                                                                             \
        const int32_t b = top;                                                                               \
        top = (expression);                                                                                  \
        NEXT(0);                                                                                             \
    } while (0)
#define DUNARY(expression)                                                                                   \
    do {                                                                                                     \
        const double a = dsp[-1];                                                                            \
        dsp[-1] = (expression);                                                                              \
        NEXT(0);                                                                                             \
    } while (0)
#define DBINARY(expression)                                                                                  \
    do {                                                                                                     \
        const double a = dsp[-2];                                                                            \
        const double b = dsp[-1];                                                                            \
        --dsp;                                                                                               \
        dsp[-1] = (expression);                                                                              \
        NEXT(0);                                                                                             \
    } while (0)
// Double comparison or test with an integer answer.
#define DTEST1(expression)                                                                                   \
    do {                                                                                                     \
        const double a = *--dsp;                                                                             \
        PUSH((expression) ? 1 : 0);                                                                          \
        NEXT(0);                                                                                             \
    } while (0)
#define DTEST2(expression)                                                                                   \
    do {                                                                                                     \
        const double b = *--dsp;                                                                             \
        const double a = *--dsp;                                                                             \
        PUSH((expression) ? 1 : 0);                                                                          \
        NEXT(0);                                                                                             \
    } while (0)

int32_t Program::execute(EvaluationContext& ctx, uint32_t start) {
    const bool nested = activeRuns > 0;
    RunScope scope(*this);
    const uint64_t intFloor = nested ? liveIntTop : 0;
    const uint64_t doubleFloor = nested ? liveDoubleTop : 0;
    if (nested && (intStack.size() < intFloor + intPushCount + 1 ||
                   doubleStack.size() < doubleFloor + doublePushCount + 1))
        fail(*this, start, "Stack overflow in nested evaluation");

    System* const sys = system.get();
    const auto var = [sys](int32_t v) -> Variable* {
        const uint32_t u = static_cast<uint32_t>(v);
        const size_t statics = sys->variables.size();
        return u < statics ? sys->variables[u].get() : sys->dynamicVariables[u - statics].get();
    };
    const auto clockOf = [&](int32_t v) -> uint32_t {
        return static_cast<uint32_t>(var(v)->getValue(ctx, nullptr));
    };

    // The bases are only read to rebase, to jump and to report; the hot state is ip, sp, top, dsp and the
    // count of hand-overs left.
    uint64_t epoch = storageEpoch;
    const int32_t* codeBase = code.data();
    int32_t* stackBase = intStack.data();
    double* doubleBase = doubleStack.data();
    const int32_t* ip = codeBase + start;
    int32_t* sp = stackBase + intFloor;
    double* dsp = doubleBase + doubleFloor;
    uint64_t frame = intFloor;
    int32_t top = 0;
    uint32_t remaining = instructionLimit - 1;
    int32_t op;

#ifndef KAVREL_VM_SWITCH_DISPATCH
#define LABEL_ADDRESS(name) &&op_##name,
    static const void* const labels[opcodeCount] = {KAVREL_OPCODES(LABEL_ADDRESS)};
#undef LABEL_ADDRESS
#endif

    op = *ip++;
#ifdef KAVREL_VM_SWITCH_DISPATCH
dispatch:
    switch (op) {
#else
    DISPATCH();
    {
#endif
        // Stack and control.
        CASE(push) {
            PUSH(ip[0]);
            NEXT(1);
        }
        CASE(copy) {
            *sp++ = top;
            NEXT(0);
        }
        CASE(pop) {
            POP();
            NEXT(0);
        }
        CASE(swap) {
            const int32_t below = sp[-1];
            sp[-1] = top;
            top = below;
            NEXT(0);
        }
        CASE(jmp) {
            JUMP(ip[0]);
        }
        CASE(jmpz) {
            const int32_t c = top;
            POP();
            if (c == 0) JUMP(ip[0]);
            NEXT(1);
        }
        CASE(halt) {
            *sp = top;
            doubleStackTop = static_cast<uint64_t>(dsp - doubleBase);
            return static_cast<int32_t>(sp - stackBase);
        }
        CASE(call) {
            // A recursion that would outgrow either stack fails here; code that does not recurse always
            // has the room (the stacks hold twice the counted pushes).
            if (intStack.size() - static_cast<uint64_t>(sp - stackBase) < intPushCount + 2 ||
                doubleStack.size() - static_cast<uint64_t>(dsp - doubleBase) < doublePushCount + 1)
                FAIL("Stack overflow in function call");
            const int32_t f = top;
            *sp++ = static_cast<int32_t>(ip - codeBase);
            SYNC();
            const int32_t entry = var(f)->getValue(ctx, nullptr);
            REFRESH();
            top = static_cast<int32_t>(frame);
            frame = static_cast<uint64_t>(sp - stackBase);
            JUMP(entry);
        }
        CASE(return_) {
            if (frame == intFloor) throw Bug("return outside of a function call at " + std::to_string(HERE));
            *sp = top;
            int32_t* const link = stackBase + frame;
            const int32_t back = link[-1];
            top = link[-2];
            frame = static_cast<uint64_t>(link[0]);
            sp = link - 2;
            JUMP(back);
        }
        CASE(ecall) {
            const int32_t f = top;
            POP();
            SYNC();
            const int32_t n = var(f)->getValue(ctx, nullptr);
            if (static_cast<uint32_t>(n) >= externalFunctions.size())
                throw Bug("No external function " + std::to_string(n));
            externalFunctions[n]->call(ctx, *sys, positions[HERE]);
            REFRESH();
            NEXT(0);
        }
        CASE(assert_) {
            if (top == 0) FAIL("Assertion failure");
            POP();
            NEXT(0);
        }
        CASE(nop) {
            NEXT(0);
        }

        // Integer arithmetic, logic and comparisons.
        CASE(plus) BINARY(wrapAdd(a, b));
        CASE(minus) BINARY(wrapSub(a, b));
        CASE(mult) BINARY(wrapMul(a, b));
        CASE(div) {
            if (top == 0) FAIL("Division by zero");
            // The one quotient that does not fit wraps; the hardware division would trap.
            BINARY(b == -1 ? wrapSub(0, a) : a / b);
        }
        CASE(mod) {
            if (top == 0) FAIL("Division by zero");
            BINARY(b == -1 ? 0 : a % b);
        }
        CASE(band) BINARY(a & b);
        CASE(bor) BINARY(a | b);
        CASE(bxor) BINARY(a ^ b);
        CASE(blsh) {
            if (top < 0) FAIL("Left shift count is negative");
            BINARY(static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31)));
        }
        CASE(brsh) {
            if (top < 0) FAIL("Right shift count is negative");
            BINARY(a >> (b & 31));
        }
        CASE(and_) BINARY(a != 0 && b != 0 ? 1 : 0);
        CASE(xor_) BINARY((a != 0) != (b != 0) ? 1 : 0);
        CASE(lt) BINARY(a < b ? 1 : 0);
        CASE(le) BINARY(a <= b ? 1 : 0);
        CASE(eq) BINARY(a == b ? 1 : 0);
        CASE(min) BINARY(a <= b ? a : b);
        CASE(max) BINARY(b <= a ? a : b);
        CASE(uminus) {
            top = wrapSub(0, top);
            NEXT(0);
        }
        CASE(not_) {
            top = top == 0 ? 1 : 0;
            NEXT(0);
        }
        CASE(abs) {
            if (top < 0) top = wrapSub(0, top);
            NEXT(0);
        }

        // Integer variables.
        CASE(load) {
            SYNC();
            top = var(top)->getValue(ctx, nullptr);
            REFRESH();
            NEXT(0);
        }
        CASE(lid) {
            SYNC();
            const int32_t value = var(ip[0])->getValue(ctx, nullptr);
            REFRESH();
            PUSH(value);
            NEXT(1);
        }
        CASE(loadN) {
            const int32_t n = ip[0];
            const int32_t v = top;
            if (n <= 0) {
                POP();
                NEXT(1);
            }
            for (int32_t k = 0; k < n; ++k) {
                SYNC();
                const int32_t value = var(wrapAdd(v, k))->getValue(ctx, nullptr);
                REFRESH();
                if (k == 0)
                    top = value;
                else
                    PUSH(value);
            }
            NEXT(1);
        }
        CASE(loadL) {
            SYNC();
            Location* location = ctx.getLocation(static_cast<uint32_t>(ip[0]));
            REFRESH();
            if (location == nullptr) FAIL("Process " + std::to_string(ip[0]) + " has no location");
            PUSH(static_cast<int32_t>(location->id));
            NEXT(1);
        }
        CASE(store) {
            const int32_t x = top;
            const int32_t v = *--sp;
            const ZOLT::position_t where = positions[HERE];
            SYNC();
            Variable* target = var(v);
            if (!target->setValue(ctx, x, &where)) failAssignment(*this, HERE, *target, x);
            REFRESH();
            top = v;
            NEXT(0);
        }
        CASE(storeN) {
            const int32_t n = ip[0];
            if (n > 0) {
                *sp = top;
                const int32_t v = sp[-n];
                const ZOLT::position_t where = positions[HERE];
                SYNC();
                for (int32_t k = 0; k < n; ++k) {
                    const int32_t x = sp[-n + 1 + k];
                    Variable* target = var(wrapAdd(v, k));
                    if (!target->setValue(ctx, x, &where)) failAssignment(*this, HERE, *target, x);
                    REFRESH();
                }
                sp -= n;
                top = v;
            }
            NEXT(1);
        }
        CASE(storeI) {
            const int32_t v = ip[0], x = ip[1];
            const ZOLT::position_t where = positions[HERE];
            SYNC();
            Variable* target = var(v);
            if (!target->setValue(ctx, x, &where)) failAssignment(*this, HERE, *target, x);
            REFRESH();
            PUSH(v);
            NEXT(2);
        }
        CASE(storeIPop) {
            const int32_t v = ip[0], x = ip[1];
            const ZOLT::position_t where = positions[HERE];
            SYNC();
            Variable* target = var(v);
            if (!target->setValue(ctx, x, &where)) failAssignment(*this, HERE, *target, x);
            REFRESH();
            NEXT(2);
        }
        CASE(assignN) {
            const int32_t n = ip[0];
            const int32_t s = top;
            const int32_t t = *--sp;
            const ZOLT::position_t where = positions[HERE];
            SYNC();
            for (int32_t k = 0; k < n; ++k) {
                const int32_t value = var(wrapAdd(s, k))->getValue(ctx, nullptr);
                Variable* target = var(wrapAdd(t, k));
                if (!target->setValue(ctx, value, &where)) failAssignment(*this, HERE, *target, value);
            }
            REFRESH();
            top = t;
            NEXT(1);
        }
        CASE(increment) {
            const int32_t d = top;
            const int32_t v = *--sp;
            SYNC();
            Variable* target = var(v);
            if (!target->increment(ctx, d, nullptr)) failIncrement(*this, HERE, *target);
            REFRESH();
            top = v;
            NEXT(0);
        }
        CASE(compareN) {
            const int32_t n = ip[0];
            const int32_t b = top;
            const int32_t a = *--sp;
            int32_t equal = 1;
            SYNC();
            for (int32_t k = 0; k < n; ++k) {
                const int32_t vb = var(wrapAdd(b, k))->getValue(ctx, nullptr);
                const int32_t va = var(wrapAdd(a, k))->getValue(ctx, nullptr);
                if (va != vb) {
                    equal = 0;
                    break;
                }
            }
            REFRESH();
            top = equal;
            NEXT(1);
        }

        // Clocks.
        CASE(clockLoad) {
            const int32_t c = top;
            POP();
            const ZOLT::position_t where = positions[HERE];
            SYNC();
            const double x = ctx.getClockDouble(static_cast<uint32_t>(c), &where);
            REFRESH();
            DPUSH(x);
            NEXT(0);
        }
        CASE(clockLoadN) {
            const int32_t n = ip[0];
            const int32_t c = top;
            const ZOLT::position_t where = positions[HERE];
            for (int32_t k = 0; k < n; ++k) {
                SYNC();
                const double x = ctx.getClockDouble(static_cast<uint32_t>(wrapAdd(c, k)), &where);
                REFRESH();
                DPUSH(x);
            }
            POP();
            NEXT(1);
        }
        CASE(clockStore) {
            const double x = *--dsp;
            const ZOLT::position_t where = positions[HERE];
            SYNC();
            ctx.setClockDouble(clockOf(top), x, &where);
            REFRESH();
            NEXT(0);
        }
        CASE(clockStoreN) {
            const int32_t n = ip[0];
            if (n > 0) {
                const ZOLT::position_t where = positions[HERE];
                SYNC();
                for (int32_t k = 0; k < n; ++k) {
                    ctx.setClockDouble(clockOf(wrapAdd(top, k)), dsp[k - n], &where);
                    REFRESH();
                }
                dsp -= n;
            }
            NEXT(1);
        }
        CASE(clockCopy) {
            const int32_t c = top;
            const int32_t v = *--sp;
            SYNC();
            ctx.copyClock(clockOf(v), static_cast<uint32_t>(c));
            REFRESH();
            top = v;
            NEXT(0);
        }
        CASE(clockCopyN) {
            const int32_t n = ip[0];
            const int32_t s = top;
            const int32_t t = *--sp;
            SYNC();
            for (int32_t k = 0; k < n; ++k) ctx.copyClock(clockOf(wrapAdd(t, k)), clockOf(wrapAdd(s, k)));
            REFRESH();
            top = t;
            NEXT(1);
        }
        CASE(cexpr) {
            const int32_t b = top;
            const int32_t j = sp[-1];
            const int32_t i = sp[-2];
            sp -= 2;
            const int32_t raw = wrapAdd(wrapMul(b, 2), ip[0] == 0 ? 1 : 0);
            SYNC();
            const bool holds = ctx.satisfies(static_cast<uint32_t>(i), static_cast<uint32_t>(j), raw);
            REFRESH();
            top = holds ? 1 : 0;
            NEXT(1);
        }
        CASE(cdexpr) {
            const double d = *--dsp;
            const int32_t j = top;
            const int32_t i = *--sp;
            SYNC();
            const bool holds =
                ctx.satisfiesDouble(static_cast<uint32_t>(i), static_cast<uint32_t>(j), d, ip[0] != 0);
            REFRESH();
            top = holds ? 1 : 0;
            NEXT(1);
        }
        CASE(cexpri) {
            SYNC();
            const bool holds =
                ctx.satisfies(static_cast<uint32_t>(ip[0]), static_cast<uint32_t>(ip[1]), ip[2]);
            REFRESH();
            PUSH(holds ? 1 : 0);
            NEXT(3);
        }
        CASE(cdexpri) {
            SYNC();
            const bool holds = ctx.satisfiesDouble(static_cast<uint32_t>(ip[0]), static_cast<uint32_t>(ip[1]),
                                                   bitsToDouble(ip[2], ip[3]), ip[4] != 0);
            REFRESH();
            PUSH(holds ? 1 : 0);
            NEXT(5);
        }
        CASE(array) {
            const int32_t k = top;
            const int32_t n = ip[0];
            if (k < 0 || k >= n) failIndex(*this, HERE, k, n, ip[2]);
            const int32_t base = *--sp;
            top = wrapAdd(base, wrapMul(k, ip[1]));
            NEXT(3);
        }

        // Doubles: constants, variables, the result cell.
        CASE(doublePush) {
            DPUSH(bitsToDouble(ip[0], ip[1]));
            NEXT(2);
        }
        CASE(doubleLoad) {
            const int32_t i = top;
            POP();
            const ZOLT::position_t where = positions[HERE];
            SYNC();
            const double x = var(i)->getDoubleValue(ctx, &where);
            REFRESH();
            DPUSH(x);
            NEXT(0);
        }
        CASE(doubleStore) {
            const double x = *--dsp;
            const ZOLT::position_t where = positions[HERE];
            SYNC();
            var(top)->setDoubleValue(ctx, x, &where);
            REFRESH();
            NEXT(0);
        }
        CASE(doubleLoadN) {
            const int32_t n = ip[0];
            const int32_t i = top;
            const ZOLT::position_t where = positions[HERE];
            for (int32_t k = 0; k < n; ++k) {
                SYNC();
                const double x = var(wrapAdd(i, k))->getDoubleValue(ctx, &where);
                REFRESH();
                DPUSH(x);
            }
            POP();
            NEXT(1);
        }
        CASE(doubleStoreN) {
            const int32_t n = ip[0];
            if (n > 0) {
                const ZOLT::position_t where = positions[HERE];
                SYNC();
                for (int32_t k = 0; k < n; ++k) {
                    var(wrapAdd(top, k))->setDoubleValue(ctx, dsp[k - n], &where);
                    REFRESH();
                }
                dsp -= n;
            }
            NEXT(1);
        }
        CASE(doubleAssignN) {
            const int32_t n = ip[0];
            const int32_t s = top;
            const int32_t t = *--sp;
            const ZOLT::position_t where = positions[HERE];
            SYNC();
            for (int32_t k = 0; k < n; ++k) {
                const double x = var(wrapAdd(s, k))->getDoubleValue(ctx, &where);
                var(wrapAdd(t, k))->setDoubleValue(ctx, x, &where);
            }
            REFRESH();
            top = t;
            NEXT(1);
        }
        CASE(doubleRet) {
            ctx.result = *--dsp;
            NEXT(0);
        }

        // Double arithmetic and conversions.
        CASE(doublePlus) DBINARY(a + b);
        CASE(doubleMinus) DBINARY(a - b);
        CASE(doubleMul) DBINARY(a * b);
        CASE(doubleDiv) {
            const double b = dsp[-1];
            if (b >= -epsilon && b <= epsilon) FAIL("Division by zero");
            DBINARY(a / b);
        }
        CASE(doubleNeg) DUNARY(fromBits(doubleBits(a) ^ (uint64_t{1} << 63)));
        CASE(doubleFAbs) DUNARY(fromBits(doubleBits(a) & ~(uint64_t{1} << 63)));
        CASE(doubleCopySign) DBINARY(std::copysign(a, b));
        CASE(int2Double) {
            const int32_t i = top;
            POP();
            DPUSH(static_cast<double>(i));
            NEXT(0);
        }
        CASE(rational2Double) {
            const int32_t q = top;
            if (q == 0) FAIL("Division by zero");
            const int32_t p = sp[-1];
            top = sp[-2];
            sp -= 2;
            DPUSH(static_cast<double>(p) / static_cast<double>(q));
            NEXT(0);
        }
        CASE(double2Int) {
            const double a = *--dsp;
            PUSH(doubleToInt(a));
            NEXT(0);
        }
        CASE(doubleFMod) DBINARY(std::fmod(a, b));
        CASE(doubleFMA) {
            const double a = dsp[-3], b = dsp[-2], c = dsp[-1];
            dsp -= 2;
            dsp[-1] = std::fma(a, b, c);
            NEXT(0);
        }
        CASE(doubleFMax) DBINARY(std::fmax(a, b));
        CASE(doubleFMin) DBINARY(std::fmin(a, b));
        CASE(doubleFDim) DBINARY(std::fdim(a, b));
        CASE(doubleMin) DBINARY(a > b ? b : a);
        CASE(doubleMax) DBINARY(b > a ? b : a);
        CASE(doublePow) {
            const double a = dsp[-2], b = dsp[-1];
            if (a < 0 && !((b == b && std::fabs(b) >= twoPow52) || b == std::trunc(b)))
                FAIL("Bad values for pow");
            DBINARY(std::pow(a, b));
        }
        CASE(doublePowInt) {
            const int32_t n = top;
            POP();
            DUNARY(powInt(a, n));
        }
        CASE(doubleLDExp) {
            const int32_t e = top;
            POP();
            DUNARY(std::ldexp(a, e));
        }
        CASE(doubleHypot) DBINARY(std::hypot(a, b));
        CASE(doubleATan2) DBINARY(std::atan2(a, b));
        CASE(doubleNextAfter) DBINARY(std::nextafter(a, b));

        // Functions of one double, with the machine's domain checks.
        CASE(doubleExp) DUNARY(std::exp(a));
        CASE(doubleExp2) DUNARY(std::exp2(a));
        CASE(doubleExpM1) DUNARY(std::expm1(a));
        CASE(doubleLn) {
            if (dsp[-1] <= 0) FAIL("Ln of non-positive number");
            DUNARY(std::log(a));
        }
        CASE(doubleLog) {
            if (dsp[-1] <= 0) FAIL("Log of non-positive number");
            DUNARY(std::log10(a));
        }
        CASE(doubleLog10) {
            if (dsp[-1] <= 0) FAIL("Log10 of non-positive number");
            DUNARY(std::log10(a));
        }
        CASE(doubleLog2) {
            if (dsp[-1] <= 0) FAIL("Log2 of non-positive number");
            DUNARY(std::log2(a));
        }
        CASE(doubleLog1P) {
            if (dsp[-1] <= -1) FAIL("Log1p of smaller than -1 number");
            DUNARY(std::log1p(a));
        }
        CASE(doubleSqrt) {
            if (dsp[-1] < 0) FAIL("Sqrt of negative number");
            DUNARY(std::sqrt(a));
        }
        CASE(doubleCbrt) {
            if (dsp[-1] < 0) FAIL("Cbrt of negative number");
            DUNARY(std::cbrt(a));
        }
        CASE(doubleSin) DUNARY(std::sin(a));
        CASE(doubleCos) DUNARY(std::cos(a));
        CASE(doubleTan) DUNARY(std::tan(a));
        CASE(doubleASin) {
            if (dsp[-1] < -1 || dsp[-1] > 1) FAIL("ASin of number outside [-1,1]");
            DUNARY(std::asin(a));
        }
        CASE(doubleACos) {
            if (dsp[-1] < -1 || dsp[-1] > 1) FAIL("ACos of number outside [-1,1]");
            DUNARY(std::acos(a));
        }
        CASE(doubleATan) DUNARY(std::atan(a));
        CASE(doubleSinH) DUNARY(std::sinh(a));
        CASE(doubleCosH) DUNARY(std::cosh(a));
        CASE(doubleTanH) DUNARY(std::tanh(a));
        CASE(doubleASinH) DUNARY(std::asinh(a));
        CASE(doubleACosH) {
            if (dsp[-1] < 1) FAIL("ACosH of number less than 1");
            DUNARY(std::acosh(a));
        }
        CASE(doubleATanH) {
            if (dsp[-1] < -1 || dsp[-1] > 1) FAIL("ATanH of number outside [-1,1]");
            DUNARY(std::atanh(a));
        }
        CASE(doubleErf) {
            const double a = dsp[-1];
            if (a != 0 && std::fabs(a) < DBL_MIN) FAIL("Erf of a subnormal number");
            DUNARY(std::erf(a));
        }
        CASE(doubleErfc) DUNARY(std::erfc(a));
        CASE(doubleTGamma) DUNARY(std::tgamma(a));
        CASE(doubleLGamma) {
            int sign;
            DUNARY(lgamma_r(a, &sign));
        }
        CASE(doubleCeil) DUNARY(ceilDouble(a));
        CASE(doubleFloor) DUNARY(floorDouble(a));
        CASE(doubleTrunc) DUNARY(truncDouble(a));
        CASE(doubleRound) DUNARY(std::round(a));
        CASE(doubleLogB) DUNARY(std::logb(a));
        CASE(doubleILogB) {
            const double a = *--dsp;
            PUSH(ilogbOf(a));
            NEXT(0);
        }

        // Classification and comparisons.
        CASE(doubleClassify) {
            const double a = *--dsp;
            PUSH(classify(a));
            NEXT(0);
        }
        CASE(doubleIsFinite) DTEST1(std::fabs(a) <= DBL_MAX);
        CASE(doubleIsInf) DTEST1(std::fabs(a) > DBL_MAX);
        CASE(doubleIsNaN) DTEST1(a != a);
        CASE(doubleIsNormal) DTEST1(std::fabs(a) >= DBL_MIN && std::fabs(a) <= DBL_MAX);
        CASE(doubleSignBit) DTEST1((doubleBits(a) >> 63) != 0);
        CASE(doubleIsUnordered) DTEST2(a != a || b != b);
        CASE(doubleEQ) DTEST2(a == b);
        CASE(doubleLT) DTEST2(a < b);
        CASE(doubleLE) DTEST2(a <= b);

        // Random draws.
        CASE(doubleRandom) {
            if (ctx.getSymbolicState() != nullptr)
                FAIL("Cannot call random() when doing symbolic model checking");
            const double a = dsp[-1];
            if (a > DBL_MAX) FAIL("Argument should not be infinite");
            if (a == 0) FAIL("Argument should not be zero");
            if (!(a > 0)) FAIL("Argument should be positive");
            DUNARY(random.uniformReal(a));
        }
        CASE(doubleRandomArcsine) DBINARY(random.arcsine(a, b));
        CASE(doubleRandomBeta) {
            const double a = dsp[-2], b = dsp[-1];
            if (const char* refusal = refusePositive(a) ? refusePositive(a) : refusePositive(b))
                FAIL(refusal);
            DBINARY(random.beta(a, b));
        }
        CASE(doubleRandomGamma) {
            const double a = dsp[-2], b = dsp[-1];
            if (const char* refusal = refusePositive(a) ? refusePositive(a) : refusePositive(b))
                FAIL(refusal);
            DBINARY(random.gamma(a, b));
        }
        CASE(doubleRandomWeibull) {
            const double a = dsp[-2], b = dsp[-1];
            if (const char* refusal = refusePositive(a) ? refusePositive(a) : refusePositive(b))
                FAIL(refusal);
            DBINARY(random.weibull(a, b));
        }
        CASE(doubleRandomNormal) {
            const double a = dsp[-2], b = dsp[-1];
            if (const char* refusal = refuseFinite(a) ? refuseFinite(a) : refuseNonNegative(b)) FAIL(refusal);
            DBINARY(random.normal(a, b));
        }
        CASE(doubleRandomPoisson) {
            const double a = dsp[-1];
            if (const char* refusal = refuseNonNegative(a)) FAIL(refusal);
            if (a > 1e9) FAIL("Argument should not exceed 1e9");
            DUNARY(random.poisson(a));
        }
        CASE(doubleRandomTri) {
            const double a = dsp[-3], b = dsp[-2], c = dsp[-1];
            for (double x : {a, b, c})
                if (const char* refusal = refuseFinite(x)) FAIL(refusal);
            if (!(a <= b && b <= c && a < c))
                FAIL("Arguments should satisfy minimum <= mode <= maximum, minimum < maximum");
            dsp -= 2;
            dsp[-1] = random.triangular(a, b, c);
            NEXT(0);
        }

        // Dynamic processes, which exist only in concrete simulation.
        CASE(spawn) {
            if (ctx.getConcreteState() == nullptr || compiler == nullptr)
                FAIL("Spawn is supported only in SMC");
            // Locals with destructors must be gone before the hand-over: a computed goto out of their
            // scope does not run them.
            SYNC();
            const int32_t r = spawnFromStack(*this, *sys, sp, liveIntTop, ctx, top);
            REFRESH();
            top = r;
            NEXT(0);
        }
        CASE(exit) {
            ConcreteState* state = ctx.getConcreteState();
            if (state == nullptr) FAIL("Exit is supported only in SMC");
            state->exitProcess(static_cast<size_t>(top));
            top = 0;
            NEXT(0);
        }
        CASE(NumOf) {
            ConcreteState* state = ctx.getConcreteState();
            if (state == nullptr) FAIL("NumOf is supported only in SMC");
            const size_t statics = sys->processes.size();
            const size_t total = statics + sys->dynamicProcesses.size();
            int32_t count = 0;
            for (size_t i = statics; i < total && i < state->locations.size(); ++i) {
                const Location* location = state->locations[i];
                if (location == nullptr) continue;
                const size_t p = static_cast<size_t>(location->processIndex);
                const Process& process =
                    p < statics ? *sys->processes[p] : *sys->dynamicProcesses[p - statics];
                if (process.templateNumber == top) ++count;
            }
            top = count;
            NEXT(0);
        }
        CASE(DynProcessIndex) {
            ConcreteState* state = ctx.getConcreteState();
            if (state == nullptr) FAIL("Dynamic processes are supported only in SMC");
            const int32_t t = top;
            int32_t m = *--sp;
            const size_t statics = sys->processes.size();
            const size_t total = statics + sys->dynamicProcesses.size();
            int32_t q = -1;
            for (size_t i = statics; i < total && i < state->locations.size(); ++i) {
                const Location* location = state->locations[i];
                if (location == nullptr) continue;
                const size_t p = static_cast<size_t>(location->processIndex);
                const Process& process =
                    p < statics ? *sys->processes[p] : *sys->dynamicProcesses[p - statics];
                if (process.templateNumber != t) continue;
                if (m == 0) {
                    q = static_cast<int32_t>(i);
                    break;
                }
                --m;
            }
            top = q;
            NEXT(0);
        }
        CASE(DynamicEval) {
            if (ctx.getConcreteState() == nullptr) FAIL("Dynamic processes are supported only in SMC");
            const size_t p = static_cast<uint32_t>(top);
            const int32_t k = *--sp;
            const size_t statics = sys->processes.size();
            // The indices come from compiled code, but a member compiled after the instance, or a process
            // index from a stale binding, must end the run with an error rather than read past the lists.
            if (p >= statics + sys->dynamicProcesses.size())
                FAIL("Process index " + std::to_string(top) + " is out of range");
            const Process& process = p < statics ? *sys->processes[p] : *sys->dynamicProcesses[p - statics];
            if (k < 0 || static_cast<size_t>(k) >= process.attachedExpressions.size() ||
                process.attachedExpressions[static_cast<size_t>(k)] == nullptr)
                FAIL("Member expression " + std::to_string(k) + " of process '" + process.name +
                     "' is not compiled");
            SYNC();
            const int32_t value = process.attachedExpressions[static_cast<size_t>(k)]->evaluate(ctx);
            REFRESH();
            top = value;
            NEXT(0);
        }
    }

limitReached:
    fail(*this,
         ip > codeBase ? static_cast<uint64_t>(ip - codeBase) - 1 : std::numeric_limits<uint64_t>::max(),
         "Instructions limit (4B) reached, infinite loop?");
}

int32_t Program::evaluate(EvaluationContext& context, uint32_t start) {
    const uint64_t base = activeRuns > 0 ? liveIntTop : 0;
    const int32_t depth = execute(context, start);
    return static_cast<uint64_t>(depth) == base ? 0 : intStack[depth];
}
