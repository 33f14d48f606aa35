#include "codecs/h264_access_unit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "codecs/h264_marker_sei.h"
#include "codecs/h264_test_writer.h"

namespace mediainspect {
namespace {

using test::annexB;
using test::makeNal;
using test::makePps;
using test::makeSei;
using test::makeSps;
using test::SeiMessage;

constexpr uint8_t kIdrSlice = 0x65;
constexpr uint8_t kNonIdrSlice = 0x41;

std::unique_ptr<AccessUnitScan> scan(const std::vector<uint8_t>& stream) {
    auto record = std::make_unique<AccessUnitScan>();
    // Exact-size heap copy so that the sanitizer sees any read past the end.
    const std::vector<uint8_t> copy = stream;
    EXPECT_TRUE(scanAccessUnit(copy.data(), static_cast<uint32_t>(copy.size()), record.get()));
    return record;
}

TEST(H264AccessUnitScanTest, SpsPpsSeiIdr) {
    std::vector<int32_t> starts;
    const auto stream = annexB(
        {makeSps({}), makePps({}), makeSei({{6, {0x80, 0x10}}}), makeNal(kIdrSlice)}, &starts);
    const auto record = scan(stream);
    EXPECT_EQ(record->keyFrame, 1);
    EXPECT_EQ(record->spsCount, 1);
    EXPECT_EQ(record->ppsCount, 1);
    EXPECT_EQ(record->spsStart, starts[0]);
    EXPECT_EQ(record->spsLength, starts[1] - starts[0]);
    EXPECT_EQ(record->seiStart[0], starts[2]);
    EXPECT_EQ(record->seiLength[0], starts[3] - starts[2]);  // up to the IDR start code
    EXPECT_EQ(record->seiStart[1], -1);
    EXPECT_EQ(record->seiLength[1], 0);
}

TEST(H264AccessUnitScanTest, SpsPpsNonIdr) {
    const auto stream = annexB({makeSps({}), makePps({}), makeNal(kNonIdrSlice)});
    const auto record = scan(stream);
    EXPECT_EQ(record->keyFrame, 0);
    EXPECT_EQ(record->spsCount, 1);
    EXPECT_EQ(record->ppsCount, 1);
    EXPECT_EQ(record->seiStart[0], -1);
}

TEST(H264AccessUnitScanTest, ThreeByteStartCodes) {
    std::vector<int32_t> starts;
    const auto stream = annexB({makeNal(0x09, {0xF0}), makeSps({}), makeSps({.spsId = 1}),
                                makePps({}), makePps({.ppsId = 1}), makeNal(kIdrSlice)},
                               &starts, 3);
    const auto record = scan(stream);
    EXPECT_EQ(record->keyFrame, 1);
    EXPECT_EQ(record->spsCount, 2);
    EXPECT_EQ(record->ppsCount, 2);
    EXPECT_EQ(record->spsStart, starts[1]);  // the first SPS
    EXPECT_EQ(record->spsLength, starts[2] - starts[1]);
}

TEST(H264AccessUnitScanTest, StopsAtTheFirstSlice) {
    const auto stream = annexB({makeNal(kNonIdrSlice), makeSps({}), makeNal(kIdrSlice)});
    const auto record = scan(stream);
    EXPECT_EQ(record->keyFrame, 0);
    EXPECT_EQ(record->spsCount, 0);
    EXPECT_EQ(record->spsStart, -1);
    EXPECT_EQ(record->spsLength, 0);
}

TEST(H264AccessUnitScanTest, NoStartCodes) {
    const auto record = scan(std::vector<uint8_t>(64, 0x42));
    EXPECT_EQ(record->keyFrame, 0);
    EXPECT_EQ(record->spsStart, -1);
    EXPECT_EQ(record->spsCount, 0);
    EXPECT_EQ(record->ppsCount, 0);
}

TEST(H264AccessUnitScanTest, LastFourBytesAreNotSearched) {
    // The IDR start code begins four bytes before the end: more than four
    // bytes must remain for a start code to be seen.
    std::vector<int32_t> starts;
    auto stream = annexB({makeSps({})}, &starts);
    stream.insert(stream.end(), {0x00, 0x00, 0x01, kIdrSlice});
    auto record = scan(stream);
    EXPECT_EQ(record->keyFrame, 0);
    EXPECT_EQ(record->spsCount, 1);
    EXPECT_EQ(record->spsLength, 0);  // never closed

    stream.push_back(0x88);
    record = scan(stream);
    EXPECT_EQ(record->keyFrame, 1);
    EXPECT_EQ(record->spsLength, static_cast<int32_t>(stream.size()) - 5);
}

TEST(H264AccessUnitScanTest, AtMost128SeiSlots) {
    std::vector<std::vector<uint8_t>> nals;
    for (int i = 0; i < 130; ++i) {
        nals.push_back(makeSei({{6, {0x80, static_cast<uint8_t>(i)}}}));
    }
    nals.push_back(makeNal(kIdrSlice));
    std::vector<int32_t> starts;
    const auto stream = annexB(nals, &starts);
    const auto record = scan(stream);
    EXPECT_EQ(record->keyFrame, 1);
    for (int i = 0; i < kH264MaxSeiSlots; ++i) {
        EXPECT_EQ(record->seiStart[i], starts[i]) << i;
        EXPECT_EQ(record->seiLength[i], starts[i + 1] - starts[i]) << i;
    }
}

TEST(H264AccessUnitScanTest, ResetsTheRecordAndRefusesMissingArguments) {
    const auto stream = annexB({makeSps({}), makeNal(kIdrSlice)});
    AccessUnitScan record{};
    record.ppsCount = 7;
    record.seiStart[5] = 3;
    ASSERT_TRUE(scanAccessUnit(stream.data(), static_cast<uint32_t>(stream.size()), &record));
    EXPECT_EQ(record.ppsCount, 0);
    EXPECT_EQ(record.seiStart[5], -1);
    EXPECT_FALSE(scanAccessUnit(nullptr, 10, &record));
    EXPECT_FALSE(scanAccessUnit(stream.data(), static_cast<uint32_t>(stream.size()), nullptr));
    EXPECT_TRUE(scanAccessUnit(stream.data(), 0, &record));
    EXPECT_EQ(record.spsStart, -1);
}

// ---------------------------------------------------------------------------
// findMarkerSei with a made-up marker

class H264MarkerSeiSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Zero runs inside, so that the NAL needs emulation prevention.
        for (size_t i = 0; i < marker_.size(); ++i) {
            marker_[i] = static_cast<uint8_t>(0x5A ^ (i * 7));
        }
        marker_[4] = 0x00;
        marker_[5] = 0x00;
        marker_[6] = 0x01;
        setMarkerSeiPayload(marker_.data());
    }
    void TearDown() override { clearMarkerSeiPayload(); }

