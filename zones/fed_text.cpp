#include "zones/fed_text.h"

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace dbm {

namespace {

std::string& linePrefix() {
    static std::string prefix;
    return prefix;
}

uint8_t fedPrintStyle = 0;

// Writes what `print` puts on a stream to the FILE, then flushes it.
template <class Print>
void toFile(FILE* out, Print print) {
    std::ostringstream text;
    print(text);
    const std::string s = text.str();
    if (!s.empty()) std::fwrite(s.data(), 1, s.size(), out);
    std::fflush(out);
}

void printDiffRow(std::ostream& out, const rawbound_t* row, const rawbound_t* other, uint32_t dim) {
    for (uint32_t j = 0; j < dim; ++j) {
        if (j > 0) out << '\t';
        printRawBound(out, row[j]);
        if (row[j] != other[j]) out << '*';
    }
    out << '\n';
}

} // namespace

void setDbmLinePrefix(const char* prefix) { linePrefix() = prefix ? prefix : ""; }

void setFedPrintStyle(uint8_t style) { fedPrintStyle = style; }

std::ostream& printRawBound(std::ostream& out, rawbound_t bound) {
    out << ((bound & 1) ? "<=" : "<");
    if (bound > 0x7ffffffd) return out << "INF";
    if ((bound >> 1) == -0x3fffffff) return out << "-INF";
    if (bound < -0x7ffffffe) return out << "illegal";
    return out << (bound >> 1);
}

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
        out << "\\\n";
    }
    return out;
}

std::ostream& printDiffConstraint(std::ostream& out, const diffconstraint_t& c) {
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
    if (dim == 0) return out << '\n';
    for (uint32_t i = 0; i < dim; ++i) printDiffRow(out, a + i * dim, b + i * dim, dim);
    out << '\n';
    for (uint32_t i = 0; i < dim; ++i) printDiffRow(out, b + i * dim, a + i * dim, dim);
    return out;
}

std::ostream& printDbmClosureCheck(std::ostream& out, const rawbound_t* dbm, uint32_t dim) {
    std::vector<rawbound_t> closed(dbm, dbm + size_t(dim) * dim);
    closeDbm(closed.data(), dim);
    if (isEmptyDbm(closed.data(), dim)) out << "Warning: empty DBM! ";
    return printDbmDiff(out, dbm, closed.data(), dim);
}

void printRawMatrixToFile(FILE* out, const rawbound_t* dbm, uint32_t dim) {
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
