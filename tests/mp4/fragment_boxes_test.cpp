/*
 * Feeds single movie fragment boxes to their reader and checks the fields of the typed record that
 * comes back. Which fields a box stores depends on its version and flags, so the cases vary these
 * along with the body length. They pin down what happens when the body is shorter than the flags
 * or the sample count promise: the box keeps its head without fields, or the count is cut to what
 * is there. The last test goes through parseBox instead, to show that the same readers are reached
 * inside a "moof".
 */
#include "mp4/fragment_boxes.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/byte_reader.h"
#include "support/mp4_table_builders.h"

namespace mediainspect {
namespace {

using test::Bytes;
using test::RunSample;

// Takes the type from bytes 4 to 7, behind the size, and calls the reader directly, so the box
// must have at least 8 bytes. The input is often a temporary that is gone when the fields are
// checked, so the record, with its arrays, must hold its own copies.
std::unique_ptr<Box> read(const Bytes& box) {
    return std::unique_ptr<Box>(readFragmentBox(loadBE32(box.data() + 4), box));
}

TEST(FragmentBoxes, MovieExtendsHeaderBothVersions) {
    const auto v0 = read(test::fullBox("mehd", 0, 0, test::u32(90000)));
    ASSERT_NE(boxAs<MovieExtendsHeaderBox>(v0.get()), nullptr);
    EXPECT_EQ(boxAs<MovieExtendsHeaderBox>(v0.get())->fragmentDuration, 90000U);
    // Version 1 stores 64 bits. The value is 2^32, so a reader that took only half of the field
    // could not return it.
    const auto v1 = read(test::fullBox("mehd", 1, 0, test::u64(0x100000000ULL)));
    ASSERT_NE(boxAs<MovieExtendsHeaderBox>(v1.get()), nullptr);
    EXPECT_EQ(boxAs<MovieExtendsHeaderBox>(v1.get())->fragmentDuration, 0x100000000ULL);
}

TEST(FragmentBoxes, TrackExtendsDefaults) {
    // The five values all differ, so two fields read in the wrong order would show.
    const auto box = read(test::trexBox(2, 1024, 512, 0x10000, 3));
    const auto* trex = boxAs<TrackExtendsBox>(box.get());
    ASSERT_NE(trex, nullptr);
    EXPECT_EQ(trex->trackId, 2U);
    EXPECT_EQ(trex->defaultSampleDescriptionIndex, 3U);
    EXPECT_EQ(trex->defaultSampleDuration, 1024U);
    EXPECT_EQ(trex->defaultSampleSize, 512U);
    EXPECT_EQ(trex->defaultSampleFlags, 0x10000U);
}

TEST(FragmentBoxes, MovieFragmentHeader) {
    const auto box = read(test::mfhdBox(7));
    ASSERT_NE(boxAs<MovieFragmentHeaderBox>(box.get()), nullptr);
    EXPECT_EQ(boxAs<MovieFragmentHeaderBox>(box.get())->sequenceNumber, 7U);
}

// Optional fields follow the track ID in flag order; absent ones are 0.
TEST(FragmentBoxes, TrackFragmentHeaderFields) {
    struct Case {
        const char* name;
        // An optional left unset clears its flag and takes no bytes in the body.
        test::TfhdFields fields;
        uint64_t base;
        // Expected 0 covers absent fields; the record itself tells absent from stored zero only by
        // its flags.
        uint32_t description, duration, size, flags;
    };
    // The partial cases matter most, as fields have no fixed position. With duration and flags
    // only, the flags word comes straight after the duration, where the size would otherwise be,
    // so a reader with fixed offsets would mix them up.
    const Case cases[] = {
        {"none", {}, 0, 0, 0, 0, 0},
        {"all", {0x100000000ULL, 2, 512, 300, 0x10000}, 0x100000000ULL, 2, 512, 300, 0x10000},
        {"duration and flags",
         {std::nullopt, std::nullopt, 1001, std::nullopt, 0x2000000},
         0,
         0,
         1001,
         0,
         0x2000000},
        {"size only", {std::nullopt, std::nullopt, std::nullopt, 77, std::nullopt}, 0, 0, 0, 77, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto box = read(test::tfhdBox(9, c.fields));
        const auto* tfhd = boxAs<TrackFragmentHeaderBox>(box.get());
        ASSERT_NE(tfhd, nullptr);
        EXPECT_EQ(tfhd->trackId, 9U);
        EXPECT_EQ(tfhd->baseDataOffset, c.base);
        EXPECT_EQ(tfhd->sampleDescriptionIndex, c.description);
        EXPECT_EQ(tfhd->defaultSampleDuration, c.duration);
        EXPECT_EQ(tfhd->defaultSampleSize, c.size);
        EXPECT_EQ(tfhd->defaultSampleFlags, c.flags);
    }
}

TEST(FragmentBoxes, TrackFragmentHeaderDefaultBaseIsMoofFlag) {
    test::TfhdFields fields;
    fields.defaultBaseIsMoof = true;
    const auto box = read(test::tfhdBox(1, fields));
    const auto* tfhd = boxAs<TrackFragmentHeaderBox>(box.get());
    ASSERT_NE(tfhd, nullptr);
    // This flag has no field of its own: the bit is set, nothing is added to the body, and the
    // base data offset stays 0. A user has to test the bit, because the offset alone looks like an
    // absent one.
    EXPECT_EQ(tfhd->flags & kTfhdDefaultBaseIsMoof, kTfhdDefaultBaseIsMoof);
    EXPECT_EQ(tfhd->baseDataOffset, 0U);
}

TEST(FragmentBoxes, TrackFragmentHeaderMissingAFlaggedFieldKeepsTheHead) {
    Bytes body = test::u32(1);
    test::appendU32(body, 0);  // half of the 64-bit base data offset
    // The flag promises 8 bytes and the body has 4 left. The result is still a box of type "tfhd",
    // so a search finds it, but boxAs gives null. Callers need to check the cast and not just the
    // search.
    const auto box = read(test::fullBox("tfhd", 0, kTfhdBaseDataOffsetPresent, body));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->boxType, fourCc("tfhd"));
    EXPECT_EQ(boxAs<TrackFragmentHeaderBox>(box.get()), nullptr);
}

TEST(FragmentBoxes, TrackRunWithAllPerSampleFields) {
    test::TrunFields fields;
    // A negative offset shows that the field is read as signed.
    fields.dataOffset = -8;
    fields.firstSampleFlags = 0x2000000;
    const auto box = read(test::trunBox(
        {RunSample{512, 100, 0x10000, 1024}, RunSample{256, 200, 0x20000, 0}}, fields));
    const auto* trun = boxAs<TrackRunBox>(box.get());
    ASSERT_NE(trun, nullptr);
    EXPECT_EQ(trun->sampleCount, 2U);
    EXPECT_EQ(trun->dataOffset, -8);
    EXPECT_EQ(trun->firstSampleFlags, 0x2000000U);
    ASSERT_NE(trun->sampleDurations, nullptr);
    ASSERT_NE(trun->sampleSizes, nullptr);
    ASSERT_NE(trun->sampleFlags, nullptr);
    ASSERT_NE(trun->sampleCompositionTimeOffsets, nullptr);
    // The second element is checked because the four fields of a sample are stored together, 16
    // bytes per sample. A wrong step between samples would leave index 0 right and index 1 wrong.
    EXPECT_EQ(trun->sampleDurations[1], 256U);
    EXPECT_EQ(trun->sampleSizes[1], 200U);
    EXPECT_EQ(trun->sampleFlags[1], 0x20000U);
    EXPECT_EQ(trun->sampleCompositionTimeOffsets[0], 1024U);
}

TEST(FragmentBoxes, TrackRunArraysOnlyForTheFlagsSet) {
    const auto box = read(test::trunBox(test::sizedSamples({10, 20, 30})));
    const auto* trun = boxAs<TrackRunBox>(box.get());
    ASSERT_NE(trun, nullptr);
    EXPECT_EQ(trun->sampleCount, 3U);
    // A null array means that the run does not store this field and that defaults apply, so the
    // pointer must be tested before it is indexed.
    EXPECT_EQ(trun->sampleDurations, nullptr);
    EXPECT_EQ(trun->sampleFlags, nullptr);
    EXPECT_EQ(trun->sampleCompositionTimeOffsets, nullptr);
    ASSERT_NE(trun->sampleSizes, nullptr);
    EXPECT_EQ(trun->sampleSizes[2], 30U);
}

TEST(FragmentBoxes, TrackRunSampleCountClampedToThePerSampleFields) {
    // The count claims a million samples. Flags 0x300 ask for a duration and a size, 8 bytes per
    // sample, and 28 bytes follow the count: 28 / 8 gives 3, and the last 4 bytes are ignored.
    // Without the limit, a short box could demand huge arrays.
    Bytes body = test::u32(1000000);
    for (uint32_t i = 0; i < 3; ++i) {
        test::appendU32(body, 100 + i);  // duration
        test::appendU32(body, 200 + i);  // size
    }
    test::appendU32(body, 5);  // half a sample
    const auto box = read(test::fullBox("trun", 0, 0x300, body));
    const auto* trun = boxAs<TrackRunBox>(box.get());
    ASSERT_NE(trun, nullptr);
    EXPECT_EQ(trun->sampleCount, 3U);
    EXPECT_EQ(trun->sampleSizes[2], 202U);
}

// A run of defaults stores nothing per sample, so its count stands.
TEST(FragmentBoxes, TrackRunOfDefaultsKeepsItsCount) {
    test::TrunFields fields;
    // With no per-sample flag a sample takes 0 bytes, so the body length says nothing about the
    // count and must not limit it.
    fields.defaultedCount = 0xFFFFFFF0;
    fields.dataOffset = 16;
    const auto box = read(test::trunBox({}, fields));
    const auto* trun = boxAs<TrackRunBox>(box.get());
    ASSERT_NE(trun, nullptr);
    EXPECT_EQ(trun->sampleCount, 0xFFFFFFF0U);
    EXPECT_EQ(trun->sampleSizes, nullptr);
}

TEST(FragmentBoxes, TrackRunTooShortForItsDataOffsetKeepsTheHead) {
    // The body ends after the sample count. The missing data offset is not taken as 0; the run
    // loses its fields as a whole.
    const auto box = read(test::fullBox("trun", 0, kTrunDataOffsetPresent, test::u32(1)));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(boxAs<TrackRunBox>(box.get()), nullptr);
}

TEST(FragmentBoxes, TrackFragmentRandomAccessHead) {
    Bytes body = test::u32(1);
    test::appendU32(body, 0x3F);  // fragment 4, run 4, sample 4 bytes
    test::appendU32(body, 2);
    const auto box = read(test::fullBox("tfra", 1, 0, body));
    const auto* tfra = boxAs<TrackFragmentRandomAccessBox>(box.get());
    ASSERT_NE(tfra, nullptr);
    EXPECT_EQ(tfra->trackId, 1U);
    // The file stores each length minus one in two bits, and 0x3F sets all six, so each field
    // reads 3 for a length of 4.
    EXPECT_EQ(tfra->lengthSizeOfTrafNum, 3);
    EXPECT_EQ(tfra->lengthSizeOfTrunNum, 3);
    EXPECT_EQ(tfra->lengthSizeOfSampleNum, 3);
    // The count is reported although no entries follow in this body, so it does not prove that
    // they are there.
    EXPECT_EQ(tfra->numberOfEntry, 2U);
}

TEST(FragmentBoxes, MovieFragmentRandomAccessOffset) {
    const auto box = read(test::fullBox("mfro", 0, 0, test::u32(148)));
    ASSERT_NE(boxAs<MovieFragmentRandomAccessOffsetBox>(box.get()), nullptr);
    EXPECT_EQ(boxAs<MovieFragmentRandomAccessOffsetBox>(box.get())->size, 148U);
}

TEST(FragmentBoxes, ParseBoxDispatchesInsideMoof) {
    const Bytes moof = test::container(
        "moof",
        {test::mfhdBox(1),
         test::container("traf", {test::tfhdBox(1), test::trunBox(test::sizedSamples({4}))})});
    // Here the whole path runs: parseBox enters "moof" and "traf", and the search from the root
    // has to find the typed records on both levels.
    BoxTree tree(parseBox(moof));
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(boxAs<MovieFragmentHeaderBox>(findBox(tree.get(), fourCc("mfhd"))), nullptr);
    EXPECT_NE(boxAs<TrackFragmentHeaderBox>(findBox(tree.get(), fourCc("tfhd"))), nullptr);
    EXPECT_NE(boxAs<TrackRunBox>(findBox(tree.get(), fourCc("trun"))), nullptr);
}

}  // namespace
}  // namespace mediainspect
