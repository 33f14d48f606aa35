#include "mpeg/byte_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace mediainspect {
namespace {

constexpr int32_t kCapacity = 327680;
constexpr int32_t kReserve = 65536;

// Writes n bytes of value v at the write pointer and commits them.
bool put(ByteQueue& queue, int32_t n, uint8_t v) {
    uint8_t* w = queue.writePointer();
    if (w == nullptr || n > queue.writable()) {
        return false;
    }
    std::memset(w, v, static_cast<size_t>(n));
    return queue.commit(n);
}

TEST(ByteQueueTest, StartsEmptyWithoutBuffer) {
    ByteQueue queue;
    EXPECT_EQ(queue.readPos(), 0);
    EXPECT_EQ(queue.fill(), 0);
    EXPECT_EQ(queue.capacity(), 0);
    EXPECT_EQ(queue.reserve(), 0);
    EXPECT_EQ(queue.writePointer(), nullptr);
    int32_t available = -1;
    EXPECT_EQ(queue.readPointer(available), nullptr);
    EXPECT_EQ(available, 0);
    EXPECT_FALSE(queue.commit(1));
    EXPECT_FALSE(queue.consume(1));
}

TEST(ByteQueueTest, AllocateGivesZeroFilledBuffer) {
    ByteQueue queue;
    ASSERT_TRUE(queue.allocate(4096, 1024));
    EXPECT_EQ(queue.capacity(), 4096);
    EXPECT_EQ(queue.reserve(), 1024);
    EXPECT_EQ(queue.writable(), 4096);
    const uint8_t* w = queue.writePointer();
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(w[i], 0) << i;
    }
}

TEST(ByteQueueTest, AllocateUnclearedQueuesWhatIsWritten) {
    ByteQueue queue;
    EXPECT_FALSE(queue.allocateUncleared(0, 0));
    EXPECT_EQ(queue.writePointer(), nullptr);
    ASSERT_TRUE(queue.allocateUncleared(100, 10));
    EXPECT_EQ(queue.capacity(), 100);
    EXPECT_EQ(queue.reserve(), 10);
    EXPECT_EQ(queue.writable(), 100);
    ASSERT_TRUE(put(queue, 60, 0xAB));
    ASSERT_TRUE(queue.consume(40));
    int32_t available = 0;
    const uint8_t* r = queue.readPointer(available);
    ASSERT_EQ(available, 20);
    for (int i = 0; i < available; ++i) {
        ASSERT_EQ(r[i], 0xAB) << i;
    }
    // Consumed bytes are zeroed as in a cleared queue.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(r[i - 40], 0) << i;
    }
    // Near the end the unread bytes move to the front.
    ASSERT_TRUE(put(queue, 30, 0xCD));
    ASSERT_TRUE(queue.consume(10));
    r = queue.readPointer(available);
    EXPECT_EQ(queue.readPos(), 0);
    ASSERT_EQ(available, 40);
    EXPECT_EQ(r[0], 0xAB);
    EXPECT_EQ(r[39], 0xCD);
}

TEST(ByteQueueTest, AllocateRejectsNonPositiveCapacity) {
    ByteQueue queue;
    EXPECT_FALSE(queue.allocate(0, 0));
    EXPECT_FALSE(queue.allocate(-5, 0));
    EXPECT_EQ(queue.writePointer(), nullptr);
}

TEST(ByteQueueTest, ReallocateDropsOldContent) {
    ByteQueue queue;
    ASSERT_TRUE(queue.allocate(100, 10));
    ASSERT_TRUE(put(queue, 50, 0xAA));
    ASSERT_TRUE(queue.allocate(200, 20));
    EXPECT_EQ(queue.fill(), 0);
    EXPECT_EQ(queue.readPos(), 0);
    EXPECT_EQ(queue.capacity(), 200);
    EXPECT_EQ(queue.writePointer()[0], 0);
}

TEST(ByteQueueTest, CommitMustStayBelowCapacity) {
    ByteQueue queue;
    ASSERT_TRUE(queue.allocate(100, 10));
    EXPECT_FALSE(queue.commit(100));  // fill would equal the capacity
    EXPECT_EQ(queue.fill(), 0);
    EXPECT_TRUE(queue.commit(99));
    EXPECT_EQ(queue.fill(), 99);
    EXPECT_FALSE(queue.commit(1));
    EXPECT_EQ(queue.fill(), 99);
    EXPECT_FALSE(queue.commit(-1));
}

