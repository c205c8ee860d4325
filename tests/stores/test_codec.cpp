// The 4-bit integer codec: the encoded bytes of typical vectors, the raw fallback and round trips.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>
#include <vector>

#include "common/exceptions.h"
#include "stores/encoders.h"

namespace {

// Checks the integer codec from both sides: exact bytes for chosen vectors, then decoding back to
// the same values for edge cases and random input. The helpers encode and decode wrap the library
// calls in vectors, and the round trips pass the element count separately because the decoder is
// told how many values to expect. The last two tests cover the errors, a code buffer that is too
// small and sizes beyond the compressed storage limits.
std::vector<uint8_t> encode(const std::vector<int32_t>& values) {
    const uint32_t capacity = uint32_t(storage::integerCodeBufferSize(values.size()));
    std::vector<uint8_t> buffer(capacity + 8, 0xa5); // junk left by an earlier use must not leak
    const storage::Bytes b =
        storage::encodeIntegers(values.data(), uint32_t(values.size()), buffer.data(), capacity);
    // The result holds just a pointer and a length, so its bytes are copied out before the local
    // buffer is destroyed.
    return std::vector<uint8_t>(b.data, b.data + b.length);
}

std::vector<int32_t> decode(const std::vector<uint8_t>& bytes, size_t count) {
    // The filler 12345 makes an element the decoder failed to write stand out in the comparison.
    std::vector<int32_t> out(count, 12345);
    storage::decodeIntegers(bytes.data(), uint32_t(bytes.size()), out.data(), uint32_t(count));
    return out;
}

struct CodecCase {
    std::vector<int32_t> values;
    std::vector<uint8_t> bytes;
};

TEST(IntegerCodec, EncodedFormsOfTypicalVectors) {
    // One value takes 4 bytes raw, so a code for it is kept when it has at most 3 bytes, as for 5
    // and -4. Long runs gain most: 601 sevens take 7 bytes instead of 2404.
    const std::vector<CodecCase> cases = {
        {{0}, {0x00}},
        {{5}, {0x90, 0x02, 0x00}},
        {{-4}, {0xd0, 0x00, 0x00}},
        {{0, 0}, {0x04, 0x00}},
        {{1, 2, 3}, {0x1b, 0xb0}},
        {{-2, -3}, {0x6f, 0x00}},
        {{3, -1, 2}, {0x35, 0x20}},
        {{7, 7, 7, 7}, {0x9c, 0x04, 0x03, 0x00}},
        {std::vector<int32_t>(10, 4), {0x9c, 0x01, 0x09, 0x00}},
        {{10, 11, 12, 11, 10}, {0x9b, 0x07, 0xbf, 0xf0}},
        {{1, 2, 2}, {0x1b, 0x40, 0x00}},
        {std::vector<int32_t>(601, 7), {0x9c, 0x04, 0xff, 0xcc, 0xff, 0x5a, 0x00}},
        // Not shorter than the raw form: stored raw.
        {{300}, {0x2c, 0x01, 0x00, 0x00}},
        {{-260}, {0xfc, 0xfe, 0xff, 0xff}},
        {{40000}, {0x40, 0x9c, 0x00, 0x00}},
    };
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        EXPECT_EQ(encode(c.values), c.bytes);
        EXPECT_EQ(decode(c.bytes, c.values.size()), c.values);
    }
}

TEST(IntegerCodec, LiteralsAndBoundaries) {
    const std::vector<std::vector<int32_t>> cases = {
        {INT_MIN, INT_MAX, 0, 0, 0, 0},
        {INT_MAX, INT_MIN, INT_MAX, 1, 1, 1, 1},
        {32767, 32768, -32768, -32769, 0, 0, 0, 0, 0, 0},
        {258, 259, 3, 4, -4, -259, -260, 0, 0, 0, 0, 0, 0},
        {0, 1, 2, 3, -1, -2, -3, 4, 4, 4, -5, -5, 100, 99, 98, 100},
    };
    for (const auto& values : cases) {
        SCOPED_TRACE(::testing::PrintToString(values));
        const auto bytes = encode(values);
        EXPECT_EQ(decode(bytes, values.size()), values);
    }
}

