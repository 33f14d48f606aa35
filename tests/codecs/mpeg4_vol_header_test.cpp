#include "codecs/mpeg4_vol_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "codecs/video_fixtures.h"
#include "codecs/video_sequence_info.h"

namespace mediainspect {
namespace {

using test::append;
using test::exactCopy;
using test::makeVol;
using test::makeVolPrefix;
using test::startCode;
using test::VolFields;

struct Parsed {
    bool ok;
    std::unique_ptr<VideoSequenceInfo> info;
};

Parsed parse(const std::vector<uint8_t>& bytes) {
    auto copy = exactCopy(bytes);
    auto info = std::make_unique<VideoSequenceInfo>();
    const bool ok = parseMpeg4VolHeader(copy.get(), static_cast<uint32_t>(bytes.size()), *info);
    return {ok, std::move(info)};
}

// Prefix headers, the layer, then a VOP start code and a few coded bytes.
std::vector<uint8_t> elementaryStream(const VolFields& f, size_t* vopOffset = nullptr) {
    auto bytes = makeVolPrefix();
    append(bytes, makeVol(f));
    if (vopOffset != nullptr) {
        *vopOffset = bytes.size();
    }
    append(bytes, startCode(0xB6));
    append(bytes, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
    return bytes;
}

TEST(Mpeg4VolHeaderTest, FixedRateNtsc) {
    VolFields f;
    size_t vop = 0;
    const auto r = parse(elementaryStream(f, &vop));
    ASSERT_TRUE(r.ok);
    EXPECT_DOUBLE_EQ(r.info->frameRate, 30000.0 / 1001.0);
    EXPECT_EQ(r.info->frameDuration, 333666);
    EXPECT_EQ(r.info->ticksPerFrame, 333666);
    EXPECT_EQ(r.info->width, 352);
    EXPECT_EQ(r.info->height, 288);
    EXPECT_EQ(r.info->aspectX, 1);
    EXPECT_EQ(r.info->aspectY, 1);
    EXPECT_EQ(r.info->bitRate, 2000000);
    EXPECT_EQ(r.info->vbvBufferBytes, 16384);
    EXPECT_EQ(r.info->profile, 2);
    EXPECT_EQ(r.info->level, 1);
    EXPECT_EQ(r.info->headerLength, static_cast<int32_t>(vop));
    // The header bytes are not copied.
    EXPECT_EQ(r.info->headerBytes[0], 0);
}

TEST(Mpeg4VolHeaderTest, WithoutFixedVopRate) {
    VolFields f;
    f.fixedVopRate = false;
    const auto r = parse(elementaryStream(f));
    ASSERT_TRUE(r.ok);
    EXPECT_DOUBLE_EQ(r.info->frameRate, 29.97);
    EXPECT_EQ(r.info->frameDuration, 333667);
    EXPECT_EQ(r.info->ticksPerFrame, 333667);
    EXPECT_EQ(r.info->width, 352);
}

TEST(Mpeg4VolHeaderTest, IncrementWidthFollowsResolution) {
    struct Case {
        uint32_t resolution;
        uint32_t increment;
        int bits;
        double rate;
    };
    const Case cases[] = {
        {16, 1, 4, 16.0}, {25, 1, 5, 25.0}, {30000, 1001, 15, 30000.0 / 1001.0}, {24, 1, 5, 24.0},
        {1, 1, 1, 1.0},   {2, 1, 1, 2.0},   {65535, 2184, 16, 65535.0 / 2184.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        VolFields f;
        f.resolution = c.resolution;
        f.increment = c.increment;
        f.incrementBits = c.bits;
        f.width = 640;
        f.height = 480;
        const auto r = parse(elementaryStream(f));
        ASSERT_TRUE(r.ok);
        EXPECT_DOUBLE_EQ(r.info->frameRate, c.rate);
        EXPECT_EQ(r.info->frameDuration, static_cast<int64_t>(10000000.0 / c.rate));
        // A wrong increment width would shift the picture size.
        EXPECT_EQ(r.info->width, 640);
        EXPECT_EQ(r.info->height, 480);
    }
}

TEST(Mpeg4VolHeaderTest, ZeroIncrementGivesDefaultRate) {
    VolFields f;
    f.increment = 0;
    const auto r = parse(elementaryStream(f));
    ASSERT_TRUE(r.ok);
    EXPECT_DOUBLE_EQ(r.info->frameRate, 29.97);
    EXPECT_EQ(r.info->frameDuration, 333667);
}

TEST(Mpeg4VolHeaderTest, AspectRatioInfo) {
    struct Case {
        uint32_t code;
        int32_t x;
        int32_t y;
    };
    const Case cases[] = {{0, 0, 0},  {1, 1, 1},  {2, 4, 3}, {3, 4, 3},
                          {4, 16, 9}, {5, 16, 9}, {6, 0, 0}, {15, 0, 0}};
    for (const bool layerId : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code + (layerId ? 100 : 0));
            VolFields f;
            f.objectLayerId = layerId;
            f.verid = 2;
            f.aspect = c.code;
            const auto r = parse(elementaryStream(f));
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.info->aspectX, c.x);
            EXPECT_EQ(r.info->aspectY, c.y);
            EXPECT_EQ(r.info->width, 352);  // par bytes and verid skipped correctly
            EXPECT_EQ(r.info->height, 288);
        }
    }
}

TEST(Mpeg4VolHeaderTest, VbvParameters) {
    VolFields f;
    f.controlParameters = true;
    f.vbvParameters = true;
    f.firstHalfBitRate = 1;
    f.latterHalfBitRate = 2500;
    f.firstHalfVbv = 3;
    f.latterHalfVbv = 5;
    const auto r = parse(elementaryStream(f));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info->bitRate, 13107200 + 2500 * 400);
    EXPECT_EQ(r.info->vbvBufferBytes, (3 << 17) | (5 << 14));
    EXPECT_EQ(r.info->width, 352);

