#include "inspector/media_inspector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "com/server_counters.h"
#include "inspector/mpeg1_stream_builder.h"
#include "mediainspect/container_type.h"
#include "platform/path_conversion.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;
using test::makeMpeg1ProgramStream;

// --- fixtures ------------------------------------------------------------------

template <typename T>
class Ref {
public:
    Ref() = default;
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* get() const { return p_; }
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

class MediaInspectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        baseline_ = liveObjectCount();
        IUnknown* unknown = nullptr;
        ASSERT_EQ(MediaInspector::create(nullptr, &unknown), S_OK);
        ASSERT_NE(unknown, nullptr);
        ASSERT_EQ(unknown->QueryInterface(IID_IMediaInspector, inspector_.put()), S_OK);
        ASSERT_EQ(inspector_->QueryInterface(IID_IMediaProperties, properties_.put()), S_OK);
        ASSERT_EQ(inspector_->QueryInterface(IID_IMediaPictures, pictures_.put()), S_OK);

        dir_ = fs::temp_directory_path() /
               ("mediainspect_inspector_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        pictures_.reset();
        properties_.reset();
        inspector_.reset();
        EXPECT_EQ(liveObjectCount(), baseline_);
        fs::remove_all(dir_);
    }

    std::string filePath(const std::string& name) const { return (dir_ / name).string(); }
    PathString writeFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(filePath(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return wide(filePath(name));
    }
    static PathString wide(const std::string& narrow) {
        PathString path;
        EXPECT_TRUE(narrowToPath(narrow, path));
        return path;
    }

    int32_t open(const PathString& path) {
        int32_t type = -1;
        EXPECT_EQ(inspector_->Open(path.c_str(), &type), S_OK);
        return type;
    }

    int32_t baseline_ = 0;
    Ref<IMediaInspector> inspector_;
    Ref<IMediaProperties> properties_;
    Ref<IMediaPictures> pictures_;
    fs::path dir_;
};

// --- identity and reference counting -----------------------------------------

TEST_F(MediaInspectorTest, QueryInterfaceAnswersEightIds) {
    const IID* inspectorIds[] = {&IID_IMediaInspector, &IID_IMediaInspectorAlias1,
                                 &IID_IMediaInspectorAlias2, &IID_IMediaInspectorAlias3};
    for (const IID* iid : inspectorIds) {
        void* p = nullptr;
        ASSERT_EQ(inspector_->QueryInterface(*iid, &p), S_OK);
        EXPECT_EQ(p, static_cast<void*>(inspector_.get()));
        static_cast<IUnknown*>(p)->Release();
    }
    Ref<IUnknown> unknown;
    ASSERT_EQ(inspector_->QueryInterface(IID_IUnknown, unknown.put()), S_OK);
    Ref<IMediaIndexing> indexing;
    ASSERT_EQ(inspector_->QueryInterface(IID_IMediaIndexing, indexing.put()), S_OK);
    Ref<IMediaProperties> properties;
    ASSERT_EQ(indexing->QueryInterface(IID_IMediaProperties, properties.put()), S_OK);
    EXPECT_EQ(properties.get(), properties_.get());
    Ref<IMediaPictures> pictures;
    ASSERT_EQ(properties->QueryInterface(IID_IMediaPictures, pictures.put()), S_OK);
    EXPECT_EQ(pictures.get(), pictures_.get());

    // One identity: IUnknown from every interface is the same pointer.
    Ref<IUnknown> again;
    ASSERT_EQ(pictures->QueryInterface(IID_IUnknown, again.put()), S_OK);
    EXPECT_EQ(again.get(), unknown.get());
}

TEST_F(MediaInspectorTest, QueryInterfaceRefusals) {
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(inspector_->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(inspector_->QueryInterface(CLSID_MediaInspector, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(inspector_->QueryInterface(IID_IMediaInspector, nullptr), E_POINTER);
}

TEST_F(MediaInspectorTest, ReferenceCountsAndDestruction) {
    const int32_t before = liveObjectCount();
    IUnknown* unknown = nullptr;
    ASSERT_EQ(MediaInspector::create(nullptr, &unknown), S_OK);
    EXPECT_EQ(liveObjectCount(), before + 1);
    EXPECT_EQ(unknown->AddRef(), 1U);
    IMediaInspector* inspector = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IMediaInspector, reinterpret_cast<void**>(&inspector)),
              S_OK);
    EXPECT_EQ(inspector->AddRef(), 3U);
    EXPECT_EQ(inspector->Release(), 2U);
    EXPECT_EQ(inspector->Release(), 1U);
    EXPECT_EQ(liveObjectCount(), before + 1);
    EXPECT_EQ(unknown->Release(), 0U);
    EXPECT_EQ(liveObjectCount(), before);
}

TEST_F(MediaInspectorTest, CreateNeedsAResultPointer) {
    EXPECT_EQ(MediaInspector::create(nullptr, nullptr), E_POINTER);
}

// An outer object that records what reaches it.
class FakeOuter final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        ++queries;
        lastQuery = riid;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    ULONG refs = 1;
    int queries = 0;
    IID lastQuery{};
};

TEST_F(MediaInspectorTest, AggregationDelegatesToTheOuterUnknown) {
    FakeOuter outer;
    const int32_t before = liveObjectCount();
    IUnknown* inner = nullptr;
    ASSERT_EQ(MediaInspector::create(&outer, &inner), S_OK);
    EXPECT_EQ(inner->AddRef(), 1U);
    EXPECT_EQ(outer.refs, 1U);  // the inner unknown counts for itself

    IMediaInspector* inspector = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IMediaInspector, reinterpret_cast<void**>(&inspector)),
              S_OK);
    EXPECT_EQ(outer.refs, 2U);  // the interface's AddRef went to the outer object
    inspector->AddRef();
    EXPECT_EQ(outer.refs, 3U);
    inspector->Release();
    inspector->Release();
    EXPECT_EQ(outer.refs, 1U);

    void* p = nullptr;
    EXPECT_EQ(inspector->QueryInterface(IID_IMediaIndexing, &p), E_NOINTERFACE);
    EXPECT_EQ(outer.queries, 1);
    EXPECT_TRUE(IsEqualGUID(outer.lastQuery, IID_IMediaIndexing));

    // The inner unknown answers for itself and for the interfaces.
    IUnknown* self = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
    EXPECT_EQ(self, inner);
    EXPECT_EQ(outer.refs, 1U);
    EXPECT_EQ(self->Release(), 1U);

    EXPECT_EQ(liveObjectCount(), before + 1);
    EXPECT_EQ(inner->Release(), 0U);
    EXPECT_EQ(liveObjectCount(), before);
    EXPECT_EQ(outer.refs, 1U);
}

