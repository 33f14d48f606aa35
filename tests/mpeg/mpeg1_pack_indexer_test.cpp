#include "mpeg/mpeg1_pack_indexer.h"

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
using test::makeMpeg1PackHeader;
using test::makeMpeg1Pes;
using test::PackStream;

Bytes predictedPayload() {
    Bytes p = test::makePictureHeader(3, 2);
    append(p, Bytes(40, 0x55));
    return p;
}

Bytes makePack(uint64_t scr, const std::vector<Bytes>& packets) {
    Bytes pack = makeMpeg1PackHeader(scr);
    for (const Bytes& packet : packets) {
        append(pack, packet);
    }
    return pack;
}

// Two complete packs and the start of a third one.
PackStream twoPacksAndAHalf() {
    PackStream s;
    s.add(makePack(1000, {makeMpeg1Pes(0xE0, 9000, keyFramePayload())}));
    s.add(makePack(2000, {makeMpeg1Pes(0xC0, 9100, Bytes(100, 0x33))}));
    Bytes third = makeMpeg1PackHeader(3000);
    append(third, Bytes{0x00, 0x00, 0x01, 0xE0, 0x01, 0x00, 0x0F});  // PES cut short
    append(third, Bytes(20, 0x44));
    s.add(third);
    return s;
}

TEST(Mpeg1PackIndexerTest, RecordsCompletePacksAndKeepsTheOpenOne) {
    const PackStream s = twoPacksAndAHalf();
    Mpeg1PackIndexer indexer;
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    const int32_t done = indexCopy(indexer, s.bytes, &list, false, copy);
    EXPECT_EQ(done, static_cast<int32_t>(s.packOffsets[2]));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].scr, 1000u);
    EXPECT_EQ(list[0].scrExtension, 0u);
    EXPECT_EQ(list[0].packOffset, 0u);
    EXPECT_EQ(list[0].packStart, copy.get());
    EXPECT_EQ(list[0].packLength, s.packOffsets[1]);
    EXPECT_EQ(list[1].scr, 2000u);
    EXPECT_EQ(list[1].packOffset, s.packOffsets[1]);
    EXPECT_EQ(list[1].packStart, copy.get() + s.packOffsets[1]);
    EXPECT_EQ(list[1].packLength, s.packOffsets[2] - s.packOffsets[1]);
}

TEST(Mpeg1PackIndexerTest, FinalCallRecordsTheLastPackToTheEnd) {
    const PackStream s = twoPacksAndAHalf();
    Mpeg1PackIndexer indexer;
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    const int32_t done = indexCopy(indexer, s.bytes, &list, true, copy);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].scr, 3000u);
    EXPECT_EQ(list[2].packOffset, s.packOffsets[2]);
    EXPECT_EQ(list[2].packLength, s.bytes.size() - s.packOffsets[2]);
    // With final the walk's end is reported: the cut PES stops it.
    EXPECT_EQ(done, static_cast<int32_t>(s.packOffsets[2] + 12));
}

TEST(Mpeg1PackIndexerTest, FinalCallReturnsAllButTheWalkTail) {
    PackStream s;
    s.add(makePack(1000, {makeMpeg1Pes(0xC0, 9000, Bytes(50, 0x33))}));
    s.add(makeMpeg1PackHeader(2000));
    append(s.bytes, Bytes(30, 0x00));
    Mpeg1PackIndexer indexer;
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    const int32_t done = indexCopy(indexer, s.bytes, &list, true, copy);
    EXPECT_EQ(done, static_cast<int32_t>(s.bytes.size() - 16));
    EXPECT_EQ(list.size(), 2u);
}

TEST(Mpeg1PackIndexerTest, PackWithDirectoryOrFaPacketIsNotRecorded) {
    for (const uint8_t code : {uint8_t{0xFF}, uint8_t{0xFA}}) {
        SCOPED_TRACE(static_cast<int>(code));
        PackStream s;
        s.add(makePack(1000, {makeMpeg1Pes(0xE0, 9000, keyFramePayload())}));
        s.add(makePack(2000, {makeMpeg1Pes(code, std::nullopt, Bytes(20, 0x11)),
                              makeMpeg1Pes(0xE0, 9100, keyFramePayload())}));
        s.add(makePack(3000, {makeMpeg1Pes(0xC0, 9200, Bytes(20, 0x22))}));
        Mpeg1PackIndexer indexer;
        indexer.setWantVideoInfo(true);
        PackRecordList list;
        std::unique_ptr<uint8_t[]> copy;
        indexCopy(indexer, s.bytes, &list, true, copy);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].scr, 1000u);
        EXPECT_EQ(list[1].scr, 3000u);
    }
}

