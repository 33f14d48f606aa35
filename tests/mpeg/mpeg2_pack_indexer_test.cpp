#include "mpeg/mpeg2_pack_indexer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "codecs/video_fixtures.h"
#include "support/pack_indexer_fixtures.h"
#include "support/ps_builders.h"

namespace mediainspect {
namespace {

using test::append;
using test::Bytes;
using test::indexCopy;
using test::keyFramePayload;
using test::makeMpeg2PackHeader;
using test::makeMpeg2Pes;
using test::PackStream;

Bytes makePack(uint64_t base, const std::vector<Bytes>& packets, uint32_t extension = 0,
               uint8_t stuffing = 0) {
    Bytes pack = makeMpeg2PackHeader(base, extension, stuffing);
    for (const Bytes& packet : packets) {
        append(pack, packet);
    }
    return pack;
}

PackStream twoPacksAndAHalf() {
    PackStream s;
    s.add(makePack(1000, {makeMpeg2Pes(0xE0, 9000, keyFramePayload())}, 17));
    s.add(makePack(2000, {makeMpeg2Pes(0xC0, 9100, Bytes(100, 0x33))}, 250));
    Bytes third = makeMpeg2PackHeader(3000);
    append(third, Bytes{0x00, 0x00, 0x01, 0xE0, 0x01, 0x00, 0x80, 0x80, 0x05});
    append(third, Bytes(20, 0x44));
    s.add(third);
    return s;
}

TEST(Mpeg2PackIndexerTest, RecordsCompletePacksAndKeepsTheOpenOne) {
    const PackStream s = twoPacksAndAHalf();
    Mpeg2PackIndexer indexer;
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    EXPECT_EQ(indexCopy(indexer, s.bytes, &list, false, copy),
              static_cast<int32_t>(s.packOffsets[2]));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].scr, 1000u);
    EXPECT_EQ(list[0].scrExtension, 17u);
    EXPECT_EQ(list[0].packStart, copy.get());
    EXPECT_EQ(list[0].packLength, s.packOffsets[1]);
    EXPECT_EQ(list[1].scr, 2000u);
    EXPECT_EQ(list[1].scrExtension, 250u);
    EXPECT_EQ(list[1].packOffset, s.packOffsets[1]);
    EXPECT_EQ(list[1].packLength, s.packOffsets[2] - s.packOffsets[1]);
    EXPECT_EQ(indexer.lastScr(), 3000 * 300);
}

TEST(Mpeg2PackIndexerTest, FinalCallRecordsTheLastPack) {
    const PackStream s = twoPacksAndAHalf();
    Mpeg2PackIndexer indexer;
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    // Unlike the MPEG-1 indexer, the result stays at the last pack header.
    EXPECT_EQ(indexCopy(indexer, s.bytes, &list, true, copy),
              static_cast<int32_t>(s.packOffsets[2]));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].scr, 3000u);
    EXPECT_EQ(list[2].packLength, s.bytes.size() - s.packOffsets[2]);
}

TEST(Mpeg2PackIndexerTest, PackWithDirectoryPacketIsNotRecorded) {
    PackStream s;
    s.add(makePack(1000, {makeMpeg2Pes(0xE0, 9000, keyFramePayload())}));
    s.add(makePack(2000, {test::makePlainPacket(0xFF, Bytes(20, 0x11)),
                          makeMpeg2Pes(0xE0, 9100, keyFramePayload())}));
    s.add(makePack(3000, {makeMpeg2Pes(0xFA, std::nullopt, Bytes(20, 0x11))}));
    s.add(makePack(4000, {makeMpeg2Pes(0xC0, 9200, Bytes(20, 0x22))}));
    Mpeg2PackIndexer indexer;
    indexer.setWantVideoInfo(true);
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    indexCopy(indexer, s.bytes, &list, true, copy);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].scr, 1000u);
    EXPECT_EQ(list[1].scr, 4000u);
}