    std::vector<uint8_t> markerPayload(size_t extra = 4) const {
        std::vector<uint8_t> payload(marker_.begin(), marker_.end());
        for (size_t i = 0; i < extra; ++i) {
            payload.push_back(static_cast<uint8_t>(i + 1));
        }
        return payload;
    }

    bool find(const std::vector<uint8_t>& stream, int32_t& index) const {
        const auto record = scan(stream);
        const std::vector<uint8_t> copy = stream;
        return findMarkerSei(*record, copy.data(), static_cast<uint32_t>(copy.size()), index);
    }

    std::array<uint8_t, 32> marker_{};
};

TEST_F(H264MarkerSeiSearchTest, Hit) {
    const auto sei = makeSei({{5, markerPayload()}});
    ASSERT_GT(sei.size(), 1 + 2 + 36 + 1);  // an emulation prevention byte went in
    const auto stream = annexB({makeSps({}), makePps({}), sei, makeNal(kIdrSlice)});
    int32_t index = -7;
    EXPECT_TRUE(find(stream, index));
    EXPECT_EQ(index, 0);
}

TEST_F(H264MarkerSeiSearchTest, HitAfterOtherMessagesAndSlots) {
    std::vector<uint8_t> large(300, 0x11);  // payload size coded as FF 2D
    const auto first = makeSei({{6, {0x80, 0x10}}});
    const auto second = makeSei({{1, {0x12, 0x34}},
                                 {5, std::vector<uint8_t>(40, 0x22)},
                                 {300, large},
                                 {5, markerPayload(0)}});
    const auto stream = annexB({first, second, makeNal(kNonIdrSlice)}, nullptr, 3);
    int32_t index = -7;
    EXPECT_TRUE(find(stream, index));
    EXPECT_EQ(index, 1);
}

TEST_F(H264MarkerSeiSearchTest, Miss) {
    struct Case {
        const char* name;
        std::vector<SeiMessage> messages;
    };
    std::vector<uint8_t> otherUuid = markerPayload();
    otherUuid[0] ^= 0xFF;
    std::vector<uint8_t> otherData = markerPayload();
    otherData[31] ^= 0x01;
    std::vector<uint8_t> shortPayload = markerPayload(0);
    shortPayload.pop_back();
    const Case cases[] = {
        {"other uuid", {{5, otherUuid}}},
        {"other data", {{5, otherData}}},
        {"payload shorter than 32", {{5, shortPayload}}},
        {"not user data unregistered", {{4, markerPayload()}}},
        {"recovery point only", {{6, {0x80, 0x10}}}},
    };
    for (const auto& c : cases) {
        const auto stream = annexB({makeSei(c.messages), makeSei(c.messages), makeNal(kIdrSlice)});
        int32_t index = -7;
        EXPECT_FALSE(find(stream, index)) << c.name;
        EXPECT_EQ(index, 1) << c.name;  // two slots examined
    }
    // A marker after the rbsp_trailing_bits byte is not read.
    auto sei = makeSei({{6, {0x80, 0x10}}});
    auto extra = makeSei({{5, markerPayload()}});
    sei.insert(sei.end(), extra.begin() + 1, extra.end());
    int32_t index = -7;
    EXPECT_FALSE(find(annexB({sei, makeNal(kIdrSlice)}), index));
    EXPECT_EQ(index, 0);
}

