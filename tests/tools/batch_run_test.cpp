// The tool over directories and many files (--recursive, --jobs): the walk's
// order, links and loops, unreadable entries, reports equal to those of the
// files given one by one whatever the number of jobs, and the progress line
// on a terminal.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "inspector/mpeg1_stream_builder.h"
#include "support/corpus.h"
#include "support/tool_runner.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;
using test::jsonLines;
using test::runToolWith;
using test::ScratchDir;
using test::ToolRun;

// Corpus files of different containers copied into the trees.
const std::vector<std::string> kCorpusFiles = {"mp4_h264_aac_lc.mp4", "dvd_pal_ac3.vob",
                                               "es_mp3_cbr.mp3", "camera_olym_thmb.mp4"};
// The identification text of the corpus camera files.
constexpr const char* kCameraId = "MediaInspectTestCam-01";

bool runningAsRoot() {
    return ::geteuid() == 0;
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> fileNames(const std::vector<nlohmann::json>& lines) {
    std::vector<std::string> names;
    for (const nlohmann::json& line : lines) {
        names.push_back(line.is_object() ? line.value("file", "") : "<not JSON>");
    }
    return names;
}

// Runs "--json -r ROOT" with each number of jobs: the exit status, the
// reports and standard error are those of `one`.
void expectEveryNumberOfJobsGives(const ToolRun& one, const std::string& root,
                                  std::initializer_list<const char*> jobsList) {
    for (const char* jobs : jobsList) {
        const ToolRun many = runToolWith({"--json", "-r", root, "-j", jobs});
        EXPECT_EQ(many.exitCode, one.exitCode) << jobs;
        EXPECT_EQ(many.out, one.out) << "--jobs " << jobs;
        EXPECT_EQ(many.err, one.err) << "--jobs " << jobs;
    }
}

// A library with every kind of entry the walk meets.  `expected` lists the
// files reported, in the order they must come.
class LibraryTree {
public:
    LibraryTree() {
        const fs::path& r = scratch_.path();
        fs::create_directories(r / "b" / "c");
        fs::create_directories(r / "B");
        fs::create_directories(r / ".hidden_dir");
        writeBytes(r / "a.mpg", test::makeMpeg1ProgramStream(5000, 352, 288, 1));
        writeBytes(r / "B" / "x.bin", std::vector<uint8_t>(3000, 0x5A));
        writeBytes(r / "b.txt", std::vector<uint8_t>(100, 'b'));
        writeBytes(r / ".hidden.mpg", test::makeMpeg1ProgramStream(5000, 352, 288, 1));
        writeBytes(r / ".hidden_dir" / "inside.mpg",
                   test::makeMpeg1ProgramStream(5000, 352, 288, 1));
        for (const std::string& name : kCorpusFiles) {
            fs::copy_file(test::corpusPath(name), r / "b" / "c" / name);
        }
        // A link to a file, a link back to the top (a loop), one to itself,
        // a broken one and a link to a directory outside the loop.
        fs::create_symlink("../a.mpg", r / "b" / "d.mpg");
        fs::create_symlink("..", r / "b" / "loop");
        fs::create_symlink("self", r / "self");
        fs::create_symlink("nowhere.mpg", r / "broken");
        fs::create_directory_symlink("b/c", r / "z_link");
        // A named pipe is no media file and must not be opened.
        ::mkfifo((r / "pipe").c_str(), 0600);

        // In the byte order of the whole paths: "B/" < "a.mpg" < "b.txt" < "b/".
        const std::string top = r.string();
        expected_.push_back(top + "/B/x.bin");
        expected_.push_back(top + "/a.mpg");
        expected_.push_back(top + "/b.txt");
        for (const std::string& name : sortedCorpusFiles()) {
            expected_.push_back(top + "/b/c/" + name);
        }
        expected_.push_back(top + "/b/d.mpg");
        for (const std::string& name : sortedCorpusFiles()) {
            expected_.push_back(top + "/z_link/" + name);
        }
    }

    // Entries the permissions keep from being read; they do not bite when
    // the tests run as root.
    void addUnreadableEntries() {
        const fs::path& r = scratch_.path();
        fs::create_directories(r / "locked");
        writeBytes(r / "locked" / "inside.mpg", test::makeMpeg1ProgramStream(5000, 352, 288, 1));
        writeBytes(r / "secret.mpg", test::makeMpeg1ProgramStream(5000, 352, 288, 1));
        fs::permissions(r / "locked", fs::perms::none);
        fs::permissions(r / "secret.mpg", fs::perms::none);
    }
    ~LibraryTree() {
        std::error_code ec;
        fs::permissions(scratch_.path() / "locked", fs::perms::owner_all, ec);
    }
    LibraryTree(const LibraryTree&) = delete;
    LibraryTree& operator=(const LibraryTree&) = delete;

    [[nodiscard]] std::string root() const { return scratch_.path().string(); }
    [[nodiscard]] const std::vector<std::string>& expected() const { return expected_; }

private:
    static std::vector<std::string> sortedCorpusFiles() {
        std::vector<std::string> names = kCorpusFiles;
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir scratch_;
    std::vector<std::string> expected_;
};

class BatchRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& name : kCorpusFiles) {
            if (!fs::exists(test::corpusPath(name))) {
                GTEST_SKIP() << "corpus file missing: " << name;
            }
        }
    }
};

