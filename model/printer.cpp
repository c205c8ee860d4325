// Model text of expressions.
#include "model/printer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace ZOLT {

namespace {

// Both callers pass "%f", which fixes six decimals: 0.5 becomes 0.500000 and 0.00000001 becomes
// 0.000000. Text that has to keep its digits goes through appendReadableDouble instead.
void appendFormatted(std::string& out, const char* format, double value) {
    char scratch[64];
    std::snprintf(scratch, sizeof scratch, format, value);
    out += scratch;
}

// The shortest text the model scanner reads back as the same double: it always holds a point or an
// exponent (so it never reads as an integer) and a negative value is bracketed (the scanner has no signed
// numbers). Infinities and NaN have no such text and keep the "%f" form.
void appendReadableDouble(std::string& out, double value) {
    if (!std::isfinite(value)) {
        appendFormatted(out, "%f", value);
        return;
    }
    // The sign bit is tested instead of "value < 0" because -0.0 compares equal to zero; this way
    // it prints as (-0.0) and keeps its sign.
    const bool negative = std::signbit(value);
    char scratch[64];
    // Without a format or precision argument, to_chars gives the shortest digits that parse back
    // to the same double. It gets the magnitude since the sign is written separately below. It
    // writes no terminator, so the string must be built from the range up to result.ptr.
    const auto result = std::to_chars(scratch, scratch + sizeof scratch, std::fabs(value));
    std::string digits(scratch, result.ptr);
    // 3.0 arrives here as "3" and becomes "3.0", while 1e22 arrives as "1e+22" and stays as it is.
    // With the sign step below, -2.5 ends up as "(-2.5)".
    if (digits.find_first_of(".e") == std::string::npos) digits += ".0";
    if (negative) {
        out += "(-";
        out += digits;
        out += ')';
    } else {
        out += digits;
    }
}

// The format must hold exactly one int conversion. With "%d" or "string#%d" the longest result is
// 18 characters, well within the buffer.
void appendInt(std::string& out, const char* format, int32_t value) {
    char scratch[64];
    std::snprintf(scratch, sizeof scratch, format, value);
    out += scratch;
}

// Doubles as the test for a binary kind: print() takes a null result to mean "not binary" and goes
// on to the other forms. The spaces are part of the text, so the caller adds none. colonAssign
// affects plain ASSIGN alone; the compound assignments have one spelling.
const char* binaryOperator(kind_t kind, bool colonAssign) {
    switch (kind) {
    case PLUS:
        return " + ";
    case MINUS:
        return " - ";
    case MULT:
        return " * ";
    case DIV:
        return " / ";
    case MOD:
        return " % ";
    case BIT_AND:
        return " & ";
    case BIT_OR:
        return " | ";
    case BIT_XOR:
        return " ^ ";
    case BIT_LSHIFT:
        return " << ";
    case BIT_RSHIFT:
        return " >> ";
    case AND:
        return " && ";
    case OR:
        return " || ";
    case POW:
        return " ** ";
    case MIN:
        return " <? ";
    case MAX:
        return " >? ";
    case FRACTION:
        return " : ";
    case LT:
        return " < ";
    case LE:
        return " <= ";
    case EQ:
        return " == ";
    case NEQ:
        return " != ";
    case GE:
        return " >= ";
    case GT:
        return " > ";
    case ASSIGN:
        return colonAssign ? " := " : " = ";
    case ASS_PLUS:
        return " += ";
    case ASS_MINUS:
        return " -= ";
    case ASS_DIV:
        return " /= ";
    case ASS_MOD:
        return " %= ";
    case ASS_MULT:
        return " *= ";
    case ASS_AND:
        return " &= ";
    case ASS_OR:
        return " |= ";
    case ASS_XOR:
        return " ^= ";
    case ASS_LSHIFT:
        return " <<= ";
    case ASS_RSHIFT:
        return " >>= ";
    default:
        return nullptr;
    }
}

} // namespace

// Walks an expression tree recursively and appends its text to a buffer owned by the caller, which
// must outlive the printer. The two flags stay fixed for the whole walk, so nested sub-expressions
// are written in the same style as the root. Brackets are decided by the parent, in operand(),
// from the child's precedence; a node does not bracket itself for its surroundings.
class ExpressionPrinter {
public:
    ExpressionPrinter(bool colonAssign, std::string& out, bool readable = false)
        : colonAssign(colonAssign), readable(readable), out(out) {}

