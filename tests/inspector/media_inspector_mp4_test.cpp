// MediaInspector over MP4 and QuickTime files: summaries, field order, the
// MP4 file facts (properties 8-13, 15-17) and the identification-text
// properties.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "inspector/media_inspector.h"
#include "inspector/summaries.h"
#include "mediainspect/container_type.h"
#include "mp4/camera_identification.h"
#include "mp4/mp4_test_files.h"
#include "mp4/mp4_test_streams.h"
#include "mp4/user_data_items.h"
#include "platform/path_conversion.h"
#include "support/corpus.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;
using test::append;
using test::appendU32;
using test::appendZeros;
using test::Bytes;
using test::Mp4File;
using test::Mp4Track;

// The camera setter keeps 22 characters, so a text of exactly that length comes back unchanged and
// the longer one built from it below must come back equal to it.
constexpr char kCameraText[] = "TESTCAM-IDENT-0123456X";  // 22 characters
// The made-up texts the corpus generator writes into its camera files.
constexpr char kCorpusCameraText[] = "MediaInspectTestCam-01";
constexpr char kCorpusTagsText[] = "MediaInspectTestTags-01";

// Gives each test a new inspector, two of its interfaces and a directory of its own. A test builds
// a file in memory, opens it through openBytes() and reads the results back with property(),
// video() and audio(). These helpers record a failure and go on, so a refused getter returns a
// zeroed value, not garbage.
class MediaInspectorMp4Test : public ::testing::Test {
protected:
    void SetUp() override {
        // This pointer is not released, because create() hands the object over with a count of
        // zero. The first QueryInterface below takes the first counted reference, and inspector_
        // owns it.
        IUnknown* unknown = nullptr;
        ASSERT_EQ(MediaInspector::create(nullptr, &unknown), S_OK);
        ASSERT_EQ(
            unknown->QueryInterface(IID_IMediaInspector, reinterpret_cast<void**>(&inspector_)),
            S_OK);
        ASSERT_EQ(inspector_->QueryInterface(IID_IMediaProperties,
                                             reinterpret_cast<void**>(&properties_)),
                  S_OK);
        // The test name and a random number go into the directory name, so that two runs at the
        // same time do not write over each other's files.
        dir_ = fs::temp_directory_path() /
               ("mediainspect_mp4_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    // GoogleTest calls TearDown even when an ASSERT ended SetUp early, so either pointer may still
    // be null here.
    void TearDown() override {
        if (properties_ != nullptr) {
            properties_->Release();
        }
        if (inspector_ != nullptr) {
            inspector_->Release();
        }
        // The two texts live outside the inspector object and are not dropped with it. Without
        // this reset a text set by one test would still identify files in the next test of the
        // same process.
        setCameraIdentificationText("");
        setTagsIdentificationText("");
        fs::remove_all(dir_);
    }

    int32_t openBytes(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir_ / name).string();
        // Opening for output empties an existing file, so a test may use the same name again
        // without an old tail staying behind the new bytes.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // The stream must be closed before Open reads the path, as the last bytes may still sit in
        // its buffer.
        out.close();
        return openPath(path);
    }
    // S_OK is expected for whatever the file holds; what was recognised shows in the returned type
    // alone. The start value -1 makes it visible when Open wrote no type.
    int32_t openPath(const std::string& narrow) {
        PathString path;
        EXPECT_TRUE(narrowToPath(narrow, path));
        int32_t type = -1;
        EXPECT_EQ(inspector_->Open(path.c_str(), &type), S_OK);
        return type;
    }
    // T must have exactly the size that the property writes, because GetProperty gets an untyped
    // pointer and no length. A flag needs uint8_t, the thumbnail length int32_t and the creation
    // date MediaDateTime; a smaller T would be written past its end.
    template <typename T>
    T property(int32_t id) {
        T value{};
        EXPECT_EQ(properties_->GetProperty(id, &value), S_OK) << "property " << id;
        return value;
    }
    VideoSummary video() {
        VideoSummary v{};
        EXPECT_EQ(inspector_->GetVideoSummary(&v), S_OK);
        return v;
    }
    AudioSummary audio() {
        AudioSummary a{};
        EXPECT_EQ(inspector_->GetAudioInfo(&a), S_OK);
        return a;
    }

    IMediaInspector* inspector_ = nullptr;
    IMediaProperties* properties_ = nullptr;
    fs::path dir_;
};

// The handler parameter takes an array of five, so a literal that does not have four characters
// and a terminator fails to compile, and the copy of 5 bytes includes the terminator. For video
// the frame rate is timescale / delta: 25000 / 1000 gives 25.
Mp4Track track(const char (&handler)[5], Bytes entry, std::vector<Bytes> samples,
               uint32_t timescale, uint32_t delta, uint32_t id) {
    Mp4Track t;
    std::memcpy(t.handler, handler, 5);
    t.sampleEntry = std::move(entry);
    t.samples = std::move(samples);
    t.timescale = timescale;
    t.sampleDelta = delta;
    t.trackId = id;
    return t;
}

// With frameMbsOnly off, a map unit covers a pair of macroblock rows, so 18 units make 18 * 2 * 16
// = 576 lines and agree with the height in the sample entry. Changing one of the two means
// changing the other.
Bytes interlacedH264Entry() {
    test::SpsFields f;
    f.heightMapUnits = 18;
    f.frameMbsOnly = false;
    f.mbaff = true;
    return test::avc1Entry(720, 576, test::makeSps(f), test::makePps(true), 100);
}

// The slice is coded as a single bottom field. A track that starts with it should report field
// order 2 (bottom field first) and field coding mode 1.
Bytes bottomFieldSample() {
    test::SliceFields s;
    s.fieldPic = true;
    s.bottomField = true;
    return test::lengthPrefixed({test::makeSei(), test::makeSlice(s, false)});
}

// The text starts 14 bytes into the box body and is filled with zeros to 24 bytes: 22 characters
// get 2 zeros. It must not be longer than 24, since the subtraction is unsigned and would wrap to
// a huge count.
Bytes olymUuid(std::string_view text) {
    Bytes body;
    appendZeros(body, 14);
    test::appendText(body, text);
    appendZeros(body, 24 - text.size());
    return test::uuidBox(test::userTypeStartingWith("wzkq"), test::box("OLYM", body));
}

// The item holds its own picture length in front of the picture and 8 zero bytes behind it. A
// reader that took the length from the box size would report more than the 40 bytes the test
// expects.
Bytes thmbItem(const Bytes& picture) {
    Bytes body;
    appendU32(body, static_cast<uint32_t>(picture.size()));
    append(body, picture);
    appendZeros(body, 8);
    return test::box("thmb", body);
}

// The common starting file, which tests change before building it. Its audio config 0x12 0x10
// reads as object type 2 (AAC LC), sampling index 4 (44100 Hz) and 2 channels, in line with the
// timescale of the sound track.
Mp4File interlacedH264WithAac() {
    Mp4File file;
    file.tracks = {
        track("vide", interlacedH264Entry(), {bottomFieldSample(), bottomFieldSample()}, 25000,
              1000, 1),
        track("soun", test::aacEntry(Bytes{0x12, 0x10}), {Bytes(300, 1)}, 44100, 1024, 2)};
    return file;
}

TEST_F(MediaInspectorMp4Test, OpenSummarisesVideoAudioAndFieldOrder) {
    EXPECT_EQ(openBytes("a.mp4", test::buildMp4File(interlacedH264WithAac())),
              static_cast<int32_t>(kContainerMp4));
    const VideoSummary v = video();
    EXPECT_EQ(v.videoFormat, kVideoFormatH264);
    EXPECT_EQ(v.width, 720);
    EXPECT_EQ(v.height, 576);
    EXPECT_DOUBLE_EQ(v.frameRate, 25.0);
    EXPECT_EQ(v.fieldOrder, 2);
    EXPECT_EQ(v.profile, 2);
    EXPECT_EQ(property<int32_t>(kPropertyFieldCodingMode), 1);
    const AudioSummary a = audio();
    EXPECT_EQ(a.audioFormat, kAudioFormatAac);
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.sampleRate, 44100);
    EXPECT_EQ(property<int32_t>(kPropertyAacProfile), 0);
    EXPECT_EQ(property<uint8_t>(kPropertyHasVideo), 1);
    EXPECT_EQ(property<uint8_t>(kPropertyHasAudio), 1);
    EXPECT_EQ(property<uint8_t>(kPropertyMovieFirst), 1);
    EXPECT_EQ(property<uint8_t>(kPropertyWzkqFlag), 0);
    EXPECT_EQ(property<uint8_t>(kPropertyIdentified), 0);
    CodecConfigRecord config{};
    ASSERT_EQ(properties_->GetProperty(kPropertyCodecConfig, &config), S_OK);
    // Only a lower bound is asked, so the test does not depend on the exact size of the parameter
    // sets that the builders make.
    EXPECT_GT(config.sequenceConfigLength, 4);
    EXPECT_GT(config.pictureConfigLength, 4);
    // The MP4 parser knows no first video time.
    int32_t words[2] = {};
    EXPECT_EQ(properties_->GetProperty(kPropertyFirstVideoTime, words), E_FAIL);
}

