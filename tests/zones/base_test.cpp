// The base layer: the pooled data allocator, the pointer set, bucket doubling, rank tables, the diagnostic
// printers, the spinner and the host figures.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "zones/allocator.h"
#include "zones/diag.h"
#include "zones/hashing.h"
#include "zones/hostinfo.h"
#include "zones/mingraph.h"

namespace {

// Checks the base layer by exact results. The allocator tests compare returned addresses to tell
// whether a block was rewound, taken from a free list or carved from a new chunk; the set and
// bucket tests grow their tables and then look for lost or unreachable entries. The printers come
// in a stream and a FILE variant, and captureFile turns the second into a string so that both can
// be held against one expected text. Each test builds its own objects, so the order that matters
// is the one inside a test: a later address or capacity follows from the calls before it.
std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(KAVREL_FIXTURES_DIR) + "/zones/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a FILE-writing function wrote.
std::string captureFile(const std::function<void(FILE*)>& write) {
    // The temporary file is open for update in binary mode, so backspaces and newlines come back
    // as written. Flushing and rewinding must come between the writing and the reading, or the
    // loop would start at the end of the file and return nothing.
    FILE* f = std::tmpfile();
    write(f);
    std::fflush(f);
    std::rewind(f);
    std::string text;
    // The character is held in an int so that a byte 0xff stays distinct from EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(char(c));
    std::fclose(f);
    return text;
}

} // namespace

TEST(DataAllocator, SizeClassesAndRewinding) {
    auto alloc = std::make_shared<base::DataAllocator>();
    EXPECT_EQ(alloc->allocate(0), nullptr);
    uint32_t* one = alloc->allocate(1);
    uint32_t* two = alloc->allocate(2);
    uint32_t* three = alloc->allocate(3);
    uint32_t* after = alloc->allocate(1);
    // The differences count 32-bit words, while blocks are sized in 64-bit units: n words round up
    // to (n + 1) / 2 units. One and two words therefore both take 2 words of space, and three
    // words take 4.
    EXPECT_EQ(two - one, 2);     // 1 word: one 64-bit word
    EXPECT_EQ(three - two, 2);   // 2 words: one 64-bit word
    EXPECT_EQ(after - three, 4); // 3 words: two 64-bit words

    // The last block carved goes back to the bump pointer; the same size comes back at the same address.
    alloc->deallocate(after, 1);
    // One and two words are the same class, so a block returned as 1 word can serve a request for
    // 2. The count of zero free blocks shows that it came back through the bump pointer and not
    // through the class list.
    EXPECT_EQ(alloc->allocate(2), after);
    EXPECT_EQ(alloc->freeBlocks(1), 0u);

    // An inner block goes on its class list and serves the next request of that class.
    alloc->deallocate(two, 2);
    EXPECT_EQ(alloc->freeBlocks(1), 1u);
    // The second argument decides which free list is consulted. The block was filed under class 1,
    // so asking with 1 reports it free, while asking with 2 does not find it and counts it as
    // allocated. A caller must ask with the class the block was freed under.
    EXPECT_FALSE(alloc->isAllocated(two, 1));
    EXPECT_TRUE(alloc->isAllocated(two, 2));
    EXPECT_TRUE(alloc->isAllocated(one, 1));
    EXPECT_EQ(alloc->allocate(1), two);
    int outside = 0;
    // An address on the stack lies in no chunk, so it is not reported as allocated.
    EXPECT_FALSE(alloc->isAllocated(&outside, 1));

    // Class 200 lies beyond the 145 classes: the table grows to 208, the new classes empty.
    EXPECT_EQ(alloc->tableSize(), 145u);
    uint32_t* big = alloc->allocate(400);
    alloc->allocate(2); // so that `big` is not the last block
    // 399 words round up to 200 units just as 400 do, so the block lands in the class it was
    // allocated from although the counts differ. A count from another class would file it under
    // the wrong size.
    alloc->deallocate(big, 399);
    EXPECT_EQ(alloc->tableSize(), 208u);
    // The message carries the class number. Class 200 alone holds a block; the other classes added
    // by the growth must start with empty lists.
    for (uint64_t k = 145; k < 208; ++k) EXPECT_EQ(alloc->freeBlocks(k), k == 200 ? 1u : 0u) << k;

    alloc->reset();
    // Resetting empties the lists, including those of the grown table, and carving starts again at
    // the address of the very first block. Pointers handed out earlier then alias new blocks.
    EXPECT_EQ(alloc->freeBlocks(200), 0u);
    EXPECT_EQ(alloc->allocate(1), one);
}