TEST(Mpeg1PackIndexerTest, WithoutVideoInfoOnlyTimingAndPlace) {
    const PackStream s = twoPacksAndAHalf();
    Mpeg1PackIndexer indexer;
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    indexCopy(indexer, s.bytes, &list, true, copy);
    ASSERT_EQ(list.size(), 3u);
    for (const PackRecord& r : list) {
        EXPECT_FALSE(r.hasVideo);
        EXPECT_FALSE(r.hasAudio);
        EXPECT_FALSE(r.hasPts);
        EXPECT_FALSE(r.keyFrame);
        EXPECT_EQ(r.videoTime, 0);
    }
    EXPECT_EQ(indexer.firstVideoPts(), -1);
}

TEST(Mpeg1PackIndexerTest, VideoInfoGivesTimesKeyFramesAndKinds) {
    PackStream s;
    s.add(makePack(100, {makeMpeg1Pes(0xE0, 9000, keyFramePayload())}));
    s.add(makePack(200, {makeMpeg1Pes(0xC0, 9500, Bytes(30, 0x33))}));
    s.add(makePack(300, {makeMpeg1Pes(0xE0, 12600, predictedPayload())}));
    s.add(makePack(400, {makeMpeg1Pes(0xE0, std::nullopt, predictedPayload())}));
    s.add(makePack(500, {makeMpeg1Pes(0xBD, std::nullopt, Bytes(30, 0x33))}));
    Mpeg1PackIndexer indexer;
    indexer.setWantVideoInfo(true);
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    indexCopy(indexer, s.bytes, &list, true, copy);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(indexer.firstVideoPts(), 9000);

    EXPECT_TRUE(list[0].hasVideo);
    EXPECT_TRUE(list[0].keyFrame);
    EXPECT_TRUE(list[0].hasPts);
    EXPECT_FALSE(list[0].hasAudio);
    EXPECT_EQ(list[0].videoTime, 0);

    // Audio only: the video time of the last video PES carries over.
    EXPECT_FALSE(list[1].hasVideo);
    EXPECT_TRUE(list[1].hasAudio);
    EXPECT_TRUE(list[1].hasPts);
    EXPECT_EQ(list[1].videoTime, 0);

    EXPECT_TRUE(list[2].hasVideo);
    EXPECT_FALSE(list[2].keyFrame);
    EXPECT_EQ(list[2].videoTime, 3600 * 1000 / 9);

    EXPECT_TRUE(list[3].hasVideo);
    EXPECT_FALSE(list[3].hasPts);
    EXPECT_EQ(list[3].videoTime, -1);

    EXPECT_TRUE(list[4].hasAudio);
    EXPECT_FALSE(list[4].hasPts);
    EXPECT_EQ(list[4].videoTime, -1);
}

// A P picture, then (ffmpeg puts several small pictures in one packet) a GOP
// header and an I picture.
Bytes predictedThenKeyFramePayload() {
    Bytes p = predictedPayload();
    append(p, keyFramePayload());
    return p;
}