TEST_F(MediaInspectorMp4Test, HeAacAndMonoMp3) {
    Mp4File he;
    // The config names index 6 (24000 Hz) for the core, 2 channels and index 3 (48000 Hz) for the
    // extension. The sample entry also says 24000, so a result of 48000 can come only from reading
    // the extension rate. One frame lasts 2048 samples at that doubled rate.
    he.tracks = {track("soun", test::aacEntry(test::heAacConfig(6, 2, 3), 2, 24000), {Bytes(9, 1)},
                       48000, 2048, 1)};
    openBytes("he.mp4", test::buildMp4File(he));
    EXPECT_EQ(property<int32_t>(kPropertyAacProfile), 1);
    EXPECT_EQ(audio().sampleRate, 48000);
    EXPECT_EQ(property<uint8_t>(kPropertyHasVideo), 0);

    Mp4File mp3;
    // The sample entry claims 2 channels while the MP3 frame is mono. The expected channel count
    // of 1 shows that the frame header wins over the box. Object type 0x6B stands for MPEG-1
    // audio.
    mp3.tracks = {track(
        "soun", test::soundSampleEntry("mp4a", 2, 16, 44100, test::esdsBox(0x6B, 5, {}, 0, 128000)),
        {test::makeMp3Frame(true)}, 44100, 1152, 1)};
    openBytes("mp3.mp4", test::buildMp4File(mp3));
    const AudioSummary a = audio();
    EXPECT_EQ(a.audioFormat, kAudioFormatMpeg1);
    EXPECT_EQ(a.channels, 1);
    EXPECT_EQ(a.bitRate, 128000);
    MpegAudioInfo info{};
    ASSERT_EQ(inspector_->GetMpegAudioInfo(&info), S_OK);
    EXPECT_EQ(info.layer, 3U);
    // Mode 3 is the single-channel code of the MPEG audio header, whereas the layer above is the
    // plain layer number and not its header code.
    EXPECT_EQ(info.channelMode, 3U);
}

