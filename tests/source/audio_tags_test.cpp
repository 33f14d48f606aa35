#include "source/audio_tags.h"

#include <gtest/gtest.h>

#include "support/audio_es_builders.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using test::Bytes;
using test::concat;

TEST(AudioTagsTest, Id3v2SizeIsSyncsafe) {
    EXPECT_EQ(id3v2TagBytes(test::id3v2Tag(0).data()), 10U);
    // 300 bytes: syncsafe 00 00 02 2C.
    const Bytes tag = test::id3v2Tag(300);
    EXPECT_EQ(tag[8], 0x02);
    EXPECT_EQ(tag[9], 0x2C);
    EXPECT_EQ(id3v2TagBytes(tag.data()), 310U);
    EXPECT_EQ(id3v2TagBytes(test::id3v2Tag(300, true).data()), 320U);
    Bytes notSyncsafe = test::id3v2Tag(300);
    notSyncsafe[9] = 0x80;
    EXPECT_EQ(id3v2TagBytes(notSyncsafe.data()), 0U);
    Bytes badVersion = test::id3v2Tag(300);
    badVersion[3] = 0xFF;
    EXPECT_EQ(id3v2TagBytes(badVersion.data()), 0U);
    EXPECT_EQ(id3v2TagBytes(nullptr), 0U);
}

TEST(AudioTagsTest, ApeFooterCountsItsHeaderWhenFlagged) {
    const Bytes tag = test::apeTag(40);
    EXPECT_EQ(apeTagBytes(tag.data() + tag.size() - kApeTagFooterBytes), tag.size());
    Bytes noHeader(tag.begin() + 32, tag.end());
    noHeader[noHeader.size() - 32 + 23] = 0x00;  // flags: no header
    EXPECT_EQ(apeTagBytes(noHeader.data() + noHeader.size() - 32), noHeader.size());
    EXPECT_EQ(apeTagBytes(Bytes(32, 0).data()), 0U);
}

Bytes cut(Bytes bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

TEST(AudioTagsTest, PayloadBetweenTheTags) {
    struct Case {
        const char* name;
        Bytes file;
        uint64_t begin;
        uint64_t end;
    };
    const Bytes audio(1000, 0x55);
    const Case cases[] = {
        {"no tags", audio, 0, 1000},
        {"id3v2", concat({test::id3v2Tag(300), audio}), 310, 1310},
        {"two id3v2 tags", concat({test::id3v2Tag(20), test::id3v2Tag(5), audio}), 45, 1045},
        {"id3v1", concat({audio, test::id3v1Tag()}), 0, 1000},
        {"ape then id3v1", concat({audio, test::apeTag(40), test::id3v1Tag()}), 0, 1000},
        {"all three", concat({test::id3v2Tag(8), audio, test::apeTag(3), test::id3v1Tag()}), 18,
         1018},
        {"id3v2 larger than the file", cut(test::id3v2Tag(5000), 100), 0, 100},
        {"only a tag", test::id3v1Tag(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MemorySource source(c.file);
        const AudioPayload payload = locateAudioPayload(source);
        EXPECT_EQ(payload.begin, c.begin);
        EXPECT_EQ(payload.end, c.end);
    }
}

}  // namespace
}  // namespace mediainspect
