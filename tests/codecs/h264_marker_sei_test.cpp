#include "codecs/h264_marker_sei.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace mediainspect {
namespace {

std::array<uint8_t, 32> madeUpMarker(uint8_t seed) {
    std::array<uint8_t, 32> marker{};
    for (size_t i = 0; i < marker.size(); ++i) {
        marker[i] = static_cast<uint8_t>(seed + i * 3);
    }
    return marker;
}

class H264MarkerSeiSettingTest : public ::testing::Test {
protected:
    void SetUp() override { clearMarkerSeiPayload(); }
    void TearDown() override { clearMarkerSeiPayload(); }
};

TEST_F(H264MarkerSeiSettingTest, EmptyUntilSet) {
    std::array<uint8_t, 32> out{};
    out.fill(0xEE);
    EXPECT_FALSE(markerSeiPayload(out.data()));
    for (const uint8_t byte : out) {
        EXPECT_EQ(byte, 0xEE);  // left unchanged
    }
}

TEST_F(H264MarkerSeiSettingTest, SetCopiesAndClearForgets) {
    auto marker = madeUpMarker(0x10);
    setMarkerSeiPayload(marker.data());
    marker[0] = 0;  // the setting holds its own copy
    std::array<uint8_t, 32> out{};
    ASSERT_TRUE(markerSeiPayload(out.data()));
    EXPECT_EQ(out, madeUpMarker(0x10));

    setMarkerSeiPayload(madeUpMarker(0x20).data());
    ASSERT_TRUE(markerSeiPayload(out.data()));
    EXPECT_EQ(out, madeUpMarker(0x20));

    clearMarkerSeiPayload();
    EXPECT_FALSE(markerSeiPayload(out.data()));

    setMarkerSeiPayload(madeUpMarker(0x30).data());
    setMarkerSeiPayload(nullptr);  // a null marker clears too
    EXPECT_FALSE(markerSeiPayload(out.data()));
    EXPECT_FALSE(markerSeiPayload(nullptr));
}

TEST_F(H264MarkerSeiSettingTest, ReadersSeeWholeMarkersWhileWritersChangeIt) {
    // Each marker is internally consistent (byte i = seed + 3i); a reader
    // must never see a mixture of two.
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                if (i % 100 == 99) {
                    clearMarkerSeiPayload();
                } else {
                    setMarkerSeiPayload(madeUpMarker(static_cast<uint8_t>(t * 50 + i)).data());
                }
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&torn] {
            std::array<uint8_t, 32> out{};
            for (int i = 0; i < 2000; ++i) {
                if (markerSeiPayload(out.data()) && out != madeUpMarker(out[0])) {
                    torn = true;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(torn);
}

}  // namespace
}  // namespace mediainspect
