// The MediaInspector with kPropertyExtendedDetection: the property itself,
// bare H.264 recognised, described and timed only with it set, the video
// elementary streams 10 to 12 summarised and timed only with it set, and the
// timing estimate property.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codecs/h264_test_writer.h"
#include "inspector/media_inspector.h"
#include "mediainspect/container_type.h"
#include "platform/path_conversion.h"
#include "support/corpus.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

template <typename T>
class Ref {
public:
    Ref() = default;
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return p_; }
    void** put() {
        reset();
        return reinterpret_cast<void**>(&p_);
    }
    void reset() {
        if (p_ != nullptr) {
            p_->Release();
            p_ = nullptr;
        }
    }

private:
    T* p_ = nullptr;
};

// 320x240 H.264 at 25 frames per second (VUI timing), 12 pictures.
Bytes h264File() {
    test::SpsDesc sps;
    sps.profileIdc = 77;
    test::VuiDesc vui;
    vui.timing = true;
    vui.numUnitsInTick = 1;
    vui.timeScale = 50;
    sps.vui = vui;
    std::vector<Bytes> nals = {test::makeSps(sps), test::makePps(test::PpsDesc{})};
    for (int i = 0; i < 12; ++i) {
        test::BitWriter w;
        w.ue(0).ue(i == 0 ? 7 : 5).ue(0).u(4, static_cast<uint64_t>(i & 15)).u(8, 0x55);
        w.trailing();
        nals.push_back(test::rbspToNal(i == 0 ? 0x65 : 0x41, w.bytes()));
    }
    return test::annexB(nals);
}

class MediaInspectorElementaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        IUnknown* unknown = nullptr;
        ASSERT_EQ(MediaInspector::create(nullptr, &unknown), S_OK);
        ASSERT_EQ(unknown->QueryInterface(IID_IMediaInspector, inspector_.put()), S_OK);
        ASSERT_EQ(inspector_->QueryInterface(IID_IMediaProperties, properties_.put()), S_OK);
        dir_ = fs::temp_directory_path() /
               ("mediainspect_elementary_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        properties_.reset();
        inspector_.reset();
        fs::remove_all(dir_);
    }

    PathString writeFile(const std::string& name, const Bytes& bytes) const {
        const std::string narrow = (dir_ / name).string();
        std::ofstream out(narrow, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        return wide(narrow);
    }
    static PathString wide(const std::string& narrow) {
        PathString path;
        EXPECT_TRUE(narrowToPath(narrow, path));
        return path;
    }
    void setExtended(int32_t value) {
        ASSERT_EQ(properties_->SetProperty(kPropertyExtendedDetection, &value), S_OK);
    }
    int32_t open(const PathString& path) {
        int32_t type = -1;
        EXPECT_EQ(inspector_->Open(path.c_str(), &type), S_OK);
        return type;
    }

    Ref<IMediaInspector> inspector_;
    Ref<IMediaProperties> properties_;
    fs::path dir_;
};

TEST_F(MediaInspectorElementaryTest, ThePropertyIsSetAndReadAndZeroByDefault) {
    int32_t value = -1;
    EXPECT_EQ(properties_->GetProperty(kPropertyExtendedDetection, &value), S_OK);
    EXPECT_EQ(value, 0);
    setExtended(1);
    EXPECT_EQ(properties_->GetProperty(kPropertyExtendedDetection, &value), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(properties_->SetProperty(kPropertyExtendedDetection, nullptr), E_INVALIDARG);
    // The estimate flag is read only, and needs a file with timing.
    uint8_t estimated = 0xEE;
    EXPECT_EQ(properties_->SetProperty(kPropertyTimingEstimated, &value), E_INVALIDARG);
    EXPECT_EQ(properties_->GetProperty(kPropertyTimingEstimated, &estimated), E_FAIL);
    EXPECT_EQ(properties_->GetProperty(kPropertyTimingEstimated, nullptr), E_FAIL);
}

TEST_F(MediaInspectorElementaryTest, H264IsRecognisedOnlyWithTheProperty) {
    const PathString path = writeFile("stream.h264", h264File());
    EXPECT_EQ(open(path), 0);
    VideoSummary video{};
    int64_t duration = 0;
    EXPECT_EQ(inspector_->GetVideoSummary(&video), E_INVALIDARG);

    setExtended(1);
    EXPECT_EQ(open(path), static_cast<int32_t>(kContainerH264Video));
    ASSERT_EQ(inspector_->GetVideoSummary(&video), S_OK);
    EXPECT_EQ(video.videoFormat, 4U);
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    EXPECT_DOUBLE_EQ(video.frameRate, 25.0);
    EXPECT_EQ(video.fieldOrder, 0);
    int64_t firstVideo = -1;
    EXPECT_EQ(properties_->GetProperty(kPropertyFirstVideoTime, &firstVideo), S_OK);
    EXPECT_EQ(firstVideo, 0);
    auto config = std::make_unique<CodecConfigRecord>();
    ASSERT_EQ(properties_->GetProperty(kPropertyCodecConfig, config.get()), S_OK);
    EXPECT_GT(config->sequenceConfigLength, 4);
    ASSERT_EQ(inspector_->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 12 * 400000);
    uint8_t estimated = 0xEE;
    EXPECT_EQ(properties_->GetProperty(kPropertyTimingEstimated, &estimated), S_OK);
    EXPECT_EQ(estimated, 0);

    // Switched off again: the next open is the plain one.
    setExtended(0);
    EXPECT_EQ(open(path), 0);
    EXPECT_EQ(inspector_->GetDuration(&duration), E_INVALIDARG);
}

TEST_F(MediaInspectorElementaryTest, VideoElementaryStreamsAreSummarisedOnlyWithTheProperty) {
    const std::string corpusFile = test::corpusPath("es_mpeg2_interlaced.m2v");
    if (!fs::exists(corpusFile)) {
        GTEST_SKIP() << "corpus file missing";
    }
    const PathString path = wide(corpusFile);
    EXPECT_EQ(open(path), static_cast<int32_t>(kContainerMpeg2Video));
    VideoSummary video{};
    int64_t duration = 0;
    EXPECT_EQ(inspector_->GetVideoSummary(&video), E_NOTIMPL);
    EXPECT_EQ(inspector_->GetDuration(&duration), E_FAIL);

    setExtended(1);
    EXPECT_EQ(open(path), static_cast<int32_t>(kContainerMpeg2Video));
    ASSERT_EQ(inspector_->GetVideoSummary(&video), S_OK);
    EXPECT_EQ(video.videoFormat, 2U);
    EXPECT_EQ(video.width, 720);
    EXPECT_EQ(video.height, 576);
    EXPECT_EQ(video.fieldOrder, 1);  // top field first, by the MPEG-2 finder
    ASSERT_EQ(inspector_->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 20000000);
    TimingSummary timing{};
    ASSERT_EQ(inspector_->GetTimingSummary(&timing), S_OK);
    EXPECT_EQ(timing.startTime, 0);
    EXPECT_EQ(timing.firstVideoTime, 0);
    EXPECT_EQ(timing.videoFramePeriod, 400000);
}

}  // namespace
}  // namespace mediainspect
