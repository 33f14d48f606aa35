// Runs the mediainspect tool as a user would and checks its exit status,
// standard error and JSON output.  The tool is looked up beside this test
// binary in the build tree (tools/mediainspect/mediainspect), or at
// $MEDIAINSPECT_TOOL.
#ifndef _WIN32

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "inspector/mpeg1_stream_builder.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;

fs::path toolPath() {
    if (const char* path = std::getenv("MEDIAINSPECT_TOOL")) {
        return path;
    }
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    return self.parent_path().parent_path() / "tools" / "mediainspect" / "mediainspect";
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MediainspectCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = toolPath();
        if (tool_.empty() || !fs::exists(tool_)) {
            GTEST_SKIP() << "the mediainspect tool is not built at " << tool_;
        }
        dir_ = fs::temp_directory_path() /
               ("mediainspect_cli_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }

    RunResult run(const std::vector<std::string>& args) const {
        std::string command = quote(tool_.string());
        for (const std::string& arg : args) {
            command += ' ';
            command += quote(arg);
        }
        const fs::path out = dir_ / "stdout.txt";
        const fs::path err = dir_ / "stderr.txt";
        command += " >";
        command += quote(out.string());
        command += " 2>";
        command += quote(err.string());
        command += " </dev/null";
        RunResult result;
        const int raw = std::system(command.c_str());
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = readText(out);
        result.err = readText(err);
        return result;
    }

    std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const fs::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    static std::vector<nlohmann::json> jsonLines(const std::string& text) {
        std::vector<nlohmann::json> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(nlohmann::json::parse(line, nullptr, false));
        }
        return lines;
    }

    fs::path tool_;
    fs::path dir_;
};

TEST_F(MediainspectCliTest, HelpExplainsOptionsAndExitCodes) {
    const RunResult r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--json"), std::string::npos);
    EXPECT_NE(r.out.find("--detection-hint"), std::string::npos);
    EXPECT_NE(r.out.find("Exit status"), std::string::npos);
}

TEST_F(MediainspectCliTest, UsageErrorsGiveTwo) {
    EXPECT_EQ(run({}).status, 2);
    EXPECT_EQ(run({"--no-such-option", "x"}).status, 2);
    EXPECT_EQ(run({"--detection-hint", "many", "x"}).status, 2);
}

TEST_F(MediainspectCliTest, MissingFileIsReportedOnStandardError) {
    const std::string missing = (dir_ / "missing.mpg").string();
    const RunResult r = run({"--json", missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(missing), std::string::npos);
    EXPECT_TRUE(r.out.empty());

    const RunResult folder = run({dir_.string()});
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("directory"), std::string::npos);
}

TEST_F(MediainspectCliTest, UnrecognisedFileIsContainerZero) {
    const std::string file = writeFile("noise.bin", std::vector<uint8_t>(5000, 0x5A));
    const RunResult r = run({"--json", file});
    EXPECT_EQ(r.status, 0);
    const auto lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 1U);
    ASSERT_FALSE(lines[0].is_discarded());
    EXPECT_EQ(lines[0]["file"], file);
    EXPECT_EQ(lines[0]["container"]["type"], 0);
    EXPECT_EQ(lines[0]["container"]["name"], "unknown");
    EXPECT_FALSE(lines[0].contains("video"));
    EXPECT_FALSE(lines[0].contains("audio"));

    const RunResult text = run({file});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find(file), std::string::npos);
}

TEST_F(MediainspectCliTest, OtherFilesAreStillReportedAfterAMissingOne) {
    const std::string missing = (dir_ / "missing.mpg").string();
    const std::string ps = writeFile("a.mpg", test::makeMpeg1ProgramStream(5000, 352, 288, 1));
    const RunResult r = run({"--json", missing, ps});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(missing), std::string::npos);
    const auto lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 1U);
    ASSERT_FALSE(lines[0].is_discarded());
    EXPECT_EQ(lines[0]["file"], ps);
}

TEST_F(MediainspectCliTest, ProgramStreamReport) {
    const std::string ps = writeFile("a.mpg", test::makeMpeg1ProgramStream(5000, 352, 288, 1));
    const RunResult r = run({"--json", ps, ps});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 2U);
    const nlohmann::json& j = lines[0];
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["container"]["type"], 1);
    EXPECT_EQ(j["container"]["name"], "mpeg1ps");
    ASSERT_TRUE(j.contains("video")) << j.dump();
    EXPECT_EQ(j["video"]["codec"], "mpeg1video");
    EXPECT_EQ(j["video"]["width"], 352);
    EXPECT_EQ(j["video"]["height"], 288);
    EXPECT_EQ(j["video"]["frameRate"], 25.0);
    EXPECT_EQ(j["video"]["bitRate"], 1150000);
    EXPECT_EQ(j["video"]["fieldOrder"], "progressive");
    EXPECT_TRUE(j["video"]["aspect"].is_array());
    ASSERT_TRUE(j.contains("audio")) << j.dump();
    EXPECT_EQ(j["audio"]["codec"], "mp2");
    EXPECT_EQ(j["audio"]["layer"], 2);
    EXPECT_EQ(j["audio"]["channels"], 2);
    EXPECT_EQ(j["audio"]["sampleRate"], 48000);
    EXPECT_EQ(j["audio"]["bitRate"], 192000);
    ASSERT_TRUE(j.contains("codecConfig"));
    EXPECT_GT(j["codecConfig"]["sequenceBytes"].get<int>(), 0);
    EXPECT_EQ(lines[1], lines[0]);

    const RunResult text = run({ps});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("mpeg1video, 352x288, 25 fps"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("mp2, 2 channels, 48000 Hz, 192 kbit/s"), std::string::npos)
        << text.out;
}

