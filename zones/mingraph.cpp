// Minimal graphs and the word encoding of DBMs.
#include "zones/mingraph.h"

#include <bit>
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "zones/bound_range.h"
#include "zones/dbm_stack.h"

namespace dbm {

namespace {

const char* const kReadError = "  fatal error: invalid encoded DBM to read\n";
const char* const kRelationError = "  fatal error: invalid encoded DBM to compute relation with\n";
const char* const kCompareError = "  fatal error: invalid encoded DBM to compare with\n";
const char* const kTestError = "  fatal error: invalid encoded DBM to test\n";

// std::_Exit runs no atexit handlers or destructors and may leave stdio buffers unwritten, so the
// message has to be flushed first.
[[noreturn]] void corrupt(const char* message) {
    std::fputs(message, stderr);
    std::fflush(stderr);
    std::_Exit(2);
}

inline bool testBit(const uint32_t* bits, uint64_t k) {
    return (bits[k >> 5] >> (k & 31)) & 1u;
}
inline void setBit(uint32_t* bits, uint64_t k) {
    bits[k >> 5] |= 1u << (k & 31);
}
inline void clearBit(uint32_t* bits, uint64_t k) {
    bits[k >> 5] &= ~(1u << (k & 31));
}

uint32_t countBits(const uint32_t* bits, uint32_t words) {
    uint32_t m = 0;
    for (uint32_t w = 0; w < words; ++w) m += uint32_t(std::popcount(bits[w]));
    return m;
}

// Zero-cycle classes: each clock's representative and the chain of every class in clock order.
struct Classes {
    detail::WordBuffer buffer;
    uint32_t* rep;  // representative of each clock
    uint32_t* next; // next clock of the class, or kEnd

    static constexpr uint32_t kEnd = 0xffffffffu;
    static constexpr uint32_t kNone = 0xffffffffu;

    // Goes through the clocks in ascending order, so the first one still unclassified is the
    // smallest of its class and represents it. Later clocks are compared with that one alone,
    // which is enough only if the DBM is closed. If clocks 1, 3 and 4 are tied together, rep is 1
    // for all three and next leads 1, 3, 4, kEnd.
    Classes(const rawbound_t* dbm, uint32_t n) : buffer(2 * size_t(n)) {
        rep = buffer.data();
        next = rep + n;
        for (uint32_t k = 0; k < n; ++k) rep[k] = kNone;
        for (uint32_t j = 0; j < n; ++j) {
            if (rep[j] != kNone) continue;
            rep[j] = j;
            uint32_t last = j;
            for (uint32_t k = j + 1; k < n; ++k) {
                if (rep[k] != kNone) continue;
                // The shift drops the strictness bit and, done before the addition, keeps the sum
                // of two large bounds within 32 bits. Raw bounds 7 and -5 give 3 + -3 = 0: the
                // clocks keep a fixed distance and share a class.
                if ((dbm[j * n + k] >> 1) + (dbm[k * n + j] >> 1) == 0) {
                    rep[k] = j;
                    next[last] = k;
                    last = k;
                }
            }
            next[last] = kEnd;
        }
    }
    bool isRep(uint32_t k) const { return rep[k] == k; }
};

// Bounds and edges of a minimal-graph encoding.
struct MinimalView {
    uint32_t n, m, s, w;
    bool pairs;
    const uint32_t* bounds;
    const uint32_t* tail; // bit matrix or packed pairs

    MinimalView(const encodeddbm_t* enc, const char* error) {
        const uint32_t h = enc[0];
        n = h & 0xffff;
        s = (h >> 16) & 1;
        pairs = (h & ENC_PAIRS) != 0;
        w = (h >> ENC_WIDTH_SHIFT) & 3;
        // Width code 3 would make a pair 64 bits wide and the pairs per word 32 / 64 = 0, by which
        // forEach divides.
        if (pairs && w == 3) corrupt(error);
        const bool isLong = (h & ENC_LONG_COUNT) != 0;
        m = isLong ? enc[1] : h >> ENC_COUNT_SHIFT;
        bounds = enc + 1 + (isLong ? 1 : 0);
        tail = bounds + ((m + s) >> s);
    }

    rawbound_t bound(uint32_t k) const {
        if (!s) return rawbound_t(bounds[k]);
        // Even k sits in the low half of the word. The cast to int16_t brings back the sign before
        // widening; without it negative bounds would read as large positive ones.
        return rawbound_t(int16_t(uint16_t(bounds[k >> 1] >> (16 * (k & 1)))));
    }

