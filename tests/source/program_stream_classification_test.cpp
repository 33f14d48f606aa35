#include "source/program_stream_classification.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "source/detection_fixtures.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using namespace test;

ContainerType classify2(const Bytes& b, uint64_t at = 0) {
    MemorySource source(b);
    return classifyMpeg2ProgramStream(source, at);
}

ContainerType classify1(const Bytes& b, uint64_t at = 0) {
    MemorySource source(b);
    return classifyMpeg1ProgramStream(source, at);
}

Bytes withPacks(const std::vector<Bytes>& middle) {
    std::vector<Bytes> parts{makeMpeg2FillerPack(1000)};
    for (const Bytes& b : middle) {
        parts.push_back(b);
    }
    parts.push_back(makeMpeg2FillerPack(9000));
    parts.push_back(makeMpeg2FillerPack(9100));
    return concat(parts);
}

const Bytes kVopPayload{0x00, 0x00, 0x01, 0xB6, 0x51, 0x22, 0x33, 0x44, 0x55};
const Bytes kVosUserData{0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB2, 0x41, 0x42, 0x43};
const Bytes kVosObject{0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01,
                       0x00, 0x00, 0x00, 0x01, 0x20, 0x08, 0x08};
const Bytes kGov{0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x40, 0x00, 0x00, 0x01, 0xB6, 0x10, 0x20};

Bytes vosThenMpeg2() {
    // A visual object sequence start followed by neither user data nor a
    // video object does not decide; the MPEG-2 sequence header after it does.
    Bytes v{0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB5, 0x09};
    append(v, mpeg2VideoStart());
    return v;
}

TEST(ProgramStreamClassificationTest, Mpeg2Content) {
    struct Case {
        std::string name;
        Bytes bytes;
        ContainerType expected;
    };
    const Case cases[] = {
        {"mpeg2 video", withPacks({makeVideoPack(5000, mpeg2VideoStart())}), kContainerMpeg2Ps},
        {"video object plane", withPacks({makeVideoPack(5000, kVopPayload)}), kContainerMpeg4Ps},
        {"vos and user data", withPacks({makeVideoPack(5000, kVosUserData)}), kContainerMpeg4Ps},
        {"vos and video object", withPacks({makeVideoPack(5000, kVosObject)}), kContainerMpeg4Ps},
        {"vos then mpeg2 header", withPacks({makeVideoPack(5000, vosThenMpeg2())}),
         kContainerMpeg2Ps},
        {"group of vop", withPacks({makeVideoPack(5000, kGov)}), kContainerMpeg4Ps},
        {"navigation",
         withPacks({makeDvdNavigationPack(2000), makeVideoPack(5000, mpeg2VideoStart())}),
         kContainerDvdVideo},
        {"rdi", withPacks({makeDvdRdiPack(2000), makeVideoPack(5000, mpeg2VideoStart())}),
         kContainerDvdRecording},
        {"navigation then rdi: last wins",
         withPacks({makeDvdNavigationPack(2000), makeDvdRdiPack(2100),
                    makeVideoPack(5000, mpeg2VideoStart())}),
         kContainerDvdRecording},
        {"rdi then navigation: last wins",
         withPacks({makeDvdRdiPack(2000), makeDvdNavigationPack(2100),
                    makeVideoPack(5000, mpeg2VideoStart())}),
         kContainerDvdVideo},
        {"navigation after the decision is not seen",
         withPacks({makeVideoPack(5000, mpeg2VideoStart()), makeDvdNavigationPack(6000)}),
         kContainerMpeg2Ps},
        {"audio only, read to the end",
         withPacks({makeMpeg2Pack(5000, {makeMpeg2Pes(0xC0, 9000, Bytes(500, 0x11))}),
                    makeDvdNavigationPack(6000)}),
         kContainerDvdVideo},
        {"video without any start code", withPacks({makeVideoPack(5000, Bytes(300, 0x77))}),
         kContainerMpeg2Ps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify2(c.bytes), c.expected);
    }
}

TEST(ProgramStreamClassificationTest, VideoPacketAcrossReadChunks) {
    // A 30000-byte video packet spans several 10240-byte reads; its VOP start
    // lies near its end.
    Bytes payload(29000, 0x77);
    std::copy(kVopPayload.begin(), kVopPayload.end(), payload.end() - 20);
    Bytes stream = makeMpeg2FillerPack(1000);
    append(stream, makeMpeg2PackHeader(2000));
    append(stream, makeMpeg2Pes(0xE0, 9000, payload));
    append(stream, makeMpeg2FillerPack(3000));
    EXPECT_EQ(classify2(stream), kContainerMpeg4Ps);
}

