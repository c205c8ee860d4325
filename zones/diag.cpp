/*
 * Prints byte counts, bit strings, bit sets and number arrays for diagnostics, turns the console
 * spinner, and fills arrays with random values. The printers write to a given std::ostream; their
 * twins ending in File go through toFile, which wraps the FILE in a short-lived stream and flushes
 * it before returning. Bits are shown lowest first, through wordBits or bitAt. The spinner is a
 * single object for the process. Array lengths are not checked, so each pointer must reach as many
 * entries as the count or word argument says.
 */
#include "zones/diag.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace io {

FileStreamBuffer::~FileStreamBuffer() {
    std::fflush(file_);
}

FileStreamBuffer::int_type FileStreamBuffer::overflow(int_type c) {
    // An eof argument carries no character: nothing is written, and a value other than eof reports
    // success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    // No put area is ever set up, so the base class hands each character to this method. A failed
    // fputc returns EOF, which the stream takes as a write error.
    return std::fputc(traits_type::to_char_type(c), file_);
}

} // namespace io

std::ostream& printByteCount(std::ostream& out, uint64_t bytes) {
    static const char* const units[] = {"B", "kB", "MB", "GB", "TB"};
    if (bytes <= 999) return out << bytes << "B";
    // Units grow by 1024, but the step to the next one comes at 1000. For 1000 bytes whole is 0
    // and rest is 1000, so the tenth rounds to 10 and carries, giving 1.0kB. A 64-bit value stops
    // at i = 6 at the latest, which keeps the shifts in range.
    unsigned i = 1;
    while (i < 7 && (bytes >> (10 * i)) > 999) ++i;
    uint64_t whole = bytes >> (10 * i);
    // The remainder in 1024ths of the unit, finer bits cut off. 1536 bytes give whole 1, rest 512
    // and tenth 5632 / 1024 = 5, so 1.5kB.
    const uint64_t rest = (bytes - (whole << (10 * i))) >> (10 * i - 10); // 0 .. 1023
    // The rounded tenth of the remainder, carrying into the whole part.
    uint64_t tenth = (10 * rest + 512) / 1024;
    if (tenth == 10) {
        ++whole;
        tenth = 0;
    }
    out << whole << "." << tenth;
    // The number is already written here; failbit then makes later output to this stream do
    // nothing until the caller clears it.
    if (i < 5)
        out << units[i];
    else
        out.setstate(std::ios::failbit);
    return out;
}

Spinner::Spinner(const char* term) : silent_(term != nullptr && std::strcmp(term, "dumb") == 0) {}

void Spinner::tick(FILE* out) {
    static const char symbols[] = {'|', '/', '-', '\\'};
    if (silent_) return;
    std::fprintf(out, "%c\b", symbols[ticks_++ % 4]);
    // No newline follows the symbol, so without the flush it could wait in the FILE's buffer.
    std::fflush(out);
}

namespace {
Spinner& processSpinner() {
    // Built on the first call, so a tick from another static initialiser also finds it ready.
    // Later changes to TERM have no effect.
    static Spinner spinner(std::getenv("TERM"));
    return spinner;
}
// Reads TERM once during static initialisation.
const bool spinnerReady = (processSpinner(), true);
} // namespace

void spinnerInit() {
    processSpinner();
}
void spinnerTick(FILE* out) {
    processSpinner().tick(out);
}

namespace {
inline bool bitAt(const uint32_t* bits, uint64_t k) {
    return (bits[k >> 5] >> (k & 31)) & 1u;
}

// The lowest bit comes first: 5 prints as 101 and then 29 zeros. With other given, a star follows
// each bit that differs from it.
void wordBits(std::ostream& out, uint32_t w, const uint32_t* other) {
    for (unsigned b = 0; b < 32; ++b) {
        out << (((w >> b) & 1) ? '1' : '0');
        if (other && (((w ^ *other) >> b) & 1)) out << '*';
    }
}

template <class Print> void toFile(FILE* file, Print&& print) {
    // The buffer is declared before the stream so that it outlives it; its destructor then flushes
    // the FILE.
    io::FileStreamBuffer buffer(file);
    std::ostream out(&buffer);
    print(out);
}
} // namespace

std::ostream& printBitString(std::ostream& out, const uint32_t* bits, uint32_t words) {
    for (uint32_t w = 0; w < words; ++w) {
        if (w) out << ' ';
        wordBits(out, bits[w], nullptr);
    }
    return out;
}