    // Calls f(k, i, j, bound) for every edge in order; stops early when f returns false.
    template <class F> bool forEach(F&& f) const {
        if (pairs) {
            // For w = 0 an index has 4 bits, a pair 8, and a word holds 4 pairs: edge k = 5 is in
            // word 1, shifted by 8, with i in the lower half and j in the upper.
            const uint32_t half = 4u << w, pairBits = 8u << w, perWord = 32 / pairBits;
            const uint32_t mask = half == 32 ? 0xffffffffu : (1u << half) - 1;
            for (uint32_t k = 0; k < m; ++k) {
                const uint32_t word = tail[k / perWord] >> ((k % perWord) * pairBits);
                if (!f(k, word & mask, (word >> half) & mask, bound(k))) return false;
            }
            return true;
        }
        const uint32_t words = graphWords(n);
        uint32_t k = 0;
        // Bits come in increasing order: the row is followed along instead of dividing every position.
        uint64_t rowStart = 0;
        uint32_t i = 0;
        for (uint32_t wd = 0; wd < words && k < m; ++wd) {
            for (uint32_t b = tail[wd]; b != 0 && k < m; b &= b - 1) {
                const uint64_t bit = uint64_t(wd) * 32 + uint32_t(std::countr_zero(b));
                // With n = 5, bit 13 moves rowStart through 5 to 10, so i = 2 and j = 3. It takes
                // a loop because rows without edges have to be passed over.
                while (bit >= rowStart + n) {
                    rowStart += n;
                    ++i;
                }
                if (!f(k, i, uint32_t(bit - rowStart), bound(k))) return false;
                ++k;
            }
        }
        return true;
    }
};

inline bool isInvalid(uint32_t header) {
    return (header & (ENC_PAIRS | ENC_MINIMAL)) == ENC_PAIRS;
}
inline bool isMinimal(uint32_t header) {
    return (header & ENC_MINIMAL) != 0;
}

// Stored entry t (row-major off-diagonal order) of a full variant.
inline rawbound_t fullEntry(const encodeddbm_t* enc, bool sixteen, uint64_t t) {
    if (!sixteen) return rawbound_t(enc[1 + t]);
    const int32_t v = int16_t(uint16_t(enc[1 + (t >> 1)] >> (16 * (t & 1))));
    return v == ENC_INF16 ? INF : v;
}

// Calls f(i, j, stored) for every off-diagonal entry of a full variant, in order, until f returns false.
template <class F> bool forEachFull(const encodeddbm_t* enc, uint32_t n, F&& f) {
    const bool sixteen = (enc[0] & ENC_16BIT) != 0;
    uint64_t t = 0;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) {
            if (i == j) continue;
            if (!f(i, j, fullEntry(enc, sixteen, t++))) return false;
        }
    return true;
}

// Callers choose 16 bits only when the combined magnitude is at most 32765, so no finite bound can
// turn into 32766, the mark for infinity.
inline uint16_t to16(rawbound_t b) {
    return uint16_t(b >= INF ? ENC_INF16 : b);
}

uint32_t pairWidth(uint32_t n) {
    return n <= 16 ? 0 : (n <= 256 ? 1 : 2);
}

// Leaves the first `offset` words of the block to the caller and puts the header right after them.
// The encoders return the block start, not the header address.
encodeddbm_t* allocateAt(uint32_t words, encodingallocator_t allocate, void* userData, uint32_t offset,
                         encodeddbm_t*& enc) {
    uint32_t* block = allocate(offset + words, userData);
    enc = block + offset;
    return block;
}

// Encodings of dimensions 0, 1 and 2, which ignore the minimal and 16-bit flags.
encodeddbm_t* encodeSmall(const rawbound_t* dbm, uint32_t n, encodingallocator_t allocate, void* userData,
                          uint32_t offset) {
    encodeddbm_t* enc;
    if (n < 2) {
        uint32_t* block = allocateAt(1, allocate, userData, offset, enc);
        enc[0] = n;
        return block;
    }
    const rawbound_t lower = dbm[1], upper = dbm[2];
    if (lower == LE_ZERO && upper >= INF) {
        uint32_t* block = allocateAt(1, allocate, userData, offset, enc);
        enc[0] = ENC_UNIVERSE | 2;
        return block;
    }
    // ORing the magnitudes gives a value no smaller than the greatest, but sometimes larger: raw
    // bounds -4 and 32764 give 3 | 32764 = 32767, so the 32-bit form is used although each would
    // fit. The term -(b + 1) cannot overflow, even for the smallest integer.
    uint32_t bits = 0;
    for (rawbound_t b : {lower, upper})
        if (b < INF) bits |= b >= 0 ? uint32_t(b) : uint32_t(-(b + 1));
    if (bits > ENC_MAX16_MAGNITUDE) {
        uint32_t* block = allocateAt(3, allocate, userData, offset, enc);
        enc[0] = 2;
        enc[1] = uint32_t(lower);
        enc[2] = uint32_t(upper);
        return block;
    }
    uint32_t* block = allocateAt(2, allocate, userData, offset, enc);
    enc[0] = 2 | ENC_16BIT;
    enc[1] = uint32_t(to16(lower)) | (uint32_t(to16(upper)) << 16);
    return block;
}

encodeddbm_t* encodeFull(const rawbound_t* dbm, uint32_t n, bool sixteen, encodingallocator_t allocate,
                         void* userData, uint32_t offset) {
    const uint64_t entries = uint64_t(n) * (n - 1);
    const uint32_t words = uint32_t(sixteen ? entries / 2 : entries) + 1;
    encodeddbm_t* enc;
    uint32_t* block = allocateAt(words, allocate, userData, offset, enc);
    enc[0] = n | (sixteen ? ENC_16BIT : 0);
    uint64_t t = 0;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) {
            if (i == j) continue;
            const rawbound_t b = dbm[i * n + j];
            if (!sixteen) {
                enc[1 + t] = uint32_t(b);
            } else if (t & 1) {
                // The even entry before it assigned the whole word and so cleared this half. The
                // order matters, as the block may come uninitialised.
                enc[1 + (t >> 1)] |= uint32_t(to16(b)) << 16;
            } else {
                enc[1 + (t >> 1)] = to16(b);
            }
            ++t;
        }
    return block;
}

