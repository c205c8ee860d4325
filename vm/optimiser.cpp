// The peephole optimiser: rewrites the tail of the window as instructions are emitted. Every rule checks
// its error conditions before it changes anything, so a failed fold leaves the code and the window as
// they were.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/system.h"
#include "vm/program.h"

namespace {

// What a rule tells run(): none means nothing matched, so the next shorter window is tried; again
// means the tail changed and is examined once more; stop ends the run. Rules that emit their
// replacement can return stop because append() has already run the optimiser on the new
// instruction.
enum class Outcome { none, again, stop };

// Keeps the low 32 bits, so a folded result wraps round: 2147483647 + 1 becomes -2147483648.
// Callers compute in 64 bits first, where sums and products of two 32-bit values cannot overflow.
int32_t wrap(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Inverts only bit 63, so 0.0 becomes -0.0, infinities change sign and a NaN keeps its payload.
double flipSign(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits ^= uint64_t{1} << 63;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Reports a constant expression that has no value. Call it before truncating or patching, since
// the exception leaves the rule at once. Callers that give no position report a
// default-constructed one.
[[noreturn]] void foldError(const char* message, ZOLT::position_t position = ZOLT::position_t()) {
    throw CannotEvaluateExpression(message, position, "", -1);
}

// Whole number in the signed 32-bit range: truncation to int32 and back gives the value again.
bool wholeInt32(double y, int32_t& h) {
    // The range test comes before the cast because converting an out-of-range double to int32_t is
    // undefined. Written as a negated conjunction, it rejects NaN too. For 2.5 the cast gives 2
    // and the comparison fails, though h has been written by then, so use h only when the result
    // is true.
    if (!(y >= -2147483648.0 && y <= 2147483647.0)) return false;
    h = static_cast<int32_t>(y);
    return static_cast<double>(h) == y;
}

// Works directly on the program's code and window. A rule that calls emit re-enters optimisation
// through a second Optimiser on the same Program, so addresses and opcodes read before an emit
// must not be relied on after it.
class Optimiser {
public:
    explicit Optimiser(Program& p) : p(p) {}

    // Tries the longest pattern first, so a three-instruction fold gets its chance before a
    // two-instruction rule consumes part of it. The window size is read afresh on each pass
    // because the previous rule may have shortened it.
    void run() {
        for (;;) {
            const size_t n = p.window.size();
            if (n == 0) return;
            Outcome result = Outcome::none;
            if (n >= 4) result = four();
            if (result == Outcome::none && n >= 3) result = three();
            if (result == Outcome::none && n >= 2) result = two();
            if (result == Outcome::none) result = one();
            if (result != Outcome::again) return;
        }
    }

private:
    // Address of the k-th instruction from the end of the window (1 is the last).
    uint32_t at(size_t k) const { return p.window[p.window.size() - k]; }
    // Reads the word as an opcode without checking it, so the address must come from the window,
    // which records where instructions start, and not point at an operand.
    Opcode op(uint32_t address) const { return static_cast<Opcode>(p.code[address]); }
    int32_t word(uint32_t address) const { return p.code[address]; }
    ZOLT::position_t pos(uint32_t address) const { return p.positions[address]; }

    Outcome four() {
        const uint32_t a = at(4), b = at(3), c = at(2), d = at(1);
        if (op(a) == Opcode::push && op(b) == Opcode::push && op(c) == Opcode::push &&
            op(d) == Opcode::cexpr) {
            // The operands are copied out first because truncate and emit overwrite the words they
            // came from.
            const int32_t i = word(a + 1), j = word(b + 1), k = word(c + 1);
            // Packs the third constant and the flag of cexpr into one word: twice the constant,
            // plus 1 when the flag is zero. A constant of 3 gives 7 with flag 0 and 6 with any
            // other flag.
            const int32_t raw = wrap(2 * static_cast<int64_t>(k) + (word(d + 1) == 0 ? 1 : 0));
            const ZOLT::position_t position = pos(a);
            p.truncate(a);
            p.emit(position, Opcode::cexpri, i, j, raw);
            return Outcome::stop;
        }
        return Outcome::none;
    }

    Outcome three() {
        const uint32_t a = at(3), b = at(2), c = at(1);
        const Opcode A = op(a), B = op(b), C = op(c);
        const ZOLT::position_t position = pos(a);

        // Both operands are known. x was pushed first and is the left operand, so push 7, push 2,
        // minus gives 5. Values are widened to 64 bits to keep the arithmetic defined before
        // wrap() cuts it down.
        if (A == Opcode::push && B == Opcode::push) {
            const int64_t x = word(a + 1), y = word(b + 1);
            bool folded = true;
            int32_t r = 0;
            switch (C) {
            case Opcode::plus:
                r = wrap(x + y);
                break;
            case Opcode::minus:
                r = wrap(x - y);
                break;
            case Opcode::mult:
                r = wrap(x * y);
                break;
            case Opcode::band:
                r = static_cast<int32_t>(x & y);
                break;
            case Opcode::bor:
                r = static_cast<int32_t>(x | y);
                break;
            case Opcode::bxor:
                r = static_cast<int32_t>(x ^ y);
                break;
            // Logical results are 0 or 1 whatever the operands: 4 and_ 2 gives 1, whereas band
            // gives 0.
            case Opcode::and_:
                r = (x != 0 && y != 0);
                break;
            case Opcode::xor_:
                r = ((x != 0) != (y != 0));
                break;
            case Opcode::lt:
                r = x < y;
                break;
            case Opcode::le:
                r = x <= y;
                break;
            case Opcode::eq:
                r = x == y;
                break;
            case Opcode::min:
                r = static_cast<int32_t>(x < y ? x : y);
                break;
            case Opcode::max:
                r = static_cast<int32_t>(x > y ? x : y);
                break;
            default:
                folded = false;
                break;
            }
            // The result goes into the first push, and the second push and the operator are cut
            // off. Nothing is emitted, so no nested run happens, and again is needed to let the
            // new constant join an earlier one.
            if (folded) {
                p.code[a + 1] = r;
                p.truncate(b);
                return Outcome::again;
            }
            // The two integers are numerator and denominator: push 1, push 4 becomes doublePush
            // 0.25. Both fit a double exactly, so only the division rounds.
            if (C == Opcode::rational2Double) {
                if (y == 0) foldError("Division by zero", position);
                const double value = static_cast<double>(x) / static_cast<double>(y);
                p.truncate(a);
                p.emitDouble(position, Opcode::doublePush, value);
                return Outcome::again;
            }
        }
        // Push and lid both take one operand word, so they can trade places without moving any
        // address: push 5, lid 3, swap becomes lid 3, push 5. Another pass follows because a
        // different instruction is now last.
        if ((A == Opcode::push || A == Opcode::lid) && (B == Opcode::push || B == Opcode::lid) &&
            C == Opcode::swap) {
            p.truncate(c);
            const int32_t first = word(a), firstOperand = word(a + 1);
            p.code[a] = word(b);
            p.code[a + 1] = word(b + 1);
            p.code[b] = first;
            p.code[b + 1] = firstOperand;
            return Outcome::again;
        }
        // Two negations turn any nonzero value into 1, so they can be dropped only after an
        // instruction that already yields 0 or 1. After plus, for example, a 5 would stay 5
        // instead of becoming 1, which is why plus is not listed.
        if (B == Opcode::not_ && C == Opcode::not_) {
            switch (A) {
            case Opcode::and_:
            case Opcode::xor_:
            case Opcode::lt:
            case Opcode::le:
            case Opcode::eq:
            case Opcode::not_:
            case Opcode::doubleEQ:
            case Opcode::doubleLT:
            case Opcode::doubleLE:
                p.truncate(b);
                return Outcome::stop;
            default:
                break;
            }
        }
        // The two constants become the operands of storeI in the order they were pushed.
        if (A == Opcode::push && B == Opcode::push && C == Opcode::store) {
            const int32_t x = word(a + 1), y = word(b + 1);
            p.truncate(a);
            p.emit(position, Opcode::storeI, x, y);
            return Outcome::stop;
        }
        if (A == Opcode::doublePush && B == Opcode::doublePush) {
            const double x = p.getDouble(a + 1), y = p.getDouble(b + 1);
            bool folded = true;
            double r = 0;
            switch (C) {
            case Opcode::doublePlus:
                r = x + y;
                break;
            case Opcode::doubleMinus:
                r = x - y;
                break;
            case Opcode::doubleMul:
                r = x * y;
                break;
            case Opcode::doubleDiv:
                // The test also catches -0.0, which compares equal to 0.
                if (y == 0) foldError("Division by zero");
                r = x / y;
                break;
            case Opcode::doublePow:
                // A negative base needs a whole exponent: -8 to the power 3 folds to -512, while
                // -8 to the power 0.5 is an error.
                if (x < 0 && (std::isnan(y) || y != std::trunc(y))) foldError("Bad value for pow");
                r = std::pow(x, y);
                break;
            case Opcode::doubleMin:
                // x is kept when the comparison is false, which covers equal values and a NaN on
                // either side. Swapping the operands would change those results.
                r = y < x ? y : x;
                break;
            case Opcode::doubleMax:
                r = y > x ? y : x;
                break;
            default:
                folded = false;
                break;
            }
            if (folded) {
                p.truncate(a);
                p.emitDouble(position, Opcode::doublePush, r);
                return Outcome::stop;
            }
        }
        // Only the exponent is constant here, because two constants have been folded above.
        // Cutting from b leaves the code that computes the base, and a cheaper instruction then
        // takes its result from the stack.
        if (B == Opcode::doublePush && C == Opcode::doublePow) {
            const double y = p.getDouble(b + 1);
            int32_t h;
            if (y == 1) {
                p.truncate(b);
                return Outcome::stop;
            }
            if (y == 0.5) {
                p.truncate(b);
                p.emit(position, Opcode::doubleSqrt);
                return Outcome::stop;
            }
            // An exact comparison with the double nearest to one third, so a rounded literal such
            // as 0.3333 does not match.
            if (y == 1.0 / 3.0) {
                p.truncate(b);
                p.emit(position, Opcode::doubleCbrt);
                return Outcome::stop;
            }
            // An exponent of 2.0 becomes push 2 and doublePowInt, while 2.5 keeps the general
            // doublePow.
            if (wholeInt32(y, h)) {
                p.truncate(b);
                p.emit(position, Opcode::push, h);
                p.emit(position, Opcode::doublePowInt);
                return Outcome::stop;
            }
        }
        if (B == Opcode::push && word(b + 1) == 1 && C == Opcode::doublePowInt) {
            p.truncate(b);
            return Outcome::stop;
        }
        // The constant is the right operand, so this drops x * 1 and x / 1 but leaves 1 / x alone.
        // The same holds for zero in the next rule, where x - 0 goes and 0 - x stays.
        if (B == Opcode::doublePush && (C == Opcode::doubleMul || C == Opcode::doubleDiv) &&
            p.getDouble(b + 1) == 1) {
            p.truncate(b);
            return Outcome::stop;
        }
        if (B == Opcode::doublePush && (C == Opcode::doublePlus || C == Opcode::doubleMinus) &&
            p.getDouble(b + 1) == 0) {
            p.truncate(b);
            return Outcome::stop;
        }
        return Outcome::none;
    }

    Outcome two() {
        const uint32_t a = at(2), b = at(1);
        const Opcode A = op(a), B = op(b);
        const ZOLT::position_t position = pos(a);

        if (A == Opcode::push) {
            const int32_t k = word(a + 1);
            switch (B) {
            case Opcode::load:
                // The operand word of push already holds what lid needs, so only the opcode
                // changes. Another pass lets one() replace the lid if its variable is constant.
                p.code[a] = static_cast<int32_t>(Opcode::lid);
                p.truncate(b);
                return Outcome::again;
            case Opcode::uminus:
                // Negating in 64 bits avoids overflow: -2147483648 wraps back to itself.
                p.code[a + 1] = wrap(-static_cast<int64_t>(k));
                p.truncate(b);
                return Outcome::again;
            case Opcode::not_:
                p.code[a + 1] = k == 0 ? 1 : 0;
                p.truncate(b);
                return Outcome::again;
            case Opcode::plus:
            case Opcode::minus:
                // Adding or subtracting 0 does nothing to the value beneath, so both instructions
                // go. Other constants leave the switch unchanged; the mult case does the same for
                // 1.
                if (k != 0) break;
                p.truncate(a);
                return Outcome::stop;
            case Opcode::mult:
                if (k != 1) break;
                p.truncate(a);
                return Outcome::stop;
            default:
                break;
            }
        }
        // A load followed directly by a store is a copy of one element. assignN needs a count word
        // that load does not have, so the pair is emitted anew rather than patched in place.
        if (A == Opcode::load && B == Opcode::store) {
            p.truncate(a);
            p.emit(position, Opcode::assignN, 1);
            return Outcome::stop;
        }
        if (A == Opcode::doubleLoad && B == Opcode::doubleStore) {
            p.truncate(a);
            p.emit(position, Opcode::doubleAssignN, 1);
            return Outcome::stop;
        }
        if (A == Opcode::clockLoad && B == Opcode::clockStore) {
            p.truncate(a);
            p.emit(position, Opcode::clockCopy);
            return Outcome::stop;
        }
        if (A == Opcode::doublePush && B == Opcode::doubleNeg) {
            const double x = p.getDouble(a + 1);
            p.truncate(a);
            p.emitDouble(position, Opcode::doublePush, flipSign(x));
            return Outcome::stop;
        }
        if (A == Opcode::push && B == Opcode::array) {
            const int32_t k = word(a + 1), n = word(b + 1), s = word(b + 2);
            // An index outside 0 to n - 1 stays as it is, with the array instruction still in the
            // code.
            if (k < 0 || k >= n) return Outcome::stop;
            p.truncate(a);
            // Index 2 with size 5 and stride 3 becomes push 6, plus. Emitting plus starts a nested
            // run, which merges the offset with a constant pushed before it, or removes both
            // instructions when the offset is 0.
            p.emit(position, Opcode::push, wrap(static_cast<int64_t>(k) * s));
            p.emit(position, Opcode::plus);
            return Outcome::stop;
        }
        // A second push in place of copy lets later rules see both constants.
        if (A == Opcode::push && B == Opcode::copy) {
            const int32_t k = word(a + 1);
            p.truncate(b);
            p.emit(position, Opcode::push, k);
            return Outcome::stop;
        }
        const auto fuse = [&](Opcode first, Opcode second, Opcode fused) {
            // The opcodes are compared before the counts because a plain instruction at the end of
            // the code has no operand word to read. Counts must agree: loadN 3, storeN 3 becomes
            // assignN 3, but loadN 3, storeN 2 stays.
            if (A != first || B != second || word(a + 1) != word(b + 1)) return false;
            p.code[a] = static_cast<int32_t>(fused);
            p.truncate(b);
            return true;
        };
        if (fuse(Opcode::loadN, Opcode::storeN, Opcode::assignN) ||
            fuse(Opcode::doubleLoadN, Opcode::doubleStoreN, Opcode::doubleAssignN) ||
            fuse(Opcode::clockLoadN, Opcode::clockStoreN, Opcode::clockCopyN))
            return Outcome::stop;
        // storeI leaves an integer on the stack that pop would discard at once. Both operand words
        // stay in place.
        if (A == Opcode::storeI && B == Opcode::pop) {
            p.code[a] = static_cast<int32_t>(Opcode::storeIPop);
            p.truncate(b);
            return Outcome::stop;
        }
        if (A == Opcode::push && B == Opcode::int2Double) {
            const int32_t k = word(a + 1);
            p.truncate(a);
            p.emitDouble(position, Opcode::doublePush, static_cast<double>(k));
            return Outcome::stop;
        }
        if (A == Opcode::doublePush) {
            const double x = p.getDouble(a + 1);
            bool folded = true;
            double r = 0;
            switch (B) {
            case Opcode::doubleFAbs:
                r = std::fabs(x);
                break;
            case Opcode::doubleExp:
                r = std::exp(x);
                break;
            case Opcode::doubleLn:
                // Zero and negative arguments are errors for both logarithms; sqrt below rejects
                // only negative ones. NaN passes these comparisons and is folded like any other
                // value.
                if (x <= 0) foldError("ln of non-positive");
                r = std::log(x);
                break;
            case Opcode::doubleLog:
                if (x <= 0) foldError("log of non-positive");
                r = std::log10(x);
                break;
            case Opcode::doubleSqrt:
                if (x < 0) foldError("sqrt of negative");
                r = std::sqrt(x);
                break;
            case Opcode::doubleSin:
                r = std::sin(x);
                break;
            case Opcode::doubleCos:
                r = std::cos(x);
                break;
            case Opcode::doubleCeil:
                r = std::ceil(x);
                break;
            case Opcode::doubleFloor:
                r = std::floor(x);
                break;
            default:
                folded = false;
                break;
            }
            if (folded) {
                p.truncate(a);
                p.emitDouble(position, Opcode::doublePush, r);
                return Outcome::stop;
            }
        }
        return Outcome::none;
    }

    Outcome one() {
        const uint32_t a = at(1);
        const Opcode A = op(a);
        if (A == Opcode::lid) {
            const int32_t n = word(a + 1);
            const System& system = *p.system;
            // An index with no matching variable leaves the lid in the code.
            if (n < 0 || static_cast<uint64_t>(n) >= system.variables.size()) return Outcome::none;
            Variable& variable = *system.variables[n];
            if (!variable.isConstant()) return Outcome::none;
            EvaluationContext stateless(nullptr);
            // Evaluated before the truncate, so an exception thrown here leaves the lid in place.
            const int32_t value = variable.evaluate(stateless);
            const ZOLT::position_t position = pos(a);
            p.truncate(a);
            p.emit(position, Opcode::push, value);
            return Outcome::stop;
        }
        // Turns a counted instruction with count 1 into its plain form. Truncating at a + 1 drops
        // the count word but keeps the instruction in the window.
        const auto single = [&](Opcode counted, Opcode plain) {
            if (A != counted || word(a + 1) != 1) return false;
            p.code[a] = static_cast<int32_t>(plain);
            p.truncate(a + 1);
            return true;
        };
        if (single(Opcode::loadN, Opcode::load) || single(Opcode::doubleLoadN, Opcode::doubleLoad) ||
            single(Opcode::clockLoadN, Opcode::clockLoad) || single(Opcode::storeN, Opcode::store) ||
            single(Opcode::doubleStoreN, Opcode::doubleStore) ||
            single(Opcode::clockStoreN, Opcode::clockStore))
            return Outcome::again;
        return Outcome::none;
    }

    Program& p;
};

} // namespace

// Does not test optimiserEnabled; append() does that before calling. It is re-entered whenever a
// rule emits its replacement.
void Program::optimise() {
    Optimiser(*this).run();
}
