#include "codecs/codec_headers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/video_fixtures.h"
#include "codecs/video_sequence_info.h"

namespace mediainspect {
namespace {

using test::append;
using test::exactCopy;
using test::makeDisplayExtension;
using test::makeGopHeader;
using test::makeNal;
using test::makeOtherExtension;
using test::makePictureCodingExtension;
using test::makePictureHeader;
using test::makeSequenceExtension;
using test::makeSequenceHeader;
using test::makeSlice;
using test::makeSlicePayload;
using test::startCode;

constexpr size_t kArea = kVideoHeaderArea;

struct Extracted {
    bool ok = false;
    std::vector<uint8_t> sequence;
    std::vector<uint8_t> picture;
};

// Runs extractCodecHeaders on an exact-size copy with exact-size output
// areas of 25600 bytes.
Extracted extract(const std::vector<uint8_t>& bytes, int32_t streamType) {
    auto copy = exactCopy(bytes);
    auto sequenceOut = std::make_unique<uint8_t[]>(kArea);
    auto pictureOut = std::make_unique<uint8_t[]>(kArea);
    int32_t sequenceLength = -1;
    int32_t pictureLength = -1;
    Extracted result;
    result.ok =
        extractCodecHeaders(copy.get(), static_cast<uint32_t>(bytes.size()), sequenceOut.get(),
                            sequenceLength, pictureOut.get(), pictureLength, streamType);
    if (result.ok) {
        EXPECT_GE(sequenceLength, 0);
        EXPECT_LE(sequenceLength, static_cast<int32_t>(kArea));
        EXPECT_GE(pictureLength, 0);
        EXPECT_LE(pictureLength, static_cast<int32_t>(kArea));
        result.sequence.assign(sequenceOut.get(), sequenceOut.get() + sequenceLength);
        result.picture.assign(pictureOut.get(), pictureOut.get() + pictureLength);
    } else {
        EXPECT_EQ(sequenceLength, -1);
        EXPECT_EQ(pictureLength, -1);
    }
    return result;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) {
        append(out, p);
    }
    return out;
}

bool hasConfig(const std::vector<uint8_t>& bytes, int32_t streamType) {
    auto copy = exactCopy(bytes);
    return hasVideoConfig(copy.get(), static_cast<uint32_t>(bytes.size()), streamType);
}

int32_t classify(const std::vector<uint8_t>& bytes, int32_t streamType) {
    auto copy = exactCopy(bytes);
    return classifyPictureType(copy.get(), static_cast<uint32_t>(bytes.size()), streamType);
}

const std::vector<uint8_t> kSps = {0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xB0, 0x4B, 0x20};
const std::vector<uint8_t> kPps = {0xCE, 0x3C, 0x80};

// ---- hasVideoConfig ----

TEST(CodecHeadersTest, HasVideoConfigMpeg2) {
    const auto seq = makeSequenceHeader(720, 576, 2, 3, 15000, 112, false);
    EXPECT_TRUE(hasConfig(concat({{0x12, 0x34}, makeGopHeader(), seq}), kStreamTypeMpeg2Video));
    EXPECT_FALSE(hasConfig(concat({makeGopHeader(), makePictureHeader(0, 1), makeSlice(1)}),
                           kStreamTypeMpeg2Video));
    // A sequence header start code as the last four bytes still counts.
    EXPECT_TRUE(hasConfig(concat({{0x55}, startCode(0xB3)}), kStreamTypeMpeg2Video));
    EXPECT_FALSE(hasConfig(seq, kStreamTypeH264));
    EXPECT_FALSE(hasConfig(seq, 1));
    EXPECT_FALSE(hasVideoConfig(nullptr, 10, kStreamTypeMpeg2Video));
}

TEST(CodecHeadersTest, HasVideoConfigH264) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool expected;
    };
    const Case cases[] = {
        {"sps", concat({makeNal(9, {0xF0}), makeNal(7, kSps)}), true},
        {"subset sps", concat({makeNal(15, kSps)}), true},
        {"pps only", concat({makeNal(8, kPps), makeNal(5, {0x88, 0x84})}), false},
        {"sps behind a three-byte prefix only", makeNal(7, kSps, false), false},
        {"prefix at the very end", {0x11, 0x00, 0x00, 0x00, 0x01}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasConfig(c.bytes, kStreamTypeH264), c.expected);
        EXPECT_EQ(hasConfig(c.bytes, kStreamTypeH264Mvc), c.expected);
    }
}

// ---- extractCodecHeaders, MPEG-2 video ----

