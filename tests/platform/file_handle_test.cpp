// PlatformFile: seeks and reads as they reach the system, including the
// seeks it answers without a system call (to where the file already stands).
#include "platform/file_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/temp_media_file.h"

namespace mediainspect {
namespace {

class PlatformFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (size_t i = 0; i < content_.size(); ++i) {
            content_[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
        }
        ASSERT_TRUE(file_.write(std::vector<uint8_t>(content_.begin(), content_.end())));
    }

    [[nodiscard]] PathString path() const { return file_.path(); }

    // Reads 8 bytes and tells whether they are the file's bytes at `at`.
    bool readsAt(PlatformFile& file, size_t at) const {
        std::array<uint8_t, 8> buffer{};
        if (file.read(buffer.data(), 8) != 8) {
            return false;
        }
        return std::equal(buffer.begin(), buffer.end(), content_.begin() + at);
    }

    test::TempMediaFile file_{"platform-file"};
    std::array<uint8_t, 64> content_{};
};

TEST_F(PlatformFileTest, SeeksToWhereTheFileStandsAndElsewhereReadFromThere) {
    PlatformFile file;
    const PathString name = path();
    ASSERT_TRUE(file.open(name.c_str()));
    EXPECT_TRUE(file.seek(0));  // where a fresh file stands
    EXPECT_TRUE(readsAt(file, 0));
    EXPECT_TRUE(file.seek(8));  // where the read left it
    EXPECT_TRUE(readsAt(file, 8));
    EXPECT_TRUE(file.seek(0));
    EXPECT_TRUE(readsAt(file, 0));
    EXPECT_TRUE(file.seek(40));
    EXPECT_TRUE(file.seek(40));
    EXPECT_TRUE(readsAt(file, 40));
    // A read cut by the end of the file leaves it at the end.
    std::array<uint8_t, 32> rest{};
    EXPECT_EQ(file.read(rest.data(), 32), 16U);
    EXPECT_TRUE(file.seek(56));
    EXPECT_TRUE(readsAt(file, 56));
}

TEST_F(PlatformFileTest, RefusedSeekReadsNothingUntilASeekBackToTheOldPosition) {
    PlatformFile file;
    const PathString name = path();
    ASSERT_TRUE(file.open(name.c_str()));
    EXPECT_TRUE(readsAt(file, 0));
    EXPECT_FALSE(file.seek(UINT64_MAX));
    std::array<uint8_t, 8> buffer{};
    EXPECT_EQ(file.read(buffer.data(), 8), 0U);
    // The position the file stood at before the refused seek.
    EXPECT_TRUE(file.seek(8));
    EXPECT_TRUE(readsAt(file, 8));
}

TEST_F(PlatformFileTest, AMovedFileKeepsItsPosition) {
    PlatformFile first;
    const PathString name = path();
    ASSERT_TRUE(first.open(name.c_str()));
    EXPECT_TRUE(first.seek(24));
    PlatformFile second(std::move(first));
    EXPECT_TRUE(second.seek(24));
    EXPECT_TRUE(readsAt(second, 24));
    PlatformFile third;
    third = std::move(second);
    EXPECT_TRUE(third.seek(32));
    EXPECT_TRUE(readsAt(third, 32));
}

}  // namespace
}  // namespace mediainspect
