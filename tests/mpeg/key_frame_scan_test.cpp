#include "mpeg/key_frame_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/video_fixtures.h"
#include "support/bytes.h"

namespace mediainspect {
namespace {

using test::append;
using test::Bytes;

Bytes picture(uint32_t codingType) {
    Bytes p = test::makePictureHeader(0, codingType);
    append(p, test::makeSlice(0x01));
    return p;
}

Bytes gop() {
    return test::makeGopHeader();
}

Bytes join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        append(out, part);
    }
    return out;
}

// Feeds `packets` in turn; which of them begin a key frame.
std::vector<bool> keyFrames(const std::vector<Bytes>& packets) {
    KeyFrameScan scan;
    std::vector<bool> result;
    for (const Bytes& packet : packets) {
        result.push_back(scan.feed(packet.data(), static_cast<uint32_t>(packet.size())));
    }
    return result;
}

TEST(KeyFrameScanTest, KeyFramesBeginAtGopHeadersAndUnannouncedIPictures) {
    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        std::vector<bool> expected;
    };
    const Case cases[] = {
        {"GOP and I picture", {join({gop(), picture(1)})}, {true}},
        {"P, B, then GOP and I in one packet",
         {join({picture(2), picture(3), gop(), picture(1)})},
         {true}},
        {"P and B only", {join({picture(2), picture(3)})}, {false}},
        {"GOP header alone, its I picture next",
         {gop(), picture(1), picture(2)},
         {true, false, false}},
        {"I pictures without GOP header",
         {picture(1), picture(2), picture(1)},
         {true, false, true}},
        {"two GOPs",
         {join({gop(), picture(1)}), picture(3), join({gop(), picture(1)})},
         {true, false, true}},
        {"a sequence header does not count by itself",
         {join({test::makeSequenceHeader(test::SequenceHeaderFields{}), picture(2)})},
         {false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyFrames(c.packets), c.expected) << c.name;
    }
}

TEST(KeyFrameScanTest, HeadersCutAnywhereBetweenTwoPackets) {
    // A P picture, then a GOP header and its I picture, cut at every byte:
    // the key frame begins in the packet holding the GOP start code's last
    // byte, and once only.
    const Bytes before = picture(2);
    const Bytes stream = join({before, gop(), picture(1), picture(3)});
    const size_t gopEnd = before.size() + 4;  // one past 0xB8
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        const Bytes first(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        const Bytes second(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end());
        const std::vector<bool> expected{cut >= gopEnd, cut < gopEnd};
        EXPECT_EQ(keyFrames({first, second}), expected) << "cut at " << cut;
    }
    // An I picture without GOP header: the packet with its coding type
    // decides.
    const Bytes intra = join({before, picture(1)});
    const size_t typeByte = before.size() + 5;
    for (size_t cut = 1; cut < intra.size(); ++cut) {
        const Bytes first(intra.begin(), intra.begin() + static_cast<std::ptrdiff_t>(cut));
        const Bytes second(intra.begin() + static_cast<std::ptrdiff_t>(cut), intra.end());
        const std::vector<bool> expected{cut > typeByte, cut <= typeByte};
        EXPECT_EQ(keyFrames({first, second}), expected) << "cut at " << cut;
    }
}

TEST(KeyFrameScanTest, EmptyAndNullPayloads) {
    KeyFrameScan scan;
    EXPECT_FALSE(scan.feed(nullptr, 10));
    const uint8_t byte = 0;
    EXPECT_FALSE(scan.feed(&byte, 0));
}

}  // namespace
}  // namespace mediainspect