TEST(CodecHeadersTest, Mpeg2SequenceAndPictureStrings) {
    const auto seq = makeSequenceHeader(720, 576, 2, 3, 15000, 112, false);
    const auto seqExt = makeSequenceExtension({});
    const auto display = makeDisplayExtension(5, true, 1, 704, 576);
    const auto quant = makeOtherExtension(3);
    const auto gop = makeGopHeader();
    const auto userData = concat({startCode(0xB2), {'a', 'b', 'c'}});
    const auto picture = makePictureHeader(2, 1);
    const auto coding = makePictureCodingExtension(3, true, false);
    const auto bytes = concat({{0xFF, 0xFF},
                               seq,
                               seqExt,
                               display,
                               quant,
                               userData,
                               gop,
                               picture,
                               coding,
                               userData,
                               makeSlice(0x01),
                               makeSlice(0x02),
                               picture});
    const auto r = extract(bytes, kStreamTypeMpeg2Video);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.sequence, concat({seq, seqExt, display}));
    EXPECT_EQ(r.picture, concat({picture, coding}));
}

TEST(CodecHeadersTest, Mpeg2WithoutSliceFailsAndLeavesOutputs) {
    const auto bytes = concat({makeSequenceHeader(720, 576, 2, 3, 15000, 112, false),
                               makeSequenceExtension({}), makePictureHeader(0, 1)});
    EXPECT_FALSE(extract(bytes, kStreamTypeMpeg2Video).ok);
    EXPECT_FALSE(extract({}, kStreamTypeMpeg2Video).ok);
    EXPECT_FALSE(extract({0x00, 0x00, 0x01}, kStreamTypeMpeg2Video).ok);
}

TEST(CodecHeadersTest, Mpeg2SliceBeforePictureHeader) {
    const auto seq = makeSequenceHeader(352, 288, 8, 3, 2880, 20, true);
    const auto bytes = concat({seq, makeSlice(0x01), makePictureHeader(0, 1), makeSlice(0x01)});
    const auto r = extract(bytes, kStreamTypeMpeg2Video);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.sequence, seq);
    EXPECT_TRUE(r.picture.empty());

    // A slice alone: both strings empty.
    const auto alone = extract(makeSlice(0xAF), kStreamTypeMpeg2Video);
    ASSERT_TRUE(alone.ok);
    EXPECT_TRUE(alone.sequence.empty());
    EXPECT_TRUE(alone.picture.empty());
}

TEST(CodecHeadersTest, Mpeg2CodeBytesAroundTheSliceRange) {
    // 0xB0 is not a slice; 0xAF is the last one.
    const auto seq = makeSequenceHeader(352, 288, 1, 3, 2880, 20, true);
    EXPECT_FALSE(extract(concat({seq, startCode(0xB0), {1, 2}}), kStreamTypeMpeg2Video).ok);
    EXPECT_TRUE(extract(concat({seq, makeSlice(0xAF)}), kStreamTypeMpeg2Video).ok);
}

// Sequence headers with 140 bytes each, repeated until they exceed the
// output area: only whole segments that fit are kept, and none after the
// first that did not.
TEST(CodecHeadersTest, Mpeg2StringsNeverExceedTheOutputArea) {
    test::SequenceHeaderFields f;
    f.intraMatrix = true;
    f.nonIntraMatrix = true;
    const auto seq = makeSequenceHeader(f);
    ASSERT_EQ(seq.size(), 140U);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 200; ++i) {  // 28000 bytes
        append(bytes, seq);
    }
    append(bytes, makeSlice(0x01));
    const auto r = extract(bytes, kStreamTypeMpeg2Video);
    ASSERT_TRUE(r.ok);
    // The ring keeps one byte free: 25599 bytes hold 182 headers.
    EXPECT_EQ(r.sequence.size(), 182U * 140U);
    EXPECT_EQ(std::memcmp(r.sequence.data(), bytes.data(), r.sequence.size()), 0);
}

TEST(CodecHeadersTest, Mpeg2SegmentLargerThanTheAreaIsDropped) {
    const auto seq = makeSequenceHeader(720, 576, 2, 3, 15000, 112, false);
    auto big = startCode(0xB3);
    big.resize(30000, 0x55);
    const auto picture = makePictureHeader(0, 1);
    const auto r = extract(concat({big, seq, picture, makeSlice(0x01)}), kStreamTypeMpeg2Video);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.sequence.empty());  // closed at the segment that did not fit
    EXPECT_EQ(r.picture, picture);
}

// ---- extractCodecHeaders, H.264 ----