TEST(Mpeg2PackIndexerTest, StuffedPackHeaderIsSkippedWhole) {
    PackStream s;
    s.add(makePack(1000, {makeMpeg2Pes(0xE0, 9000, keyFramePayload())}, 0, 7));
    s.add(makePack(2000, {makeMpeg2Pes(0xC0, 9100, Bytes(30, 0x33))}, 0, 7));
    Mpeg2PackIndexer indexer;
    indexer.setWantVideoInfo(true);
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    indexCopy(indexer, s.bytes, &list, true, copy);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].hasVideo);
    EXPECT_TRUE(list[0].keyFrame);
    EXPECT_TRUE(list[1].hasAudio);
}

TEST(Mpeg2PackIndexerTest, WithoutVideoInfoOnlyTimingAndPlace) {
    const PackStream s = twoPacksAndAHalf();
    Mpeg2PackIndexer indexer;
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    indexCopy(indexer, s.bytes, &list, true, copy);
    ASSERT_EQ(list.size(), 3u);
    for (const PackRecord& r : list) {
        EXPECT_FALSE(r.hasVideo || r.hasAudio || r.hasPts || r.keyFrame);
        EXPECT_EQ(r.videoTime, 0);
    }
}

TEST(Mpeg2PackIndexerTest, AudioInThePackClearsVideoAndKeyFrame) {
    PackStream s;
    s.add(makePack(1000, {makeMpeg2Pes(0xE0, 9000, keyFramePayload()),
                          makeMpeg2Pes(0xBD, 9000, Bytes(30, 0x22))}));
    s.add(makePack(2000, {makeMpeg2Pes(0xE0, 12600, keyFramePayload())}));
    Mpeg2PackIndexer indexer;
    indexer.setWantVideoInfo(true);
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    indexCopy(indexer, s.bytes, &list, true, copy);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].hasVideo);
    EXPECT_FALSE(list[0].keyFrame);
    EXPECT_TRUE(list[0].hasAudio);
    EXPECT_EQ(list[0].videoTime, 0);
    EXPECT_TRUE(list[1].hasVideo);
    EXPECT_TRUE(list[1].keyFrame);
    EXPECT_EQ(list[1].videoTime, 3600 * 1000 / 9);
}

TEST(Mpeg2PackIndexerTest, BackwardScrJumpContinuesTheTimeLine) {
    PackStream s;
    s.add(makePack(90000, {makeMpeg2Pes(0xE0, 100000, keyFramePayload())}));  // 27000000
    s.add(makePack(0, {makeMpeg2Pes(0xE0, 3600, keyFramePayload())}));
    s.add(makePack(1800, {makeMpeg2Pes(0xE0, 7200, keyFramePayload())}));
    Mpeg2PackIndexer indexer;
    indexer.setWantVideoInfo(true);
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    indexCopy(indexer, s.bytes, &list, true, copy);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(indexer.scrOffset(), 90000);
    EXPECT_EQ(indexer.firstVideoPts(), 0);
    EXPECT_EQ(list[0].videoTime, 0);
    EXPECT_EQ(list[1].videoTime, (90000 + 3600) * 1000 / 9);
    EXPECT_EQ(list[2].videoTime, (90000 + 7200) * 1000 / 9);
}

TEST(Mpeg2PackIndexerTest, ScrStateCarriesAcrossCalls) {
    Mpeg2PackIndexer indexer;
    indexer.setWantVideoInfo(true);
    std::unique_ptr<uint8_t[]> copy;
    PackRecordList first;
    indexCopy(indexer, makePack(90000, {makeMpeg2Pes(0xE0, 100000, keyFramePayload())}), &first,
              true, copy);
    PackRecordList second;
    indexCopy(indexer, makePack(45000, {makeMpeg2Pes(0xE0, 50000, keyFramePayload())}), &second,
              true, copy);
    EXPECT_EQ(indexer.scrOffset(), 90000);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].videoTime, (90000 + 50000) * 1000 / 9);
}

