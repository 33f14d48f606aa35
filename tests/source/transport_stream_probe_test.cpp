#include "source/transport_stream_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "source/detection_fixtures.h"

namespace mediainspect {
namespace {

using test::Bytes;
using test::makeTransportStream;
using test::makeTsPacket;

ContainerType probe(const Bytes& b) {
    auto copy = test::exactCopy(b);
    return probeTransportStream(copy.get(), static_cast<uint32_t>(b.size()));
}

Bytes packets(int count, const std::function<Bytes(int)>& make) {
    Bytes out;
    for (int k = 0; k < count; ++k) {
        test::append(out, make(k));
    }
    return out;
}

const Bytes kPesStart{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00};

TEST(TransportStreamProbeTest, Cases) {
    struct Case {
        std::string name;
        Bytes bytes;
        ContainerType expected;
    };
    const Case cases[] = {
        {"188", makeTransportStream(188, 20), kContainerTransportStream},
        {"192", makeTransportStream(192, 20), kContainerTransportStream},
        {"204", makeTransportStream(204, 20), kContainerTransportStream},
        {"pes start after 8 KiB", makeTransportStream(188, 100, 50), kContainerTransportStream},
        {"adaptation field before the pes", makeTransportStream(188, 20, 0, 3),
         kContainerTransportStream},
        {"no payload start anywhere", makeTransportStream(188, 40, 1000), kContainerUnknown},
        // Every packet starts a unit but carries only an adaptation field;
        // 161 trailing bytes put a packet start at the last position examined
        // (length - 2041), so the flag is still armed at the end.
        {"adaptation only, armed at the last position",
         test::concat({packets(20, [](int) { return makeTsPacket(0x100, true, 2, {}, 183); }),
                       Bytes(161, 0x00)}),
         kContainerTransportStream},
        {"adaptation only, disarmed at the last position",
         packets(20, [](int) { return makeTsPacket(0x100, true, 2, {}, 183); }), kContainerUnknown},
        {"payload start without a prefix",
         packets(20, [](int) { return makeTsPacket(0x100, true, 1, Bytes(10, 0x22)); }),
         kContainerUnknown},
        {"adaptation field leaving no room",
         packets(20, [](int) { return makeTsPacket(0x100, true, 3, Bytes{}, 181); }),
         kContainerUnknown},
        {"prefix at the last payload offset",
         packets(20,
                 [](int) {
                     Bytes p = makeTsPacket(0x100, true, 1, Bytes(181, 0x22));
                     p[185] = 0;
                     p[186] = 0;
                     p[187] = 1;
                     return p;
                 }),
         kContainerTransportStream},
        {"stride of 190",
         packets(20,
                 [](int) {
                     Bytes p = makeTsPacket(0x100, true, 1, kPesStart);
                     p.resize(190, 0x00);
                     return p;
                 }),
         kContainerUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.bytes), c.expected);
    }
}

TEST(TransportStreamProbeTest, NeedsAtLeast2040Bytes) {
    const Bytes ts = makeTransportStream(188, 20);
    EXPECT_EQ(probe(Bytes(ts.begin(), ts.begin() + 2039)), kContainerUnknown);
    // With 2041 bytes only position 0 is examined, which decides.
    EXPECT_EQ(probe(Bytes(ts.begin(), ts.begin() + 2041)), kContainerTransportStream);
    EXPECT_EQ(probeTransportStream(nullptr, 5000), kContainerUnknown);
}

TEST(TransportStreamProbeTest, RandomBytes) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        Bytes b(2040 + rng() % 4000);
        for (uint8_t& v : b) {
            v = static_cast<uint8_t>(rng());
        }
        EXPECT_EQ(probe(b), kContainerUnknown);
    }
}

}  // namespace
}  // namespace mediainspect
