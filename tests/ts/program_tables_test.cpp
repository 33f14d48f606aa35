#include "ts/program_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "support/bytes.h"
#include "support/ts_builders.h"

namespace mediainspect {
namespace {

using test::Bytes;
using test::exactCopy;
using test::makeAc3Descriptor;
using test::makeDescriptor;
using test::makePatSection;
using test::makePmtSection;
using test::makeRegistrationDescriptor;
using test::makeTsPacket;
using test::packetizeSection;
using test::PatEntry;
using test::PmtStream;

constexpr uint16_t kPmtPid = 0x1000;

// Feeds the packets to gatherPatPacket; the result of the last call.
bool gather(TsProgramTables& tables, const std::vector<Bytes>& packets) {
    bool result = false;
    for (const Bytes& packet : packets) {
        // Each packet in an exact-size copy: ASan sees any read past it.
        const auto copy = exactCopy(packet);
        result = tables.gatherPatPacket(copy.get());
    }
    return result;
}

std::vector<int32_t> programPids(const TsProgramTables& tables) {
    std::vector<int32_t> pids;
    for (int32_t i = 0; i < tables.programCount(); ++i) {
        pids.push_back(tables.program(i).pmtPid);
    }
    return pids;
}

// Tables that know one program (PMT PID kPmtPid) whose PMT is `pmtPacket`.
bool parsePmt(TsProgramTables& tables, const Bytes& pmtPacket, TsSelection* selection = nullptr) {
    if (tables.programCount() == 0) {
        const Bytes pat = makePatSection({{1, kPmtPid}});
        EXPECT_TRUE(tables.parsePat(pat.data(), test::size32(pat)));
    }
    const auto copy = exactCopy(pmtPacket);
    return tables.parsePmtPacket(0, copy.get(), selection);
}

// A PAT section with section_length `n`, long enough for it, whose entries
// are all program 0.
Bytes makeLongSectionLength(uint16_t n) {
    return test::makeLongSection(0x00, 1, Bytes(n - 9U, 0x00), n);
}

Bytes pmtPacket(const std::vector<PmtStream>& streams, const Bytes& programInfo = {}) {
    return packetizeSection(kPmtPid, makePmtSection(streams, 1, 0x100, programInfo))[0];
}

// --------------------------------------------------------------------------
// Stream-type classification

TEST(TsProgramTablesTest, StreamTypeClassification) {
    struct Case {
        int32_t streamType;
        bool video;
        bool audio;
    };
    const Case cases[] = {
        {0x01, true, false},  {0x02, true, false},  {0x1B, true, false},  {0x20, true, false},
        {0x03, false, true},  {0x04, false, true},  {0x0F, false, true},  {0x11, false, true},
        {0x80, false, true},  {0x81, false, true},  {0x82, false, true},  {0x83, false, true},
        {0x85, false, true},  {0x86, false, true},  {0xA2, false, true},  {0x00, false, false},
        {0x05, false, false}, {0x06, false, false}, {0x10, true, false},  {0x24, false, false},
        {0x84, false, false}, {0x87, false, false}, {0xEA, false, false}, {0xFF, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isVideoStreamType(c.streamType), c.video) << c.streamType;
        EXPECT_EQ(isAudioStreamType(c.streamType), c.audio) << c.streamType;
    }
}

// --------------------------------------------------------------------------
// PAT

TEST(TsProgramTablesTest, PatListsProgramsInOrderWithoutTheNetworkPid) {
    TsProgramTables tables;
    const auto packets = packetizeSection(0, makePatSection({{0, 0x10}, {7, 0x200}, {3, 0x100}}));
    ASSERT_EQ(packets.size(), 1U);
    EXPECT_TRUE(gather(tables, packets));
    EXPECT_TRUE(tables.patParsed());
    EXPECT_EQ(programPids(tables), (std::vector<int32_t>{0x200, 0x100}));
    for (int32_t i = 0; i < tables.programCount(); ++i) {
        EXPECT_FALSE(tables.program(i).pmtParsed);
        EXPECT_EQ(tables.program(i).streamCount, 0);
    }
    int32_t count = 0;
    int32_t pids[kTsMaxPrograms] = {};
    ASSERT_TRUE(tables.listPrograms(count, pids));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(pids[0], 0x200);
    EXPECT_EQ(pids[1], 0x100);
}

TEST(TsProgramTablesTest, PatSectionChecks) {
    struct Case {
        const char* name;
        Bytes section;
        bool accepted;
        int32_t programs;
    };
    auto patWith = [](const std::function<void(Bytes&)>& change) {
        Bytes s = makePatSection({{1, 0x100}});
        change(s);
        return s;
    };
    const Case cases[] = {
        {"plain", makePatSection({{1, 0x100}}), true, 1},
        {"table_id 2", patWith([](Bytes& s) { s[0] = 2; }), false, 0},
        {"section_syntax_indicator 0", patWith([](Bytes& s) { s[1] &= 0x7F; }), false, 0},
        {"section_length top bits set", patWith([](Bytes& s) { s[1] |= 0x04; }), false, 0},
        {"section_number above last", patWith([](Bytes& s) { s[6] = 1; }), false, 0},
        {"section_number 1 of 2", patWith([](Bytes& s) { s[6] = 1, s[7] = 2; }), true, 1},
        {"section_length 0", patWith([](Bytes& s) { s[1] &= 0xF0, s[2] = 0; }), true, 0},
        {"section_length 1021", makeLongSectionLength(1021), true, 0},
        {"section_length 1022", makeLongSectionLength(1022), false, 0},
        {"section_length 5: no entries", patWith([](Bytes& s) { s[2] = 5; }), true, 0},
    };
    for (const Case& c : cases) {
        TsProgramTables tables;
        const auto copy = exactCopy(c.section);
        EXPECT_EQ(tables.parsePat(copy.get(), test::size32(c.section)), c.accepted) << c.name;
        EXPECT_EQ(tables.programCount(), c.programs) << c.name;
    }
}

TEST(TsProgramTablesTest, PatRepeatedPmtPidYieldsOneProgram) {
    TsProgramTables tables;
    const Bytes pat = makePatSection({{1, 0x100}, {2, 0x100}, {3, 0x101}});
    ASSERT_TRUE(tables.parsePat(pat.data(), test::size32(pat)));
    EXPECT_EQ(programPids(tables), (std::vector<int32_t>{0x100, 0x101}));
}

std::vector<PatEntry> manyPrograms(int n) {
    std::vector<PatEntry> entries;
    for (int i = 0; i < n; ++i) {
        entries.push_back({static_cast<uint16_t>(i + 1), static_cast<uint16_t>(0x100 + i)});
    }
    return entries;
}

TEST(TsProgramTablesTest, PatWithMoreProgramsThanSlotsKeepsTheFirst32) {
    for (const int n : {32, 33, 42}) {
        SCOPED_TRACE(n);
        TsProgramTables tables;
        const auto packets = packetizeSection(0, makePatSection(manyPrograms(n)));
        ASSERT_EQ(packets.size(), 1U);
        EXPECT_TRUE(gather(tables, packets));
        ASSERT_EQ(tables.programCount(), kTsMaxPrograms);
        EXPECT_EQ(tables.program(0).pmtPid, 0x100);
        EXPECT_EQ(tables.program(31).pmtPid, 0x100 + 31);
    }
}

TEST(TsProgramTablesTest, PatLongerThanOnePacketIsGathered) {
    // 200 programs: an 812-byte section over five packets (a full cable
    // multiplex).
    TsProgramTables tables;
    const auto packets = packetizeSection(0, makePatSection(manyPrograms(200)));
    ASSERT_EQ(packets.size(), 5U);
    for (size_t i = 0; i + 1 < packets.size(); ++i) {
        const auto copy = exactCopy(packets[i]);
        EXPECT_FALSE(tables.gatherPatPacket(copy.get())) << i;
        EXPECT_FALSE(tables.patParsed());
    }
    const auto last = exactCopy(packets.back());
    EXPECT_TRUE(tables.gatherPatPacket(last.get()));
    EXPECT_TRUE(tables.patParsed());
    ASSERT_EQ(tables.programCount(), kTsMaxPrograms);
    EXPECT_EQ(tables.program(31).pmtPid, 0x100 + 31);
}

TEST(TsProgramTablesTest, PatWhoseLastEntryCrossesThePacketEnd) {
    // 45 entries: 188 - 5 = 183 bytes in the first packet, the section needs
    // 3 + 5 + 180 + 4 = 192; the rest follows in a continuation packet.
    TsProgramTables tables;
    std::vector<PatEntry> entries{{0, 0x10}};
    for (int i = 0; i < 44; ++i) {
        entries.push_back({static_cast<uint16_t>(i + 1), static_cast<uint16_t>(0x1FF0 - i)});
    }
    const auto packets = packetizeSection(0, makePatSection(entries));
    ASSERT_EQ(packets.size(), 2U);
    EXPECT_TRUE(gather(tables, packets));
    ASSERT_EQ(tables.programCount(), kTsMaxPrograms);
    EXPECT_EQ(tables.program(0).pmtPid, 0x1FF0);
}

TEST(TsProgramTablesTest, PatStartWithAdaptationField) {
    TsProgramTables tables;
    const auto packets = packetizeSection(0, makePatSection({{1, 0x100}}), 0, 20);
    EXPECT_TRUE(gather(tables, packets));
    EXPECT_EQ(programPids(tables), (std::vector<int32_t>{0x100}));
}

TEST(TsProgramTablesTest, PatPacketsWithoutUsablePayload) {
    TsProgramTables tables;
    const Bytes section = makePatSection({{1, 0x100}});
    Bytes payload{0x00};
    test::append(payload, section);
    // Adaptation field only; an adaptation field that fills the packet; a
    // continuation with nothing gathered.
    const std::vector<Bytes> packets = {
        makeTsPacket(0, true, 2, 183, {}),
        makeTsPacket(0, true, 3, 178, payload),
        makeTsPacket(0, false, 1, 0, payload),
    };
    for (const Bytes& packet : packets) {
        const auto copy = exactCopy(packet);
        EXPECT_FALSE(tables.gatherPatPacket(copy.get()));
    }
    EXPECT_FALSE(tables.patParsed());
    EXPECT_FALSE(tables.gatherPatPacket(nullptr));
    // Then an ordinary PAT is taken.
    EXPECT_TRUE(gather(tables, packetizeSection(0, section)));
}

TEST(TsProgramTablesTest, IncompletePatIsDroppedWhenTheNextStarts) {
    TsProgramTables tables;
    const auto longPat = packetizeSection(0, makePatSection(manyPrograms(60)));
    ASSERT_EQ(longPat.size(), 2U);
    const auto first = exactCopy(longPat[0]);
    EXPECT_FALSE(tables.gatherPatPacket(first.get()));
    // The continuation is lost; the next section start begins anew.
    EXPECT_TRUE(gather(tables, packetizeSection(0, makePatSection({{9, 0x300}}))));
    EXPECT_EQ(programPids(tables), (std::vector<int32_t>{0x300}));
}

TEST(TsProgramTablesTest, SectionThatNeverCompletesIsDroppedAtTheGatherLimit) {
    // section_length 0xFFF: more than the buffer holds.  Continuations are
    // gathered until the limit and the section is dropped, without a read or
    // write past the buffer.
    TsProgramTables tables;
    Bytes section = makePatSection({{1, 0x100}});
    section[1] = 0xBF;
    section[2] = 0xFF;
    Bytes start{0x00};
    test::append(start, section);
    gather(tables, {makeTsPacket(0, true, 1, 0, start)});
    const Bytes filler(184, 0x11);
    for (int i = 0; i < 40; ++i) {
        EXPECT_FALSE(gather(tables, {makeTsPacket(0, false, 1, 0, filler)}));
    }
    EXPECT_FALSE(tables.patParsed());
    EXPECT_EQ(tables.programCount(), 0);
    EXPECT_TRUE(gather(tables, packetizeSection(0, makePatSection({{1, 0x100}}))));
}

TEST(TsProgramTablesTest, RandomPatPacketsStayInsideTheirBytes) {
    std::mt19937 rng(0x9A7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        TsProgramTables tables;
        for (int k = 0; k < 6; ++k) {
            Bytes packet(188);
            for (uint8_t& b : packet) {
                b = static_cast<uint8_t>(byte(rng));
            }
            packet[0] = 0x47;
            if (k == 0) {
                packet[1] |= 0x40;
                packet[5] = 0x00;  // table_id
            }
            const auto copy = exactCopy(packet);
            tables.gatherPatPacket(copy.get());
            ASSERT_LE(tables.programCount(), kTsMaxPrograms);
        }
    }
}

// --------------------------------------------------------------------------
// PMT

TEST(TsProgramTablesTest, PmtEntriesClassifiedAndCounted) {
    TsProgramTables tables;
    ASSERT_TRUE(parsePmt(tables, pmtPacket({{0x02, 0x101, {}},
                                            {0x04, 0x102, {}},
                                            {0x06, 0x103, makeAc3Descriptor()},
                                            {0x06, 0x104, {}},
                                            {0x1B, 0x105, {}},
                                            {0x06, 0x106, makeDescriptor(0x7B, {0x00})}})));
    const TsProgram& p = tables.program(0);
    EXPECT_TRUE(p.pmtParsed);
    ASSERT_EQ(p.streamCount, 6);
    EXPECT_EQ(p.videoCount, 2);
    EXPECT_EQ(p.audioCount, 3);
    struct Expected {
        int32_t pid;
        int32_t type;
        uint8_t video;
        uint8_t audio;
    };
    const Expected expected[] = {{0x101, 0x02, 1, 0}, {0x102, 0x04, 0, 1}, {0x103, 0x81, 0, 1},
                                 {0x104, 0x06, 0, 0}, {0x105, 0x1B, 1, 0}, {0x106, 0x82, 0, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(p.streams[i].pid, expected[i].pid) << i;
        EXPECT_EQ(p.streams[i].streamType, expected[i].type) << i;
        EXPECT_EQ(p.streams[i].isVideo, expected[i].video) << i;
        EXPECT_EQ(p.streams[i].isAudio, expected[i].audio) << i;
    }
    EXPECT_FALSE(tables.registrationSeen());
}

TEST(TsProgramTablesTest, RegistrationDescriptorSetsTheFlagUntilCleared) {
    TsProgramTables tables;
    ASSERT_TRUE(parsePmt(
        tables, pmtPacket({{0x1B, 0x1011, {}}, {0x86, 0x1100, makeRegistrationDescriptor()}})));
    EXPECT_TRUE(tables.registrationSeen());
    tables.clearRegistrationSeen();
    EXPECT_FALSE(tables.registrationSeen());
    // program_info descriptors are not read.
    TsProgramTables other;
    ASSERT_TRUE(parsePmt(other, pmtPacket({{0x86, 0x1100, {}}}, makeRegistrationDescriptor())));
    EXPECT_FALSE(other.registrationSeen());
    EXPECT_EQ(other.program(0).streams[0].pid, 0x1100);
}

TEST(TsProgramTablesTest, PmtWithMoreStreamsThanSlotsStopsAtTheLast) {
    std::vector<PmtStream> streams;
    for (int i = 0; i < 20; ++i) {
        streams.push_back(
            {static_cast<uint8_t>(i % 2 == 0 ? 0x1B : 0x0F), static_cast<uint16_t>(0x200 + i), {}});
    }
    TsProgramTables tables;
    ASSERT_TRUE(parsePmt(tables, pmtPacket(streams)));
    const TsProgram& p = tables.program(0);
    EXPECT_EQ(p.streamCount, kTsMaxProgramStreams);
    EXPECT_EQ(p.videoCount, 8);
    EXPECT_EQ(p.audioCount, 8);
    EXPECT_EQ(p.streams[15].pid, 0x200 + 15);
}

TEST(TsProgramTablesTest, PmtLongerThanOnePacketStopsAtThePacketEnd) {
    // Each entry carries 30 bytes of descriptors: 35 bytes per entry, so the
    // first packet (183 bytes of section) holds the header and 4 whole
    // entries, and the fifth entry's descriptors run past the packet end.
    std::vector<PmtStream> streams;
    for (int i = 0; i < 8; ++i) {
        streams.push_back(
            {0x1B, static_cast<uint16_t>(0x300 + i), makeDescriptor(0x52, Bytes(28, 1))});
    }
    // Entry 4 starts at packet byte 17 + 4 x 35 = 157: its AC-3 descriptor
    // lies inside the packet, the descriptor after it runs past the end.
    streams[4].descriptors =
        test::concat({makeAc3Descriptor(), makeDescriptor(0x52, Bytes(25, 1))});
    const auto packets = packetizeSection(kPmtPid, makePmtSection(streams));
    ASSERT_EQ(packets.size(), 2U);
    TsProgramTables tables;
    ASSERT_TRUE(parsePmt(tables, packets[0]));
    const TsProgram& p = tables.program(0);
    // Entries 0-3 whole, entry 4's five bytes in the packet, its descriptors
    // cut: stored, and the reading stops there.
    EXPECT_EQ(p.streamCount, 5);
    EXPECT_EQ(p.streams[4].pid, 0x304);
    EXPECT_EQ(p.streams[4].streamType, 0x81);  // the AC-3 descriptor inside the packet
}

TEST(TsProgramTablesTest, PmtFieldsThatPointOutsideTheSection) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;  // on the packet (section from byte 5)
        bool parsed;
        int32_t streams;
    };
    const Case cases[] = {
        {"plain", [](Bytes&) {}, true, 2},
        {"table_id 0", [](Bytes& p) { p[5] = 0; }, false, 0},
        {"program_info_length past the packet", [](Bytes& p) { p[15] = 0xFF, p[16] = 0xFF; }, true,
         0},
        {"section_length too short for the entries", [](Bytes& p) { p[7] = 13 + 5; }, true, 1},
        {"section_length 0", [](Bytes& p) { p[6] &= 0xF0, p[7] = 0; }, true, 0},
        {"ES_info_length past the section", [](Bytes& p) { p[20] = 0xF3, p[21] = 0xFF; }, true, 1},
        {"adaptation field only", [](Bytes& p) { p[3] = 0x20, p[4] = 183; }, false, 0},
        {"no payload", [](Bytes& p) { p[3] = 0x00; }, false, 0},
    };
    for (const Case& c : cases) {
        Bytes packet = pmtPacket({{0x02, 0x101, {}}, {0x81, 0x102, {}}});
        c.change(packet);
        TsProgramTables tables;
        EXPECT_EQ(parsePmt(tables, packet), c.parsed) << c.name;
        EXPECT_EQ(tables.program(0).streamCount, c.streams) << c.name;
        EXPECT_EQ(tables.program(0).pmtParsed, c.parsed) << c.name;
    }
}

TEST(TsProgramTablesTest, PmtWithAdaptationField) {
    const auto packets =
        packetizeSection(kPmtPid, makePmtSection({{0x1B, 0x101, {}}, {0x0F, 0x102, {}}}), 0, 7);
    TsProgramTables tables;
    ASSERT_TRUE(parsePmt(tables, packets[0]));
    EXPECT_EQ(tables.program(0).streamCount, 2);
    // An adaptation field that leaves too little for the section header.
    TsProgramTables short1;
    EXPECT_FALSE(parsePmt(short1, makeTsPacket(kPmtPid, true, 3, 176, {0, 2, 0xB0})));
    EXPECT_FALSE(short1.program(0).pmtParsed);
}

TEST(TsProgramTablesTest, PmtSetsTheSelectedStreamTypes) {
    TsProgramTables tables;
    TsSelection selection{0x101, 0x103, 2, 3};
    ASSERT_TRUE(parsePmt(
        tables,
        pmtPacket({{0x1B, 0x101, {}}, {0x0F, 0x102, {}}, {0x06, 0x103, makeAc3Descriptor()}}),
        &selection));
    EXPECT_EQ(selection.videoStreamType, 0x1B);
    EXPECT_EQ(selection.audioStreamType, 0x81);
    // A PID of 0 (no stream wanted) is never matched.
    TsProgramTables other;
    TsSelection none{0, 0, 5, 6};
    ASSERT_TRUE(parsePmt(other, pmtPacket({{0x1B, 0x000, {}}, {0x0F, 0x000, {}}}), &none));
    EXPECT_EQ(none.videoStreamType, 5);
    EXPECT_EQ(none.audioStreamType, 6);
}

TEST(TsProgramTablesTest, PmtOfAnUnknownProgramIsRefused) {
    TsProgramTables tables;
    const Bytes packet = pmtPacket({{0x02, 0x101, {}}});
    EXPECT_FALSE(tables.parsePmtPacket(0, packet.data(), nullptr));
    const Bytes pat = makePatSection({{1, kPmtPid}});
    ASSERT_TRUE(tables.parsePat(pat.data(), test::size32(pat)));
    EXPECT_FALSE(tables.parsePmtPacket(1, packet.data(), nullptr));
    EXPECT_FALSE(tables.parsePmtPacket(-1, packet.data(), nullptr));
    EXPECT_FALSE(tables.parsePmtPacket(0, nullptr, nullptr));
    EXPECT_TRUE(tables.parsePmtPacket(0, packet.data(), nullptr));
}

TEST(TsProgramTablesTest, StreamDescriptorsWalk) {
    struct Case {
        const char* name;
        Bytes descriptors;
        int32_t type;
        bool registration;
    };
    const Case cases[] = {
        {"none", {}, 0x06, false},
        {"AC-3", makeAc3Descriptor(), 0x81, false},
        {"language then AC-3",
         test::concat({makeDescriptor(0x0A, {'e', 'n', 'g', 0}), makeAc3Descriptor()}), 0x81,
         false},
        {"registration", makeRegistrationDescriptor(), 0x06, true},
        {"DTS", makeDescriptor(0x7B, {1, 2}), 0x82, false},
        {"length past the end", Bytes{0x0A, 0x20, 0x6A}, 0x06, false},
        {"single byte", Bytes{0x6A}, 0x06, false},
    };
    for (const Case& c : cases) {
        TsProgramTables tables;
        int32_t type = 0x06;
        const auto copy = exactCopy(c.descriptors);
        tables.parseStreamDescriptors(copy.get(), test::size32(c.descriptors), type);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(tables.registrationSeen(), c.registration) << c.name;
    }
}

// E-AC-3: 0x87, and 0x06 with the enhanced AC-3 descriptor, are audio of type
// 0x87 only with the extended detection; without it they stay what they were.
TEST(TsProgramTablesTest, Eac3StreamTypesOnlyWithTheExtendedDetection) {
    const Bytes eac3Descriptor = makeDescriptor(0x7A, {0x00});
    const Bytes packet = pmtPacket(
        {{0x87, 0x101, {}},
         {0x06, 0x102, eac3Descriptor},
         {0x06, 0x103, test::concat({makeRegistrationDescriptor(0x45414333), eac3Descriptor})},
         {0x81, 0x104, eac3Descriptor},
         {0x06, 0x105, makeAc3Descriptor()}});
    struct Expected {
        int32_t type;
        uint8_t audio;
    };
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "plain");
        TsProgramTables tables;
        tables.setExtendedDetection(extended);
        ASSERT_TRUE(parsePmt(tables, packet));
        const TsProgram& p = tables.program(0);
        ASSERT_EQ(p.streamCount, 5);
        const Expected expected[] = {{0x87, extended ? uint8_t{1} : uint8_t{0}},
                                     {extended ? 0x87 : 0x06, extended ? uint8_t{1} : uint8_t{0}},
                                     {extended ? 0x87 : 0x06, extended ? uint8_t{1} : uint8_t{0}},
                                     {0x81, 1},
                                     {0x81, 1}};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(p.streams[i].streamType, expected[i].type) << i;
            EXPECT_EQ(p.streams[i].isAudio, expected[i].audio) << i;
            EXPECT_EQ(p.streams[i].isVideo, 0) << i;
        }
        EXPECT_EQ(p.audioCount, extended ? 5 : 2);
        EXPECT_EQ(tables.isKnownStream(-1, 0x101), extended);
    }
}