// Steps 5 and 6 of the minimal form: choose the smallest layout for the m edges of `bits` and write it.
encodeddbm_t* encodeGraph(const rawbound_t* dbm, uint32_t n, const uint32_t* bits, uint32_t m, bool allow16,
                          encodingallocator_t allocate, void* userData, uint32_t offset) {
    const uint32_t s = (allow16 && boundMagnitudeBits(dbm, n) <= ENC_MAX16_MAGNITUDE) ? 1 : 0;
    // Sizes in words, header included: g for the bit matrix, f for the full form, p for pairs,
    // with b the part that g and p share. For n = 4, m = 5 and 32-bit bounds, b = 6, g = 6 + 1 =
    // 7, f = 12 + 1 = 13 and p = 6 + 2 = 8, so the matrix is chosen. From 1024 edges on, the count
    // no longer fits in the header and costs a word.
    const uint64_t b = ((uint64_t(m) + s) >> s) + (m >= 1024 ? 1 : 0) + 1;
    const uint64_t g = b + graphWords(n);
    const uint64_t f = ((uint64_t(n) * (n - 1) + s) >> s) + 1;
    const uint32_t w = pairWidth(n);
    const uint64_t p = b + ((uint64_t(m) << (w + 3)) + 31) / 32;
    bool pairs;
    // On equal size the full form wins over both others, and the matrix wins over pairs.
    if (g < f) {
        pairs = !(g <= p);
    } else {
        if (f <= p) return encodeFull(dbm, n, s != 0, allocate, userData, offset);
        pairs = true;
    }
    const uint64_t words = pairs ? p : g;
    encodeddbm_t* enc;
    uint32_t* block = allocateAt(uint32_t(words), allocate, userData, offset, enc);
    uint32_t header = n | ENC_MINIMAL | (s ? ENC_16BIT : 0);
    if (pairs) header |= ENC_PAIRS | (w << ENC_WIDTH_SHIFT);
    uint32_t* out = enc + 1;
    if (m < 1024) {
        header |= m << ENC_COUNT_SHIFT;
    } else {
        header |= ENC_LONG_COUNT;
        *out++ = m;
    }
    enc[0] = header;
    const uint32_t boundWords = (m + s) >> s;
    uint32_t* boundsOut = out;
    uint32_t* tailOut = out + boundWords;
    // 16-bit bounds and pairs are ORed into place, so their words must be zero first; the matrix
    // is copied whole and needs no clearing.
    for (uint32_t k = 0; k < boundWords; ++k) boundsOut[k] = 0;
    const uint32_t half = 4u << w, pairBits = 8u << w, perWord = 32 / pairBits;
    if (pairs) {
        for (uint64_t k = 0; k < words - (tailOut - enc); ++k) tailOut[k] = 0;
    }
    uint32_t k = 0;
    const uint32_t gw = graphWords(n);
    for (uint32_t wd = 0; wd < gw; ++wd) {
        // Bits are visited in ascending order, the order in which MinimalView::forEach hands out
        // bound k, so the k-th bound and the k-th edge stay matched.
        for (uint32_t x = bits[wd]; x != 0; x &= x - 1) {
            const uint64_t bit = uint64_t(wd) * 32 + uint32_t(std::countr_zero(x));
            const uint32_t i = uint32_t(bit / n), j = uint32_t(bit % n);
            const rawbound_t c = dbm[i * n + j];
            assert(c < INF);
            if (s)
                boundsOut[k >> 1] |= uint32_t(uint16_t(c)) << (16 * (k & 1));
            else
                boundsOut[k] = uint32_t(c);
            if (pairs) tailOut[k / perWord] |= (i | (j << half)) << ((k % perWord) * pairBits);
            ++k;
        }
    }
    assert(k == m);
    if (!pairs)
        for (uint32_t wd = 0; wd < gw; ++wd) tailOut[wd] = bits[wd];
    return block;
}

