#include "inspector/mp4_field_order_finders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/h264_parameter_sets.h"
#include "mp4/box.h"
#include "mp4/mp4_test_files.h"
#include "mp4/mp4_test_streams.h"
#include "support/corpus.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using test::append;
using test::Bytes;
using test::MemorySource;
using test::Mp4File;
using test::Mp4Track;

// --- MPEG-4 Visual video object planes ---------------------------------------

TEST(Mp4FieldOrderFindersTest, VopFieldOrderBehindTheStartCode) {
    struct Case {
        const char* name;
        Bytes sample;
        uint32_t resolution;
        int32_t expected;
    };
    Bytes notCoded = test::startCode(0xB6);
    test::BitWriter w;
    w.put(0, 2);
    w.put(0, 1);
    w.put(1, 1);
    w.put(0, 5);
    w.put(1, 1);
    w.put(0, 1);  // vop_coded 0
    w.put(0, 7);
    append(notCoded, w.finish());
    Bytes truncated = test::makeVopSample(5, true);
    truncated.resize(truncated.size() - 4);
    const std::vector<Case> cases = {
        {"top first, resolution 25", test::makeVopSample(5, true), 25, 1},
        {"bottom first, resolution 25", test::makeVopSample(5, false), 25, 2},
        {"resolution 1: one increment bit", test::makeVopSample(1, false), 1, 2},
        {"resolution 30000", test::makeVopSample(15, true), 30000, 1},
        {"no start code", Bytes(64, 0x11), 25, 0},
        {"plane not coded", notCoded, 25, 0},
        {"cut behind the start code", truncated, 25, 0},
        {"empty", {}, 25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = test::exactCopy(c.sample);
        EXPECT_EQ(readVopFieldOrder({copy.get(), c.sample.size()}, c.resolution), c.expected);
    }
}

// --- H.264 slices --------------------------------------------------------------

struct ParsedSets {
    SequenceParameterSet sps{};
    PictureParameterSet pps{};
};

std::unique_ptr<ParsedSets> parsedSets(bool frameMbsOnly, bool picOrderPresent) {
    test::SpsFields f;
    f.heightMapUnits = frameMbsOnly ? 36 : 18;
    f.frameMbsOnly = frameMbsOnly;
    f.mbaff = !frameMbsOnly;
    const Bytes sps = test::makeSps(f);
    const Bytes pps = test::makePps(picOrderPresent);
    auto sets = std::make_unique<ParsedSets>();
    EXPECT_TRUE(parseSequenceParameterSet(sets->sps, sps.data(), test::size32(sps)));
    EXPECT_TRUE(parsePictureParameterSet(sets->pps, pps.data(), test::size32(pps)));
    return sets;
}

TEST(Mp4FieldOrderFindersTest, SliceFieldOrderOfTheFirstSliceNalUnit) {
    const auto sets = parsedSets(false, true);
    test::SliceFields bottomField;
    bottomField.fieldPic = true;
    bottomField.bottomField = true;
    test::SliceFields topField;
    topField.fieldPic = true;
    test::SliceFields frameBottomFirst;
    frameBottomFirst.writeDelta = true;
    frameBottomFirst.deltaPicOrderCntBottom = -1;
    test::SliceFields frameTopFirst;
    frameTopFirst.writeDelta = true;
    frameTopFirst.deltaPicOrderCntBottom = 1;
    test::SliceFields nonIdrBottom = bottomField;
    nonIdrBottom.idr = false;
    const Bytes sei = test::makeSei();
    struct Case {
        const char* name;
        Bytes sample;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"bottom field", test::lengthPrefixed({test::makeSlice(bottomField, false)}), 2},
        {"top field", test::lengthPrefixed({test::makeSlice(topField, false)}), 1},
        {"SEI, then a bottom field",
         test::lengthPrefixed({sei, sei, test::makeSlice(bottomField, false)}), 2},
        {"non-IDR bottom field", test::lengthPrefixed({test::makeSlice(nonIdrBottom, false)}), 2},
        {"frame, negative bottom delta",
         test::lengthPrefixed({sei, test::makeSlice(frameBottomFirst, false)}), 2},
        {"frame, positive bottom delta",
         test::lengthPrefixed({test::makeSlice(frameTopFirst, false)}), 1},
        {"SEI only", test::lengthPrefixed({sei}), 0},
        {"length beyond the sample", Bytes{0x00, 0x01, 0x00, 0x00, 0x06, 0x05}, 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = test::exactCopy(c.sample);
        EXPECT_EQ(readH264SliceFieldOrder({copy.get(), c.sample.size()}, 4, sets->sps, sets->pps),
                  c.expected);
    }
    // A slice cut inside its header gives no answer.
    Bytes cut = test::lengthPrefixed({test::makeSlice(bottomField, false)});
    cut.resize(6);
    const auto copy = test::exactCopy(cut);
    EXPECT_EQ(readH264SliceFieldOrder({copy.get(), cut.size()}, 4, sets->sps, sets->pps), 0);
    EXPECT_EQ(readH264SliceFieldOrder({copy.get(), cut.size()}, 0, sets->sps, sets->pps), 0);
}

// --- whole synthetic files -------------------------------------------------------

Bytes interlacedAvcEntry(bool picOrderPresent = true) {
    test::SpsFields f;
    f.heightMapUnits = 18;
    f.frameMbsOnly = false;
    f.mbaff = true;
    return test::avc1Entry(720, 576, test::makeSps(f), test::makePps(picOrderPresent));
}

Bytes fieldSample(bool bottom) {
    test::SliceFields s;
    s.fieldPic = true;
    s.bottomField = bottom;
    return test::lengthPrefixed({test::makeSei(), test::makeSlice(s, false)});
}

Mp4Track videoTrack(Bytes entry, std::vector<Bytes> samples) {
    Mp4Track t;
    std::memcpy(t.handler, "vide", 5);
    t.sampleEntry = std::move(entry);
    t.samples = std::move(samples);
    return t;
}

BoxTree loadTree(MemorySource& source) {
    return loadBoxTree(source);
}

TEST(Mp4FieldOrderFindersTest, H264FileWithSeiFirst) {
    Mp4File file;
    file.tracks = {videoTrack(interlacedAvcEntry(), {fieldSample(true), fieldSample(true)})};
    MemorySource source(test::buildMp4File(file));
    const BoxTree tree = loadTree(source);
    ASSERT_NE(tree, nullptr);
    double rate = 25.0;
    EXPECT_EQ(findH264FieldOrder(source, tree.get(), &rate), 2);
    EXPECT_DOUBLE_EQ(rate, 25.0);
}

TEST(Mp4FieldOrderFindersTest, H264SamplesThatAreSingleFieldsHalveTheRate) {
    Mp4File file;
    file.tracks = {videoTrack(interlacedAvcEntry(), {fieldSample(false), fieldSample(true)})};
    MemorySource source(test::buildMp4File(file));
    const BoxTree tree = loadTree(source);
    ASSERT_NE(tree, nullptr);
    double rate = 50.0;
    EXPECT_EQ(findH264FieldOrder(source, tree.get(), &rate), 1);
    EXPECT_DOUBLE_EQ(rate, 25.0);
    EXPECT_EQ(findH264FieldOrder(source, tree.get(), nullptr), 1);
}

TEST(Mp4FieldOrderFindersTest, H264UsesTheDescribedTrackTheLastVideoTrack) {
    Mp4File file;
    Mp4Track first = videoTrack(interlacedAvcEntry(), {fieldSample(false), fieldSample(false)});
    Mp4Track last = videoTrack(interlacedAvcEntry(), {fieldSample(true), fieldSample(true)});
    last.trackId = 2;
    file.tracks = {first, last};
    MemorySource source(test::buildMp4File(file));
    const BoxTree tree = loadTree(source);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(findH264FieldOrder(source, tree.get(), nullptr), 2);
}

TEST(Mp4FieldOrderFindersTest, H264InFragmentsWithAndWithoutMoofBase) {
    for (const bool baseIsMoof : {false, true}) {
        SCOPED_TRACE(baseIsMoof ? "default-base-is-moof" : "explicit base");
        const Mp4Track t = videoTrack(interlacedAvcEntry(),
                                      {fieldSample(true), fieldSample(true), fieldSample(true)});
        MemorySource source(test::buildFragmentedMp4File(t, baseIsMoof));
        const BoxTree tree = loadTree(source);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(findH264FieldOrder(source, tree.get(), nullptr), 2);
    }
}

TEST(Mp4FieldOrderFindersTest, NoDecisionWithoutTreeTrackOrConfiguration) {
    MemorySource empty;
    EXPECT_EQ(findH264FieldOrder(empty, nullptr, nullptr), 0);
    EXPECT_EQ(findMpeg4FieldOrder(empty, nullptr), 0);

    Mp4File file;
    file.tracks = {videoTrack(test::visualSampleEntry("avc1", 720, 576), {fieldSample(true)})};
    MemorySource source(test::buildMp4File(file));
    const BoxTree tree = loadTree(source);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(findH264FieldOrder(source, tree.get(), nullptr), 0);
    // Not an "mp4v" entry.
    EXPECT_EQ(findMpeg4FieldOrder(source, tree.get()), 0);
}

TEST(Mp4FieldOrderFindersTest, Mpeg4FileTopAndBottomFieldFirst) {
    for (const bool top : {true, false}) {
        SCOPED_TRACE(top ? "top first" : "bottom first");
        Mp4File file;
        file.tracks = {videoTrack(test::mp4vEntry(720, 576, test::makeVol(720, 576, 25, true)),
                                  {test::makeVopSample(5, top)})};
        MemorySource source(test::buildMp4File(file));
        const BoxTree tree = loadTree(source);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(findMpeg4FieldOrder(source, tree.get()), top ? 1 : 2);
    }
}

// --- corpus ----------------------------------------------------------------------

TEST(Mp4FieldOrderFindersTest, CorpusFiles) {
    struct Case {
        const char* name;
        bool h264;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"mp4_h264_bff_sei.mp4", true, 2},
        {"mp4_frag_dbm_h264_bff.mp4", true, 2},
        {"mp4_mpeg4_tff_mp3.mp4", false, 1},
        {"mp4_mpeg4_bff_mp3_mono.mp4", false, 2},
    };
    int found = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = test::readFileBytes(test::corpusPath(c.name));
        if (bytes.empty()) {
            continue;
        }
        ++found;
        MemorySource source(std::move(bytes));
        const BoxTree tree = loadTree(source);
        ASSERT_NE(tree, nullptr);
        const int32_t order = c.h264 ? findH264FieldOrder(source, tree.get(), nullptr)
                                     : findMpeg4FieldOrder(source, tree.get());
        EXPECT_EQ(order, c.expected);
        // ffprobe agrees.
        const nlohmann::json video = test::ffprobeFirstStream(c.name, "video");
        if (!video.is_null() && video.contains("field_order")) {
            EXPECT_EQ(video["field_order"].get<std::string>(), c.expected == 1 ? "tt" : "bb");
        }
    }
    if (found == 0) {
        GTEST_SKIP() << "corpus not built";
    }
}

}  // namespace
}  // namespace mediainspect
