/*
 * Checks the lookups that answer questions about a track from its parsed sample tables: sizes,
 * file offsets, times, sync samples and frame duration. Track builds and parses a "trak" box, and
 * the tests pass its child list to the lookups. Sizes, offsets and sync samples take sample
 * numbers from 1, while end times and composition offsets take indexes from 0. A missing table or
 * a sample out of range mostly gives 0 instead of an error. The last tests cover conversion to
 * units of 100 nanoseconds and the estimate built on them.
 */
#include "mp4/sample_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "support/mp4_table_builders.h"

namespace mediainspect {
namespace {

using test::Bytes;

// A parsed "trak" with the given tables and its box list.
struct Track {
    // `list` is set from `tree`, and members are initialised in declaration order, so `tree` must
    // stay declared first. `list` points into the tree and is valid only while the Track lives; it
    // is null when parsing gives no tree.
    explicit Track(std::initializer_list<Bytes> tables, uint32_t timescale = 1000)
        : tree(parseBox(test::trakBox(1, timescale, tables))),
          list(tree ? tree->firstChild : nullptr) {}
    BoxTree tree;
    const Box* list;
};

TEST(SampleTables, CommonSampleSize) {
    Track track(
        {test::stszBox(1000, 12), test::stscBox({{1, 4}}), test::stcoBox({5000, 9000, 13000})});
    EXPECT_EQ(sampleCount(track.list), 12U);
    EXPECT_EQ(sampleSize(track.list, 1), 1000U);
    EXPECT_EQ(sampleSize(track.list, 12), 1000U);
    // The third sample of the chunk at 5000.
    EXPECT_EQ(sampleOffset(track.list, 3), 7000U);
    // Four samples fill the first chunk, so sample 5 opens the second. Sample 12 is the fourth of
    // the third chunk: 13000 + 3 * 1000.
    EXPECT_EQ(sampleOffset(track.list, 5), 9000U);
    EXPECT_EQ(sampleOffset(track.list, 12), 16000U);
}

TEST(SampleTables, SampleSizesPerSample) {
    Track track({test::stszBox({10, 20, 30})});
    // Numbers start at 1, so 0 is as much out of range as 4, and both give size 0.
    EXPECT_EQ(sampleSize(track.list, 0), 0U);
    EXPECT_EQ(sampleSize(track.list, 1), 10U);
    EXPECT_EQ(sampleSize(track.list, 3), 30U);
    EXPECT_EQ(sampleSize(track.list, 4), 0U);
}

TEST(SampleTables, OffsetsAcrossSampleToChunkEntries) {
    // Chunks 1-2 hold 4 samples each, chunks 3.. hold 2.
    Track track({test::stszBox(10, 20), test::stscBox({{1, 4}, {3, 2}}),
                 test::stcoBox({1000, 2000, 3000, 4000, 5000, 6000})});
    // Sample 8 is the fourth of chunk 2: 2000 + 3 * 10. The last run has no end of its own and
    // goes on until the chunk offsets run out: chunk 6 holds samples 15 and 16.
    EXPECT_EQ(sampleOffset(track.list, 8), 2030U);
    EXPECT_EQ(sampleOffset(track.list, 9), 3000U);  // first of chunk 3
    EXPECT_EQ(sampleOffset(track.list, 10), 3010U);
    EXPECT_EQ(sampleOffset(track.list, 11), 4000U);  // first of chunk 4
    EXPECT_EQ(sampleOffset(track.list, 16), 6010U);
    EXPECT_EQ(sampleOffset(track.list, 17), 0U);  // chunk 7 does not exist
    EXPECT_EQ(sampleOffset(track.list, 0), 0U);
}

// Every sample's offset against a model that lays the chunks out one by one.
TEST(SampleTables, OffsetsMatchChunkLayoutWithVaryingSizes) {
    // The runs give the eight chunks 3, 1, 1, 1, 4, 2, 2 and 2 samples, 16 in all.
    const std::vector<test::ChunkRun> runs = {{1, 3}, {2, 1}, {5, 4}, {6, 2}};
    const uint32_t chunks = 8;
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> chunkOffsets;
    std::vector<uint64_t> expected;
    uint32_t position = 100;
    for (uint32_t chunk = 1; chunk <= chunks; ++chunk) {
        uint32_t perChunk = 0;
        // The last run that starts at or before the chunk wins, which relies on `runs` being in
        // ascending order.
        for (const auto& run : runs) {
            if (run.firstChunk <= chunk) {
                perChunk = run.samplesPerChunk;
            }
        }
        position += 50;  // a gap between chunks
        chunkOffsets.push_back(position);
        for (uint32_t s = 0; s < perChunk; ++s) {
            // Sizes grow as 7, 10, 13 and so on, so adding up the wrong samples gives a wrong
            // offset. The first chunk starts at 150 with samples at 150, 157 and 167 and ends at
            // 180; the second starts at 230.
            const uint32_t size = 7 + static_cast<uint32_t>(sizes.size()) * 3;
            sizes.push_back(size);
            expected.push_back(position);
            position += size;
        }
    }
    Track track({test::stszBox(sizes), test::stscBox({runs[0], runs[1], runs[2], runs[3]}),
                 test::stcoBox(chunkOffsets)});
    ASSERT_EQ(sampleCount(track.list), expected.size());
    for (uint32_t n = 1; n <= expected.size(); ++n) {
        EXPECT_EQ(sampleOffset(track.list, n), expected[n - 1]) << "sample " << n;
        EXPECT_EQ(sampleSize(track.list, n), sizes[n - 1]) << "sample " << n;
    }
}

TEST(SampleTables, LargeChunkOffsetsAboveFourGiB) {
    // Both chunk offsets have the same low 32 bits, so a lookup that dropped the high half could
    // not tell the chunks apart.
    const uint64_t base = 0x180000000ULL;  // 6 GiB
    Track track({test::stszBox({100, 200, 300}), test::stscBox({{1, 2}}),
                 test::co64Box({base, base + 0x100000000ULL})});
    EXPECT_EQ(sampleOffset(track.list, 1), base);
    EXPECT_EQ(sampleOffset(track.list, 2), base + 100);
    EXPECT_EQ(sampleOffset(track.list, 3), base + 0x100000000ULL);
}

TEST(SampleTables, ThirtyTwoBitOffsetsWinOverLargeOnes) {
    // The "co64" box comes first in the track, so the preference for "stco" cannot come from box
    // order.
    Track track({test::stszBox(4, 1), test::stscBox({{1, 1}}), test::co64Box({0x200000000ULL}),
                 test::stcoBox({64})});
    EXPECT_EQ(sampleOffset(track.list, 1), 64U);
}

TEST(SampleTables, NoChunkWithoutSamplesPerChunk) {
    // Neither a run of zero samples nor a missing "stsc" can place a sample in a chunk, so the
    // offset is 0 although a chunk offset exists.
    Track zero({test::stszBox(4, 4), test::stscBox({{1, 0}}), test::stcoBox({64})});
    EXPECT_EQ(sampleOffset(zero.list, 1), 0U);
    Track noStsc({test::stszBox(4, 4), test::stcoBox({64})});
    EXPECT_EQ(sampleOffset(noStsc.list, 1), 0U);
}

// Sample-to-chunk entries whose first chunks do not grow cover no samples
// instead of wrapping around.
TEST(SampleTables, DecreasingFirstChunksDoNotWrap) {
    // The first run would span 1 - 3 chunks, which is 4294967294 in unsigned 32-bit arithmetic. It
    // has to count as empty, so the second run places samples 1 and 2 in the chunk at 100 and
    // sample 3 in the one at 200.
    Track track({test::stszBox(10, 8), test::stscBox({{3, 2}, {1, 2}}),
                 test::stcoBox({100, 200, 300, 400})});
    EXPECT_EQ(sampleOffset(track.list, 1), 100U);
    EXPECT_EQ(sampleOffset(track.list, 3), 200U);
}

// A huge samples-per-chunk with a common size costs one multiplication.
TEST(SampleTables, HugeChunkWithCommonSize) {
    Track track(
        {test::stszBox(2, 0xFFFFFFFF), test::stscBox({{1, 0xFFFFFFFF}}), test::stcoBox({8})});
    // 0xFFFFFFFE samples precede the last one, so the offset is 8589934596. The uint64_t operand
    // keeps the expected value itself from wrapping at 32 bits.
    EXPECT_EQ(sampleOffset(track.list, 0xFFFFFFFF), 8 + 2 * uint64_t{0xFFFFFFFE});
}

TEST(SampleTables, CompactSizesAreNotConsulted) {
    // The "stz2" box declares 10 samples, yet the track reports none, as if it had no size table.
    Track track({test::stz2Box(8, 10), test::stscBox({{1, 10}}), test::stcoBox({8})});
    EXPECT_EQ(sampleCount(track.list), 0U);
    EXPECT_EQ(sampleSize(track.list, 1), 0U);
}

TEST(SampleTables, EndTimes) {
    Track track({test::sttsBox({{10, 100}, {10, 200}})});
    struct Case {
        uint32_t a;
        uint64_t expected;
    };
    // Index 10 is the first sample of the second run: 10 * 100 + 200. Index 20 lies one past the
    // last sample and still gets an end time, extended by the last delta to 3200; from 21 on the
    // result is 0. The total stays at 3000.
    const Case cases[] = {{0, 100}, {9, 1000}, {10, 1200}, {19, 3000}, {20, 3200}, {21, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(sampleEndTime(track.list, c.a), c.expected) << "sample " << c.a;
    }
    EXPECT_EQ(totalSampleDuration(track.list), 3000U);
}

// Media times past 32 bits (over 13 hours at 90 kHz) do not wrap.
TEST(SampleTables, EndTimesBeyondThirtyTwoBits) {
    // The end time is 6,006,000,000 ticks, above the 32-bit limit of 4,294,967,295.
    Track track({test::sttsBox({{2000000, 3003}})}, 90000);
    EXPECT_EQ(sampleEndTime(track.list, 1999999), uint64_t{2000000} * 3003);
}

TEST(SampleTables, EndTimeWithoutTable) {
    Track none({test::stszBox(1, 1)});
    EXPECT_EQ(sampleEndTime(none.list, 0), 0U);
    Track empty({test::sttsBox({})});
    EXPECT_EQ(sampleEndTime(empty.list, 0), 0U);
}

TEST(SampleTables, CompositionOffsets) {
    // The runs cover indexes 0, 1 to 2, and 3. Index 4 lies past the table and gets offset 0, the
    // same as a track without the table.
    Track track({test::cttsBox({{1, 1024}, {2, 0}, {1, 2048}})});
    EXPECT_EQ(compositionOffset(track.list, 0), 1024U);
    EXPECT_EQ(compositionOffset(track.list, 1), 0U);
    EXPECT_EQ(compositionOffset(track.list, 3), 2048U);
    EXPECT_EQ(compositionOffset(track.list, 4), 0U);
    Track none({test::sttsBox({{4, 1}})});
    EXPECT_EQ(compositionOffset(none.list, 0), 0U);
}

TEST(SampleTables, SyncSamples) {
    // A missing table and an empty one mean opposite things: without "stss" every sample is a sync
    // sample, with an empty one none is.
    Track without({test::stszBox(1, 5)});
    Track empty({test::stssBox({})});
    Track listed({test::stssBox({1, 4})});
    for (uint32_t n = 1; n <= 5; ++n) {
        EXPECT_TRUE(isSyncSample(without.list, n)) << n;
        EXPECT_FALSE(isSyncSample(empty.list, n)) << n;
        EXPECT_EQ(isSyncSample(listed.list, n), n == 1 || n == 4) << n;
    }
}

TEST(SampleTables, TypicalSampleDelta) {
    struct Case {
        const char* name;
        Bytes stts;
        uint32_t expected;
    };
    // In the first case 1001 covers ten samples against three for 2002. The third shows that the
    // sample count decides, not the position of the entry.
    const Case cases[] = {
        {"most samples", test::sttsBox({{5, 1001}, {3, 2002}, {5, 1001}}), 1001},
        {"tie goes to the first", test::sttsBox({{3, 40}, {3, 41}}), 40},
        {"larger count later", test::sttsBox({{1, 512}, {24, 1024}}), 1024},
        {"empty", test::sttsBox({}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Track track({c.stts});
        EXPECT_EQ(typicalSampleDelta(track.list), c.expected);
    }
}

// Only the first 100 entries are looked at.
TEST(SampleTables, TypicalSampleDeltaLooksAtHundredEntries) {
    // The first 100 entries have one sample each and deltas 10 to 109, so the tie goes to the
    // first, 10. Entry 101 has 1000 samples of delta 7 and would win if it were read.
    Bytes body = test::u32(101);
    for (int i = 0; i < 100; ++i) {
        test::appendU32(body, 1);
        test::appendU32(body, static_cast<uint32_t>(10 + i));
    }
    test::appendU32(body, 1000);
    test::appendU32(body, 7);
    Track track({test::fullBox("stts", 0, 0, body)});
    EXPECT_EQ(typicalSampleDelta(track.list), 10U);
}

TEST(SampleTables, MediaTimescale) {
    Track track({test::stszBox(1, 1)}, 12800);
    EXPECT_EQ(mediaTimescale(track.list), 12800U);
    EXPECT_EQ(mediaTimescale(nullptr), 0U);
}

TEST(SampleTables, HundredNanosecondConversions) {
    struct Case {
        int64_t value;
        uint32_t timescale;
        int64_t truncated;
        int64_t rounded;
    };
    // `rounded` goes up, not to the nearest: 1/3 s is 3333333.3 units and becomes 3333334, and
    // -333666.7 becomes -333666. A timescale of 0 gives 0 instead of a division by zero. In the
    // last case value x 10^7 no longer fits 64 signed bits, though the result does.
    const Case cases[] = {
        {1001, 30000, 333666, 333667},
        {1, 3, 3333333, 3333334},
        {2, 3, 6666666, 6666667},
        {512, 12800, 400000, 400000},
        {-1001, 30000, -333666, -333666},
        {12345, 0, 0, 0},
        {int64_t{1} << 40, 90000, 122167958641777, 122167958641778},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toHundredNanoseconds(c.value, c.timescale), c.truncated) << c.value;
        EXPECT_EQ(toHundredNanosecondsRounded(c.value, c.timescale), c.rounded) << c.value;
    }
}

// Beyond the range of value x 10^7 the result is still right or held at the
// limit, never wrapped.
TEST(SampleTables, HundredNanosecondConversionsDoNotOverflow) {
    const int64_t huge = int64_t{1} << 60;
    // 2^60 ticks at 2^30 per second are 2^30 seconds, which fit once converted. At a timescale of
    // 1 the result cannot fit and is held at the limit of its sign.
    EXPECT_EQ(toHundredNanoseconds(huge, 1 << 30), (huge >> 30) * 10000000);
    EXPECT_EQ(toHundredNanoseconds(huge, 1), INT64_MAX);
    EXPECT_EQ(toHundredNanosecondsRounded(huge, 1), INT64_MAX);
    EXPECT_EQ(toHundredNanoseconds(-huge, 1), INT64_MIN);
}

// The frame duration comes from the samples presented in the first second:
// 25 frames at 512 ticks of 1/12800 s, reordered with composition offsets.
TEST(SampleTables, EstimateFrameDurationCountsCompositionTimes) {
    Track plain({test::sttsBox({{50, 512}})}, 12800);
    EXPECT_EQ(estimateFrameDuration(plain.list, nullptr, 12800), 400000);
    // I P B B ... with every offset at least two frames, as x264 writes.
    Track reordered(
        {test::sttsBox({{50, 512}}),
         test::cttsBox({{1, 1024}, {1, 2560}, {1, 1024}, {1, 0}, {1, 512}, {45, 1024}})},
        12800);
    // Presentation starts at tick 1024 and goes on every 512 ticks. Counted from there, 25 samples
    // fall within 12800 ticks; counted from tick 0 only 23 would, and the duration would be too
    // long.
    EXPECT_EQ(estimateFrameDuration(reordered.list, nullptr, 12800), 400000);
    EXPECT_EQ(estimateFrameDuration(plain.list, nullptr, 0), 0);
    Track empty({test::sttsBox({})}, 12800);
    EXPECT_EQ(estimateFrameDuration(empty.list, nullptr, 12800), 0);
}

// A "trak" box may be passed for the track as well as its list.
TEST(SampleTables, EstimateFrameDurationTakesTheTrakBox) {
    Track track({test::sttsBox({{60, 1001}})}, 30000);
    // Samples start at multiples of 1001, and 30 of them lie below 30000. The result is one second
    // divided by that count, 333333, and not the exact length of a sample, 333666.
    EXPECT_EQ(estimateFrameDuration(track.tree.get(), nullptr, 30000), 10000000 / 30);
}

}  // namespace
}  // namespace mediainspect
