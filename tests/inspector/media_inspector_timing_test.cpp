// GetDuration and GetTimingSummary of the MediaInspector on program streams
// and on the types whose duration it does not measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "inspector/media_inspector.h"
#include "platform/path_conversion.h"
#include "source/file_source.h"
#include "support/corpus.h"

namespace mediainspect {
namespace {

class InspectorTimingTest : public ::testing::Test {
protected:
    void SetUp() override {
        IUnknown* unknown = nullptr;
        ASSERT_EQ(MediaInspector::create(nullptr, &unknown), S_OK);
        ASSERT_EQ(
            unknown->QueryInterface(IID_IMediaInspector, reinterpret_cast<void**>(&inspector_)),
            S_OK);
    }
    void TearDown() override {
        if (inspector_ != nullptr) {
            inspector_->Release();
        }
    }
    int32_t open(const char* name) {
        PathString path;
        EXPECT_TRUE(narrowToPath(test::corpusPath(name), path));
        int32_t type = -1;
        EXPECT_EQ(inspector_->Open(path.c_str(), &type), S_OK);
        return type;
    }

    IMediaInspector* inspector_ = nullptr;
};

TEST_F(InspectorTimingTest, ProgramStreamDurationIsMeasuredOnceAndKept) {
    ASSERT_EQ(open("timing_vob_mp2_5s.vob"), 2);
    int64_t duration = -1;
    ASSERT_EQ(inspector_->GetDuration(&duration), S_OK);
    EXPECT_NEAR(static_cast<double>(duration) / 1e7, 5.0, 0.1);
    TimingSummary summary{};
    ASSERT_EQ(inspector_->GetTimingSummary(&summary), S_OK);
    EXPECT_EQ(summary.videoFramePeriod, 400000);
    EXPECT_EQ(summary.audioFramePeriod, 240000);
    EXPECT_EQ(summary.startTime, summary.firstVideoTime);
    EXPECT_EQ(std::max(summary.videoEnd, summary.audioEnd) - summary.startTime, duration);
    TimingSummary again{};
    ASSERT_EQ(inspector_->GetTimingSummary(&again), S_OK);
    EXPECT_EQ(std::memcmp(&again, &summary, sizeof summary), 0);
}

TEST_F(InspectorTimingTest, TypesWithoutAMeasurementFail) {
    int64_t duration = -1;
    TimingSummary summary{};
    // An elementary stream.
    ASSERT_EQ(open("mpeg2_sd_25_progressive.m2v"), 11);
    EXPECT_EQ(inspector_->GetDuration(&duration), E_FAIL);
    EXPECT_EQ(duration, 0);
    EXPECT_EQ(inspector_->GetTimingSummary(&summary), E_FAIL);
    EXPECT_EQ(inspector_->GetDuration(nullptr), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetTimingSummary(nullptr), E_INVALIDARG);
}

TEST_F(InspectorTimingTest, AFailedMeasurementIsNotRepeatedUntilTheNextOpen) {
    // One pack header only: no byte rate to estimate from, so nothing is
    // measured.
    ASSERT_EQ(open("ps_user_single_pack.vob"), 6);
    int64_t duration = -1;
    const uint64_t before = FileSource::constructedCount();
    EXPECT_EQ(inspector_->GetDuration(&duration), E_FAIL);
    EXPECT_EQ(FileSource::constructedCount(), before + 1);
    TimingSummary summary{};
    EXPECT_EQ(inspector_->GetTimingSummary(&summary), E_FAIL);
    EXPECT_EQ(inspector_->GetDuration(&duration), E_FAIL);
    EXPECT_EQ(FileSource::constructedCount(), before + 1) << "the file was measured again";

    ASSERT_EQ(open("timing_vob_mp2_5s.vob"), 2);
    EXPECT_EQ(inspector_->GetDuration(&duration), S_OK);
}

TEST_F(InspectorTimingTest, ANewOpenMeasuresTheNewFile) {
    ASSERT_EQ(open("timing_vob_mp2_5s.vob"), 2);
    int64_t first = 0;
    ASSERT_EQ(inspector_->GetDuration(&first), S_OK);
    ASSERT_EQ(open("dvd_pal_ac3.vob"), 6);
    int64_t second = 0;
    ASSERT_EQ(inspector_->GetDuration(&second), S_OK);
    EXPECT_NEAR(static_cast<double>(second) / 1e7, 1.0, 0.1);
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace mediainspect