std::ostream& printBitStringDiff(std::ostream& out, const uint32_t* a, const uint32_t* b, uint32_t words) {
    if (words == 0) return out;
    // The second pass swaps the roles, so the stars stand at the same bits in both lines.
    for (int line = 0; line < 2; ++line) {
        const uint32_t* self = line ? b : a;
        const uint32_t* other = line ? a : b;
        for (uint32_t w = 0; w < words; ++w) {
            if (w) out << ' ';
            wordBits(out, self[w], &other[w]);
        }
        out << '\n';
    }
    return out;
}

// Rows are packed without padding: cell (i, j) is bit i * dim + j, so a row may begin inside a
// word.
std::ostream& printBitMatrix(std::ostream& out, const uint32_t* bits, uint32_t dim) {
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) out << (bitAt(bits, uint64_t(i) * dim + j) ? '1' : '0') << ' ';
        out << '\n' << std::flush;
    }
    return out;
}

std::ostream& printWord(std::ostream& out, int32_t w) {
    wordBits(out, uint32_t(w), nullptr);
    return out;
}

std::ostream& printWordDiff(std::ostream& out, int32_t w, int32_t v) {
    const uint32_t other = uint32_t(v);
    wordBits(out, uint32_t(w), &other);
    return out;
}

std::ostream& printIntArray(std::ostream& out, const int32_t* values, uint32_t count) {
    out << "(" << count << ")[";
    for (uint32_t k = 0; k < count; ++k) out << ' ' << values[k];
    return out << " ]";
}

std::ostream& printDoubleArray(std::ostream& out, const double* values, uint32_t count) {
    out << "(" << count << ")[";
    for (uint32_t k = 0; k < count; ++k) out << ' ' << values[k];
    return out << " ]";
}

std::ostream& printIntArrayDiff(std::ostream& out, const int32_t* a, const int32_t* b, uint32_t count) {
    out << "[";
    for (uint32_t k = 0; k < count; ++k) out << ' ' << a[k] << (a[k] != b[k] ? "*" : "");
    out << " ]\n[";
    for (uint32_t k = 0; k < count; ++k) out << ' ' << b[k] << (a[k] != b[k] ? "*" : "");
    return out << " ]\n";
}

// The number in parentheses counts words, not members: one word of value 5 prints as (1){ 0 2 }.
std::ostream& printBitSet(std::ostream& out, const uint32_t* bits, uint32_t words) {
    out << "(" << words << "){";
    for (uint64_t k = 0; k < uint64_t(words) * 32; ++k)
        if (bitAt(bits, k)) out << ' ' << k;
    return out << " }";
}

void printBitStringFile(FILE* f, const uint32_t* bits, uint32_t words) {
    toFile(f, [&](std::ostream& o) { printBitString(o, bits, words); });
}
void printBitStringDiffFile(FILE* f, const uint32_t* a, const uint32_t* b, uint32_t words) {
    toFile(f, [&](std::ostream& o) { printBitStringDiff(o, a, b, words); });
}
void printBitMatrixFile(FILE* f, const uint32_t* bits, uint32_t dim) {
    toFile(f, [&](std::ostream& o) { printBitMatrix(o, bits, dim); });
}
void printWordFile(FILE* f, int32_t w) {
    toFile(f, [&](std::ostream& o) { printWord(o, w); });
}
void printWordDiffFile(FILE* f, int32_t w, int32_t v) {
    toFile(f, [&](std::ostream& o) { printWordDiff(o, w, v); });
}
void printIntArrayFile(FILE* f, const int32_t* values, uint32_t count) {
    toFile(f, [&](std::ostream& o) { printIntArray(o, values, count); });
}
void printDoubleArrayFile(FILE* f, const double* values, uint32_t count) {
    toFile(f, [&](std::ostream& o) { printDoubleArray(o, values, count); });
}
void printIntArrayDiffFile(FILE* f, const int32_t* a, const int32_t* b, uint32_t count) {
    toFile(f, [&](std::ostream& o) { printIntArrayDiff(o, a, b, count); });
}
void printBitSetFile(FILE* f, const uint32_t* bits, uint32_t words) {
    toFile(f, [&](std::ostream& o) { printBitSet(o, bits, words); });
}

