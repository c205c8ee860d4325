// Mapped pages come zero-filled, writable over their whole length and, when asked, on the alignment that a
// pool rounds addresses down to; giving them back leaves the neighbouring mappings alone.
#include "platform/pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using kavrel::platform::mapAlignedPages;
using kavrel::platform::mapPages;
using kavrel::platform::unmapPages;

// Every byte is 0, then each can be written with `fill`.
void expectZeroAndWritable(char* block, size_t bytes, char fill) {
    size_t nonZero = 0;
    for (size_t k = 0; k < bytes; ++k) nonZero += block[k] != 0 ? 1 : 0;
    EXPECT_EQ(nonZero, 0u);
    std::memset(block, fill, bytes);
}

TEST(MappedPages, AlignedBlocksLieWithinTheirAlignment) {
    struct Case {
        size_t bytes;
        size_t alignment;
    };
    // A node chunk of the shared state store (640 KiB on 1 MiB), blocks that are no whole number of pages,
    // and one as large as its alignment.
    const std::vector<Case> cases = {
        {20u << 15, 1u << 20}, {1, 1u << 16}, {5000, 1u << 13}, {1u << 20, 1u << 20}, {3u << 20, 1u << 21}};
    for (const Case& c : cases) {
        // Two at once, so that the second lands where the first's trimmed pages were given back.
        auto* first = static_cast<char*>(mapAlignedPages(c.bytes, c.alignment));
        auto* second = static_cast<char*>(mapAlignedPages(c.bytes, c.alignment));
        char fill = 0x11;
        for (char* block : {first, second}) {
            ASSERT_NE(block, nullptr) << c.bytes;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u) << c.bytes << " on " << c.alignment;
            expectZeroAndWritable(block, c.bytes, fill);
            fill = 0x22;
        }
        // The blocks do not overlap, and giving one back leaves the other whole.
        EXPECT_EQ(first[0], 0x11);
        EXPECT_EQ(first[c.bytes - 1], 0x11);
        unmapPages(first, c.bytes);
        EXPECT_EQ(second[0], 0x22);
        EXPECT_EQ(second[c.bytes - 1], 0x22);
        unmapPages(second, c.bytes);
    }
}

TEST(MappedPages, PlainBlocksAndNull) {
    auto* block = static_cast<char*>(mapPages(3 << 20));
    ASSERT_NE(block, nullptr);
    expectZeroAndWritable(block, 3 << 20, 0x33);
    EXPECT_EQ(block[(3 << 20) - 1], 0x33);
    unmapPages(block, 3 << 20);
    unmapPages(nullptr, 4096); // ignored
}

} // namespace