TEST(CodecHeadersTest, H264ParameterSets) {
    const auto aud = makeNal(9, {0xF0});
    const auto sps = makeNal(7, kSps);
    const auto pps = makeNal(8, kPps);
    const auto sei = makeNal(6, {0x05, 0x01, 0xAA, 0x80});
    const auto idr = makeNal(5, {0x88, 0x84, 0x21});
    const auto r = extract(concat({aud, sps, pps, sei, idr}), kStreamTypeH264);
    ASSERT_TRUE(r.ok);
    // Each segment starts one byte before its three-byte prefix, here the
    // leading zero of the four-byte start code.
    EXPECT_EQ(r.sequence, sps);
    EXPECT_EQ(r.picture, pps);
}

TEST(CodecHeadersTest, H264EveryParameterSetIsStored) {
    const auto sps0 = makeNal(7, kSps);
    const auto sps1 = makeNal(7, {0x4D, 0x40, 0x28});
    const auto subset = makeNal(15, {0x76, 0x00, 0x28});
    const auto pps0 = makeNal(8, kPps);
    const auto pps1 = makeNal(8, {0xEE, 0x06, 0xE2});
    const auto slice = makeNal(1, makeSlicePayload(0, 0));
    const auto bytes = concat({sps0, pps0, slice, sps1, subset, pps1, slice});
    for (const int32_t type : {kStreamTypeH264, kStreamTypeH264Mvc}) {
        const auto r = extract(bytes, type);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.sequence, concat({sps0, sps1, subset}));
        EXPECT_EQ(r.picture, concat({pps0, pps1}));
    }
}

TEST(CodecHeadersTest, H264ThreeBytePrefixTakesThePrecedingByte) {
    const auto aud = makeNal(9, {0xF0});
    const auto sps = makeNal(7, kSps, false);
    const auto pps = makeNal(8, kPps, false);
    const auto r = extract(concat({aud, sps, pps}), kStreamTypeH264);
    ASSERT_TRUE(r.ok);
    // The sequence segment begins with the AUD's last byte and ends before
    // the SPS's last byte; the PPS, last in the buffer, runs to the end.
    EXPECT_EQ(r.sequence, concat({{0xF0}, std::vector<uint8_t>(sps.begin(), sps.end() - 1)}));
    EXPECT_EQ(r.picture, concat({{sps.back()}, pps}));
}

TEST(CodecHeadersTest, H264NeedsBothKinds) {
    EXPECT_FALSE(extract(concat({makeNal(7, kSps), makeNal(5, {0x88})}), kStreamTypeH264).ok);
    EXPECT_FALSE(extract(concat({makeNal(8, kPps), makeNal(5, {0x88})}), kStreamTypeH264).ok);
    // A NAL header byte past the end is no NAL unit.
    EXPECT_FALSE(extract({0x00, 0x00, 0x00, 0x01}, kStreamTypeH264).ok);
}

TEST(CodecHeadersTest, H264StringsNeverExceedTheOutputArea) {
    std::vector<uint8_t> payload(999, 0x42);  // no zero bytes, no prefix inside
    const auto sps = makeNal(7, payload);     // 1004 bytes
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 30; ++i) {
        append(bytes, sps);
    }
    const auto pps = makeNal(8, kPps);
    append(bytes, pps);
    const auto r = extract(bytes, kStreamTypeH264);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.sequence.size(), 25U * sps.size());
    EXPECT_EQ(r.picture, pps);
}

TEST(CodecHeadersTest, ExtractRejectsOtherTypesAndNullPointers) {
    const auto bytes = concat({makeNal(7, kSps), makeNal(8, kPps)});
    EXPECT_FALSE(extract(bytes, 16).ok);
    int32_t a = -1;
    int32_t b = -1;
    uint8_t out[4] = {};
    EXPECT_FALSE(extractCodecHeaders(nullptr, 10, out, a, out, b, kStreamTypeH264));
    EXPECT_FALSE(extractCodecHeaders(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, a,
                                     out, b, kStreamTypeH264));
    EXPECT_FALSE(extractCodecHeaders(bytes.data(), static_cast<uint32_t>(bytes.size()), out, a,
                                     nullptr, b, kStreamTypeH264));
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
}

// ---- classifyPictureType ----

