// The probes, describers and timing of bare audio elementary streams
// (source/audio_elementary_streams.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include "source/byte_source.h"
#include "source/elementary_stream_describers.h"
#include "source/stream_parser.h"
#include "support/audio_es_builders.h"
#include "support/eac3_builders.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using test::Bytes;
using test::concat;
using test::MpegAudioFields;
using test::repeatFrames;

constexpr MpegAudioFields kMp3 = {3, 3, 9, 0, 0, 1};        // 128 kbit/s, 44.1 kHz, 417 bytes
constexpr MpegAudioFields kMp3Padded = {3, 3, 9, 0, 1, 1};  // 418 bytes
constexpr MpegAudioFields kMp3High = {3, 3, 13, 0, 0, 1};   // 256 kbit/s, 835 bytes

Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (uint8_t& b : out) {
        b = static_cast<uint8_t>(random());
    }
    return out;
}

ContainerType probe(const Bytes& file) {
    test::MemorySource source(file);
    return probeAudioElementaryStream(source);
}

TEST(AudioElementaryStreamsTest, ProbeClaimsOnlyAgreeingRuns) {
    const Bytes mp3 = test::mpegAudioFrame(kMp3);
    Bytes text;
    for (int i = 0; i < 2000; ++i) {
        const std::string line = "The quick brown fox jumps over the lazy dog.\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    Bytes pack = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04,
                  0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    struct Case {
        const char* name;
        Bytes file;
        ContainerType expected;
    };
    const Case cases[] = {
        {"mp3", repeatFrames(mp3, 20), kContainerMpegAudio},
        {"mp3 after id3v2", concat({test::id3v2Tag(4000), repeatFrames(mp3, 20)}),
         kContainerMpegAudio},
        {"mp3 with id3v1 and ape tails",
         concat({repeatFrames(mp3, 8), test::apeTag(50), test::id3v1Tag()}), kContainerMpegAudio},
        {"mp3 after junk", concat({Bytes(3000, 0x20), repeatFrames(mp3, 20)}), kContainerMpegAudio},
        {"mpeg-2.5 8 kHz", repeatFrames(test::mpegAudioFrame({0, 3, 2, 2, 0, 3}), 20),
         kContainerMpegAudio},
        {"mp2", repeatFrames(test::mpegAudioFrame({3, 2, 10, 1, 0, 0}), 20), kContainerMpegAudio},
        {"ac3", repeatFrames(test::ac3Frame(), 10), kContainerAc3},
        {"dts", repeatFrames(test::dtsFrame(), 10), kContainerDts},
        {"adts", repeatFrames(test::adtsFrame(), 10), kContainerAacAdts},
        {"exactly five frames", repeatFrames(mp3, 5), kContainerMpegAudio},
        {"four frames", repeatFrames(mp3, 4), kContainerUnknown},
        {"one frame", mp3, kContainerUnknown},
        {"empty", Bytes{}, kContainerUnknown},
        {"random", randomBytes(300000, 7), kContainerUnknown},
        {"text", text, kContainerUnknown},
        {"0xff bytes", Bytes(100000, 0xFF), kContainerUnknown},
        {"zeros", Bytes(100000, 0), kContainerUnknown},
        {"frames too far in", concat({Bytes(70000, 0x20), repeatFrames(mp3, 20)}),
         kContainerUnknown},
        {"channels change",
         concat({repeatFrames(mp3, 2), repeatFrames(test::mpegAudioFrame({3, 3, 9, 0, 0, 3}), 20)}),
         kContainerMpegAudio},  // claimed from the mono run on
        // A few frames inside a packet of another format: the run breaks
        // at the next packet header.
        {"frames inside packets",
         repeatFrames(concat({pack, repeatFrames(mp3, 6), Bytes(100, 0x11)}), 40),
         kContainerUnknown},
        // The shortest frames there are, then something else: every start
        // on the run is a candidate, the run is walked once.
        {"short adts frames then other data",
         concat({repeatFrames(test::adtsFrame(8), 30000), randomBytes(20000, 5)}),
         kContainerUnknown},
        // A damaged header in the head is stepped over.
        {"one damaged header",
         [&] {
             Bytes file = repeatFrames(mp3, 20);
             file[417 * 8 + 1] = 0x00;
             return file;
         }(),
         kContainerMpegAudio},
        // Damage all along: no start within the search range has a run
        // that holds to the end of the head.
        {"every eighth header damaged",
         [&] {
             Bytes file = repeatFrames(mp3, 700);
             for (size_t k = 417 * 8 + 1; k < file.size(); k += 417 * 8) {
                 file[k] = 0x00;
             }
             return file;
         }(),
         kContainerUnknown},
        {"many short broken runs",
         repeatFrames(concat({repeatFrames(test::adtsFrame(8), 5), Bytes(17, 0x20)}), 5000),
         kContainerUnknown},
        {"frames then other data", concat({repeatFrames(mp3, 6), randomBytes(20000, 3)}),
         kContainerUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.file), c.expected);
    }
}