TEST_F(H264MarkerSeiSearchTest, NothingWithoutAMarkerSetting) {
    const auto stream = annexB({makeSei({{5, markerPayload()}}), makeNal(kIdrSlice)});
    clearMarkerSeiPayload();
    int32_t index = -7;
    EXPECT_FALSE(find(stream, index));
    EXPECT_EQ(index, 0);
}

TEST_F(H264MarkerSeiSearchTest, OutIndexWhenNothingMatches) {
    int32_t index = -7;
    EXPECT_FALSE(find(annexB({makeSps({}), makeNal(kIdrSlice)}), index));
    EXPECT_EQ(index, -1);

    std::vector<std::vector<uint8_t>> nals(130, makeSei({{6, {0x80, 0x10}}}));
    nals.push_back(makeNal(kIdrSlice));
    EXPECT_FALSE(find(annexB(nals), index));
    EXPECT_EQ(index, 128);

    nals.back() = makeSei({{5, markerPayload()}});  // slot 130 was never recorded
    nals.push_back(makeNal(kIdrSlice));
    EXPECT_FALSE(find(annexB(nals), index));
    EXPECT_EQ(index, 128);

    nals[127] = makeSei({{5, markerPayload()}});
    EXPECT_TRUE(find(annexB(nals), index));
    EXPECT_EQ(index, 127);
}

TEST_F(H264MarkerSeiSearchTest, SlotsAreClampedToTheBuffer) {
    const auto stream = annexB({makeSei({{5, markerPayload()}}), makeNal(kIdrSlice)});
    const std::vector<uint8_t> copy = stream;
    const auto size = static_cast<uint32_t>(copy.size());
    AccessUnitScan record{};
    std::fill(std::begin(record.seiStart), std::end(record.seiStart), -1);
    record.seiStart[0] = 0;
    record.seiLength[0] = 1 << 30;  // reaches far past the buffer
    record.seiStart[1] = static_cast<int32_t>(size) + 100;
    record.seiLength[1] = 50;
    int32_t index = -7;
    EXPECT_TRUE(findMarkerSei(record, copy.data(), size, index));
    EXPECT_EQ(index, 0);

    record.seiStart[0] = static_cast<int32_t>(size) - 3;
    EXPECT_FALSE(findMarkerSei(record, copy.data(), size, index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(findMarkerSei(record, nullptr, size, index));
    EXPECT_EQ(index, -1);
}

TEST_F(H264MarkerSeiSearchTest, RandomAndTruncatedInput) {
    std::mt19937 random(606);
    const auto good =
        annexB({makeSps({}), makePps({}), makeSei({{5, markerPayload()}}),
                makeSei({{300, std::vector<uint8_t>(300, 0xFF)}}), makeNal(kIdrSlice)});
    auto exercise = [](const std::vector<uint8_t>& bytes) {
        auto record = std::make_unique<AccessUnitScan>();
        const uint8_t none = 0;
        const uint8_t* data = bytes.empty() ? &none : bytes.data();
        ASSERT_TRUE(scanAccessUnit(data, static_cast<uint32_t>(bytes.size()), record.get()));
        for (int i = 0; i < kH264MaxSeiSlots && record->seiStart[i] >= 0; ++i) {
            ASSERT_LE(record->seiStart[i] + record->seiLength[i],
                      static_cast<int32_t>(bytes.size()));
        }
        int32_t index = 0;
        findMarkerSei(*record, data, static_cast<uint32_t>(bytes.size()), index);
        ASSERT_GE(index, -1);
        ASSERT_LE(index, kH264MaxSeiSlots);
    };
    for (size_t length = 0; length <= good.size(); ++length) {
        exercise(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(length)));
    }
    for (int i = 0; i < 1000; ++i) {
        std::vector<uint8_t> bytes(random() % 200);
        for (auto& byte : bytes) {
            const uint32_t r = random() % 8;
            byte = r < 3 ? 0 : (r == 3 ? 1 : (r == 4 ? 6 : (r == 5 ? 0xFF : random())));
        }
        exercise(bytes);
    }
}

}  // namespace
}  // namespace mediainspect
