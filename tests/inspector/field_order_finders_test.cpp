#include "inspector/field_order_finders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mpeg/ps_parser_fixtures.h"
#include "support/corpus.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using test::append;
using test::Bytes;
using test::makeMpeg2Pes;
using test::makePictureCodingExtension;
using test::makePictureHeader;
using test::makeSlice;
using test::makeVideoPayload;
using test::MemorySource;
using test::Mpeg2VideoFields;

constexpr size_t kBlock = 4096;

// A picture header, its picture coding extension and a slice.
Bytes picture(uint32_t structure, bool topFieldFirst) {
    Bytes p = makePictureHeader(0, 1);
    append(p, makePictureCodingExtension(structure, topFieldFirst, false));
    append(p, makeSlice(0x01));
    return p;
}

TEST(FieldOrderFindersTest, Mpeg2FieldOrderOfThePictures) {
    struct Case {
        const char* name;
        uint32_t structure;
        bool topFieldFirst;
        int32_t expected;
    };
    const Case cases[] = {
        {"frame, top field first", 3, true, 1},
        {"frame, bottom field first", 3, false, 2},
        {"top field picture", 1, false, 1},
        {"bottom field picture", 2, true, 2},
        {"reserved structure 0 decides nothing", 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mpeg2VideoFields video;
        video.pictureStructure = c.structure;
        video.topFieldFirst = c.topFieldFirst;
        Bytes s = test::makeMpeg2PackHeader(100);
        append(s, makeMpeg2Pes(0xE0, 9000, makeVideoPayload(video)));
        s.resize(2 * kBlock, 0);
        MemorySource source(s);
        EXPECT_EQ(findMpeg2FieldOrder(source), c.expected);
        // The block holding the pair is the last one read.
        EXPECT_EQ(source.reads(), 1);
    }
}

TEST(FieldOrderFindersTest, TheLastPairOfTheFirstBlockDecides) {
    Bytes s = test::makeMpeg2PackHeader(100);
    append(s, picture(3, true));
    append(s, picture(3, false));
    s.resize(kBlock, 0);
    // A later block would say top field first again; it is not read.
    append(s, picture(3, true));
    s.resize(3 * kBlock, 0);
    MemorySource source(s);
    EXPECT_EQ(findMpeg2FieldOrder(source), 2);
    EXPECT_EQ(source.reads(), 1);
}

TEST(FieldOrderFindersTest, APictureAtTheBlockEndIsScannedWithTheNextBlock) {
    Bytes s(kBlock - 20, 0);
    append(s, picture(3, false));  // picture header 20 bytes before the end
    s.resize(3 * kBlock, 0);
    MemorySource source(s);
    EXPECT_EQ(findMpeg2FieldOrder(source), 2);
    EXPECT_EQ(source.reads(), 2);
}

TEST(FieldOrderFindersTest, ReadsFromTheStartOfTheSource) {
    Bytes s = picture(3, false);
    s.resize(2 * kBlock, 0);
    MemorySource source(s);
    source.seekTo(5000);
    EXPECT_EQ(findMpeg2FieldOrder(source), 2);
}

TEST(FieldOrderFindersTest, NoPictureCodingExtensionInTheFirst1001Blocks) {
    // MPEG-1 pictures (no extension) throughout, and a pair just after the
    // 1001st block.
    Bytes s;
    while (s.size() < 1001 * kBlock - 100) {
        append(s, makePictureHeader(0, 1));
        append(s, makeSlice(0x01));
        s.resize(s.size() + 500, 0);
    }
    s.resize(1001 * kBlock, 0);
    append(s, picture(3, true));
    s.resize(s.size() + kBlock, 0);
    MemorySource source(s);
    EXPECT_EQ(findMpeg2FieldOrder(source), 0);
    EXPECT_EQ(source.reads(), 1001);
}

TEST(FieldOrderFindersTest, ShortAndEmptySources) {
    MemorySource empty;
    EXPECT_EQ(findMpeg2FieldOrder(empty), 0);
    MemorySource tiny(picture(3, false));  // fewer than 32 bytes are never scanned
    EXPECT_EQ(findMpeg2FieldOrder(tiny), 0);
    Bytes small = picture(3, false);
    small.resize(40, 0);
    MemorySource enough(small);
    EXPECT_EQ(findMpeg2FieldOrder(enough), 2);
}

TEST(FieldOrderFindersTest, TruncatedAndRandomInput) {
    Bytes sample;
    for (int i = 0; i < 40; ++i) {
        append(sample, picture(i % 4, i % 3 == 0));
    }
    for (size_t cut = 0; cut <= sample.size(); ++cut) {
        MemorySource source(
            Bytes(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(cut)));
        const int32_t order = findMpeg2FieldOrder(source);
        EXPECT_GE(order, 0);
        EXPECT_LE(order, 2);
    }
    std::mt19937 random(7);
    for (int round = 0; round < 100; ++round) {
        Bytes noise(1 + random() % 20000);
        for (auto& b : noise) {
            const uint32_t pick = random() % 8;
            b = pick < 3 ? 0x00 : pick == 3 ? 0x01 : static_cast<uint8_t>(random());
        }
        MemorySource source(noise);
        const int32_t order = findMpeg2FieldOrder(source);
        EXPECT_GE(order, 0);
        EXPECT_LE(order, 2);
    }
}

TEST(FieldOrderFindersTest, InterlacedFilesOfTheCorpus) {
    struct Case {
        const char* file;
        int32_t expected;
    };
    const Case cases[] = {
        {"mpeg2_sd_25_tff.m2v", 1},
        {"mpeg2_sd_25_bff.m2v", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Bytes bytes = test::readFileBytes(test::corpusPath(c.file));
        if (bytes.empty()) {
            GTEST_SKIP() << "corpus file missing: " << c.file;
        }
        MemorySource source(std::move(bytes));
        EXPECT_EQ(findMpeg2FieldOrder(source), c.expected);
    }
}

}  // namespace
}  // namespace mediainspect