TEST(TsProgramTablesTest, RandomPmtPacketsStayInsideTheirPacket) {
    std::mt19937 rng(0x5117);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        Bytes packet(188);
        for (uint8_t& b : packet) {
            b = static_cast<uint8_t>(byte(rng));
        }
        packet[0] = 0x47;
        packet[5] = 0x02;
        TsProgramTables tables;
        TsSelection selection{byte(rng), byte(rng), 0, 0};
        parsePmt(tables, packet, &selection);
        ASSERT_LE(tables.program(0).streamCount, kTsMaxProgramStreams);
        ASSERT_EQ(tables.program(0).videoCount + tables.program(0).audioCount <=
                      tables.program(0).streamCount,
                  true);
    }
}

// --------------------------------------------------------------------------
// Queries

void twoPrograms(TsProgramTables& tables) {
    const Bytes pat = makePatSection({{1, 0x100}, {2, 0x200}});
    EXPECT_TRUE(tables.parsePat(pat.data(), test::size32(pat)));
    const Bytes first = packetizeSection(
        0x100, makePmtSection({{0x02, 0x111, {}}, {0x03, 0x112, {}}, {0x03, 0x113, {}}}))[0];
    const Bytes second = packetizeSection(
        0x200, makePmtSection({{0x81, 0x211, {}}, {0x1B, 0x212, {}}, {0x20, 0x213, {}}}))[0];
    EXPECT_TRUE(tables.parsePmtPacket(0, first.data(), nullptr));
    EXPECT_TRUE(tables.parsePmtPacket(1, second.data(), nullptr));
}