// --- open ------------------------------------------------------------------------

TEST_F(MediaInspectorTest, OpenNullArguments) {
    int32_t type = 0;
    EXPECT_EQ(inspector_->Open(nullptr, &type), E_INVALIDARG);
    const PathString path = wide(filePath("x"));
    EXPECT_EQ(inspector_->Open(path.c_str(), nullptr), E_INVALIDARG);
    EXPECT_EQ(inspector_->OpenAnsi(nullptr, &type), E_INVALIDARG);
    EXPECT_EQ(inspector_->OpenAnsi("x", nullptr), E_INVALIDARG);
}

TEST_F(MediaInspectorTest, MissingEmptyAndRandomFilesGiveContainerZero) {
    std::mt19937 random(1234);
    std::vector<uint8_t> noise(100000);
    for (uint8_t& b : noise) {
        b = static_cast<uint8_t>(random());
    }
    struct Case {
        const char* name;
        PathString path;
    };
    const Case cases[] = {
        {"missing", wide(filePath("missing.mpg"))},
        {"empty", writeFile("empty.mpg", {})},
        {"random", writeFile("random.mpg", noise)},
        {"folder", wide(dir_.string())},
    };
    for (const Case& c : cases) {
        int32_t type = -1;
        EXPECT_EQ(inspector_->Open(c.path.c_str(), &type), S_OK) << c.name;
        EXPECT_EQ(type, 0) << c.name;
        uint8_t area[kVideoInfoBytes] = {};
        EXPECT_EQ(inspector_->GetVideoInfo(area), E_INVALIDARG) << c.name;
    }
}

