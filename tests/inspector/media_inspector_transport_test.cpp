// The MediaInspector's transport-stream and re-open operations and the
// duration and timing summary they make possible, on small files built
// here: a transport stream with one or two programs of MPEG-2 video and
// MPEG audio, a 130-byte transport with a channel map, and an MPEG-2
// program stream with two audio streams.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "inspector/media_inspector.h"
#include "mediainspect/container_type.h"
#include "platform/path_conversion.h"
#include "source/file_source.h"
#include "support/bit_writer.h"
#include "support/com_ref.h"
#include "support/corpus.h"
#include "support/ps_builders.h"
#include "support/ts_builders.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;
using test::append;
using test::Bytes;

// --- elementary streams ------------------------------------------------------------

// One coded MPEG-2 picture of 3000 bytes (the key-frame search looks at
// the first 2048 bytes of a PES packet): sequence header (ISO/IEC 13818-2
// 6.2.2.1: 352 x 288, 4:3, 25 frames per second, 4 Mbit/s), sequence
// extension of a progressive Main Profile stream (6.2.2.3), closed GOP, I
// picture header with a picture coding extension (6.2.3.1) and a slice of
// filler bytes that hold no start code.
Bytes makeMpeg2Picture() {
    Bytes out = test::startCode(0xB3);
    test::BitWriter seq;
    seq.put(352, 12);
    seq.put(288, 12);
    seq.put(2, 4);  // 4:3
    seq.put(3, 4);  // 25 Hz
    seq.put(10000, 18);
    seq.put(1, 1);
    seq.put(112, 10);
    seq.put(0, 3);
    append(out, seq.finish());

    append(out, test::startCode(0xB5));
    test::BitWriter ext;
    ext.put(1, 4);
    ext.put(0x48, 8);  // Main Profile at Main Level
    ext.put(1, 1);     // progressive_sequence
    ext.put(1, 2);     // 4:2:0
    ext.put(0, 2 + 2 + 12);
    ext.put(1, 1);
    ext.put(0, 8 + 1 + 2 + 5);
    append(out, ext.finish());

    append(out, {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40});

    append(out, test::startCode(0x00));
    test::BitWriter picture;
    picture.put(0, 10);
    picture.put(1, 3);  // I picture
    picture.put(0xFFFF, 16);
    picture.put(0, 3);
    append(out, picture.finish());

    append(out, test::startCode(0xB5));
    test::BitWriter coding;
    coding.put(8, 4);
    coding.put(0xFFFF, 16);
    coding.put(0, 2);
    coding.put(3, 2);  // frame picture
    coding.put(0, 1);
    coding.put(1, 1);
    coding.put(0, 5);
    coding.put(1, 1);
    coding.put(1, 1);  // progressive_frame
    coding.put(0, 7);
    append(out, coding.finish());

    append(out, test::startCode(0x01));
    out.resize(3000, 0x55);
    return out;
}

// One MPEG-1 Layer II frame (ISO/IEC 11172-3 2.4.1.3): 192 kbit/s, 48 kHz,
// stereo, 576 bytes, 24 ms.
Bytes makeMpegAudioFrame() {
    Bytes frame{0xFF, 0xFD, 0xA4, 0x00};
    frame.resize(576, 0x55);
    return frame;
}

// An AC-3 sync frame (ATSC A/52 5.3) behind the four-byte substream header
// of DVD private stream 1: 48 kHz, 192 kbit/s (768-byte frames), 3/2 with
// LFE.  The frame fills the payload: bytes after it would have to be the
// next frame's header.
Bytes makeAc3Payload() {
    Bytes payload{0x80, 0x01, 0x00, 0x01, 0x0B, 0x77, 0x12, 0x34, 20, 0x40, 0xE1, 0x00};
    payload.resize(4 + 768, 0x66);
    return payload;
}

constexpr uint64_t kFirstPts = 90000;  // 1 s
constexpr uint64_t kVideoStep = 3600;  // 40 ms at 25 frames per second
constexpr uint64_t kAudioStep = 2160;  // 24 ms of 48 kHz Layer II
constexpr int kFrames = 12;
constexpr int64_t kTicksTo100ns = 1000;  // x 1000 / 9

int64_t to100ns(uint64_t pts) {
    return static_cast<int64_t>(pts) * kTicksTo100ns / 9;
}

// --- transport streams ------------------------------------------------------------

struct TsProgramSpec {
    uint16_t pmtPid;
    uint16_t videoPid;
    uint16_t audioPid;
    uint8_t audioType = 0x03;  // MPEG-1 audio
    Bytes audioDescriptors = {};
};

