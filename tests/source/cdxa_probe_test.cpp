#include "source/cdxa_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "source/detection_fixtures.h"

namespace mediainspect {
namespace {

using test::Bytes;
using test::makeCdxaFile;

ContainerType probe(const Bytes& b) {
    auto copy = test::exactCopy(b);
    return probeCdxaRiff(copy.get(), static_cast<uint32_t>(b.size()));
}

// Sectors before `first` hold no pack.
Bytes vcdFrom(int first, uint32_t muxRate, int sectors = 60) {
    return makeCdxaFile(sectors, [=](int s) {
        return s < first ? Bytes(2324, 0x00) : test::mpeg1VcdSector(muxRate);
    });
}

TEST(CdxaProbeTest, Cases) {
    Bytes wrongForm = vcdFrom(0, 3528);
    wrongForm[8] = 'A';
    Bytes noDataTag = vcdFrom(0, 3528);
    noDataTag[36] = 'D';
    Bytes loneSectors = makeCdxaFile(
        60, [](int s) { return s % 2 == 0 ? test::mpeg1VcdSector(3528) : Bytes(2324, 0x00); });
    Bytes fastThenSlow =
        makeCdxaFile(60, [](int s) { return test::mpeg1VcdSector(s < 5 ? 6000 : 3528); });
    const Bytes full = vcdFrom(0, 3528, 50);

    struct Case {
        std::string name;
        Bytes bytes;
        ContainerType expected;
    };
    const Case cases[] = {
        {"mpeg1 video cd", vcdFrom(0, 3528), kContainerVideoCd},
        {"mpeg2 super video cd", makeCdxaFile(60, [](int) { return test::mpeg2SvcdSector(); }),
         kContainerSuperVideoCd},
        {"mux rate above single speed", vcdFrom(0, 3529), kContainerUnknown},
        {"higher rate packs are passed over", fastThenSlow, kContainerVideoCd},
        {"decided at sector 38 (with 39 behind it)", vcdFrom(38, 3528), kContainerVideoCd},
        {"packs only from sector 40", vcdFrom(40, 3528), kContainerUnknown},
        {"packs need a pack in the next sector too", loneSectors, kContainerUnknown},
        {"wrong form type", wrongForm, kContainerUnknown},
        {"no data chunk", noDataTag, kContainerUnknown},
        {"exactly 50 sectors", Bytes(full.begin(), full.begin() + 117600), kContainerVideoCd},
        {"one byte short of 50 sectors", Bytes(full.begin(), full.begin() + 117599),
         kContainerUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.bytes), c.expected);
    }
    EXPECT_EQ(probeCdxaRiff(nullptr, 200000), kContainerUnknown);
}

}  // namespace
}  // namespace mediainspect