TEST_F(BatchRunTest, WalkOrderIsTheByteOrderOfThePathsForEveryNumberOfJobs) {
    const LibraryTree tree;
    const ToolRun one = runToolWith({"--json", "--recursive", tree.root(), "--jobs", "1"});
    // 1: the tree holds a loop and broken links.
    EXPECT_EQ(one.exitCode, 1) << one.err;
    const auto lines = jsonLines(one.out);
    EXPECT_EQ(fileNames(lines), tree.expected());
    expectEveryNumberOfJobsGives(one, tree.root(), {"2", "8", "0"});
}

// Files whose sizes do not follow their names (the larger ones start
// first), with a broken link among them: every number of jobs writes what
// one job writes, in the walk's order.
TEST_F(BatchRunTest, SizesOutOfNameOrderKeepTheWalkOrder) {
    const ScratchDir library;
    const fs::path& r = library.path();
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i);
        std::vector<uint8_t> bytes;
        if (i % 2 == 0) {
            bytes = test::makeMpeg1ProgramStream(5000, 352, 288, 1);
            bytes.resize(bytes.size() + static_cast<size_t>(40 - i) * 1500, 0);
        } else {
            bytes.assign(3000 + static_cast<size_t>(i * 7919 % 50000), 0x5A);
        }
        writeBytes(r / name, bytes);
        expected.push_back((r / name).string());
        if (i == 20) {
            fs::create_symlink("nowhere", r / "f20_broken");
        }
    }
    const ToolRun one = runToolWith({"--json", "-r", r.string(), "-j", "1"});
    EXPECT_EQ(one.exitCode, 1) << one.err;
    EXPECT_EQ(fileNames(jsonLines(one.out)), expected);
    EXPECT_NE(one.err.find("f20_broken: broken symbolic link, skipped"), std::string::npos)
        << one.err;
    expectEveryNumberOfJobsGives(one, r.string(), {"2", "3", "8", "40"});
}

// More files than the reports held back at a time with two jobs (1024),
// each smaller than the one before, so that every window of them is
// started from its end: the reports still come in the walk's order.
TEST_F(BatchRunTest, MoreFilesThanTheReorderWindowKeepTheWalkOrder) {
    const ScratchDir library;
    constexpr int kFiles = 1100;
    std::vector<std::string> expected;
    for (int i = 0; i < kFiles; ++i) {
        std::string name = std::to_string(10000 + i);
        name.append(".txt");
        writeBytes(library.path() / name,
                   std::vector<uint8_t>(static_cast<size_t>(kFiles - i), 'b'));
        expected.push_back((library.path() / name).string());
    }
    const ToolRun one = runToolWith({"--json", "-r", library.path().string()});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(fileNames(jsonLines(one.out)), expected);
    expectEveryNumberOfJobsGives(one, library.path().string(), {"2", "8"});
}