// PAT, one PMT per program (MPEG-2 video, MPEG-1 audio), then kFrames video
// pictures and audio frames of every program, each in a PES packet with a
// PTS, in 188-byte packets; the tables again before every fourth picture.
Bytes makeTransportStream(const std::vector<TsProgramSpec>& programs) {
    std::vector<Bytes> packets;
    std::vector<test::PatEntry> pat;
    uint16_t number = 1;
    for (const TsProgramSpec& p : programs) {
        pat.push_back({number++, p.pmtPid});
    }
    auto addTables = [&] {
        for (Bytes& packet : test::packetizeSection(0, test::makePatSection(pat))) {
            packets.push_back(std::move(packet));
        }
        uint16_t programNumber = 1;
        for (const TsProgramSpec& p : programs) {
            const Bytes pmt = test::makePmtSection(
                {{0x02, p.videoPid, {}}, {p.audioType, p.audioPid, p.audioDescriptors}},
                programNumber++, p.videoPid);
            for (Bytes& packet : test::packetizeSection(p.pmtPid, pmt)) {
                packets.push_back(std::move(packet));
            }
        }
    };
    const Bytes picture = makeMpeg2Picture();
    const Bytes audio = makeMpegAudioFrame();
    std::vector<uint8_t> continuity(0x2000, 0);
    auto add = [&](uint16_t pid, const Bytes& pes) {
        for (Bytes& packet : test::packetizePayload(pid, pes, true, continuity[pid])) {
            continuity[pid] = static_cast<uint8_t>((continuity[pid] + 1) & 0x0F);
            packets.push_back(std::move(packet));
        }
    };
    for (int i = 0; i < kFrames; ++i) {
        if (i % 4 == 0) {
            addTables();
        }
        for (const TsProgramSpec& p : programs) {
            add(p.videoPid, test::makeTsPesPacket(0xE0, kFirstPts + i * kVideoStep, picture));
            add(p.audioPid, test::makeTsPesPacket(0xC0, kFirstPts + i * kAudioStep, audio));
        }
    }
    return test::makeTsUnits(packets, 0);
}

const std::vector<TsProgramSpec> kOneProgram = {{0x1000, 0x100, 0x101}};
const std::vector<TsProgramSpec> kTwoPrograms = {{0x1000, 0x100, 0x101}, {0x1100, 0x200, 0x201}};

// Packets of PID 0x100 that all start a PES packet, without any table:
// detected as a transport stream, but no program is ever found.
Bytes makeTransportStreamWithoutTables() {
    Bytes s;
    for (int i = 0; i < 40; ++i) {
        Bytes packet{0x47, 0x41, 0x00, static_cast<uint8_t>(0x10 | (i & 0xF)),
                     0x00, 0x00, 0x01, 0xE0};
        packet.resize(188, 0xFF);
        append(s, packet);
    }
    return s;
}

// --- the 130-byte transport ----------------------------------------------------

// One 130-byte packet: framing bit, unit start, payload flag, 12-bit
// channel id, header designator and 127 payload bytes (0xFF after `payload`).
Bytes make130Packet(bool framing, bool unitStart, uint16_t channel, uint8_t designator,
                    const Bytes& payload) {
    Bytes packet(130, 0xFF);
    packet[0] = static_cast<uint8_t>((framing ? 0x80 : 0) | (unitStart ? 0x40 : 0) | 0x20 |
                                     ((channel >> 8) & 0x0F));
    packet[1] = static_cast<uint8_t>(channel);
    packet[2] = designator & 0x0F;
    for (size_t i = 0; i < payload.size() && 3 + i < packet.size(); ++i) {
        packet[3 + i] = payload[i];
    }
    return packet;
}

constexpr uint16_t kVideoChannel = 0x120;
constexpr uint16_t kMpegAudioChannel = 0x121;
constexpr uint16_t kAc3AudioChannel = 0x122;

// A channel map on channel 1 (laid out as a program map section) listing
// MPEG-2 video (0xC2), MPEG audio (0x03) and AC-3 (0x81); then video PES
// headers with a PTS on the video channel and MPEG audio PES packets on the
// audio channel, the framing bit alternating from packet to packet.
Bytes makeTransport130() {
    std::vector<Bytes> packets;
    Bytes map{0x00};  // pointer_field
    append(map, test::makePmtSection({{0xC2, kVideoChannel, {}},
                                      {0x03, kMpegAudioChannel, {}},
                                      {0x81, kAc3AudioChannel, {}}},
                                     1, kVideoChannel));
    Bytes videoStart = test::concat({{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05}});
    for (int round = 0; round < 12; ++round) {
        packets.push_back(make130Packet(false, true, 1, 1, map));
        Bytes video = videoStart;
        append(video, test::makePtsField(kFirstPts + round * kVideoStep));
        packets.push_back(make130Packet(false, true, kVideoChannel, 1, video));
        Bytes audio{0x00, 0x00, 0x01, 0xC0, 0x00, 0x74};
        append(audio, test::makePtsField(kFirstPts + round * kAudioStep));
        append(audio, {0xFF, 0xFD, 0xA4, 0x00});
        packets.push_back(make130Packet(false, true, kMpegAudioChannel, 1, audio));
        packets.push_back(make130Packet(false, false, kMpegAudioChannel, 6, Bytes(127, 0x55)));
    }
    Bytes s;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i % 2 == 0) {
            packets[i][0] |= 0x80;
        }
        append(s, packets[i]);
    }
    return s;
}

// --- an MPEG-2 program stream with two audio streams -------------------------