// Equality of a DBM with a minimal-graph encoding, given the DBM's graph without implied lower edges.
bool equalsByGraph(const rawbound_t* dbm, uint32_t n, const uint32_t* bits, uint32_t m,
                   const encodeddbm_t* enc) {
    const MinimalView v(enc, kCompareError);
    if (v.pairs && v.m == 0) return isInitDbm(dbm, n);
    // Comparing counts and edges works only because both graphs follow the same choice among
    // equivalent edges, that of analyzeMinimalGraph. A graph picked otherwise could describe the
    // same zone and still compare unequal.
    if (v.m != m) return false;
    if (!v.pairs) {
        const uint32_t gw = graphWords(n);
        for (uint32_t wd = 0; wd < gw; ++wd)
            if (v.tail[wd] != bits[wd]) return false;
    }
    return v.forEach([&](uint32_t, uint32_t i, uint32_t j, rawbound_t c) {
        // An index field can hold more than n - 1, for example 15 in 4 bits when n = 10, so both
        // are checked before they index bits and dbm.
        return i < n && j < n && testBit(bits, uint64_t(i) * n + j) && dbm[i * n + j] == c;
    });
}

bool equalsFull(const rawbound_t* dbm, uint32_t n, const encodeddbm_t* enc) {
    return forEachFull(enc, n, [&](uint32_t i, uint32_t j, rawbound_t c) { return dbm[i * n + j] == c; });
}

// Common start of the equality tests: answers the header-1 and dimension cases.
bool equalityPrecheck(const rawbound_t* dbm, uint32_t n, const encodeddbm_t* enc, bool& answer) {
    const uint32_t h = enc[0];
    if (isInvalid(h)) corrupt(kCompareError);
    if (h == 1) {
        answer = n == 1 && dbm[0] == LE_ZERO;
        return true;
    }
    if ((h & 0xffff) != n) {
        answer = false;
        return true;
    }
    return false;
}

// Tells how the DBM relates to the stored zone. Without scratch the question is only inclusion: an
// equal zone gives SUBSET and a strict superset DIFFERENT. With scratch the relations are told
// apart, except that FastSubset settles for SUBSET on minimal encodings.
template <bool FastSubset>
relation_t relateEncoded(const rawbound_t* dbm, uint32_t n, const encodeddbm_t* enc, rawbound_t* scratch) {
    const uint32_t h = enc[0];
    if (isInvalid(h)) corrupt(kRelationError);
    if (h == 1 || (h & 0xffff) != n) {
        if (h == 1 && n == 1 && dbm[0] == LE_ZERO) return scratch ? EQUAL : SUBSET;
        return DIFFERENT;
    }
    if (!isMinimal(h)) {
        if (!scratch) {
            const bool inside = forEachFull(
                enc, n, [&](uint32_t i, uint32_t j, rawbound_t c) { return c >= dbm[i * n + j]; });
            return inside ? SUBSET : DIFFERENT;
        }
        // 0: no difference yet; SUBSET: stored looser seen first; SUPERSET: stored tighter seen first.
        relation_t answer = EQUAL;
        forEachFull(enc, n, [&](uint32_t i, uint32_t j, rawbound_t c) {
            const rawbound_t own = dbm[i * n + j];
            if (c == own) return true;
            if (answer == EQUAL) {
                answer = c > own ? SUBSET : SUPERSET;
                return true;
            }
            if ((answer == SUBSET && c < own) || (answer == SUPERSET && c > own)) {
                answer = DIFFERENT;
                return false;
            }
            return true;
        });
        return answer;
    }
    const MinimalView v(enc, kRelationError);
    bool storedTighter = false, ownTighter = false;
    v.forEach([&](uint32_t, uint32_t i, uint32_t j, rawbound_t c) {
        const rawbound_t own = dbm[i * n + j];
        if (c < own)
            storedTighter = true;
        else if (own < c)
            ownTighter = true;
        // Once both are seen, or the stored zone is tighter and no decoding may follow, the answer is 0.
        return !(storedTighter && (ownTighter || !scratch));
    });
    // The stored zone is the intersection of its edges and the non-negative clocks, so no tighter
    // stored edge already proves inclusion. Equal zones leave here too, which saves the decoding.
    if (FastSubset && !storedTighter) return SUBSET;
    // The DBM may still be tighter at an entry the graph leaves out, so only a comparison with the
    // decoded matrix can settle the relation.
    if (scratch && !ownTighter) {
        decodeDbm(scratch, enc);
        return relateDbms(dbm, scratch, n);
    }
    return storedTighter ? DIFFERENT : SUBSET;
}

} // namespace

