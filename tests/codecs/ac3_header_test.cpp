#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "codecs/audio_headers.h"
#include "support/bit_writer.h"
#include "support/bytes.h"

namespace mediainspect {
namespace {

using test::BitWriter;
using test::exactCopy;

constexpr size_t kCallerBytes = 11;

// syncinfo and the start of bsi (ATSC A/52 5.3.1, 5.3.2), padded to the 11
// bytes the readers guarantee.  The optional mixing-level fields are filled
// with set bits so that a misplaced LFE bit would show.  swapped writes the
// frame as byte-swapped 16-bit words.
std::vector<uint8_t> makeAc3Header(int fscod, int frmsizecod, int bsid, int acmod, bool lfe,
                                   bool swapped, int bsmod = 0) {
    BitWriter w;
    w.put(0x0B77, 16);  // syncword
    w.put(0xA5C3, 16);  // crc1
    w.put(fscod, 2);
    w.put(frmsizecod, 6);
    w.put(bsid, 5);
    w.put(bsmod, 3);
    w.put(acmod, 3);
    if ((acmod & 1) != 0 && acmod != 1) {
        w.put(3, 2);  // cmixlev
    }
    if ((acmod & 4) != 0) {
        w.put(3, 2);  // surmixlev
    }
    if (acmod == 2) {
        w.put(3, 2);  // dsurmod
    }
    w.put(lfe ? 1 : 0, 1);
    w.put(0x1F, 5);  // dialnorm
    w.put(0, 1);     // compre
    auto bytes = w.take(kCallerBytes);
    if (swapped) {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            std::swap(bytes[i], bytes[i + 1]);
        }
    }
    return bytes;
}

struct Parsed {
    bool ok = false;
    AudioFormatInfo format{};
    AudioCodecInfo info{};
    int32_t frameWords = -1;
};

Parsed parse(const std::vector<uint8_t>& bytes) {
    Parsed p;
    p.ok = parseAc3Header(bytes.data(), &p.format, &p.info, &p.frameWords);
    return p;
}

const int kNominalKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                              192, 224, 256, 320, 384, 448, 512, 576, 640};

TEST(Ac3HeaderTest, ChannelsAndLfeByAcmodInBothByteOrders) {
    struct Case {
        int acmod;
        int32_t fullBandChannels;
    };
    const Case cases[] = {{0, 2}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 4}, {6, 4}, {7, 5}};
    for (const Case& c : cases) {
        for (bool swapped : {false, true}) {
            for (bool lfe : {false, true}) {
                const Parsed p = parse(makeAc3Header(0, 20, 8, c.acmod, lfe, swapped));
                ASSERT_TRUE(p.ok) << "acmod " << c.acmod << " swapped " << swapped;
                EXPECT_EQ(p.format.channels, c.fullBandChannels + (lfe ? 1 : 0))
                    << "acmod " << c.acmod << " swapped " << swapped << " lfe " << lfe;
                EXPECT_EQ(p.info.detail0, static_cast<uint32_t>(c.acmod));
                EXPECT_EQ(p.info.detail2, lfe ? 1U : 0U)
                    << "acmod " << c.acmod << " swapped " << swapped << " lfe " << lfe;
                EXPECT_EQ(p.info.detail1, 0U);
                EXPECT_EQ(p.info.detail3, 0U);
            }
        }
    }
}

TEST(Ac3HeaderTest, SwappedThreeTwoWithLfeIsSixChannels) {
    const Parsed p = parse(makeAc3Header(0, 30, 8, 7, true, /*swapped=*/true));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.format.channels, 6);
    EXPECT_EQ(p.info.detail0, 7U);
    EXPECT_EQ(p.info.detail2, 1U);
    EXPECT_EQ(p.format.sampleRate, 48000);
    EXPECT_EQ(p.format.bytesPerSecond, 56000);
    EXPECT_EQ(p.frameWords, 896);
}

TEST(Ac3HeaderTest, SampleRateByFscod) {
    const int32_t expected[4] = {48000, 44100, 32000, 48000};
    for (int fscod = 0; fscod < 4; ++fscod) {
        for (bool swapped : {false, true}) {
            const Parsed p = parse(makeAc3Header(fscod, 8, 8, 2, false, swapped));
            ASSERT_TRUE(p.ok);
            EXPECT_EQ(p.format.sampleRate, expected[fscod]) << "fscod " << fscod;
        }
    }
}

TEST(Ac3HeaderTest, FrameSizeCodeLimit) {
    EXPECT_TRUE(parse(makeAc3Header(0, 37, 8, 2, false, false)).ok);
    EXPECT_FALSE(parse(makeAc3Header(0, 38, 8, 2, false, false)).ok);
    EXPECT_FALSE(parse(makeAc3Header(0, 38, 8, 2, false, true)).ok);
    EXPECT_FALSE(parse(makeAc3Header(1, 63, 8, 2, false, false)).ok);
}