TEST(DataAllocator, ChunkTailsAndOversizedRequests) {
    base::DataAllocator alloc;
    // Fill the first chunk but three 64-bit words, then ask for four: the tail of three words is filed under
    // class 2 and a second chunk serves the request.
    const uint64_t fill = base::DataAllocator::kChunkWords - 3;
    // Requests count 32-bit words and kChunkWords counts 64-bit ones, hence the doubling. The next
    // request of 8 words needs 4 units and cannot fit in the 3 that remain.
    uint32_t* first = alloc.allocate(uint32_t(fill * 2));
    uint32_t* next = alloc.allocate(8);
    EXPECT_EQ(alloc.freeBlocks(2), 1u);
    EXPECT_TRUE(alloc.isAllocated(first, 1));
    EXPECT_TRUE(alloc.isAllocated(next, 1));
    // Four words are class 2, and the address expected is the first one after the big block, which
    // is where the tail begins. One of its three units goes unused.
    EXPECT_EQ(alloc.allocate(4), first + fill * 2); // the tail serves class 2
    // A request beyond a chunk's payload gets its own allocation instead of overrunning a chunk.
    const uint32_t huge = uint32_t(base::DataAllocator::kChunkWords * 2 + 2);
    // The request comes to kChunkWords + 1 units. Writing the first and the last word shows that
    // the whole length is usable, and the last word must also be recognised as belonging to the
    // allocator.
    uint32_t* block = alloc.allocate(huge);
    block[0] = 1;
    block[huge - 1] = 2;
    EXPECT_TRUE(alloc.isAllocated(block + huge - 1, 1));
    alloc.deallocate(block, huge);
}

TEST(DataAllocator, StatisticsText) {
    base::DataAllocator alloc;
    uint32_t* a = alloc.allocate(6);   // class 3
    alloc.allocate(2000);              // class 1000
    uint32_t* b = alloc.allocate(512); // class 256
    // This block keeps the 512-word one from being the last carved. Otherwise freeing it would
    // move the bump pointer back and leave no entry in class 256 for the statistics to show.
    alloc.allocate(2);
    alloc.deallocate(a, 6);
    alloc.deallocate(b, 512);
    std::ostringstream out;
    alloc.printStats(out);
    EXPECT_EQ(out.str(), readFixture("allocator_stats.txt"));
    EXPECT_EQ(captureFile([&](FILE* f) { alloc.printStats(f); }), out.str());
}

// The encoder obtains its memory through a function pointer and an opaque context, here
// dataAllocate and the allocator. The final argument reserves one word before the encoding, so the
// encoded matrix starts at block + 1 and the block's length is one more than the encoded size.
// That full length has to be given back, since the allocator derives the class from it.
TEST(DataAllocator, ServesTheEncoders) {
    base::DataAllocator alloc;
    dbm::rawbound_t m[9];
    dbm::initDbm(m, 3);
    ASSERT_TRUE(dbm::constrainDbm(m, 3, 1, 0, dbm::boundLE(5)));
    uint32_t* block = dbm::encodeDbm(m, 3, false, true, &base::dataAllocate, &alloc, 1);
    const uint32_t words = 1 + dbm::encodedDbmWords(block + 1);
    EXPECT_TRUE(alloc.isAllocated(block, 1));
    base::dataDeallocate(block, words, &alloc);
    EXPECT_EQ(alloc.allocate(words), block); // it was the last block: rewound
}