// The plain forms ([--json] [--plain] [--library PATH] FILE...) are read
// without the full option parser; every answer must be the one the full
// parser gives (here reached by adding an option the plain forms leave to
// it, --jobs 1, which changes nothing else).
TEST_F(MediainspectCliTest, PlainFormsAnswerAsTheFullParser) {
    const std::string ps = writeFile("a.mpg", test::makeMpeg1ProgramStream(5000, 352, 288, 1));
    const std::string noise = writeFile("noise.bin", std::vector<uint8_t>(5000, 0x5A));
    const std::string missing = (dir_ / "missing.mpg").string();
    const std::vector<std::vector<std::string>> cases = {
        {"--json", ps},
        {ps},
        {"--plain", ps},
        {"--json", "--plain", ps, noise},
        {"--plain", "--json", noise, ps, ps},
        {"--json", missing, ps},
        {"--json", dir_.string()},
        {missing},
        {"--json", ""},
        {"--json", "--json", ps},
    };
    for (const std::vector<std::string>& args : cases) {
        std::vector<std::string> full = args;
        full.insert(full.begin(), {"--jobs", "1"});
        const RunResult plain = run(args);
        const RunResult parsed = run(full);
        const std::string name = args.empty() ? "" : args.back();
        EXPECT_EQ(plain.status, parsed.status) << name;
        EXPECT_EQ(plain.out, parsed.out) << name;
        EXPECT_EQ(plain.err, parsed.err) << name;
    }
}

// What looks like a plain form but is not one still goes to the full
// parser: a command name among the files, an option without its value, no
// FILE at all.
TEST_F(MediainspectCliTest, FormsThatAreNotPlainKeepTheFullParsersAnswers) {
    const std::string ps = writeFile("a.mpg", test::makeMpeg1ProgramStream(5000, 352, 288, 1));
    const RunResult command = run({ps, "index"});
    EXPECT_EQ(command.status, 2);
    EXPECT_NE(command.err.find("FILE is required"), std::string::npos) << command.err;
    const RunResult noValue = run({"--json", ps, "--library"});
    EXPECT_EQ(noValue.status, 2);
    EXPECT_NE(noValue.err.find("--library"), std::string::npos) << noValue.err;
    const RunResult noFile = run({"--json", "--plain"});
    EXPECT_EQ(noFile.status, 2);
    EXPECT_NE(noFile.err.find("FILE is required"), std::string::npos) << noFile.err;
    const RunResult separator = run({"--json", "--", ps});
    EXPECT_EQ(separator.status, 0) << separator.err;
    EXPECT_EQ(jsonLines(separator.out).size(), 1U);
}

// The parser prints the help on standard output and usage errors on
// standard error, for the tool and for its commands.
TEST_F(MediainspectCliTest, CommandsPrintTheirHelpAndUsageErrors) {
    const RunResult index = run({"index", "--help"});
    EXPECT_EQ(index.status, 0);
    EXPECT_NE(index.out.find("--db"), std::string::npos) << index.out;
    const RunResult registering = run({"register", "--help"});
    EXPECT_EQ(registering.status, 0);
    EXPECT_NE(registering.out.find("DllRegisterServer"), std::string::npos) << registering.out;
    const RunResult bad = run({"unregister", "--no-such-option"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.out.empty());
    EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos) << bad.err;
    const RunResult badTool = run({"--no-such-option", "x"});
    EXPECT_TRUE(badTool.out.empty());
    EXPECT_NE(badTool.err.find("Run with --help"), std::string::npos) << badTool.err;
}

// Every JSON line is the JSON library's own form of its object: parsed and
// written again by the library it stays the same text, names with quotes,
// backslashes, control characters and UTF-8 included.
TEST_F(MediainspectCliTest, JsonLinesAreTheLibrarysOwnText) {
    const std::vector<uint8_t> ps = test::makeMpeg1ProgramStream(5000, 352, 288, 1);
    const std::vector<std::string> files = {
        writeFile("plain.mpg", ps),
        writeFile("quote\"back\\slash.mpg", ps),
        writeFile("tab\tand \xC3\xA9.mpg", ps),
        writeFile("noise.bin", std::vector<uint8_t>(5000, 0x5A)),
    };
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--json"},
                                                    {"--json", "--plain"},
                                                    {"--json", "--detection-hint", "13"}}) {
        std::vector<std::string> args = options;
        args.insert(args.end(), files.begin(), files.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::istringstream in(r.out);
        std::string line;
        size_t count = 0;
        while (std::getline(in, line)) {
            const auto parsed = nlohmann::ordered_json::parse(line, nullptr, false);
            ASSERT_FALSE(parsed.is_discarded()) << line;
            EXPECT_EQ(parsed.dump(), line);
            EXPECT_EQ(parsed["file"], files.at(count));
            ++count;
        }
        EXPECT_EQ(count, files.size());
    }
}

}  // namespace
}  // namespace mediainspect

#endif  // _WIN32
