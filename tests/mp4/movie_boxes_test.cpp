#include "mp4/movie_boxes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mp4/box.h"
#include "mp4/sample_entries.h"
#include "support/bytes.h"
#include "support/mp4_builders.h"

namespace mediainspect {
namespace {

using test::Bytes;

BoxTree parseExact(const Bytes& bytes) {
    const auto copy = test::exactCopy(bytes);
    return BoxTree(parseBox({copy.get(), bytes.size()}));
}

TEST(FileTypeBox, BrandsAndCompatibleBrands) {
    const BoxTree box = parseExact(test::ftypBox("qt  ", 0x20050300, {"qt  ", "isom", "mp41"}));
    const auto* ftyp = boxAs<FileTypeBox>(box.get());
    ASSERT_NE(ftyp, nullptr);
    EXPECT_EQ(ftyp->majorBrand, fourCc("qt  "));
    EXPECT_EQ(ftyp->minorVersion, 0x20050300U);
    ASSERT_EQ(ftyp->compatibleBrandCount, 3U);
    ASSERT_NE(ftyp->compatibleBrands, nullptr);
    EXPECT_EQ(ftyp->compatibleBrands[0], fourCc("qt  "));
    EXPECT_EQ(ftyp->compatibleBrands[2], fourCc("mp41"));
}

TEST(FileTypeBox, NoCompatibleBrandsAndAPartialBrand) {
    Bytes body = test::concat({test::u32(fourCc("isom")), test::u32(1), Bytes{'a', 'b'}});
    const BoxTree box = parseExact(test::box("ftyp", body));
    const auto* ftyp = boxAs<FileTypeBox>(box.get());
    ASSERT_NE(ftyp, nullptr);
    EXPECT_EQ(ftyp->compatibleBrandCount, 0U);
    EXPECT_EQ(ftyp->compatibleBrands, nullptr);
}

TEST(FileTypeBox, SixtyFourBitSizeCountsBrandsBehindTheLongHeader) {
    const Bytes body = test::concat({test::u32(fourCc("mp42")), test::u32(0),
                                     test::u32(fourCc("mp42")), test::u32(fourCc("isom"))});
    const BoxTree box = parseExact(test::largeBox("ftyp", body));
    const auto* ftyp = boxAs<FileTypeBox>(box.get());
    ASSERT_NE(ftyp, nullptr);
    EXPECT_EQ(ftyp->majorBrand, fourCc("mp42"));
    EXPECT_EQ(ftyp->compatibleBrandCount, 2U);
}

TEST(MovieHeaderBox, VersionZeroTimesAreWidened) {
    const BoxTree box = parseExact(test::mvhdBox(600, 0xFFFFFFF0, 3600, 7200));
    const auto* mvhd = boxAs<MovieHeaderBox>(box.get());
    ASSERT_NE(mvhd, nullptr);
    EXPECT_EQ(mvhd->version, 0);
    EXPECT_EQ(mvhd->creationTime, 3600U);
    EXPECT_EQ(mvhd->modificationTime, 7200U);
    EXPECT_EQ(mvhd->timescale, 600U);
    EXPECT_EQ(mvhd->duration, 0xFFFFFFF0U);
    EXPECT_EQ(mvhd->rate, 0x00010000U);
    EXPECT_EQ(mvhd->volume, 0x0100);
}

TEST(MovieHeaderBox, VersionOneGivesSixtyFourBitTimes) {
    const Bytes body =
        test::concat({test::u64(0x100000001ULL), test::u64(0x200000002ULL), test::u32(90000),
                      test::u64(0x0000000500000000ULL), test::u32(0x00020000), test::zeros(76)});
    const BoxTree box = parseExact(test::fullBox("mvhd", 1, 0, body));
    const auto* mvhd = boxAs<MovieHeaderBox>(box.get());
    ASSERT_NE(mvhd, nullptr);
    EXPECT_EQ(mvhd->version, 1);
    EXPECT_EQ(mvhd->creationTime, 0x100000001ULL);
    EXPECT_EQ(mvhd->modificationTime, 0x200000002ULL);
    EXPECT_EQ(mvhd->timescale, 90000U);
    EXPECT_EQ(mvhd->duration, 0x0000000500000000ULL);
    EXPECT_EQ(mvhd->rate, 0x00010000U);  // not read
}

TEST(MovieHeaderBox, TooShortForItsTimesKeepsTheHeadOnly) {
    const BoxTree box = parseExact(test::fullBox("mvhd", 1, 0, test::zeros(27)));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->boxType, fourCc("mvhd"));
    EXPECT_EQ(boxAs<MovieHeaderBox>(box.get()), nullptr);
}

TEST(TrackHeaderBox, VersionZeroAndWidthAndHeightStayZero) {
    const BoxTree box = parseExact(test::tkhdBox(7, 12345, 1920, 1080));
    const auto* tkhd = boxAs<TrackHeaderBox>(box.get());
    ASSERT_NE(tkhd, nullptr);
    EXPECT_EQ(tkhd->trackId, 7U);
    EXPECT_EQ(tkhd->duration, 12345U);
    EXPECT_EQ(tkhd->flags, 3U);
    EXPECT_EQ(tkhd->width, 0U);
    EXPECT_EQ(tkhd->height, 0U);
}

TEST(TrackHeaderBox, VersionOne) {
    const Bytes body =
        test::concat({test::u64(1), test::u64(2), test::u32(3), test::u32(0xEEEEEEEE),
                      test::u64(0x123456789ULL), test::zeros(60)});
    const BoxTree box = parseExact(test::fullBox("tkhd", 1, 1, body));
    const auto* tkhd = boxAs<TrackHeaderBox>(box.get());
    ASSERT_NE(tkhd, nullptr);
    EXPECT_EQ(tkhd->creationTime, 1U);
    EXPECT_EQ(tkhd->modificationTime, 2U);
    EXPECT_EQ(tkhd->trackId, 3U);
    EXPECT_EQ(tkhd->duration, 0x123456789ULL);
}

TEST(MediaHeaderBox, VersionZeroAndOne) {
    {
        const BoxTree box = parseExact(test::mdhdBox(44100, 441000));
        const auto* mdhd = boxAs<MediaHeaderBox>(box.get());
        ASSERT_NE(mdhd, nullptr);
        EXPECT_EQ(mdhd->timescale, 44100U);
        EXPECT_EQ(mdhd->duration, 441000U);
    }
    {
        const Bytes body = test::concat({test::u64(5), test::u64(6), test::u32(48000),
                                         test::u64(0x1000000000ULL), test::zeros(4)});
        const BoxTree box = parseExact(test::fullBox("mdhd", 1, 0, body));
        const auto* mdhd = boxAs<MediaHeaderBox>(box.get());
        ASSERT_NE(mdhd, nullptr);
        EXPECT_EQ(mdhd->creationTime, 5U);
        EXPECT_EQ(mdhd->timescale, 48000U);
        EXPECT_EQ(mdhd->duration, 0x1000000000ULL);
    }
}

TEST(HandlerBox, TypeAndName) {
    const BoxTree box = parseExact(test::hdlrBox("soun", "SoundHandler"));
    const auto* hdlr = boxAs<HandlerBox>(box.get());
    ASSERT_NE(hdlr, nullptr);
    EXPECT_EQ(hdlr->handlerType, fourCc("soun"));
    EXPECT_EQ(hdlr->nameLength, 13U);
    ASSERT_NE(hdlr->name, nullptr);
    EXPECT_STREQ(hdlr->name.get(), "SoundHandler");
}

TEST(HandlerBox, CountedNameWithoutNulGivesNoName) {
    Bytes body =
        test::concat({test::u32(fourCc("mhlr")), test::u32(fourCc("vide")), test::zeros(12)});
    body.push_back(5);
    test::appendText(body, "Video");
    const BoxTree box = parseExact(test::fullBox("hdlr", 0, 0, body));
    const auto* hdlr = boxAs<HandlerBox>(box.get());
    ASSERT_NE(hdlr, nullptr);
    EXPECT_EQ(hdlr->handlerType, fourCc("vide"));
    EXPECT_EQ(hdlr->nameLength, 0U);
    EXPECT_EQ(hdlr->name, nullptr);
}

TEST(HandlerBox, WithoutRoomForTheNameKeepsTheType) {
    const BoxTree box = parseExact(
        test::fullBox("hdlr", 0, 0, test::concat({test::u32(0), test::u32(fourCc("vide"))})));
    const auto* hdlr = boxAs<HandlerBox>(box.get());
    ASSERT_NE(hdlr, nullptr);
    EXPECT_EQ(hdlr->handlerType, fourCc("vide"));
    EXPECT_EQ(hdlr->name, nullptr);
}

TEST(MediaHeaders, VideoFlagsDefaultToOneAndSoundBalanceIsZero) {
    const BoxTree vmhd = parseExact(test::fullBox("vmhd", 0, 1, test::zeros(8)));
    ASSERT_NE(boxAs<VideoMediaHeaderBox>(vmhd.get()), nullptr);
    EXPECT_EQ(vmhd->flags, 1U);
    const BoxTree bare = parseExact(test::box("vmhd"));
    ASSERT_NE(boxAs<VideoMediaHeaderBox>(bare.get()), nullptr);
    EXPECT_EQ(bare->flags, 1U);
    const BoxTree smhd = parseExact(test::fullBox("smhd", 0, 0, test::u32(0x7FFF0000)));
    const auto* sound = boxAs<SoundMediaHeaderBox>(smhd.get());
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->balance, 0);
}