TEST_F(MediaInspectorMp4Test, IdentificationPropertiesIdentifyCameraFiles) {
    EXPECT_EQ(properties_->SetProperty(kPropertyCameraIdentification, nullptr), E_INVALIDARG);
    EXPECT_EQ(properties_->SetProperty(kPropertyTagsIdentification, nullptr), E_INVALIDARG);
    // Longer than 22 characters: cut to the first 22.
    const std::string longer = std::string(kCameraText) + "-AND-MORE";
    ASSERT_EQ(properties_->SetProperty(kPropertyCameraIdentification, longer.c_str()), S_OK);
    EXPECT_EQ(cameraIdentificationText(), kCameraText);
    ASSERT_EQ(properties_->SetProperty(kPropertyTagsIdentification, "TAGS-TEXT"), S_OK);
    EXPECT_EQ(tagsIdentificationText(), "TAGS-TEXT");
    // Exactly the kept characters and no terminator: nothing behind them is
    // read (AddressSanitizer watches the heap copy's end).
    const auto unterminated =
        test::exactCopy(Bytes(kCameraText, kCameraText + std::strlen(kCameraText)));
    ASSERT_EQ(properties_->SetProperty(kPropertyCameraIdentification, unterminated.get()), S_OK);
    EXPECT_EQ(cameraIdentificationText(), kCameraText);

    Mp4File file = interlacedH264WithAac();
    // The count starts with 1904, a leap year: 366 days lead to 1905, 59 more (31 + 28) to the
    // first of March, and 3723 seconds are 3600 + 2 * 60 + 3.
    file.creationTime = 366 * 86400 + 59 * 86400 + 3723;  // 1905-03-01 01:02:03
    file.beforeMovie = olymUuid(kCameraText);
    Bytes picture(40, 0x42);
    file.inMovie = test::container("udta", {thmbItem(picture)});
    openBytes("camera.mp4", test::buildMp4File(file));
    EXPECT_EQ(property<uint8_t>(kPropertyWzkqFlag), 1);
    EXPECT_EQ(property<uint8_t>(kPropertyIdentified), 1);
    const auto date = property<MediaDateTime>(kPropertyCreationDate);
    EXPECT_EQ(date.year, 1905);
    EXPECT_EQ(date.month, 3);
    EXPECT_EQ(date.day, 1);
    EXPECT_EQ(date.hour, 1);
    EXPECT_EQ(date.minute, 2);
    EXPECT_EQ(date.second, 3);
    // The length has to be read first: the thumbnail property copies that many bytes and is not
    // told the size of the buffer.
    ASSERT_EQ(property<int32_t>(kPropertyThumbnailLength), 40);
    Bytes thumbnail(40, 0);
    ASSERT_EQ(properties_->GetProperty(kPropertyThumbnail, thumbnail.data()), S_OK);
    // The file holds 0x42 in all 40 bytes, yet bytes 0 and 3 come back as parts of JPEG markers,
    // while byte 4 is the file's own. As the length is still 40, the start of the picture is
    // written over, not put in front of it.
    EXPECT_EQ(thumbnail[0], 0xFF);
    EXPECT_EQ(thumbnail[3], 0xDB);
    EXPECT_EQ(thumbnail[4], 0x42);

    // The next file resets the facts; the thumbnail stays until replaced.
    openBytes("plain.mp4", test::buildMp4File(interlacedH264WithAac()));
    EXPECT_EQ(property<uint8_t>(kPropertyIdentified), 0);
    EXPECT_EQ(property<uint8_t>(kPropertyWzkqFlag), 0);
    // This file leaves the creation time at its default, which must come out as year 0 and not as
    // 1904, where the count starts.
    EXPECT_EQ(property<MediaDateTime>(kPropertyCreationDate).year, 0);
    EXPECT_EQ(property<int32_t>(kPropertyThumbnailLength), 40);

    // An empty text identifies nothing.
    ASSERT_EQ(properties_->SetProperty(kPropertyCameraIdentification, ""), S_OK);
    openBytes("camera2.mp4", test::buildMp4File(file));
    // The same file now gives the flag without the identification: the flag follows from the uuid
    // box, while identification also needs the text to match.
    EXPECT_EQ(property<uint8_t>(kPropertyIdentified), 0);
    EXPECT_EQ(property<uint8_t>(kPropertyWzkqFlag), 1);
}