TEST(PointerSet, InsertEraseAndGrowth) {
    PointerSet set;
    EXPECT_EQ(set.capacity(), 2u);
    // With capacity 2 the home slot is bit 3 of the pointer: 0x10 and 0x20 share slot 0.
    const void* p = reinterpret_cast<const void*>(0x10);
    const void* q = reinterpret_cast<const void*>(0x20);
    EXPECT_TRUE(set.insert(p));
    // A duplicate is refused and must not count towards the load, so the capacity stays at 2.
    EXPECT_FALSE(set.insert(p));
    EXPECT_EQ(set.capacity(), 2u);
    EXPECT_TRUE(set.insert(q)); // size 2 > 2 / 2: grows
    EXPECT_EQ(set.capacity(), 4u);
    EXPECT_EQ(set.size(), 2u);

    // At capacity 4, 0x10 and 0x30 share home slot 2; q lands after p, p goes, q stays reachable.
    PointerSet probe;
    const void* a = reinterpret_cast<const void*>(0x100);
    const void* b = reinterpret_cast<const void*>(0x110);
    const void* c = reinterpret_cast<const void*>(0x130);
    probe.insert(a);
    probe.insert(b);
    ASSERT_EQ(probe.capacity(), 4u);
    EXPECT_TRUE(probe.erase(a));
    probe.insert(c); // home slot of c is slot 2, after b (slot 2): lands in slot 3
    // Erasing b empties slot 2, the home slot of c, while c sits in slot 3. A search that stops at
    // the first empty slot would miss c unless the erase repairs the probe run, which the next two
    // checks establish.
    EXPECT_TRUE(probe.erase(b));
    EXPECT_TRUE(probe.contains(c));
    EXPECT_FALSE(probe.insert(c));
    EXPECT_EQ(probe.size(), 1u);
    EXPECT_FALSE(probe.erase(b));
    EXPECT_FALSE(probe.erase(reinterpret_cast<const void*>(0x999)));
    EXPECT_EQ(probe.size(), 1u);

    std::vector<int> objects(50);
    PointerSet forward, backward;
    for (size_t k = 0; k < objects.size(); ++k) {
        forward.insert(&objects[k]);
        backward.insert(&objects[objects.size() - 1 - k]);
    }
    // The two sets received the same pointers in opposite orders, so their slots may differ.
    // Equality has to depend on the members and not on the layout.
    EXPECT_TRUE(forward == backward);
    // Adjacent ints share home slots at any capacity: long probe runs must not double the table forever.
    EXPECT_LE(forward.capacity(), 16u * 64);
    for (auto& o : objects) EXPECT_TRUE(forward.contains(&o));
    backward.erase(&objects[7]);
    EXPECT_FALSE(forward == backward);
    forward.clear();
    EXPECT_EQ(forward.size(), 0u);
    EXPECT_FALSE(forward.contains(&objects[0]));
}