TEST(Mpeg1PackIndexerTest, AnyVideoPacketOfThePackBeginsItsKeyFrame) {
    struct Case {
        const char* name;
        std::vector<Bytes> packets;  // of the first pack; PTS 9000 is time 0
        bool keyFrame;
        bool hasPts;
        int64_t videoTime;
    };
    const Case cases[] = {
        {"key frame, then audio",
         {makeMpeg1Pes(0xE0, 9000, keyFramePayload()), makeMpeg1Pes(0xC0, 9000, Bytes(60, 0x33))},
         true,
         true,
         0},
        {"key frame, then a P picture",
         {makeMpeg1Pes(0xE0, 9000, keyFramePayload()),
          makeMpeg1Pes(0xE0, 12600, predictedPayload())},
         true,
         true,
         0},
        {"key frame, then its continuation without PTS",
         {makeMpeg1Pes(0xE0, 9000, keyFramePayload()),
          makeMpeg1Pes(0xE0, std::nullopt, Bytes(60, 0x55))},
         true,
         true,
         0},
        {"P picture, then the key frame",
         {makeMpeg1Pes(0xE0, 9000, predictedPayload()),
          makeMpeg1Pes(0xE0, 12600, keyFramePayload())},
         true,
         true,
         3600 * 1000 / 9},
        {"key frame after a P picture in one packet",
         {makeMpeg1Pes(0xE0, 9000, predictedThenKeyFramePayload())},
         true,
         true,
         0},
        {"P pictures only",
         {makeMpeg1Pes(0xE0, 9000, predictedPayload()),
          makeMpeg1Pes(0xE0, 12600, predictedPayload())},
         false,
         true,
         3600 * 1000 / 9},
    };
    for (const Case& c : cases) {
        PackStream s;
        s.add(makePack(1000, c.packets));
        s.add(makePack(2000, {makeMpeg1Pes(0xC0, 9000, Bytes(20, 0x11))}));
        Mpeg1PackIndexer indexer;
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

// The bytes of the pack left open come again with the next call: the key
// frames come out as from one call over the whole stream, however it is cut
// into calls.
TEST(Mpeg1PackIndexerTest, OpenPackHandedBackGivesTheSameKeyFrames) {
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
    for (uint64_t i = 0; i < 24; ++i) {
        s.add(makePack(1000 * (i + 1), {makeMpeg1Pes(0xE0, 9000 + 3600 * i, payloads[i % 4]),
                                        makeMpeg1Pes(0xC0, 9000, Bytes(40, 0x22))}));
    }
    std::vector<bool> whole;
    {
        Mpeg1PackIndexer indexer;
        indexer.setWantVideoInfo(true);
        PackRecordList list;
        std::unique_ptr<uint8_t[]> copy;
        indexCopy(indexer, s.bytes, &list, true, copy);
        for (const PackRecord& r : list) {
            whole.push_back(r.keyFrame);
        }
    }
    ASSERT_EQ(whole.size(), 24u);
    for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(whole[i], i % 4 == 0 || i % 4 == 3) << "pack " << i;
    }
    // Every cut: some fall right after a packet that begins a key frame.
    for (size_t piece = 17; piece < 400; ++piece) {
        Mpeg1PackIndexer indexer;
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

TEST(Mpeg1PackIndexerTest, FirstVideoPtsKeepsOneOriginAcrossCalls) {
    Mpeg1PackIndexer indexer;
    indexer.setWantVideoInfo(true);
    std::unique_ptr<uint8_t[]> copy;
    PackRecordList first;
    indexCopy(indexer, makePack(100, {makeMpeg1Pes(0xE0, 45000, keyFramePayload())}), &first, true,
              copy);
    PackRecordList second;
    indexCopy(indexer, makePack(200, {makeMpeg1Pes(0xE0, 90000, keyFramePayload())}), &second, true,
              copy);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].videoTime, 45000 * 1000 / 9);
}

TEST(Mpeg1PackIndexerTest, InvalidPesHeaderIsSteppedOverByItsLength) {
    // A video packet whose header byte 0x80 is not valid MPEG-1 syntax; its
    // payload holds what looks like a pack header.
    Bytes bad{0x00, 0x00, 0x01, 0xE0, 0, 0, 0x80};
    append(bad, makeMpeg1PackHeader(7777));
    append(bad, Bytes(20, 0x00));
    test::setPesPacketLength(bad);
    PackStream s;
    s.add(makePack(1000, {bad}));
    s.add(makePack(2000, {makeMpeg1Pes(0xC0, 9000, Bytes(20, 0x11))}));
    Mpeg1PackIndexer indexer;
    PackRecordList list;
    std::unique_ptr<uint8_t[]> copy;
    indexCopy(indexer, s.bytes, &list, true, copy);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].scr, 1000u);
    EXPECT_EQ(list[1].scr, 2000u);
}

TEST(Mpeg1PackIndexerTest, WithoutListRecordsAreDropped) {
    const PackStream s = twoPacksAndAHalf();
    Mpeg1PackIndexer indexer;
    std::unique_ptr<uint8_t[]> copy;
    EXPECT_EQ(indexCopy(indexer, s.bytes, nullptr, false, copy),
              static_cast<int32_t>(s.packOffsets[2]));
}

TEST(Mpeg1PackIndexerTest, EmptyAndTinyBuffers) {
    Mpeg1PackIndexer indexer;
    PackRecordList list;
    EXPECT_EQ(indexer.indexPacks(nullptr, 100, &list, true), 0);
    const Bytes pack = makeMpeg1PackHeader(5);
    auto copy = test::exactCopy(pack);
    EXPECT_EQ(indexer.indexPacks(copy.get(), 0, &list, true), 0);
    EXPECT_EQ(indexer.indexPacks(copy.get(), 12, &list, false), 0);
    EXPECT_TRUE(list.empty());
}

TEST(Mpeg1PackIndexerTest, RandomBytesStayInsideTheBuffer) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        const Bytes bytes = test::randomPackBytes(rng);
        Mpeg1PackIndexer indexer;
        indexer.setWantVideoInfo(true);
        PackRecordList list;
        std::unique_ptr<uint8_t[]> copy;
        const bool final = (round & 1) != 0;
        const int32_t done = indexCopy(indexer, bytes, &list, final, copy);
        ASSERT_GE(done, 0);
        ASSERT_LE(done, static_cast<int32_t>(bytes.size()));
        for (const PackRecord& r : list) {
            ASSERT_GE(r.packStart, copy.get());
            ASSERT_LE(r.packOffset + uint64_t{r.packLength}, bytes.size());
            ASSERT_EQ(r.packStart, copy.get() + r.packOffset);
        }
    }
}

}  // namespace
}  // namespace mediainspect