namespace {
uint32_t randomWord() {
    // rand may deliver as few as 15 bits, so a second draw is shifted into the upper half.
    // Clearing bit 31 keeps the value non-negative as int32_t.
    const uint32_t r1 = uint32_t(std::rand()), r2 = uint32_t(std::rand());
    return (r1 ^ (r2 << 16)) & 0x7fffffffu;
}
} // namespace

void randomIntArray(int32_t* values, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) values[k] = int32_t(randomWord());
}

// Sets exactly `wanted` bits, or all bits when the words hold fewer. Random words are taken as
// they come while they fit the remaining count; the word that exceeds it is trimmed, and a
// shortfall at the end is filled up from bit 0.
void randomBitsWithCount(uint32_t* bits, uint32_t words, uint32_t wanted, uint8_t orByte) {
    if (wanted == 0) {
        for (uint32_t w = 0; w < words; ++w) bits[w] = 0;
        return;
    }
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t word = randomWord() | orByte;
        const uint32_t c = uint32_t(std::popcount(word));
        if (c <= wanted) {
            wanted -= c;
        } else {
            uint32_t excess = c - wanted;
            // Clearing from the top keeps the bits forced by orByte longest. With 3 bits wanted,
            // 10110101 has 2 too many and loses bits 7 and 5, leaving 00010101. Once wanted is 0,
            // later words are cleared entirely by this loop.
            for (int b = 30; b >= 0 && excess > 0; --b) {
                if ((word >> b) & 1u) {
                    word &= ~(1u << b);
                    --excess;
                }
            }
            // Bit 31 is never set by the generator, so bits 30..0 hold every set bit.
            wanted = 0;
        }
        bits[w] = word;
    }
    for (uint32_t w = 0; w < words && wanted > 0; ++w)
        for (uint32_t b = 0; b < 32 && wanted > 0; ++b)
            if (!((bits[w] >> b) & 1u)) {
                bits[w] |= 1u << b;
                --wanted;
            }
}

// Clears the bits at and above the position and sets as many free bits below it, nearest first.
// Bits {2, 5, 9} with position 6 become {2, 4, 5}. Bits that find no free place below are lost.
void moveBitsBelow(uint32_t* bits, uint32_t words, uint32_t position) {
    const uint32_t first = position / 32;
    if (first >= words) return;
    uint32_t moved = 0;
    const uint32_t keepMask = (1u << (position % 32)) - 1; // bits below the position stay
    moved += uint32_t(std::popcount(bits[first] & ~keepMask));
    bits[first] &= keepMask;
    for (uint32_t w = first + 1; w < words; ++w) {
        moved += uint32_t(std::popcount(bits[w]));
        bits[w] = 0;
    }
    // The signed 64-bit index lets position 0 start at -1 and skip the loop.
    for (int64_t k = int64_t(position) - 1; k >= 0 && moved > 0; --k) {
        uint32_t& word = bits[k >> 5];
        const uint32_t bit = 1u << (k & 31);
        if (!(word & bit)) {
            word |= bit;
            --moved;
        }
    }
}

// Checks that the table maps the k-th set bit to k, counted from 0, and that count bits are set.
// Bits {1, 4} need table[1] = 0, table[4] = 1 and count 2; entries at clear bits are not read.
bool isRankTable(const uint32_t* bits, uint32_t words, const int32_t* table, uint32_t count) {
    uint32_t rank = 0;
    for (uint64_t k = 0; k < uint64_t(words) * 32; ++k) {
        if (!bitAt(bits, k)) continue;
        if (table[k] != int32_t(rank)) return false;
        ++rank;
    }
    return rank == count;
}

// Returns a pointer into `path`, so the result lives only as long as that string. With
// /src/zones/fed.cpp the result is zones/fed.cpp, or src/zones/fed.cpp when the prefix is zo. A
// path with too few separators comes back whole.
const char* shortenSourcePath(const char* path, const char* prefix) {
    const size_t length = std::strlen(path);
    // Start of the last `n` components: after the n-th separator from the end.
    auto tail = [&](int n) -> const char* {
        int seen = 0;
        for (size_t k = length; k-- > 0;)
            if (path[k] == '/' || path[k] == '\\')
                if (++seen == n) return path + k + 1;
        return nullptr;
    };
    const char* two = tail(2);
    if (two == nullptr) return path;
    if (std::strncmp(two, prefix, std::strlen(prefix)) == 0) {
        const char* three = tail(3);
        return three ? three : path;
    }
    return two;
}