TEST(IntegerCodec, RandomisedRoundTrips) {
    // The fixed seed gives the same vectors on each run, so a reported round number can be
    // reproduced.
    std::mt19937 random(20240611);
    const int32_t specials[] = {0,    1,    -1,    3,      -3,    4,      -4,      258,    259,
                                -259, -260, 32767, -32768, 32768, -32769, INT_MAX, INT_MIN};
    for (int round = 0; round < 3000; ++round) {
        // Lengths are 0 to 79, and 600 to 679 in every fiftieth round. An empty vector is possible
        // too.
        const size_t count = random() % 80 + (round % 50 == 0 ? 600 : 0);
        std::vector<int32_t> values;
        while (values.size() < count) {
            switch (random() % 6) {
            case 0: // a run of the previous value
                // A run adds up to 299 copies but stops at count. When k is 0 nothing is added and
                // the outer loop draws again.
                for (uint32_t k = random() % 300; k > 0 && values.size() < count; --k)
                    values.push_back(values.empty() ? 0 : values.back());
                break;
            case 1:
                // The step of one up or down is done unsigned, so INT_MAX + 1 wraps to INT_MIN
                // instead of overflowing a signed integer.
                values.push_back(values.empty()
                                     ? 0
                                     : int32_t(uint32_t(values.back()) + (random() % 2 ? 1u : uint32_t(-1))));
                break;
            case 2:
                values.push_back(specials[random() % std::size(specials)]);
                break;
            case 3:
                values.push_back(int32_t(random() % 600) - 300);
                break;
            case 4:
                // The range -35000 to 34999 crosses both ends of the 16-bit signed range.
                values.push_back(int32_t(random() % 70000) - 35000);
                break;
            default:
                values.push_back(int32_t(random()));
            }
        }
        const auto bytes = encode(values);
        // The code may never be longer than the raw form; equality covers the raw fallback and the
        // empty vector.
        ASSERT_TRUE(bytes.size() < 4 * count || bytes.size() == 4 * count) << round;
        ASSERT_EQ(decode(bytes, count), values) << round;
    }
}

TEST(IntegerCodec, OverflowOfTheCodeBufferIsABug) {
    const std::vector<int32_t> values = {100000, 200000, 300000, 400000, 500000, 600000, 700000, 800000};
    std::vector<uint8_t> buffer(64);
    try {
        // The encoder is told of 10 bytes although the buffer has 64, so the check must rest on
        // the capacity argument. Even the raw form of eight values would need 32.
        storage::encodeIntegers(values.data(), 8, buffer.data(), 10);
        FAIL();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "State variable compression overflow");
    }
}

TEST(IntegerCodec, CompressedStorageLimits) {
    // The first size passes at 536870911 and fails one higher in the table below, where the other
    // two sizes are 0 and cannot be the cause.
    EXPECT_NO_THROW(storage::checkCompressedLimits(536870911, 1000, 1000));
    const std::vector<std::pair<std::array<uint64_t, 3>, std::string>> cases = {
        {{536870912, 0, 0}, "Location vector could not fit into compressed node"},
        {{1, 429496729, 0}, "State variables could not fit into compressed node"},
        {{1, 0, 477218588}, "Meta variables could not fit into compressed node"},
    };
    for (const auto& [sizes, message] : cases) {
        try {
            storage::checkCompressedLimits(sizes[0], sizes[1], sizes[2]);
            // ADD_FAILURE does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << message;
        } catch (const Bug& e) {
            // The message is a std::string, so this compares text and not pointers.
            EXPECT_EQ(e.what(), message);
        }
    }
}

} // namespace
