// The pool allocators: carving, chunk rests, exact-size reuse, shared handles and failing chunks.

#include <gtest/gtest.h>

#include <new>

#include "stores/allocators.h"

namespace {

// Checks two pools that cut blocks from large chunks, one for mixed sizes and one for 24-byte
// blocks. The tests read the pool state directly: the chunk list, the cursor that counts bytes
// used in the current chunk, and the free lists. Block counts are chosen so that a chunk is filled
// to a known byte before the next request. noChunk takes malloc's place as chunk source to make an
// allocation fail.
void* noChunk(size_t) {
    return nullptr;
}

TEST(Pdalloc, FirstBlockIsTheStartOfAChunk) {
    pdalloc::allocator_t pool;
    void* a = pool.allocate(56);
    ASSERT_EQ(pool.state()->chunks.size(), 1u);
    EXPECT_EQ(a, pool.state()->chunks[0]);
    EXPECT_EQ(pool.state()->cursor, 56u);
}

TEST(Pdalloc, RestOfAChunkGoesToTheFreeListOfItsSize) {
    pdalloc::allocator_t pool;
    // 18724 blocks of 56 bytes use 1048544 of the chunk's 1048576 bytes. The 32 left cannot hold
    // another such block, so the next request opens a second chunk.
    for (int i = 0; i < 18724; ++i) pool.allocate(56);
    EXPECT_EQ(pool.state()->chunks.size(), 1u);
    void* next = pool.allocate(56);
    ASSERT_EQ(pool.state()->chunks.size(), 2u);
    EXPECT_EQ(next, pool.state()->chunks[1]);
    char* rest = pool.state()->chunks[0] + 18724 * 56;
    // A free list is indexed by block size minus 8, so the 32-byte rest sits in slot 24.
    EXPECT_EQ(pool.state()->freeLists[32 - 8], rest);
    EXPECT_EQ(pool.allocate(32), rest);
}

TEST(Pdalloc, ExactlyDividedChunkLeavesNoRest) {
    pdalloc::allocator_t pool;
    for (int i = 0; i < 16384; ++i) pool.allocate(64);
    EXPECT_EQ(pool.state()->chunks.size(), 1u);
    pool.allocate(64);
    EXPECT_EQ(pool.state()->chunks.size(), 2u);
    for (void* head : pool.state()->freeLists) EXPECT_EQ(head, nullptr);
}

TEST(Pdalloc, RestBelowEightBytesIsDropped) {
    pdalloc::allocator_t pool;
    for (int i = 0; i < 4161; ++i) pool.allocate(252); // 1048572 bytes: 4 left
    pool.allocate(252);
    EXPECT_EQ(pool.state()->chunks.size(), 2u);
    // A rest of 4 bytes has no slot, since the index would be 4 - 8.
    for (void* head : pool.state()->freeLists) EXPECT_EQ(head, nullptr);
}

TEST(Pdalloc, LastFreedIsFirstReusedForItsSizeOnly) {
    pdalloc::allocator_t pool;
    void* a = pool.allocate(64);
    void* b = pool.allocate(64);
    pool.deallocate(a, 64);
    pool.deallocate(b, 64);
    EXPECT_NE(pool.allocate(56), b);
    EXPECT_EQ(pool.allocate(64), b);
    EXPECT_EQ(pool.allocate(64), a);
}

TEST(Pdalloc, CopiesShareThePool) {
    pdalloc::allocator_t owner;
    {
        // The copy dies at the end of this block, yet its chunk and cursor must survive in the
        // owner.
        pdalloc::allocator_t copy = owner;
        EXPECT_EQ(copy.state(), owner.state());
        copy.allocate(16);
    }
    EXPECT_EQ(owner.state()->chunks.size(), 1u);
    EXPECT_EQ(owner.state()->cursor, 16u);
}

TEST(Pdalloc, NoChunkThrowsBadAlloc) {
    pdalloc::allocator_t pool;
    pool.state()->obtainChunk = &noChunk;
    EXPECT_THROW(pool.allocate(56), std::bad_alloc);
    EXPECT_TRUE(pool.state()->chunks.empty());
    // The same pool must work again after a failure, so the failed attempt may leave nothing
    // behind.
    pool.state()->obtainChunk = &std::malloc;
    void* block = pool.allocate(56);
    EXPECT_EQ(block, pool.state()->chunks[0]);
}

TEST(Palloc, FixedSizeBlocksAndChunks) {
    palloc::allocator_t pool;
    void* first = pool.allocate(24);
    EXPECT_EQ(first, pool.state()->chunks[0]);
    // Counting starts at 1 because first is already taken: 43691 blocks fit the first chunk and
    // the next one opens another.
    for (int i = 1; i < 43691; ++i) pool.allocate(24);
    EXPECT_EQ(pool.state()->chunks.size(), 1u);
    void* second = pool.allocate(24);
    EXPECT_EQ(second, pool.state()->chunks[1]);
    pool.deallocate(first, 24);
    EXPECT_EQ(pool.allocate(24), first);
    // Other sizes never touch the pool.
    const uint64_t cursor = pool.state()->cursor;
    void* other = pool.allocate(40);
    pool.deallocate(other, 40);
    EXPECT_EQ(pool.state()->cursor, cursor);
    // The list was emptied by reusing first, so a 40-byte block wrongly filed here would show.
    EXPECT_EQ(pool.state()->freeList, nullptr);
}

// The fixed-size pool fails like the multi-size one and records no chunk that did not come.
TEST(Palloc, NoChunkThrowsBadAlloc) {
    palloc::allocator_t pool;
    pool.state()->obtainChunk = &noChunk;
    EXPECT_THROW(pool.allocate(24), std::bad_alloc);
    EXPECT_TRUE(pool.state()->chunks.empty());
    EXPECT_EQ(pool.state()->cursor, 0u);
    pool.state()->obtainChunk = &std::malloc;
    void* block = pool.allocate(24);
    EXPECT_EQ(block, pool.state()->chunks[0]);
}

} // namespace