TEST(DataReferences, CountAndStrings) {
    Bytes url;
    test::appendCString(url, "file:///movie.mov");
    const BoxTree dref = parseExact(
        test::fullBox("dref", 0, 0, test::concat({test::u32(1), test::fullBox("url ", 0, 1)})));
    const auto* refs = boxAs<DataReferenceBox>(dref.get());
    ASSERT_NE(refs, nullptr);
    EXPECT_EQ(refs->entryCount, 1U);
    EXPECT_EQ(refs->firstChild, nullptr);

    const BoxTree location = parseExact(test::fullBox("url ", 0, 0, url));
    const auto* urlBox = boxAs<DataEntryUrlBox>(location.get());
    ASSERT_NE(urlBox, nullptr);
    EXPECT_EQ(urlBox->locationLength, 18U);
    EXPECT_STREQ(urlBox->location.get(), "file:///movie.mov");

    Bytes urn;
    test::appendCString(urn, "urn:x");
    test::appendCString(urn, "here");
    const BoxTree named = parseExact(test::fullBox("urn ", 0, 0, urn));
    const auto* urnBox = boxAs<DataEntryUrnBox>(named.get());
    ASSERT_NE(urnBox, nullptr);
    EXPECT_EQ(urnBox->nameLength, 6U);
    EXPECT_STREQ(urnBox->name.get(), "urn:x");
    EXPECT_EQ(urnBox->locationLength, 5U);
    EXPECT_STREQ(urnBox->location.get(), "here");
}

