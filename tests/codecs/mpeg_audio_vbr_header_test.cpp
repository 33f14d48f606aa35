#include "codecs/mpeg_audio_vbr_header.h"

#include <gtest/gtest.h>

#include "support/audio_es_builders.h"

namespace mediainspect {
namespace {

MpegAudioVbrHeader readFrom(const test::Bytes& frame, bool& found) {
    MpegAudioFrameHeader header;
    MpegAudioVbrHeader vbr;
    found = parseMpegAudioFrameHeader(frame.data(), header) &&
            readMpegAudioVbrHeader(frame.data(), frame.size(), header, vbr);
    return vbr;
}

TEST(MpegAudioVbrHeaderTest, XingAndInfoAfterTheSideInformation) {
    struct Case {
        const char* name;
        test::MpegAudioFields fields;
        size_t offset;
        const char* tag;
        MpegAudioVbrKind kind;
    };
    const Case cases[] = {
        {"mpeg1 stereo", {3, 3, 9, 0, 0, 1}, 36, "Xing", MpegAudioVbrKind::kXing},
        {"mpeg1 mono", {3, 3, 9, 0, 0, 3}, 21, "Info", MpegAudioVbrKind::kInfo},
        {"mpeg2 stereo", {2, 3, 8, 1, 0, 0}, 21, "Xing", MpegAudioVbrKind::kXing},
        {"mpeg2.5 mono", {0, 3, 2, 2, 0, 3}, 13, "Xing", MpegAudioVbrKind::kXing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool found = false;
        const MpegAudioVbrHeader vbr =
            readFrom(test::withXing(test::mpegAudioFrame(c.fields), c.offset, 1234, c.tag), found);
        ASSERT_TRUE(found);
        EXPECT_EQ(vbr.kind, c.kind);
        EXPECT_TRUE(vbr.hasFrames);
        EXPECT_EQ(vbr.frames, 1234U);
        EXPECT_FALSE(vbr.hasBytes);
    }
}

TEST(MpegAudioVbrHeaderTest, VbriGivesFramesAndBytes) {
    bool found = false;
    const MpegAudioVbrHeader vbr =
        readFrom(test::withVbri(test::mpegAudioFrame({3, 3, 9, 0, 0, 1}), 77, 32109), found);
    ASSERT_TRUE(found);
    EXPECT_EQ(vbr.kind, MpegAudioVbrKind::kVbri);
    EXPECT_EQ(vbr.frames, 77U);
    EXPECT_EQ(vbr.bytes, 32109U);
}

TEST(MpegAudioVbrHeaderTest, NoneInAnOrdinaryFrameOrAnotherLayer) {
    bool found = true;
    readFrom(test::mpegAudioFrame({3, 3, 9, 0, 0, 1}), found);
    EXPECT_FALSE(found);
    // A Layer II frame has no side information of that form.
    readFrom(test::withXing(test::mpegAudioFrame({3, 2, 10, 1, 0, 0}), 36, 5), found);
    EXPECT_FALSE(found);
    // The tag at the wrong offset for the channel count.
    readFrom(test::withXing(test::mpegAudioFrame({3, 3, 9, 0, 0, 3}), 36, 5), found);
    EXPECT_FALSE(found);
}

TEST(MpegAudioVbrHeaderTest, CutFrameReadsNoFurtherThanGiven) {
    const test::Bytes frame = test::withXing(test::mpegAudioFrame({3, 3, 9, 0, 0, 1}), 36, 9);
    MpegAudioFrameHeader header;
    ASSERT_TRUE(parseMpegAudioFrameHeader(frame.data(), header));
    auto copy = test::exactCopy(frame.data(), 42);  // tag and flags, no count
    MpegAudioVbrHeader vbr;
    ASSERT_TRUE(readMpegAudioVbrHeader(copy.get(), 42, header, vbr));
    EXPECT_FALSE(vbr.hasFrames);
}

}  // namespace
}  // namespace mediainspect
