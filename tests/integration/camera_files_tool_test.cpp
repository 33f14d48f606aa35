// The camera facts of MP4 files as the built mediainspect tool reports them
// (`camera` of its JSON, the readable report's camera line) and the
// thumbnail it saves with --thumbnail, on the generated camera files of the
// corpus (tests/corpus/make_mp4_variants.py).  Those files carry made-up
// identification texts; the tests give the tool the same texts, or none.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/corpus.h"
#include "support/tool_runner.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::jsonLines;
using test::runToolWith;
using test::ScratchDir;
using test::ToolRun;

// The texts make_mp4_variants.py writes into the camera files.
constexpr const char* kCameraId = "MediaInspectTestCam-01";
constexpr const char* kTagsId = "MediaInspectTestTags-01";
// The thumbnail both camera files carry: this corpus JPEG, whole.
constexpr const char* kThumbnailFile = "camera_thumbnail.jpg";

bool corpusHas(const char* name) {
    return fs::exists(test::corpusPath(name)) && fs::exists(test::corpusPath(kThumbnailFile));
}

// The tool's JSON line for one file run with `options`.
json cameraOf(const char* file, std::vector<std::string> options) {
    options.insert(options.begin(), "--json");
    options.push_back(test::corpusPath(file));
    const ToolRun run = runToolWith(options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<json> lines = jsonLines(run.out);
    if (lines.size() != 1 || !lines[0].is_object() || !lines[0].contains("camera")) {
        ADD_FAILURE() << "no camera facts in: " << run.out << run.err;
        return json::object();
    }
    return lines[0]["camera"];
}

struct CameraCase {
    const char* file;
    std::vector<std::string> options;
    // The expected camera object; `thumbnail`: thumbnailBytes is the size of
    // the corpus thumbnail (else 0).
    bool identified;
    bool wzkq;
    bool movieFirst;
    std::optional<std::string> creationDate;
    bool thumbnail;
};

void PrintTo(const CameraCase& c, std::ostream* os) {
    *os << c.file << " with " << c.options.size() << " option words";
}

const std::vector<std::string> kBothTexts = {"--camera-id", kCameraId, "--tags-id", kTagsId};

const CameraCase kCameraCases[] = {
    // An "OLYM" item in a first "uuid" box of the "wzkq" kind identifies the
    // file; its thumbnail is the "thmb" item of the movie's user data.
    {"camera_olym_thmb.mp4",
     {"--camera-id", kCameraId},
     true,
     true,
     false,
     "2021-06-15T10:20:30",
     true},
    {"camera_olym_thmb.mp4", kBothTexts, true, true, false, "2021-06-15T10:20:30", true},
    // No text: not identified, so no date and no thumbnail; the flags that
    // do not depend on the text are still reported.
    {"camera_olym_thmb.mp4", {}, false, true, false, std::nullopt, false},
    {"camera_olym_thmb.mp4",
     {"--camera-id", "SomeOtherCamera-ID-000"},
     false,
     true,
     false,
     std::nullopt,
     false},
    // A 0xA9 "inf" item identifies the file; the thumbnail comes from "TAGS"
    // when its own text matches too.  The first "uuid" box in file order is
    // a "PROF" box, a later one is of the "wzkq" kind: wzkq is 0.
    {"camera_inf_tags.mp4", kBothTexts, true, false, true, "2021-06-15T10:20:30", true},
    {"camera_inf_tags.mp4",
     {"--camera-id", kCameraId},
     true,
     false,
     true,
     "2021-06-15T10:20:30",
     false},
    {"camera_inf_tags.mp4", {}, false, false, true, std::nullopt, false},
    // Version-1 movie header: a creation time beyond 32 bits (after
    // 2040-02-06).
    {"mp4_v1_times.mp4",
     {"--camera-id", kCameraId},
     true,
     false,
     false,
     "2041-03-04T05:06:07",
     false},
    // An ordinary ffmpeg file is never identified.
    {"mp4_h264_aac_faststart.mp4",
     {"--camera-id", kCameraId},
     false,
     false,
     true,
     std::nullopt,
     false},
};

class CameraFilesToolTest : public ::testing::TestWithParam<CameraCase> {};

TEST_P(CameraFilesToolTest, ReportsTheCameraFacts) {
    const CameraCase& c = GetParam();
    if (!corpusHas(c.file)) {
        GTEST_SKIP() << "corpus file missing: " << c.file;
    }
    const json camera = cameraOf(c.file, c.options);
    EXPECT_EQ(camera.value("identified", !c.identified), c.identified) << camera.dump();
    EXPECT_EQ(camera.value("wzkq", !c.wzkq), c.wzkq) << camera.dump();
    EXPECT_EQ(camera.value("movieFirst", !c.movieFirst), c.movieFirst) << camera.dump();
    EXPECT_EQ(camera.value("hasVideo", false), true) << camera.dump();
    EXPECT_EQ(camera.value("hasAudio", false), true) << camera.dump();
    ASSERT_TRUE(camera.contains("creationDate")) << camera.dump();
    if (c.creationDate) {
        EXPECT_EQ(camera["creationDate"], *c.creationDate) << camera.dump();
        // ffprobe's view of the movie header: the same time, in UTC.
        const json format = test::ffprobeReport(c.file)["format"];
        const std::string probed = format.is_object() && format.contains("tags")
                                       ? test::jsonString(format["tags"], "creation_time")
                                       : std::string();
        EXPECT_EQ(probed.substr(0, 19), *c.creationDate);
    } else {
        EXPECT_TRUE(camera["creationDate"].is_null()) << camera.dump();
    }
    const int64_t thumbnailBytes =
        c.thumbnail ? static_cast<int64_t>(fs::file_size(test::corpusPath(kThumbnailFile))) : 0;
    EXPECT_EQ(camera.value("thumbnailBytes", int64_t{-1}), thumbnailBytes) << camera.dump();
}

INSTANTIATE_TEST_SUITE_P(Corpus, CameraFilesToolTest, ::testing::ValuesIn(kCameraCases));

// --thumbnail saves exactly the JPEG the file carries: the corpus picture the
// generator embedded (whose first four bytes the file stores differently).
TEST(CameraThumbnailToolTest, SavesTheThumbnailOfEitherItem) {
    for (const char* file : {"camera_olym_thmb.mp4", "camera_inf_tags.mp4"}) {
        SCOPED_TRACE(file);
        if (!corpusHas(file)) {
            GTEST_SKIP() << "corpus file missing: " << file;
        }
        const ScratchDir scratch;
        const fs::path saved = scratch.path() / "thumbnail.jpg";
        std::vector<std::string> args = kBothTexts;
        args.insert(args.end(), {"--thumbnail", saved.string(), test::corpusPath(file)});
        const ToolRun run = runToolWith(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("thumbnail"), std::string::npos) << run.out;
        const std::vector<uint8_t> expected = test::readFileBytes(test::corpusPath(kThumbnailFile));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(test::readFileBytes(saved.string()), expected);
    }
}

TEST(CameraThumbnailToolTest, NoThumbnailIsAnErrorWithItsOwnStatus) {
    if (!corpusHas("camera_olym_thmb.mp4")) {
        GTEST_SKIP() << "corpus file missing";
    }
    const ScratchDir scratch;
    const fs::path saved = scratch.path() / "thumbnail.jpg";
    // Not identified: no thumbnail, nothing written, the report still given.
    const ToolRun unidentified = runToolWith(
        {"--json", "--thumbnail", saved.string(), test::corpusPath("camera_olym_thmb.mp4")});
    EXPECT_EQ(unidentified.exitCode, 4) << unidentified.err;
    EXPECT_NE(unidentified.err.find("no thumbnail saved"), std::string::npos) << unidentified.err;
    EXPECT_EQ(jsonLines(unidentified.out).size(), 1U) << unidentified.out;
    EXPECT_FALSE(fs::exists(saved));
    // Identified, but the "TAGS" text is not given: no thumbnail either.
    const ToolRun withoutTags =
        runToolWith({"--json", "--camera-id", kCameraId, "--thumbnail", saved.string(),
                     test::corpusPath("camera_inf_tags.mp4")});
    EXPECT_EQ(withoutTags.exitCode, 4) << withoutTags.err;
    EXPECT_FALSE(fs::exists(saved));
    // A path that cannot be created.
    const ToolRun unwritable = runToolWith({"--json", "--camera-id", kCameraId, "--thumbnail",
                                            (scratch.path() / "missing" / "thumbnail.jpg").string(),
                                            test::corpusPath("camera_olym_thmb.mp4")});
    EXPECT_EQ(unwritable.exitCode, 4) << unwritable.err;
    EXPECT_NE(unwritable.err.find("cannot create"), std::string::npos) << unwritable.err;
}

TEST(CameraThumbnailToolTest, HelpExplainsTheCameraOptions) {
    const ToolRun run = runToolWith({"--help"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char* part : {"--camera-id", "0x1003", "--tags-id", "0x1004", "--thumbnail",
                             "thumbnailBytes", "creationDate", "HE-AAC", "  4  "}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part << " in\n" << run.out;
    }
}

TEST(CameraThumbnailToolTest, ThumbnailTakesOneFile) {
    const ToolRun run = runToolWith({"--thumbnail", "x.jpg", "a.mp4", "b.mp4"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--thumbnail"), std::string::npos) << run.err;
}

// One run over several files: the identified file's thumbnail is not
// reported for the file after it.
TEST(CameraFactsToolTest, LaterFileDoesNotInheritTheThumbnail) {
    if (!corpusHas("camera_olym_thmb.mp4") ||
        !fs::exists(test::corpusPath("mp4_h264_aac_lc.mp4"))) {
        GTEST_SKIP() << "corpus file missing";
    }
    const ToolRun run =
        runToolWith({"--json", "--camera-id", kCameraId, test::corpusPath("camera_olym_thmb.mp4"),
                     test::corpusPath("mp4_h264_aac_lc.mp4")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<json> lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), 2U) << run.out;
    EXPECT_EQ(lines[0]["camera"]["identified"], true) << run.out;
    EXPECT_GT(lines[0]["camera"]["thumbnailBytes"].get<int64_t>(), 0) << run.out;
    EXPECT_EQ(lines[1]["camera"]["identified"], false) << run.out;
    EXPECT_EQ(lines[1]["camera"]["thumbnailBytes"], 0) << run.out;
    EXPECT_TRUE(lines[1]["camera"]["creationDate"].is_null()) << run.out;
}

// The readable report shows the same facts, and AAC's profile.
TEST(CameraFactsToolTest, ReadableReportShowsTheFacts) {
    if (!corpusHas("camera_olym_thmb.mp4")) {
        GTEST_SKIP() << "corpus file missing";
    }
    const ToolRun run =
        runToolWith({"--camera-id", kCameraId, test::corpusPath("camera_olym_thmb.mp4")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* part : {"camera:", "identified camera file", "wzkq", "media data first",
                             "created 2021-06-15T10:20:30", "thumbnail", ", LC"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part << " in\n" << run.out;
    }
}

// audio.profile of AAC tracks: LC, HE-AAC for explicit SBR signalling, and
// "other" for the Main profile.
TEST(CameraFactsToolTest, AacProfile) {
    struct Case {
        const char* file;
        const char* profile;
    };
    for (const Case& c : {Case{"mp4_h264_aac_lc.mp4", "LC"}, Case{"mp4_h264_he_aac.mp4", "HE-AAC"},
                          Case{"3gp_h263_aac.3gp", "LC"}, Case{"mp4_aac_main.m4a", "other"}}) {
        SCOPED_TRACE(c.file);
        if (!fs::exists(test::corpusPath(c.file))) {
            GTEST_SKIP() << "corpus file missing: " << c.file;
        }
        const ToolRun run = runToolWith({"--json", test::corpusPath(c.file)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<json> lines = jsonLines(run.out);
        ASSERT_EQ(lines.size(), 1U) << run.out;
        ASSERT_TRUE(lines[0].contains("audio")) << run.out;
        EXPECT_EQ(lines[0]["audio"].value("profile", ""), c.profile) << run.out;
    }
}

}  // namespace
}  // namespace mediainspect

#endif  // _WIN32