TEST(TsProgramTablesTest, ListProgramStreamsByPmtPid) {
    TsProgramTables tables;
    twoPrograms(tables);
    struct Case {
        const char* name;
        int32_t program;
        std::vector<int32_t> video;
        std::vector<int32_t> audio;
    };
    const Case cases[] = {
        {"first by 0", 0, {0x111}, {0x112, 0x113}},
        {"first by PID", 0x100, {0x111}, {0x112, 0x113}},
        {"second", 0x200, {0x212, 0x213}, {0x211}},
    };
    for (const Case& c : cases) {
        int32_t videoCount = -1;
        int32_t audioCount = -1;
        int32_t video[kTsMaxProgramStreams] = {};
        int32_t audio[kTsMaxProgramStreams] = {};
        ASSERT_TRUE(tables.listProgramStreams(c.program, &videoCount, video, &audioCount, audio))
            << c.name;
        EXPECT_EQ(std::vector<int32_t>(video, video + videoCount), c.video) << c.name;
        EXPECT_EQ(std::vector<int32_t>(audio, audio + audioCount), c.audio) << c.name;
    }
    // A PMT PID no program has: true, nothing written.
    int32_t videoCount = -7;
    int32_t audioCount = -7;
    EXPECT_TRUE(tables.listProgramStreams(0x300, &videoCount, nullptr, &audioCount, nullptr));
    EXPECT_EQ(videoCount, -7);
    EXPECT_EQ(audioCount, -7);
    // Every output may be left out.
    EXPECT_TRUE(tables.listProgramStreams(0x200, nullptr, nullptr, nullptr, nullptr));
}