    // The order of the tests matters: query forms must be handled before getPrecedence() is
    // called, then come binary operators, then built-in functions, and the switch takes what is
    // left. An empty expression adds nothing.
    void print(const expression_t& e) {
        if (e.empty()) return;
        const kind_t kind = e.getKind();
        // Query forms that are only ever the whole formula, never an operand, and so have no precedence.
        if (kind == PROBA_CMP) {
            comparison(e);
            return;
        }
        if (kind == SIMULATEREACH) {
            // The last two children are not observed expressions, so the list stops before them,
            // and they are then written in reverse order. With 6 children, child 3 goes inside the
            // braces, followed by child 5 and then child 4.
            simulation(e, e.getSize() - 2);
            out += " : ";
            print(e[e.getSize() - 1]);
            out += " : ";
            print(e[e.getSize() - 2]);
            return;
        }
        const int32_t p = e.getPrecedence(); // kinds without precedence fail here, before any text
        if (const char* op = binaryOperator(kind, colonAssign)) {
            // Operators are treated as left-associative: equal precedence needs brackets on the
            // right but not on the left. So (a - b) - c prints as a - b - c, while a - (b - c)
            // keeps its brackets. The same rule covers assignments, so a = (b = c) is bracketed
            // too.
            operand(e[0], [&](int32_t q) { return q < p; });
            out += op;
            operand(e[1], [&](int32_t q) { return q <= p; });
            return;
        }
        if (isBuiltinFunction(kind)) {
            out += builtinFunctionText(kind);
            out += '(';
            list(e, 0, e.getSize(), ",");
            out += ')';
            return;
        }
        switch (kind) {
        case XOR:
            // Both sides are bracketed whatever they are, so no precedence is compared here: a and
            // b give "(a) xor (b)".
            out += '(';
            print(e[0]);
            out += ") xor (";
            print(e[1]);
            out += ')';
            break;
        case RATE:
            print(e[0]);
            out += '\'';
            break;
        case NOT:
            // The limits 90, 100, 105, 110 and 15 in this switch are compared with the operand's
            // getPrecedence(), so they have to change together with that table. Here an operand of
            // exactly 90 stays bare and one of 89 is bracketed.
            prefixed("!", e[0], 90);
            break;
        case UNARY_MINUS:
            prefixed("-", e[0], 90);
            break;
        case PRE_INCREMENT:
            prefixed("++", e[0], 90);
            break;
        case PRE_DECREMENT:
            prefixed("--", e[0], 90);
            break;
        case POST_INCREMENT:
        case POST_DECREMENT:
            operand(e[0], [](int32_t q) { return q < 110; });
            out += kind == POST_INCREMENT ? "++" : "--";
            break;
        case FORALL:
        case EXISTS:
        case SUM: {
            out += kind == FORALL ? "forall (" : kind == EXISTS ? "exists (" : "sum (";
            // Within this case the local hides the member function bound(). A null symbol is
            // tolerated: the name is left out and the colon still follows.
            const symbol_t bound = e[0].getSymbol();
            if (bound != symbol_t()) out += bound.getName();
            out += ':';
            if (readable) {
                // The bound variable's type as it is declared; the debugging text of str() does not read
                // back.
                type_t type = bound != symbol_t() ? bound.getType() : type_t();
                // A bound variable's type may be wrapped in the constant prefix; the wrapper is
                // removed so that the declaration shows the type underneath.
                if (type.getKind() == CONSTANT) type = type[0];
                out += ' ';
                out += type.toDeclaration();
            } else {
                out += bound != symbol_t() ? bound.getType().str() : type_t().str();
            }
            out += ") ";
            print(e[1]);
            break;
        }
        case EF:
            unary("E<> ", e);
            break;
        case EG:
            unary("E[] ", e);
            break;
        case AF:
            unary("A<> ", e);
            break;
        case AG:
            unary("A[] ", e);
            break;
        case LEADS_TO:
            print(e[0]);
            out += " --> ";
            print(e[1]);
            break;
        case A_UNTIL:
        case A_WEAKUNTIL:
            out += "A[";
            print(e[0]);
            out += kind == A_UNTIL ? " U " : " W ";
            print(e[1]);
            out += "] ";
            break;
        case A_BUCHI:
            // Two brackets are opened here and closed separately, the inner one after the first
            // operand and the outer one after the second: p and q give "A[] ((p) and A<> q) ".
            out += "A[] ((";
            print(e[0]);
            out += ") and A<> ";
            print(e[1]);
            out += ") ";
            break;
        case PROBA_MIN_BOX:
        case PROBA_MIN_DIAMOND:
            out += "Pr[";
            // Child 1 is the bound kind, child 2 the bound, child 3 the formula and child 4 the
            // probability, which is read directly as a double instead of being printed as an
            // expression.
            bound(e, 1);
            out += kind == PROBA_MIN_BOX ? "]([] " : "](<> ";
            print(e[3]);
            out += ") >= ";
            appendFormatted(out, "%f", e[4].getDoubleValue());
            break;
        case PROBA_BOX:
        case PROBA_DIAMOND:
            out += "Pr[";
            bound(e, 1);
            out += kind == PROBA_BOX ? "]([] " : "](<> ";
            print(e[3]);
            out += ") ?";
            break;
        case PROBA_EXP:
            out += "E[";
            // Child 0 is written after the bound although it comes first in the tree, and child 3
            // is a flag choosing max or min. Children 5, a non-zero constant kind, 10, 1 and x
            // give "E[<=10; 5] (max: x)".
            bound(e, 1);
            out += "; ";
            print(e[0]);
            out += "] (";
            out += e[3].getIntValue() != 0 ? "max: " : "min: ";
            print(e[4]);
            out += ')';
            break;
        case SIMULATE:
            simulation(e, e.getSize());
            break;
        case CONTROL:
            unary("control: ", e);
            break;
        case PO_CONTROL:
            out += "{ ";
            print(e[0]);
            out += "} control: ";
            print(e[1]);
            break;
        case EF_CONTROL:
            unary("E<> control: ", e);
            break;
        case CONTROL_TOPT_DEF2:
            out += "control_t*(";
            print(e[0]);
            out += ',';
            print(e[1]);
            out += "): ";
            print(e[2]);
            break;
        case CONTROL_TOPT_DEF1:
            out += "control_t*(";
            print(e[0]);
            out += "): ";
            print(e[1]);
            break;
        case CONTROL_TOPT:
            unary("control_t*: ", e);
            break;
        case CONTROL_BOUNDED:
            out += "control[";
            bound(e, 0);
            out += "]: ";
            print(e[2]);
            break;
        case SAVE_STRAT:
            out += "saveStrategy (...)";
            break;
        case LOAD_STRAT:
            out += "loadStrategy (";
            print(e[0]);
            // The strategy part appears as a pair or not at all: if isTrue() holds for either
            // child, both brace groups are left out.
            if (!e[1].isTrue() && !e[2].isTrue()) {
                out += ", {";
                print(e[1]);
                out += "} -> {";
                print(e[2]);
                out += '}';
            }
            out += ')';
            break;
        case SUP_VAR:
        case INF_VAR:
            out += kind == SUP_VAR ? "sup{" : "inf{";
            print(e[0]);
            out += "}: ";
            print(e[1]);
            break;
        case CONSTANT:
        case INDEX_CONSTANT:
            constant(e);
            break;
        case IDENTIFIER: {
            const symbol_t symbol = e.getSymbol();
            if (symbol != symbol_t()) out += symbol.getName();
            break;
        }
        case ARRAY:
            // The array operand may need brackets, but the index does not, since the square
            // brackets already delimit it.
            operand(e[0], [](int32_t q) { return q < 105; });
            out += '[';
            print(e[1]);
            out += ']';
            break;
        case LIST:
            // An initialiser list needs its braces to read back.
            if (readable) out += '{';
            list(e, 0, e.getSize(), ", ");
            if (readable) out += '}';
            break;
        case DOT: {
            // An empty operand has no type to ask, so a default type stands in. It then matches
            // neither PROCESS nor RECORD, and nothing is written, not even the dot.
            const type_t recordType = e[0].empty() ? type_t() : e[0].getType();
            if (recordType.is(PROCESS) || recordType.is(RECORD)) {
                operand(e[0], [](int32_t q) { return q < 100; });
                out += '.';
                // The member is stored as an index, not a name, so its text has to be looked up in
                // the type of the left operand.
                out += recordType.getRecordLabel(e.getIndex());
            }
            break;
        }
        case INLINE_IF:
            // Unlike the prefix forms, the limit itself counts here: in all three positions
            // precedence 15 is bracketed and 16 is not.
            operand(e[0], [](int32_t q) { return q <= 15; });
            out += " ? ";
            operand(e[1], [](int32_t q) { return q <= 15; });
            out += " : ";
            operand(e[2], [](int32_t q) { return q <= 15; });
            break;
        case COMMA:
            print(e[0]);
            out += ", ";
            print(e[1]);
            break;
        case SYNC:
            print(e[0]);
            // The stored value gives the direction: 0 adds '?', 1 adds '!', and another value
            // leaves the channel without a mark.
            if (e.getIntValue() == 0) out += '?';
            if (e.getIntValue() == 1) out += '!';
            break;
        case DEADLOCK:
            out += "deadlock";
            break;
        case FUNCALL:
        case FUNCALL_EXT:
            print(e[0]);
            out += '(';
            // Child 0 is the function, so the arguments start at 1; a call with a single child
            // prints as "f()".
            list(e, 1, e.getSize(), ", ");
            out += ')';
            break;
        case MITL_FORMULA:
            unary("MITL: ", e);
            break;
        case MITL_RELEASE:
        case MITL_UNTIL:
            // The interval sits between the two formulas in the tree as well: children p, 1, 5 and
            // q give "pU[1;5]q".
            print(e[0]);
            out += "U[";
            print(e[1]);
            out += ';';
            print(e[2]);
            out += ']';
            print(e[3]);
            break;
        case MITL_CONJ:
        case MITL_DISJ:
            print(e[0]);
            out += kind == MITL_CONJ ? "/\\" : "\\/";
            print(e[1]);
            break;
        case MITL_NEXT:
            out += "X(";
            print(e[0]);
            out += ')';
            break;
        case MITL_ATOM:
            print(e[0]);
            break;
        case PROCESSVAR:
            // Arity 0 by kind; print an operand only when one is stored.
            if (!e.data->subs.empty()) print(e[0]);
            break;
        case SPAWN:
            out += "SPAWN";
            break;
        case EXIT:
            out += "EXIT";
            break;
        case NUMOF:
            out += "numof(";
            print(e[0]);
            out += ')';
            break;
        case FORALL_DYNAMIC:
        case EXISTS_DYNAMIC:
        case SUM_DYNAMIC:
        case FOREACH_DYNAMIC:
            out += kind == FORALL_DYNAMIC   ? "forall ("
                   : kind == EXISTS_DYNAMIC ? "exists ("
                   : kind == SUM_DYNAMIC    ? "sum ("
                                            : "foreach (";
            print(e[0]);
            out += " : ";
            print(e[1]);
            out += " )( ";
            print(e[2]);
            out += ')';
            break;
        case DYNAMIC_EVAL:
            // The children are stored in the opposite order to the text: child 1 goes before the
            // dot.
            print(e[1]);
            out += '.';
            print(e[0]);
            break;
        case MIN_EXP:
        case MAX_EXP:
        case SCENARIO:
        case OBSERVER_SCENARIO:
            // Enclosing forms may have appended text before this is reached. str() drops it with
            // its local buffer, but a caller that passed its own buffer to print() still has the
            // partial text in it.
            throw std::logic_error("Support is not implemented for the given expression type");
        default:
            break; // forms without a text of their own
        }
    }

private:
    // The predicate receives the operand's precedence and answers whether brackets are needed. The
    // empty check comes first, so an empty operand is neither asked for its precedence nor printed
    // as "()".
    template <typename Needs> void operand(const expression_t& sub, const Needs& needsParentheses) {
        if (sub.empty()) return;
        if (needsParentheses(sub.getPrecedence())) {
            out += '(';
            print(sub);
            out += ')';
        } else {
            print(sub);
        }
    }

