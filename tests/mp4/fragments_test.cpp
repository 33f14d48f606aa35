/*
 * Checks the sample lookups of fragmented movies, where samples of the movie tables come first and
 * those of the movie fragments are numbered after them. Each test lays out a small file in memory,
 * parses it, and asks for counts, offsets, sizes, times and sync state through the track's box
 * list and the tree. Sizes, offsets and sync state take sample numbers from 1, while end times and
 * composition offsets take indexes from 0. The corpus tests then compare whole files that hold the
 * same samples under different base rules. The large file tests check offsets above 4 GiB and
 * count the bytes read.
 */
#include "mp4/fragments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "mediainspect/media_inspector.h"
#include "mp4/sample_tables.h"
#include "platform/path_conversion.h"
#include "source/file_source.h"
#include "support/corpus.h"
#include "support/large_mp4.h"
#include "support/memory_source.h"
#include "support/mp4_table_builders.h"

namespace mediainspect {
namespace {

using test::Bytes;
using test::RunSample;
using test::TfhdFields;
using test::TrunFields;

// Sample flags words for the tests below: with bit 0x10000 set a sample is not a sync sample,
// without it the sample is one.
constexpr uint32_t kNonSync = 0x10000;
constexpr uint32_t kSync = 0x2000000;

// The tables are all there but have no entries, so whatever samples the track reports must come
// from fragments.
Bytes emptyTrak(uint32_t trackId, uint32_t timescale = 1000) {
    return test::trakBox(
        trackId, timescale,
        {test::sttsBox({}), test::stscBox({}), test::stszBox(0, 0), test::stcoBox({})});
}

// With an empty second list no "mvex" is written at all. Tests use that to switch the fragments
// off.
Bytes moovBox(std::initializer_list<Bytes> traks, std::initializer_list<Bytes> trexes) {
    Bytes body = test::mvhdBox(1000, 0);
    for (const Bytes& trak : traks) {
        test::append(body, trak);
    }
    if (trexes.size() != 0) {
        test::append(body, test::container("mvex", trexes));
    }
    return test::box("moov", body);
}

// The header goes first and the runs keep their order, which fixes both the sample numbers and the
// place of runs without an offset of their own.
Bytes trafBox(uint32_t trackId, const TfhdFields& fields, std::initializer_list<Bytes> runs) {
    Bytes body = test::tfhdBox(trackId, fields);
    for (const Bytes& run : runs) {
        test::append(body, run);
    }
    return test::box("traf", body);
}

Bytes moofBox(uint32_t sequence, std::initializer_list<Bytes> trafs) {
    Bytes body = test::mfhdBox(sequence);
    for (const Bytes& traf : trafs) {
        test::append(body, traf);
    }
    return test::box("moof", body);
}

// Stores an explicit base, even for 0. With base(0) the data offsets of the runs are plain file
// positions, which is not the same as an empty TfhdFields, where the base has to be worked out.
TfhdFields base(uint64_t offset) {
    TfhdFields f;
    f.baseDataOffset = offset;
    return f;
}

// A run without this offset is a case of its own: its data follows the data before it.
TrunFields dataOffset(int32_t offset) {
    TrunFields f;
    f.dataOffset = offset;
    return f;
}

// A file being laid out: each part's position is the length before it.
struct Layout {
    // Returns where the part begins, taken before it is appended. Tests need this for offsets that
    // count from a "moof".
    uint64_t add(const Bytes& part) {
        const uint64_t at = bytes.size();
        test::append(bytes, part);
        return at;
    }
    Bytes bytes;
};

struct Parsed {
    // The tree is declared before the list and so is set up first, as the list is looked up in it.
    // The list points into the tree and must not be used after this object is gone. Tracks count
    // from 0 here, unlike track IDs.
    explicit Parsed(const Bytes& file, int track = 0)
        : tree(test::parseTree(file)), list(test::trackList(tree.get(), track)) {}
    BoxTree tree;
    const Box* list;
};

// Empty movie tables; the first run holds samples 1 to 3.
TEST(Fragments, FirstRunAfterEmptyTables) {
    Layout file;
    file.add(test::ftypBox());
    file.add(moovBox({emptyTrak(1)}, {test::trexBox(1)}));
    file.add(moofBox(
        1, {trafBox(1, base(0),
                    {test::trunBox(test::sizedSamples({100, 200, 300}), dataOffset(1000))})}));
    Parsed p(file.bytes);
    ASSERT_NE(p.list, nullptr);
    EXPECT_EQ(trackSampleCount(p.list, p.tree.get()), 3U);
    // Offsets add up the sizes before a sample: 1000 for the first, and 1000 + 100 + 200 = 1300
    // for the third.
    EXPECT_EQ(trackSampleOffset(p.list, 1, p.tree.get()), 1000U);
    EXPECT_EQ(trackSampleOffset(p.list, 3, p.tree.get()), 1300U);
    EXPECT_EQ(trackSampleSize(p.list, 2, p.tree.get()), 200U);
    // Number 4 is one past the end. Lookups answer with 0 or false and do not fail, so callers
    // have to compare with the count first.
    EXPECT_EQ(trackSampleSize(p.list, 4, p.tree.get()), 0U);
    EXPECT_EQ(trackSampleOffset(p.list, 4, p.tree.get()), 0U);
    EXPECT_FALSE(trackIsSyncSample(p.list, 4, p.tree.get()));
}

// Without "mvex" the fragments are not looked at.
TEST(Fragments, WithoutMovieExtendsOnlyTheTablesCount) {
    Layout file;
    file.add(test::ftypBox());
    file.add(moovBox({test::trakBox(1, 1000,
                                    {test::sttsBox({{2, 10}}), test::stszBox({5, 6}),
                                     test::stscBox({{1, 2}}), test::stcoBox({400})})},
                     {}));
    file.add(moofBox(
        1, {trafBox(1, base(0), {test::trunBox(test::sizedSamples({100}), dataOffset(1000))})}));
    Parsed p(file.bytes);
    const Box* tree = p.tree.get();
    EXPECT_EQ(trackSampleCount(p.list, tree), 2U);
    // The one chunk starts at 400 and holds both samples, so the second one lies behind the 5
    // bytes of the first.
    EXPECT_EQ(trackSampleOffset(p.list, 2, tree), 405U);
    EXPECT_EQ(trackSampleOffset(p.list, 3, tree), 0U);
    EXPECT_EQ(trackSampleSize(p.list, 3, tree), 0U);
    EXPECT_EQ(trackSampleEndTime(p.list, 2, tree), 30U);  // the tables' one-past value
    // The timescale is 1000, so a tick is 1 ms or 10000 units of 100 ns, and two samples of 10
    // ticks give 20 of them.
    EXPECT_EQ(trackDuration(p.list, tree), 20 * 10000);
}

// Tables first, then fragment samples numbered after them.
TEST(Fragments, TablesThenFragments) {
    Layout file;
    file.add(test::ftypBox());
    file.add(moovBox({test::trakBox(1, 1000,
                                    {test::sttsBox({{2, 100}}), test::stszBox({5, 6}),
                                     test::stscBox({{1, 2}}), test::stcoBox({400})})},
                     {test::trexBox(1, 100)}));
    // The run stores sizes only. Its durations come from the "trex" default of 100, equal to the
    // table's, so the end times below go on in even steps.
    file.add(moofBox(
        1, {trafBox(1, base(0), {test::trunBox(test::sizedSamples({7, 8}), dataOffset(2000))})}));
    Parsed p(file.bytes);
    const Box* tree = p.tree.get();
    EXPECT_EQ(trackSampleCount(p.list, tree), 4U);
    EXPECT_EQ(trackSampleOffset(p.list, 2, tree), 405U);
    EXPECT_EQ(trackSampleOffset(p.list, 3, tree), 2000U);
    EXPECT_EQ(trackSampleOffset(p.list, 4, tree), 2007U);
    // Indexes 0 and 1 come from the tables, 2 and 3 from the run, whose times start where the
    // tables end, at 200.
    const uint64_t ends[] = {100, 200, 300, 400};
    for (uint32_t a = 0; a < 4; ++a) {
        EXPECT_EQ(trackSampleEndTime(p.list, a, tree), ends[a]) << a;
    }
    // Once fragments count, an index past the end gives 0, unlike the tables-only case above.
    EXPECT_EQ(trackSampleEndTime(p.list, 4, tree), 0U);
    EXPECT_EQ(trackDuration(p.list, tree), 400 * 10000);
}

// Another track's fragment between two of ours does not shift the numbers.
TEST(Fragments, OtherTracksFragmentsAreSkipped) {
    Layout file;
    file.add(test::ftypBox());
    file.add(moovBox({emptyTrak(1), emptyTrak(2)}, {test::trexBox(1), test::trexBox(2)}));
    // Track 1 has its samples 1 and 2 in the first track fragment and 3 and 4 in the third.
    // Counting the five samples between them would turn sample 3 into number 8.
    file.add(moofBox(
        1, {trafBox(1, base(0), {test::trunBox(test::sizedSamples({10, 20}), dataOffset(1000))}),
            trafBox(2, base(0),
                    {test::trunBox(test::sizedSamples({1, 2, 3, 4, 5}), dataOffset(5000))}),
            trafBox(1, base(0), {test::trunBox(test::sizedSamples({30, 40}), dataOffset(2000))})}));
    Parsed p(file.bytes);
    const Box* tree = p.tree.get();
    EXPECT_EQ(trackSampleCount(p.list, tree), 4U);
    EXPECT_EQ(trackSampleSize(p.list, 3, tree), 30U);
    EXPECT_EQ(trackSampleOffset(p.list, 3, tree), 2000U);
    EXPECT_EQ(trackSampleOffset(p.list, 4, tree), 2030U);
    Parsed second(file.bytes, 1);
    // This list comes from a second parse while the tree is the first one's. The lookup therefore
    // has to match fragments by value, such as the track ID, and not by where boxes sit in memory.
    EXPECT_EQ(trackSampleCount(second.list, tree), 5U);
    // 5000 plus the four sizes before it, 1 + 2 + 3 + 4.
    EXPECT_EQ(trackSampleOffset(second.list, 5, tree), 5010U);
}

// Sizes, durations and flags: the run's own value, else the "tfhd" default,
// else the "trex" default.
TEST(Fragments, DefaultsTakeRunThenTrackFragmentThenTrackExtends) {
    struct Case {
        const char* name;
        TfhdFields tfhd;
        // Empty for a run that stores nothing per sample; otherwise one sample, repeated below.
        std::vector<RunSample> samples;
        uint32_t size, duration;
        bool sync;
    };
    auto withDefaults = [](uint32_t duration, uint32_t size, uint32_t flags) {
        TfhdFields f = base(0);
        f.duration = duration;
        f.size = size;
        f.flags = flags;
        return f;
    };
    // The three levels use different numbers, and the sync state flips each time: not sync from
    // "trex", sync from "tfhd", not sync from the run. Each result can then come from one level
    // only.
    const Case cases[] = {
        {"trex", base(0), {}, 512, 40, false},
        {"tfhd", withDefaults(20, 300, kSync), {}, 300, 20, true},
        {"run",
         withDefaults(20, 300, kSync),
         {RunSample{7, 99, kNonSync, std::nullopt}},
         99,
         7,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrunFields run = dataOffset(100);
        run.defaultedCount = 3;
        std::vector<RunSample> samples = c.samples;
        if (!samples.empty()) {
            // Makes three equal samples from the one given, so that the formulas below hold for
            // runs with and without stored fields.
            samples.resize(3, samples.front());
        }
        Layout file;
        file.add(test::ftypBox());
        file.add(moovBox({emptyTrak(1)}, {test::trexBox(1, 40, 512, kNonSync)}));
        file.add(moofBox(1, {trafBox(1, c.tfhd, {test::trunBox(samples, run)})}));
        Parsed p(file.bytes);
        const Box* tree = p.tree.get();
        EXPECT_EQ(trackSampleCount(p.list, tree), 3U);
        for (uint32_t n = 1; n <= 3; ++n) {
            EXPECT_EQ(trackSampleSize(p.list, n, tree), c.size);
            // With size 300 the offsets are 100, 400 and 700. The products are widened to 64 bits
            // before they are compared.
            EXPECT_EQ(trackSampleOffset(p.list, n, tree), 100 + (n - 1) * uint64_t{c.size});
            EXPECT_EQ(trackSampleEndTime(p.list, n - 1, tree), n * uint64_t{c.duration});
            EXPECT_EQ(trackIsSyncSample(p.list, n, tree), c.sync);
        }
    }
}

TEST(Fragments, FirstSampleFlagsMakeTheFirstSampleSync) {
    TrunFields run = dataOffset(100);
    // The samples carry their own flags, all not sync, and the run's first-sample flags replace
    // them for sample 1 alone.
    run.firstSampleFlags = kSync;
    std::vector<RunSample> samples(3, RunSample{std::nullopt, 10, kNonSync, std::nullopt});
    Layout file;
    file.add(test::ftypBox());
    file.add(moovBox({emptyTrak(1)}, {test::trexBox(1)}));
    file.add(moofBox(1, {trafBox(1, base(0), {test::trunBox(samples, run)})}));
    Parsed p(file.bytes);
    EXPECT_TRUE(trackIsSyncSample(p.list, 1, p.tree.get()));
    EXPECT_FALSE(trackIsSyncSample(p.list, 2, p.tree.get()));
    EXPECT_FALSE(trackIsSyncSample(p.list, 3, p.tree.get()));
}

// A track whose list does not begin with "tkhd" has its table samples only.
TEST(Fragments, TrackWithoutLeadingTrackHeaderHasNoFragmentSamples) {
    // The track header with ID 1 is there, but behind "mdia". The fragment below names the same ID
    // and is still not matched, because the ID is taken from the head of the list.
    const Bytes trak = test::container(
        "trak",
        {test::container(
             "mdia", {test::mdhdBox(1000, 0),
                      test::container("minf", {test::container("stbl", {test::stszBox(4, 2)})})}),
         test::tkhdBox(1, 0)});
    Layout file;
    file.add(test::ftypBox());
    file.add(moovBox({trak}, {test::trexBox(1)}));
    file.add(moofBox(
        1, {trafBox(1, base(0), {test::trunBox(test::sizedSamples({10}), dataOffset(100))})}));
    Parsed p(file.bytes);
    // -1 stands for a track without a usable ID. The two samples left are those of the "stsz"
    // table.
    EXPECT_EQ(trackIdOf(p.list), -1);
    EXPECT_EQ(trackSampleCount(p.list, p.tree.get()), 2U);
    EXPECT_EQ(trackSampleSize(p.list, 3, p.tree.get()), 0U);
}

TEST(Fragments, NoTrackExtendsNoFragmentSamples) {
    Layout file;
    file.add(test::ftypBox());
    // The file has an "mvex", but its only entry is for track 2. Defaults for one track do not
    // open the fragments of another, so the run below does not count for track 1.
    file.add(moovBox({emptyTrak(1)}, {test::trexBox(2)}));
    file.add(moofBox(
        1, {trafBox(1, base(0), {test::trunBox(test::sizedSamples({10}), dataOffset(100))})}));
    Parsed p(file.bytes);
    EXPECT_EQ(trackSampleCount(p.list, p.tree.get()), 0U);
    EXPECT_EQ(trackSampleOffset(p.list, 1, p.tree.get()), 0U);
    EXPECT_EQ(trackSampleSize(p.list, 1, p.tree.get()), 0U);
}

// default-base-is-moof: data offsets count from the enclosing "moof".
TEST(Fragments, DefaultBaseIsMoofCountsFromTheMovieFragment) {
    TfhdFields moofBase;
    moofBase.defaultBaseIsMoof = true;
    auto fragment = [&](uint32_t sequence, std::initializer_list<uint32_t> sizes) {
        // The media data starts 8 bytes after the "moof" ends; the data offset
        // depends on the "moof" size, which does not depend on its value.
        const Bytes probe = moofBox(
            sequence,
            {trafBox(1, moofBase, {test::trunBox(test::sizedSamples(sizes), dataOffset(0))})});
        // Second pass, with the real offset in place of 0. The field is present both times, so
        // both builds have the same length; the 8 is the header of the "mdat" box.
        return moofBox(
            sequence,
            {trafBox(1, moofBase,
                     {test::trunBox(test::sizedSamples(sizes),
                                    dataOffset(static_cast<int32_t>(probe.size() + 8)))})});
    };
    Layout file;
    file.add(test::ftypBox());
    file.add(moovBox({emptyTrak(1)}, {test::trexBox(1)}));
    const uint64_t moof1 = file.add(fragment(1, {3, 4}));
    file.add(test::box("mdat", test::zeros(7)));
    const uint64_t moof2 = file.add(fragment(2, {5}));
    file.add(test::box("mdat", test::zeros(5)));
    // The first "mdat" takes 8 + 7 = 15 bytes, and the rest of the distance between the two
    // fragments is the first "moof".
    const uint64_t moof1Size = moof2 - moof1 - 15;
    Parsed p(file.bytes);
    const Box* tree = p.tree.get();
    EXPECT_EQ(trackSampleOffset(p.list, 1, tree), moof1 + moof1Size + 8);
    EXPECT_EQ(trackSampleOffset(p.list, 2, tree), moof1 + moof1Size + 8 + 3);
    // The last sample fills the last 5 bytes of the file. A base that stayed at the first "moof"
    // would give a smaller offset.
    EXPECT_EQ(trackSampleOffset(p.list, 3, tree), file.bytes.size() - 5);
}

// Without a base data offset or default-base-is-moof the first track
// fragment starts at its "moof", a later one where the data before it
// ended; a run without a data offset follows the run before it.
TEST(Fragments, ImplicitBasesFollowThePrecedingData) {
    Layout file;
    file.add(test::ftypBox());
    file.add(moovBox({emptyTrak(1), emptyTrak(2)}, {test::trexBox(1), test::trexBox(2, 0, 50)}));
    // The data is chained across tracks: 10 + 20 bytes from 500 end at 530, the second run's 30
    // end at 560, track 2's 2 * 50 end at 660, and there the 40 bytes of the last run begin.
    // Finding a sample of track 1 therefore means adding up the runs of track 2 as well.
    const uint64_t moof =
        file.add(moofBox(1, {trafBox(1, {},
                                     {test::trunBox(test::sizedSamples({10, 20}), dataOffset(500)),
                                      test::trunBox(test::sizedSamples({30}))}),
                             trafBox(2, {},
                                     {test::trunBox({},
                                                    [] {
                                                        // Neither sizes nor a data offset are stored: two
                                                        // samples take their size of 50 from the "trex"
                                                        // entry of track 2, and the place follows from the
                                                        // data before.
                                                        TrunFields f;
                                                        f.defaultedCount = 2;
                                                        return f;
                                                    }())}),
                             trafBox(1, {}, {test::trunBox(test::sizedSamples({40}))})}));
    Parsed first(file.bytes);
    Parsed second(file.bytes, 1);
    const Box* tree = first.tree.get();
    EXPECT_EQ(trackSampleOffset(first.list, 1, tree), moof + 500);
    EXPECT_EQ(trackSampleOffset(first.list, 2, tree), moof + 510);
    EXPECT_EQ(trackSampleOffset(first.list, 3, tree), moof + 530);   // follows run 1
    EXPECT_EQ(trackSampleOffset(second.list, 1, tree), moof + 560);  // after track 1's data
    EXPECT_EQ(trackSampleOffset(second.list, 2, tree), moof + 610);
    EXPECT_EQ(trackSampleOffset(first.list, 4, tree), moof + 660);  // after track 2's data
}

// The fragments of an ffmpeg "empty_moov" file: 2 s at 25 frames per second
// in two fragments, timescale 12800, composition offsets of at least two
// frames.
Bytes emptyMoovFile() {
    auto run = [](uint32_t firstOffset) {
        std::vector<RunSample> samples;
        for (int i = 0; i < 25; ++i) {
            // The offsets are two or four frames of 512 ticks, so composition times run ahead of
            // decode times by different amounts.
            const uint32_t offset = i == 0 ? firstOffset : (i % 3 == 1 ? 2048U : 1024U);
            samples.push_back({std::nullopt, 100, std::nullopt, offset});
        }
        // Offset 0 puts the samples at the "moof" itself and not in the "mdat". The tests on this
        // file look only at counts and times, so the positions do not matter.
        return test::trunBox(samples, dataOffset(0));
    };
    TfhdFields defaults;
    defaults.defaultBaseIsMoof = true;
    // One frame: 12800 ticks per second divided by 25.
    defaults.duration = 512;
    Layout file;
    file.add(test::ftypBox());
    file.add(moovBox({emptyTrak(1, 12800)}, {test::trexBox(1)}));
    file.add(moofBox(1, {trafBox(1, defaults, {run(1024)})}));
    file.add(test::box("mdat", test::zeros(2500)));
    file.add(moofBox(2, {trafBox(1, defaults, {run(1024)})}));
    file.add(test::box("mdat", test::zeros(2500)));
    return file.bytes;
}

// Composition times, not composition offsets alone, place samples in the
// first second: 25 of them, so 400,000 (25 frames per second).
TEST(Fragments, FrameDurationOfEmptyMovieTablesUsesCompositionTimes) {
    const Bytes bytes = emptyMoovFile();
    Parsed p(bytes);
    // The first run has composition times from 1024 to 24 * 512 + 1024 = 13312, and the next run
    // starts at 13824, exactly 12800 ticks after the first sample. One second of 10000000 units
    // over 25 samples gives 400000.
    EXPECT_EQ(estimateFrameDuration(p.list, p.tree.get(), 12800), 400000);
}

// The duration of a track with empty tables includes its last sample.
TEST(Fragments, DurationOfEmptyMovieTablesIncludesTheLastSample) {
    const Bytes bytes = emptyMoovFile();
    Parsed p(bytes);
    const Box* tree = p.tree.get();
    EXPECT_EQ(trackSampleCount(p.list, tree), 50U);
    EXPECT_EQ(trackSampleEndTime(p.list, 0, tree), 512U);
    // Index 49 is the last of 50 samples. Its end is 25600 ticks, or 2 s at timescale 12800, which
    // is the 20000000 checked below.
    EXPECT_EQ(trackSampleEndTime(p.list, 49, tree), 50U * 512);
    EXPECT_EQ(trackSampleEndTime(p.list, 50, tree), 0U);
    EXPECT_EQ(trackDuration(p.list, tree), 20000000);
    EXPECT_EQ(trackCompositionOffset(p.list, 0, tree), 1024U);
    // Index 26 is the second sample of the second run, the first place there where the offset is
    // 2048.
    EXPECT_EQ(trackCompositionOffset(p.list, 26, tree), 2048U);
}

TEST(Fragments, DurationSpansCompositionTimesWithSignedOffsets) {
    // Version-1 runs with negative offsets: the first sample shown at 0.
    std::vector<RunSample> samples;
    // With 512 ticks per sample the composition times are 0, 1536, 512, 1024, 2560 and 2048. The
    // latest sample ends at 2560 + 512 = 3072, which is 6 * 512, so the span has no gap at either
    // end.
    const int32_t offsets[] = {0, 1024, -512, -512, 512, -512};
    for (int32_t offset : offsets) {
        // The builder takes the unsigned word, so the cast keeps the bits of a negative value.
        samples.push_back({512, 10, std::nullopt, static_cast<uint32_t>(offset)});
    }
    TrunFields run = dataOffset(0);
    // Version 1 makes the offsets signed. Read as unsigned, -512 would become more than four
    // billion ticks and wreck the duration.
    run.version = 1;
    Layout file;
    file.add(test::ftypBox());
    file.add(moovBox({emptyTrak(1, 12800)}, {test::trexBox(1)}));
    file.add(moofBox(1, {trafBox(1, base(0), {test::trunBox(samples, run)})}));
    Parsed p(file.bytes);
    EXPECT_EQ(trackDuration(p.list, p.tree.get()), toHundredNanoseconds(6 * 512, 12800));
}

// Every sample of the segments visited in one pass, in decode order.
TEST(Fragments, TimeSegmentsCoverTablesAndRuns) {
    struct Collect final : SampleTimeVisitor {
        bool visit(const SampleTimeSegment& s) override {
            // A segment stands for sampleCount samples with one duration and one composition
            // offset, so sample j decodes at decodeTime + j * duration.
            for (uint64_t j = 0; j < s.sampleCount; ++j) {
                decode.push_back(s.decodeTime + j * s.duration);
                // Made signed before the sum, since the offset can be negative.
                composition.push_back(static_cast<int64_t>(s.decodeTime + j * s.duration) +
                                      s.compositionOffset);
            }
            // True lets the walk go on to the next segment.
            return true;
        }
        std::vector<uint64_t> decode;
        std::vector<int64_t> composition;
    };
    Layout file;
    file.add(test::ftypBox());
    file.add(moovBox({test::trakBox(1, 1000,
                                    {test::sttsBox({{3, 10}, {1, 20}}),
                                     test::cttsBox({{2, 5}, {2, 0}}), test::stszBox(1, 4)})},
                     {test::trexBox(1, 30)}));
    TrunFields defaults;
    defaults.defaultedCount = 2;
    file.add(moofBox(1, {trafBox(1, base(0), {test::trunBox({}, defaults)})}));
    Parsed p(file.bytes);
    Collect collect;
    forEachSampleTimeSegment(p.list, p.tree.get(), collect);
    // The tables give 0, 10, 20 and 30, and end at 50, where the run's two samples of 30 ticks
    // take over. Durations change after the third sample and offsets after the second, so segments
    // have to be cut at both places: only the first two samples are shown 5 ticks late.
    EXPECT_EQ(collect.decode, (std::vector<uint64_t>{0, 10, 20, 30, 50, 80}));
    EXPECT_EQ(collect.composition, (std::vector<int64_t>{5, 15, 20, 30, 50, 80}));
}

// A run of defaults with a huge count is handled as a whole, not per sample.
TEST(Fragments, HugeRunOfDefaults) {
    TrunFields run = dataOffset(0);
    // About 4.3 billion samples in a run of a few bytes. Code that looped over them or set up
    // arrays would make this test run out of time or memory.
    run.defaultedCount = 0xFFFFFFF0;
    Layout file;
    file.add(test::ftypBox());
    file.add(moovBox({emptyTrak(1, 1000)}, {test::trexBox(1, 2, 3)}));
    file.add(moofBox(1, {trafBox(1, base(100), {test::trunBox({}, run)})}));
    Parsed p(file.bytes);
    const Box* tree = p.tree.get();
    EXPECT_EQ(trackSampleCount(p.list, tree), 0xFFFFFFF0U);
    // The last sample has 0xFFFFFFEF others of 3 bytes before it. Offset and end time are both
    // beyond 32 bits, so a sum kept in 32 bits would come out wrong.
    EXPECT_EQ(trackSampleOffset(p.list, 0xFFFFFFF0, tree), 100 + uint64_t{0xFFFFFFEF} * 3);
    EXPECT_EQ(trackSampleEndTime(p.list, 0xFFFFFFEF, tree), uint64_t{0xFFFFFFF0} * 2);
    EXPECT_EQ(trackDuration(p.list, tree), toHundredNanoseconds(int64_t{0xFFFFFFF0} * 2, 1000));
    // Two ticks per sample at timescale 1000 make 500 samples per second.
    EXPECT_EQ(estimateFrameDuration(p.list, tree, 1000), 10000000 / 500);
}

// Whole ffmpeg files with "frag_keyframe+empty_moov", with and without
// "default_base_moof": the sample offsets must land on the H.264 samples
// (each filled exactly by its length-prefixed NAL units), and both files
// hold the same samples.
struct TrackSamples {
    std::vector<Bytes> samples;
    // Both times are in units of 100 ns, so 20000000 is 2 s and 400000 is one frame at 25 per
    // second.
    int64_t duration = 0;
    int64_t frameDuration = 0;
};

// Cuts the samples of one track out of the file with the offset and size lookups. On a problem it
// records a failure and returns what it has so far; ASSERT macros cannot be used here, since they
// need a function that returns nothing.
TrackSamples readTrack(const Bytes& file, int track) {
    test::MemorySource source{std::vector<uint8_t>(file)};
    BoxTree tree = loadBoxTree(source);
    TrackSamples out;
    if (!tree) {
        ADD_FAILURE() << "no tree";
        return out;
    }
    const Box* list = test::trackList(tree.get(), track);
    const uint32_t count = trackSampleCount(list, tree.get());
    for (uint32_t n = 1; n <= count; ++n) {
        const uint64_t offset = trackSampleOffset(list, n, tree.get());
        const uint32_t size = trackSampleSize(list, n, tree.get());
        // Offset 0 is the answer for a sample that was not found. The end is checked before the
        // iterators are built, because iterators past the end of the file would be undefined
        // behaviour.
        if (offset == 0 || offset + size > file.size()) {
            ADD_FAILURE() << "sample " << n << " at " << offset << " size " << size;
            return out;
        }
        out.samples.emplace_back(file.begin() + static_cast<ptrdiff_t>(offset),
                                 file.begin() + static_cast<ptrdiff_t>(offset + size));
    }
    out.duration = trackDuration(list, tree.get());
    out.frameDuration = estimateFrameDuration(list, tree.get(), mediaTimescale(list));
    return out;
}

bool fillsWithNalUnits(const Bytes& sample) {
    size_t p = 0;
    // Steps from unit to unit, 4 length bytes plus the length they give. Units of 2 and 3 bytes
    // move p from 0 to 6 to 13, and the sample must be 13 bytes long. One to three bytes left over
    // stop the loop early, and a length that is too large carries p past the end; both fail the
    // comparison below. An empty sample would match without any unit, so it is ruled out by name.
    while (p + 4 <= sample.size()) {
        p += 4 + loadBE32(sample.data() + p);
    }
    return p == sample.size() && !sample.empty();
}

TEST(FragmentsCorpus, FfmpegFragmentsWithAndWithoutDefaultBaseMoof) {
    const Bytes plain = test::readFileBytes(test::corpusPath("mp4_frag_h264_aac.mp4"));
    const Bytes moofBased = test::readFileBytes(test::corpusPath("mp4_frag_dbm_h264_aac.mp4"));
    // A file that is not there comes back empty, and the test is then skipped instead of failing
    // on machines without the corpus.
    if (plain.empty() || moofBased.empty()) {
        GTEST_SKIP() << "corpus not built";
    }
    const TrackSamples a = readTrack(plain, 0);
    const TrackSamples b = readTrack(moofBased, 0);
    // Two seconds at 25 frames per second. The test stops on another count, so the loop below
    // cannot pass by having nothing to check.
    ASSERT_EQ(a.samples.size(), 50U);
    for (size_t i = 0; i < a.samples.size(); ++i) {
        EXPECT_TRUE(fillsWithNalUnits(a.samples[i])) << "sample " << i + 1;
    }
    // Compares the bytes and not the offsets, because the two files place the same samples
    // differently.
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.duration, 20000000);
    EXPECT_EQ(b.duration, 20000000);
    EXPECT_EQ(a.frameDuration, 400000);
    EXPECT_EQ(b.frameDuration, 400000);
    // The audio track: the same AAC frames in both files.
    const TrackSamples audioA = readTrack(plain, 1);
    const TrackSamples audioB = readTrack(moofBased, 1);
    EXPECT_FALSE(audioA.samples.empty());
    EXPECT_EQ(audioA.samples, audioB.samples);
}

// MP3 in fragments, with and without default_base_moof: every audio sample
// starts with an MPEG audio frame sync and holds whole frames.
TEST(FragmentsCorpus, FfmpegFragmentedMp3SamplesStartWithFrameSync) {
    for (const char* name : {"mp4_frag_h264_mp3.mp4", "mp4_frag_dbm_h264_mp3_mono.mp4"}) {
        SCOPED_TRACE(name);
        const Bytes file = test::readFileBytes(test::corpusPath(name));
        if (file.empty()) {
            // Skipping leaves the whole test, so if the first file is missing the second is not
            // tried either.
            GTEST_SKIP() << "corpus not built";
        }
        const TrackSamples audio = readTrack(file, 1);
        ASSERT_GT(audio.samples.size(), 10U);
        for (size_t i = 0; i < audio.samples.size(); ++i) {
            const Bytes& sample = audio.samples[i];
            // A frame header is 4 bytes long. This also guards the two indexed reads below.
            ASSERT_GE(sample.size(), 4U);
            EXPECT_EQ(sample[0], 0xFF) << "sample " << i + 1;
            // The frame sync is 11 set bits: the whole first byte and the top three bits of the
            // second. The lower five bits carry other fields and are masked out.
            EXPECT_EQ(sample[1] & 0xE0, 0xE0) << "sample " << i + 1;
        }
    }
}

// A sparse file of more than 4 GiB with its movie after the media data and
// "co64" chunk offsets above 4 GiB: the tree loads without reading the
// media data, every sample lookup gives the offset the file was written
// with, and the bytes there are the sample's; Open reads metadata only.
class LargeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A random name keeps test processes that run at the same time out of each other's
        // directories.
        dir_ = std::filesystem::temp_directory_path() /
               ("mediainspect-large-mp4-" + std::to_string(std::random_device{}()));
        std::error_code error;
        // create_directory also returns false if the directory already exists, so the test does
        // not go on in one it did not make, which TearDown would then delete.
        ASSERT_TRUE(std::filesystem::create_directory(dir_, error)) << error.message();
        file_ = dir_ / "large.mp4";
        // Not each file system can hold such a file, so a failed write skips the test. The writer
        // also fills in layout_, which the tests use as the expected values.
        if (!test::writeLargeSparseMp4(file_, layout_)) {
            GTEST_SKIP() << "cannot write a sparse file of " << layout_.fileSize << " bytes";
        }
        ASSERT_TRUE(narrowToPath(file_.string(), path_));
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a file that cannot be deleted does
        // not turn a passed test into a failed one. TearDown runs after a skip or failure in SetUp
        // too.
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
    }
    std::filesystem::path dir_;
    std::filesystem::path file_;
    // The same file path in the form that the loader and Open take.
    PathString path_;
    test::LargeMp4Layout layout_;
};