TEST(TsProgramTablesTest, QueriesWithoutPrograms) {
    TsProgramTables tables;
    int32_t count = -1;
    EXPECT_FALSE(tables.listPrograms(count, nullptr));
    EXPECT_EQ(count, -1);
    EXPECT_FALSE(tables.listProgramStreams(0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(tables.isKnownStream(0x100, -1));
    EXPECT_EQ(tables.findProgramByPmtPid(0), -1);
    EXPECT_FALSE(tables.hasUnparsedPmt());
}

TEST(TsProgramTablesTest, KnownStreamsAreThoseOfParsedPmts) {
    TsProgramTables tables;
    const Bytes pat = makePatSection({{1, 0x100}, {2, 0x200}});
    ASSERT_TRUE(tables.parsePat(pat.data(), test::size32(pat)));
    EXPECT_TRUE(tables.hasUnparsedPmt());
    EXPECT_EQ(tables.findProgramByPmtPid(0x200), 1);
    const Bytes second =
        packetizeSection(0x200, makePmtSection({{0x1B, 0x212, {}}, {0x0F, 0x213, {}}}))[0];
    // Before the PMT: not known, even though a PMT will list it.
    EXPECT_FALSE(tables.isKnownStream(0x212, -1));
    ASSERT_TRUE(tables.parsePmtPacket(1, second.data(), nullptr));
    EXPECT_TRUE(tables.hasUnparsedPmt());
    struct Case {
        int32_t videoPid;
        int32_t audioPid;
        bool known;
    };
    const Case cases[] = {
        {0x212, -1, true},
        {-1, 0x213, true},
        {0x213, -1, false},
        {-1, 0x212, false},
        {0x999, -1, false},
        {-1, -1, false},
        {0, 0, false},
        // A positive video PID decides alone.
        {0x999, 0x213, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tables.isKnownStream(c.videoPid, c.audioPid), c.known)
            << c.videoPid << "/" << c.audioPid;
    }
}

}  // namespace
}  // namespace mediainspect