    void prefixed(const char* text, const expression_t& sub, int32_t below) {
        out += text;
        // Marks where the operand begins, so that its first character can be compared with the
        // last one of the prefix. The prefix is not empty, which keeps start - 1 valid.
        const size_t start = out.size();
        operand(sub, [below](int32_t q) { return q < below; });
        // "-" before "-x" would read back as a decrement: text that is parsed again brackets the operand.
        if (readable && out.size() > start && (out[start] == '-' || out[start] == '+') &&
            (out[start - 1] == '-' || out[start - 1] == '+')) {
            // For minus applied to an operand printed as -x, the buffer "--x" becomes "-(-x)". An
            // operand that already starts with '(', such as a negative double, fails the test
            // above and gets no second pair.
            out.insert(start, 1, '(');
            out += ')';
        }
    }

    // The operand is not bracketed whatever its precedence, because these prefixes apply to
    // everything after them.
    void unary(const char* text, const expression_t& e) {
        out += text;
        print(e[0]);
    }

    // The range is half-open: `to` is not printed, and from equal to `to` writes nothing.
    void list(const expression_t& e, uint32_t from, uint32_t to, const char* separator) {
        for (uint32_t i = from; i < to; ++i) {
            if (i > from) out += separator;
            print(e[i]);
        }
    }