// Expects a closed DBM, rewrites all graphWords(dim) words of bits and returns the number of
// edges. Clocks at a fixed distance are first merged into classes: around such a cycle, edges can
// each look redundant through the others, and dropping them together would lose constraints. Edges
// are then chosen between representatives, and each class is tied by a single cycle.
uint32_t analyzeMinimalGraph(const rawbound_t* dbm, uint32_t dim, uint32_t* bits) {
    const uint32_t n = dim;
    const uint32_t gw = graphWords(n);
    for (uint32_t w = 0; w < gw; ++w) bits[w] = 0;
    if (n < 2) return 0;
    // Bits 1 and 2 are the edges 0 -> 1 and 1 -> 0. No third clock can make either redundant, so
    // only an infinite upper bound is left out.
    if (n == 2) {
        setBit(bits, 1);
        if (dbm[2] < INF) {
            setBit(bits, 2);
            return 2;
        }
        return 1;
    }
    const Classes classes(dbm, n);
    // The representatives' bounds in a compact matrix, so that the test of an edge a -> b against every
    // path a -> c -> b reads neighbouring words and no class table.
    detail::WordBuffer buffer(size_t(n) + size_t(n) * n);
    uint32_t* reps = buffer.data();
    uint32_t r = 0;
    for (uint32_t k = 0; k < n; ++k)
        if (classes.isRep(k)) reps[r++] = k;
    auto* sub = reinterpret_cast<rawbound_t*>(reps + n);
    for (uint32_t a = 0; a < r; ++a)
        for (uint32_t b = 0; b < r; ++b) sub[a * r + b] = dbm[reps[a] * n + reps[b]];
    for (uint32_t a = 0; a < r; ++a) {
        const rawbound_t* row = sub + a * r;
        for (uint32_t b = 0; b < r; ++b) {
            const rawbound_t bab = row[b];
            if (b == a || bab >= INF) continue;
            bool redundant = false;
            for (uint32_t c = 0; c < r; ++c) {
                const rawbound_t bac = row[c], bcb = sub[c * r + b];
                // Infinite bounds are sorted out before exactSum sees them. Equality counts as
                // redundant: a non-strict bound of 5 falls away if 3 and 2 lead through c. That is
                // sound only among representatives, which have no zero cycles between them.
                if (bac < INF && bcb < INF && c != a && c != b && bab >= exactSum(bac, bcb)) {
                    redundant = true;
                    break;
                }
            }
            if (!redundant) setBit(bits, uint64_t(reps[a]) * n + reps[b]);
        }
    }
    // Ties each class of several clocks into one cycle in clock order: members 1, 3 and 4 yield 1
    // -> 3, 3 -> 4 and 4 -> 1. When the inner loop ends, c is the last member, from which the
    // closing edge leaves.
    for (uint32_t c0 = 0; c0 < n; ++c0) {
        if (!classes.isRep(c0) || classes.next[c0] == Classes::kEnd) continue;
        uint32_t c = c0;
        for (uint32_t d = classes.next[c]; d != Classes::kEnd; c = d, d = classes.next[d])
            setBit(bits, uint64_t(c) * n + d);
        setBit(bits, uint64_t(c) * n + c0);
    }
    return countBits(bits, gw);
}

// Removes the row 0 edges that merely say a clock is non-negative; decodeDbm gets them back by
// starting from the unconstrained zone. In row 0 the bit number equals the clock. The bit test
// keeps the count right, so a second call on the same graph changes nothing.
uint32_t dropImpliedLowerEdges(const rawbound_t* dbm, uint32_t dim, uint32_t* bits, uint32_t edges) {
    for (uint32_t i = 1; i < dim; ++i) {
        if (dbm[i] > 0 && testBit(bits, i)) {
            clearBit(bits, i);
            --edges;
        }
    }
    return edges;
}