// Pack 1: system header, the video picture and an MPEG audio frame (0xC0);
// pack 2 (at the returned offset): an AC-3 frame in private stream 1 and
// another MPEG audio frame; then packs of padding.
Bytes makeProgramStreamWithTwoAudio(uint32_t& secondPackOffset) {
    Bytes s = test::makeMpeg2PackHeader(1000);
    append(s, test::makeSystemHeader({0xE0, 0xC0, 0xBD}));
    append(s, test::makeMpeg2Pes(0xE0, kFirstPts, makeMpeg2Picture()));
    append(s, test::makeMpeg2Pes(0xC0, kFirstPts, makeMpegAudioFrame()));
    secondPackOffset = static_cast<uint32_t>(s.size());
    append(s, test::makeMpeg2PackHeader(2000));
    append(s, test::makeMpeg2Pes(0xBD, kFirstPts + 2880, makeAc3Payload()));
    append(s, test::makeMpeg2Pes(0xC0, kFirstPts + kAudioStep, makeMpegAudioFrame()));
    for (int i = 0; i < 8; ++i) {
        append(s, test::makeMpeg2PackHeader(3000 + 1000 * static_cast<uint64_t>(i)));
        append(s, test::makePadding(2034));
    }
    return s;
}

// --- fixture --------------------------------------------------------------------

using test::Ref;

class MediaInspectorTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        IUnknown* unknown = nullptr;
        ASSERT_EQ(MediaInspector::create(nullptr, &unknown), S_OK);
        ASSERT_EQ(unknown->QueryInterface(IID_IMediaInspector, inspector_.put()), S_OK);
        ASSERT_EQ(inspector_->QueryInterface(IID_IMediaProperties, properties_.put()), S_OK);
        dir_ = fs::temp_directory_path() /
               ("mediainspect_transport_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        properties_.reset();
        inspector_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    int32_t openBytes(const std::string& name, const Bytes& bytes, int32_t hint = 0) {
        const std::string file = (dir_ / name).string();
        {
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        EXPECT_EQ(properties_->SetProperty(kPropertyDetectionHint, &hint), S_OK);
        PathString path;
        EXPECT_TRUE(narrowToPath(file, path));
        int32_t type = -1;
        EXPECT_EQ(inspector_->Open(path.c_str(), &type), S_OK);
        return type;
    }

    int64_t firstVideoTime() {
        int32_t words[2] = {0, 0};
        properties_->GetProperty(kPropertyFirstVideoTime, words);
        return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(words[1])) << 32) |
                                    static_cast<uint32_t>(words[0]));
    }

    Ref<IMediaInspector> inspector_;
    Ref<IMediaProperties> properties_;
    fs::path dir_;
};

// --- wrong containers and missing pointers ---------------------------------------

TEST_F(MediaInspectorTransportTest, OperationsRefuseTheWrongContainer) {
    int32_t count = 0;
    int32_t pids[32] = {};
    int32_t videoCount = 0;
    int32_t audioCount = 0;
    VideoSummary video{};
    AudioSummaryEx audio{};
    int64_t duration = 0;
    TimingSummary timing{};

    // No file open.
    EXPECT_EQ(inspector_->GetTsPrograms(&count, pids, 0, 0), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetProgramStreams(0, &videoCount, nullptr, &audioCount, nullptr, 0, 0),
              E_INVALIDARG);
    EXPECT_EQ(inspector_->OpenTransportSelection(0x100, 2, 0x101, 3, 0, 0, &video, &audio),
              E_INVALIDARG);
    EXPECT_EQ(inspector_->OpenProgramStreamAt(0, 0, &video, &audio), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetDuration(&duration), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetTimingSummary(&timing), E_INVALIDARG);

    // A program stream: no transport operation; a transport stream: no
    // program-stream re-open.
    uint32_t unused = 0;
    ASSERT_EQ(openBytes("a.mpg", makeProgramStreamWithTwoAudio(unused)),
              static_cast<int32_t>(kContainerMpeg2Ps));
    EXPECT_EQ(inspector_->GetTsPrograms(&count, pids, 0, 0), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetProgramStreams(0, &videoCount, nullptr, &audioCount, nullptr, 0, 0),
              E_INVALIDARG);
    EXPECT_EQ(inspector_->OpenTransportSelection(0x100, 2, 0x101, 3, 0, 0, &video, &audio),
              E_INVALIDARG);
    ASSERT_EQ(openBytes("a.ts", makeTransportStream(kOneProgram)),
              static_cast<int32_t>(kContainerTransportStream));
    EXPECT_EQ(inspector_->OpenProgramStreamAt(0, 0, &video, &audio), E_INVALIDARG);

    // A 130-byte transport has channels, not programs.
    ASSERT_EQ(openBytes("a.sat", makeTransport130(), 13),
              static_cast<int32_t>(kContainerTransport130));
    EXPECT_EQ(inspector_->GetTsPrograms(&count, pids, 0, 0), E_INVALIDARG);
}

