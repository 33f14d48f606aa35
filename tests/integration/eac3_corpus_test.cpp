// The E-AC-3 corpus files (eac3_recipes.sh) and AC-3 in MP4 and QuickTime,
// whole: with the extended detection the tool agrees with ffprobe (codec,
// channels, sample rate, channel layout; duration within one audio frame
// plus 50 ms of ffprobe's, for the 7.1 files whose raw stream ffprobe gives
// no duration, of the 47 units made); with it at 0 they give what they gave
// before E-AC-3 was read (nothing of the audio).  Truncated and corrupted
// copies of every one of them go through the MediaInspector with the
// extended detection set, so that the sanitizer build sees every read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mediainspect/container_type.h"
#include "mediainspect/media_inspector.h"
#include "platform/path_conversion.h"
#include "support/com_ref.h"
#include "support/corpus.h"
#include "support/tool_runner.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::Ref;

struct Eac3File {
    const char* file;
    int32_t container;
    const char* codec;
    int32_t channels;
    const char* layout;  // ffprobe's channel_layout
};

constexpr int32_t kEs = static_cast<int32_t>(kContainerEac3);
constexpr int32_t kTs = static_cast<int32_t>(kContainerTransportStream);
constexpr int32_t kMp4 = static_cast<int32_t>(kContainerMp4);

const Eac3File kFiles[] = {
    {"eac3_stereo.ec3", kEs, "eac3", 2, "stereo"},
    {"eac3_51.ec3", kEs, "eac3", 6, "5.1(side)"},
    {"eac3_44k_mono.eac3", kEs, "eac3", 1, "mono"},
    {"eac3_stereo_extra.ec3", kEs, "eac3", 2, "stereo"},
    {"eac3_71.ec3", kEs, "eac3", 8, "7.1"},
    {"eac3_71wide.ec3", kEs, "eac3", 8, "7.1(wide-side)"},
    {"eac3_71_ac3core.eac3", kEs, "eac3", 8, "7.1"},
    {"ts_h264_eac3_51_atsc.ts", kTs, "eac3", 6, "5.1(side)"},
    {"ts_h264_eac3_stereo_dvb.ts", kTs, "eac3", 2, "stereo"},
    {"ts_h264_eac3_71_atsc.ts", kTs, "eac3", 8, "7.1"},
    {"ts_h264_eac3_71_dvb.ts", kTs, "eac3", 8, "7.1"},
    {"m2ts_h264_eac3_51_atsc.m2ts", kTs, "eac3", 6, "5.1(side)"},
    {"m2ts_h264_eac3_stereo_dvb.m2ts", kTs, "eac3", 2, "stereo"},
    {"m2ts_h264_eac3_71_dvb.m2ts", kTs, "eac3", 8, "7.1"},
    {"mp4_eac3_stereo.mp4", kMp4, "eac3", 2, "stereo"},
    {"mp4_h264_eac3_51.mp4", kMp4, "eac3", 6, "5.1(side)"},
    {"mov_eac3_51.mov", kMp4, "eac3", 6, "5.1(side)"},
    {"mp4_eac3_71.mp4", kMp4, "eac3", 8, "7.1"},
    {"mov_eac3_71.mov", kMp4, "eac3", 8, "7.1"},
    {"mp4_ac3_51.mp4", kMp4, "ac3", 6, "5.1(side)"},
    {"mp4_h264_ac3_stereo.mp4", kMp4, "ac3", 2, "stereo"},
    {"mov_ac3_stereo.mov", kMp4, "ac3", 2, "stereo"},
};

// The length of the 7.1 streams: 47 units of 1536 samples at 48 kHz.
constexpr double kSevenOneSeconds = 47 * 1536 / 48000.0;

std::vector<std::string> presentFiles() {
    std::vector<std::string> paths;
    for (const Eac3File& f : kFiles) {
        const std::string path = test::corpusPath(f.file);
        if (fs::exists(path) && fs::exists(path + ".ffprobe.json")) {
            paths.push_back(path);
        }
    }
    return paths;
}

const Eac3File* entryFor(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    for (const Eac3File& f : kFiles) {
        if (name == f.file) {
            return &f;
        }
    }
    return nullptr;
}

std::vector<json> runTool(const std::vector<std::string>& files, bool plain) {
    std::vector<std::string> args = {"--json"};
    if (plain) {
        args.emplace_back("--plain");
    }
    args.insert(args.end(), files.begin(), files.end());
    const test::ToolRun run = test::runToolWith(args);
    return test::jsonLines(run.out);
}

