#include "mpeg/mpeg2_pack_indexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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
    // As with the MPEG-1 indexer, the result is where the walk ended: here
    // the cut packet after the third pack header.
    EXPECT_EQ(indexCopy(indexer, s.bytes, &list, true, copy),
              static_cast<int32_t>(s.packOffsets[2] + 14));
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

TEST(Mpeg2PackIndexerTest, AudioInThePackKeepsVideoAndKeyFrame) {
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
    EXPECT_TRUE(list[0].hasVideo);
    EXPECT_TRUE(list[0].keyFrame);
    EXPECT_TRUE(list[0].hasAudio);
    EXPECT_TRUE(list[0].hasPts);
    EXPECT_EQ(list[0].videoTime, 0);
    EXPECT_TRUE(list[1].hasVideo);
    EXPECT_TRUE(list[1].keyFrame);
    EXPECT_EQ(list[1].videoTime, 3600 * 1000 / 9);
}

// A P picture, then (ffmpeg puts several small pictures in one packet) a GOP
// header and an I picture.
Bytes predictedThenKeyFramePayload() {
    Bytes p = test::makePictureHeader(3, 2);
    append(p, Bytes(40, 0x55));
    append(p, keyFramePayload());
    return p;
}

Bytes predictedPayload() {
    Bytes p = test::makePictureHeader(3, 2);
    append(p, Bytes(40, 0x55));
    return p;
}

TEST(Mpeg2PackIndexerTest, AnyVideoPacketOfThePackBeginsItsKeyFrame) {
    struct Case {
        const char* name;
        std::vector<Bytes> packets;  // of the first pack; PTS 9000 is time 0
        bool keyFrame;
        bool hasPts;
        int64_t videoTime;
    };
    const Case cases[] = {
        {"key frame, then a P picture",
         {makeMpeg2Pes(0xE0, 9000, keyFramePayload()),
          makeMpeg2Pes(0xE0, 12600, predictedPayload())},
         true,
         true,
         0},
        {"key frame, then its continuation without PTS",
         {makeMpeg2Pes(0xE0, 9000, keyFramePayload()),
          makeMpeg2Pes(0xE0, std::nullopt, Bytes(60, 0x55))},
         true,
         true,
         0},
        {"key frame, then audio without PTS",
         {makeMpeg2Pes(0xE0, 9000, keyFramePayload()),
          makeMpeg2Pes(0xC0, std::nullopt, Bytes(60, 0x33))},
         true,
         true,
         0},
        {"P picture, then the key frame",
         {makeMpeg2Pes(0xE0, 9000, predictedPayload()),
          makeMpeg2Pes(0xE0, 12600, keyFramePayload())},
         true,
         true,
         3600 * 1000 / 9},
        {"key frame after a P picture in one packet",
         {makeMpeg2Pes(0xE0, 9000, predictedThenKeyFramePayload())},
         true,
         true,
         0},
        {"P pictures only",
         {makeMpeg2Pes(0xE0, 9000, predictedPayload()),
          makeMpeg2Pes(0xE0, 12600, predictedPayload())},
         false,
         true,
         3600 * 1000 / 9},
    };
    for (const Case& c : cases) {
        PackStream s;
        s.add(makePack(1000, c.packets));
        s.add(makePack(2000, {makeMpeg2Pes(0xC0, 9000, Bytes(20, 0x11))}));
        Mpeg2PackIndexer indexer;
        indexer.setWantVideoInfo(true);
        PackRecordList list;
        std::unique_ptr<uint8_t[]> copy;
        indexCopy(indexer, s.bytes, &list, true, copy);
        ASSERT_EQ(list.size(), 2u) << c.name;
        EXPECT_TRUE(list[0].hasVideo) << c.name;
        EXPECT_EQ(list[0].keyFrame, c.keyFrame) << c.name;
        EXPECT_EQ(list[0].hasPts, c.hasPts) << c.name;
        EXPECT_EQ(list[0].videoTime, c.videoTime) << c.name;
        EXPECT_FALSE(list[1].keyFrame) << c.name;
    }
}