TEST(CodecHeadersTest, ClassifyMpeg2Pictures) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t expected;
    };
    const auto seq = makeSequenceHeader(720, 576, 2, 3, 15000, 112, false);
    const Case cases[] = {
        {"I", concat({seq, makeGopHeader(), makePictureHeader(5, 1), makeSlice(1)}), 0},
        {"P", concat({makePictureHeader(5, 2), makeSlice(1)}), 1},
        {"B", concat({{0x33}, makePictureHeader(1023, 3), makeSlice(1)}), 2},
        {"D picture skipped", concat({makePictureHeader(0, 4), makePictureHeader(0, 3)}), 2},
        {"forbidden type skipped", concat({makePictureHeader(0, 0), makeSlice(1)}), -1},
        {"no picture", concat({seq, makeSlice(1)}), -1},
        {"picture header cut", {0x00, 0x00, 0x01, 0x00, 0x00}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify(c.bytes, kStreamTypeMpeg2Video), c.expected);
    }
}

TEST(CodecHeadersTest, ClassifyH264Pictures) {
    struct Case {
        uint32_t sliceType;
        int32_t expected;
    };
    const Case cases[] = {{0, 1}, {1, 2}, {2, 0}, {3, 1}, {4, 0},
                          {5, 1}, {6, 2}, {7, 0}, {8, 1}, {9, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sliceType);
        auto slice = makeNal(1, makeSlicePayload(0, c.sliceType));
        append(slice, std::vector<uint8_t>(16, 0x5A));
        const auto bytes = concat({makeNal(9, {0x10}), slice});
        EXPECT_EQ(classify(bytes, kStreamTypeH264), c.expected);
        EXPECT_EQ(classify(bytes, kStreamTypeH264Mvc), c.expected);
    }
}

TEST(CodecHeadersTest, ClassifyH264Special) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t expected;
    };
    const Case cases[] = {
        {"IDR", concat({makeNal(7, kSps), makeNal(8, kPps), makeNal(5, {0x88, 0x84})}), 3},
        {"three-byte prefix", makeNal(1, makeSlicePayload(0, 7), false), 0},
        {"second slice of a picture skipped",
         concat({makeNal(1, makeSlicePayload(3, 0)), makeNal(1, makeSlicePayload(0, 1))}), 2},
        {"slice_type above 9 skipped", makeNal(1, makeSlicePayload(0, 10)), -1},
        {"no slice", concat({makeNal(7, kSps), makeNal(8, kPps)}), -1},
        // Slice headers that end the buffer are read from a zero-padded copy.
        // 0x88: first_mb_in_slice 0, slice_type 7 (I).
        {"slice header at the very end", makeNal(1, {0x88}), 0},
        {"P slice header at the very end", makeNal(1, {0xC0}), 1},
        {"slice NAL header as last byte", makeNal(1, {}), -1},
        {"codes running into the padding", makeNal(1, {0x00, 0x00}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify(c.bytes, kStreamTypeH264), c.expected);
    }
    EXPECT_EQ(classify(makeNal(5, {0x88}), kStreamTypeMpeg2Video), -1);
    EXPECT_EQ(classify(makeNal(5, {0x88}), 0), -1);
    EXPECT_EQ(classifyPictureType(nullptr, 10, kStreamTypeH264), -1);
}

// Random bytes rich in start codes, and every prefix of real streams, in
// exact-size heap copies: no routine reads outside the buffer.
TEST(CodecHeadersTest, RandomAndTruncatedInputStayInBounds) {
    const auto mpeg2 = concat({makeSequenceHeader(720, 576, 2, 3, 15000, 112, false),
                               makeSequenceExtension({}), makeGopHeader(), makePictureHeader(0, 1),
                               makePictureCodingExtension(3, true, false), makeSlice(1)});
    const auto h264 =
        concat({makeNal(7, kSps), makeNal(8, kPps, false), makeNal(1, makeSlicePayload(0, 5))});
    auto runAll = [](const std::vector<uint8_t>& bytes) {
        for (const int32_t type : {kStreamTypeMpeg2Video, kStreamTypeH264, kStreamTypeH264Mvc}) {
            hasConfig(bytes, type);
            classify(bytes, type);
            extract(bytes, type);
        }
    };
    for (const auto& stream : {mpeg2, h264}) {
        for (size_t cut = 0; cut <= stream.size(); ++cut) {
            runAll(
                std::vector<uint8_t>(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut)));
        }
    }
    std::mt19937 rng(4242);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes(rng() % 96);
        for (auto& b : bytes) {
            const uint32_t r = rng() % 7;
            b = r < 3 ? 0 : (r == 3 ? 1 : static_cast<uint8_t>(rng()));
        }
        runAll(bytes);
    }
}

}  // namespace
}  // namespace mediainspect
