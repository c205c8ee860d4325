// Minimal graphs and the word encoding: round trips of every variant, the size formula and the allocation
// callback, comparisons against an encoding versus the same comparisons on matrices, and corrupt headers.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>

#include "tests/zones/zone_oracle.h"
#include "zones/mingraph.h"

using namespace dbm;
using kavrel::test::Matrix;
using kavrel::test::randomClosedDbm;
using kavrel::test::showMatrix;
using kavrel::test::universeMatrix;

namespace {

// Allocation callback that records its calls and owns the blocks.
struct Recorder {
    int calls = 0;
    uint32_t requested = 0;
    std::vector<std::unique_ptr<uint32_t[]>> blocks;

    // The user pointer carries the Recorder, since a plain function pointer cannot capture one.
    // When the vector grows it moves the owning pointers, not the blocks, so addresses handed out
    // earlier stay valid.
    static uint32_t* allocate(uint32_t words, void* user) {
        auto* self = static_cast<Recorder*>(user);
        ++self->calls;
        self->requested = words;
        self->blocks.push_back(std::make_unique<uint32_t[]>(words));
        return self->blocks.back().get();
    }
};

constexpr uint32_t kOffset = 3; // words the caller keeps in front of the encoding

struct Encoded {
    Recorder recorder;
    // Points kOffset words into a block owned by recorder, so it must not outlive this object.
    const encodeddbm_t* enc = nullptr;
};

// Also checks the allocation contract: one call, asking for the caller's kOffset words plus
// exactly the size that encodedDbmWords reads back from the finished encoding. Callers must keep
// the returned object while they read enc.
std::unique_ptr<Encoded> encode(const Matrix& m, uint32_t n, bool minimal, bool allow16) {
    auto e = std::make_unique<Encoded>();
    uint32_t* block = encodeDbm(m.data(), n, minimal, allow16, &Recorder::allocate, &e->recorder, kOffset);
    e->enc = block + kOffset;
    EXPECT_EQ(e->recorder.calls, 1);
    EXPECT_EQ(e->recorder.requested, kOffset + encodedDbmWords(e->enc));
    return e;
}

// The 12345 filler makes a cell that decodeDbm leaves unwritten show up when the caller compares
// matrices. Dimension 0 still gets one cell.
Matrix decode(const encodeddbm_t* enc, uint32_t n) {
    Matrix out(std::max(1u, n * n), 12345);
    EXPECT_EQ(decodeDbm(out.data(), enc), n);
    return out;
}

// A random closed DBM, with its values scaled so that 16-bit bounds cannot hold it when `wide`.
Matrix randomZone(std::mt19937& rng, uint32_t n, bool wide) {
    // The wide step multiplies each finite value by 10000 and keeps the strictness in bit 0: raw
    // 11 (<= 5) becomes 1 | 5 * 20000 = 100001 (<= 50000). One common positive factor keeps the
    // matrix closed.
    Matrix m = randomClosedDbm(rng, n, 5, rng() % (n * n));
    if (wide)
        for (auto& b : m)
            if (b < INF) b = (b & 1) | ((b >> 1) * 10000 * 2);
    return m;
}

// Entry (i, j) of the matrix is bit k = i * n + j, found in word k >> 5 at position k & 31. The
// edge count comes back through count and still includes the implied lower edges.
std::vector<uint32_t> graphOf(const Matrix& m, uint32_t n, uint32_t* count) {
    std::vector<uint32_t> bits(graphWords(n) + 1);
    *count = analyzeMinimalGraph(m.data(), n, bits.data());
    return bits;
}

} // namespace