// Linked nodes keep in back the address of the pointer that leads to them, either a bucket head or
// the next field of the node before. Doubling moves the heads, so each back pointer must be set
// anew; Chained nodes have only the hash and the forward link to keep right.
TEST(Hashing, BucketDoublingKeepsChainsConsistent) {
    struct Linked {
        Linked* next;
        Linked** back;
        uint32_t hash;
    };
    struct Chained {
        Chained* next;
        uint32_t hash;
    };
    uint32_t mask = 0x7fff;
    auto** buckets = allocateBuckets<Linked>(mask + 1);
    auto** chained = allocateBuckets<Chained>(mask + 1);
    std::vector<Linked> nodes(3000);
    std::vector<Chained> cnodes(3000);
    for (size_t k = 0; k < nodes.size(); ++k) {
        // The multiplier is odd, so the product cut to 32 bits differs for each k. For k = 2 its
        // low 16 bits are 0xf362: the node starts in bucket 0x7362 and belongs in 0xf362 once bit
        // 15 takes part in the mask.
        const uint32_t h = uint32_t(k * 2654435761u);
        nodes[k].hash = cnodes[k].hash = h;
        Linked** slot = &buckets[h & mask];
        nodes[k].next = *slot;
        nodes[k].back = slot;
        if (*slot) (*slot)->back = &nodes[k].next;
        *slot = &nodes[k];
        cnodes[k].next = chained[h & mask];
        chained[h & mask] = &cnodes[k];
    }
    // Each doubling call also updates the mask it is given. The second table needs its own copy,
    // or it would be doubled from a mask that already describes 0x10000 buckets.
    uint32_t chainedMask = mask;
    doubleLinkedBuckets(buckets, mask, [](const Linked* n) { return n->hash; });
    doubleChainedBuckets(chained, chainedMask, [](const Chained* n) { return n->hash; });
    ASSERT_EQ(mask, 0xffffu);
    ASSERT_EQ(chainedMask, 0xffffu);
    size_t seen = 0, seenChained = 0;
    for (uint32_t b = 0; b <= mask; ++b) {
        Linked** slot = &buckets[b];
        // The slot is advanced before n, while n still names the node whose next field is to be
        // remembered. It thus holds the address that the following node's back must equal.
        for (Linked* n = *slot; n; slot = &n->next, n = n->next) {
            EXPECT_EQ(n->hash & mask, b);
            EXPECT_EQ(n->back, slot);
            ++seen;
        }
        for (Chained* n = chained[b]; n; n = n->next) {
            EXPECT_EQ(n->hash & mask, b);
            ++seenChained;
        }
    }
    // The checks in the loop see only the nodes that can be reached. The totals show that none was
    // dropped or linked in twice.
    EXPECT_EQ(seen, nodes.size());
    EXPECT_EQ(seenChained, cnodes.size());
    freeBuckets(buckets);
    freeBuckets(chained);
}

TEST(Hashing, RankTables) {
    const uint32_t bits[2] = {(1u << 1) | (1u << 4) | (1u << 5), 1u << 3};
    uint32_t table[64];
    // The filler shows which entries are written: only positions of set bits receive a rank, so
    // entry 0 still reads 77 afterwards.
    std::fill(std::begin(table), std::end(table), 77u);
    EXPECT_EQ(rankTableOfBits(bits, 1, table), 3u);
    EXPECT_EQ(table[1], 0u);
    EXPECT_EQ(table[4], 1u);
    EXPECT_EQ(table[5], 2u);
    EXPECT_EQ(table[0], 77u);
    EXPECT_EQ(rankTableOfBits(bits, 2, table), 4u);
    // Bit 3 of the second word is position 32 + 3 = 35. Three set bits precede it, so its rank is
    // 3, and the total of 4 is what isRankTable must be given.
    EXPECT_EQ(table[35], 3u);
    const std::vector<int32_t> ranks(table, table + 64);
    EXPECT_TRUE(isRankTable(bits, 2, ranks.data(), 4));
    EXPECT_FALSE(isRankTable(bits, 2, ranks.data(), 3));
}

TEST(Diagnostics, ByteCounts) {
    // A unit is left at 1000 but the division is by 1024, which keeps the number at three digits
    // before the point. So 1000 prints as 1000 / 1024 = 0.98, rounded to 1.0kB, and 1023487 / 1024
    // = 999.499 still prints as 999.5kB.
    const std::vector<std::pair<uint64_t, std::string>> cases = {
        {0, "0B"},          {512, "512B"},        {999, "999B"},
        {1000, "1.0kB"},    {1536, "1.5kB"},      {2047, "2.0kB"},
        {1048576, "1.0MB"}, {1023487, "999.5kB"}, {uint64_t(5) << 40, "5.0TB"},
    };
    for (const auto& [bytes, text] : cases) {
        std::ostringstream out;
        printByteCount(out, bytes);
        EXPECT_EQ(out.str(), text) << bytes;
        EXPECT_TRUE(out.good());
    }
    std::ostringstream beyond;
    printByteCount(beyond, uint64_t(1000) << 50);
    // A count too large for the units is reported through the stream's fail state, so a caller has
    // to test the stream.
    EXPECT_TRUE(beyond.fail());
}

