#include "source/file_head.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/bytes.h"
#include "support/memory_source.h"

namespace mediainspect {
namespace {

using test::MemorySource;
using test::numberedBytes;

// A head holding the file's first `length` bytes in a buffer of `capacity`.
FileHead headOf(const std::vector<uint8_t>& file, uint32_t length, uint32_t capacity) {
    FileHead head;
    head.bytes.reset(new uint8_t[capacity]);
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(file.size()));
    std::memcpy(head.bytes.get(), file.data(), n);
    head.length = n;
    head.capacity = capacity;
    return head;
}

TEST(ReadFirstChunk, GivesWhatOneReadOfTheChunkGivesAndReadsOnlyWhatTheHeadLacks) {
    constexpr uint32_t kChunk = 1000;
    struct Case {
        const char* name;
        uint32_t fileSize;
        uint32_t headLength;    // 0: no head
        uint32_t headCapacity;  //
        uint64_t start;         // where the source stands
        uint64_t fromFile;      // bytes the file delivers
    };
    const std::vector<Case> cases{
        {"head shorter than the chunk", 5000, 600, 1000, 0, 400},
        {"head as long as the chunk", 5000, 1000, 1200, 0, 0},
        {"head longer than the chunk", 5000, 1100, 1200, 0, 0},
        {"whole small file in the head", 300, 300, 1000, 0, 0},
        {"head without room for the chunk", 5000, 600, 800, 0, 1000},
        {"source not at the start", 5000, 600, 1000, 200, 1000},
        {"no head", 5000, 0, 0, 0, 1000},
        {"empty file", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = numberedBytes(c.fileSize);
        MemorySource source(file);
        FileHead head = c.headLength > 0 ? headOf(file, c.headLength, c.headCapacity) : FileHead{};
        source.seekTo(c.start);
        std::unique_ptr<uint8_t[]> chunk;
        const uint32_t length = readFirstChunk(source, head, kChunk, chunk);
        const uint64_t expected =
            c.start >= file.size() ? 0 : std::min<uint64_t>(kChunk, file.size() - c.start);
        ASSERT_EQ(length, expected);
        for (uint32_t i = 0; i < length; ++i) {
            ASSERT_EQ(chunk[i], file[c.start + i]) << i;
        }
        EXPECT_EQ(source.tell(), c.start + length);
        EXPECT_EQ(source.bytesRead(), c.fromFile);
        // The head is used up either way.
        EXPECT_EQ(head.bytes, nullptr);
        EXPECT_EQ(head.length, 0U);
    }
}

}  // namespace
}  // namespace mediainspect
