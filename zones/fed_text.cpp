/*
 * Turns raw bounds, matrices and federations into text along two routes. One builds strings of
 * clock constraints: a federation goes DBM by DBM to the matrix routine, which picks the matrix
 * cells to show and words each one with clock names. The other writes cells to a stream through
 * the raw bound printer, which reads a raw bound as a doubled value with the low bit set for "<="
 * and clear for "<". A line prefix and a federation style, both kept here for the whole process,
 * shape the stream route but not the constraint strings. The FILE functions run the stream
 * versions into a buffer and write that out.
 */
#include "zones/fed_text.h"

#include "zones/bound_range.h"
#include "zones/fed.h"
#include "zones/fed_internal.h"
#include "zones/mingraph.h"

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace dbm {

namespace {

// Being a function-local static, the string is built on first use, so it is ready even for code
// that runs during static initialisation.
std::string& linePrefix() {
    static std::string prefix;
    return prefix;
}

// Read only when a whole federation is streamed; single DBMs and raw matrices look the same under
// either style.
uint8_t fedPrintStyle = 0;

// Writes what `print` puts on a stream to the FILE, then flushes it.
template <class Print> void toFile(FILE* out, Print print) {
    std::ostringstream text;
    print(text);
    const std::string s = text.str();
    // A null matrix yields no text, so there may be nothing to write; the flush below still
    // happens.
    if (!s.empty()) std::fwrite(s.data(), 1, s.size(), out);
    std::fflush(out);
}

// Stars the cells of `row` that differ from `other`, as in "<=5*". Unlike printRawMatrix it writes
// no prefix and puts tabs only between cells.
void printDiffRow(std::ostream& out, const rawbound_t* row, const rawbound_t* other, uint32_t dim) {
    for (uint32_t j = 0; j < dim; ++j) {
        if (j > 0) out << '\t';
        printRawBound(out, row[j]);
        if (row[j] != other[j]) out << '*';
    }
    out << '\n';
}

} // namespace

std::string matrixConstraintsToString(const rawbound_t* m, uint32_t n, const ClockAccessor& clocks,
                                      bool allEntries) {
    // Cell (i, j) is bit i*n+j of a packed bitset. With n = 6 there are 36 cells in two words, and
    // cell 35 is bit 3 of word 1.
    const size_t cells = size_t(n) * n;
    std::vector<uint32_t> bits((cells + 31) / 32, 0);
    auto selected = [&](size_t p) { return (bits[p >> 5] >> (p & 31)) & 1u; };
    auto unselect = [&](size_t p) { bits[p >> 5] &= ~(1u << (p & 31)); };
    if (allEntries) {
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < n; ++j)
                if (i != j && m[i * n + j] < INF) bits[(i * n + j) >> 5] |= 1u << ((i * n + j) & 31);
    } else {
        analyzeMinimalGraph(m, n, bits.data());
        // x >= 0 goes without saying.
        for (uint32_t j = 1; j < n; ++j)
            if (m[j] == LE_ZERO) unselect(j);
    }
    // Checked after the x >= 0 bounds are dropped, so a zone with only those reads "true" instead
    // of "()".
    bool any = false;
    for (size_t p = 0; p < cells && !any; ++p) any = selected(p);
    if (!any) return "true";
    std::vector<std::string> parts;
    char number[32];
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            if (!selected(size_t(i) * n + j)) continue;
            const rawbound_t b = m[i * n + j];
            std::string text;
            if (i != 0) {
                const rawbound_t opposite = m[j * n + i];
                // The two directions sum to "<=0" when they pin the difference to one value. The
                // test reads the matrix and not the bits, so the equality is found even if only
                // one direction was selected: for x==0 the lower bound was dropped above, and cell
                // (x, 0) still gives "x==0".
                if (opposite < INF && exactSum(opposite, b) == LE_ZERO) {
                    // Clearing the mirror cell keeps the scan from printing the same equality
                    // again when it reaches row j.
                    unselect(size_t(j) * n + i);
                    if (j != 0 && b == LE_ZERO) {
                        text = clocks.getClockName(i) + "==" + clocks.getClockName(j);
                    } else {
                        text = clocks.getClockName(i);
                        if (j != 0) text += "-" + clocks.getClockName(j);
                        std::snprintf(number, sizeof number, "==%d", b >> 1);
                        text += number;
                    }
                } else if (j != 0 && (b == LS_ZERO || b == LE_ZERO)) {
                    // A zero bound between two clocks reads as a direct comparison, "x<y" rather
                    // than "x-y<0".
                    text = clocks.getClockName(i) + (b == LS_ZERO ? "<" : "<=") + clocks.getClockName(j);
                } else {
                    text = clocks.getClockName(i);
                    if (j != 0) text += "-" + clocks.getClockName(j);
                    std::snprintf(number, sizeof number, "%s%d", (b & 1) ? "<=" : "<", b >> 1);
                    text += number;
                }
            } else {
                // Row 0 holds bounds on 0 - x, so lower bounds appear negated. Raw -9 is "<=-5",
                // which prints as "5<=x"; if the upper bound is raw 11, "<=5", the pair becomes
                // "x==5".
                const rawbound_t upper = m[j * n];
                if (upper < INF && exactSum(upper, b) == LE_ZERO) {
                    unselect(size_t(j) * n);
                    std::snprintf(number, sizeof number, "==%d", -(b >> 1));
                    text = clocks.getClockName(j) + number;
                } else {
                    std::snprintf(number, sizeof number, "%d%s", -(b >> 1), (b & 1) ? "<=" : "<");
                    text = number + clocks.getClockName(j);
                }
            }
            parts.push_back(std::move(text));
        }
    }
    std::string out = "(";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += " && ";
        out += parts[k];
    }
    return out + ")";
}