// Key frames of packs whose video packets split the headers: a start code cut
// in two, a GOP header whose I picture comes in the next pack, and I pictures
// without GOP header.
TEST(Mpeg2PackIndexerTest, KeyFramesFollowTheVideoStreamAcrossPackets) {
    const Bytes key = keyFramePayload();  // 8-byte GOP header first
    const Bytes gop = test::makeGopHeader();
    Bytes intra = test::makePictureHeader(0, 1);
    append(intra, Bytes(40, 0x55));
    const Bytes tail(30, 0x55);
    PackStream s;
    // 0: P picture, then the first two bytes of a GOP start code.
    Bytes cutGop = predictedPayload();
    append(cutGop, Bytes(key.begin(), key.begin() + 2));
    s.add(makePack(100, {makeMpeg2Pes(0xE0, 9000, cutGop)}));
    // 1: the rest of it: the key frame begins here.
    s.add(makePack(200, {makeMpeg2Pes(0xE0, std::nullopt, Bytes(key.begin() + 2, key.end()))}));
    // 2: a GOP header alone; 3: its I picture, which begins no other key frame.
    Bytes gopOnly = tail;
    append(gopOnly, gop);
    s.add(makePack(300, {makeMpeg2Pes(0xE0, 12600, gopOnly)}));
    s.add(makePack(400, {makeMpeg2Pes(0xE0, 16200, intra)}));
    // 4: an I picture without GOP header; 5: a P picture.
    s.add(makePack(500, {makeMpeg2Pes(0xE0, 19800, intra)}));
    s.add(makePack(600, {makeMpeg2Pes(0xE0, 23400, predictedPayload())}));
    // 6: an I picture whose coding type byte is in the next packet (pack 7).
    const Bytes intraHead(intra.begin(), intra.begin() + 5);
    Bytes withCut = tail;
    append(withCut, intraHead);
    s.add(makePack(700, {makeMpeg2Pes(0xE0, 27000, withCut)}));
    s.add(makePack(800, {makeMpeg2Pes(0xE0, std::nullopt, Bytes(intra.begin() + 5, intra.end()))}));
    Mpeg2PackIndexer indexer;
    indexer.setWantVideoInfo(true);
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    indexCopy(indexer, s.bytes, &list, true, copy);
    ASSERT_EQ(list.size(), 8u);
    const bool expected[] = {false, true, true, false, true, false, false, true};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].keyFrame, expected[i]) << "pack " << i;
    }
}

// The job hands the bytes of the pack left open back with the next call: the
// key frames come out as from one call over the whole stream.
TEST(Mpeg2PackIndexerTest, OpenPackHandedBackGivesTheSameKeyFrames) {
    // Four kinds of pack, over and over: a P picture and a GOP header (a key
    // frame), its I picture (none), a P picture and the start code prefix of
    // a GOP header, its last bytes and its I picture (a key frame).
    const Bytes gop = test::makeGopHeader();
    Bytes intra = test::makePictureHeader(0, 1);
    append(intra, Bytes(40, 0x55));
    Bytes withGop = predictedPayload();
    append(withGop, gop);
    Bytes withPrefix = predictedPayload();
    append(withPrefix, Bytes(gop.begin(), gop.begin() + 3));
    Bytes gopRest(gop.begin() + 3, gop.end());
    append(gopRest, intra);
    const Bytes payloads[] = {withGop, intra, withPrefix, gopRest};
    PackStream s;
    for (uint64_t i = 0; i < 12; ++i) {
        s.add(makePack(1000 * (i + 1), {makeMpeg2Pes(0xE0, 9000 + 3600 * i, payloads[i % 4]),
                                        makeMpeg2Pes(0xC0, 9000, Bytes(40, 0x22))}));
    }
    std::vector<bool> whole;
    {
        Mpeg2PackIndexer indexer;
        indexer.setWantVideoInfo(true);
        PackRecordList list;
        std::unique_ptr<uint8_t[]> copy;
        indexCopy(indexer, s.bytes, &list, true, copy);
        for (const PackRecord& r : list) {
            whole.push_back(r.keyFrame);
        }
    }
    ASSERT_EQ(whole.size(), 12u);
    for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(whole[i], i % 4 == 0 || i % 4 == 3) << "pack " << i;
    }
    // Every cut: some fall right after a packet that begins a key frame.
    for (size_t piece = 17; piece < 400; ++piece) {
        Mpeg2PackIndexer indexer;
        indexer.setWantVideoInfo(true);
        std::vector<bool> pieces;
        Bytes held;
        size_t next = 0;
        while (next < s.bytes.size()) {
            const size_t take = std::min(piece, s.bytes.size() - next);
            held.insert(held.end(), s.bytes.begin() + static_cast<std::ptrdiff_t>(next),
                        s.bytes.begin() + static_cast<std::ptrdiff_t>(next + take));
            next += take;
            PackRecordList list;
            std::unique_ptr<uint8_t[]> copy;
            const int32_t done = indexCopy(indexer, held, &list, next == s.bytes.size(), copy);
            for (const PackRecord& r : list) {
                pieces.push_back(r.keyFrame);
            }
            held.erase(held.begin(), held.begin() + done);
        }
        EXPECT_EQ(pieces, whole) << "pieces of " << piece;
    }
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
