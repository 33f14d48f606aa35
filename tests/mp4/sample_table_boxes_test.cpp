/*
 * Checks how the bytes of single MP4 sample table boxes become typed records. Builder helpers make
 * a box, read() passes it to readSampleTableBox and owns the result, and boxAs gives the typed
 * view, or null when the record is of another kind. The first tests compare stored fields; later
 * ones feed counts larger than the box, empty tables and boxes cut short. The last test sends
 * several such boxes through parseBox inside an "stbl" container.
 */
#include "mp4/sample_table_boxes.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/byte_reader.h"
#include "support/mp4_table_builders.h"

namespace mediainspect {
namespace {

using test::Bytes;

// Takes the type code from bytes 4 to 7, behind the 32-bit size, so `box` must hold at least eight
// bytes. Many callers pass a temporary that is gone before they look at the record, so the
// record's arrays must not point into `box`.
std::unique_ptr<Box> read(const Bytes& box) {
    return std::unique_ptr<Box>(readSampleTableBox(loadBE32(box.data() + 4), box));
}

// A full box of `type` whose payload declares `count` entries and then holds
// `entryBytes` bytes.
Bytes declaring(const char (&type)[5], uint32_t count, size_t entryBytes) {
    // The count is written as given and is not checked against `entryBytes`, which lets a test
    // declare more entries than the box holds.
    Bytes body = test::u32(count);
    test::appendZeros(body, entryBytes);
    return test::fullBox(type, 0, 0, body);
}

TEST(SampleTableBoxes, TimeToSampleEntries) {
    const auto box = read(test::sttsBox({{10, 100}, {3, 200}}));
    const auto* stts = boxAs<TimeToSampleBox>(box.get());
    ASSERT_NE(stts, nullptr);
    EXPECT_EQ(stts->boxType, fourCc("stts"));
    ASSERT_EQ(stts->entryCount, 2U);
    EXPECT_EQ(stts->sampleCounts[0], 10U);
    EXPECT_EQ(stts->sampleDeltas[0], 100U);
    EXPECT_EQ(stts->sampleCounts[1], 3U);
    EXPECT_EQ(stts->sampleDeltas[1], 200U);
}

TEST(SampleTableBoxes, CompositionOffsetsKeepVersionAndStoredBits) {
    // 0xFFFFFC00 is -1024 when read as a signed 32-bit number. The record keeps the unsigned bits
    // next to the version, so whoever uses the offset has to decide on the sign.
    const auto box = read(test::cttsBox({{2, 0xFFFFFC00}}, 1));
    const auto* ctts = boxAs<CompositionOffsetBox>(box.get());
    ASSERT_NE(ctts, nullptr);
    EXPECT_EQ(ctts->version, 1);
    ASSERT_EQ(ctts->entryCount, 1U);
    EXPECT_EQ(ctts->sampleOffsets[0], 0xFFFFFC00U);
}

TEST(SampleTableBoxes, CommonSampleSizeStoresNoSizes) {
    // With a common size no per-sample sizes follow, so the count of 5,000,000 must not be cut to
    // the bytes present, and `sizes` stays null.
    const auto box = read(test::stszBox(1000, 5000000));
    const auto* stsz = boxAs<SampleSizeBox>(box.get());
    ASSERT_NE(stsz, nullptr);
    EXPECT_EQ(stsz->sampleSize, 1000U);
    EXPECT_EQ(stsz->sampleCount, 5000000U);
    EXPECT_EQ(stsz->sizes, nullptr);
}

TEST(SampleTableBoxes, SampleSizesPerSample) {
    const auto box = read(test::stszBox({7, 8, 9}));
    const auto* stsz = boxAs<SampleSizeBox>(box.get());
    ASSERT_NE(stsz, nullptr);
    ASSERT_EQ(stsz->sampleCount, 3U);
    EXPECT_EQ(stsz->sizes[0], 7U);
    EXPECT_EQ(stsz->sizes[2], 9U);
}

TEST(SampleTableBoxes, CompactSampleSizesHeadOnly) {
    const auto box = read(test::stz2Box(16, 4));
    const auto* stz2 = boxAs<CompactSampleSizeBox>(box.get());
    ASSERT_NE(stz2, nullptr);
    EXPECT_EQ(stz2->fieldSize, 16);
    EXPECT_EQ(stz2->sampleCount, 4U);
}

TEST(SampleTableBoxes, SampleToChunkArrays) {
    // An entry is first chunk, samples per chunk and description index. The record splits it over
    // three parallel arrays, so index 1 in each belongs to {3, 2, 2}.
    const auto box = read(test::stscBox({{1, 4, 1}, {3, 2, 2}}));
    const auto* stsc = boxAs<SampleToChunkBox>(box.get());
    ASSERT_NE(stsc, nullptr);
    ASSERT_EQ(stsc->entryCount, 2U);
    EXPECT_EQ(stsc->firstChunks[1], 3U);
    EXPECT_EQ(stsc->samplesPerChunk[1], 2U);
    EXPECT_EQ(stsc->sampleDescriptionIndexes[1], 2U);
}

TEST(SampleTableBoxes, ChunkOffsets32And64Bit) {
    // The top bit of 0xFFFFFFF0 is set, so a sign extension while widening to 64 bits would show
    // here.
    const auto stcoBox = read(test::stcoBox({0xFFFFFFF0, 16}));
    const auto* stco = boxAs<ChunkOffsetBox>(stcoBox.get());
    ASSERT_NE(stco, nullptr);
    EXPECT_EQ(stco->boxType, fourCc("stco"));
    ASSERT_EQ(stco->entryCount, 2U);
    EXPECT_EQ(stco->chunkOffsets[0], 0xFFFFFFF0U);

    // Both box types share one record with 64-bit offsets; only `boxType` tells them apart. The
    // value needs more than 32 bits, so a narrowed copy would fail.
    const auto co64Box = read(test::co64Box({0x123456789ULL}));
    const auto* co64 = boxAs<ChunkOffsetBox>(co64Box.get());
    ASSERT_NE(co64, nullptr);
    EXPECT_EQ(co64->boxType, fourCc("co64"));
    ASSERT_EQ(co64->entryCount, 1U);
    EXPECT_EQ(co64->chunkOffsets[0], 0x123456789ULL);
}

TEST(SampleTableBoxes, SyncSampleNumbers) {
    const auto box = read(test::stssBox({1, 26}));
    const auto* stss = boxAs<SyncSampleBox>(box.get());
    ASSERT_NE(stss, nullptr);
    ASSERT_EQ(stss->entryCount, 2U);
    EXPECT_EQ(stss->syncSamples[1], 26U);
}

// A count that its box cannot hold is cut to the whole entries present.
TEST(SampleTableBoxes, EntryCountsClampedToTheBox) {
    struct Case {
        const char* name;
        Bytes box;
        uint32_t expected;
    };
    // Most payloads end in a partial entry that must not count: "stts" has 21 bytes at 8 per
    // entry, so 2 entries and 5 bytes left over. The counts of 0xFFFFFFFF would wrap if multiplied
    // by the entry size in 32 bits.
    const Case cases[] = {
        {"stts", declaring("stts", 1000, 2 * 8 + 5), 2},
        {"ctts", declaring("ctts", 0xFFFFFFFF, 8), 1},
        {"stsc", declaring("stsc", 7, 12 * 3 + 11), 3},
        {"stco", declaring("stco", 100, 4 * 5 + 3), 5},
        {"co64", declaring("co64", 100, 8 * 2 + 7), 2},
        {"stss", declaring("stss", 0xFFFFFFFF, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto box = read(c.box);
        ASSERT_NE(box, nullptr);
        uint32_t count = 0;
        // boxAs is null for a record of another kind, so exactly the matching branch sets the
        // count. "stco" and "co64" both end in the ChunkOffsetBox branch.
        if (const auto* stts = boxAs<TimeToSampleBox>(box.get())) {
            count = stts->entryCount;
        } else if (const auto* ctts = boxAs<CompositionOffsetBox>(box.get())) {
            count = ctts->entryCount;
        } else if (const auto* stsc = boxAs<SampleToChunkBox>(box.get())) {
            count = stsc->entryCount;
        } else if (const auto* stco = boxAs<ChunkOffsetBox>(box.get())) {
            count = stco->entryCount;
        } else if (const auto* stss = boxAs<SyncSampleBox>(box.get())) {
            count = stss->entryCount;
            // The only "stss" case has no entry bytes, so its clamped count is 0 and no array may
            // exist.
            EXPECT_EQ(stss->syncSamples, nullptr);
        } else {
            FAIL() << "no record";
        }
        EXPECT_EQ(count, c.expected);
    }
}

TEST(SampleTableBoxes, SampleSizeCountClampedToTheSizesPresent) {
    // A leading size of 0 means that sizes are stored per sample. The box claims 1,000,000 of them
    // but holds 8 bytes, which is two sizes of 4 bytes.
    Bytes body = test::u32(0);
    test::appendU32(body, 1000000);
    test::appendU32(body, 11);
    test::appendU32(body, 12);
    const auto box = read(test::fullBox("stsz", 0, 0, body));
    const auto* stsz = boxAs<SampleSizeBox>(box.get());
    ASSERT_NE(stsz, nullptr);
    ASSERT_EQ(stsz->sampleCount, 2U);
    EXPECT_EQ(stsz->sizes[1], 12U);
}

TEST(SampleTableBoxes, EmptyTablesHaveNoArrays) {
    const auto box = read(test::sttsBox({}));
    const auto* stts = boxAs<TimeToSampleBox>(box.get());
    ASSERT_NE(stts, nullptr);
    EXPECT_EQ(stts->entryCount, 0U);
    EXPECT_EQ(stts->sampleCounts, nullptr);
    EXPECT_EQ(stts->sampleDeltas, nullptr);
}

// A box too short for its fixed fields keeps its head only.
TEST(SampleTableBoxes, TooShortForItsFieldsKeepsTheHead) {
    struct Case {
        const char* name;
        Bytes box;
    };
    // Each payload stops before its count is complete; the "stco" one, with two bytes, even ends
    // inside the version and flags.
    const Case cases[] = {
        {"stsz without count", test::fullBox("stsz", 0, 0, test::u32(0))},
        {"stts without count", test::fullBox("stts", 0, 0)},
        {"stco without flags", test::box("stco", {0, 0})},
        {"stz2 without count", test::fullBox("stz2", 0, 0, test::u32(8))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto box = read(c.box);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->boxType, loadBE32(c.box.data() + 4));
        // The type code is still set, yet the casts give null. A match on `boxType` alone
        // therefore does not prove that the table fields exist.
        EXPECT_EQ(boxAs<TimeToSampleBox>(box.get()), nullptr);
        EXPECT_EQ(boxAs<SampleSizeBox>(box.get()), nullptr);
        EXPECT_EQ(boxAs<ChunkOffsetBox>(box.get()), nullptr);
        EXPECT_EQ(boxAs<CompactSampleSizeBox>(box.get()), nullptr);
    }
}

TEST(SampleTableBoxes, OtherTypesAreNotRead) {
    const Bytes free = test::box("free", test::zeros(8));
    EXPECT_EQ(readSampleTableBox(fourCc("free"), free), nullptr);
}

// The box's own stated size bounds the entries even when more bytes follow.
TEST(SampleTableBoxes, EntriesStayInsideTheStatedSize) {
    // The stated size covers 20 bytes: 8 of header, 4 of version and flags, 4 of count and 4 of
    // entry. With the 8 bytes added below, the buffer could hold all three declared entries, so a
    // limit taken from the buffer's length would give 3.
    Bytes bytes = declaring("stco", 3, 4);  // holds one entry
    test::append(bytes, test::u32(77));     // a following box's bytes
    test::append(bytes, test::u32(88));
    const auto box = read(bytes);
    const auto* stco = boxAs<ChunkOffsetBox>(box.get());
    ASSERT_NE(stco, nullptr);
    EXPECT_EQ(stco->entryCount, 1U);
}

TEST(SampleTableBoxes, ParseBoxDispatchesToTheReaders) {
    // Unlike the tests above, this one never calls readSampleTableBox directly, so it fails if
    // parseBox stops using the typed readers for these children.
    const Bytes bytes = test::container("stbl", {test::sttsBox({{1, 1}}), test::stszBox(4, 2),
                                                 test::stscBox({{1, 2}}), test::co64Box({8})});
    BoxTree tree(parseBox(bytes));
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(boxAs<TimeToSampleBox>(findBox(tree.get(), fourCc("stts"))), nullptr);
    EXPECT_NE(boxAs<SampleSizeBox>(findBox(tree.get(), fourCc("stsz"))), nullptr);
    EXPECT_NE(boxAs<SampleToChunkBox>(findBox(tree.get(), fourCc("stsc"))), nullptr);
    EXPECT_NE(boxAs<ChunkOffsetBox>(findBox(tree.get(), fourCc("co64"))), nullptr);
}

}  // namespace
}  // namespace mediainspect