TEST(Diagnostics, Printers) {
    // Words print with the lowest bit first: 5 has bits 0 and 2 and starts 101, and 4 starts 001.
    // They differ in bit 0 alone, so a diff puts its star after the first digit.
    const uint32_t five = 5, other = 4;
    const int32_t values[3] = {1, 2, 3}, changed[3] = {1, 9, 3};
    struct Case {
        const char* name;
        std::function<void(std::ostream&)> stream;
        std::function<void(FILE*)> file;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"bit set", [&](std::ostream& o) { printBitSet(o, &five, 1); },
         [&](FILE* f) { printBitSetFile(f, &five, 1); }, "(1){ 0 2 }"},
        {"int array", [&](std::ostream& o) { printIntArray(o, values, 3); },
         [&](FILE* f) { printIntArrayFile(f, values, 3); }, "(3)[ 1 2 3 ]"},
        {"empty diff", [&](std::ostream& o) { printIntArrayDiff(o, nullptr, nullptr, 0); },
         [&](FILE* f) { printIntArrayDiffFile(f, nullptr, nullptr, 0); }, "[ ]\n[ ]\n"},
        {"diff", [&](std::ostream& o) { printIntArrayDiff(o, values, changed, 3); },
         [&](FILE* f) { printIntArrayDiffFile(f, values, changed, 3); }, "[ 1 2* 3 ]\n[ 1 9* 3 ]\n"},
        {"word", [&](std::ostream& o) { printWord(o, 5); }, [&](FILE* f) { printWordFile(f, 5); },
         "10100000000000000000000000000000"},
        {"word diff", [&](std::ostream& o) { printWordDiff(o, 5, 4); },
         [&](FILE* f) { printWordDiffFile(f, 5, 4); }, "1*0100000000000000000000000000000"},
        {"bit string", [&](std::ostream& o) { printBitString(o, &five, 1); },
         [&](FILE* f) { printBitStringFile(f, &five, 1); }, "10100000000000000000000000000000"},
        {"bit string diff", [&](std::ostream& o) { printBitStringDiff(o, &five, &other, 1); },
         [&](FILE* f) { printBitStringDiffFile(f, &five, &other, 1); },
         "1*0100000000000000000000000000000\n0*0100000000000000000000000000000\n"},
        {"bit matrix", [&](std::ostream& o) { printBitMatrix(o, &five, 2); },
         [&](FILE* f) { printBitMatrixFile(f, &five, 2); }, "1 0 \n1 0 \n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        c.stream(out);
        EXPECT_EQ(out.str(), c.want) << c.name;
        EXPECT_EQ(captureFile(c.file), c.want) << c.name;
    }
}

TEST(Diagnostics, SpinnerIsSilentOnlyForDumbTerminals) {
    const std::vector<std::pair<const char*, std::string>> cases = {{nullptr, "|\b/\b-\b\\\b|\b"},
                                                                    {"xterm", "|\b/\b-\b\\\b|\b"},
                                                                    {"dumb", ""},
                                                                    {"dumber", "|\b/\b-\b\\\b|\b"}};
    for (const auto& [term, want] : cases) {
        Spinner spinner(term);
        // Each tick writes one character and a backspace. The fifth tick shows the cycle of four
        // starting over, and a new Spinner for each case makes it begin at the bar. Only the exact
        // name "dumb" silences it; an unset terminal does not.
        EXPECT_EQ(captureFile([&](FILE* f) {
                      for (int k = 0; k < 5; ++k) spinner.tick(f);
                  }),
                  want)
            << (term ? term : "(unset)");
    }
}