    // Pr[bound1](path1 φ1) >= Pr[bound2](path2 φ2): each side its bound kind, bound, path quantifier (a
    // constant holding BOX or DIAMOND) and formula.
    void comparison(const expression_t& e) {
        // The eight children form two groups of four, and side is the index where each group
        // starts, so the second formula is child 7.
        for (uint32_t side : {0u, 4u}) {
            out += side == 0 ? "Pr[" : " >= Pr[";
            bound(e, side);
            out += e[side + 2].getValue() == BOX ? "]([] " : "](<> ";
            print(e[side + 3]);
            out += ')';
        }
    }

    // simulate[runs x bound]{observed expressions 3 up to `end`}.
    void simulation(const expression_t& e, uint32_t end) {
        out += "simulate[";
        // Children 5, a non-zero constant kind, 10, a and b with end 5 give "simulate[5x <=10]{a,
        // b}".
        print(e[0]);
        out += "x ";
        bound(e, 1);
        out += "]{";
        list(e, 3, end, ", ");
        out += '}';
    }

    // Bound prefix of sub-expression i followed by the text of sub-expression i + 1.
    void bound(const expression_t& e, uint32_t i) {
        expression_t::printBound(e[i], out);
        print(e[i + 1]);
    }

    // The type decides how the stored value is shown. A string constant prints its integer value,
    // for example "string#3", and a type that is not double, string or int is written as a truth
    // value.
    void constant(const expression_t& e) {
        const type_t type = e.getType();
        if (type.is(DOUBLE)) {
            if (readable) {
                appendReadableDouble(out, e.getDoubleValue());
            } else {
                appendFormatted(out, "%f", e.getDoubleValue());
            }
        } else if (type.is(STRING)) {
            appendInt(out, "string#%d", e.getIntValue());
        } else if (type.is(INT)) {
            appendInt(out, "%d", e.getIntValue());
        } else {
            out += e.getIntValue() != 0 ? "true" : "false";
        }
    }

