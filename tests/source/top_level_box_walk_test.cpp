#include "source/top_level_box_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "source/detection_fixtures.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using test::Bytes;
using test::concat;
using test::makeBox;
using test::makeLargeBox;

ContainerType walk(const Bytes& b) {
    test::MemorySource source(b);
    return walkTopLevelBoxes(source);
}

Bytes boxWithSize(uint32_t size, const char* type) {
    Bytes b{static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
            static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    test::putTag(b, type);
    return b;
}

TEST(TopLevelBoxWalkTest, Cases) {
    const Bytes moov = makeBox("moov", Bytes(40, 0));
    const Bytes mdat = makeBox("mdat", Bytes(100, 0x42));
    struct Case {
        std::string name;
        Bytes bytes;
        ContainerType expected;
    };
    const Case cases[] = {
        {"ftyp moov mdat", concat({test::makeFtyp(), moov, mdat}), kContainerMovieAndMediaData},
        {"ftyp mdat moov", concat({test::makeFtyp(), mdat, moov}), kContainerMovieAndMediaData},
        {"no ftyp", concat({makeBox("free", Bytes(10, 0)), mdat, moov}),
         kContainerMovieAndMediaData},
        {"moov only", concat({test::makeFtyp(), moov}), kContainerUnknown},
        {"mdat only", concat({test::makeFtyp(), mdat}), kContainerUnknown},
        {"empty", Bytes{}, kContainerUnknown},
        {"64-bit mdat size", concat({makeLargeBox("mdat", 16 + 300, Bytes(300, 0)), moov}),
         kContainerMovieAndMediaData},
        // A box of size 0 runs to the end of the file: nothing after it counts.
        {"size 0 ends the walk", concat({boxWithSize(0, "mdat"), Bytes(50, 0), moov}),
         kContainerUnknown},
        {"size 0 box last", concat({moov, boxWithSize(0, "mdat"), Bytes(50, 0)}),
         kContainerMovieAndMediaData},
        {"largesize 0", concat({moov, makeLargeBox("free", 0, {}), mdat}), kContainerUnknown},
        {"largesize below its header", concat({moov, makeLargeBox("free", 15, {}), mdat}),
         kContainerUnknown},
        {"size below the header", concat({moov, boxWithSize(7, "free"), mdat}), kContainerUnknown},
        {"largesize wrapping around",
         concat({moov, makeLargeBox("free", ~uint64_t{0} - 20, {}), mdat}), kContainerUnknown},
        {"header cut short", concat({moov, Bytes{0x00, 0x00, 0x00}}), kContainerUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.bytes), c.expected);
    }
}

TEST(TopLevelBoxWalkTest, StopsOnceBothAreSeen) {
    test::MemorySource source(
        concat({makeBox("moov", {}), makeBox("mdat", {}), makeBox("free", {})}));
    EXPECT_EQ(walkTopLevelBoxes(source), kContainerMovieAndMediaData);
    EXPECT_EQ(source.reads(), 2);
}

TEST(TopLevelBoxWalkTest, NumberOfBoxesIsBounded) {
    Bytes many;
    for (uint32_t k = 0; k + 2 < kMaxTopLevelBoxes; ++k) {
        test::append(many, makeBox("free", {}));
    }
    const Bytes tail = concat({makeBox("moov", {}), makeBox("mdat", {})});
    EXPECT_EQ(walk(concat({many, tail})), kContainerMovieAndMediaData);
    EXPECT_EQ(walk(concat({many, makeBox("free", {}), tail})), kContainerUnknown);
}

}  // namespace
}  // namespace mediainspect