TEST_F(BatchRunTest, ReportsEqualThoseOfTheFilesGivenOneByOne) {
    const LibraryTree tree;
    const ToolRun walked =
        runToolWith({"--json", "-r", tree.root(), "-j", "8", "--camera-id", kCameraId});
    EXPECT_EQ(walked.exitCode, 1) << walked.err;
    std::string oneByOne;
    for (const std::string& file : tree.expected()) {
        const ToolRun single = runToolWith({"--json", "--camera-id", kCameraId, file});
        EXPECT_EQ(single.exitCode, 0) << file << ": " << single.err;
        oneByOne += single.out;
    }
    EXPECT_EQ(walked.out, oneByOne);
    // The camera text is a process-wide setting: every worker's files are
    // identified.
    for (const nlohmann::json& line : jsonLines(walked.out)) {
        if (line.value("file", "").ends_with("camera_olym_thmb.mp4")) {
            EXPECT_TRUE(line["camera"]["identified"].get<bool>()) << line.dump();
        }
    }

    // The readable reports, one empty line between two of them.
    std::vector<std::string> listed = {"--jobs", "1"};
    listed.insert(listed.end(), tree.expected().begin(), tree.expected().end());
    const ToolRun text = runToolWith({"-r", tree.root(), "-j", "8"});
    EXPECT_EQ(text.exitCode, 1) << text.err;
    const ToolRun listedRun = runToolWith(listed);
    EXPECT_EQ(listedRun.exitCode, 0) << listedRun.err;
    EXPECT_EQ(text.out, listedRun.out);
    EXPECT_NE(text.out.find("\n\n"), std::string::npos);
}

