#include "source/container_detection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "source/detection_fixtures.h"
#include "support/eac3_builders.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using namespace test;

Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& v : b) {
        v = static_cast<uint8_t>(rng());
    }
    return b;
}

// A plain MPEG-2 program stream: packs of 2048 bytes with a video start in
// the second, after the given leading packs.
Bytes mpeg2ProgramStream(const std::vector<Bytes>& leading, const Bytes& video) {
    std::vector<Bytes> parts{makeMpeg2FillerPack(1000)};
    for (const Bytes& b : leading) {
        parts.push_back(b);
    }
    parts.push_back(makeVideoPack(5000, video));
    for (int k = 0; k < 4; ++k) {
        parts.push_back(makeMpeg2FillerPack(6000 + 100 * static_cast<uint64_t>(k)));
    }
    return concat(parts);
}

Bytes svcdStream(uint32_t width, uint32_t height, uint32_t rateCode, int packs) {
    std::vector<Bytes> parts;
    for (int k = 0; k < packs; ++k) {
        if (k == 2) {
            parts.push_back(makeVideoPack(1000, mpeg2VideoStart(width, height, rateCode), 2324));
        } else {
            parts.push_back(makeMpeg2FillerPack(1000 + 100 * static_cast<uint64_t>(k), 2324));
        }
    }
    return concat(parts);
}

Bytes withMpeg2MarkerCleared() {
    Bytes b = mpeg2ProgramStream({}, mpeg2VideoStart());
    b[6] &= static_cast<uint8_t>(~0x04);
    return b;
}

Bytes withMpeg1MarkerCleared() {
    Bytes b = makeMpeg1ProgramStream(1000, 3528);
    b[8] &= static_cast<uint8_t>(~0x01);
    return b;
}

Bytes packWithUnknownVersion() {
    Bytes b = mpeg2ProgramStream({}, mpeg2VideoStart());
    b[4] = 0xC4;  // top bits 11
    return b;
}

// An MPEG-4 group-of-VOP header and a VOP start.
Bytes govPayload() {
    return {0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x40, 0x00, 0x00, 0x01, 0xB6, 0x10, 0x20};
}

struct Case {
    std::string name;
    std::function<Bytes()> make;
    uint32_t hint;
    ContainerType expected;
};