TEST(ByteQueueTest, ReadPointerShowsUnreadBytes) {
    ByteQueue queue;
    ASSERT_TRUE(queue.allocate(100, 10));
    ASSERT_TRUE(put(queue, 10, 0x11));
    ASSERT_TRUE(put(queue, 5, 0x22));
    int32_t available = 0;
    const uint8_t* r = queue.readPointer(available);
    ASSERT_EQ(available, 15);
    EXPECT_EQ(r[0], 0x11);
    EXPECT_EQ(r[10], 0x22);
    ASSERT_TRUE(queue.consume(10));
    r = queue.readPointer(available);
    EXPECT_EQ(available, 5);
    EXPECT_EQ(r[0], 0x22);
}

TEST(ByteQueueTest, ConsumeZeroesConsumedBytes) {
    ByteQueue queue;
    ASSERT_TRUE(queue.allocate(100, 10));
    ASSERT_TRUE(put(queue, 20, 0x5A));
    int32_t available = 0;
    const uint8_t* base = queue.readPointer(available);
    ASSERT_TRUE(queue.consume(8));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(base[i], 0) << i;
    }
    EXPECT_EQ(base[8], 0x5A);
}

TEST(ByteQueueTest, ConsumeMoreThanUnreadFails) {
    ByteQueue queue;
    ASSERT_TRUE(queue.allocate(100, 10));
    ASSERT_TRUE(put(queue, 20, 1));
    EXPECT_FALSE(queue.consume(21));
    EXPECT_FALSE(queue.consume(-1));
    EXPECT_EQ(queue.readPos(), 0);
    EXPECT_TRUE(queue.consume(20));
    EXPECT_FALSE(queue.consume(1));
}

TEST(ByteQueueTest, CompactsOnceFillReachesReserveFromEnd) {
    struct Case {
        const char* name;
        int32_t fill;
        bool compacts;
    };
    const Case cases[] = {
        {"below threshold", 262143, false},
        {"at threshold", 262144, true},
        {"above threshold", 300000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteQueue queue;
        ASSERT_TRUE(queue.allocate(kCapacity, kReserve));
        ASSERT_TRUE(put(queue, c.fill - 100, 0x01));
        ASSERT_TRUE(put(queue, 100, 0x02));
        ASSERT_TRUE(queue.consume(c.fill - 100));
        int32_t available = 0;
        const uint8_t* r = queue.readPointer(available);
        EXPECT_EQ(available, 100);
        EXPECT_EQ(r[0], 0x02);
        EXPECT_EQ(r[99], 0x02);
        if (c.compacts) {
            EXPECT_EQ(queue.readPos(), 0);
            EXPECT_EQ(queue.fill(), 100);
        } else {
            EXPECT_EQ(queue.readPos(), c.fill - 100);
            EXPECT_EQ(queue.fill(), c.fill);
        }
    }
}

// The index export's use: 64 KiB blocks in, all but a tail consumed.
TEST(ByteQueueTest, BlockStreamingKeepsTailInOrder) {
    ByteQueue queue;
    ASSERT_TRUE(queue.allocate(kCapacity, kReserve));
    uint8_t next = 0;
    uint8_t expected = 0;
    for (int block = 0; block < 20; ++block) {
        ASSERT_GT(queue.writable(), kReserve);
        uint8_t* w = queue.writePointer();
        for (int i = 0; i < kReserve; ++i) {
            w[i] = next++;
        }
        ASSERT_TRUE(queue.commit(kReserve));
        int32_t available = 0;
        const uint8_t* r = queue.readPointer(available);
        ASSERT_EQ(r[0], expected);
        const int32_t done = available - 1000;
        ASSERT_TRUE(queue.consume(done));
        expected = static_cast<uint8_t>(expected + done);
        r = queue.readPointer(available);
        ASSERT_EQ(available, 1000);
        ASSERT_EQ(r[0], expected);
    }
}

TEST(ByteQueueTest, ResetAndRelease) {
    ByteQueue queue;
    ASSERT_TRUE(queue.allocate(100, 10));
    ASSERT_TRUE(put(queue, 30, 1));
    ASSERT_TRUE(queue.consume(10));
    queue.reset();
    EXPECT_EQ(queue.readPos(), 0);
    EXPECT_EQ(queue.fill(), 0);
    EXPECT_EQ(queue.capacity(), 100);
    queue.release();
    EXPECT_EQ(queue.capacity(), 0);
    EXPECT_EQ(queue.reserve(), 0);
    EXPECT_EQ(queue.writePointer(), nullptr);
}

}  // namespace
}  // namespace mediainspect
