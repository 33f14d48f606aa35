#include "codecs/mpeg_video_headers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/video_fixtures.h"
#include "codecs/video_rate_aspect.h"
#include "codecs/video_sequence_info.h"

namespace mediainspect {
namespace {

using test::append;
using test::exactCopy;
using test::makeDisplayExtension;
using test::makeOtherExtension;
using test::makePictureCodingExtension;
using test::makeSequenceExtension;
using test::makeSequenceHeader;
using test::SequenceExtensionFields;
using test::SequenceHeaderFields;

std::unique_ptr<VideoSequenceInfo> freshInfo() {
    return std::make_unique<VideoSequenceInfo>();
}

bool parse(const std::vector<uint8_t>& bytes, VideoSequenceInfo& info) {
    auto copy = exactCopy(bytes);
    return parseSequenceHeader(copy.get(), static_cast<uint32_t>(bytes.size()), info);
}

TEST(MpegVideoHeadersTest, SequenceHeaderFields) {
    const auto bytes = makeSequenceHeader(720, 576, 2, 3, 15000, 112, false);
    ASSERT_EQ(bytes.size(), 12U);
    auto info = freshInfo();
    ASSERT_TRUE(parse(bytes, *info));
    EXPECT_EQ(info->width, 720);
    EXPECT_EQ(info->height, 576);
    EXPECT_EQ(info->aspectX, 4);
    EXPECT_EQ(info->aspectY, 3);
    EXPECT_DOUBLE_EQ(info->frameRate, 25.0);
    EXPECT_EQ(info->frameDuration, 400000);
    EXPECT_EQ(info->ticksPerFrame, 3600);
    EXPECT_EQ(info->bitRate, 6000000);
    EXPECT_EQ(info->vbvBufferBytes, 112 * 2048);
    EXPECT_EQ(info->headerLength, 12);
    EXPECT_EQ(std::memcmp(info->headerBytes, bytes.data(), 12), 0);
    // Profile and level come from the sequence extension only.
    EXPECT_EQ(info->profile, 0);
    EXPECT_EQ(info->level, 0);
}

TEST(MpegVideoHeadersTest, LargestCodedSize) {
    auto info = freshInfo();
    ASSERT_TRUE(parse(makeSequenceHeader(4095, 4095, 1, 5, 1, 112, false), *info));
    EXPECT_EQ(info->width, 4095);
    EXPECT_EQ(info->height, 4095);
    EXPECT_EQ(info->bitRate, 400);
}

TEST(MpegVideoHeadersTest, HeaderLengthFollowsQuantiserMatrices) {
    struct Case {
        const char* name;
        bool intra;
        bool nonIntra;
        int32_t expected;
    };
    const Case cases[] = {
        {"none", false, false, 12},
        {"non-intra only", false, true, 76},
        {"intra only", true, false, 76},
        {"both", true, true, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceHeaderFields f;
        f.intraMatrix = c.intra;
        f.nonIntraMatrix = c.nonIntra;
        auto bytes = makeSequenceHeader(f);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(c.expected));
        append(bytes, test::makeSlice(0x01));
        auto info = freshInfo();
        ASSERT_TRUE(parse(bytes, *info));
        EXPECT_EQ(info->headerLength, c.expected);
        EXPECT_EQ(std::memcmp(info->headerBytes, bytes.data(), static_cast<size_t>(c.expected)), 0);
        EXPECT_EQ(info->headerBytes[c.expected], 0);  // nothing copied beyond the header
    }
}

TEST(MpegVideoHeadersTest, HeaderLengthStoredBeforeAvailabilityTest) {
    SequenceHeaderFields f;
    f.intraMatrix = true;
    f.nonIntraMatrix = true;
    auto bytes = makeSequenceHeader(f);
    bytes.resize(100);
    auto info = freshInfo();
    EXPECT_FALSE(parse(bytes, *info));
    EXPECT_EQ(info->headerLength, 140);
    EXPECT_EQ(info->width, 0);

    // With the intra matrix cut, the second flag cannot be read: 76.
    bytes.resize(40);
    info = freshInfo();
    EXPECT_FALSE(parse(bytes, *info));
    EXPECT_EQ(info->headerLength, 76);

    f.intraMatrix = false;
    bytes = makeSequenceHeader(f);
    bytes.resize(75);
    info = freshInfo();
    EXPECT_FALSE(parse(bytes, *info));
    EXPECT_EQ(info->headerLength, 76);
}

TEST(MpegVideoHeadersTest, FrameRateCodes) {
    struct Case {
        uint32_t code;
        double rate;
        int64_t duration;
        int32_t ticks;
    };
    const Case cases[] = {
        {1, 24000.0 / 1001.0, 417083, 3753},
        {2, 24.0, 416667, 3750},
        {3, 25.0, 400000, 3600},
        {4, 30000.0 / 1001.0, 333667, 3003},
        {5, 30.0, 333333, 2999},
        {6, 50.0, 200000, 1800},
        {7, 60000.0 / 1001.0, 166833, 1501},
        {8, 60.0, 166667, 1500},
        // Codes 9..15 have bit 3 cleared.
        {9, 24000.0 / 1001.0, 417083, 3753},
        {12, 30000.0 / 1001.0, 333667, 3003},
        {15, 60000.0 / 1001.0, 166833, 1501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto info = freshInfo();
        ASSERT_TRUE(parse(makeSequenceHeader(352, 288, 1, c.code, 1000, 20, false), *info));
        EXPECT_DOUBLE_EQ(info->frameRate, c.rate);
        EXPECT_EQ(info->frameDuration, c.duration);
        EXPECT_EQ(info->ticksPerFrame, c.ticks);
    }
}

TEST(MpegVideoHeadersTest, ForbiddenCodesFail) {
    auto info = freshInfo();
    EXPECT_FALSE(parse(makeSequenceHeader(352, 288, 1, 0, 1000, 20, false), *info));
    EXPECT_EQ(info->headerLength, 12);
    info = freshInfo();
    EXPECT_FALSE(parse(makeSequenceHeader(352, 288, 0, 3, 1000, 20, false), *info));
    // Code 8 is below 9 and keeps bit 3.
    info = freshInfo();
    EXPECT_TRUE(parse(makeSequenceHeader(352, 288, 1, 8, 1000, 20, false), *info));
}

TEST(MpegVideoHeadersTest, BitRateValue) {
    auto info = freshInfo();
    ASSERT_TRUE(parse(makeSequenceHeader(720, 480, 2, 4, 0x3FFFF, 112, false), *info));
    EXPECT_EQ(info->bitRate, 0);
    info = freshInfo();
    ASSERT_TRUE(parse(makeSequenceHeader(720, 480, 2, 4, 0x3FFFE, 112, false), *info));
    EXPECT_EQ(info->bitRate, 104856800);
}

TEST(MpegVideoHeadersTest, VbvClamps) {
    struct Case {
        const char* name;
        uint32_t units;
        bool constrained;
        int32_t expected;
    };
    const Case cases[] = {
        {"constrained 47104 bytes", 23, true, 40960},
        {"unconstrained 18432 bytes", 9, false, 40960},
        {"unconstrained 47104 bytes", 23, false, 47104},
        {"constrained 20480 bytes", 10, true, 20480},
        {"constrained 40960 bytes", 20, true, 40960},
        {"zero", 0, false, 40960},
        {"largest", 1023, false, 1023 * 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = freshInfo();
        ASSERT_TRUE(
            parse(makeSequenceHeader(352, 240, 12, 4, 3000, c.units, c.constrained), *info));
        EXPECT_EQ(info->vbvBufferBytes, c.expected);
    }
}

TEST(MpegVideoHeadersTest, RejectsMissingMarkerStartCodeAndShortInput) {
    SequenceHeaderFields f;
    f.marker = false;
    auto info = freshInfo();
    EXPECT_FALSE(parse(makeSequenceHeader(f), *info));
    EXPECT_EQ(info->headerLength, 12);  // stored before the marker test
    EXPECT_EQ(info->width, 0);

    auto bytes = makeSequenceHeader(720, 576, 2, 3, 15000, 112, false);
    bytes[3] = 0xB5;
    info = freshInfo();
    EXPECT_FALSE(parse(bytes, *info));
    EXPECT_EQ(info->headerLength, 0);

    bytes = makeSequenceHeader(720, 576, 2, 3, 15000, 112, false);
    bytes.resize(11);
    info = freshInfo();
    EXPECT_FALSE(parse(bytes, *info));
    EXPECT_FALSE(parseSequenceHeader(nullptr, 12, *info));
}

// Video CDs: MPEG-1 pel aspect codes 8 (352x288) and 12 (352x240) read
// through the pel-aspect rule of the MPEG-1 reader give 4:3.
TEST(MpegVideoHeadersTest, VideoCdPelAspectGivesFourByThree) {
    struct Case {
        uint32_t width;
        uint32_t height;
        uint32_t code;
        uint32_t rateCode;
    };
    const Case cases[] = {{352, 288, 8, 3}, {352, 240, 12, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto info = freshInfo();
        ASSERT_TRUE(parse(makeSequenceHeader(c.width, c.height, c.code, c.rateCode, 2880, 20, true),
                          *info));
        ASSERT_GT(info->aspectY, 0);
        const double ratio = static_cast<double>(info->aspectX) / info->aspectY;
        ASSERT_LE(ratio, pelAspectThreshold());
        int32_t x = info->aspectX;
        int32_t y = info->aspectY;
        reduceAspect(x, y, info->width, info->height);
        EXPECT_EQ(x, 4);
        EXPECT_EQ(y, 3);
        EXPECT_EQ(info->bitRate, 1152000);
        EXPECT_EQ(info->vbvBufferBytes, 40960);
    }
}

std::vector<uint8_t> sequenceWithExtension(const SequenceExtensionFields& ext) {
    auto bytes = makeSequenceHeader(720, 576, 3, 3, 20000, 112, false);
    append(bytes, makeSequenceExtension(ext));
    append(bytes, test::makeGopHeader());
    return bytes;
}

TEST(MpegVideoHeadersTest, SequenceExtensionAppliesProfileSizeAndBitRate) {
    SequenceExtensionFields ext;
    ext.profile = 4;
    ext.level = 8;
    ext.horizontalExtension = 1;
    ext.verticalExtension = 2;
    ext.bitRateExtension = 3;
    const auto bytes = sequenceWithExtension(ext);
    auto copy = exactCopy(bytes);
    auto info = freshInfo();
    ASSERT_TRUE(parseSequenceHeader(copy.get(), static_cast<uint32_t>(bytes.size()), *info));
    ASSERT_TRUE(
        applySequenceExtension(copy.get() + 12, static_cast<uint32_t>(bytes.size() - 12), *info));
    EXPECT_EQ(info->profile, 4);
    EXPECT_EQ(info->level, 8);
    EXPECT_EQ(info->width, 720 + (1 << 12));
    EXPECT_EQ(info->height, 576 + (2 << 12));
    EXPECT_EQ(info->bitRate, 400 * ((3 << 18) + 20000));
}

TEST(MpegVideoHeadersTest, EscapedProfileIsReportedWithTheEscapeBit) {
    // profile_and_level_indication with the escape bit (ISO/IEC 13818-2
    // Table 8-1): 0x85 is 4:2:2 profile at Main level, 0x82 at High level.
    // The profile reads 8 (escape bit and the three bits 000); the level
    // keeps the low nibble as coded.  Without the escape bit nothing
    // changes.
    struct Case {
        const char* name;
        uint8_t profileAndLevel;
        int32_t profile;
        int32_t level;
    };
    const Case cases[] = {
        {"4:2:2 at Main level", 0x85, 8, 5},  {"4:2:2 at High level", 0x82, 8, 2},
        {"Main at Main level", 0x48, 4, 8},   {"High at High level", 0x14, 1, 4},
        {"Simple at Main level", 0x58, 5, 8},
    };
    for (const Case& c : cases) {
        auto bytes = sequenceWithExtension({});
        // Byte 4 of the extension: extension id 1, then the escape bit and
        // the profile; byte 5 starts with the level.
        bytes[12 + 4] = static_cast<uint8_t>(0x10 | (c.profileAndLevel >> 4));
        bytes[12 + 5] = static_cast<uint8_t>((c.profileAndLevel << 4) | (bytes[12 + 5] & 0x0F));
        auto info = freshInfo();
        ASSERT_TRUE(parseSequenceHeader(bytes.data(), static_cast<uint32_t>(bytes.size()), *info));
        ASSERT_TRUE(applySequenceExtension(bytes.data() + 12, 18, *info)) << c.name;
        EXPECT_EQ(info->profile, c.profile) << c.name;
        EXPECT_EQ(info->level, c.level) << c.name;
        EXPECT_EQ(mpeg2ProfileCode(bytes[12 + 4]), c.profile) << c.name;
    }
}

TEST(MpegVideoHeadersTest, SequenceExtensionBitRateWrapsIn32Bits) {
    SequenceExtensionFields ext;
    ext.bitRateExtension = 0xFFF;
    const auto bytes = sequenceWithExtension(ext);
    auto info = freshInfo();
    ASSERT_TRUE(parseSequenceHeader(bytes.data(), static_cast<uint32_t>(bytes.size()), *info));
    ASSERT_TRUE(applySequenceExtension(bytes.data() + 12, 18, *info));
    const uint32_t expected = 400U * ((0xFFFU << 18) + 20000U);
    EXPECT_EQ(info->bitRate, static_cast<int32_t>(expected));
}

// In MPEG-2 the all-ones bit_rate_value is an ordinary value: the extension
// combines the header's 18 bits with its own 12.
TEST(MpegVideoHeadersTest, SequenceExtensionUsesTheHeaderBitRateField) {
    auto bytes = makeSequenceHeader(720, 576, 3, 3, 0x3FFFF, 112, false);
    append(bytes, makeSequenceExtension({}));
    append(bytes, test::makeGopHeader());
    auto info = freshInfo();
    ASSERT_TRUE(parseSequenceHeader(bytes.data(), static_cast<uint32_t>(bytes.size()), *info));
    ASSERT_EQ(info->bitRate, 0);
    ASSERT_TRUE(applySequenceExtension(bytes.data() + 12, 18, *info));
    EXPECT_EQ(info->bitRate, 400 * 0x3FFFF);
}

TEST(MpegVideoHeadersTest, SequenceExtensionRequirements) {
    const auto bytes = sequenceWithExtension({});
    const uint8_t* ext = bytes.data() + 12;
    auto info = freshInfo();
    EXPECT_FALSE(applySequenceExtension(ext, 13, *info));
    EXPECT_TRUE(applySequenceExtension(ext, 14, *info));
    // Not an extension start code (a GOP header).
    info = freshInfo();
    EXPECT_FALSE(applySequenceExtension(bytes.data() + 22, 8, *info));
    // Another extension id.
    auto other = makeOtherExtension(3);
    other.resize(16, 0);
    EXPECT_FALSE(applySequenceExtension(other.data(), 16, *info));
    EXPECT_EQ(info->profile, 0);
    EXPECT_FALSE(applySequenceExtension(nullptr, 14, *info));
}

TEST(MpegVideoHeadersTest, DisplaySize) {
    struct Case {
        const char* name;
        bool colour;
        bool otherExtensionFirst;
    };
    const Case cases[] = {
        {"with colour description", true, false},
        {"without colour description", false, false},
        {"behind another extension", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = makeSequenceHeader(720, 576, 2, 3, 15000, 112, false);
        append(bytes, makeSequenceExtension({}));
        if (c.otherExtensionFirst) {
            append(bytes, makeOtherExtension(3));
        }
        append(bytes, makeDisplayExtension(1, c.colour, 5, 540, 576));
        append(bytes, test::makeGopHeader());
        auto copy = exactCopy(bytes);
        int32_t w = -1;
        int32_t h = -1;
        EXPECT_TRUE(findDisplaySize(copy.get(), static_cast<uint32_t>(bytes.size()), w, h));
        EXPECT_EQ(w, 540);
        EXPECT_EQ(h, 576);
    }
}

TEST(MpegVideoHeadersTest, DisplaySizeLargestValues) {
    auto bytes = makeDisplayExtension(5, true, 1, 0x3FFF, 0x3FFF);
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_TRUE(findDisplaySize(bytes.data(), static_cast<uint32_t>(bytes.size()), w, h));
    EXPECT_EQ(w, 0x3FFF);
    EXPECT_EQ(h, 0x3FFF);
}

TEST(MpegVideoHeadersTest, DisplaySizeAbsentOrCutLeavesOutputs) {
    auto bytes = makeSequenceHeader(720, 576, 2, 3, 15000, 112, false);
    append(bytes, makeSequenceExtension({}));
    int32_t w = 7;
    int32_t h = 9;
    EXPECT_TRUE(findDisplaySize(bytes.data(), static_cast<uint32_t>(bytes.size()), w, h));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 9);
    EXPECT_FALSE(findDisplaySize(nullptr, 100, w, h));
    EXPECT_TRUE(findDisplaySize(bytes.data(), 3, w, h));

    // A display extension whose sizes lie past the buffer end: found by the
    // scan, but never read.
    const auto display = makeDisplayExtension(1, true, 5, 540, 576);
    for (size_t cut = 0; cut < display.size(); ++cut) {
        std::vector<uint8_t> part(display.begin(), display.begin() + static_cast<ptrdiff_t>(cut));
        auto copy = exactCopy(part);
        w = 7;
        h = 9;
        EXPECT_TRUE(findDisplaySize(copy.get(), static_cast<uint32_t>(cut), w, h));
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 9);
    }
}

TEST(MpegVideoHeadersTest, ProgressiveSequence) {
    SequenceExtensionFields ext;
    ext.progressive = true;
    auto bytes = makeSequenceExtension(ext);
    int32_t progressive = 5;
    EXPECT_TRUE(readProgressiveSequence(bytes.data(), 10, progressive));
    EXPECT_EQ(progressive, 1);
    ext.progressive = false;
    bytes = makeSequenceExtension(ext);
    EXPECT_TRUE(readProgressiveSequence(bytes.data(), 10, progressive));
    EXPECT_EQ(progressive, 0);
    // No extension start code: progressive.
    const auto gop = test::makeGopHeader();
    EXPECT_TRUE(readProgressiveSequence(gop.data(), 8, progressive));
    EXPECT_EQ(progressive, 1);
    // The extension id is not tested.
    auto display = makeDisplayExtension(0, false, 0, 0, 0);
    display[5] = 0x00;
    EXPECT_TRUE(readProgressiveSequence(display.data(), 6, progressive));
    EXPECT_EQ(progressive, 0);
    // Byte 5 must be inside the buffer.
    bytes = makeSequenceExtension(ext);
    auto copy = exactCopy(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5));
    EXPECT_TRUE(readProgressiveSequence(copy.get(), 5, progressive));
    EXPECT_EQ(progressive, 1);
}

TEST(MpegVideoHeadersTest, Transfer11Flag) {
    struct Case {
        const char* name;
        uint32_t videoFormat;
        bool colour;
        uint32_t transfer;
        bool found;
        int32_t flag;
    };
    const Case cases[] = {
        {"format 5, transfer 11", 5, true, 11, true, 1},
        {"format 0, transfer 11", 0, true, 11, true, 1},
        {"format 5, transfer 1", 5, true, 1, true, 0},
        {"format 1, transfer 11", 1, true, 11, false, 0},
        {"no colour description", 5, false, 11, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = makeSequenceHeader(1920, 1080, 3, 4, 20000, 112, false);
        append(bytes, makeSequenceExtension({}));
        append(bytes, makeDisplayExtension(c.videoFormat, c.colour, c.transfer, 1920, 1080));
        auto copy = exactCopy(bytes);
        int32_t flag = 9;
        EXPECT_EQ(findTransfer11Flag(copy.get(), static_cast<uint32_t>(bytes.size()), flag),
                  c.found);
        EXPECT_EQ(flag, c.flag);
    }
    int32_t flag = 9;
    EXPECT_FALSE(findTransfer11Flag(nullptr, 10, flag));
    EXPECT_EQ(flag, 0);
}

TEST(MpegVideoHeadersTest, PictureCodingExtensionFieldOrder) {
    struct Case {
        uint32_t structure;
        bool topFieldFirst;
        bool progressiveFrame;
        int32_t fieldOrder;
    };
    const Case cases[] = {
        {0, true, false, 0}, {1, false, false, 1}, {2, true, false, 2},
        {3, true, false, 1}, {3, false, true, 2},  {3, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.structure * 10 + (c.topFieldFirst ? 1 : 0));
        const auto bytes =
            makePictureCodingExtension(c.structure, c.topFieldFirst, c.progressiveFrame);
        ASSERT_EQ(bytes.size(), 9U);
        auto copy = exactCopy(bytes);
        int32_t fieldOrder = -1;
        int32_t progressive = -1;
        ASSERT_TRUE(parsePictureCodingExtension(copy.get(), 9, &fieldOrder, &progressive));
        EXPECT_EQ(fieldOrder, c.fieldOrder);
        EXPECT_EQ(progressive, c.progressiveFrame ? 1 : 0);
        EXPECT_TRUE(parsePictureCodingExtension(copy.get(), 9, nullptr, nullptr));
        EXPECT_TRUE(parsePictureCodingExtension(copy.get(), 9, &fieldOrder, nullptr));
    }
}

TEST(MpegVideoHeadersTest, PictureCodingExtensionNeedsNineBytes) {
    const auto bytes = makePictureCodingExtension(3, true, true);
    auto copy = exactCopy(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8));
    int32_t fieldOrder = -1;
    int32_t progressive = -1;
    EXPECT_FALSE(parsePictureCodingExtension(copy.get(), 8, &fieldOrder, &progressive));
    EXPECT_EQ(fieldOrder, -1);
    const auto gop = test::makeGopHeader();
    std::vector<uint8_t> notExtension(gop);
    notExtension.resize(12, 0);
    EXPECT_FALSE(parsePictureCodingExtension(notExtension.data(), 12, &fieldOrder, &progressive));
    EXPECT_FALSE(parsePictureCodingExtension(nullptr, 12, &fieldOrder, &progressive));
}

// Every routine on random bytes and on every prefix of a real header chain,
// each in an exact-size heap copy: AddressSanitizer reports any overread.
TEST(MpegVideoHeadersTest, RandomAndTruncatedInputStayInBounds) {
    auto chain = makeSequenceHeader(
        SequenceHeaderFields{720, 576, 2, 3, 15000, 112, false, true, true, true});
    append(chain, makeSequenceExtension({}));
    append(chain, makeDisplayExtension(5, true, 11, 704, 576));
    append(chain, makePictureCodingExtension(3, true, false));

    auto runAll = [](const std::vector<uint8_t>& bytes) {
        auto copy = exactCopy(bytes);
        const auto n = static_cast<uint32_t>(bytes.size());
        for (uint32_t offset = 0; offset <= n; ++offset) {
            const uint8_t* p = copy.get() + offset;
            const uint32_t left = n - offset;
            auto info = std::make_unique<VideoSequenceInfo>();
            parseSequenceHeader(p, left, *info);
            applySequenceExtension(p, left, *info);
            int32_t a = 0;
            int32_t b = 0;
            findDisplaySize(p, left, a, b);
            readProgressiveSequence(p, left, a);
            findTransfer11Flag(p, left, a);
            parsePictureCodingExtension(p, left, &a, &b);
        }
    };
    for (size_t cut = 0; cut <= chain.size(); ++cut) {
        runAll(std::vector<uint8_t>(chain.begin(), chain.begin() + static_cast<ptrdiff_t>(cut)));
    }
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes(rng() % 200);
        for (auto& b : bytes) {
            // Plenty of zeros and start-code bytes so that headers are met.
            const uint32_t r = rng() % 8;
            b = r < 3 ? 0 : (r == 3 ? 1 : (r == 4 ? 0xB5 : (r == 5 ? 0xB3 : rng() & 0xFF)));
        }
        runAll(bytes);
    }
}

}  // namespace
}  // namespace mediainspect