std::vector<Case> cases() {
    return {
        {"empty", [] { return Bytes{}; }, 0, kContainerUnknown},
        {"random bytes", [] { return randomBytes(600000, 7); }, 0, kContainerUnknown},
        {"short random bytes", [] { return randomBytes(1000, 8); }, 0, kContainerUnknown},

        {"mpeg1 ps", [] { return makeMpeg1ProgramStream(50000000, 3528); }, 0, kContainerMpeg1Ps},
        {"vcd mux rate 3528", [] { return makeMpeg1ProgramStream(1000, 3528); }, 0,
         kContainerVideoCd},
        {"mux rate 3529", [] { return makeMpeg1ProgramStream(1000, 3529); }, 0, kContainerMpeg1Ps},
        {"mpeg1 marker clear", withMpeg1MarkerCleared, 0, kContainerUnknown},

        {"mpeg2 ps", [] { return mpeg2ProgramStream({}, mpeg2VideoStart()); }, 0,
         kContainerMpeg2Ps},
        {"mpeg2 marker clear", withMpeg2MarkerCleared, 0, kContainerUnknown},
        {"pack of neither form", packWithUnknownVersion, 0, kContainerUnknown},
        {"dvd navigation",
         [] { return mpeg2ProgramStream({makeDvdNavigationPack(2000)}, mpeg2VideoStart()); }, 0,
         kContainerDvdVideo},
        {"dvd recording",
         [] { return mpeg2ProgramStream({makeDvdRdiPack(2000)}, mpeg2VideoStart()); }, 0,
         kContainerDvdRecording},
        {"mpeg4 in ps", [] { return mpeg2ProgramStream({}, govPayload()); }, 0, kContainerMpeg4Ps},
        {"mpeg4 wins over navigation",
         [] { return mpeg2ProgramStream({makeDvdNavigationPack(2000)}, govPayload()); }, 0,
         kContainerMpeg4Ps},
        {"svcd 480x576", [] { return svcdStream(480, 576, 3, 24); }, 0, kContainerSuperVideoCd},
        {"svcd 704x480", [] { return svcdStream(704, 480, 4, 24); }, 0, kContainerSuperVideoCd},
        {"2324-byte packs of 720x576", [] { return svcdStream(720, 576, 3, 24); }, 0,
         kContainerMpeg2Ps},

        {"ts 188", [] { return makeTransportStream(188, 40); }, 0, kContainerTransportStream},
        {"ts 192", [] { return makeTransportStream(192, 40); }, 0, kContainerTransportStream},
        {"ts 204", [] { return makeTransportStream(204, 40); }, 0, kContainerTransportStream},
        {"ts late pes start", [] { return makeTransportStream(188, 120, 60); }, 0,
         kContainerTransportStream},

        {"130-byte packets, hint 13", [] { return makeTransport130Stream(40); }, 13,
         kContainerTransport130},
        {"130-byte packets, no hint", [] { return makeTransport130Stream(40); }, 0,
         kContainerUnknown},
        // With the hint the framing-bit test runs before everything but the
        // transport-stream test; it is weak, so it claims other files too.
        {"random bytes, hint 13", [] { return randomBytes(600000, 7); }, 13,
         kContainerTransport130},
        {"transport stream, hint 13", [] { return makeTransportStream(188, 40); }, 13,
         kContainerTransportStream},
        {"2324-byte packs only",
         [] {
             std::vector<Bytes> parts;
             for (int k = 0; k < 16; ++k) {
                 parts.push_back(makeMpeg2FillerPack(1000 + 10 * static_cast<uint64_t>(k), 2324));
             }
             return concat(parts);
         },
         0, kContainerSuperVideoCd},

        {"cdxa mpeg1", [] { return makeCdxaFile(60, [](int) { return mpeg1VcdSector(3528); }); }, 0,
         kContainerVideoCd},
        {"cdxa mpeg2", [] { return makeCdxaFile(60, [](int) { return mpeg2SvcdSector(); }); }, 0,
         kContainerSuperVideoCd},
        // Undecided by the CD-XA test; the pack search then finds the first
        // pack at offset 68, whose mux_rate is not the video CD one.
        {"cdxa mpeg1 above 3528",
         [] { return makeCdxaFile(60, [](int) { return mpeg1VcdSector(4000); }); }, 0,
         kContainerMpeg1Ps},

        {"ftyp box only", [] { return makeFtyp(); }, 0, kContainerUnknown},
        {"large ftyp box", [] { return makeFtyp(4000); }, 0, kContainerMp4},
        {"small mp4",
         [] {
             return concat(
                 {makeFtyp(), makeBox("moov", Bytes(100, 0)), makeBox("mdat", Bytes(50, 0))});
         },
         0, kContainerMp4},
        {"mp4 without ftyp",
         [] {
             return concat({makeBox("free", Bytes(5000, 0)), makeBox("mdat", Bytes(9000, 0x42)),
                            makeBox("moov", Bytes(100, 0))});
         },
         0, kContainerMp4},

        {"mpeg1 video", [] { return mpeg1VideoStream(); }, 0, kContainerMpeg1Video},
        {"mpeg2 video", [] { return mpeg2VideoStream(); }, 0, kContainerMpeg2Video},
        {"mpeg4 video",
         [] {
             Bytes v{0x00, 0x00, 0x01, 0xB6, 0x10, 0x20, 0x30};
             append(v, makeVol(VolFields{}));
             return v;
         },
         0, kContainerMpeg4Video},
    };
}

TEST(ContainerDetectionTest, DetectsEachContainer) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        MemorySource source(c.make());
        EXPECT_EQ(detectContainer(&source, c.hint), c.expected);
    }
}

// The container tests read the file again from its start; the bytes the
// first read of 512 KiB brought are taken from its buffer, so each byte of a
// file of at most 512 KiB is read once, whatever the tests look at (reads at
// its end still ask the file, which may have grown).
TEST(ContainerDetectionTest, FilesOfAtMost512KiBAreReadOnce) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        MemorySource source(c.make());
        if (source.size() == 0 || source.size() > 512 * 1024) {
            continue;
        }
        EXPECT_EQ(detectContainer(&source, c.hint, true), c.expected);
        EXPECT_EQ(source.bytesRead(), source.size());
    }
}

// The content scan of a program stream reads on past the first 512 KiB: the
// bytes behind them come from the file, at the right place.  Detection
// leaves the file where the last read of the tests ended.
TEST(ContainerDetectionTest, ReadsPastTheFirst512KiBComeFromTheFile) {
    // Filler packs up to beyond 512 KiB, then the pack with the MPEG-4
    // video start that decides the scan.
    std::vector<Bytes> parts;
    for (uint64_t k = 0; k < 300; ++k) {
        parts.push_back(makeMpeg2FillerPack(1000 + 10 * k));
    }
    parts.push_back(makeVideoPack(5000, govPayload()));
    for (uint64_t k = 0; k < 4; ++k) {
        parts.push_back(makeMpeg2FillerPack(6000 + 100 * k));
    }
    const Bytes stream = concat(parts);
    ASSERT_GT(stream.size(), 600000U);
    MemorySource source(stream);
    EXPECT_EQ(detectContainer(&source, 0), kContainerMpeg4Ps);
    EXPECT_GT(source.reads(), 1);
    EXPECT_GT(source.tell(), uint64_t{512 * 1024});

    // A video CD stream: the last read of the tests is the 34 bytes of the
    // first pack.
    MemorySource vcd(makeMpeg1ProgramStream(1000, 3528));
    EXPECT_EQ(detectContainer(&vcd, 0), kContainerVideoCd);
    EXPECT_EQ(vcd.tell(), 34U);
}