TEST_F(LargeFileTest, SampleOffsetsAboveFourGiB) {
    ASSERT_GT(layout_.fileSize, uint64_t{5} << 30);
    // The counter keeps a running total, so only the difference between two readings belongs to
    // this load.
    const uint64_t before = fileSourceBytesRead();
    const BoxTree tree = loadBoxTreeFromFile(path_.c_str());
    const uint64_t read = fileSourceBytesRead() - before;
    ASSERT_NE(tree, nullptr);
    // The boxes before the media data and the movie, nothing of the media data.
    EXPECT_LE(read, 64 + uint64_t{layout_.movieSize});
    const Box* list = test::trackList(tree.get());
    // Has to hold before the loop, which indexes the layout's vectors by sample number.
    ASSERT_EQ(trackSampleCount(list, tree.get()), layout_.sampleOffsets.size());
    // A separate stream reads the file without the code under test, so the offsets are checked
    // against real bytes as well as against the layout.
    std::ifstream in(file_, std::ios::binary);
    for (uint32_t n = 1; n <= layout_.sampleOffsets.size(); ++n) {
        const uint64_t offset = trackSampleOffset(list, n, tree.get());
        ASSERT_EQ(offset, layout_.sampleOffsets[n - 1]) << "sample " << n;
        // Makes sure that the test is about large offsets: one cut to 32 bits could not pass.
        ASSERT_GT(offset, uint64_t{1} << 32);
        EXPECT_EQ(trackSampleSize(list, n, tree.get()), layout_.sampleSizes[n - 1]);
        // Room for the 4-byte length and the first byte of the NAL unit.
        std::array<uint8_t, 5> head{};
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(head.data()), head.size());
        ASSERT_TRUE(in.good());
        // Each sample holds a single unit, so the stored length plus its own 4 bytes is the sample
        // size. A wrong offset would read other bytes here.
        EXPECT_EQ(loadBE32(head.data()) + 4, layout_.sampleSizes[n - 1]) << "sample " << n;
        // In this file the first byte of the unit is 0x65 for sync samples and something else for
        // the rest, so the sync lookup is checked against the data itself.
        EXPECT_EQ(head[4] == 0x65, trackIsSyncSample(list, n, tree.get())) << "sample " << n;
    }
    // 100 samples of 512 ticks at timescale 12800, which is 4 s.
    EXPECT_EQ(trackDuration(list, tree.get()), toHundredNanoseconds(100 * 512, 12800));
}

TEST_F(LargeFileTest, OpenReadsMetadataOnly) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_MediaInspector, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory)),
              S_OK);
    IMediaInspector* inspector = nullptr;
    // The result is kept and checked only after the factory is released, since a failing ASSERT
    // leaves the test at once and would leak the factory.
    const HRESULT created =
        factory->CreateInstance(nullptr, IID_IMediaInspector, reinterpret_cast<void**>(&inspector));
    factory->Release();
    ASSERT_EQ(created, S_OK);
    int32_t type = -1;
    const uint64_t before = fileSourceBytesRead();
    // EXPECT and not ASSERT, so that the inspector is released below even if Open fails.
    EXPECT_EQ(inspector->Open(path_.c_str(), &type), S_OK);
    const uint64_t read = fileSourceBytesRead() - before;
    inspector->Release();
    EXPECT_EQ(type, 9);
    // Detection reads at most 512 KiB from the start; the rest is metadata
    // and the first samples, never the hole.
    EXPECT_LT(read, uint64_t{4} << 20);
}

}  // namespace
}  // namespace mediainspect