TEST(Eac3Corpus, ToolAgreesWithFfprobe) {
    const std::vector<std::string> files = presentFiles();
    if (files.size() != std::size(kFiles)) {
        GTEST_SKIP() << "E-AC-3 corpus files missing";
    }
    const std::vector<json> reports = runTool(files, false);
    ASSERT_EQ(reports.size(), files.size());
    for (const json& report : reports) {
        const std::string path = report.value("file", "");
        SCOPED_TRACE(path);
        const Eac3File* expected = entryFor(path);
        ASSERT_NE(expected, nullptr);
        const std::string name = expected->file;
        const json ffAudio = test::ffprobeFirstStream(name, "audio");
        ASSERT_FALSE(ffAudio.is_null());
        EXPECT_EQ(report["container"]["type"].get<int32_t>(), expected->container);
        ASSERT_TRUE(report.contains("audio")) << report.dump();
        const json& audio = report["audio"];
        EXPECT_EQ(audio.value("codec", ""), test::jsonString(ffAudio, "codec_name"));
        EXPECT_EQ(audio.value("codec", ""), expected->codec);
        EXPECT_EQ(audio.value("channels", -1), test::jsonInteger(ffAudio, "channels"));
        EXPECT_EQ(audio.value("channels", -1), expected->channels);
        EXPECT_EQ(audio.value("sampleRate", -1),
                  std::stoi(test::jsonString(ffAudio, "sample_rate", "0")));
        EXPECT_EQ(test::jsonString(ffAudio, "channel_layout"), expected->layout);
        if (std::string(expected->codec) == "eac3") {
            EXPECT_EQ(audio.value("channelLayoutName", ""), expected->layout);
        }
        // ffprobe's duration of the file (its streams together), or for a
        // raw 7.1 stream (ffprobe gives none) the length made.
        const json format = test::ffprobeReport(name)["format"];
        double reference = kSevenOneSeconds;
        if (format.contains("duration")) {
            reference = std::stod(format["duration"].get<std::string>());
        }
        const double frame = 1536.0 / audio.value("sampleRate", 48000);
        ASSERT_TRUE(report.contains("duration")) << report.dump();
        EXPECT_NEAR(report["duration"].get<double>(), reference, frame + 0.05);
    }
}