TEST(Ac3HeaderTest, BitRateAndBlockAlignByFrameSizeCode) {
    const int32_t rates[3] = {48000, 44100, 32000};
    for (int fscod = 0; fscod < 3; ++fscod) {
        for (int code = 0; code < 38; ++code) {
            const Parsed p = parse(makeAc3Header(fscod, code, 8, 2, false, code % 3 == 0));
            ASSERT_TRUE(p.ok);
            const int32_t bytesPerSecond = kNominalKbps[code / 2] * 125;
            EXPECT_EQ(p.format.bytesPerSecond, bytesPerSecond) << code;
            EXPECT_EQ(p.format.blockAlign,
                      static_cast<int32_t>(int64_t{bytesPerSecond} * 1536 / rates[fscod]))
                << fscod << "/" << code;
            EXPECT_EQ(p.format.bitsPerSample, 0);
        }
    }
}

TEST(Ac3HeaderTest, FrameWordsFollowTheFrameSizeTable) {
    for (int code = 0; code < 38; ++code) {
        const int kbps = kNominalKbps[code / 2];
        // 1536 samples at kbit/s, in 16-bit words; at 44.1 kHz the odd code
        // of each pair carries one padding word.
        const int32_t words48 = kbps * 2;
        const int32_t words44 = kbps * 1536000 / 44100 / 16 + (code & 1);
        const int32_t words32 = kbps * 3;
        EXPECT_EQ(parse(makeAc3Header(0, code, 8, 2, false, false)).frameWords, words48) << code;
        EXPECT_EQ(parse(makeAc3Header(1, code, 8, 2, false, false)).frameWords, words44) << code;
        EXPECT_EQ(parse(makeAc3Header(2, code, 8, 2, false, true)).frameWords, words32) << code;
        // fscod 3 has no row; it is read like 48 kHz.
        EXPECT_EQ(parse(makeAc3Header(3, code, 8, 2, false, false)).frameWords, words48) << code;
    }
    struct Case {
        int fscod;
        int frmsizecod;
        int32_t words;
    };
    const Case spot[] = {{0, 0, 64}, {1, 0, 69}, {1, 1, 70}, {1, 37, 1394}, {2, 18, 480}};
    for (const Case& c : spot) {
        EXPECT_EQ(parse(makeAc3Header(c.fscod, c.frmsizecod, 8, 1, false, false)).frameWords,
                  c.words);
    }
}

TEST(Ac3HeaderTest, BitstreamId) {
    struct Case {
        int bsid;
        int bsmod;
        bool swapped;
    };
    const Case cases[] = {{8, 0, false}, {6, 7, false}, {8, 7, true}, {31, 5, true}, {0, 0, false}};
    for (const Case& c : cases) {
        const Parsed p = parse(makeAc3Header(0, 10, c.bsid, 7, true, c.swapped, c.bsmod));
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.info.detail4, static_cast<uint32_t>(c.bsid));
    }
}

TEST(Ac3HeaderTest, UnknownSyncFailsWithZeroedRecords) {
    auto bytes = makeAc3Header(0, 10, 8, 7, true, false);
    bytes[1] = 0x78;
    AudioFormatInfo format{7, 7, 7, 7, 7};
    AudioCodecInfo info{7, 7, 7, 7, 7};
    int32_t frameWords = -1;
    EXPECT_FALSE(parseAc3Header(bytes.data(), &format, &info, &frameWords));
    EXPECT_EQ(format.channels, 0);
    EXPECT_EQ(format.sampleRate, 0);
    EXPECT_EQ(info.detail0, 0U);
    EXPECT_EQ(info.detail4, 0U);
}

TEST(Ac3HeaderTest, NullPointersFail) {
    const auto bytes = makeAc3Header(0, 10, 8, 2, false, false);
    AudioFormatInfo format{};
    AudioCodecInfo info{};
    int32_t frameWords = 0;
    EXPECT_FALSE(parseAc3Header(nullptr, &format, &info, &frameWords));
    EXPECT_FALSE(parseAc3Header(bytes.data(), nullptr, &info, &frameWords));
    EXPECT_FALSE(parseAc3Header(bytes.data(), &format, nullptr, &frameWords));
    EXPECT_FALSE(parseAc3Header(bytes.data(), &format, &info, nullptr));
}

TEST(Ac3HeaderTest, RandomBytesStayInsideTheBuffer) {
    std::mt19937 rng(0xAC3);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 4000; ++round) {
        uint8_t bytes[kCallerBytes];
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(byte(rng));
        }
        if (round % 3 == 0) {
            bytes[0] = 0x0B;
            bytes[1] = 0x77;
        } else if (round % 3 == 1) {
            bytes[0] = 0x77;
            bytes[1] = 0x0B;
        }
        for (size_t size : {kCallerBytes, kAc3HeaderBytes}) {
            auto copy = exactCopy(bytes, size);
            AudioFormatInfo format{};
            AudioCodecInfo info{};
            int32_t frameWords = 0;
            if (parseAc3Header(copy.get(), &format, &info, &frameWords)) {
                EXPECT_GE(format.channels, 1);
                EXPECT_LE(format.channels, 6);
                EXPECT_GE(frameWords, 64);
                EXPECT_LE(frameWords, 1920);
                EXPECT_GT(format.blockAlign, 0);
            }
        }
    }
}

}  // namespace
}  // namespace mediainspect
