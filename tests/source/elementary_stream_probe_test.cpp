#include "source/elementary_stream_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "source/detection_fixtures.h"

namespace mediainspect {
namespace {

using test::append;
using test::Bytes;

ContainerType probe(const Bytes& b) {
    auto copy = test::exactCopy(b);
    return probeVideoElementaryStream(copy.get(), static_cast<uint32_t>(b.size()));
}

Bytes vopThenVol() {
    Bytes v{0x00, 0x00, 0x01, 0xB6, 0x10, 0x20, 0x30};
    append(v, test::makeVol(test::VolFields{}));
    return v;
}

TEST(ElementaryStreamProbeTest, Cases) {
    test::SequenceHeaderFields noMarker;
    noMarker.marker = false;
    Bytes mpeg2WithMatrices;
    {
        test::SequenceHeaderFields f;
        f.intraMatrix = true;
        f.nonIntraMatrix = true;
        mpeg2WithMatrices = test::makeSequenceHeader(f);
        append(mpeg2WithMatrices, test::makeSequenceExtension({}));
    }
    Bytes vosFirst = test::makeVolPrefix();
    append(vosFirst, test::makeVol(test::VolFields{}));

    struct Case {
        std::string name;
        Bytes bytes;
        ContainerType expected;
    };
    const Case cases[] = {
        {"mpeg1", test::mpeg1VideoStream(), kContainerMpeg1Video},
        {"mpeg2", test::mpeg2VideoStream(), kContainerMpeg2Video},
        {"mpeg2 with matrices", mpeg2WithMatrices, kContainerMpeg2Video},
        {"sequence header alone", test::makeSequenceHeader({}), kContainerMpeg1Video},
        {"sequence header without marker", test::makeSequenceHeader(noMarker), kContainerUnknown},
        {"mpeg4 vop then vol", vopThenVol(), kContainerMpeg4Video},
        {"vop without vol", Bytes{0x00, 0x00, 0x01, 0xB6, 0x10, 0x20, 0x30, 0x40, 0x50},
         kContainerUnknown},
        // What MPEG-4 writers put first: the visual object sequence, or the
        // video object layer itself.
        {"visual object sequence first", vosFirst, kContainerMpeg4Video},
        {"video object layer first", test::makeVol(test::VolFields{}), kContainerMpeg4Video},
        {"visual object sequence without vol", test::makeVolPrefix(), kContainerUnknown},
        {"gop first", test::makeGopHeader(), kContainerUnknown},
        {"three bytes", Bytes{0x00, 0x00, 0x01}, kContainerUnknown},
        {"start code only", Bytes{0x00, 0x00, 0x01, 0xB3}, kContainerUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.bytes), c.expected);
    }
    EXPECT_EQ(probeVideoElementaryStream(nullptr, 100), kContainerUnknown);
}

TEST(ElementaryStreamProbeTest, TruncatedStreamsStayInside) {
    for (const Bytes& full : {test::mpeg1VideoStream(), test::mpeg2VideoStream(), vopThenVol()}) {
        for (size_t n = 0; n <= full.size(); ++n) {
            const ContainerType t = probe(Bytes(full.begin(), full.begin() + static_cast<long>(n)));
            EXPECT_LE(t, kContainerMpeg4Video);
        }
    }
}

}  // namespace
}  // namespace mediainspect