// A bare E-AC-3 stream is recognised only with the extended detection; with
// it off it stays unrecognised as before.
TEST(ContainerDetectionTest, Eac3StreamOnlyWithTheExtendedDetection) {
    std::vector<uint8_t> stream;
    for (int i = 0; i < 20; ++i) {
        const std::vector<uint8_t> unit = test::eac3SevenOneUnit();
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    MemorySource plain(stream);
    EXPECT_EQ(detectContainer(&plain, 0, false), kContainerUnknown);
    MemorySource extended(stream);
    EXPECT_EQ(detectContainer(&extended, 0, true), kContainerEac3);
}

TEST(ContainerDetectionTest, NullSource) {
    EXPECT_EQ(detectContainer(nullptr, 13), 0u);
}

class UnreadableSource final : public ByteSource {
public:
    uint32_t read(void* /*buffer*/, uint32_t /*count*/) override { return 0; }
    uint32_t seek(uint32_t /*low*/, uint32_t /*high*/) override { return 1; }
    uint64_t size() override { return 0; }
    uint64_t tell() override { return 0; }
};

TEST(ContainerDetectionTest, UnreadableSource) {
    UnreadableSource source;
    EXPECT_EQ(detectContainer(&source, 0), kContainerUnknown);
}

TEST(ContainerDetectionTest, TransportStreamComesBeforeOtherTests) {
    // A transport stream whose payload carries pack headers is still one.
    Bytes ts = makeTransportStream(188, 40);
    const Bytes pack = makeMpeg2PackHeader(1000);
    std::copy(pack.begin(), pack.end(), ts.begin() + 30);
    MemorySource source(ts);
    EXPECT_EQ(detectContainer(&source, 0), kContainerTransportStream);
}

TEST(ContainerDetectionTest, PackSearchNeedsMoreThan2048BytesBehindThePack) {
    // The only pack lies within the last 2048 bytes.
    Bytes b(100, 0x00);
    append(b, makeMpeg2FillerPack(1000));
    MemorySource source(b);
    EXPECT_EQ(detectContainer(&source, 0), kContainerUnknown);
}

TEST(ContainerDetectionTest, PackAfterLeadingGarbage) {
    Bytes b(700, 0x5A);
    append(b, makeMpeg1ProgramStream(1000, 3528));
    MemorySource source(b);
    EXPECT_EQ(detectContainer(&source, 0), kContainerVideoCd);
}

TEST(ContainerDetectionTest, CdxaDataOffset) {
    MemorySource cdxa(makeCdxaFile(2, [](int) { return mpeg1VcdSector(3528); }));
    const CdxaOffset found = cdxaDataOffset(cdxa);
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.offset, 44u);

    MemorySource plain(makeMpeg1ProgramStream(1000, 3528));
    const CdxaOffset none = cdxaDataOffset(plain);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.offset, 0u);

    MemorySource shortFile(Bytes{'R', 'I', 'F', 'F', 0, 0});
    EXPECT_FALSE(cdxaDataOffset(shortFile).found);
    MemorySource empty;
    EXPECT_FALSE(cdxaDataOffset(empty).found);
}

TEST(ContainerDetectionTest, TruncatedFilesNeverFail) {
    // Every prefix length class of a few containers; ASan watches the reads.
    const std::vector<Bytes> files{
        mpeg2ProgramStream({makeDvdNavigationPack(2000)}, mpeg2VideoStart()),
        svcdStream(480, 576, 3, 24),
        makeTransportStream(192, 40),
        makeCdxaFile(60, [](int) { return mpeg2SvcdSector(); }),
        mpeg1VideoStream(),
    };
    for (const Bytes& file : files) {
        for (size_t cut : {size_t{1}, size_t{4}, size_t{17}, size_t{2040}, size_t{2049},
                           size_t{18592}, size_t{117599}, file.size() - 1}) {
            if (cut > file.size()) {
                continue;
            }
            MemorySource source(Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
            const ContainerType type = detectContainer(&source, 13);
            EXPECT_LE(type, 13u);
        }
    }
}

}  // namespace
}  // namespace mediainspect