TEST(ProgramStreamClassificationTest, SuperVideoCdPacks) {
    auto packs = [](int count, int videoAt, uint32_t width, uint32_t height, uint32_t rate) {
        std::vector<Bytes> parts;
        for (int k = 0; k < count; ++k) {
            parts.push_back(k == videoAt
                                ? makeVideoPack(1000, mpeg2VideoStart(width, height, rate), 2324)
                                : makeMpeg2FillerPack(1000 + static_cast<uint64_t>(k), 2324));
        }
        return concat(parts);
    };
    struct Case {
        std::string name;
        Bytes bytes;
        ContainerType expected;
    };
    const Case cases[] = {
        {"480x576 at 25", packs(16, 3, 480, 576, 3), kContainerSuperVideoCd},
        {"704x576 at 25", packs(16, 3, 704, 576, 3), kContainerSuperVideoCd},
        {"480x480 at 29.97", packs(16, 10, 480, 480, 4), kContainerSuperVideoCd},
        {"704x480 at 29.97", packs(16, 3, 704, 480, 4), kContainerSuperVideoCd},
        {"480x576 at 29.97", packs(16, 3, 480, 576, 4), kContainerMpeg2Ps},
        {"720x576 at 25", packs(16, 3, 720, 576, 3), kContainerMpeg2Ps},
        {"only packs to the end", packs(16, -1, 0, 0, 0), kContainerSuperVideoCd},
        {"packs and a short tail", concat({packs(16, -1, 0, 0, 0), Bytes(100, 0)}),
         kContainerMpeg2Ps},
        {"decided in the second block", packs(24, 12, 480, 576, 3), kContainerSuperVideoCd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify2(c.bytes), c.expected);
    }
}

TEST(ProgramStreamClassificationTest, SuperVideoCdFromTheFirstPack) {
    Bytes b(1000, 0x00);
    for (int k = 0; k < 8; ++k) {
        append(b, makeMpeg2FillerPack(1000 + static_cast<uint64_t>(k), 2324));
    }
    EXPECT_EQ(classify2(b, 1000), kContainerSuperVideoCd);
}

TEST(ProgramStreamClassificationTest, SequenceHeaderAtTheEndOfTheBlock) {
    // The last pack of a block holds a sequence header start whose size
    // bytes lie behind the block: no decision from it, and no read past it.
    std::vector<Bytes> parts;
    for (int k = 0; k < 8; ++k) {
        parts.push_back(makeMpeg2FillerPack(1000 + static_cast<uint64_t>(k), 2324));
    }
    Bytes last = makeMpeg2PackHeader(2000);
    Bytes payload(2324 - 14 - 14, 0x77);
    std::copy(kGov.begin(), kGov.begin() + 4, payload.end() - 4);
    append(last, makeMpeg2Pes(0xE0, 9000, payload));
    ASSERT_EQ(last.size(), 2324u);
    parts[7] = last;
    EXPECT_EQ(classify2(concat(parts)), kContainerSuperVideoCd);
}

TEST(ProgramStreamClassificationTest, Mpeg1) {
    struct Case {
        std::string name;
        Bytes bytes;
        ContainerType expected;
    };
    Bytes notAPack = makeMpeg1ProgramStream(1000, 3528);
    notAPack[3] = 0xBB;
    const Case cases[] = {
        {"video cd rate", makeMpeg1ProgramStream(1000, 3528), kContainerVideoCd},
        {"above video cd rate", makeMpeg1ProgramStream(1000, 3529), kContainerMpeg1Ps},
        {"low rate", makeMpeg1ProgramStream(1000, 100), kContainerVideoCd},
        {"scr of 2^22", makeMpeg1ProgramStream(uint64_t{1} << 22, 3528), kContainerMpeg1Ps},
        {"scr of 2^30", makeMpeg1ProgramStream(uint64_t{1} << 30, 3528), kContainerMpeg1Ps},
        {"no pack start", notAPack, kContainerMpeg1Ps},
        {"short file", Bytes{0x00, 0x00, 0x01, 0xBA, 0x21, 0x00}, kContainerMpeg1Ps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify1(c.bytes), c.expected);
    }
    Bytes later(500, 0x00);
    append(later, makeMpeg1ProgramStream(1000, 3528));
    EXPECT_EQ(classify1(later, 500), kContainerVideoCd);
}

// Streams that never decide (endless padding, 2324-byte packs without a
// sequence header) are classified from the head: each phase reads at most
// 8 MiB, whatever the size of the file.
TEST(ProgramStreamClassificationTest, EndlessPaddingIsClassifiedFromItsHead) {
    constexpr uint64_t kPhaseBytes = uint64_t{8} << 20;
    Bytes padding;
    while (padding.size() < 3 * kPhaseBytes) {
        append(padding, makeMpeg2FillerPack(1000, 65536));
    }
    MemorySource paddingSource(padding);
    EXPECT_EQ(classifyMpeg2ProgramStream(paddingSource, 0), kContainerMpeg2Ps);
    EXPECT_LE(paddingSource.bytesRead(), kPhaseBytes + 64 * 1024);

    Bytes packs;
    while (packs.size() < 3 * kPhaseBytes) {
        append(packs, makeMpeg2FillerPack(1000, 2324));
    }
    MemorySource packSource(packs);
    EXPECT_EQ(classifyMpeg2ProgramStream(packSource, 0), kContainerSuperVideoCd);
    EXPECT_LE(packSource.bytesRead(), kPhaseBytes + 18592);
}

}  // namespace
}  // namespace mediainspect
