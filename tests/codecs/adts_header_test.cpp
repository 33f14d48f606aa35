#include "codecs/adts_header.h"

#include <gtest/gtest.h>

#include "support/audio_es_builders.h"

namespace mediainspect {
namespace {

TEST(AdtsHeaderTest, FieldsOfAnLcFrame) {
    const test::Bytes frame = test::adtsFrame(371, 1, 4, 2, 0);
    AdtsHeader header;
    ASSERT_TRUE(parseAdtsHeader(frame.data(), header));
    EXPECT_EQ(header.profile, 1U);
    EXPECT_EQ(header.sampleRate, 44100);
    EXPECT_EQ(header.channelConfiguration, 2U);
    EXPECT_EQ(header.frameLength, 371);
    EXPECT_TRUE(header.protectionAbsent);
    EXPECT_EQ(header.rawDataBlocks, 0U);
}

TEST(AdtsHeaderTest, ChannelConfigurationAcrossBytesAndBlockCount) {
    const test::Bytes frame = test::adtsFrame(2000, 0, 11, 6, 3);
    AdtsHeader header;
    ASSERT_TRUE(parseAdtsHeader(frame.data(), header));
    EXPECT_EQ(header.channelConfiguration, 6U);
    EXPECT_EQ(header.sampleRate, 8000);
    EXPECT_EQ(header.frameLength, 2000);
    EXPECT_EQ(header.rawDataBlocks, 3U);
    // The transport-stream form reads six bytes and no block count.
    AdtsHeader fields;
    ASSERT_TRUE(readAdtsFields(frame.data(), fields));
    EXPECT_EQ(fields.frameLength, 2000);
    EXPECT_EQ(fields.rawDataBlocks, 0U);
}

TEST(AdtsHeaderTest, RefusedForABareStream) {
    struct Case {
        const char* name;
        test::Bytes bytes;
    };
    test::Bytes layer = test::adtsFrame();
    layer[1] = 0xF3;
    const Case cases[] = {
        {"reserved sampling index", test::adtsFrame(300, 1, 13)},
        {"escape sampling index", test::adtsFrame(300, 1, 15)},
        {"frame shorter than its header", test::adtsFrame(7)},
        {"layer not 0", layer},
        {"no sync", test::Bytes(7, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdtsHeader header;
        EXPECT_FALSE(parseAdtsHeader(c.bytes.data(), header));
    }
    AdtsHeader header;
    EXPECT_FALSE(parseAdtsHeader(nullptr, header));
    EXPECT_EQ(aacSampleRate(12), 7350);
    EXPECT_EQ(aacSampleRate(13), 0);
}

}  // namespace
}  // namespace mediainspect