const StreamDescription* describe(const Bytes& file, ContainerType type, StreamList& list) {
    test::MemorySource source(file);
    if (!describeAudioElementaryStream(source, type, list) || list.count() != 1) {
        return nullptr;
    }
    return list.at(0);
}

TEST(AudioElementaryStreamsTest, DescribesLikeTheProgramStreamReaders) {
    {
        StreamList list;
        const StreamDescription* d =
            describe(repeatFrames(test::mpegAudioFrame(kMp3), 10), kContainerMpegAudio, list);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->kind, kStreamAudio);
        EXPECT_EQ(d->codec, kCodecMpegAudio);
        EXPECT_EQ(d->audio.channels, 2);
        EXPECT_EQ(d->audio.sampleRate, 44100);
        EXPECT_EQ(d->audio.bytesPerSecond, 16000);
        EXPECT_EQ(d->audio.blockAlign, 1);
        EXPECT_EQ(d->audio.detail0, 2U);  // Layer III
        EXPECT_EQ(d->audio.detail1, 1U);  // joint stereo
        EXPECT_EQ(d->audio.detail2, 128000U);
        const uint8_t* header = reinterpret_cast<const uint8_t*>(&d->audio.detail3);
        EXPECT_EQ(header[0], 0xFF);
        EXPECT_EQ(header[1], 0xFB);
    }
    {
        StreamList list;
        const StreamDescription* d = describe(
            repeatFrames(test::mpegAudioFrame({0, 3, 2, 2, 0, 3}), 10), kContainerMpegAudio, list);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->codec, kCodecMpeg2Audio);
        EXPECT_EQ(d->audio.sampleRate, 8000);
        EXPECT_EQ(d->audio.channels, 1);
        EXPECT_EQ(d->audio.blockAlign, 144);
        EXPECT_EQ(d->audio.detail2, 16000U);
    }
    {
        StreamList list;
        const StreamDescription* d =
            describe(repeatFrames(test::ac3Frame(30, 7, true), 6), kContainerAc3, list);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->codec, kCodecAc3);
        EXPECT_EQ(d->audio.channels, 6);
        EXPECT_EQ(d->audio.sampleRate, 48000);
        EXPECT_EQ(d->audio.detail0, 7U);
        EXPECT_EQ(d->audio.detail2 & 0xFFU, 1U);
        EXPECT_EQ(d->audio.detail4, 8U);
    }
    {
        StreamList list;
        const StreamDescription* d =
            describe(repeatFrames(test::dtsFrame(), 6), kContainerDts, list);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->codec, kCodecDts);
        EXPECT_EQ(d->audio.sampleRate, 48000);
        EXPECT_EQ(d->audio.channels, 2);
    }
    {
        StreamList list;
        // 48 kHz, 300-byte frames of 1024 samples: 14062 bytes per second,
        // 14000 in whole kilobits.
        const StreamDescription* d =
            describe(repeatFrames(test::adtsFrame(300, 1, 3, 2), 10), kContainerAacAdts, list);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->codec, kCodecAac);
        EXPECT_EQ(d->audio.detail0, 2U);  // AAC LC, the audio object type
        EXPECT_EQ(d->audio.channels, 2);
        EXPECT_EQ(d->audio.sampleRate, 48000);
        EXPECT_EQ(d->audio.bytesPerSecond, 14000);
    }
    {
        StreamList list;
        EXPECT_EQ(describe(repeatFrames(test::ac3Frame(), 6), kContainerDts, list), nullptr);
        EXPECT_EQ(describe(repeatFrames(test::ac3Frame(), 6), kContainerMpeg2Ps, list), nullptr);
    }
}

