// Transport130Demuxer: packet alignment, the channel map, packet counts,
// channel selection, PES times, ratings, the clock, the decoded headers,
// partial and truncated packets; and the generated 130-byte corpus files.
#include "mpeg/transport130_demuxer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "source/container_detection.h"
#include "support/bytes.h"
#include "support/corpus.h"
#include "support/memory_source.h"
#include "support/transport130_builders.h"

namespace mediainspect {
namespace {

using test::Bytes;
using test::PmtStream;
using test::T130Stream;

// These ids tie the packets a test writes to the entries of the channel map it sends. The numbers
// carry no type: one test maps kAudio as AC-3 and kAc3 as MPEG audio, so the stream type in the
// map decides how a channel is read.
constexpr uint16_t kVideo = 0x120;
constexpr uint16_t kAudio = 0x121;
constexpr uint16_t kAc3 = 0x122;

// MPEG-1 Layer II, 48 kHz, 192 kbit/s, stereo.
const Bytes kMpegAudioFrame = {0xFF, 0xFD, 0xA4, 0x00, 0x11, 0x22, 0x33, 0x44};
// AC-3, 48 kHz, 192 kbit/s (frmsizecod 20), bsid 8, acmod 2 (2/0), no LFE.
const Bytes kAc3Frame = {0x0B, 0x77, 0x12, 0x34, 0x14, 0x40, 0x40, 0x00, 0x00, 0x00};

// Order matters here. kVideo is entry 0, kAudio entry 1 and kAc3 entry 2, so kAudio becomes the
// default audio channel and tests that want AC-3 must select it. programInfo carries section-level
// descriptors, which the rating tests use.
Bytes standardMap(const Bytes& programInfo = {}) {
    return test::makeT130ChannelMap({{0x02, kVideo, {}},
                                     {0x03, kAudio, test::makeLanguageDescriptor("eng")},
                                     {0x81, kAc3, test::makeLanguageDescriptor("spa")}},
                                    programInfo);
}

// A video PES starting with an MPEG-2 sequence header and its extension.
Bytes videoPesWithSequence(uint64_t pts, uint8_t aspectCode = 2) {
    // Frame rate code 3 means 25 frames per second in MPEG-2, which is why the tests expect a
    // frame period of 400000 units of 100 ns and 3600 ticks of the 90 kHz clock.
    return test::makeT130VideoPes(pts, test::makeT130SequenceHeader(720, 576, aspectCode, 3));
}

// Runs enumerateStreams over the bytes (through an exact-size source).
int32_t enumerate(Transport130Demuxer& demuxer, const Bytes& bytes, StreamList* list = nullptr) {
    // The return value only tells whether an aligned packet run was found: tests get 1 even when
    // no channel map was read, and 0 for flat or empty input. A null list makes the demuxer fall
    // back on the default channels of the map.
    test::MemorySource source(bytes);
    return demuxer.enumerateStreams(source, list, 0);
}

// Enough packets for the alignment test after the interesting ones.
void addFiller(T130Stream& s) {
    // Alignment needs nine packets in a row, so ten of these satisfy it however few packets
    // precede them. Id 0x300 is in none of the maps, so they add to the unmapped count and not to
    // a channel.
    s.filler(0x300, 10);
}

// --- Alignment ------------------------------------------------------------

TEST(Transport130DemuxerTest, AlignmentFindsTheFirstAlternatingRun) {
    // The packets have no sync word. The top bit of the first byte flips from one packet to the
    // next, and the offset where that pattern holds is the alignment. Offset 129 is the last
    // possible one before the pattern repeats at the next packet.
    struct Case {
        const char* name;
        size_t junk;  // bytes before the first packet
        int64_t expected;
    };
    const Case cases[] = {{"at0", 0, 0}, {"at57", 57, 57}, {"at129", 129, 129}};
    for (const Case& c : cases) {
        T130Stream s;
        // Twelve packets leave a full run of nine even when the scan has to step over the junk
        // first.
        s.filler(0x300, 12);
        // Junk whose top bits never alternate 130 bytes apart.
        Bytes bytes(c.junk, 0x00);
        test::append(bytes, s.bytes());
        const auto copy = test::exactCopy(bytes);
        EXPECT_EQ(Transport130Demuxer::findAlignment(copy.get(), test::size32(bytes)), c.expected)
            << c.name;
    }
}

// Only the first byte of the ninth packet has to be present. The smallest accepted buffer is
// therefore 8 * 130 + 1 = 1041 bytes, and one byte less gives -1.
TEST(Transport130DemuxerTest, AlignmentNeedsNinePackets) {
    T130Stream s;
    s.filler(0x300, 8);
    Bytes bytes = s.bytes();
    bytes.push_back(0x80);  // the ninth framing byte alone
    const auto copy = test::exactCopy(bytes);
    EXPECT_EQ(Transport130Demuxer::findAlignment(copy.get(), test::size32(bytes)), 0);
    EXPECT_EQ(Transport130Demuxer::findAlignment(copy.get(), test::size32(bytes) - 1), -1);
    EXPECT_EQ(Transport130Demuxer::findAlignment(nullptr, 5000), -1);

    // A constant byte fails at every offset because its top bit never flips, even though the
    // buffer is long enough for thirty packets.
    const Bytes flat(4000, 0xFF);
    EXPECT_EQ(Transport130Demuxer::findAlignment(flat.data(), test::size32(flat)), -1);
    Transport130Demuxer demuxer;
    EXPECT_EQ(enumerate(demuxer, flat), 0);
    EXPECT_EQ(enumerate(demuxer, {}), 0);
}

// If enumeration started at byte 0 it would cut packets 57 bytes too early and find no map. The
// raw types 0xC2 and 0xC1 also show that the defaults are chosen after normalising, since they
// count as MPEG-2 video and AC-3.
TEST(Transport130DemuxerTest, EnumerationReadsPacketsFromTheAlignedOffset) {
    T130Stream s;
    s.map(test::makeT130ChannelMap({{0xC2, kVideo, {}}, {0xC1, kAc3, {}}}));
    addFiller(s);
    Bytes bytes(57, 0x00);
    test::append(bytes, s.bytes());
    Transport130Demuxer demuxer;
    ASSERT_EQ(enumerate(demuxer, bytes), 1);
    EXPECT_EQ(demuxer.channelCount(), 2);
    EXPECT_EQ(demuxer.defaultVideoChannel(), kVideo);
    EXPECT_EQ(demuxer.defaultAudioChannel(), kAc3);
}

// --- Channel map ----------------------------------------------------------

TEST(Transport130DemuxerTest, StreamTypesAreNormalised) {
    struct Case {
        uint8_t raw;
        uint8_t expected;
    };
    // The 0xCx values are a second numbering of the same codecs, for example 0xCB and 0x1B both
    // give 27. A raw type outside the two sets becomes 255, which stays in the map but is not
    // chosen as a default.
    const Case cases[] = {{0x02, 2},   {0xC2, 2},   {0x03, 3},   {0xC3, 3},
                          {0x0F, 15},  {0xCF, 15},  {0x1B, 27},  {0xCB, 27},
                          {0x80, 128}, {0xC0, 128}, {0x81, 129}, {0xC1, 129},
                          {0x01, 255}, {0x04, 255}, {0x06, 255}, {0x00, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(normaliseTransport130StreamType(c.raw), c.expected) << int{c.raw};
    }
}

// Two index bases meet here: channelAt counts from 0 over the whole map, while videoChannelAt and
// audioChannelAt count from 1 within their kind and return 0 when out of range. Mixing them up
// gives a neighbouring channel, not an error.
TEST(Transport130DemuxerTest, ChannelMapGivesChannelsDefaultsAndLanguages) {
    T130Stream s;
    s.map(test::makeT130ChannelMap({{0x06, 0x200, {}},
                                    {0xC2, kVideo, {}},
                                    {0x1B, 0x130, {}},
                                    {0xC1, kAudio, test::makeLanguageDescriptor("eng")},
                                    {0x03, kAc3, test::makeLanguageDescriptor("fra")}}));
    addFiller(s);
    Transport130Demuxer demuxer;
    ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
    ASSERT_EQ(demuxer.channelCount(), 5);
    EXPECT_EQ(demuxer.defaultVideoChannel(), kVideo);
    // The default is the first entry with a known audio type. Channel 0x200 comes earlier in the
    // map and is audioChannelAt(1), but its type 0x06 normalises to 255, so it is passed over.
    EXPECT_EQ(demuxer.defaultAudioChannel(), kAudio);
    EXPECT_EQ(demuxer.videoChannelCount(), 2);
    EXPECT_EQ(demuxer.audioChannelCount(), 3);  // every entry without isVideo
    EXPECT_EQ(demuxer.videoChannelAt(1), kVideo);
    EXPECT_EQ(demuxer.videoChannelAt(2), 0x130);
    EXPECT_EQ(demuxer.videoChannelAt(3), 0);
    EXPECT_EQ(demuxer.videoChannelAt(0), 0);
    EXPECT_EQ(demuxer.audioChannelAt(1), 0x200);
    EXPECT_EQ(demuxer.audioChannelAt(2), kAudio);
    EXPECT_EQ(demuxer.audioChannelAt(3), kAc3);
    EXPECT_EQ(demuxer.audioChannelAt(4), 0);
    EXPECT_EQ(demuxer.audioChannelAt(-1), 0);

    const ChannelEntry* audio = demuxer.channelAt(3);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->streamType, kTransport130TypeAc3);
    EXPECT_EQ(audio->isVideo, 0);
    EXPECT_EQ(audio->language, static_cast<int32_t>(0x656E6700));  // "eng" << 8
    EXPECT_EQ(demuxer.channelAt(4)->language, static_cast<int32_t>(0x66726100));
    EXPECT_EQ(demuxer.channelAt(1)->isVideo, 1);
    EXPECT_EQ(demuxer.channelAt(5), nullptr);

    int32_t count = 0;
    int32_t videoIndex = 0;
    int32_t audioIndex = 0;
    // The indexes are zero-based positions in the map. Until a channel is selected they follow the
    // defaults, here entries 1 and 3.
    demuxer.channelIndexes(count, videoIndex, audioIndex);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(videoIndex, 1);
    EXPECT_EQ(audioIndex, 3);
    // An id that the map does not hold is kept as the selection but has no position, so the index
    // becomes -1 and does not fall back to the default.
    demuxer.selectAudioChannel(0x999);
    demuxer.channelIndexes(count, videoIndex, audioIndex);
    EXPECT_EQ(audioIndex, -1);
}

TEST(Transport130DemuxerTest, ChannelMapAcrossPackets) {
    // Long language descriptors push the section past one packet.
    std::vector<PmtStream> streams;
    for (uint16_t i = 0; i < 12; ++i) {
        streams.push_back({0x03, static_cast<uint16_t>(0x140 + i),
                           test::concat({test::makeLanguageDescriptor("deu"),
                                         test::makeDescriptor(0x52, Bytes(8, 0xAA))})});
    }
    const Bytes section = test::makeT130ChannelMap(streams);
    // A packet carries 127 payload bytes and the first map packet spends one on the pointer, so
    // 126 is the most that fits in one packet. The upper bound of 390 is the longest section the
    // demuxer keeps. Both checks make sure the test really exercises joining packets.
    ASSERT_GT(section.size(), 126U);
    ASSERT_LE(section.size(), 390U);
    T130Stream s;
    s.map(section);
    addFiller(s);
    Transport130Demuxer demuxer;
    ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
    EXPECT_EQ(demuxer.channelCount(), 12);
    // The last entry proves that the final continuation was joined at the right place: index 12
    // counted from 1 is 0x140 + 11 = 0x14B.
    EXPECT_EQ(demuxer.audioChannelAt(12), 0x14B);
    EXPECT_EQ(demuxer.channelAt(11)->language, static_cast<int32_t>(0x64657500));
}

TEST(Transport130DemuxerTest, ChannelMapPacketsThatAreNotReadOrDropped) {
    const Bytes section = standardMap();
    // The leading zero is the pointer field, saying that the section starts right after it.
    // Continuation packets carry no such byte, which is why the last case below sends the bare
    // section.
    Bytes payload{0x00};
    test::append(payload, section);
    struct Case {
        const char* name;
        test::T130Header header;
        Bytes payload;
    };
    Bytes farPointer = payload;
    // 114 is the largest pointer that is accepted, so 115 is the first value that makes the
    // demuxer ignore the packet.
    farPointer[0] = 115;
    // Header fields are, in order, channel id, unit start, payload flag, designator and bit 4. The
    // map travels on channel 1. The first two cases change one flag of an otherwise valid packet,
    // so the flag alone must explain why no map appears.
    const Case cases[] = {
        {"no payload flag", {1, true, false, 1}, payload},
        {"bit 4 set", {1, true, true, 1, true}, payload},
        {"pointer above 114", {1, true, true, 1}, farPointer},
        {"continuation without a start", {1, false, true, 1}, section},
    };
    for (const Case& c : cases) {
        T130Stream s;
        s.packet(c.header, c.payload);
        addFiller(s);
        Transport130Demuxer demuxer;
        // Enumeration still succeeds because the packets are aligned. A missing map shows up only
        // as zero channels and defaults of -1.
        ASSERT_EQ(enumerate(demuxer, s.bytes()), 1) << c.name;
        EXPECT_EQ(demuxer.channelCount(), 0) << c.name;
        EXPECT_EQ(demuxer.defaultVideoChannel(), -1) << c.name;
    }

    // A section longer than 390 bytes is dropped; the next map is read.
    std::vector<PmtStream> streams;
    for (uint16_t i = 0; i < 40; ++i) {
        streams.push_back({0x03, static_cast<uint16_t>(0x140 + i), Bytes(6, 0)});
    }
    const Bytes tooLong = test::makeT130ChannelMap(streams);
    ASSERT_GT(tooLong.size(), 390U);
    T130Stream s;
    // The overlong section comes first on purpose. If its partial bytes were left in the buffer,
    // the next start packet would be joined to them and the three entries would not be read.
    s.map(tooLong);
    s.map(section);
    addFiller(s);
    Transport130Demuxer demuxer;
    ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
    EXPECT_EQ(demuxer.channelCount(), 3);
}

// --- Packet counts ----------------------------------------------------------

TEST(Transport130DemuxerTest, PacketsAreCountedPerChannel) {
    T130Stream s;
    // These two packets arrive when no map is known. Reading the map starts all counts afresh, so
    // they must not show up in the total checked below.
    s.filler(0x555, 2);  // before the map: the first free slot
    s.map(standardMap());
    s.filler(kVideo, 4);
    s.filler(kAc3, 3);
    s.filler(0x555, 6);
    s.filler(0x556, 1);
    Transport130Demuxer demuxer;
    ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
    ASSERT_EQ(demuxer.channelCount(), 3);
    EXPECT_EQ(demuxer.channelAt(0)->packetCount, 4);
    EXPECT_EQ(demuxer.channelAt(1)->packetCount, 0);
    EXPECT_EQ(demuxer.channelAt(2)->packetCount, 3);
    // Six packets of 0x555 and one of 0x556 share a single counter, since ids outside the map are
    // not told apart.
    EXPECT_EQ(demuxer.unmappedPacketCount(), 7);  // the map cleared the two before it

    // A reset clears the counters but keeps the map, so the channel entries remain usable without
    // reading the stream again.
    demuxer.reset();
    EXPECT_EQ(demuxer.channelAt(0)->packetCount, 0);
    EXPECT_EQ(demuxer.unmappedPacketCount(), 0);
    EXPECT_EQ(demuxer.channelCount(), 3);
}

// --- Selection and descriptions --------------------------------------------

// The map, a video PES with a sequence header, MPEG audio and AC-3 PES.
Bytes threeChannelStream() {
    // Each channel gets two PES one frame apart: 3600 ticks for video, 2160 for MPEG audio and
    // 2880 for AC-3. The first gives the minimum time and the second the maximum. MPEG audio
    // starts earliest and video last, so the expected start time depends on which audio channel is
    // selected.
    T130Stream s;
    s.map(standardMap());
    s.pes(kVideo, test::kT130VideoDesignator, videoPesWithSequence(180000), 0x00);
    s.pes(kAudio, 1, test::makeT130AudioPes(176400, kMpegAudioFrame));
    s.pes(kAc3, 1, test::makeT130PrivatePes(178200, kAc3Frame));
    // The second video PES holds only a picture start code. It moves the maximum time and must not
    // disturb the description taken from the first.
    s.pes(kVideo, test::kT130VideoDesignator, test::makeT130VideoPes(183600, {0, 0, 1, 0}), 0x00);
    s.pes(kAudio, 1, test::makeT130AudioPes(178560, kMpegAudioFrame));
    s.pes(kAc3, 1, test::makeT130PrivatePes(181080, kAc3Frame));
    addFiller(s);
    return s.bytes();
}

TEST(Transport130DemuxerTest, SelectedChannelsAreReportedAsTwoRecords) {
    Transport130Demuxer demuxer;
    // Selection has to precede enumeration, because descriptions and times are gathered only for
    // the selected channels while the packets go by.
    demuxer.selectVideoChannel(kVideo);
    demuxer.selectAudioChannel(kAc3);
    StreamList list;
    ASSERT_EQ(enumerate(demuxer, threeChannelStream(), &list), 1);
    ASSERT_EQ(list.count(), 2);
    const StreamDescription* video = list.at(0);
    const StreamDescription* audio = list.at(1);
    ASSERT_NE(video, audio);
    EXPECT_EQ(video->kind, kStreamVideo);
    EXPECT_EQ(video->codec, kCodecMpeg2Video);
    EXPECT_EQ(video->streamId, kVideo);
    EXPECT_EQ(video->video.width, 720);
    EXPECT_EQ(video->video.height, 576);
    EXPECT_EQ(video->video.aspectX, 4);
    EXPECT_EQ(video->video.aspectY, 3);
    EXPECT_DOUBLE_EQ(video->video.frameRate, 25.0);
    // Frame periods are in units of 100 ns: one frame at 25 per second is 40 ms, or 400000.
    // ticksPerFrame gives the same length on the 90 kHz clock, 90000 / 25 = 3600.
    EXPECT_EQ(video->video.frameDuration, 400000);
    EXPECT_EQ(video->video.ticksPerFrame, 3600);
    EXPECT_EQ(video->video.profile, 4);
    EXPECT_EQ(video->video.level, 8);
    EXPECT_EQ(video->video.bitRate, 6000000);
    // MPEG-2 codes the buffer size in units of 16384 bits, so the coded value 112 becomes 112 *
    // 2048 bytes.
    EXPECT_EQ(video->video.vbvBufferBytes, 112 * 2048);
    EXPECT_EQ(video->video.progressive, 0);
    // The stored configuration is the 12-byte sequence header followed by its 10-byte extension,
    // start codes included, copied unchanged from the stream.
    EXPECT_EQ(video->video.sequenceConfigLength, 22);
    EXPECT_EQ(std::memcmp(video->video.sequenceConfig,
                          test::makeT130SequenceHeader(720, 576, 2, 3).data(), 22),
              0);

    EXPECT_EQ(audio->kind, kStreamAudio);
    EXPECT_EQ(audio->codec, kCodecAc3);
    EXPECT_EQ(audio->streamId, kAc3);
    EXPECT_EQ(audio->audio.channels, 2);
    EXPECT_EQ(audio->audio.sampleRate, 48000);
    // 192 kbit/s divided by eight bits gives 24000 bytes per second.
    EXPECT_EQ(audio->audio.bytesPerSecond, 24000);
    // The detail fields depend on the codec. For AC-3 detail0 holds acmod, while for MPEG audio it
    // tells the layer, so a reader must check codec first.
    EXPECT_EQ(audio->audio.detail0, 2U);  // acmod
    EXPECT_EQ(audio->audio.detail4, 8U);  // bsid

    TimingSummary t{};
    demuxer.timeSummary(t);
    // PES times count 90 kHz ticks and the summary counts 100 ns units, hence the factor 1000 / 9.
    // Here 178200 becomes 19800000, or 1.98 s. The start is the earlier of the two first times,
    // which is the audio one.
    EXPECT_EQ(t.startTime, 178200 * 1000 / 9);
    EXPECT_EQ(t.firstVideoTime, 180000 * 1000 / 9);
    EXPECT_EQ(t.firstAudioTime, 178200 * 1000 / 9);
    // The end times are the timestamps of the last PES, without the length of the frame that
    // starts there.
    EXPECT_EQ(t.videoEnd, 183600 * 1000 / 9);
    EXPECT_EQ(t.audioEnd, 181080 * 1000 / 9);
    EXPECT_EQ(t.videoFramePeriod, 400000);
    EXPECT_EQ(t.audioFramePeriod, 320000);  // 1536 samples at 48 kHz
}

// An explicit zero or negative id switches that kind off, unlike making no selection and passing
// no list, where the defaults apply. The other kind must be reported as usual.
TEST(Transport130DemuxerTest, ChannelIdZeroOrNegativeSelectsNoChannel) {
    struct Case {
        const char* name;
        int32_t video;
        int32_t audio;
        int32_t records;
    };
    const Case cases[] = {{"both zero", 0, 0, 0},
                          {"both negative", -1, -5, 0},
                          {"video only", kVideo, 0, 1},
                          {"audio only", -1, kAudio, 1}};
    for (const Case& c : cases) {
        Transport130Demuxer demuxer;
        demuxer.selectVideoChannel(c.video);
        demuxer.selectAudioChannel(c.audio);
        StreamList list;
        ASSERT_EQ(enumerate(demuxer, threeChannelStream(), &list), 1) << c.name;
        EXPECT_EQ(list.count(), c.records) << c.name;
        TimingSummary t{};
        demuxer.timeSummary(t);
        // A kind that is not selected reports no times.
        EXPECT_EQ(t.firstVideoTime < 0, c.video <= 0) << c.name;
        EXPECT_EQ(t.videoFramePeriod, c.video > 0 ? 400000 : -1) << c.name;
        EXPECT_EQ(t.firstAudioTime < 0, c.audio <= 0) << c.name;
        EXPECT_EQ(t.audioFramePeriod, c.audio > 0 ? 240000 : -1) << c.name;
        if (c.audio > 0) {
            ASSERT_GE(list.count(), 1);
            // Video comes before audio in the list, so the audio record is the last one whether or
            // not a video record precedes it.
            const StreamDescription* a = list.at(list.count() - 1);
            EXPECT_EQ(a->codec, kCodecMpegAudio) << c.name;
            EXPECT_EQ(a->audio.sampleRate, 48000) << c.name;
            EXPECT_EQ(a->audio.detail0, 1U) << c.name;  // Layer II
        }
    }
}

// With nothing selected the demuxer takes kVideo and kAudio, the first usable entries of the map.
// The AC-3 times between 178200 and 181080 must not leak into the audio range, which ends at
// 178560.
TEST(Transport130DemuxerTest, WithoutAListTheDefaultsGiveTheTimes) {
    Transport130Demuxer demuxer;
    ASSERT_EQ(enumerate(demuxer, threeChannelStream()), 1);
    EXPECT_TRUE(demuxer.videoReady());
    EXPECT_TRUE(demuxer.audioReady());
    EXPECT_EQ(demuxer.audioDescription().codec, kCodecMpegAudio);
    EXPECT_EQ(demuxer.minimumVideoTime(), 180000);
    EXPECT_EQ(demuxer.maximumVideoTime(), 183600);
    EXPECT_EQ(demuxer.minimumAudioTime(), 176400);
    EXPECT_EQ(demuxer.maximumAudioTime(), 178560);
    TimingSummary t{};
    demuxer.timeSummary(t);
    EXPECT_EQ(t.startTime, 19600000);
    EXPECT_EQ(t.audioEnd, 19840000);
    EXPECT_EQ(t.audioFramePeriod, 240000);  // 1152 samples at 48 kHz
}

TEST(Transport130DemuxerTest, VideoThatIsNeverSetUpGivesNoRecord) {
    struct Case {
        const char* name;
        uint8_t streamType;
        Bytes firstPes;
    };
    Bytes noExtension = test::makeT130SequenceHeader(720, 576, 2, 3);
    // Twelve bytes is the sequence header alone. The group start code 00 00 01 B8 appended after
    // it tells the parser that no extension follows, so the video description is never completed.
    noExtension.resize(12);
    test::append(noExtension, {0x00, 0x00, 0x01, 0xB8, 0, 0, 0, 0});
    const Case cases[] = {
        {"H.264 channel", 0x1B, videoPesWithSequence(90000)},
        {"no sequence extension", 0x02, test::makeT130VideoPes(90000, noExtension)},
    };
    for (const Case& c : cases) {
        T130Stream s;
        // Type 0x1B counts as a video channel and can be selected, but a description is built only
        // from MPEG-2 headers. The same MPEG-2 payload is sent in that case to show that the map
        // type, not the data, decides.
        s.map(test::makeT130ChannelMap({{c.streamType, kVideo, {}}, {0x03, kAudio, {}}}));
        s.pes(kVideo, test::kT130VideoDesignator, c.firstPes, 0x00);
        s.pes(kAudio, 1, test::makeT130AudioPes(90000, kMpegAudioFrame));
        addFiller(s);
        Transport130Demuxer demuxer;
        demuxer.selectVideoChannel(kVideo);
        demuxer.selectAudioChannel(kAudio);
        StreamList list;
        ASSERT_EQ(enumerate(demuxer, s.bytes(), &list), 1) << c.name;
        EXPECT_FALSE(demuxer.videoReady()) << c.name;
        // Only the audio record: an unfilled video record would read as
        // audio of codec 0 and hide the real audio from a consumer.
        ASSERT_EQ(list.count(), 1) << c.name;
        // Consumers should find a stream by its kind. Its position is not fixed, as audio is at
        // index 0 here and at index 1 when video is set up.
        EXPECT_EQ(list.at(0)->kind, kStreamAudio) << c.name;
        EXPECT_EQ(list.at(0)->codec, kCodecMpegAudio) << c.name;
        // The video time is still known.
        EXPECT_EQ(demuxer.minimumVideoTime(), 90000) << c.name;
    }
}

TEST(Transport130DemuxerTest, AspectCodes) {
    struct Case {
        uint8_t code;
        int32_t x;
        int32_t y;
    };
    // Code 4 is the ratio 2.21 to 1, kept in whole numbers as 221 to 100. Code 5 is outside the
    // known set and falls back to 1 to 1, and the video still counts as ready.
    const Case cases[] = {{1, 1, 1}, {2, 4, 3}, {3, 16, 9}, {4, 221, 100}, {5, 1, 1}};
    for (const Case& c : cases) {
        T130Stream s;
        s.map(standardMap());
        s.pes(kVideo, test::kT130VideoDesignator, videoPesWithSequence(1000, c.code), 0x00);
        addFiller(s);
        Transport130Demuxer demuxer;
        ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
        ASSERT_TRUE(demuxer.videoReady()) << int{c.code};
        EXPECT_EQ(demuxer.videoDescription().video.aspectX, c.x) << int{c.code};
        EXPECT_EQ(demuxer.videoDescription().video.aspectY, c.y) << int{c.code};
    }
}

// --- Times -------------------------------------------------------------------

TEST(Transport130DemuxerTest, PesTimeForms) {
    // Each case sends one PES and reads the minimum time, so the result is that PES's timestamp or
    // -1 when the header form is not accepted. The edits use the MPEG-2 layout: byte 6 holds the
    // marker bits and scrambling, byte 7 the flags, and bytes 9 to 13 the PTS.
    struct Case {
        const char* name;
        bool audio;
        Bytes pes;
        int64_t expected;  // -1: no time
    };
    Bytes boundedVideo = test::makeMpeg2Pes(0xE0, 5000, {0, 0, 1, 0});
    Bytes videoWithCrc = test::makeT130VideoPes(5000, {0, 0, 1, 0});
    // This sets the CRC flag in byte 7. For video a header with that flag gives no time, although
    // its PTS bytes are unchanged.
    videoWithCrc[7] |= 0x02;
    Bytes scrambled = test::makeT130VideoPes(5000, {0, 0, 1, 0});
    scrambled[6] |= 0x20;
    Bytes badMarker = test::makeT130VideoPes(5000, {0, 0, 1, 0});
    // An MPEG-2 PES header has 10 in the top two bits of byte 6; 0x40 puts 01 there.
    badMarker[6] = 0x40;
    Bytes wrongPrefix = test::makeT130VideoPes(5000, {0, 0, 1, 0});
    // The nibble before the PTS has to agree with the flags: 0010 for a PTS alone, 0011 when a DTS
    // follows. Here the flags still announce a PTS alone, so the mismatch rejects the time.
    wrongPrefix[9] = static_cast<uint8_t>((wrongPrefix[9] & 0x0F) | 0x30);
    Bytes ptsAndDts = test::makeT130PrivatePes(7000, {});
    // Flags and prefix are changed together to the PTS and DTS form. That pair agrees, and the PTS
    // is still read from the same five bytes.
    ptsAndDts[7] = 0xC0;
    ptsAndDts[9] = static_cast<uint8_t>((ptsAndDts[9] & 0x0F) | 0x30);
    Bytes noPtsAudio = test::makeT130AudioPes(std::nullopt, kMpegAudioFrame);
    // Two values guard against narrow integers. 0x1FFFFFFFF is the largest 33-bit time, and the
    // record value 0xC0012345 has its top bit set, so passing it through a signed 32-bit type
    // would make it negative.
    const Case cases[] = {
        {"video", false, test::makeT130VideoPes(5000, {0, 0, 1, 0}), 5000},
        {"video 33-bit", false, test::makeT130VideoPes(0x1FFFFFFFFULL, {}), 0x1FFFFFFFFLL},
        {"video bounded", false, boundedVideo, -1},
        {"video with CRC", false, videoWithCrc, -1},
        {"video scrambled", false, scrambled, -1},
        {"video not MPEG-2", false, badMarker, -1},
        {"video prefix 0011 with flags 10", false, wrongPrefix, -1},
        {"time record", false, test::makeT130TimeRecord(0xC0012345U), 0xC0012345LL},
        {"audio", true, test::makeT130AudioPes(7000, kMpegAudioFrame), 7000},
        {"audio without PTS", true, noPtsAudio, -1},
        {"private", true, test::makeT130PrivatePes(7000, kAc3Frame), 7000},
        {"private PTS and DTS", true, ptsAndDts, 7000},
    };
    for (const Case& c : cases) {
        T130Stream s;
        s.map(standardMap());
        s.pes(c.audio ? kAudio : kVideo, c.audio ? 1 : test::kT130VideoDesignator, c.pes);
        addFiller(s);
        Transport130Demuxer demuxer;
        ASSERT_EQ(enumerate(demuxer, s.bytes()), 1) << c.name;
        const int64_t got = c.audio ? demuxer.minimumAudioTime() : demuxer.minimumVideoTime();
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(Transport130DemuxerTest, PesHeaderCutByThePacketEndIsCarried) {
    // The first PES fills one packet; the second starts `lead` bytes into the
    // next packet, so from lead 114 on its header (14 bytes) is completed by
    // the packet after.
    for (size_t lead = 100; lead <= 126; lead += 2) {
        // The 14 header bytes plus 113 zeros are exactly one payload, which puts the following
        // bytes at the start of the next packet.
        Bytes data = test::makeT130VideoPes(9000, Bytes(127 - 14, 0x00));
        data.insert(data.end(), lead, 0x00);
        test::append(data, test::makeT130VideoPes(12600, {0, 0, 1, 0}));
        T130Stream s;
        s.map(standardMap());
        s.pes(kVideo, test::kT130VideoDesignator, data, 0x00);
        addFiller(s);
        Transport130Demuxer demuxer;
        ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
        EXPECT_EQ(demuxer.minimumVideoTime(), 9000) << lead;
        EXPECT_EQ(demuxer.maximumVideoTime(), 12600) << lead;
    }
}

TEST(Transport130DemuxerTest, StartCodeSplitByThePacketEndIsFoundThroughTheTail) {
    // 00 00 | 01 E0 ...: the prefix straddles two packets.
    Bytes data(125, 0x11);
    // With 125 bytes of other data these two zeros end the first payload at 127 bytes. The next
    // one therefore opens with 01 E0, and no packet on its own holds a complete start code.
    data.push_back(0x00);
    data.push_back(0x00);
    Bytes rest = test::makeT130VideoPes(4500, {});
    // The two leading zeros were already written above, so they are removed here to avoid sending
    // them twice.
    rest.erase(rest.begin(), rest.begin() + 2);
    test::append(data, rest);
    T130Stream s;
    s.map(standardMap());
    s.pes(kVideo, test::kT130VideoDesignator, data, 0x00);
    addFiller(s);
    Transport130Demuxer demuxer;
    ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
    EXPECT_EQ(demuxer.minimumVideoTime(), 4500);
}

TEST(Transport130DemuxerTest, VideoContinuationNeedsDesignator6) {
    // The PES starts in a packet without the unit-start bit.
    for (const uint8_t designator : {uint8_t{6}, uint8_t{1}}) {
        T130Stream s;
        s.map(standardMap());
        s.packet({kVideo, false, true, designator}, test::makeT130VideoPes(3000, {}), 0x00);
        addFiller(s);
        Transport130Demuxer demuxer;
        ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
        EXPECT_EQ(demuxer.minimumVideoTime(), designator == 6 ? 3000 : -1) << int{designator};
    }
}

TEST(Transport130DemuxerTest, StartCodesInsideAnAudioPesAreNotTried) {
    // The frame data holds what looks like another audio PES header.
    Bytes payload = kMpegAudioFrame;
    // The embedded header is well formed and carries 99999. If the demuxer searched the body of
    // the PES, that value would become the maximum in place of 7160.
    test::append(payload, test::makeT130AudioPes(99999, {}));
    // At 400 bytes the PES runs over several packets, so the continuation packets are covered as
    // well as the first.
    payload.resize(400, 0x55);
    T130Stream s;
    s.map(standardMap());
    s.pes(kAudio, 1, test::makeT130AudioPes(5000, payload));
    s.pes(kAudio, 1, test::makeT130AudioPes(7160, kMpegAudioFrame));
    addFiller(s);
    Transport130Demuxer demuxer;
    ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
    EXPECT_EQ(demuxer.minimumAudioTime(), 5000);
    EXPECT_EQ(demuxer.maximumAudioTime(), 7160);
}

// The switch applies to video only: every accepted video time is recorded as 0, while audio keeps
// its real values. Zero is a known time, unlike -1.
TEST(Transport130DemuxerTest, IgnoredTimestampsReadAsZero) {
    Transport130Demuxer demuxer;
    demuxer.setIgnoreTimestamps(true);
    ASSERT_EQ(enumerate(demuxer, threeChannelStream()), 1);
    EXPECT_EQ(demuxer.minimumVideoTime(), 0);
    EXPECT_EQ(demuxer.maximumVideoTime(), 0);
    EXPECT_EQ(demuxer.minimumAudioTime(), 176400);
}

// The map names all three channels but none of them sends a PES, so every time must stay at the -1
// marker and not turn into a converted zero.
TEST(Transport130DemuxerTest, NoTimesGiveMinusOne) {
    T130Stream s;
    s.map(standardMap());
    addFiller(s);
    Transport130Demuxer demuxer;
    ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
    TimingSummary t{};
    demuxer.timeSummary(t);
    EXPECT_EQ(t.startTime, -1);
    EXPECT_EQ(t.firstVideoTime, -1);
    EXPECT_EQ(t.firstAudioTime, -1);
    EXPECT_EQ(t.videoEnd, -1);
    EXPECT_EQ(t.audioEnd, -1);
}

TEST(Transport130DemuxerTest, TheTailOfALargeFileIsScannedToo) {
    // 600000 bytes of packets: the last PES lies beyond the first read.
    T130Stream s;
    s.map(standardMap());
    s.pes(kVideo, test::kT130VideoDesignator, videoPesWithSequence(90000), 0x00);
    // Integer division gives 4615 packets, or 599950 bytes, between the two video PES.
    s.filler(0x300, 600000 / 130);
    s.pes(kVideo, test::kT130VideoDesignator, test::makeT130VideoPes(990000, {}), 0x00);
    addFiller(s);
    Transport130Demuxer demuxer;
    ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
    EXPECT_EQ(demuxer.minimumVideoTime(), 90000);
    // The maximum can only come from the PES after the filler, so this fails if the end of the
    // source is not read.
    EXPECT_EQ(demuxer.maximumVideoTime(), 990000);
    // Every packet is counted once, though the two reads would overlap.
    EXPECT_EQ(demuxer.unmappedPacketCount(), 600000 / 130 + 10);
}

// --- Ratings and clock ---------------------------------------------------------

TEST(Transport130DemuxerTest, ContentAdvisoryRatings) {
    const Bytes advisory =
        test::makeContentAdvisoryDescriptor({{1, {{0, 3}, {1, 2}, {12, 7}}}, {2, {{9, 5}}}});
    T130Stream s;
    s.map(standardMap(advisory));
    addFiller(s);
    Transport130Demuxer demuxer;
    EXPECT_EQ(demuxer.ratingRegionCount(), 0);
    ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
    EXPECT_EQ(demuxer.ratingRegionCount(), 2);
    // This is the number of pairs in the descriptor, so the pair with index 12 is counted although
    // its value cannot be read back.
    EXPECT_EQ(demuxer.ratingDimensionCount(1), 3);
    EXPECT_EQ(demuxer.ratingDimensionCount(2), 1);
    EXPECT_EQ(demuxer.ratingDimensionCount(0), -1);
    EXPECT_EQ(demuxer.ratingDimensionCount(3), -1);
    // Region and dimension both count from 1, so dimension 1 is index 0 in the descriptor. A
    // dimension without a rating reads 0, while a region or dimension out of range reads -1, as
    // with dimension 11 or region 3.
    EXPECT_EQ(demuxer.ratingValue(1, 1), 3);
    EXPECT_EQ(demuxer.ratingValue(1, 2), 2);
    EXPECT_EQ(demuxer.ratingValue(1, 3), 0);
    EXPECT_EQ(demuxer.ratingValue(2, 10), 5);
    EXPECT_EQ(demuxer.ratingValue(2, 11), -1);
    EXPECT_EQ(demuxer.ratingValue(2, 0), -1);
    EXPECT_EQ(demuxer.ratingValue(3, 1), -1);
    EXPECT_TRUE(demuxer.ratingsChanged());
    // A channel map carried in the same packets again changes nothing new.
    EXPECT_EQ(demuxer.channelCount(), 3);
}

TEST(Transport130DemuxerTest, RatingRegionCountIsAtMostFive) {
    std::vector<test::T130RatingRegion> regions;
    // Every region's value equals its own number, so a value stored under the wrong region would
    // be noticed.
    for (uint8_t r = 1; r <= 7; ++r) {
        regions.push_back({r, {{0, static_cast<uint8_t>(r)}}});
    }
    T130Stream s;
    s.map(standardMap(test::makeContentAdvisoryDescriptor(regions)));
    addFiller(s);
    Transport130Demuxer demuxer;
    ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
    EXPECT_EQ(demuxer.ratingRegionCount(), 5);
    EXPECT_EQ(demuxer.ratingValue(5, 1), 5);
    EXPECT_EQ(demuxer.ratingValue(6, 1), -1);
}

TEST(Transport130DemuxerTest, TruncatedAdvisoryKeepsWhatWasRead) {
    // Three regions signalled, the descriptor ends inside the second.
    Bytes advisory = test::makeContentAdvisoryDescriptor({{1, {{0, 4}}}, {2, {{1, 6}, {2, 7}}}}, 3);
    advisory.resize(advisory.size() - 3);
    // The length byte excludes the tag and length bytes themselves, hence the 2. It has to match
    // the shortened descriptor, or the entries that follow in the section would be read from the
    // wrong place and the channel count below would fail.
    advisory[1] = static_cast<uint8_t>(advisory.size() - 2);
    T130Stream s;
    s.map(standardMap(advisory));
    addFiller(s);
    Transport130Demuxer demuxer;
    ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
    EXPECT_EQ(demuxer.ratingRegionCount(), 2);
    EXPECT_EQ(demuxer.ratingValue(1, 1), 4);
    // Index 1 with value 6 lies before the cut and is kept. Index 2 with value 7 was cut off and
    // reads 0, like a dimension that was never rated. The third region was only announced, so the
    // region count is 2.
    EXPECT_EQ(demuxer.ratingValue(2, 2), 6);
    EXPECT_EQ(demuxer.ratingValue(2, 3), 0);
    EXPECT_EQ(demuxer.channelCount(), 3);
}

TEST(Transport130DemuxerTest, AuxiliaryClockPacket) {
    T130Stream s;
    s.map(standardMap());
    // The clock travels in a packet with designator 0 and no payload flag. 0x7D is the tag, and
    // the big-endian value 0x00015F90 at the end is 90000, one second on the 90 kHz clock.
    s.packet({kVideo, false, false, 0}, {0xC3, 0x7D, 0x00, 0x00, 0x01, 0x5F, 0x90});
    addFiller(s);
    Transport130Demuxer demuxer;
    ASSERT_EQ(enumerate(demuxer, s.bytes()), 1);
    EXPECT_TRUE(demuxer.hasClock());
    EXPECT_EQ(demuxer.clockValue(), 90000U);
    // Unlike the channel map, the clock does not survive a reset.
    demuxer.reset();
    EXPECT_FALSE(demuxer.hasClock());

    // Another tag, or a designator other than 0: no clock.
    for (const auto& [designator, tag] : {std::pair{0, 0x7C}, std::pair{1, 0x7D}}) {
        T130Stream t;
        t.packet({kVideo, false, false, static_cast<uint8_t>(designator)},
                 {0xC3, static_cast<uint8_t>(tag), 0x00, 0x00, 0x01, 0x5F, 0x90});
        addFiller(t);
        Transport130Demuxer other;
        ASSERT_EQ(enumerate(other, t.bytes()), 1);
        EXPECT_FALSE(other.hasClock()) << designator << " " << tag;
    }
}

// --- Feed and truncated input ------------------------------------------------

TEST(Transport130DemuxerTest, FeedKeepsPartialPackets) {
    const Bytes bytes = threeChannelStream();
    // The sizes cover single bytes, one byte either side of a packet, an exact packet and several
    // packets at once. Each must give the same result as reading the stream whole.
    for (const uint32_t step : {1U, 7U, 129U, 130U, 131U, 1000U}) {
        Transport130Demuxer demuxer;
        for (size_t pos = 0; pos < bytes.size(); pos += step) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(step, bytes.size() - pos));
            // Every piece gets its own buffer of exactly n bytes that is gone on the next pass, so
            // the demuxer has to copy an unfinished packet and cannot keep a pointer to it.
            const auto piece = test::exactCopy(bytes.data() + pos, n);
            uint32_t consumed = 0;
            ASSERT_TRUE(demuxer.feed(piece.get(), n, &consumed));
            // The whole piece is reported as consumed even when it ends inside a packet. The
            // caller must not send those bytes again.
            EXPECT_EQ(consumed, n);
        }
        EXPECT_EQ(demuxer.channelCount(), 3) << step;
        EXPECT_EQ(demuxer.minimumVideoTime(), 180000) << step;
        EXPECT_EQ(demuxer.maximumAudioTime(), 178560) << step;
        EXPECT_TRUE(demuxer.videoReady()) << step;
        EXPECT_TRUE(demuxer.audioReady()) << step;
    }
    Transport130Demuxer demuxer;
    // A null buffer is refused only when a length comes with it. The consumed pointer is optional.
    EXPECT_FALSE(demuxer.feed(nullptr, 10, nullptr));
    EXPECT_TRUE(demuxer.feed(nullptr, 0, nullptr));
}

TEST(Transport130DemuxerTest, TruncatedInputIsReadToItsEnd) {
    const Bytes bytes = threeChannelStream();
    // Cuts inside every packet of the interesting part: no read past the
    // end (the source holds exactly the bytes), no time from a cut header.
    for (size_t cut = 1100; cut < bytes.size(); cut += 37) {
        const Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        Transport130Demuxer demuxer;
        demuxer.selectVideoChannel(kVideo);
        demuxer.selectAudioChannel(kAudio);
        StreamList list;
        const int32_t result = enumerate(demuxer, part, &list);
        EXPECT_TRUE(result == 0 || result == 1) << cut;
        if (result == 1 && demuxer.maximumVideoTime() >= 0) {
            EXPECT_TRUE(demuxer.maximumVideoTime() == 180000 ||
                        demuxer.maximumVideoTime() == 183600)
                << cut;
        }
    }
}

// --- The generated corpus files --------------------------------------------------

// make_transport130.py: the times it writes (90 kHz).
constexpr int64_t kFileVideoStart = 900000;
// Both audio tracks begin before the first picture at 900000: MPEG audio by 3600 ticks (40 ms) and
// AC-3 by 1800 ticks (20 ms). The start time of the file is therefore the audio start for either
// choice.
constexpr int64_t kFileMpegAudioStart = 896400;
constexpr int64_t kFileAc3Start = 898200;

// The picture count does not appear in any record. It is used to work out the expected end times
// from the 25 frames per second rate.
struct FileCase {
    const char* file;
    int32_t width;
    int32_t height;
    int32_t pictures;
};

const FileCase kFiles[] = {
    {"transport130_sd.dss", 720, 576, 25},
    {"transport130_hd.dss", 1920, 1080, 13},
};

// Without a sync word the content gives too little to identify the format, so the caller has to
// ask for it with hint 13. No hint and the neighbouring value 12 must both leave the file unknown.
TEST(Transport130DemuxerCorpusTest, DetectedOnlyWithHint13) {
    for (const FileCase& c : kFiles) {
        Bytes bytes = test::readFileBytes(test::corpusPath(c.file));
        if (bytes.empty()) {
            // The skip leaves the whole test function, so a missing first file also means the
            // second one is not checked.
            GTEST_SKIP() << "corpus file missing: " << c.file;
        }
        test::MemorySource source(bytes);
        EXPECT_EQ(detectContainer(&source, 13), kContainerTransport130) << c.file;
        EXPECT_EQ(detectContainer(&source, 0), kContainerUnknown) << c.file;
        EXPECT_EQ(detectContainer(&source, 12), kContainerUnknown) << c.file;
    }
}

TEST(Transport130DemuxerCorpusTest, ChannelsDescriptionsAndTimes) {
    for (const FileCase& c : kFiles) {
        Bytes bytes = test::readFileBytes(test::corpusPath(c.file));
        if (bytes.empty()) {
            GTEST_SKIP() << "corpus file missing: " << c.file;
        }
        Transport130Demuxer channels;
        ASSERT_EQ(enumerate(channels, bytes), 1) << c.file;
        EXPECT_EQ(channels.videoChannelCount(), 1) << c.file;
        EXPECT_EQ(channels.videoChannelAt(1), kVideo) << c.file;
        EXPECT_EQ(channels.audioChannelCount(), 2) << c.file;
        EXPECT_EQ(channels.audioChannelAt(1), kAudio) << c.file;
        EXPECT_EQ(channels.audioChannelAt(2), kAc3) << c.file;
        EXPECT_EQ(channels.channelAt(1)->language, static_cast<int32_t>(0x656E6700)) << c.file;
        EXPECT_EQ(channels.ratingRegionCount(), 1) << c.file;
        EXPECT_EQ(channels.ratingValue(1, 1), 3) << c.file;
        EXPECT_EQ(channels.ratingValue(1, 2), 2) << c.file;
        EXPECT_TRUE(channels.hasClock()) << c.file;
        // The clock may run up to 7200 ticks (80 ms) ahead of the first picture. The upper bound
        // lies above the last picture of the longer file, 900000 + 24 * 3600 = 986400.
        EXPECT_GE(channels.clockValue(), 900000U - 7200U) << c.file;
        EXPECT_LT(channels.clockValue(), 1000000U) << c.file;

        for (const uint16_t audioChannel : {kAudio, kAc3}) {
            // Each audio channel gets a fresh demuxer, so the times and descriptions of the first
            // pass cannot carry over into the second.
            Transport130Demuxer demuxer;
            demuxer.selectVideoChannel(kVideo);
            demuxer.selectAudioChannel(audioChannel);
            StreamList list;
            ASSERT_EQ(enumerate(demuxer, bytes, &list), 1) << c.file;
            ASSERT_EQ(list.count(), 2) << c.file;
            const StreamDescription* v = list.at(0);
            EXPECT_EQ(v->codec, kCodecMpeg2Video) << c.file;
            EXPECT_EQ(v->video.width, c.width) << c.file;
            EXPECT_EQ(v->video.height, c.height) << c.file;
            EXPECT_DOUBLE_EQ(v->video.frameRate, 25.0) << c.file;
            const StreamDescription* a = list.at(1);
            const bool ac3 = audioChannel == kAc3;
            EXPECT_EQ(a->codec, ac3 ? kCodecAc3 : kCodecMpegAudio) << c.file;
            EXPECT_EQ(a->audio.channels, 2) << c.file;
            EXPECT_EQ(a->audio.sampleRate, 48000) << c.file;
            EXPECT_EQ(a->audio.bytesPerSecond, 24000) << c.file;

            // The audio frames run to the last picture plus one frame.
            const int64_t videoEnd = kFileVideoStart + (c.pictures - 1) * 3600;
            const int64_t audioStart = ac3 ? kFileAc3Start : kFileMpegAudioStart;
            // These are the frame lengths in 90 kHz ticks at 48 kHz: 1536 samples give 2880 and
            // 1152 samples give 2160.
            const int64_t frameTicks = ac3 ? 2880 : 2160;
            const int64_t perPes = 2 * frameTicks;
            // The division rounds up so that the last PES covers the end of the video. For 25
            // pictures with MPEG audio, 93600 ticks over 4320 per PES gives 22.
            const int64_t pesCount = (videoEnd + 3600 - audioStart + perPes - 1) / perPes;
            // The expected end is where the last PES starts, since only its timestamp is known to
            // the demuxer. In the same example that is 896400 + 21 * 4320 = 987120, and with AC-3
            // it is 898200 + 15 * 5760 = 984600.
            const int64_t audioEnd = audioStart + (pesCount - 1) * perPes;
            TimingSummary t{};
            demuxer.timeSummary(t);
            EXPECT_EQ(t.startTime, audioStart * 1000 / 9) << c.file;
            EXPECT_EQ(t.firstVideoTime, kFileVideoStart * 1000 / 9) << c.file;
            EXPECT_EQ(t.firstAudioTime, audioStart * 1000 / 9) << c.file;
            EXPECT_EQ(t.videoEnd, videoEnd * 1000 / 9) << c.file;
            EXPECT_EQ(t.audioEnd, audioEnd * 1000 / 9) << c.file;
            EXPECT_EQ(t.videoFramePeriod, 400000) << c.file;
            EXPECT_EQ(t.audioFramePeriod, ac3 ? 320000 : 240000) << c.file;
        }
    }
}

}  // namespace
}  // namespace mediainspect