// Undoes dropImpliedLowerEdges, given the closed DBM. A missing lower edge of zero is set again
// unless a path through another representative implies it, since analyzeMinimalGraph would not
// have chosen it then either.
uint32_t restoreImpliedLowerEdges(uint32_t* bits, const rawbound_t* dbm, uint32_t dim, uint32_t edges) {
    const uint32_t n = dim;
    if (n < 2) return edges;
    const Classes classes(dbm, n);
    for (uint32_t r = 1; r < n; ++r) {
        if (!classes.isRep(r) || dbm[r] != LE_ZERO || testBit(bits, r)) continue;
        bool implied = false;
        for (uint32_t k = 1; k < n && !implied; ++k) {
            if (k == r || !classes.isRep(k)) continue;
            const rawbound_t a = dbm[k], b = dbm[k * n + r];
            implied = a < INF && b < INF && exactSum(a, b) <= LE_ZERO;
        }
        if (!implied) {
            setBit(bits, r);
            ++edges;
        }
    }
    // Clock 0 heads its own class, since the scan starts there. The first edge of its cycle, 0 ->
    // c1, may have been dropped for its zero bound, and the loop above skipped c1 as a
    // non-representative.
    const uint32_t c1 = classes.next[0];
    if (c1 != Classes::kEnd && !testBit(bits, c1)) {
        setBit(bits, c1);
        ++edges;
    }
    return edges;
}

void graphEdgePairs(const uint32_t* bits, uint32_t edges, uint32_t* out, uint32_t dim) {
    uint32_t k = 0;
    const uint32_t gw = graphWords(dim);
    for (uint32_t wd = 0; wd < gw && k < edges; ++wd) {
        for (uint32_t x = bits[wd]; x != 0 && k < edges; x &= x - 1) {
            const uint64_t bit = uint64_t(wd) * 32 + uint32_t(std::countr_zero(x));
            out[k++] = uint32_t(bit / dim) | (uint32_t(bit % dim) << 16);
        }
    }
}

encodeddbm_t* encodeDbm(const rawbound_t* dbm, uint32_t dim, bool minimal, bool allow16,
                        encodingallocator_t allocate, void* userData, uint32_t offset) {
    const uint32_t n = dim;
    if (n < 3) return encodeSmall(dbm, n, allocate, userData, offset);
    if (!minimal) {
        const bool sixteen = allow16 && boundMagnitudeBits(dbm, n) <= ENC_MAX16_MAGNITUDE;
        return encodeFull(dbm, n, sixteen, allocate, userData, offset);
    }
    detail::WordBuffer bits(graphWords(n));
    uint32_t m = analyzeMinimalGraph(dbm, n, bits.data());
    // The lower edges must go before the test for zero: an unconstrained zone of dimension 4
    // starts with 0 -> 1, 0 -> 2 and 0 -> 3, loses all three and shrinks to one header word.
    m = dropImpliedLowerEdges(dbm, n, bits.data(), m);
    if (m == 0) {
        encodeddbm_t* enc;
        uint32_t* block = allocateAt(1, allocate, userData, offset, enc);
        enc[0] = ENC_UNIVERSE | n;
        return block;
    }
    return encodeGraph(dbm, n, bits.data(), m, allow16, allocate, userData, offset);
}

// Alters the caller's bit matrix by dropping implied lower edges, while the caller's count, passed
// by value, stays as it was.
encodeddbm_t* encodeDbmFromGraph(const rawbound_t* dbm, uint32_t dim, uint32_t* bits, uint32_t edges,
                                 bool allow16, encodingallocator_t allocate, void* userData,
                                 uint32_t offset) {
    const uint32_t n = dim;
    // Must come before the edge count test: these dimensions have no edges and would otherwise get
    // a universe header in place of the plain 0 or 1 that readers look for.
    if (n < 2) return encodeSmall(dbm, n, allocate, userData, offset);
    const uint32_t m = dropImpliedLowerEdges(dbm, n, bits, edges);
    if (m == 0) {
        encodeddbm_t* enc;
        uint32_t* block = allocateAt(1, allocate, userData, offset, enc);
        enc[0] = ENC_UNIVERSE | n;
        return block;
    }
    if (n < 3) return encodeSmall(dbm, n, allocate, userData, offset);
    return encodeGraph(dbm, n, bits, m, allow16, allocate, userData, offset);
}

uint32_t encodedDbmDimension(const encodeddbm_t* enc) {
    return enc[0] & 0xffff;
}