TEST_F(MediaInspectorTest, PathsOf260CharactersAreRefused) {
    const PathString longest(kMaxPathChars, u'a');
    const PathString tooLong(kMaxPathChars + 1, u'a');
    int32_t type = -1;
    EXPECT_EQ(inspector_->Open(longest.c_str(), &type), S_OK);
    EXPECT_EQ(type, 0);
    type = -1;
    EXPECT_EQ(inspector_->Open(tooLong.c_str(), &type), E_INVALIDARG);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(inspector_->OpenAnsi(std::string(kMaxPathChars + 1, 'a').c_str(), &type),
              E_INVALIDARG);
}

TEST_F(MediaInspectorTest, OpenAnsiRefusesInvalidUtf8) {
    int32_t type = -1;
    EXPECT_EQ(inspector_->OpenAnsi("bad\xFF.mpg", &type), E_INVALIDARG);
    EXPECT_EQ(inspector_->OpenAnsi(filePath("missing.mpg").c_str(), &type), S_OK);
    EXPECT_EQ(type, 0);
}

// --- getters without a file ------------------------------------------------------

TEST_F(MediaInspectorTest, GettersWithoutAFile) {
    uint8_t area[kVideoInfoBytes] = {};
    VideoSummary video{};
    AudioSummary audio{};
    MpegAudioInfo mpeg{};
    SurroundAudioInfo surround{};
    EXPECT_EQ(inspector_->GetVideoInfo(area), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetVideoSummary(&video), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetAudioInfo(&audio), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetMpegAudioInfo(&mpeg), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetSurroundAudioInfo(&surround), E_FAIL);
    EXPECT_EQ(inspector_->GetVideoInfo(nullptr), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetVideoSummary(nullptr), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetAudioInfo(nullptr), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetMpegAudioInfo(nullptr), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetSurroundAudioInfo(nullptr), E_INVALIDARG);
}

