// `mediainspect index`: indexing corpus files into a database of the test's
// own, listing what it holds, and the errors a user meets.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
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

class IndexCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        dvd_ = test::corpusPath("dvd_pal_ac3.vob");
        if (!fs::exists(dvd_)) {
            GTEST_SKIP() << "corpus file missing: " << dvd_;
        }
        db_ = (scratch_.path() / "index.sqlite").string();
    }

    std::vector<json> list(const std::string& file) {
        const ToolRun run = runToolWith({"index", "--list", "--json", "--db", db_, file});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return jsonLines(run.out);
    }

    ScratchDir scratch_;
    std::string dvd_;
    std::string db_;
};

TEST_F(IndexCommandTest, IndexesAndListsAProgramStream) {
    const ToolRun run = runToolWith({"index", "--db", db_, dvd_});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<json> entries = list(dvd_);
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(run.out.find(std::to_string(entries.size()) + " entries"), std::string::npos)
        << run.out;
    // Without a terminal, progress is a line per 10 % on standard error.
    EXPECT_NE(run.err.find("100%"), std::string::npos) << run.err;
    double previous = -1.0;
    for (const json& entry : entries) {
        ASSERT_TRUE(entry.is_object());
        EXPECT_EQ(entry["file"], dvd_);
        EXPECT_GT(entry["time"].get<double>(), previous);
        previous = entry["time"].get<double>();
        EXPECT_GT(entry["position"].get<uint64_t>(), 0U);
    }
    // A second run gives the same entries.
    ASSERT_EQ(runToolWith({"index", "--db", db_, dvd_}).exitCode, 0);
    EXPECT_EQ(list(dvd_), entries);
}

TEST_F(IndexCommandTest, FilesThatCannotBeIndexedAreReportedAndTheOthersIndexed) {
    const std::string ts = test::corpusPath("mpeg2_cif.ts");
    const std::string missing = (scratch_.path() / "missing.vob").string();
    const ToolRun run = runToolWith({"index", "--db", db_, ts, missing, dvd_});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(ts + ": not a program stream"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(missing + ": no such file"), std::string::npos) << run.err;
    EXPECT_FALSE(list(dvd_).empty());
    EXPECT_TRUE(list(ts).empty());
}

TEST_F(IndexCommandTest, ASinglePackHeaderFileIsIndexedToItsEnd) {
    // Megabytes of packets behind one pack header: the job ends with the one
    // entry the file allows, and the tool says so.
    const std::string file = test::corpusPath("ps_user_single_pack.vob");
    const ToolRun run = runToolWith({"index", "--db", db_, file});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(file + ": 1 entries"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("100%"), std::string::npos) << run.err;
    const std::vector<json> entries = list(file);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0]["position"].get<uint64_t>(), 0U);
}

TEST_F(IndexCommandTest, AnUnwritableDatabaseIsReportedClearly) {
    // A directory where the database file should be.
    fs::create_directories(scratch_.path() / "taken");
    const std::string db = (scratch_.path() / "taken").string();
    const ToolRun run = runToolWith({"index", "--db", db, dvd_});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("index database"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(db), std::string::npos) << run.err;
}

TEST_F(IndexCommandTest, UsageAndHelp) {
    EXPECT_EQ(runToolWith({"index"}).exitCode, 2);
    const ToolRun help = runToolWith({"index", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--db"), std::string::npos);
    EXPECT_NE(help.out.find("130"), std::string::npos);
}

}  // namespace
}  // namespace mediainspect

#endif  // _WIN32
