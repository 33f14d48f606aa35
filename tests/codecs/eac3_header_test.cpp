#include "codecs/eac3_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/audio_format_info.h"
#include "mediainspect/records.h"
#include "support/bit_writer.h"
#include "support/bytes.h"
#include "support/eac3_builders.h"

namespace mediainspect {
namespace {

using test::eac3Frame;
using test::Eac3FrameFields;
using test::exactCopy;
using test::joined;

// Each reader gets an exact-size copy, so a read past the end is an
// AddressSanitizer report.
bool parse(const std::vector<uint8_t>& bytes, Eac3Syncframe& out) {
    const auto copy = exactCopy(bytes.data(), bytes.size());
    return parseEac3Syncframe(copy.get(), bytes.size(), out);
}

bool walk(const std::vector<uint8_t>& bytes, Eac3AccessUnit& out) {
    const auto copy = exactCopy(bytes.data(), bytes.size());
    return walkEac3AccessUnit(copy.get(), bytes.size(), out);
}

// An AC-3 syncframe (bsid 8): 48 kHz, frmsizecod 16 (128 kbit/s, 256 words).
std::vector<uint8_t> ac3Frame(int acmod, bool lfe) {
    test::BitWriter w;
    w.put(0x0B77, 16);
    w.put(0, 16);  // crc1
    w.put(0, 2);   // fscod
    w.put(16, 6);  // frmsizecod
    w.put(8, 5);   // bsid
    w.put(0, 3);   // bsmod
    w.put(static_cast<uint32_t>(acmod), 3);
    if ((acmod & 1) != 0 && acmod != 1) {
        w.put(0, 2);
    }
    if ((acmod & 4) != 0) {
        w.put(0, 2);
    }
    if (acmod == 2) {
        w.put(0, 2);
    }
    w.put(lfe ? 1U : 0U, 1);
    return w.take(512);
}

TEST(Eac3HeaderTest, SyncframeFields) {
    struct Case {
        std::string name;
        Eac3FrameFields fields;
        int32_t sampleRate;
        int32_t blocks;
        int32_t channels;
        int32_t bitRate;
    };
    const std::vector<Case> cases = {
        {"stereo 48 kHz six blocks", {.frameBytes = 768}, 48000, 6, 2, 192000},
        {"5.1 384 kbit/s", {.frameBytes = 1536, .acmod = 7, .lfe = true}, 48000, 6, 6, 384000},
        {"44.1 kHz mono", {.frameBytes = 418, .fscod = 1, .acmod = 1}, 44100, 6, 1, 96009},
        {"32 kHz one block", {.frameBytes = 128, .fscod = 2, .numblkscod = 0}, 32000, 1, 2, 128000},
        {"two blocks", {.frameBytes = 256, .numblkscod = 1}, 48000, 2, 2, 192000},
        {"three blocks", {.frameBytes = 384, .numblkscod = 2}, 48000, 3, 2, 192000},
        {"24 kHz (fscod2 0)", {.frameBytes = 384, .fscod = 3, .numblkscod = 0}, 24000, 6, 2, 48000},
        {"22.05 kHz (fscod2 1)",
         {.frameBytes = 384, .fscod = 3, .numblkscod = 1},
         22050,
         6,
         2,
         44100},
        {"16 kHz (fscod2 2)", {.frameBytes = 384, .fscod = 3, .numblkscod = 2}, 16000, 6, 2, 32000},
        {"dual mono (acmod 0)", {.acmod = 0}, 48000, 6, 2, 192000},
        {"3/1 with LFE", {.acmod = 5, .lfe = true}, 48000, 6, 5, 192000},
        {"bsid 11", {.bsid = 11}, 48000, 6, 2, 192000},
        {"compression gain present", {.compre = true}, 48000, 6, 2, 192000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eac3Syncframe f;
        ASSERT_TRUE(parse(eac3Frame(c.fields), f));
        EXPECT_FALSE(f.ac3);
        EXPECT_EQ(f.frameBytes, c.fields.frameBytes);
        EXPECT_EQ(f.sampleRate, c.sampleRate);
        EXPECT_EQ(f.blocks, c.blocks);
        EXPECT_EQ(eac3ChannelCount(f.locations), c.channels);
        EXPECT_EQ(f.bitRate, c.bitRate);
        EXPECT_EQ(f.acmod, static_cast<uint32_t>(c.fields.acmod));
        EXPECT_EQ(f.lfeon, c.fields.lfe ? 1U : 0U);
        EXPECT_EQ(f.bsid, static_cast<uint32_t>(c.fields.bsid));
    }
}

TEST(Eac3HeaderTest, DependentSubstreamChannelMap) {
    struct Case {
        std::string name;
        Eac3FrameFields fields;
        uint32_t locations;
    };
    const std::vector<Case> cases = {
        {"rear surround pair",
         {.strmtyp = 1, .acmod = 2, .chanmap = 0x0200},
         kEac3RearSurroundPair},
        {"front centre pair after compr",
         {.strmtyp = 1, .acmod = 2, .compre = true, .chanmap = 0x0400},
         kEac3CentrePair},
        {"dual mono with both dialnorms",
         {.strmtyp = 1, .acmod = 0, .chanmap = 0x0600},
         kEac3CentrePair | kEac3RearSurroundPair},
        {"no channel map: the coding mode", {.strmtyp = 1, .acmod = 2}, kEac3Left | kEac3Right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eac3Syncframe f;
        ASSERT_TRUE(parse(eac3Frame(c.fields), f));
        EXPECT_EQ(f.strmtyp, 1U);
        EXPECT_EQ(f.chanmape, c.fields.chanmap >= 0);
        EXPECT_EQ(f.locations, c.locations);
    }
}

TEST(Eac3HeaderTest, RejectedHeaders) {
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> stereo = eac3Frame({});
    std::vector<uint8_t> noSync = stereo;
    noSync[1] = 0x78;
    const std::vector<Case> cases = {
        {"no sync word", noSync},
        {"strmtyp 3 (reserved)", eac3Frame({.strmtyp = 3})},
        {"fscod2 3 (reserved)", eac3Frame({.fscod = 3, .numblkscod = 3})},
        {"bsid 17", eac3Frame({.bsid = 17})},
        {"bsid 31", eac3Frame({.bsid = 31})},
        {"frame shorter than its header", eac3Frame({.frameBytes = 10})},
        {"header cut before acmod", std::vector<uint8_t>(stereo.begin(), stereo.begin() + 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eac3Syncframe f;
        EXPECT_FALSE(parse(c.bytes, f));
        EXPECT_EQ(f.frameBytes, 0);
    }
    Eac3Syncframe f;
    EXPECT_FALSE(parseEac3Syncframe(nullptr, 100, f));
}

TEST(Eac3HeaderTest, DependentChannelMapCutByTheEnd) {
    const std::vector<uint8_t> frame = eac3Frame({.strmtyp = 1, .chanmap = 0x0200});
    Eac3Syncframe f;
    // 68 bits up to the end of chanmap.
    EXPECT_TRUE(parse(std::vector<uint8_t>(frame.begin(), frame.begin() + 9), f));
    EXPECT_EQ(f.chanmap, 0x0200U);
    EXPECT_FALSE(parse(std::vector<uint8_t>(frame.begin(), frame.begin() + 8), f));
}

TEST(Eac3HeaderTest, LowBsidIsReadAsAc3) {
    Eac3Syncframe f;
    ASSERT_TRUE(parse(ac3Frame(7, true), f));
    EXPECT_TRUE(f.ac3);
    EXPECT_EQ(f.bsid, 8U);
    EXPECT_EQ(f.frameBytes, 512);
    EXPECT_EQ(f.blocks, 6);
    EXPECT_EQ(f.sampleRate, 48000);
    EXPECT_EQ(f.bitRate, 128000);
    EXPECT_EQ(eac3ChannelCount(f.locations), 6);
}

TEST(Eac3HeaderTest, AccessUnits) {
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        int32_t bytesOfUnit;
        int32_t dependent;
        int32_t channels;
        uint32_t speakerMask;
        bool complete;
    };
    const std::vector<uint8_t> stereo = eac3Frame({});
    const std::vector<uint8_t> sevenOne = test::eac3SevenOneUnit();
    const std::vector<uint8_t> wide =
        joined({eac3Frame({.frameBytes = 1536, .acmod = 7, .lfe = true}),
                eac3Frame({.strmtyp = 1, .acmod = 2, .chanmap = 0x0400})});
    const std::vector<uint8_t> sixOne =
        joined({eac3Frame({.frameBytes = 1536, .acmod = 7, .lfe = true}),
                eac3Frame({.strmtyp = 1, .acmod = 1, .chanmap = 0x0100})});
    const std::vector<uint8_t> secondProgramme =
        joined({eac3Frame({}), eac3Frame({.substreamid = 1, .acmod = 7}),
                eac3Frame({.strmtyp = 1, .substreamid = 1, .chanmap = 0x0200})});
    const std::vector<uint8_t> ac3 = ac3Frame(2, false);
    const std::vector<Case> cases = {
        {"one stereo syncframe, end of data", stereo, 768, 0, 2, 0x3, true},
        {"stereo then the next unit", joined({stereo, stereo}), 768, 0, 2, 0x3, true},
        {"7.1: 5.1 and the rear surround pair", sevenOne, 2048, 1, 8, 0x3F, true},
        {"7.1 wide: the front centre pair", wide, 2304, 1, 8, 0xFF, true},
        {"6.1: the centre surround", sixOne, 2304, 1, 7, 0x13F, true},
        {"7.1 then the next unit", joined({sevenOne, sevenOne}), 2048, 1, 8, 0x3F, true},
        {"another programme counts bytes, not channels", secondProgramme, 768 * 3, 0, 2, 0x3, true},
        {"next header cut",
         joined({stereo, std::vector<uint8_t>(stereo.begin(), stereo.begin() + 6)}), 768, 0, 2, 0x3,
         false},
        {"junk after the unit", joined({stereo, std::vector<uint8_t>(64, 0x55)}), 768, 0, 2, 0x3,
         true},
        {"an AC-3 frame is a unit of its own", joined({ac3, ac3}), 512, 0, 2, 0x3, true},
        {"an AC-3 core and a dependent substream: 7.1",
         joined({ac3Frame(7, true),
                 eac3Frame({.strmtyp = 1, .frameBytes = 512, .acmod = 2, .chanmap = 0x0200}),
                 ac3Frame(7, true)}),
         1024, 1, 8, 0x3F, true},
        {"an AC-3 frame then an independent E-AC-3 substream", joined({ac3, stereo}), 512, 0, 2,
         0x3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eac3AccessUnit unit;
        ASSERT_TRUE(walk(c.bytes, unit));
        EXPECT_EQ(unit.bytes, c.bytesOfUnit);
        EXPECT_EQ(unit.dependentSubstreams, c.dependent);
        EXPECT_EQ(unit.channels, c.channels);
        EXPECT_EQ(eac3SpeakerMask(unit.locations), c.speakerMask);
        EXPECT_EQ(unit.complete, c.complete);
        EXPECT_EQ(unit.endsWithData, static_cast<size_t>(unit.bytes) == c.bytes.size());
        EXPECT_EQ(unit.samples, 1536);
    }
}

TEST(Eac3HeaderTest, WhichUnitsAreEac3) {
    Eac3AccessUnit unit;
    ASSERT_TRUE(walk(ac3Frame(2, false), unit));
    EXPECT_FALSE(isEac3Unit(unit));
    ASSERT_TRUE(
        walk(joined({ac3Frame(7, true), eac3Frame({.strmtyp = 1, .chanmap = 0x0200})}), unit));
    EXPECT_TRUE(isEac3Unit(unit));
    ASSERT_TRUE(walk(eac3Frame({}), unit));
    EXPECT_TRUE(isEac3Unit(unit));
}

TEST(Eac3HeaderTest, UnitMustStartWithSubstreamZero) {
    Eac3AccessUnit unit;
    EXPECT_FALSE(walk(eac3Frame({.strmtyp = 1, .chanmap = 0x0200}), unit));
    EXPECT_FALSE(walk(eac3Frame({.substreamid = 2}), unit));
    EXPECT_TRUE(walk(eac3Frame({.strmtyp = 2}), unit));  // converted from AC-3
}

TEST(Eac3HeaderTest, WalkStopsAtItsSyncframeBound) {
    // Dependent substreams far beyond any real stream: the walk stops.
    std::vector<std::vector<uint8_t>> frames = {eac3Frame({.frameBytes = 64})};
    for (int i = 0; i < 200; ++i) {
        frames.push_back(eac3Frame({.strmtyp = 1, .frameBytes = 64, .chanmap = 0x0200}));
    }
    Eac3AccessUnit unit;
    ASSERT_TRUE(walk(joined(frames), unit));
    EXPECT_EQ(unit.syncframes, kEac3MaxSyncframes);
    EXPECT_EQ(unit.bytes, 64 * kEac3MaxSyncframes);
}

TEST(Eac3HeaderTest, AudioFormatOfAUnit) {
    Eac3AccessUnit unit;
    ASSERT_TRUE(walk(test::eac3SevenOneUnit(), unit));
    AudioFormatInfo format{};
    AudioCodecInfo info{};
    eac3AudioFormat(unit, format, info);
    EXPECT_EQ(format.channels, 8);
    EXPECT_EQ(format.sampleRate, 48000);
    EXPECT_EQ(format.bytesPerSecond, 64000);  // 2048 bytes per 1536 samples
    EXPECT_EQ(format.blockAlign, 2048);
    EXPECT_EQ(format.bitsPerSample, 0);
    EXPECT_EQ(info.detail0, 7U);
    EXPECT_EQ(info.detail1, kSpeakerFrontLeft | kSpeakerFrontRight | kSpeakerFrontCentre |
                                kSpeakerLowFrequency | kSpeakerBackLeft | kSpeakerBackRight);
    EXPECT_EQ(info.detail2, 1U);
    EXPECT_EQ(info.detail4, 16U);
}

TEST(Eac3HeaderTest, SpeakerMaskAndChannelsOfLocations) {
    struct Case {
        uint32_t locations;
        int32_t channels;
        uint32_t mask;
    };
    const Case cases[] = {
        {eac3LocationsOf(1, false), 1, 0x4},
        {eac3LocationsOf(2, true), 3, 0xB},
        {eac3LocationsOf(4, false), 3, 0x103},
        {eac3LocationsOf(6, false), 4, 0x33},
        {eac3LocationsOf(7, true), 6, 0x3F},
        {kEac3WidePair | kEac3TopSurround, 3, 0},
        {0xFFFF, 22, 0x1FF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eac3ChannelCount(c.locations), c.channels) << std::hex << c.locations;
        EXPECT_EQ(eac3SpeakerMask(c.locations), c.mask) << std::hex << c.locations;
    }
}

TEST(Eac3HeaderTest, Ac3SpecificBox) {
    struct Case {
        std::string name;
        std::vector<uint8_t> payload;
        bool ok;
        Ac3SpecificBox expected;
    };
    const auto make = [](int fscod, int bsid, int acmod, int lfe, int rateCode) {
        test::BitWriter w;
        w.put(static_cast<uint32_t>(fscod), 2);
        w.put(static_cast<uint32_t>(bsid), 5);
        w.put(0, 3);
        w.put(static_cast<uint32_t>(acmod), 3);
        w.put(static_cast<uint32_t>(lfe), 1);
        w.put(static_cast<uint32_t>(rateCode), 5);
        w.put(0, 5);
        return w.finish();
    };
    const std::vector<Case> cases = {
        {"5.1 448 kbit/s", make(0, 8, 7, 1, 15), true, {0, 8, 0, 7, 1, 15, 48000, 448000}},
        {"stereo 44.1 kHz 192 kbit/s",
         make(1, 8, 2, 0, 10),
         true,
         {1, 8, 0, 2, 0, 10, 44100, 192000}},
        {"reserved rate and bit-rate codes", make(3, 8, 2, 0, 31), true, {3, 8, 0, 2, 0, 31, 0, 0}},
        {"two bytes only", {0x10, 0x3D}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = exactCopy(c.payload.data(), c.payload.size());
        Ac3SpecificBox box;
        ASSERT_EQ(readAc3SpecificBox({copy.get(), c.payload.size()}, box), c.ok);
        EXPECT_EQ(box.fscod, c.expected.fscod);
        EXPECT_EQ(box.bsid, c.expected.bsid);
        EXPECT_EQ(box.acmod, c.expected.acmod);
        EXPECT_EQ(box.lfeon, c.expected.lfeon);
        EXPECT_EQ(box.bitRateCode, c.expected.bitRateCode);
        EXPECT_EQ(box.sampleRate, c.expected.sampleRate);
        EXPECT_EQ(box.bitRate, c.expected.bitRate);
    }
}

TEST(Eac3HeaderTest, Eac3SpecificBox) {
    const auto make = [](int dataRate, int acmod, int lfe, int dependents, int chanLoc) {
        test::BitWriter w;
        w.put(static_cast<uint32_t>(dataRate), 13);
        w.put(0, 3);  // num_ind_sub: one
        w.put(0, 2);  // fscod
        w.put(16, 5);
        w.put(0, 1 + 1 + 3);
        w.put(static_cast<uint32_t>(acmod), 3);
        w.put(static_cast<uint32_t>(lfe), 1);
        w.put(0, 3);
        w.put(static_cast<uint32_t>(dependents), 4);
        if (dependents > 0) {
            w.put(static_cast<uint32_t>(chanLoc), 9);
        } else {
            w.put(0, 1);
        }
        return w.finish();
    };
    struct Case {
        std::string name;
        std::vector<uint8_t> payload;
        bool ok;
        uint32_t dataRate;
        int32_t channels;
        uint32_t locationsAdded;
    };
    const std::vector<Case> cases = {
        {"5.1", make(384, 7, 1, 0, 0), true, 384, 6, 0},
        {"7.1: Lrs/Rrs in chan_loc", make(512, 7, 1, 1, 0x080), true, 512, 8,
         kEac3RearSurroundPair},
        {"7.1 wide: Lc/Rc", make(512, 7, 1, 1, 0x100), true, 512, 8, kEac3CentrePair},
        {"LFE2 is the last bit", make(512, 7, 1, 1, 0x001), true, 512, 7, kEac3Lfe2},
        {"cut before the dependent count", {0x0C, 0x00, 0x20}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = exactCopy(c.payload.data(), c.payload.size());
        Eac3SpecificBox box;
        ASSERT_EQ(readEac3SpecificBox({copy.get(), c.payload.size()}, box), c.ok);
        if (!c.ok) {
            continue;
        }
        EXPECT_EQ(box.dataRate, c.dataRate);
        EXPECT_EQ(box.independentSubstreams, 1U);
        EXPECT_EQ(box.bsid, 16U);
        EXPECT_EQ(box.sampleRate, 48000);
        EXPECT_EQ(eac3ChannelCount(box.locations), c.channels);
        EXPECT_EQ(box.locations, eac3LocationsOf(7, true) | c.locationsAdded);
    }
}

}  // namespace
}  // namespace mediainspect
