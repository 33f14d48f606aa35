// PlatformFile: seeks and reads as they reach the system, including the
// seeks it answers without a system call (to where the file already stands).
#include "platform/file_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace mediainspect {
namespace {

namespace fs = std::filesystem;

class PlatformFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
            const fs::path candidate = fs::temp_directory_path() /
                                       ("mediainspect-platform-file-" + std::to_string(random()));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                dir_ = candidate;
            }
        }
        ASSERT_FALSE(dir_.empty());
        for (size_t i = 0; i < content_.size(); ++i) {
            content_[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
        }
        path_ = dir_ / "file.bin";
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content_.data()),
                  static_cast<std::streamsize>(content_.size()));
        ASSERT_TRUE(out.good());
    }

    void TearDown() override {
        std::error_code error;
        fs::remove_all(dir_, error);
    }

    [[nodiscard]] PathString path() const {
        const std::u16string units = path_.u16string();
        return {units.begin(), units.end()};
    }

    // Reads 8 bytes and tells whether they are the file's bytes at `at`.
    bool readsAt(PlatformFile& file, size_t at) const {
        std::array<uint8_t, 8> buffer{};
        if (file.read(buffer.data(), 8) != 8) {
            return false;
        }
        return std::equal(buffer.begin(), buffer.end(), content_.begin() + at);
    }

    fs::path dir_;
    fs::path path_;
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