uint32_t encodedDbmWords(const encodeddbm_t* enc) {
    const uint32_t h = enc[0];
    const uint64_t n = h & 0xffff, s = (h >> 16) & 1;
    if (!isMinimal(h)) return uint32_t(((n * (n - (n ? 1 : 0)) + s) >> s) + 1);
    const bool isLong = (h & ENC_LONG_COUNT) != 0;
    const uint64_t m = isLong ? enc[1] : h >> ENC_COUNT_SHIFT;
    // Same sums as in encodeGraph, and to be kept in step with them. A universe has m = 0 and no
    // long count, which leaves 1 word.
    const uint64_t b = ((m + s) >> s) + (isLong ? 1 : 0) + 1;
    if (h & ENC_PAIRS) {
        const uint32_t w = (h >> ENC_WIDTH_SHIFT) & 3;
        return uint32_t(b + (((m << (w + 3)) + 31) >> 5));
    }
    return uint32_t(b + ((n * n + 31) >> 5));
}

uint32_t encodedDbmFormatNumber(const encodeddbm_t* enc) {
    const uint32_t h = enc[0];
    if (h == 1) return 0;
    if (isInvalid(h)) return 7;
    const bool sixteen = (h & ENC_16BIT) != 0;
    if (!isMinimal(h)) return sixteen ? 4 : 1;
    if (h & ENC_PAIRS) return sixteen ? 6 : 3;
    return sixteen ? 5 : 2;
}

uint32_t decodeDbm(rawbound_t* out, const encodeddbm_t* enc) {
    const uint32_t h = enc[0];
    if (h <= 1) {
        out[0] = LE_ZERO;
        return h;
    }
    if (isInvalid(h)) corrupt(kReadError);
    const uint32_t n = h & 0xffff;
    if (!isMinimal(h)) {
        forEachFull(enc, n, [&](uint32_t i, uint32_t j, rawbound_t c) {
            out[i * n + j] = c;
            return true;
        });
        for (uint32_t i = 0; i < n; ++i) out[i * n + i] = LE_ZERO;
        return n;
    }
    const MinimalView v(enc, kReadError);
    initDbm(out, n);
    KAVREL_STACK_CLOCKSET(touched, n);
    v.forEach([&](uint32_t, uint32_t i, uint32_t j, rawbound_t c) {
        out[i * n + j] = c;
        // Row 0 of the universe is already tightest: edges from the reference clock need no closure.
        if (i != 0) {
            addClock(touched, i);
            addClock(touched, j);
        }
        return true;
    });
    // So far only the stored edges are set; closing derives the remaining entries from them.
    // Limiting it to touched clocks spares work when few are constrained.
    closeTouched(out, n, touched);
    return n;
}

// Widens dbm to the smallest zone of this form containing both. The encoding must have dimension
// dim. scratch is written only for a minimal encoding with edges, and then needs dim * dim
// entries.
void hullWithEncodedDbm(rawbound_t* dbm, uint32_t dim, const encodeddbm_t* enc, rawbound_t* scratch) {
    const uint32_t n = dim;
    if (n <= 1) return;
    const uint32_t h = enc[0];
    if (isInvalid(h)) corrupt(kReadError);
    if (!isMinimal(h)) {
        forEachFull(enc, n, [&](uint32_t i, uint32_t j, rawbound_t c) {
            // The entrywise maximum of two closed DBMs is closed again, so no closure has to
            // follow.
            if (c > dbm[i * n + j]) dbm[i * n + j] = c;
            return true;
        });
        return;
    }
    const MinimalView v(enc, kReadError);
    if (v.m == 0) {
        initDbm(dbm, n);
        return;
    }
    decodeDbm(scratch, enc);
    hullIntoDbm(dbm, scratch, n);
}

relation_t relateDbmToEncoded(const rawbound_t* dbm, uint32_t dim, const encodeddbm_t* enc,
                              rawbound_t* scratch) {
    return relateEncoded<false>(dbm, dim, enc, scratch);
}

// An equal zone comes back as SUBSET from a minimal encoding but as EQUAL from a full one when
// scratch is given, so both values mean inclusion.
relation_t relateDbmToEncodedSubset(const rawbound_t* dbm, uint32_t dim, const encodeddbm_t* enc,
                                    rawbound_t* scratch) {
    return relateEncoded<true>(dbm, dim, enc, scratch);
}

bool equalsEncodedDbm(const rawbound_t* dbm, uint32_t dim, const encodeddbm_t* enc) {
    bool answer;
    if (equalityPrecheck(dbm, dim, enc, answer)) return answer;
    if (!isMinimal(enc[0])) return equalsFull(dbm, dim, enc);
    detail::WordBuffer bits(graphWords(dim));
    uint32_t m = analyzeMinimalGraph(dbm, dim, bits.data());
    m = dropImpliedLowerEdges(dbm, dim, bits.data(), m);
    return equalsByGraph(dbm, dim, bits.data(), m, enc);
}