TEST_F(MediaInspectorMp4Test, OtherPropertyIdsAreStillRefused) {
    // A real value is passed, so that a refusal comes from the id and not from a null pointer.
    const int32_t value = 0;
    // 0x1002 is the extended-detection switch; 0x1008 (the selected stream
    // types) and 0x1009 (the timing estimate) are read only.
    EXPECT_EQ(properties_->SetProperty(0x1008, &value), E_INVALIDARG);
    EXPECT_EQ(properties_->SetProperty(0x1009, &value), E_INVALIDARG);
    EXPECT_EQ(properties_->SetProperty(0x100A, &value), E_INVALIDARG);
    EXPECT_EQ(properties_->SetProperty(kPropertyDetectionHint, &value), S_OK);
}

TEST_F(MediaInspectorMp4Test, MediaDataFirstAndBrokenFilesOpen) {
    Mp4File file = interlacedH264WithAac();
    file.movieFirst = false;
    EXPECT_EQ(openBytes("late.mp4", test::buildMp4File(file)), static_cast<int32_t>(kContainerMp4));
    // Here the samples lie before the movie box that describes them, and the field order must
    // still be found.
    EXPECT_EQ(property<uint8_t>(kPropertyMovieFirst), 0);
    EXPECT_EQ(video().fieldOrder, 2);

    // Cut copies open with S_OK whatever they still hold.
    const Bytes whole = test::buildMp4File(interlacedH264WithAac());
    // The first cut leaves an empty file. A step of 37 lets the later cuts fall at varying places,
    // inside box headers as well as inside their contents.
    for (size_t cut = 0; cut < whole.size(); cut += 37) {
        SCOPED_TRACE(cut);
        openBytes("cut.mp4", Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut)));
    }
}

// --- corpus ----------------------------------------------------------------------

class MediaInspectorMp4CorpusTest : public MediaInspectorMp4Test {
protected:
    // False means that the file is not there, and the caller then skips. A file that exists but
    // opens as another container is recorded as a failure and still gives true. QuickTime files
    // count as kContainerMp4 too.
    bool openCorpus(const char* name) {
        const std::string path = test::corpusPath(name);
        if (!fs::exists(path)) {
            return false;
        }
        EXPECT_EQ(openPath(path), static_cast<int32_t>(kContainerMp4)) << name;
        return true;
    }
};