    // Control parameters without VBV parameters keep the defaults.
    f.vbvParameters = false;
    const auto d = parse(elementaryStream(f));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info->bitRate, 2000000);
    EXPECT_EQ(d.info->vbvBufferBytes, 16384);
    EXPECT_EQ(d.info->width, 352);
}

TEST(Mpeg4VolHeaderTest, LargeVbvParametersSaturate) {
    VolFields f;
    f.controlParameters = true;
    f.vbvParameters = true;
    f.firstHalfBitRate = 0x7FFF;
    f.latterHalfBitRate = 0x7FFF;
    f.firstHalfVbv = 0x7FFF;
    f.latterHalfVbv = 7;
    const auto r = parse(elementaryStream(f));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info->bitRate, INT32_MAX);
    EXPECT_EQ(r.info->vbvBufferBytes, INT32_MAX);
}

TEST(Mpeg4VolHeaderTest, NonRectangularShapes) {
    struct Case {
        const char* name;
        uint32_t shape;
        bool layerId;
        uint32_t verid;
    };
    // Grayscale with verid other than 1 (0 when not signalled) carries a
    // four-bit shape extension.
    const Case cases[] = {
        {"binary", 1, false, 1},
        {"binary only", 2, false, 1},
        {"grayscale, verid not signalled", 3, false, 0},
        {"grayscale, verid 2", 3, true, 2},
        {"grayscale, verid 1", 3, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolFields f;
        f.shape = c.shape;
        f.objectLayerId = c.layerId;
        f.verid = c.layerId ? c.verid : 0;
        f.shapeExtension = 0xF;
        f.resolution = 25;
        f.increment = 1;
        f.incrementBits = 5;
        const auto r = parse(elementaryStream(f));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.info->width, 720);
        EXPECT_EQ(r.info->height, 480);
        EXPECT_DOUBLE_EQ(r.info->frameRate, 25.0);
    }
}

TEST(Mpeg4VolHeaderTest, HeaderLengthFindsGroupOfVopOrIsMinusOne) {
    VolFields f;
    auto bytes = makeVol(f);
    const auto volEnd = bytes.size();
    append(bytes, startCode(0xB3));
    append(bytes, {0x00, 0x00, 0x08, 0x00});
    append(bytes, startCode(0xB6));
    append(bytes, {0x10, 0x20});
    auto r = parse(bytes);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info->headerLength, static_cast<int32_t>(volEnd));

    r = parse(makeVol(f));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info->headerLength, -1);

    // A VOP start code that forms the last four bytes does not count.
    bytes = makeVol(f);
    append(bytes, startCode(0xB6));
    r = parse(bytes);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info->headerLength, -1);
    bytes.push_back(0x10);
    r = parse(bytes);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info->headerLength, static_cast<int32_t>(bytes.size() - 5));
}

TEST(Mpeg4VolHeaderTest, AnyLayerStartCode) {
    for (const uint32_t code : {0x20U, 0x25U, 0x2FU}) {
        VolFields f;
        f.startCode = code;
        const auto r = parse(elementaryStream(f));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.info->width, 352);
    }
}

TEST(Mpeg4VolHeaderTest, FailsWithoutLayer) {
    auto bytes = makeVolPrefix();
    append(bytes, startCode(0xB6));
    append(bytes, {1, 2, 3, 4, 5, 6, 7, 8});
    auto r = parse(bytes);
    EXPECT_FALSE(r.ok);
    // A layer start code in the last four bytes is not taken.
    bytes = makeVolPrefix();
    append(bytes, startCode(0x20));
    r = parse(bytes);
    EXPECT_FALSE(r.ok);
    auto info = std::make_unique<VideoSequenceInfo>();
    EXPECT_FALSE(parseMpeg4VolHeader(nullptr, 100, *info));
}

TEST(Mpeg4VolHeaderTest, CutLayerFailsWithoutPictureFacts) {
    VolFields f;
    const auto vol = makeVol(f);
    // The layer's fields up to the marker behind the height end one byte
    // before the builder's end (interlaced, obmc_disable and padding follow).
    ASSERT_EQ(vol.size(), 15U);
    for (size_t cut = 5; cut + 1 < vol.size(); ++cut) {
        SCOPED_TRACE(cut);
        const auto r =
            parse(std::vector<uint8_t>(vol.begin(), vol.begin() + static_cast<ptrdiff_t>(cut)));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.info->width, 0);
        EXPECT_EQ(r.info->headerLength, -1);
    }
    EXPECT_TRUE(parse(std::vector<uint8_t>(vol.begin(), vol.end() - 1)).ok);
    EXPECT_TRUE(parse(vol).ok);
}

TEST(Mpeg4VolHeaderTest, RandomAndTruncatedInputStayInBounds) {
    VolFields f;
    f.controlParameters = true;
    f.vbvParameters = true;
    f.objectLayerId = true;
    f.verid = 2;
    f.aspect = 15;
    const auto stream = elementaryStream(f);
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        parse(std::vector<uint8_t>(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut)));
    }
    std::mt19937 rng(99);
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> bytes(rng() % 64);
        for (auto& b : bytes) {
            const uint32_t r = rng() % 6;
            b = r < 2 ? 0
                      : (r == 2 ? 1
                                : (r == 3 ? static_cast<uint8_t>(0x20 + rng() % 16)
                                          : static_cast<uint8_t>(rng())));
        }
        parse(bytes);
    }
}

}  // namespace
}  // namespace mediainspect