TEST_F(MediaInspectorTransportTest, MissingOutputPointers) {
    ASSERT_EQ(openBytes("a.ts", makeTransportStream(kOneProgram)),
              static_cast<int32_t>(kContainerTransportStream));
    int32_t count = 0;
    EXPECT_EQ(inspector_->GetTsPrograms(nullptr, nullptr, 0, 0), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetProgramStreams(0, nullptr, nullptr, &count, nullptr, 0, 0), E_POINTER);
    EXPECT_EQ(inspector_->GetProgramStreams(0, &count, nullptr, nullptr, nullptr, 0, 0), E_POINTER);
    EXPECT_EQ(inspector_->GetDuration(nullptr), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetTimingSummary(nullptr), E_INVALIDARG);
    // Without an array the count alone is reported.
    EXPECT_EQ(inspector_->GetTsPrograms(&count, nullptr, 0, 0), S_OK);
    EXPECT_EQ(count, 1);
}

// --- programs and streams --------------------------------------------------------

TEST_F(MediaInspectorTransportTest, ProgramsAndTheirStreams) {
    ASSERT_EQ(openBytes("two.ts", makeTransportStream(kTwoPrograms)),
              static_cast<int32_t>(kContainerTransportStream));
    int32_t count = 0;
    int32_t pmtPids[32] = {};
    ASSERT_EQ(inspector_->GetTsPrograms(&count, pmtPids, 0, 0), S_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(pmtPids[0], 0x1000);
    EXPECT_EQ(pmtPids[1], 0x1100);

    struct Case {
        const char* name;
        int32_t program;
        int32_t videoPid;  // 0: none expected
        int32_t audioPid;
    };
    const Case cases[] = {
        {"first by PMT PID", 0x1000, 0x100, 0x101},
        {"second by PMT PID", 0x1100, 0x200, 0x201},
        {"0 means the first", 0, 0x100, 0x101},
        {"unknown PMT PID: no streams", 0x1234, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t videoCount = -7;
        int32_t audioCount = -7;
        int32_t videoPids[16] = {};
        int32_t audioPids[16] = {};
        ASSERT_EQ(inspector_->GetProgramStreams(c.program, &videoCount, videoPids, &audioCount,
                                                audioPids, 0, 0),
                  S_OK);
        EXPECT_EQ(videoCount, c.videoPid != 0 ? 1 : 0);
        EXPECT_EQ(audioCount, c.audioPid != 0 ? 1 : 0);
        if (c.videoPid != 0) {
            EXPECT_EQ(videoPids[0], c.videoPid);
            EXPECT_EQ(audioPids[0], c.audioPid);
        }
    }
}

TEST_F(MediaInspectorTransportTest, AStreamWithoutTablesHasNoPrograms) {
    ASSERT_EQ(openBytes("bare.ts", makeTransportStreamWithoutTables()),
              static_cast<int32_t>(kContainerTransportStream));
    int32_t count = 0;
    int32_t pids[32] = {};
    EXPECT_EQ(inspector_->GetTsPrograms(&count, pids, 0, 0), E_FAIL);
    int32_t videoCount = 0;
    int32_t audioCount = 0;
    EXPECT_EQ(inspector_->GetProgramStreams(0, &videoCount, nullptr, &audioCount, nullptr, 0, 0),
              E_FAIL);
    VideoSummary video{};
    inspector_->OpenTransportSelection(0x100, 2, 0x101, 3, 0, 0, &video, nullptr);
    EXPECT_EQ(inspector_->GetVideoSummary(&video), E_NOTIMPL);
}

TEST_F(MediaInspectorTransportTest, AnAnalysisThatReadsNothingFails) {
    const Bytes stream = makeTransportStream(kOneProgram);
    ASSERT_EQ(openBytes("a.ts", stream), static_cast<int32_t>(kContainerTransportStream));
    const auto pastTheEnd = static_cast<uint32_t>(stream.size() + 188);
    VideoSummary video{};
    AudioSummaryEx audio{};
    EXPECT_EQ(inspector_->OpenTransportSelection(0x100, 2, 0x101, 3, pastTheEnd, 0, &video, &audio),
              E_FAIL);
    EXPECT_EQ(inspector_->GetVideoSummary(&video), E_NOTIMPL);
    // The tables-only analysis from there finds no program either.
    int32_t count = 0;
    EXPECT_EQ(inspector_->GetTsPrograms(&count, nullptr, pastTheEnd, 0), E_FAIL);
}

TEST_F(MediaInspectorTransportTest, QueriesAtOnePositionAnalyseTheFileOnce) {
    ASSERT_EQ(openBytes("two.ts", makeTransportStream(kTwoPrograms)),
              static_cast<int32_t>(kContainerTransportStream));
    int32_t count = 0;
    int32_t pids[32] = {};
    int32_t videoCount = 0;
    int32_t audioCount = 0;

    const uint64_t before = FileSource::constructedCount();
    ASSERT_EQ(inspector_->GetTsPrograms(&count, pids, 0, 0), S_OK);
    EXPECT_EQ(FileSource::constructedCount(), before + 1);
    ASSERT_EQ(inspector_->GetTsPrograms(&count, pids, 0, 0), S_OK);
    ASSERT_EQ(
        inspector_->GetProgramStreams(0x1100, &videoCount, nullptr, &audioCount, nullptr, 0, 0),
        S_OK);
    EXPECT_EQ(FileSource::constructedCount(), before + 1) << "the cached analyser was not used";

    // Another start position (one packet in) analyses the file again, from there.
    ASSERT_EQ(inspector_->GetTsPrograms(&count, pids, 188, 0), S_OK);
    EXPECT_EQ(FileSource::constructedCount(), before + 2);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(inspector_->GetTsPrograms(&count, pids, 188, 0), S_OK);
    EXPECT_EQ(FileSource::constructedCount(), before + 2);

    // An open drops the cache.
    ASSERT_EQ(openBytes("two.ts", makeTransportStream(kTwoPrograms)),
              static_cast<int32_t>(kContainerTransportStream));
    const uint64_t reopened = FileSource::constructedCount();
    ASSERT_EQ(inspector_->GetTsPrograms(&count, pids, 188, 0), S_OK);
    EXPECT_EQ(FileSource::constructedCount(), reopened + 1);
}

// --- re-open with a selection -------------------------------------------------------

TEST_F(MediaInspectorTransportTest, SelectionSummariesWithoutOutputPointers) {
    ASSERT_EQ(openBytes("a.ts", makeTransportStream(kOneProgram)),
              static_cast<int32_t>(kContainerTransportStream));
    ASSERT_EQ(inspector_->OpenTransportSelection(0x100, 2, 0x101, 3, 0, 0, nullptr, nullptr), S_OK);

    VideoSummary video{};
    ASSERT_EQ(inspector_->GetVideoSummary(&video), S_OK);
    EXPECT_EQ(video.videoFormat, 2U);
    EXPECT_EQ(video.width, 352);
    EXPECT_EQ(video.height, 288);
    EXPECT_DOUBLE_EQ(video.frameRate, 25.0);
    EXPECT_EQ(video.fieldOrder, 0);
    AudioSummary audio{};
    ASSERT_EQ(inspector_->GetAudioInfo(&audio), S_OK);
    EXPECT_EQ(audio.audioFormat, 1U);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.bitRate, 192000);
    MpegAudioInfo mpeg{};
    ASSERT_EQ(inspector_->GetMpegAudioInfo(&mpeg), S_OK);
    EXPECT_EQ(mpeg.layer, 2U);
    // The decoder configuration starts with the sequence header.
    auto config = std::make_unique<CodecConfigRecord>();
    ASSERT_EQ(properties_->GetProperty(kPropertyCodecConfig, config.get()), S_OK);
    ASSERT_GE(config->sequenceConfigLength, 4);
    EXPECT_EQ(config->sequenceConfig[3], 0xB3);
    // The first key frame from position 0 is the first picture.
    EXPECT_EQ(firstVideoTime(), to100ns(kFirstPts));
}

TEST_F(MediaInspectorTransportTest, SelectionCopiesOutBothRecords) {
    ASSERT_EQ(openBytes("two.ts", makeTransportStream(kTwoPrograms)),
              static_cast<int32_t>(kContainerTransportStream));
    VideoSummary video{};
    AudioSummaryEx audio{};
    ASSERT_EQ(inspector_->OpenTransportSelection(0x200, 2, 0x201, 3, 0, 0, &video, &audio), S_OK);
    EXPECT_EQ(video.videoFormat, 2U);
    EXPECT_EQ(video.width, 352);
    EXPECT_EQ(audio.summary.audioFormat, 1U);
    EXPECT_EQ(audio.summary.sampleRate, 48000);
    EXPECT_EQ(audio.codecInfo.mpeg.layer, 2U);
    // The plain audio summary is the first 28 bytes of the extended one.
    AudioSummary plain{};
    ASSERT_EQ(inspector_->GetAudioInfo(&plain), S_OK);
    EXPECT_EQ(std::memcmp(&plain, &audio.summary, sizeof plain), 0);

    // A selection without video replaces the earlier results.
    ASSERT_EQ(inspector_->OpenTransportSelection(0, 0, 0x101, 3, 0, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(inspector_->GetVideoSummary(&video), E_NOTIMPL);
    ASSERT_EQ(inspector_->GetAudioInfo(&plain), S_OK);
    EXPECT_EQ(plain.audioFormat, 1U);
}

TEST_F(MediaInspectorTransportTest, PrivateAudioTypesNeedARegistrationDescriptor) {
    const std::vector<TsProgramSpec> registered = {
        {0x1000, 0x100, 0x101, 0x86, test::makeRegistrationDescriptor()}};
    ASSERT_EQ(openBytes("reg.ts", makeTransportStream(registered)),
              static_cast<int32_t>(kContainerTransportStream));
    AudioSummaryEx audio{};
    ASSERT_EQ(inspector_->OpenTransportSelection(0x100, 0, 0x101, 0, 0, 0, nullptr, &audio), S_OK);
    // The fixed description of these stream types: 2 channels, 48 kHz, 16 bits.
    EXPECT_EQ(audio.summary.audioFormat, 12U);
    EXPECT_EQ(audio.summary.channels, 2);
    EXPECT_EQ(audio.summary.sampleRate, 48000);
    EXPECT_EQ(audio.summary.bitRate, 32000 * 8);
    EXPECT_EQ(audio.codecInfo.surround.channelLayout, 2);
    EXPECT_EQ(audio.codecInfo.surround.speakerMask, 0x3U);
    uint8_t registration = 0;
    ASSERT_EQ(properties_->GetProperty(kPropertyRegistration, &registration), S_OK);
    EXPECT_EQ(registration, 1);

    const std::vector<TsProgramSpec> unregistered = {{0x1000, 0x100, 0x101, 0x86, {}}};
    ASSERT_EQ(openBytes("noreg.ts", makeTransportStream(unregistered)),
              static_cast<int32_t>(kContainerTransportStream));
    ASSERT_EQ(inspector_->OpenTransportSelection(0x100, 0, 0x101, 0, 0, 0, nullptr, nullptr), S_OK);
    AudioSummary plain{};
    EXPECT_EQ(inspector_->GetAudioInfo(&plain), E_NOTIMPL);
    ASSERT_EQ(properties_->GetProperty(kPropertyRegistration, &registration), S_OK);
    EXPECT_EQ(registration, 0);
    VideoSummary video{};
    EXPECT_EQ(inspector_->GetVideoSummary(&video), S_OK) << "the video is summarised all the same";
}

// The stream types the selection read, for a host that tells AAC in LATM
// from AAC in ADTS (the summary records carry no stream type): the PMT's,
// also when the host passed 0; cleared by the next open.
TEST_F(MediaInspectorTransportTest, SelectedStreamTypesComeFromThePmt) {
    const Bytes bytes = test::readFileBytes(test::corpusPath("ts_h264_aac_latm.ts"));
    if (bytes.empty()) {
        GTEST_SKIP() << "corpus file missing: ts_h264_aac_latm.ts";
    }
    ASSERT_EQ(openBytes("latm.ts", bytes), static_cast<int32_t>(kContainerTransportStream));
    int32_t types[2] = {-1, -1};
    ASSERT_EQ(properties_->GetProperty(kPropertySelectedStreamTypes, types), S_OK);
    EXPECT_EQ(types[0], 0);
    EXPECT_EQ(types[1], 0);
    int32_t count = 0;
    int32_t pmtPids[32] = {};
    ASSERT_EQ(inspector_->GetTsPrograms(&count, pmtPids, 0, 0), S_OK);
    ASSERT_GE(count, 1);
    int32_t videoCount = 0;
    int32_t audioCount = 0;
    int32_t videoPids[16] = {};
    int32_t audioPids[16] = {};
    ASSERT_EQ(inspector_->GetProgramStreams(pmtPids[0], &videoCount, videoPids, &audioCount,
                                            audioPids, 0, 0),
              S_OK);
    ASSERT_GE(audioCount, 1);
    ASSERT_EQ(inspector_->OpenTransportSelection(videoPids[0], 0, audioPids[0], 0, 0, 0, nullptr,
                                                 nullptr),
              S_OK);
    ASSERT_EQ(properties_->GetProperty(kPropertySelectedStreamTypes, types), S_OK);
    EXPECT_EQ(types[0], 0x1B);
    EXPECT_EQ(types[1], 0x11);
    ASSERT_EQ(openBytes("latm.ts", bytes), static_cast<int32_t>(kContainerTransportStream));
    ASSERT_EQ(properties_->GetProperty(kPropertySelectedStreamTypes, types), S_OK);
    EXPECT_EQ(types[1], 0);
}

// The transport video rule on interlaced H.264 (x264's MBAFF, from the
// corpus): format 4 with the profile, fieldOrder 1 whatever field comes
// first, fieldCodingMode 1, and the first key frame's time.
TEST_F(MediaInspectorTransportTest, InterlacedH264FromTheCorpus) {
    for (const char* file : {"ts_h264_tff.ts", "ts_h264_bff.ts"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = test::readFileBytes(test::corpusPath(file));
        if (bytes.empty()) {
            GTEST_SKIP() << "corpus file missing: " << file;
        }
        ASSERT_EQ(openBytes("h264.ts", bytes), static_cast<int32_t>(kContainerTransportStream));
        VideoSummary video{};
        ASSERT_EQ(
            inspector_->OpenTransportSelection(0x100, 0x1B, 0x101, 0x03, 0, 0, &video, nullptr),
            S_OK);
        EXPECT_EQ(video.videoFormat, 4U);
        EXPECT_EQ(video.profile, 2);  // High
        EXPECT_EQ(video.width, 720);
        EXPECT_EQ(video.height, 576);
        EXPECT_EQ(video.fieldOrder, 1);
        int32_t fieldCodingMode = 0;
        ASSERT_EQ(properties_->GetProperty(kPropertyFieldCodingMode, &fieldCodingMode), S_OK);
        EXPECT_EQ(fieldCodingMode, 1);
        // The decoder configuration holds the sequence parameter set.
        auto config = std::make_unique<CodecConfigRecord>();
        ASSERT_EQ(properties_->GetProperty(kPropertyCodecConfig, config.get()), S_OK);
        EXPECT_GT(config->sequenceConfigLength, 4);
        // The IDR picture comes first: its time is the video's first time.
        TimingSummary timing{};
        ASSERT_EQ(inspector_->GetTimingSummary(&timing), S_OK);
        EXPECT_EQ(firstVideoTime(), timing.firstVideoTime);
    }
}

// --- duration and timing summary ----------------------------------------------------

TEST_F(MediaInspectorTransportTest, DurationNeedsATimedSelection) {
    ASSERT_EQ(openBytes("a.ts", makeTransportStream(kOneProgram)),
              static_cast<int32_t>(kContainerTransportStream));
    int64_t duration = -5;
    TimingSummary timing{};
    // Nothing analysed yet.
    EXPECT_EQ(inspector_->GetDuration(&duration), E_FAIL);
    EXPECT_EQ(duration, 0);
    EXPECT_EQ(inspector_->GetTimingSummary(&timing), E_FAIL);

    // Tables alone time nothing: no duration, never a negative one.
    int32_t count = 0;
    ASSERT_EQ(inspector_->GetTsPrograms(&count, nullptr, 0, 0), S_OK);
    EXPECT_EQ(inspector_->GetDuration(&duration), E_FAIL);
    EXPECT_EQ(duration, 0);
    ASSERT_EQ(inspector_->GetTimingSummary(&timing), S_OK);
    EXPECT_EQ(timing.startTime, -1);
    EXPECT_EQ(timing.firstVideoTime, -1);
    EXPECT_EQ(timing.videoEnd, -1);
    EXPECT_EQ(timing.audioEnd, -1);

    // A selection times both streams; the re-open dropped the old record.
    ASSERT_EQ(inspector_->OpenTransportSelection(0x100, 2, 0x101, 3, 0, 0, nullptr, nullptr), S_OK);
    ASSERT_EQ(inspector_->GetTimingSummary(&timing), S_OK);
    const int64_t start = to100ns(kFirstPts);
    const int64_t videoEnd = to100ns(kFirstPts + (kFrames - 1) * kVideoStep) + 400000;
    const int64_t audioEnd = to100ns(kFirstPts + (kFrames - 1) * kAudioStep) + 240000;
    EXPECT_EQ(timing.startTime, start);
    EXPECT_EQ(timing.firstVideoTime, start);
    EXPECT_EQ(timing.firstAudioTime, start);
    EXPECT_EQ(timing.videoEnd, videoEnd);
    EXPECT_EQ(timing.audioEnd, audioEnd);
    EXPECT_EQ(timing.videoFramePeriod, 400000);
    EXPECT_EQ(timing.audioFramePeriod, 240000);
    ASSERT_EQ(inspector_->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, videoEnd - start);
}

TEST_F(MediaInspectorTransportTest, ProgramStreamTimingIsMeasuredFromTheFile) {
    // A program stream needs no transport operation: its timing comes from
    // its own time stamps.
    uint32_t unused = 0;
    ASSERT_EQ(openBytes("a.mpg", makeProgramStreamWithTwoAudio(unused)),
              static_cast<int32_t>(kContainerMpeg2Ps));
    int64_t duration = -1;
    TimingSummary timing{};
    ASSERT_EQ(inspector_->GetTimingSummary(&timing), S_OK);
    ASSERT_EQ(inspector_->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, std::max(timing.videoEnd, timing.audioEnd) - timing.startTime);
}

// --- the 130-byte transport --------------------------------------------------------

TEST_F(MediaInspectorTransportTest, ChannelsOf130ByteTransportIgnoreTheProgram) {
    ASSERT_EQ(openBytes("a.sat", makeTransport130(), 13),
              static_cast<int32_t>(kContainerTransport130));
    for (const int32_t program : {0, 1, 0x1000, -3}) {
        SCOPED_TRACE(program);
        int32_t videoCount = 0;
        int32_t audioCount = 0;
        int32_t videoIds[128] = {};
        int32_t audioIds[128] = {};
        ASSERT_EQ(inspector_->GetProgramStreams(program, &videoCount, videoIds, &audioCount,
                                                audioIds, 0, 0),
                  S_OK);
        ASSERT_EQ(videoCount, 1);
        EXPECT_EQ(videoIds[0], kVideoChannel);
        ASSERT_EQ(audioCount, 2);
        EXPECT_EQ(audioIds[0], kMpegAudioChannel);
        EXPECT_EQ(audioIds[1], kAc3AudioChannel);
    }
    // Counts without arrays.
    int32_t videoCount = 0;
    int32_t audioCount = 0;
    ASSERT_EQ(inspector_->GetProgramStreams(0, &videoCount, nullptr, &audioCount, nullptr, 0, 0),
              S_OK);
    EXPECT_EQ(videoCount, 1);
    EXPECT_EQ(audioCount, 2);
}

TEST_F(MediaInspectorTransportTest, TimingOf130ByteTransportIsIn100nsUnits) {
    ASSERT_EQ(openBytes("a.sat", makeTransport130(), 13),
              static_cast<int32_t>(kContainerTransport130));
    TimingSummary timing{};
    int64_t duration = 0;
    EXPECT_EQ(inspector_->GetTimingSummary(&timing), E_FAIL);
    EXPECT_EQ(inspector_->GetDuration(&duration), E_FAIL);
    ASSERT_EQ(inspector_->OpenTransportSelection(kVideoChannel, 2, kMpegAudioChannel, 3, 0, 0,
                                                 nullptr, nullptr),
              S_OK);
    // The summary of type 13 is reached before any duration request.
    ASSERT_EQ(inspector_->GetTimingSummary(&timing), S_OK);
    EXPECT_EQ(timing.startTime, to100ns(kFirstPts));
    EXPECT_EQ(timing.firstVideoTime, to100ns(kFirstPts));
    EXPECT_EQ(timing.videoEnd, to100ns(kFirstPts + 11 * kVideoStep));
    EXPECT_EQ(timing.firstAudioTime, to100ns(kFirstPts));
    EXPECT_EQ(timing.audioEnd, to100ns(kFirstPts + 11 * kAudioStep));
    ASSERT_EQ(inspector_->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, to100ns(kFirstPts + 11 * kVideoStep) - to100ns(kFirstPts));
}

TEST_F(MediaInspectorTransportTest, NoAudioChannelForAudioIdZero) {
    ASSERT_EQ(openBytes("a.sat", makeTransport130(), 13),
              static_cast<int32_t>(kContainerTransport130));
    AudioSummaryEx audio{};
    ASSERT_EQ(inspector_->OpenTransportSelection(kVideoChannel, 2, 0, 0, 0, 0, nullptr, &audio),
              S_OK);
    AudioSummary plain{};
    EXPECT_EQ(inspector_->GetAudioInfo(&plain), E_NOTIMPL);
    TimingSummary timing{};
    ASSERT_EQ(inspector_->GetTimingSummary(&timing), S_OK);
    EXPECT_EQ(timing.firstAudioTime, -1);
    EXPECT_EQ(timing.audioEnd, -1);
}

// --- re-open of a program stream at a position ------------------------------------------

TEST_F(MediaInspectorTransportTest, ProgramStreamReopenSummarisesTheFirstAudioFromThere) {
    uint32_t secondPack = 0;
    ASSERT_EQ(openBytes("two_audio.mpg", makeProgramStreamWithTwoAudio(secondPack)),
              static_cast<int32_t>(kContainerMpeg2Ps));

    VideoSummary video{};
    AudioSummaryEx audio{};
    ASSERT_EQ(inspector_->OpenProgramStreamAt(0, 0, &video, &audio), S_OK);
    EXPECT_EQ(video.videoFormat, 2U);
    EXPECT_EQ(audio.summary.audioFormat, 1U);
    EXPECT_EQ(audio.codecInfo.mpeg.layer, 2U);
    EXPECT_EQ(firstVideoTime(), static_cast<int64_t>(kFirstPts));  // 90 kHz, as the parser has it
    // No decoder configuration comes with this re-open.
    auto config = std::make_unique<CodecConfigRecord>();
    EXPECT_EQ(properties_->GetProperty(kPropertyCodecConfig, config.get()), E_FAIL);

    // From the second pack the AC-3 stream is met first.
    std::memset(&audio, 0, sizeof audio);
    ASSERT_EQ(inspector_->OpenProgramStreamAt(secondPack, 0, nullptr, &audio), S_OK);
    EXPECT_EQ(audio.summary.audioFormat, 3U);
    EXPECT_EQ(audio.summary.sampleRate, 48000);
    EXPECT_EQ(audio.codecInfo.surround.channelLayout, 7);
    EXPECT_EQ(audio.codecInfo.surround.lfe, 1);
    EXPECT_EQ(audio.codecInfo.surround.bitstreamId, 0) << "the re-open has no bitstream id";
    SurroundAudioInfo surround{};
    ASSERT_EQ(inspector_->GetSurroundAudioInfo(&surround), S_OK);
    EXPECT_EQ(surround.speakerMask, 0x3FU);
    MpegAudioInfo mpeg{};
    EXPECT_EQ(inspector_->GetMpegAudioInfo(&mpeg), E_NOTIMPL);
}

TEST_F(MediaInspectorTransportTest, ProgramStreamReopenPastTheEndIsEmpty) {
    uint32_t unused = 0;
    const Bytes stream = makeProgramStreamWithTwoAudio(unused);
    ASSERT_EQ(openBytes("a.mpg", stream), static_cast<int32_t>(kContainerMpeg2Ps));
    VideoSummary video{};
    video.width = 77;
    ASSERT_EQ(inspector_->OpenProgramStreamAt(static_cast<uint32_t>(stream.size() + 4096), 0,
                                              &video, nullptr),
              S_OK);
    EXPECT_EQ(video.width, 77) << "nothing found, nothing copied";
    EXPECT_EQ(inspector_->GetVideoSummary(&video), E_NOTIMPL);
    AudioSummary audio{};
    EXPECT_EQ(inspector_->GetAudioInfo(&audio), E_NOTIMPL);
}

}  // namespace
}  // namespace mediainspect
