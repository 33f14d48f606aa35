// HEVC in transport streams (stream type 0x24): the program tables list it
// as video only with the extended detection, and the video reader describes
// it from its parameter sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/hevc_test_writer.h"
#include "source/elementary_stream_describers.h"
#include "support/bytes.h"
#include "support/memory_source.h"
#include "support/ts_builders.h"
#include "ts/program_tables.h"
#include "ts/ts_demuxer.h"
#include "ts/ts_elementary_streams.h"

namespace mediainspect {
namespace {

using test::Bytes;
using DescriptionPtr = std::unique_ptr<StreamDescription>;

constexpr uint32_t kVideoPid = 0x1011;
constexpr uint16_t kPmtPid = 0x1000;

TEST(TsHevcTablesTest, StreamType0x24IsVideoOnlyWithTheExtendedDetection) {
    const Bytes pmt = test::packetizeSection(
        kPmtPid, test::makePmtSection({{0x24, 0x1011, {}}, {0x0F, 0x1100, {}}}))[0];
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended);
        TsProgramTables tables;
        tables.setExtendedDetection(extended);
        const Bytes pat = test::makePatSection({{1, kPmtPid}});
        ASSERT_TRUE(tables.parsePat(pat.data(), test::size32(pat)));
        const auto copy = test::exactCopy(pmt);
        ASSERT_TRUE(tables.parsePmtPacket(0, copy.get(), nullptr));
        const TsProgram& program = tables.program(0);
        ASSERT_EQ(program.streamCount, 2);
        EXPECT_EQ(program.streams[0].streamType, 0x24);
        EXPECT_EQ(program.streams[0].isVideo, extended ? 1 : 0);
        EXPECT_EQ(program.streams[0].isAudio, 0);
        EXPECT_EQ(program.videoCount, extended ? 1 : 0);
        EXPECT_EQ(program.streams[1].isAudio, 1);
    }
    // The stream type alone is not video to the plain rules.
    EXPECT_FALSE(isVideoStreamType(kTsStreamTypeHevc));
}

// An HEVC access unit behind a PES header, spread over packets and followed
// by filler so that the reader holds enough bytes to decode.
std::vector<Bytes> hevcPackets(const std::vector<std::vector<uint8_t>>& units) {
    Bytes es = test::annexB(units);
    es.resize(es.size() + 2000, 0x5A);
    return test::packetizePayload(kVideoPid, test::makeTsPesPacket(0xE0, 900000, es));
}

DescriptionPtr feed(const std::vector<Bytes>& packets, int32_t streamType) {
    auto streams = std::make_unique<TsElementaryStreams>();
    for (const Bytes& packet : packets) {
        const auto copy = test::exactCopy(packet);
        StreamDescription* d = streams->readVideoPacket(copy.get(), streamType);
        if (d != nullptr) {
            return DescriptionPtr(d);
        }
    }
    return nullptr;
}

TEST(TsHevcReaderTest, DescribesTheStreamFromItsParameterSets) {
    test::HevcVpsDesc vps;
    vps.timing = {{1, 50}};
    test::HevcSpsDesc sps;
    sps.ptl.profileIdc = 2;
    sps.width = 1920;
    sps.height = 1088;
    sps.conformanceWindow = std::vector<uint32_t>{0, 0, 0, 4};
    sps.bitDepthLumaMinus8 = 2;
    sps.bitDepthChromaMinus8 = 2;
    const std::vector<uint8_t> vpsNal = test::makeHevcVps(vps);
    const std::vector<uint8_t> spsNal = test::makeHevcSps(sps);
    const std::vector<uint8_t> ppsNal = test::makeHevcPps(test::HevcPpsDesc{});
    const auto packets = hevcPackets({{0x46, 0x01, 0x50},
                                      vpsNal,
                                      spsNal,
                                      ppsNal,
                                      test::makeHevcSei({{5, std::vector<uint8_t>(100, 1)}}),
                                      test::makeHevcSlice(19, true)});
    const DescriptionPtr d = feed(packets, kTsStreamTypeHevc);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, kStreamVideo);
    EXPECT_EQ(d->codec, kCodecHevc);
    EXPECT_EQ(d->streamId, kVideoPid);
    EXPECT_EQ(d->video.width, 1920);
    EXPECT_EQ(d->video.height, 1080);
    EXPECT_EQ(d->video.profile, 2);
    EXPECT_EQ(d->video.level, 90);
    EXPECT_DOUBLE_EQ(d->video.frameRate, 50.0);  // the VPS timing
    EXPECT_EQ(d->video.progressive, 1);
    EXPECT_EQ(d->video.aspectX, 16);
    EXPECT_EQ(d->video.aspectY, 9);
    // The configuration: VPS and SPS, then the PPS, behind 00 00 00 01.
    ASSERT_EQ(d->video.sequenceConfigLength,
              static_cast<int32_t>(8 + vpsNal.size() + spsNal.size()));
    EXPECT_EQ(std::memcmp(d->video.sequenceConfig + 4, vpsNal.data(), vpsNal.size()), 0);
    EXPECT_EQ(
        std::memcmp(d->video.sequenceConfig + 8 + vpsNal.size(), spsNal.data(), spsNal.size()), 0);
    ASSERT_EQ(d->video.pictureConfigLength, static_cast<int32_t>(4 + ppsNal.size()));
    EXPECT_EQ(std::memcmp(d->video.pictureConfig + 4, ppsNal.data(), ppsNal.size()), 0);
}