TEST_F(MediaInspectorMp4CorpusTest, FieldOrderOfInterlacedFiles) {
    struct Case {
        const char* name;
        int32_t fieldOrder;
    };
    const std::vector<Case> cases = {
        {"mp4_h264_bff_sei.mp4", 2},  {"mp4_frag_dbm_h264_bff.mp4", 2},
        {"mp4_mpeg4_tff_mp3.mp4", 1}, {"mp4_mpeg4_bff_mp3_mono.mp4", 2},
        {"mp4_h264_aac_lc.mp4", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!openCorpus(c.name)) {
            // The skip returns from the whole test, so the cases behind the first absent file are
            // not run either.
            GTEST_SKIP() << "corpus not built";
        }
        EXPECT_EQ(video().fieldOrder, c.fieldOrder);
    }
}

TEST_F(MediaInspectorMp4CorpusTest, MendedAudioFacts) {
    struct Case {
        const char* name;
        int32_t channels;
        int32_t sampleRate;
        int32_t aacProfile;  // -1: not AAC
    };
    const std::vector<Case> cases = {
        {"mp4_mpeg4_bff_mp3_mono.mp4", 1, 44100, -1},
        {"mov_h264_mp3_mono.mov", 1, 44100, -1},
        {"mp4_frag_dbm_h264_mp3_mono.mp4", 1, 44100, -1},
        {"mp4_h264_he_aac.mp4", 2, 48000, 1},
        {"mp4_h264_aac_lc.mp4", 2, 44100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!openCorpus(c.name)) {
            GTEST_SKIP() << "corpus not built";
        }
        const AudioSummary a = audio();
        EXPECT_EQ(a.channels, c.channels);
        EXPECT_EQ(a.sampleRate, c.sampleRate);
        // The corpus is encoded material, so the bit rates are checked for being present and not
        // for an exact value.
        EXPECT_GT(a.bitRate, 0);
        if (c.aacProfile >= 0) {
            EXPECT_EQ(property<int32_t>(kPropertyAacProfile), c.aacProfile);
        }
        EXPECT_GT(video().bitRate, 0);
    }
}

TEST_F(MediaInspectorMp4CorpusTest, CameraFiles) {
    // The texts must be set before the files are opened, as the identification is worked out
    // during Open.
    ASSERT_EQ(properties_->SetProperty(kPropertyCameraIdentification, kCorpusCameraText), S_OK);
    ASSERT_EQ(properties_->SetProperty(kPropertyTagsIdentification, kCorpusTagsText), S_OK);
    struct Case {
        const char* name;
        uint8_t wzkq;
        uint8_t movieFirst;
    };
    const std::vector<Case> cases = {
        {"camera_olym_thmb.mp4", 1, 0},
        // A "PROF" uuid box comes before the "wzkq" one.
        {"camera_inf_tags.mp4", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!openCorpus(c.name)) {
            GTEST_SKIP() << "corpus not built";
        }
        EXPECT_EQ(property<uint8_t>(kPropertyWzkqFlag), c.wzkq);
        // Both files are identified although the second has no flag, so the identification does
        // not depend on the flag.
        EXPECT_EQ(property<uint8_t>(kPropertyIdentified), 1);
        EXPECT_EQ(property<uint8_t>(kPropertyMovieFirst), c.movieFirst);
        // 2021-06-15 10:20:30, as ffprobe reads the movie header.
        const auto date = property<MediaDateTime>(kPropertyCreationDate);
        EXPECT_EQ(date.year, 2021);
        EXPECT_EQ(date.month, 6);
        EXPECT_EQ(date.day, 15);
        EXPECT_EQ(date.hour, 10);
        EXPECT_EQ(date.minute, 20);
        EXPECT_EQ(date.second, 30);
        const auto length = property<int32_t>(kPropertyThumbnailLength);
        // This has to be an ASSERT: the length sizes the buffer and the last bytes are indexed
        // from it, which would reach outside for a length of 0 or 1.
        ASSERT_GT(length, 4);
        Bytes thumbnail(static_cast<size_t>(length), 0);
        ASSERT_EQ(properties_->GetProperty(kPropertyThumbnail, thumbnail.data()), S_OK);
        EXPECT_EQ(thumbnail[0], 0xFF);
        EXPECT_EQ(thumbnail[1], 0xD8);
        EXPECT_EQ(thumbnail[length - 2], 0xFF);
        EXPECT_EQ(thumbnail[length - 1], 0xD9);  // a whole JPEG picture
    }
}

}  // namespace
}  // namespace mediainspect