TEST(MinGraph, ClosureOfTheGraphRebuildsTheDbm) {
    std::mt19937 rng(31);
    for (int round = 0; round < 400; ++round) {
        const uint32_t n = 1 + round % 6;
        const Matrix m = randomClosedDbm(rng, n, 5);
        uint32_t count;
        const auto bits = graphOf(m, n, &count);
        Matrix rebuilt = universeMatrix(n);
        uint32_t seen = 0;
        for (uint32_t k = 0; k < n * n; ++k)
            if ((bits[k >> 5] >> (k & 31)) & 1) {
                rebuilt[k] = m[k];
                ++seen;
            }
        EXPECT_EQ(seen, count);
        // The closure has to derive each bound that the graph left out before rebuilt can be
        // compared with m, which is closed.
        ASSERT_TRUE(kavrel::test::naiveClose(rebuilt, n));
        EXPECT_EQ(rebuilt, m) << showMatrix(m, n);
        // Every edge is needed: dropping any one of them loosens the closure (the implied lower edges
        // excepted, which the universe holds already).
        for (uint32_t k = 0; k < n * n && n > 2; ++k) {
            // Row 0 holds the lower bounds, 0 - x <= c. LE_ZERO there says x >= 0, which the
            // universe already has, so leaving that edge out would change nothing and the
            // inequality below would fail.
            if (!((bits[k >> 5] >> (k & 31)) & 1) || (k < n && m[k] == LE_ZERO)) continue;
            Matrix without = universeMatrix(n);
            for (uint32_t e = 0; e < n * n; ++e)
                if (e != k && ((bits[e >> 5] >> (e & 31)) & 1)) without[e] = m[e];
            // Removing constraints cannot make a non-empty zone empty, so the result of this
            // closure is not looked at.
            kavrel::test::naiveClose(without, n);
            EXPECT_NE(without, m) << "edge " << k << " is redundant\n" << showMatrix(m, n);
        }
        std::vector<uint32_t> pairs(count);
        graphEdgePairs(bits.data(), count, pairs.data(), n);
        for (uint32_t e = 0; e < count; ++e) EXPECT_LT(pairs[e] & 0xffff, n);
    }
}

TEST(MinGraph, ZeroCycleKeepsOneRepresentative) {
    // x = y and x <= 5: the class {x, y} stores the cycle edges (x, y) and (y, x) and x's upper bound.
    Matrix m = universeMatrix(3);
    const diffconstraint_t cs[] = {{1, 2, LE_ZERO}, {2, 1, LE_ZERO}, {1, 0, boundLE(5)}};
    ASSERT_TRUE(constrainDbmMany(m.data(), 3, cs, 3));
    uint32_t count;
    auto bits = graphOf(m, 3, &count);
    // Bit positions i * n + j: 5 for (x, y), 7 for (y, x), 3 for x's upper bound, 6 for y's, and 1
    // for x's lower bound.
    const uint32_t xy = 1 * 3 + 2, yx = 2 * 3 + 1, x0 = 1 * 3 + 0, y0 = 2 * 3 + 0, lowX = 1;
    // The word is 32 + 128 + 8 + 2 = 170. y <= 5 is left out because it follows from y - x <= 0
    // and x <= 5, and y >= 0 because it follows from x >= 0 and x - y <= 0.
    EXPECT_EQ(bits[0], (1u << xy) | (1u << yx) | (1u << x0) | (1u << lowX));
    EXPECT_EQ(count, 4u);
    EXPECT_FALSE((bits[0] >> y0) & 1);
    EXPECT_EQ(dropImpliedLowerEdges(m.data(), 3, bits.data(), count), 3u);
    auto e = encode(m, 3, true, true);
    EXPECT_EQ(decode(e->enc, 3), m);
}

