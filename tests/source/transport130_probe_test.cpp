#include "source/transport130_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "source/detection_fixtures.h"

namespace mediainspect {
namespace {

using test::Bytes;

ContainerType probe(const Bytes& b) {
    auto copy = test::exactCopy(b);
    return probeTransport130Packets(copy.get(), static_cast<uint32_t>(b.size()));
}

TEST(Transport130ProbeTest, Cases) {
    Bytes startsClear = test::makeTransport130Stream(12);
    startsClear.erase(startsClear.begin(), startsClear.begin() + 130);
    Bytes allSet = test::makeTransport130Stream(12);
    for (size_t k = 0; k < allSet.size(); k += 130) {
        allSet[k] |= 0x80;
    }
    const Bytes ten = test::makeTransport130Stream(10);
    const Bytes eleven = test::makeTransport130Stream(11);
    Bytes shifted(57, 0x00);
    test::append(shifted, test::makeTransport130Stream(12));
    Bytes broken = test::makeTransport130Stream(11);
    broken[130 * 8] ^= 0x80;  // the ninth packet breaks the pattern

    struct Case {
        std::string name;
        Bytes bytes;
        ContainerType expected;
    };
    const Case cases[] = {
        {"alternating from set", test::makeTransport130Stream(11), kContainerTransport130},
        {"alternating from clear", startsClear, kContainerTransport130},
        {"after leading bytes", shifted, kContainerTransport130},
        {"framing bit always set", allSet, kContainerUnknown},
        {"broken at the ninth packet", broken, kContainerUnknown},
        {"1299 bytes", Bytes(ten.begin(), ten.begin() + 1299), kContainerUnknown},
        // 1300 bytes leave no position to examine.
        {"1300 bytes", ten, kContainerUnknown},
        {"1301 bytes", Bytes(eleven.begin(), eleven.begin() + 1301), kContainerTransport130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.bytes), c.expected);
    }
    EXPECT_EQ(probeTransport130Packets(nullptr, 2000), kContainerUnknown);
}

}  // namespace
}  // namespace mediainspect