std::string constraintsToString(const dbmref_t& dbm, const ClockAccessor& clocks, bool allEntries) {
    if (!fedimpl::hasBody(dbm)) return "false";
    return matrixConstraintsToString(fedimpl::mat(dbm), fedimpl::dimOf(dbm), clocks, allEntries);
}

// Each DBM's text is either a bare word or wrapped in parentheses, so joining with " || " stays
// unambiguous, as in "(x<=5) || (y<3)".
std::string federationToString(const fed_t& fed, const ClockAccessor& clocks, bool full) {
    if (fed.isEmpty()) return "false";
    std::string out;
    for (const fedlink_t* l = fed.first(); l; l = l->next) {
        if (l != fed.first()) out += " || ";
        out += constraintsToString(l->dbm, clocks, full);
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const dbmref_t& dbm) {
    // No body means no output at all here, whereas constraintsToString gives "false".
    if (!fedimpl::hasBody(dbm)) return out;
    return printRawMatrix(out, fedimpl::mat(dbm), fedimpl::dimOf(dbm));
}

std::ostream& operator<<(std::ostream& out, const fed_t& fed) {
    const uint64_t k = fed.size();
    const uint32_t n = fed.getDimension();
    const std::string& prefix = linePrefix();
    if (fedPrintStyle == 0) {
        if (k == 0) return out << k << " DBM " << n << 'x' << n << "{}";
        out << k << (k == 1 ? " DBM " : " DBMs ") << n << 'x' << n << " {\n";
        // In dimension 1 the single cell is written directly as "<=0" and the list is not walked.
        if (n == 1) {
            printRawBound(out, LE_ZERO) << '\n';
        } else {
            for (const fedlink_t* l = fed.first(); l; l = l->next) {
                if (l != fed.first()) out << prefix << ",\n";
                printRawMatrix(out, fedimpl::mat(l->dbm), n);
            }
        }
        return out << prefix << '}';
    }
    if (k == 0) return out << "Fed(" << n << ") {}";
    out << "Fed(" << n << ") {";
    // Brackets surround the list only when there are several DBMs; the closing text at the end
    // tests the same count and must stay in step.
    if (k > 1) out << "[\n" << prefix;
    out << " matrix\\\n";
    if (n == 1) {
        printRawBound(out, LE_ZERO);
        return out << " }";
    }
    for (const fedlink_t* l = fed.first(); l; l = l->next) {
        if (l != fed.first()) out << prefix << ",matrix\\\n";
        printRawMatrix(out, fedimpl::mat(l->dbm), n);
    }
    return out << prefix << (k == 1 ? "}" : "]}");
}

void setDbmLinePrefix(const char* prefix) {
    // The assignment copies the characters, so the caller's buffer need not outlive the call.
    linePrefix() = prefix ? prefix : "";
}

void setFedPrintStyle(uint8_t style) {
    fedPrintStyle = style;
}

std::ostream& printRawBound(std::ostream& out, rawbound_t bound) {
    out << ((bound & 1) ? "<=" : "<");
    // Both raw values above the limit count as infinite, and the sign is already out, so they
    // print as "<INF" or "<=INF".
    if (bound > 0x7ffffffd) return out << "INF";
    if ((bound >> 1) == -0x3fffffff) return out << "-INF";
    // Only the two lowest int32 values get here, since the two just above them were taken as -INF.
    if (bound < -0x7ffffffe) return out << "illegal";
    // The shift rounds down, which undoes the encoding for negatives too: -9 gives "<=-5", where
    // dividing by 2 would give -4.
    return out << (bound >> 1);
}

// Takes a plain value with no strictness bit, so its infinities are half the size of the raw ones.
std::ostream& printBoundValue(std::ostream& out, int32_t value) {
    if (value == 0x3fffffff) return out << "INF";
    if (value == -0x3fffffff) return out << "-INF";
    if (value < -0x3fffffff || value > 0x3fffffff) return out << "illegal";
    return out << value;
}

std::ostream& printRawMatrix(std::ostream& out, const rawbound_t* dbm, uint32_t dim) {
    if (dbm == nullptr) return out;
    for (uint32_t i = 0; i < dim; ++i) {
        out << linePrefix();
        for (uint32_t j = 0; j < dim; ++j) {
            printRawBound(out, dbm[i * dim + j]);
            out << '\t';
        }
        // Every row ends in a tab, a backslash and a newline, the last one included.
        out << "\\\n";
    }
    return out;
}

std::ostream& printDiffConstraint(std::ostream& out, const diffconstraint_t& c) {
    // Clocks appear by index, not by name, for example "x1-x2<=5".
    out << 'x' << c.i << "-x" << c.j;
    return printRawBound(out, c.bound);
}

std::ostream& printDiffConstraintArray(std::ostream& out, const diffconstraint_t* constraints, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        if (k > 0) out << ' ';
        out << '(' << constraints[k].i << ")-(" << constraints[k].j << ')';
        printRawBound(out, constraints[k].bound);
    }
    return out;
}

