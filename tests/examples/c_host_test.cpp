// The host in plain C (examples/c_host) reads the binary interface through
// its own declarations; on every corpus file it must print the container
// type and video size the tool prints.
#ifndef _WIN32

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/tool_runner.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;

// The build tree: the tool is build/tools/mediainspect/mediainspect, the C
// host build/examples/mediainspect_c_host.
fs::path buildDir() {
    return fs::path(MEDIAINSPECT_TOOL_PATH).parent_path().parent_path().parent_path();
}
fs::path cHostPath() {
    return buildDir() / "examples" / "mediainspect_c_host";
}
fs::path libraryPath() {
    return fs::path(MEDIAINSPECT_TOOL_PATH).parent_path() / "libmediainspect.so";
}

struct HostRun {
    int status = -1;
    std::string out;
};

HostRun runCHost(const std::vector<std::string>& args) {
    std::string command = test::shellQuote(cHostPath().string());
    for (const std::string& arg : args) {
        command.append(" ").append(test::shellQuote(arg));
    }
    command.append(" 2>/dev/null");
    HostRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<fs::path> corpusMediaFiles() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(test::corpusDir(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto endsWith = [&name](const std::string& tail) {
            return name.size() >= tail.size() &&
                   name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (it->is_regular_file() && !endsWith(".json") && !endsWith(".recipe") && name[0] != '.') {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What the C host prints for a tool report.  The host only opens the file;
// transport streams are summarised by a re-open with a chosen selection,
// which the tool makes and the host does not, so there the host has no
// video.
std::string expectedLine(const nlohmann::json& report) {
    char line[96];
    const int container = report["container"]["type"].get<int>();
    if (report.contains("video") && container != 8 && container != 13) {
        std::snprintf(line, sizeof line, "container %d video %dx%d\n",
                      report["container"]["type"].get<int>(), report["video"]["width"].get<int>(),
                      report["video"]["height"].get<int>());
    } else {
        std::snprintf(line, sizeof line, "container %d video none\n",
                      report["container"]["type"].get<int>());
    }
    return line;
}

TEST(CHostTest, AgreesWithTheToolOnEveryCorpusFile) {
    const std::vector<fs::path> files = corpusMediaFiles();
    if (files.empty()) {
        GTEST_SKIP() << "no corpus in " << test::corpusDir();
    }
    for (const fs::path& file : files) {
        // The host sets no property: the tool with the component's plain
        // results.
        const test::ToolRun tool = test::runToolWith({"--json", "--plain", file.string()});
        ASSERT_EQ(tool.exitCode, 0) << file << tool.err;
        const auto reports = test::jsonLines(tool.out);
        ASSERT_EQ(reports.size(), 1U) << file;
        const HostRun host = runCHost({"--library", libraryPath().string(), file.string()});
        EXPECT_EQ(host.status, 0) << file;
        EXPECT_EQ(host.out, expectedLine(reports[0])) << file;
    }
}

TEST(CHostTest, FindsTheRegisteredLibrary) {
    // The test process's registry has the freshly built library.
    const std::vector<fs::path> files = corpusMediaFiles();
    if (files.empty()) {
        GTEST_SKIP() << "no corpus in " << test::corpusDir();
    }
    const HostRun host = runCHost({files.front().string()});
    EXPECT_EQ(host.status, 0);
    EXPECT_EQ(host.out.rfind("container ", 0), 0U) << host.out;
}

TEST(CHostTest, MissingLibraryAndUsage) {
    EXPECT_EQ(runCHost({"--library", "/nonexistent/libmediainspect.so", "x"}).status, 3);
    EXPECT_EQ(runCHost({}).status, 2);
}

}  // namespace
}  // namespace mediainspect

#endif  // _WIN32