// Every call below adds a whole 33-bit clock to the offset.  After a million
// of them (a hostile file of about 30 MB) the video time in 100-ns units no
// longer fits 64 bits; it wraps instead of overflowing.
TEST(Mpeg2PackIndexerTest, ManyBackwardScrJumpsDoNotOverflowTheVideoTime) {
    constexpr uint64_t kLargestScrBase = (uint64_t{1} << 33) - 1;
    constexpr int kJumps = 1100000;
    Bytes jump = makePack(kLargestScrBase, {makeMpeg2Pes(0xC0, 9000, Bytes(4, 0x11))});
    append(jump, makePack(0, {makeMpeg2Pes(0xC0, 9000, Bytes(4, 0x11))}));
    append(jump, makeMpeg2PackHeader(0));
    Mpeg2PackIndexer indexer;
    indexer.setWantVideoInfo(true);
    const std::unique_ptr<uint8_t[]> copy = test::exactCopy(jump);
    for (int k = 0; k < kJumps; ++k) {
        indexer.indexPacks(copy.get(), static_cast<int32_t>(jump.size()), nullptr, false);
    }
    const auto offset = static_cast<uint64_t>(indexer.scrOffset());
    EXPECT_EQ(offset, kLargestScrBase * kJumps);

    PackRecordList list;
    std::unique_ptr<uint8_t[]> last;
    indexCopy(indexer, makePack(1000, {makeMpeg2Pes(0xE0, 9000, keyFramePayload())}), &list, true,
              last);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].hasVideo);
    EXPECT_EQ(list[0].videoTime, static_cast<int64_t>((offset + 9000) * 1000) / 9);
}

TEST(Mpeg2PackIndexerTest, InvalidPesHeaderStopsTheWalk) {
    Bytes bad{0x00, 0x00, 0x01, 0xE0, 0, 0, 0x40, 0x00, 0x00};  // '01' is MPEG-1 syntax
    append(bad, Bytes(20, 0x00));
    test::setPesPacketLength(bad);
    PackStream s;
    s.add(makePack(1000, {makeMpeg2Pes(0xC0, 9000, Bytes(20, 0x11))}));
    s.add(makePack(2000, {bad}));
    s.add(makePack(3000, {makeMpeg2Pes(0xC0, 9000, Bytes(20, 0x11))}));
    Mpeg2PackIndexer indexer;
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    EXPECT_EQ(indexCopy(indexer, s.bytes, &list, false, copy),
              static_cast<int32_t>(s.packOffsets[1]));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].scr, 1000u);
}

TEST(Mpeg2PackIndexerTest, PackHeaderCutByTheBufferEndIsLeftOpen) {
    PackStream s;
    s.add(makePack(1000, {makeMpeg2Pes(0xC0, 9000, Bytes(20, 0x11))}));
    Bytes cut = makeMpeg2PackHeader(2000, 0, 7);  // 21 bytes, 17 of them present
    cut.resize(17);
    s.add(cut);
    Mpeg2PackIndexer indexer;
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    EXPECT_EQ(indexCopy(indexer, s.bytes, &list, false, copy), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(indexer.lastScr(), 1000 * 300);
}

TEST(Mpeg2PackIndexerTest, RandomBytesStayInsideTheBuffer) {
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round) {
        const Bytes bytes = test::randomPackBytes(rng);
        Mpeg2PackIndexer indexer;
        indexer.setWantVideoInfo(true);
        PackRecordList list;
        std::unique_ptr<uint8_t[]> copy;
        const int32_t done = indexCopy(indexer, bytes, &list, (round & 1) != 0, copy);
        ASSERT_GE(done, 0);
        ASSERT_LE(done, static_cast<int32_t>(bytes.size()));
        for (const PackRecord& r : list) {
            ASSERT_EQ(r.packStart, copy.get() + r.packOffset);
            ASSERT_LE(r.packOffset + uint64_t{r.packLength}, bytes.size());
        }
    }
}

}  // namespace
}  // namespace mediainspect