TEST(SampleDescriptionBox, EntriesAreHeldByTheRecordNotAsChildren) {
    const BoxTree box = parseExact(test::stsdBox(
        {test::visualSampleEntry("avc1", 320, 240), test::soundSampleEntry("twos", 2, 16, 44100)}));
    const auto* stsd = boxAs<SampleDescriptionBox>(box.get());
    ASSERT_NE(stsd, nullptr);
    EXPECT_EQ(stsd->entryCount, 2U);
    EXPECT_EQ(stsd->firstChild, nullptr);
    ASSERT_NE(stsd->entries, nullptr);
    EXPECT_EQ(stsd->entries->boxType, fourCc("avc1"));
    ASSERT_NE(stsd->entries->nextSibling, nullptr);
    EXPECT_EQ(stsd->entries->nextSibling->boxType, fourCc("twos"));
}

TEST(SampleDescriptionBox, CountIsClampedToWhatTheBoxHolds) {
    const Bytes body = test::concat({test::u32(0xFFFFFFFF), test::box("free"), test::box("skip")});
    const BoxTree box = parseExact(test::fullBox("stsd", 0, 0, body));
    const auto* stsd = boxAs<SampleDescriptionBox>(box.get());
    ASSERT_NE(stsd, nullptr);
    EXPECT_EQ(stsd->entryCount, 2U);
}

TEST(SampleDescriptionBox, CountZeroParsesNoEntries) {
    const BoxTree box =
        parseExact(test::fullBox("stsd", 0, 0, test::concat({test::u32(0), test::box("free")})));
    const auto* stsd = boxAs<SampleDescriptionBox>(box.get());
    ASSERT_NE(stsd, nullptr);
    EXPECT_EQ(stsd->entryCount, 0U);
    EXPECT_EQ(stsd->entries, nullptr);
}

}  // namespace
}  // namespace mediainspect