std::ostream& printRawBoundArray(std::ostream& out, const rawbound_t* bounds, size_t count) {
    out << '[';
    for (size_t k = 0; k < count; ++k) {
        if (k > 0) out << ' ';
        printRawBound(out, bounds[k]);
    }
    return out << ']';
}

std::ostream& printBoundValueArray(std::ostream& out, const int32_t* values, size_t count) {
    out << '[';
    for (size_t k = 0; k < count; ++k) {
        if (k > 0) out << ' ';
        printBoundValue(out, values[k]);
    }
    return out << ']';
}

std::ostream& printDbmDiff(std::ostream& out, const rawbound_t* a, const rawbound_t* b, uint32_t dim) {
    out << "DBM diff " << dim << 'x' << dim << ":\n";
    // Returns before either pointer is used.
    if (dim == 0) return out << '\n';
    for (uint32_t i = 0; i < dim; ++i) printDiffRow(out, a + i * dim, b + i * dim, dim);
    out << '\n';
    // The second block shows `b` with stars in the same cells, so both values of a difference can
    // be read.
    for (uint32_t i = 0; i < dim; ++i) printDiffRow(out, b + i * dim, a + i * dim, dim);
    return out;
}

std::ostream& printDbmClosureCheck(std::ostream& out, const rawbound_t* dbm, uint32_t dim) {
    // Closing works in place, so it runs on a copy and the caller's matrix stays as it was. Stars
    // then mark the entries that closure changed; no stars means the input was already closed.
    std::vector<rawbound_t> closed(dbm, dbm + size_t(dim) * dim);
    closeDbm(closed.data(), dim);
    // The warning has no newline and shares a line with the diff's heading; the diff follows even
    // for an empty DBM.
    if (isEmptyDbm(closed.data(), dim)) out << "Warning: empty DBM! ";
    return printDbmDiff(out, dbm, closed.data(), dim);
}

void printRawMatrixToFile(FILE* out, const rawbound_t* dbm, uint32_t dim) {
    // Capturing by reference is fine here and in the functions below because toFile runs the
    // lambda before it returns.
    toFile(out, [&](std::ostream& s) { printRawMatrix(s, dbm, dim); });
}
void printRawBoundToFile(FILE* out, rawbound_t bound) {
    toFile(out, [&](std::ostream& s) { printRawBound(s, bound); });
}
void printBoundValueToFile(FILE* out, int32_t value) {
    toFile(out, [&](std::ostream& s) { printBoundValue(s, value); });
}
void printRawBoundArrayToFile(FILE* out, const rawbound_t* bounds, size_t count) {
    toFile(out, [&](std::ostream& s) { printRawBoundArray(s, bounds, count); });
}
void printBoundValueArrayToFile(FILE* out, const int32_t* values, size_t count) {
    toFile(out, [&](std::ostream& s) { printBoundValueArray(s, values, count); });
}
void printDiffConstraintArrayToFile(FILE* out, const diffconstraint_t* constraints, size_t count) {
    toFile(out, [&](std::ostream& s) { printDiffConstraintArray(s, constraints, count); });
}
void printDbmDiffToFile(FILE* out, const rawbound_t* a, const rawbound_t* b, uint32_t dim) {
    toFile(out, [&](std::ostream& s) { printDbmDiff(s, a, b, dim); });
}
void printDbmClosureCheckToFile(FILE* out, const rawbound_t* dbm, uint32_t dim) {
    toFile(out, [&](std::ostream& s) { printDbmClosureCheck(s, dbm, dim); });
}

} // namespace dbm