TEST(Eac3Corpus, TextReportNamesTheLayout) {
    const std::string path = test::corpusPath("eac3_71.ec3");
    if (!fs::exists(path)) {
        GTEST_SKIP() << "E-AC-3 corpus files missing";
    }
    const test::ToolRun run = test::runToolWith({path});
    EXPECT_NE(run.out.find("container: E-AC-3 elementary stream (21)"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("audio:     eac3, 8 channels, 48000 Hz"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("speakers 0x3F, layout 7.1\n"), std::string::npos) << run.out;
}

TEST(Eac3Corpus, PlainResultsAreThoseOfTheComponentWithoutEac3) {
    const std::vector<std::string> files = presentFiles();
    if (files.size() != std::size(kFiles)) {
        GTEST_SKIP() << "E-AC-3 corpus files missing";
    }
    const std::vector<json> reports = runTool(files, true);
    ASSERT_EQ(reports.size(), files.size());
    for (const json& report : reports) {
        SCOPED_TRACE(report.value("file", ""));
        const Eac3File* expected = entryFor(report.value("file", ""));
        ASSERT_NE(expected, nullptr);
        EXPECT_FALSE(report.contains("audio")) << report.dump();
        const int32_t type = report["container"]["type"].get<int32_t>();
        if (expected->container == kEs) {
            // Not recognised: the file and its container, nothing more.
            EXPECT_EQ(type, 0);
            EXPECT_EQ(report.size(), 2U) << report.dump();
        } else if (expected->container == kTs) {
            EXPECT_EQ(type, kTs);
            // The E-AC-3 stream is no audio stream of the program.
            ASSERT_TRUE(report.contains("programs"));
            for (const json& program : report["programs"]) {
                EXPECT_TRUE(program["audio"].empty()) << report.dump();
                EXPECT_FALSE(program["video"].empty());
            }
            EXPECT_TRUE(report["timing"]["firstAudio"].is_null()) << report.dump();
        } else {
            EXPECT_EQ(type, kMp4);
        }
    }
}

// --- truncated and corrupted copies -------------------------------------------

class Eac3MutationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DllGetClassObject(CLSID_MediaInspector, IID_IClassFactory, factory_.put()), S_OK);
        ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IMediaInspector, inspector_.put()), S_OK);
        ASSERT_EQ(inspector_->QueryInterface(IID_IMediaProperties, properties_.put()), S_OK);
        const int32_t on = 1;
        ASSERT_EQ(properties_->SetProperty(kPropertyExtendedDetection, &on), S_OK);
        dir_ = fs::temp_directory_path() /
               ("mediainspect_eac3_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        file_ = (dir_ / "input.bin").string();
        ASSERT_TRUE(narrowToPath(file_, path_));
    }
    void TearDown() override {
        properties_.reset();
        inspector_.reset();
        factory_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Open and every query a host makes of an audio stream; true when an
    // E-AC-3 or AC-3 summary came out.
    bool inspect(const std::vector<uint8_t>& bytes) {
        {
            std::ofstream out(file_, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        int32_t type = -1;
        EXPECT_EQ(inspector_->Open(path_.c_str(), &type), S_OK);
        bool summarised = false;
        AudioSummary audio{};
        SurroundAudioInfo surround{};
        if (type == kContainerTransportStream) {
            int32_t count = 0;
            int32_t pmtPids[64] = {};
            if (inspector_->GetTsPrograms(&count, pmtPids, 0, 0) == S_OK && count > 0) {
                int32_t videoCount = 0;
                int32_t audioCount = 0;
                int32_t videoPids[64] = {};
                int32_t audioPids[64] = {};
                inspector_->GetProgramStreams(pmtPids[0], &videoCount, videoPids, &audioCount,
                                              audioPids, 0, 0);
                VideoSummary video{};
                AudioSummaryEx audioEx{};
                inspector_->OpenTransportSelection(videoCount > 0 ? videoPids[0] : 0, 0,
                                                   audioCount > 0 ? audioPids[0] : 0, 0, 0, 0,
                                                   &video, &audioEx);
                summarised = audioEx.summary.audioFormat == kAudioFormatEac3;
            }
        } else if (inspector_->GetAudioInfo(&audio) == S_OK) {
            summarised =
                audio.audioFormat == kAudioFormatEac3 || audio.audioFormat == kAudioFormatAc3;
            EXPECT_GE(audio.channels, 0);
            EXPECT_LE(audio.channels, 22);
        }
        if (inspector_->GetSurroundAudioInfo(&surround) == S_OK) {
            EXPECT_LE(surround.lfe, 1);
            EXPECT_LE(surround.channelLayout, 7);
            EXPECT_EQ(surround.speakerMask & ~0x1FFU, 0U);
        }
        int64_t duration = -1;
        const HRESULT durationResult = inspector_->GetDuration(&duration);
        if (durationResult == S_OK) {
            EXPECT_GE(duration, 0);
        }
        TimingSummary timing{};
        inspector_->GetTimingSummary(&timing);
        return summarised;
    }

    Ref<IClassFactory> factory_;
    Ref<IMediaInspector> inspector_;
    Ref<IMediaProperties> properties_;
    fs::path dir_;
    std::string file_;
    PathString path_;
};

TEST_F(Eac3MutationTest, TruncatedAndCorruptedCopiesOfEveryFile) {
    if (presentFiles().size() != std::size(kFiles)) {
        GTEST_SKIP() << "E-AC-3 corpus files missing";
    }
    for (const Eac3File& f : kFiles) {
        SCOPED_TRACE(f.file);
        const std::vector<uint8_t> original = test::readFileBytes(test::corpusPath(f.file));
        ASSERT_FALSE(original.empty());
        EXPECT_TRUE(inspect(original)) << "the whole file gives no summary";
        const size_t size = original.size();
        for (const size_t length :
             {size_t{0}, size_t{1}, size_t{11}, size_t{12}, size_t{100}, size_t{768}, size_t{1537},
              size / 7, size / 3, size / 2 + 61, size - 2, size - 1}) {
            if (length > size) {
                continue;
            }
            SCOPED_TRACE("length " + std::to_string(length));
            inspect(std::vector<uint8_t>(original.begin(),
                                         original.begin() + static_cast<std::ptrdiff_t>(length)));
        }
        // Corruptions: bit flips, and sync words and their header bytes
        // overwritten at random, seeded by the file.
        std::mt19937 engine(static_cast<uint32_t>(size));
        for (int round = 0; round < 16; ++round) {
            SCOPED_TRACE("corruption " + std::to_string(round));
            std::vector<uint8_t> bytes = original;
            if (round % 2 == 0) {
                for (int i = 0; i < 1 + round * 8; ++i) {
                    bytes[engine() % size] ^= static_cast<uint8_t>(1U << (engine() % 8));
                }
            } else {
                for (size_t at = 0; at + 12 < size; ++at) {
                    if (bytes[at] == 0x0B && bytes[at + 1] == 0x77 && engine() % 3 == 0) {
                        bytes[at + 2 + engine() % 10] = static_cast<uint8_t>(engine());
                    }
                }
            }
            inspect(bytes);
        }
    }
}

}  // namespace
}  // namespace mediainspect