    bool colonAssign;
    bool readable;
    // Shared by the whole recursion. Text is appended, except that prefixed() also inserts a
    // bracket into what it has just written.
    std::string& out;
};

std::string expression_t::str(bool colonAssign) const {
    if (empty()) return "";
    // The text grows in one buffer; an exception discards it with the buffer, so no partial text escapes.
    std::string text;
    text.reserve(16);
    print(colonAssign, text);
    return text;
}

// Uses the printer directly because expression_t::print has no parameter for the readable style.
// Assignments get the plain "=" sign.
std::string readableText(const expression_t& expression) {
    std::string text;
    if (!expression.empty()) ExpressionPrinter(false, text, true).print(expression);
    return text;
}

// Appends to whatever the buffer already holds, in the non-readable style, and leaves it untouched
// for an empty expression.
void expression_t::print(bool colonAssign, std::string& out) const {
    ExpressionPrinter(colonAssign, out).print(*this);
}

// A constant kind of 0 gives "#<=", another constant gives just "<=", and an expression such as x
// gives "x<=". An empty kind takes the else branch, where print() adds nothing, so it also ends as
// "<=". The bound itself must be appended by the caller.
void expression_t::printBound(const expression_t& boundKind, std::string& out) {
    if (!boundKind.empty() && boundKind.getKind() == CONSTANT) {
        if (boundKind.getValue() == 0) out += '#';
    } else {
        boundKind.print(false, out);
    }
    out += "<=";
}

} // namespace ZOLT