TEST(TsHevcReaderTest, NoDescriptionWithoutDecodableParameterSets) {
    const std::vector<uint8_t> vps = test::makeHevcVps(test::HevcVpsDesc{});
    const std::vector<uint8_t> sps = test::makeHevcSps(test::HevcSpsDesc{});
    const std::vector<uint8_t> pps = test::makeHevcPps(test::HevcPpsDesc{});
    test::HevcSpsDesc badDesc;
    badDesc.bitDepthLumaMinus8 = 12;
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> units;
    };
    const Case cases[] = {
        {"no PPS before the slice", {vps, sps, test::makeHevcSlice(19, true), pps}},
        {"SPS that does not decode", {vps, test::makeHevcSps(badDesc), pps}},
        {"slices only", {test::makeHevcSlice(19, true), test::makeHevcSlice(1, true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feed(hevcPackets(c.units), kTsStreamTypeHevc), nullptr);
    }
    // The same bytes are no H.264 stream.
    EXPECT_EQ(feed(hevcPackets({vps, sps, pps, test::makeHevcSlice(19, true)}), 0x1B), nullptr);
}

// A transport stream of one program with an HEVC stream: PAT, PMT, then the
// PES packets of the access units given (one per picture).
Bytes hevcTransport(const std::vector<std::vector<std::vector<uint8_t>>>& pictures) {
    std::vector<Bytes> packets = test::packetizeSection(0, test::makePatSection({{1, kPmtPid}}));
    for (const Bytes& p :
         test::packetizeSection(kPmtPid, test::makePmtSection({{0x24, kVideoPid, {}}}))) {
        packets.push_back(p);
    }
    uint64_t pts = 180000;  // 2 s
    uint8_t continuity = 0;
    for (const auto& units : pictures) {
        const Bytes pes = test::makeTsPesPacket(0xE0, pts, test::annexB(units));
        for (const Bytes& p : test::packetizePayload(kVideoPid, pes, true, continuity)) {
            packets.push_back(p);
            continuity = static_cast<uint8_t>((continuity + 1) & 0x0F);
        }
        pts += 3600;
    }
    Bytes out;
    for (const Bytes& p : packets) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(TsHevcDemuxerTest, KeyFrameBehindLongSeiMessages) {
    const std::vector<uint8_t> vps = test::makeHevcVps(test::HevcVpsDesc{});
    test::HevcSpsDesc spsDesc;
    spsDesc.vui = test::HevcVuiDesc{};
    spsDesc.vui->timing = {{1, 25}};
    const std::vector<uint8_t> sps = test::makeHevcSps(spsDesc);
    const std::vector<uint8_t> pps = test::makeHevcPps(test::HevcPpsDesc{});
    // An encoder's information message of 5000 bytes before the IDR slice.
    const std::vector<uint8_t> info = test::makeHevcSei({{5, std::vector<uint8_t>(5000, 0x41)}});
    const std::vector<uint8_t> idr = test::makeHevcSlice(19, true);
    const std::vector<uint8_t> trail = test::makeHevcSlice(1, true);
    struct Case {
        const char* name;
        std::vector<std::vector<std::vector<uint8_t>>> pictures;
        bool found;
        int64_t time;
    };
    const Case cases[] = {
        {"first picture", {{vps, sps, pps, info, idr}, {trail}, {trail}}, true, 20000000},
        {"third picture",
         {{vps, sps, pps, trail}, {trail}, {vps, sps, pps, info, idr}, {trail}},
         true,
         20000000 + 2 * 400000},
        {"the last PES packet of the file", {{vps, sps, pps, trail}, {info, idr}}, true, 20400000},
        {"none", {{vps, sps, pps, info, trail}, {info, trail}}, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = hevcTransport(c.pictures);
        TsDemuxer demuxer;
        demuxer.setExtendedDetection(true);
        demuxer.selectStreams(static_cast<int32_t>(kVideoPid), 0, 0, 0);
        test::MemorySource source(file);
        StreamList list;
        ASSERT_EQ(demuxer.enumerateStreams(source, &list, 0), 1);
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(list.at(0)->codec, kCodecHevc);
        int64_t time = -1;
        EXPECT_EQ(demuxer.keyFrameTime(&source, 0, 0, time), c.found);
        if (c.found) {
            EXPECT_EQ(time, c.time);
        }
    }
    // Without the extended detection the stream is not selected.
    TsDemuxer plain;
    plain.selectStreams(static_cast<int32_t>(kVideoPid), 0, 0, 0);
    const Bytes file = hevcTransport({{vps, sps, pps, info, idr}});
    test::MemorySource source(file);
    StreamList list;
    ASSERT_EQ(plain.enumerateStreams(source, &list, 0), 1);
    EXPECT_EQ(list.count(), 0);
}

TEST(TsHevcDemuxerTest, VideoHeadGivesTheElementaryStreamForTheFieldOrder) {
    test::HevcSpsDesc spsDesc;
    spsDesc.vui = test::HevcVuiDesc{};
    spsDesc.vui->fieldSeq = true;
    spsDesc.vui->frameFieldInfo = true;
    const std::vector<uint8_t> vps = test::makeHevcVps(test::HevcVpsDesc{});
    const std::vector<uint8_t> sps = test::makeHevcSps(spsDesc);
    const std::vector<uint8_t> pps = test::makeHevcPps(test::HevcPpsDesc{});
    const std::vector<uint8_t> info = test::makeHevcSei({{5, std::vector<uint8_t>(3000, 0x41)}});
    const std::vector<uint8_t> bottom = test::makeHevcSei({{1, test::picTimingPayload(2)}});
    const std::vector<uint8_t> top = test::makeHevcSei({{1, test::picTimingPayload(1)}});
    const Bytes file = hevcTransport({{vps, sps, pps, info, bottom, test::makeHevcSlice(19, true)},
                                      {top, test::makeHevcSlice(1, true)}});
    TsDemuxer demuxer;
    demuxer.setExtendedDetection(true);
    demuxer.selectStreams(static_cast<int32_t>(kVideoPid), 0, 0, 0);
    test::MemorySource source(file);
    StreamList list;
    ASSERT_EQ(demuxer.enumerateStreams(source, &list, 0), 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0)->video.progressive, 0);
    std::vector<uint8_t> head(64 * 1024);
    source.seekTo(0);
    const uint32_t length =
        demuxer.videoHead(&source, head.data(), static_cast<uint32_t>(head.size()));
    // The PES payloads in one piece: the units as they were written.
    const Bytes expected = test::annexB({vps, sps, pps, info, bottom});
    ASSERT_GE(length, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), head.begin()));
    EXPECT_EQ(hevcElementaryStreamFieldOrder(head.data(), length), 2);
    // A small capacity is kept to.
    source.seekTo(0);
    EXPECT_EQ(demuxer.videoHead(&source, head.data(), 10), 10U);
    // Without a description there is nothing to give.
    TsDemuxer tablesOnly;
    source.seekTo(0);
    EXPECT_EQ(tablesOnly.videoHead(&source, head.data(), 100), 0U);
}

}  // namespace
}  // namespace mediainspect