TEST(AudioElementaryStreamsTest, XingFrameIsDescribedByTheFrameAfterIt) {
    const Bytes xing = test::withXing(test::mpegAudioFrame(kMp3), 36, 9);
    StreamList list;
    const StreamDescription* d = describe(
        concat({xing, repeatFrames(test::mpegAudioFrame(kMp3High), 9)}), kContainerMpegAudio, list);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->audio.detail2, 256000U);
}

struct Timing {
    bool ok = false;
    int64_t duration = 0;
    int32_t period = 0;
    bool estimated = false;
    TimingSummary summary{};
};

Timing measure(const Bytes& file, ContainerType type) {
    test::MemorySource source(file);
    Timing t;
    t.ok = measureAudioElementaryStreamTiming(source, type, t.summary, t.estimated);
    t.duration = t.summary.audioEnd - t.summary.startTime;
    t.period = t.summary.audioFramePeriod;
    return t;
}

TEST(AudioElementaryStreamsTest, DurationsFromHeadersOrCountedFrames) {
    const Bytes mp3 = test::mpegAudioFrame(kMp3);
    const Bytes padded = test::mpegAudioFrame(kMp3Padded);
    const Bytes high = test::mpegAudioFrame(kMp3High);
    struct Case {
        const char* name;
        Bytes file;
        ContainerType type;
        int64_t duration;
    };
    const Case cases[] = {
        // 1152 samples at 44.1 kHz: 261224.49 ticks per frame.
        {"counted cbr", repeatFrames(mp3, 100), kContainerMpegAudio, 26122448},
        {"counted vbr",
         concat({repeatFrames(mp3, 30), repeatFrames(high, 30), repeatFrames(padded, 40)}),
         kContainerMpegAudio, 26122448},
        // The Xing count wins over the frames present.
        {"xing", concat({test::withXing(mp3, 36, 1000), repeatFrames(high, 20)}),
         kContainerMpegAudio, 261224489},
        {"info", concat({test::withXing(mp3, 36, 50, "Info"), repeatFrames(mp3, 50)}),
         kContainerMpegAudio, 13061224},
        {"vbri", concat({test::withVbri(mp3, 500, 1000), repeatFrames(high, 20)}),
         kContainerMpegAudio, 130612244},
        // A Xing header without a frame count: its frame is not counted.
        {"xing without count",
         [&] {
             Bytes x = test::withXing(mp3, 36, 0);
             x[43] = 0;  // flags 0
             return concat({x, repeatFrames(mp3, 10)});
         }(),
         kContainerMpegAudio, 2612244},
        // A byte count far beyond the file: cut short, frames counted.
        {"xing of a cut file",
         [&] {
             Bytes x = test::withXing(mp3, 36, 1000);
             x[43] = 3;  // frames and bytes
             test::putBe32(x, 48, 417000);
             return concat({x, repeatFrames(mp3, 10)});
         }(),
         kContainerMpegAudio, 2612244},
        {"xing with its byte count",
         [&] {
             Bytes x = test::withXing(mp3, 36, 10);
             x[43] = 3;
             test::putBe32(x, 48, 417 * 11);
             return concat({x, repeatFrames(mp3, 10)});
         }(),
         kContainerMpegAudio, 2612244},
        {"tags excluded",
         concat({test::id3v2Tag(1000), repeatFrames(mp3, 10), test::apeTag(500), test::id3v1Tag()}),
         kContainerMpegAudio, 2612244},
        {"truncated last frame not counted",
         concat({repeatFrames(mp3, 10), Bytes(mp3.begin(), mp3.begin() + 200)}),
         kContainerMpegAudio, 2612244},
        // Damage after the head that recognition reads (256 KiB).
        {"damage skipped", concat({repeatFrames(mp3, 650), Bytes(77, 0x31), repeatFrames(mp3, 10)}),
         kContainerMpegAudio, 660 * 11520000000LL / 44100},
        // 576 samples at 8 kHz: 72 ms per frame.
        {"mpeg-2.5", repeatFrames(test::mpegAudioFrame({0, 3, 2, 2, 0, 3}), 25),
         kContainerMpegAudio, 18000000},
        // 1536 samples at 48 kHz: 32 ms.
        {"ac3", repeatFrames(test::ac3Frame(), 30), kContainerAc3, 9600000},
        // 512 samples at 48 kHz.
        {"dts", repeatFrames(test::dtsFrame(), 30), kContainerDts, 3200000},
        // Frames of two raw data blocks count 2048 samples.
        {"adts",
         concat({repeatFrames(test::adtsFrame(300), 10),
                 repeatFrames(test::adtsFrame(500, 1, 3, 2, 1), 5)}),
         kContainerAacAdts, 4266666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Timing t = measure(c.file, c.type);
        ASSERT_TRUE(t.ok);
        EXPECT_EQ(t.duration, c.duration);
        EXPECT_FALSE(t.estimated);
        EXPECT_EQ(t.summary.startTime, 0);
        EXPECT_EQ(t.summary.firstAudioTime, 0);
        EXPECT_EQ(t.summary.firstVideoTime, -1);
        EXPECT_EQ(t.summary.videoEnd, 0);
    }
    EXPECT_EQ(measure(repeatFrames(mp3, 10), kContainerMpegAudio).period, 261224);
    EXPECT_FALSE(measure(repeatFrames(mp3, 3), kContainerMpegAudio).ok);
    EXPECT_FALSE(measure(repeatFrames(mp3, 10), kContainerAc3).ok);
}

// Counts the bytes read through it.
class CountingSource final : public ByteSource {
public:
    explicit CountingSource(Bytes bytes) : inner_(std::move(bytes)) {}
    uint32_t read(void* buffer, uint32_t count) override {
        const uint32_t n = inner_.read(buffer, count);
        bytesRead_ += n;
        return n;
    }
    uint32_t seek(uint32_t low, uint32_t high) override { return inner_.seek(low, high); }
    uint64_t size() override { return inner_.size(); }
    uint64_t tell() override { return inner_.tell(); }
    [[nodiscard]] uint64_t bytesRead() const { return bytesRead_; }

private:
    test::MemorySource inner_;
    uint64_t bytesRead_ = 0;
};

// Beyond the read budget: constant-bit-rate arithmetic when the head and the
// tail agree on one bit rate, an estimate flagged as such otherwise.
TEST(AudioElementaryStreamsTest, LargeFilesFromHeadAndTail) {
    const Bytes ac3 = test::ac3Frame();  // 512 bytes, 32 ms
    const int frames = static_cast<int>(kElementaryStreamReadBudget / ac3.size()) + 2000;
    {
        CountingSource source(repeatFrames(ac3, frames));
        TimingSummary summary{};
        bool estimated = true;
        ASSERT_TRUE(measureAudioElementaryStreamTiming(source, kContainerAc3, summary, estimated));
        EXPECT_FALSE(estimated);
        EXPECT_EQ(summary.audioEnd, int64_t{frames} * 320000);
        // The budget, and the head that recognition reads (256 KiB), and
        // the lookahead of the head walk (64 KiB).
        EXPECT_LE(source.bytesRead(), kElementaryStreamReadBudget + 320 * 1024 + 1024);
    }
    {
        // Head at 128 kbit/s, tail at 256 kbit/s (1024-byte frames): the
        // samples per byte of what was read, an estimate.
        const Bytes fast = test::ac3Frame(16);
        const int headFrames = frames / 2;
        const int tailFrames = static_cast<int>(kElementaryStreamReadBudget / fast.size());
        const Bytes file = concat({repeatFrames(ac3, headFrames), repeatFrames(fast, tailFrames)});
        const Timing t = measure(file, kContainerAc3);
        ASSERT_TRUE(t.ok);
        EXPECT_TRUE(t.estimated);
        const int64_t truth = int64_t{headFrames + tailFrames} * 320000;
        EXPECT_NEAR(static_cast<double>(t.duration), static_cast<double>(truth),
                    0.2 * static_cast<double>(truth));
    }
    {
        // MPEG audio with padding slots where the encoder puts them: the
        // nominal bit rate over the bytes.
        const Bytes mp3 = test::mpegAudioFrame(kMp3);
        const Bytes padded = test::mpegAudioFrame(kMp3Padded);
        const int64_t frames = kElementaryStreamReadBudget / 417 + 1000;
        Bytes file;
        for (int64_t k = 0; k < frames; ++k) {
            // 144 * 128000 / 44100 bytes per frame on average.
            const int64_t size = (k + 1) * 18432000 / 44100 - k * 18432000 / 44100;
            test::append(file, size == 418 ? padded : mp3);
        }
        const Timing t = measure(file, kContainerMpegAudio);
        ASSERT_TRUE(t.ok);
        EXPECT_FALSE(t.estimated);
        const int64_t truth = frames * 1152 * 10000000 / 44100;
        EXPECT_NEAR(static_cast<double>(t.duration), static_cast<double>(truth), 261224.0);
    }
}

// E-AC-3: a stream is claimed by its access units (substream 0 with the
// dependent substreams behind it), described with the channels of the whole
// unit and timed by its blocks.
TEST(AudioElementaryStreamsTest, Eac3StreamsByAccessUnit) {
    const Bytes stereo = test::eac3Frame({});
    const Bytes sevenOne = test::eac3SevenOneUnit();
    const Bytes twoBlocks = test::eac3Frame({.frameBytes = 256, .numblkscod = 1});
    EXPECT_EQ(probe(repeatFrames(stereo, 10)), kContainerEac3);
    EXPECT_EQ(probe(repeatFrames(sevenOne, 10)), kContainerEac3);
    EXPECT_EQ(probe(concat({test::id3v2Tag(500), repeatFrames(stereo, 10)})), kContainerEac3);
    EXPECT_EQ(probe(repeatFrames(stereo, 4)), kContainerUnknown);
    // The coding mode of substream 0 changes: no agreeing run.
    EXPECT_EQ(probe(concat({repeatFrames(stereo, 2), repeatFrames(test::eac3Frame({.acmod = 7}), 2),
                            stereo})),
              kContainerUnknown);
    // AC-3 stays AC-3.
    EXPECT_EQ(probe(repeatFrames(test::ac3Frame(), 10)), kContainerAc3);

    StreamList list;
    const StreamDescription* d = describe(repeatFrames(sevenOne, 6), kContainerEac3, list);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->codec, kCodecEac3);
    EXPECT_EQ(d->audio.channels, 8);
    EXPECT_EQ(d->audio.sampleRate, 48000);
    EXPECT_EQ(d->audio.bytesPerSecond, 64000);
    EXPECT_EQ(d->audio.blockAlign, 2048);
    EXPECT_EQ(d->audio.detail0, 7U);
    EXPECT_EQ(d->audio.detail1, 0x3FU);  // the speaker mask of the unit
    EXPECT_EQ(d->audio.detail2, 1U);
    EXPECT_EQ(d->audio.detail4, 16U);
    StreamList other;
    EXPECT_EQ(describe(repeatFrames(stereo, 6), kContainerAc3, other), nullptr);

    // 30 units of 1536 samples at 48 kHz; 40 of 512 samples.
    const Timing t = measure(repeatFrames(sevenOne, 30), kContainerEac3);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.duration, 9600000);
    EXPECT_EQ(t.period, 320000);
    EXPECT_FALSE(t.estimated);
    const Timing blocks = measure(repeatFrames(twoBlocks, 40), kContainerEac3);
    ASSERT_TRUE(blocks.ok);
    EXPECT_EQ(blocks.duration, 4266666);
    EXPECT_EQ(blocks.period, 106666);
    // A last unit cut short holds no whole audio.
    const Timing cut =
        measure(concat({repeatFrames(stereo, 10), Bytes(stereo.begin(), stereo.begin() + 300)}),
                kContainerEac3);
    ASSERT_TRUE(cut.ok);
    EXPECT_EQ(cut.duration, 3200000);
}

}  // namespace
}  // namespace mediainspect