// bits and *edges must describe the minimal graph of dbm. Both change together when the implied
// lower edges go, so they can be passed in again for the next encoding; if the precheck decides,
// they stay as they were.
bool equalsEncodedDbmByGraph(const rawbound_t* dbm, uint32_t dim, uint32_t* bits, uint32_t* edges,
                             const encodeddbm_t* enc) {
    bool answer;
    if (equalityPrecheck(dbm, dim, enc, answer)) return answer;
    *edges = dropImpliedLowerEdges(dbm, dim, bits, *edges);
    if (!isMinimal(enc[0])) return equalsFull(dbm, dim, enc);
    return equalsByGraph(dbm, dim, bits, *edges, enc);
}

bool equalsEncodedDbmByDecoding(const rawbound_t* dbm, uint32_t dim, const encodeddbm_t* enc,
                                rawbound_t* scratch) {
    bool answer;
    if (equalityPrecheck(dbm, dim, enc, answer)) return answer;
    if (!isMinimal(enc[0])) return equalsFull(dbm, dim, enc);
    // An equal DBM has every stored bound at its edge: most other DBMs fail here without a decoding.
    const MinimalView v(enc, kCompareError);
    if (!v.forEach([&](uint32_t, uint32_t i, uint32_t j, rawbound_t c) { return dbm[i * dim + j] == c; }))
        return false;
    // Matching edges only prove that dbm lies inside the stored zone; it could still be tighter at
    // an entry the graph omits.
    decodeDbm(scratch, enc);
    return intArraysEqual(dbm, scratch, size_t(dim) * dim);
}

bool encodedDbmContainsOrigin(const encodeddbm_t* enc) {
    const uint32_t h = enc[0];
    if (h < 2) return false;
    if (isInvalid(h)) corrupt(kTestError);
    const uint32_t n = h & 0xffff;
    if (!isMinimal(h)) {
        const bool sixteen = (h & ENC_16BIT) != 0;
        // The stored entries begin with row 0, the lower bounds. In a closed DBM a difference that
        // excludes the origin, such as x2 > x1, also makes the lower bound of x2 strict, so it
        // shows up there.
        for (uint32_t t = 0; t < n; ++t)
            if (fullEntry(enc, sixteen, t) <= 0) return false;
        return true;
    }
    const MinimalView v(enc, kTestError);
    return v.forEach([](uint32_t, uint32_t, uint32_t, rawbound_t c) { return c > 0; });
}

// Fills bits with the graph, implied lower edges included, and returns its edge count. With
// scratchHoldsZone set, scratch must already be the closed DBM of this very encoding and is only
// read.
uint32_t encodedDbmGraph(uint32_t* bits, const encodeddbm_t* enc, bool scratchHoldsZone,
                         rawbound_t* scratch) {
    const uint32_t h = enc[0];
    if (h <= 1) {
        bits[0] = 0;
        return 0;
    }
    if (isInvalid(h)) corrupt(kReadError);
    const uint32_t n = h & 0xffff;
    if (!isMinimal(h)) {
        if (!scratchHoldsZone) decodeDbm(scratch, enc);
        return analyzeMinimalGraph(scratch, n, bits);
    }
    const MinimalView v(enc, kReadError);
    const uint32_t gw = graphWords(n);
    if (!v.pairs) {
        for (uint32_t wd = 0; wd < gw; ++wd) bits[wd] = v.tail[wd];
        if (!scratchHoldsZone) decodeDbm(scratch, enc);
        return restoreImpliedLowerEdges(bits, scratch, n, v.m);
    }
    for (uint32_t wd = 0; wd < gw; ++wd) bits[wd] = 0;
    if (!scratchHoldsZone) initDbm(scratch, n);
    if (v.m == 0) {
        for (uint32_t j = 1; j < n; ++j) setBit(bits, j);
        return n - 1;
    }
    v.forEach([&](uint32_t, uint32_t i, uint32_t j, rawbound_t c) {
        setBit(bits, uint64_t(i) * n + j);
        if (!scratchHoldsZone) scratch[i * n + j] = c;
        return true;
    });
    // restoreImpliedLowerEdges reads bounds that are not in the graph, so scratch must be closed
    // first.
    if (!scratchHoldsZone) closeDbm(scratch, n);
    return restoreImpliedLowerEdges(bits, scratch, n, v.m);
}

uint32_t* allocateEncodingWords(uint32_t words, void*) {
    return new uint32_t[words];
}
// Needs the block start that an encoder returned, which lies `offset` words before the header.
void releaseEncodingWords(uint32_t* block) {
    delete[] block;
}

} // namespace dbm