TEST(Diagnostics, Generators) {
    std::srand(7);
    for (uint32_t wanted : {0u, 5u, 40u, 90u}) {
        // The array starts with 32 of its 96 bits set, so targets 0 and 5 require clearing bits
        // and targets 40 and 90 require setting them.
        uint32_t bits[3] = {0xffffffffu, 0, 0};
        randomBitsWithCount(bits, 3, wanted, 0x0f);
        EXPECT_EQ(
            uint32_t(__builtin_popcount(bits[0]) + __builtin_popcount(bits[1]) + __builtin_popcount(bits[2])),
            wanted);
    }
    uint32_t bits[2] = {0b1, (1u << 2) | (1u << 9)};
    moveBitsBelow(bits, 2, 36); // bit 41 moves below 36, to bit 35; bit 34 stays
    EXPECT_EQ(bits[0], 0b1u);
    EXPECT_EQ(bits[1], (1u << 2) | (1u << 3));
    int32_t values[8];
    randomIntArray(values, 8);
    for (int32_t v : values) EXPECT_GE(v, 0);

    // The directory next to the file name is kept. If its name begins with the second argument,
    // one more directory is kept: "zones" begins with "zo", so "src" stays in front. A path
    // without directories comes back whole.
    EXPECT_STREQ(shortenSourcePath("/home/me/src/zones/dbm.cpp", "zz"), "zones/dbm.cpp");
    EXPECT_STREQ(shortenSourcePath("/home/me/src/zones/dbm.cpp", "zo"), "src/zones/dbm.cpp");
    EXPECT_STREQ(shortenSourcePath("dbm.cpp", "zo"), "dbm.cpp");
    EXPECT_STREQ(shortenSourcePath("", "zo"), "");
}

TEST(HostFigures, PeaksNeverDropAndTheClockCountsFrom1601) {
    HostMemoryInfo host;
    readHostMemory(host);
    EXPECT_GT(host.totalPhysical, 0u);
    EXPECT_LE(host.availablePhysical, host.totalPhysical);
    EXPECT_EQ(host.reserved, 0u);
    EXPECT_GT(host.totalVirtual, 0u);

    cacheCurrentProcess();
    ProcessUsage peaks;
    sampleProcessUsage(peaks);
    EXPECT_GT(peaks.workingSet, 0u);
    EXPECT_EQ(peaks.memory, peaks.workingSet + peaks.pageFile);
    const uint64_t unixMs = uint64_t(std::time(nullptr)) * 1000;
    // Times are milliseconds since 1601, and the constant is the distance from there to 1970. The
    // tolerance of five seconds covers the whole-second resolution of std::time and the time
    // between the two readings.
    EXPECT_NEAR(double(peaks.wallTime), double(unixMs + 11644473600000ull), 5000.0);

    ProcessUsage before = peaks;
    std::vector<char> grow(1 << 22, 1); // some memory and time between the samples
    peaks.updatePeaks();
    ProcessUsage middle = peaks;
    peaks.updatePeaks();
    // The counters are compared by index, starting at memory, so the bound of 6 depends on the
    // order and number of the uint64_t fields in ProcessUsage. A change to that layout has to be
    // followed here.
    const uint64_t* b = &before.memory;
    const uint64_t* m = &middle.memory;
    const uint64_t* a = &peaks.memory;
    for (int k = 0; k < 6; ++k) {
        EXPECT_GE(m[k], b[k]) << k;
        EXPECT_GE(a[k], m[k]) << k;
    }
    EXPECT_EQ(grow[12345], 1);
}

TEST(HostFigures, SystemErrorTexts) {
    EXPECT_EQ(systemErrorText(2), "No such file or directory");
    EXPECT_EQ(systemErrorText(987654), "(error message not available)");
    // An inner newline becomes a full stop and the final newline is dropped, while a carriage
    // return before it stays in the text.
    EXPECT_EQ(tidySystemMessage("first\nsecond\r\n"), "first.second\r");
    EXPECT_EQ(tidySystemMessage("plain"), "plain");
}