TEST_F(MediaInspectorTest, OperationsNotInThisBuildAnswerNotImplemented) {
    int64_t duration = 0;
    TimingSummary timing{};
    int32_t count = 0;
    EXPECT_EQ(inspector_->GetDuration(&duration), E_NOTIMPL);
    EXPECT_EQ(inspector_->GetTimingSummary(&timing), E_NOTIMPL);
    EXPECT_EQ(inspector_->GetTsPrograms(&count, nullptr, 0, 0), E_NOTIMPL);
    EXPECT_EQ(inspector_->GetProgramStreams(0, &count, nullptr, &count, nullptr, 0, 0), E_NOTIMPL);
    EXPECT_EQ(inspector_->OpenTransportSelection(0, 0, 0, 0, 0, 0, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(inspector_->OpenProgramStreamAt(0, 0, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(inspector_->Reserved1(nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(inspector_->Reserved2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              E_NOTIMPL);
    Ref<IMediaIndexing> indexing;
    ASSERT_EQ(inspector_->QueryInterface(IID_IMediaIndexing, indexing.put()), S_OK);
    EXPECT_EQ(indexing->StopIndexing(), E_NOTIMPL);
}

// --- properties ------------------------------------------------------------------

TEST_F(MediaInspectorTest, SetPropertyTakesOnlyTheDetectionHint) {
    const int32_t hint = 13;
    EXPECT_EQ(properties_->SetProperty(kPropertyDetectionHint, &hint), S_OK);
    EXPECT_EQ(properties_->SetProperty(kPropertyDetectionHint, nullptr), E_INVALIDARG);
    EXPECT_EQ(properties_->SetProperty(4096, &hint), E_INVALIDARG);
    EXPECT_EQ(properties_->SetProperty(5, &hint), E_INVALIDARG);
}

TEST_F(MediaInspectorTest, GetPropertyIdsAndNullOut) {
    uint8_t out[64] = {};
    for (int32_t id : {0, 3, 18, 4096, static_cast<int32_t>(kPropertyDetectionHint), -1}) {
        EXPECT_EQ(properties_->GetProperty(id, out), E_FAIL) << id;
    }
    for (int32_t id = 4; id <= 17; ++id) {
        EXPECT_EQ(properties_->GetProperty(id, nullptr), E_FAIL) << id;
    }
}

TEST_F(MediaInspectorTest, GetPropertyValuesOfAFreshObject) {
    struct Case {
        int32_t id;
        HRESULT result;
        size_t bytes;  // how many bytes the property writes
    };
    const Case cases[] = {
        {kPropertyCodecConfig, E_FAIL, 0},    {kPropertyTransfer11, S_OK, 1},
        {kPropertyFirstVideoTime, E_FAIL, 8}, {kPropertyFieldCodingMode, S_OK, 4},
        {kPropertyWzkqFlag, S_OK, 1},         {kPropertyIdentified, S_OK, 1},
        {kPropertyCreationDate, S_OK, 16},    {kPropertyThumbnailLength, S_OK, 4},
        {kPropertyThumbnail, S_OK, 0},        {kPropertyMovieFirst, S_OK, 1},
        {kPropertyRegistration, S_OK, 1},     {kPropertyHasVideo, S_OK, 1},
        {kPropertyHasAudio, S_OK, 1},         {kPropertyAacProfile, S_OK, 4},
    };
    for (const Case& c : cases) {
        uint8_t out[32];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(properties_->GetProperty(c.id, out), c.result) << c.id;
        for (size_t i = 0; i < sizeof out; ++i) {
            const uint8_t expected =
                i < c.bytes ? (c.id == kPropertyFirstVideoTime ? 0xFF : 0x00) : 0xEE;
            EXPECT_EQ(out[i], expected) << "property " << c.id << " byte " << i;
        }
    }
}

// --- pictures ----------------------------------------------------------------

TEST_F(MediaInspectorTest, PictureWriters) {
    const std::vector<uint8_t> pixels(16, 0x40);
    const PathString path = wide(filePath("p.bmp"));
    EXPECT_EQ(pictures_->WriteBitmap(pixels.data(), 1, 2, 2, path.c_str()), S_OK);
    EXPECT_EQ(fs::file_size(dir_ / "p.bmp"), 70U);
    EXPECT_EQ(pictures_->WriteBitmap24(pixels.data(), 2, 2, filePath("q.bmp").c_str()), S_OK);
    EXPECT_EQ(fs::file_size(dir_ / "q.bmp"), 66U);
    EXPECT_EQ(pictures_->WriteBitmap(pixels.data(), 2, 2, 2, path.c_str()), S_OK);
    EXPECT_EQ(fs::file_size(dir_ / "p.bmp"), 54U);
    EXPECT_EQ(pictures_->WriteBitmap(nullptr, 0, 2, 2, path.c_str()), E_INVALIDARG);
    EXPECT_EQ(pictures_->WriteBitmap24(nullptr, 2, 2, filePath("q.bmp").c_str()), E_INVALIDARG);
    const PathString badPath = wide(filePath("missing/p.bmp"));
    EXPECT_EQ(pictures_->WriteBitmap(pixels.data(), 0, 2, 2, badPath.c_str()), E_INVALIDARG);
}

// --- whole program streams -----------------------------------------------------

TEST_F(MediaInspectorTest, Mpeg1ProgramStreamIsSummarised) {
    const PathString path = writeFile("a.mpg", makeMpeg1ProgramStream(5000, 352, 288, 1));
    ASSERT_EQ(open(path), static_cast<int32_t>(kContainerMpeg1Ps));

    VideoSummary video{};
    ASSERT_EQ(inspector_->GetVideoSummary(&video), S_OK);
    EXPECT_EQ(video.videoFormat, 1U);
    EXPECT_EQ(video.width, 352);
    EXPECT_EQ(video.height, 288);
    EXPECT_DOUBLE_EQ(video.frameRate, 25.0);
    EXPECT_EQ(video.bitRate, 1150000);
    EXPECT_EQ(video.fieldOrder, 0);
    EXPECT_EQ(video.profile, 0);

    // Bytes 4-7 of the caller's area are not touched.
    uint8_t area[kVideoInfoBytes];
    std::memset(area, 0xCD, sizeof area);
    ASSERT_EQ(inspector_->GetVideoInfo(area), S_OK);
    const auto* summary = reinterpret_cast<const uint8_t*>(&video);
    EXPECT_EQ(std::memcmp(area, summary, 4), 0);
    for (int i = 4; i < 8; ++i) {
        EXPECT_EQ(area[i], 0xCD) << i;
    }
    EXPECT_EQ(std::memcmp(area + 8, summary + 8, kVideoInfoBytes - 8), 0);

    AudioSummary audio{};
    ASSERT_EQ(inspector_->GetAudioInfo(&audio), S_OK);
    EXPECT_EQ(audio.audioFormat, 1U);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.bitRate, 192000);
    MpegAudioInfo mpeg{};
    ASSERT_EQ(inspector_->GetMpegAudioInfo(&mpeg), S_OK);
    EXPECT_EQ(mpeg.layer, 2U);
    EXPECT_EQ(mpeg.channelMode, 0U);
    EXPECT_EQ(mpeg.protection, 1);
    SurroundAudioInfo surround{};
    EXPECT_EQ(inspector_->GetSurroundAudioInfo(&surround), E_FAIL);

    auto config = std::make_unique<CodecConfigRecord>();
    ASSERT_EQ(properties_->GetProperty(kPropertyCodecConfig, config.get()), S_OK);
    ASSERT_GE(config->sequenceConfigLength, 12);
    EXPECT_EQ(config->sequenceConfig[3], 0xB3);

    int32_t words[2] = {};
    ASSERT_EQ(properties_->GetProperty(kPropertyFirstVideoTime, words), S_OK);
    EXPECT_EQ(words[0], 90000);
    EXPECT_EQ(words[1], 0);

    // A second open of a missing file clears the summaries and the type;
    // the first video time stays until a file sets it again.
    EXPECT_EQ(open(wide(filePath("missing.mpg"))), 0);
    EXPECT_EQ(inspector_->GetVideoSummary(&video), E_INVALIDARG);
    EXPECT_EQ(inspector_->GetMpegAudioInfo(&mpeg), E_INVALIDARG);
    EXPECT_EQ(properties_->GetProperty(kPropertyCodecConfig, config.get()), E_FAIL);
    EXPECT_EQ(properties_->GetProperty(kPropertyFirstVideoTime, words), S_OK);
}

TEST_F(MediaInspectorTest, VideoCdWithoutVideoCdPictureBecomesMpeg1) {
    // mux_rate 3528 and an SCR below 2^22: detection says video CD.
    const PathString path = writeFile("vcd.mpg", makeMpeg1ProgramStream(3528, 352, 576, 1));
    EXPECT_EQ(open(path), static_cast<int32_t>(kContainerMpeg1Ps));
    VideoSummary video{};
    EXPECT_EQ(inspector_->GetVideoSummary(&video), S_OK);
    EXPECT_EQ(video.height, 576);
}

TEST_F(MediaInspectorTest, VideoCdPictureStaysVideoCd) {
    // The pel aspect ratios video CDs carry: 0.9157 (code 8) on 625-line and
    // 1.0950 (code 12) on 525-line pictures, both 4:3 on screen.
    struct Case {
        uint32_t height;
        uint32_t aspectCode;
    };
    for (const Case& c : {Case{288, 8}, Case{240, 12}}) {
        const PathString path =
            writeFile("vcd.mpg", makeMpeg1ProgramStream(3528, 352, c.height, c.aspectCode));
        EXPECT_EQ(open(path), static_cast<int32_t>(kContainerVideoCd)) << c.height;
        VideoSummary video{};
        ASSERT_EQ(inspector_->GetVideoSummary(&video), S_OK);
        EXPECT_EQ(video.aspectX, 4) << c.height;
        EXPECT_EQ(video.aspectY, 3) << c.height;
    }
}

TEST_F(MediaInspectorTest, TruncatedProgramStreamsAreSafe) {
    // Every prefix of a valid stream, each in a file of exactly that size.
    const std::vector<uint8_t> stream = makeMpeg1ProgramStream(5000, 352, 288, 1);
    for (size_t length = 0; length < stream.size(); length += 97) {
        const PathString path =
            writeFile("cut.mpg", std::vector<uint8_t>(stream.begin(), stream.begin() + length));
        int32_t type = -1;
        EXPECT_EQ(inspector_->Open(path.c_str(), &type), S_OK) << length;
        VideoSummary video{};
        const HRESULT hr = inspector_->GetVideoSummary(&video);
        EXPECT_TRUE(hr == S_OK || hr == E_NOTIMPL || hr == E_INVALIDARG) << length;
    }
}

}  // namespace
}  // namespace mediainspect
