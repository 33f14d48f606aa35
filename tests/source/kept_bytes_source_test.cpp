#include "source/kept_bytes_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/bytes.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using test::MemorySource;
using test::numberedBytes;

TEST(KeptBytesSource, DeliversTheFilesBytesAndReadsTheFileOnlyOutsideTheKeptOnes) {
    // The file is 1000 bytes; bytes 300..699 are kept.
    const std::vector<uint8_t> file = numberedBytes(1000);
    const std::vector<uint8_t> kept(file.begin() + 300, file.begin() + 700);
    struct Case {
        const char* name;
        uint64_t position;
        uint32_t count;
        uint64_t fromFile;  // bytes the file delivers
    };
    const std::vector<Case> cases{
        {"inside", 350, 100, 0},        {"to the end of the kept bytes", 300, 400, 0},
        {"before them", 0, 200, 200},   {"up to them and into them", 100, 300, 200},
        {"across them", 200, 700, 300}, {"past the end of the file", 650, 1000, 300},
        {"at the end", 1000, 10, 0},    {"past the end", 5000, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySource source(file);
        KeptBytesSource view(source, 300, kept.data(), static_cast<uint32_t>(kept.size()));
        view.seekTo(c.position);
        std::vector<uint8_t> out(c.count, 0xEE);
        const uint32_t got = view.read(out.data(), c.count);
        const uint64_t expected =
            c.position >= file.size() ? 0 : std::min<uint64_t>(c.count, file.size() - c.position);
        ASSERT_EQ(got, expected);
        for (uint32_t i = 0; i < got; ++i) {
            ASSERT_EQ(out[i], file[c.position + i]) << i;
        }
        EXPECT_EQ(view.tell(), c.position + got);
        EXPECT_EQ(source.bytesRead(), c.fromFile);
    }
}

TEST(KeptBytesSource, LeavesTheFileWhereTheViewStands) {
    const std::vector<uint8_t> file = numberedBytes(1000);
    MemorySource source(file);
    source.seekTo(300);
    {
        KeptBytesSource view(source, 300, file.data() + 300, 400);
        EXPECT_EQ(view.tell(), 300U);
        std::vector<uint8_t> out(50);
        EXPECT_EQ(view.read(out.data(), 50), 50U);
        EXPECT_EQ(source.reads(), 0);
        EXPECT_EQ(view.size(), 1000U);
    }
    EXPECT_EQ(source.tell(), 350U);
}

}  // namespace
}  // namespace mediainspect