TEST_F(BatchRunTest, SkippedEntriesAreReportedAndTheWalkGoesOn) {
    const LibraryTree tree;
    const ToolRun r = runToolWith({"--json", "-r", tree.root(), "-j", "4"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string& top = tree.root();
    EXPECT_NE(r.err.find(top + "/b/loop: symbolic-link loop (leads back to " + top + ")"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(top + "/self: symbolic-link loop"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(top + "/broken: broken symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("hidden"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("pipe"), std::string::npos) << r.err;
    // The reasons come in the walk's order.
    EXPECT_LT(r.err.find("/b/loop:"), r.err.find("/broken:"));
    EXPECT_LT(r.err.find("/broken:"), r.err.find("/self:"));
    EXPECT_EQ(fileNames(jsonLines(r.out)), tree.expected());
}

TEST_F(BatchRunTest, UnreadableFolderAndFileAreReportedWithTheirReason) {
    if (runningAsRoot()) {
        GTEST_SKIP() << "permissions do not keep root from reading";
    }
    LibraryTree tree;
    tree.addUnreadableEntries();
    for (const char* jobs : {"1", "8"}) {
        const ToolRun r = runToolWith({"--json", "-r", tree.root(), "-j", jobs});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(tree.root() + "/locked: cannot be read"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(tree.root() + "/secret.mpg: cannot be read"), std::string::npos)
            << r.err;
        EXPECT_EQ(fileNames(jsonLines(r.out)), tree.expected());
    }
}

TEST_F(BatchRunTest, FilesBesideDirectoriesKeepTheOrderOfTheArguments) {
    const ScratchDir scratch;
    const fs::path dir = scratch.path() / "dir";
    fs::create_directories(dir);
    writeBytes(dir / "2.mpg", test::makeMpeg1ProgramStream(5000, 352, 288, 1));
    writeBytes(dir / "1.bin", std::vector<uint8_t>(1000, 1));
    const std::string first = test::corpusPath("es_mp3_cbr.mp3");
    const std::string last = test::corpusPath("dvd_pal_ac3.vob");
    const ToolRun r = runToolWith({"--json", first, "-r", dir.string(), last, "-j", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> expected = {first, (dir / "1.bin").string(),
                                               (dir / "2.mpg").string(), last};
    EXPECT_EQ(fileNames(jsonLines(r.out)), expected);
    EXPECT_TRUE(r.err.empty()) << r.err;

    // Without --recursive a directory is still refused, and --jobs applies
    // to the files alone.
    const ToolRun plain = runToolWith({"--json", first, dir.string(), last, "-j", "2"});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_NE(plain.err.find(dir.string() + ": is a directory"), std::string::npos) << plain.err;
    EXPECT_EQ(fileNames(jsonLines(plain.out)), (std::vector<std::string>{first, last}));
}

TEST_F(BatchRunTest, OneFileOptionsAndBadJobCountsAreUsageErrors) {
    const ScratchDir scratch;
    const std::string dir = scratch.path().string();
    const ToolRun thumbnail =
        runToolWith({"-r", dir, "--thumbnail", (scratch.path() / "t.jpg").string()});
    EXPECT_EQ(thumbnail.exitCode, 2);
    EXPECT_NE(thumbnail.err.find("--thumbnail"), std::string::npos);
    EXPECT_EQ(runToolWith({"-r", dir, "--jobs", "-1"}).exitCode, 2);
    EXPECT_EQ(runToolWith({"-r", dir, "--jobs", "many"}).exitCode, 2);
    EXPECT_EQ(runToolWith({"-r", dir, "--jobs", "100000"}).exitCode, 2);
    // An empty directory is read completely.
    const ToolRun empty = runToolWith({"--json", "-r", dir, "--jobs", "0"});
    EXPECT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_TRUE(empty.out.empty());

    const ToolRun help = runToolWith({"--help"});
    EXPECT_NE(help.out.find("--recursive"), std::string::npos);
    EXPECT_NE(help.out.find("--jobs"), std::string::npos);
}

// Standard error on a pseudo-terminal: the progress line is drawn in place
// and cleared at the end; standard output (a file) is as without it.
TEST_F(BatchRunTest, ProgressLineOnATerminalIsClearedAtTheEnd) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    // Held open until the tool has ended, so that the terminal is not hung
    // up in between; closing it ends the reader's read.
    const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);

    const ScratchDir scratch;
    const ScratchDir library;
    for (int i = 0; i < 12; ++i) {
        std::string name = "f";
        name.append(std::to_string(i)).append(".mpg");
        writeBytes(library.path() / name, test::makeMpeg1ProgramStream(5000, 352, 288, 1));
    }
    std::string drawn;
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) {
                break;  // EIO once no one holds the terminal open
            }
            drawn.append(buffer, static_cast<size_t>(n));
        }
    });
    const fs::path out = scratch.path() / "out.jsonl";
    const std::string command = test::shellQuote(MEDIAINSPECT_TOOL_PATH) + " --json -r " +
                                test::shellQuote(library.path().string()) + " -j 2 >" +
                                test::shellQuote(out.string()) + " 2>" +
                                test::shellQuote(terminal) + " </dev/null";
    const int status = std::system(command.c_str());
    ::close(slave);
    reader.join();
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << drawn;

    EXPECT_NE(drawn.find("mediainspect: "), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("/12 files"), std::string::npos) << drawn;
    // Ends with "\r", spaces over the last line, "\r".
    ASSERT_GE(drawn.size(), 2U);
    EXPECT_EQ(drawn.back(), '\r');
    const size_t lastLineStart = drawn.rfind('\r', drawn.size() - 2);
    ASSERT_NE(lastLineStart, std::string::npos);
    const std::string cleared = drawn.substr(lastLineStart + 1, drawn.size() - lastLineStart - 2);
    EXPECT_FALSE(cleared.empty());
    EXPECT_EQ(cleared.find_first_not_of(' '), std::string::npos) << cleared;

    const std::string reports = test::readText(out);
    EXPECT_EQ(reports.find('\r'), std::string::npos);
    EXPECT_EQ(reports, runToolWith({"--json", "-r", library.path().string()}).out);
}

}  // namespace
}  // namespace mediainspect

#endif  // _WIN32
