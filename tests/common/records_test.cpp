// The record layouts are fixed at compile time by the static_asserts in the
// header; these tests pin down the runtime facts that go with them.
#include "mediainspect/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace mediainspect {
namespace {

// Builds a T in storage filled with 0xAB first, so that a byte the
// initialisation leaves alone shows up.
template <typename T>
bool valueInitialisesToZeroBytes() {
    auto storage = std::make_unique<unsigned char[]>(sizeof(T) + alignof(T));
    void* raw = storage.get();
    size_t space = sizeof(T) + alignof(T);
    void* aligned = std::align(alignof(T), sizeof(T), raw, space);
    std::memset(aligned, 0xAB, sizeof(T));
    T* record = new (aligned) T{};
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    const bool zero = std::all_of(bytes, bytes + sizeof(T), [](unsigned char b) { return b == 0; });
    record->~T();
    return zero;
}

TEST(RecordsTest, ValueInitialisedRecordsAreAllZeroBytes) {
    EXPECT_TRUE(valueInitialisesToZeroBytes<StreamDescription>());
    EXPECT_TRUE(valueInitialisesToZeroBytes<VideoSummary>());
    EXPECT_TRUE(valueInitialisesToZeroBytes<AudioSummary>());
    EXPECT_TRUE(valueInitialisesToZeroBytes<AudioSummaryEx>());
    EXPECT_TRUE(valueInitialisesToZeroBytes<TimingSummary>());
    EXPECT_TRUE(valueInitialisesToZeroBytes<CodecConfigRecord>());
}

TEST(RecordsTest, SizesMatchTheHostInterface) {
    EXPECT_EQ(sizeof(StreamDescription), 51304U);
    EXPECT_EQ(sizeof(VideoSummary), 48U);
    EXPECT_EQ(sizeof(AudioSummary), 28U);
    EXPECT_EQ(sizeof(AudioSummaryEx), 40U);
    EXPECT_EQ(sizeof(MpegAudioInfo), 12U);
    EXPECT_EQ(sizeof(SurroundAudioInfo), 12U);
    EXPECT_EQ(sizeof(TimingSummary), 48U);
    EXPECT_EQ(sizeof(CodecConfigRecord), 51208U);
    EXPECT_EQ(sizeof(MediaDateTime), 16U);
}

// The audio view overlays the video view after the common 16-byte header.
TEST(RecordsTest, AudioDetailWordsOverlayTheVideoView) {
    StreamDescription description{};
    description.kind = kStreamAudio;
    description.audio.detail3 = 0x11223344;
    uint32_t atOffset48 = 0;
    std::memcpy(&atOffset48, reinterpret_cast<const unsigned char*>(&description) + 48, 4);
    EXPECT_EQ(atOffset48, 0x11223344U);
}

}  // namespace
}  // namespace mediainspect