TEST(Encoding, RoundTripsAndComparisonsAgreeWithMatrices) {
    std::mt19937 rng(32);
    std::set<uint32_t> formats;
    for (int round = 0; round < 1500; ++round) {
        // The dimension changes every round, wide every 6, minimal every 12 and allow16 every 24,
        // so 48 rounds visit each combination once and 1500 rounds run through more than 31 such
        // cycles.
        const uint32_t n = 3 + round % 6;
        const bool wide = (round / 6) % 2 == 1;
        const Matrix a = randomZone(rng, n, wide), b = randomZone(rng, n, wide);
        const bool minimal = (round / 12) % 2 == 1, allow16 = (round / 24) % 2 == 1;
        const auto e = encode(b, n, minimal, allow16);
        const encodeddbm_t* enc = e->enc;
        formats.insert(encodedDbmFormatNumber(enc));
        EXPECT_EQ(encodedDbmDimension(enc), n);
        ASSERT_EQ(decode(enc, n), b) << showMatrix(b, n) << std::hex << enc[0];

        Matrix scratch(n * n);
        const relation_t r = relateDbms(a.data(), b.data(), n);
        EXPECT_EQ(relateDbmToEncoded(a.data(), n, enc, scratch.data()), r);
        EXPECT_EQ(relateDbmToEncoded(b.data(), n, enc, scratch.data()), EQUAL);
        // Without scratch space only inclusion is decided: EQUAL contains the SUBSET bit and comes
        // back as SUBSET, while SUPERSET comes back as DIFFERENT.
        const relation_t fast = relateDbmToEncoded(a.data(), n, enc, nullptr);
        EXPECT_EQ(fast, (r & SUBSET) ? SUBSET : DIFFERENT) << std::hex << enc[0];
        // The subset form answers a minimal graph's fast 2 without decoding; full layouts are exact anyway.
        const bool isGraph = (enc[0] & ENC_MINIMAL) != 0;
        // On a minimal graph EQUAL is therefore reported as SUBSET, but SUPERSET is still told
        // apart from DIFFERENT because scratch is given.
        EXPECT_EQ(relateDbmToEncodedSubset(a.data(), n, enc, scratch.data()),
                  isGraph && (r & SUBSET) ? SUBSET : r);

        EXPECT_EQ(equalsEncodedDbm(a.data(), n, enc), a == b);
        EXPECT_TRUE(equalsEncodedDbm(b.data(), n, enc));
        EXPECT_EQ(equalsEncodedDbmByDecoding(a.data(), n, enc, scratch.data()), a == b);
        uint32_t count;
        auto bits = graphOf(a, n, &count);
        EXPECT_EQ(equalsEncodedDbmByGraph(a.data(), n, bits.data(), &count, enc), a == b);
        // Another drop finds nothing to remove, which shows that the call above already took the
        // implied lower edges out of bits and stored the lowered count.
        EXPECT_EQ(count, dropImpliedLowerEdges(a.data(), n, bits.data(), count));

        Matrix hull = a, expected = a;
        hullWithEncodedDbm(hull.data(), n, enc, scratch.data());
        hullIntoDbm(expected.data(), b.data(), n);
        EXPECT_EQ(hull, expected);

        EXPECT_EQ(encodedDbmContainsOrigin(enc), containsOriginDbm(b.data(), n));

        uint32_t wantCount;
        // The reference graph keeps its implied lower edges, which a minimal encoding does not
        // store, so encodedDbmGraph has to put them back to match in both bits and count.
        const auto want = graphOf(b, n, &wantCount);
        std::vector<uint32_t> got(graphWords(n) + 1);
        Matrix graphScratch(n * n);
        EXPECT_EQ(encodedDbmGraph(got.data(), enc, false, graphScratch.data()), wantCount)
            << std::hex << enc[0];
        for (uint32_t w = 0; w < graphWords(n); ++w) EXPECT_EQ(got[w], want[w]) << std::hex << enc[0];
    }
    // Every layout came up: full 32/16-bit, bit matrix 32/16-bit, pairs 32/16-bit.
    EXPECT_EQ(formats, (std::set<uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST(Encoding, SmallDimensionsAndTheUniverse) {
    struct Case {
        const char* name;
        Matrix m;
        uint32_t n;
        std::vector<uint32_t> words;
    };
    // The low 16 bits of the header are the dimension. A full layout stores the off-diagonal
    // bounds row by row: for 0 <= x < 10 the 16-bit word holds raw 1 in its low half and raw 20 in
    // its high half. For x >= 1, raw -1 is stored as 0xffff and INF as 32766. Raw 40001 for x <=
    // 20000 is too large, so that case takes two 32-bit words.
    const std::vector<Case> cases = {
        {"dimension 0", {1}, 0, {0}},
        {"dimension 1", {1}, 1, {1}},
        {"universe 2", universeMatrix(2), 2, {0x60002}},
        {"universe 5", universeMatrix(5), 5, {0x60005}},
        {"0 <= x < 10", {1, 1, 20, 1}, 2, {0x10002, 1u | (20u << 16)}},
        {"x >= 1 only", {1, -1, INF, 1}, 2, {0x10002, 0xffffu | (32766u << 16)}},
        {"x <= 20000", {1, 1, boundLE(20000), 1}, 2, {2, 1, uint32_t(boundLE(20000))}},
    };
    for (const auto& c : cases) {
        // Below dimension 3 neither flag may matter: each case expects the same words for all four
        // combinations, even 16-bit bounds when allow16 is false.
        for (bool minimal : {false, true}) {
            for (bool allow16 : {false, true}) {
                if (c.n >= 3 && !minimal) continue; // the universe word is the minimal form
                const auto e = encode(c.m, c.n, minimal, allow16);
                EXPECT_EQ(std::vector<uint32_t>(e->enc, e->enc + c.words.size()), c.words) << c.name;
                EXPECT_EQ(encodedDbmWords(e->enc), c.words.size()) << c.name;
                Matrix out(std::max(1u, c.n * c.n));
                EXPECT_EQ(decodeDbm(out.data(), e->enc), c.n) << c.name;
                EXPECT_EQ(out, c.m) << c.name;
            }
        }
    }
    // Dimension 1 is a header alone. Its format number is 0, outside the 1 to 6 of the larger
    // layouts, and a missing scratch matrix turns EQUAL into SUBSET here too.
    const encodeddbm_t one = 1;
    Matrix m = {1}, scratch = {0};
    EXPECT_EQ(encodedDbmFormatNumber(&one), 0u);
    EXPECT_EQ(relateDbmToEncoded(m.data(), 1, &one, scratch.data()), EQUAL);
    EXPECT_EQ(relateDbmToEncoded(m.data(), 1, &one, nullptr), SUBSET);
    EXPECT_TRUE(equalsEncodedDbm(m.data(), 1, &one));
    EXPECT_FALSE(encodedDbmContainsOrigin(&one));
}

TEST(Encoding, SixteenBitsRefusedByTheOrOfMagnitudes) {
    // x < 8192 (raw 16384) and y <= 8191 (raw 16383): each fits, their OR (32767) does not.
    Matrix m = universeMatrix(3);
    const diffconstraint_t cs[] = {{1, 0, 16384}, {2, 0, 16383}};
    ASSERT_TRUE(constrainDbmMany(m.data(), 3, cs, 2));
    EXPECT_EQ(boundMagnitudeBits(m.data(), 3), 32767u);
    for (bool minimal : {false, true}) {
        const auto e = encode(m, 3, minimal, true);
        EXPECT_EQ(e->enc[0] & ENC_16BIT, 0u) << minimal;
        EXPECT_EQ(decode(e->enc, 3), m);
    }
    Matrix small = universeMatrix(3);
    // 16384 | 8191 = 24575 still passes, although the largest single bound is the same 16384 as
    // above.
    const diffconstraint_t fits[] = {{1, 0, 16384}, {2, 0, 8191}};
    ASSERT_TRUE(constrainDbmMany(small.data(), 3, fits, 2));
    EXPECT_NE(encode(small, 3, false, true)->enc[0] & ENC_16BIT, 0u);
}

TEST(Encoding, EdgeCountsAndPairWidths) {
    // Clocks 1..k in [10, 20] give two edges each, independent of each other; one more clock with only an
    // upper bound adds one edge (its lower bound x >= 0 is implied).
    auto boxes = [](uint32_t n, uint32_t boxed) {
        // The edge count is (n - 1) + boxed: n = 16 with boxed = 3 gives 15 upper and 3 lower
        // bounds, 18 edges. Bounds between two clocks follow from these and are not stored.
        Matrix m = universeMatrix(n);
        std::vector<diffconstraint_t> cs;
        for (uint32_t i = 1; i < n; ++i) {
            cs.push_back({i, 0, boundLE(20)});
            if (i <= boxed) cs.push_back({0, i, boundLE(-10)});
        }
        EXPECT_TRUE(constrainDbmMany(m.data(), n, cs.data(), uint32_t(cs.size())));
        return m;
    };
    struct Case {
        uint32_t n, boxed, edges;
        bool pairs; // else the bit matrix
        uint32_t width;
        // Set when the edge count takes a word of its own after the header, which starts at 1024
        // edges.
        bool longCount;
    };
    const std::vector<Case> cases = {
        {513, 511, 1023, true, 2, false},
        {513, 512, 1024, true, 2, true},
        {16, 3, 18, true, 0, false},
        {17, 1, 17, true, 1, false},
        {300, 2, 301, true, 2, false},
        // 19 edges at n = 17: bit matrix and pairs both take 21 words; the tie goes to the bit matrix.
        {17, 3, 19, false, 0, false},
    };
    for (const auto& c : cases) {
        const Matrix m = boxes(c.n, c.boxed);
        const auto e = encode(m, c.n, true, true);
        const uint32_t h = e->enc[0];
        EXPECT_EQ(h & (ENC_MINIMAL | ENC_PAIRS), ENC_MINIMAL | (c.pairs ? ENC_PAIRS : 0)) << c.n;
        EXPECT_EQ((h >> ENC_WIDTH_SHIFT) & 3, c.width) << c.n;
        EXPECT_EQ((h & ENC_LONG_COUNT) != 0, c.longCount) << c.n;
        EXPECT_EQ(c.longCount ? e->enc[1] : h >> ENC_COUNT_SHIFT, c.edges) << c.n;
        // Two 16-bit bounds share a word, and one pair takes 8 << width bits. For 18 edges at n =
        // 16 that is 9 words of bounds and (18 * 8 + 31) / 32 = 5 words of pairs, so 15 with the
        // header.
        const uint32_t boundWords = (c.edges + 1) / 2;
        const uint32_t tailWords = c.pairs ? (c.edges * (8u << c.width) + 31) / 32 : graphWords(c.n);
        EXPECT_EQ(encodedDbmWords(e->enc), 1 + (c.longCount ? 1 : 0) + boundWords + tailWords) << c.n;
        EXPECT_EQ(decode(e->enc, c.n), m) << c.n;
        EXPECT_TRUE(equalsEncodedDbm(m.data(), c.n, e->enc));
    }
    // Four pairs share a word up to 16 clocks, the row index in the low nibble: (0, 1), (0, 2), (0, 3), (1,
    // 0) after the header and nine words of 16-bit bounds; two pairs per word from 17 clocks on.
    const auto e16 = encode(boxes(16, 3), 16, true, true);
    EXPECT_EQ(e16->enc[1 + 9], 0x01302010u);
    const auto e17 = encode(boxes(17, 1), 17, true, true);
    // The low half 0x0100 is row 0, column 1, and the high half 0x0001 is row 1, column 0; 17
    // bounds also round up to nine words.
    EXPECT_EQ(e17->enc[1 + 9], 0x00010100u);
}

TEST(Encoding, EqualityNoticesOneDifferentBoundOfTheSameShape) {
    Matrix a = universeMatrix(3), b = universeMatrix(3);
    // Both zones keep the same edges and differ only in y's upper bound, raw 7 against raw 9, so
    // header and edge positions match and only reading the bounds tells them apart.
    const diffconstraint_t ca[] = {{1, 0, boundLE(5)}, {2, 0, boundLE(3)}};
    const diffconstraint_t cb[] = {{1, 0, boundLE(5)}, {2, 0, boundLE(4)}};
    ASSERT_TRUE(constrainDbmMany(a.data(), 3, ca, 2));
    ASSERT_TRUE(constrainDbmMany(b.data(), 3, cb, 2));
    for (bool allow16 : {false, true}) {
        const auto e = encode(a, 3, true, allow16);
        EXPECT_TRUE(equalsEncodedDbm(a.data(), 3, e->enc));
        EXPECT_FALSE(equalsEncodedDbm(b.data(), 3, e->enc));
    }
}

// EXPECT_EXIT runs each statement in a child process, so the exit does not stop the test run. The
// anchored patterns demand that the message is all that goes to stderr.
TEST(EncodingDeathTest, CorruptHeadersAreFatal) {
    const encodeddbm_t corrupt[] = {0x20003, 0, 0, 0, 0, 0, 0, 0};
    // The width codes 0 to 2 stand for pairs of 8, 16 and 32 bits; code 3 has no layout and must
    // be refused.
    const encodeddbm_t badWidth[] = {3 | ENC_MINIMAL | ENC_PAIRS | (3u << ENC_WIDTH_SHIFT) | (1u << 22), 1,
                                     0};
    Matrix m = universeMatrix(3), scratch(9);
    uint32_t bits[1] = {0}, count = 0;
    EXPECT_EXIT(decodeDbm(scratch.data(), corrupt), testing::ExitedWithCode(2),
                "^  fatal error: invalid encoded DBM to read\n$");
    EXPECT_EXIT(decodeDbm(scratch.data(), badWidth), testing::ExitedWithCode(2),
                "^  fatal error: invalid encoded DBM to read\n$");
    EXPECT_EXIT(encodedDbmGraph(bits, corrupt, false, scratch.data()), testing::ExitedWithCode(2),
                "^  fatal error: invalid encoded DBM to read\n$");
    EXPECT_EXIT(relateDbmToEncoded(m.data(), 3, corrupt, scratch.data()), testing::ExitedWithCode(2),
                "^  fatal error: invalid encoded DBM to compute relation with\n$");
    EXPECT_EXIT(relateDbmToEncodedSubset(m.data(), 3, corrupt, nullptr), testing::ExitedWithCode(2),
                "^  fatal error: invalid encoded DBM to compute relation with\n$");
    EXPECT_EXIT(equalsEncodedDbm(m.data(), 3, corrupt), testing::ExitedWithCode(2),
                "^  fatal error: invalid encoded DBM to compare with\n$");
    EXPECT_EXIT(equalsEncodedDbmByGraph(m.data(), 3, bits, &count, corrupt), testing::ExitedWithCode(2),
                "^  fatal error: invalid encoded DBM to compare with\n$");
    EXPECT_EXIT(equalsEncodedDbmByDecoding(m.data(), 3, corrupt, scratch.data()), testing::ExitedWithCode(2),
                "^  fatal error: invalid encoded DBM to compare with\n$");
    EXPECT_EXIT(encodedDbmContainsOrigin(corrupt), testing::ExitedWithCode(2),
                "^  fatal error: invalid encoded DBM to test\n$");
    // The format query does not exit on a corrupt header; it answers 7, one past the valid
    // layouts.
    EXPECT_EQ(encodedDbmFormatNumber(corrupt), 7u);
}
