#include "source/file_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace mediainspect {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t k4GiB = uint64_t{1} << 32;

PathString toPathString(const fs::path& path) {
    const std::u16string units = path.u16string();
    return {units.begin(), units.end()};
}

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    }
    return out;
}

// Each test gets a fresh directory of its own, removed afterwards.
class FileSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
            const fs::path candidate = fs::temp_directory_path() /
                                       ("mediainspect-file-source-" + std::to_string(random()));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                dir_ = candidate;
            }
        }
        ASSERT_FALSE(dir_.empty());
    }

    void TearDown() override {
        if (!dir_.empty()) {
            std::error_code error;
            fs::remove_all(dir_, error);
        }
    }

    fs::path writeFile(const fs::path& name, const std::vector<uint8_t>& content) {
        const fs::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        EXPECT_TRUE(out.good());
        return path;
    }

    // Writes bytes at an absolute position of an existing file.
    static bool writeAt(const fs::path& path, uint64_t position,
                        const std::vector<uint8_t>& bytes) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(position));
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file.good();
    }

    fs::path dir_;
};

TEST_F(FileSourceTest, ReadsAFileFromTheStartAndTracksThePosition) {
    const auto content = pattern(100);
    const PathString path = toPathString(writeFile("plain.bin", content));
    FileSource source(path.c_str());
    ASSERT_TRUE(source.isOpen());
    EXPECT_EQ(source.size(), 100U);
    EXPECT_EQ(source.tell(), 0U);
    EXPECT_EQ(source.widePath(), path);

    std::array<uint8_t, 10> buffer{};
    ASSERT_EQ(source.read(buffer.data(), 10), 10U);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), content.begin()));
    EXPECT_EQ(source.tell(), 10U);
    ASSERT_EQ(source.read(buffer.data(), 10), 10U);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), content.begin() + 10));
    EXPECT_EQ(source.tell(), 20U);
}

TEST_F(FileSourceTest, ZeroLengthFileHasSizeZeroAndReadsNothing) {
    const PathString path = toPathString(writeFile("empty.bin", {}));
    FileSource source(path.c_str());
    ASSERT_TRUE(source.isOpen());
    EXPECT_EQ(source.size(), 0U);
    std::array<uint8_t, 16> buffer{};
    EXPECT_EQ(source.read(buffer.data(), 16), 0U);
    EXPECT_EQ(source.tell(), 0U);
}

TEST_F(FileSourceTest, ReadLargerThanWhatRemainsReturnsTheRemainder) {
    const auto content = pattern(100);
    const PathString path = toPathString(writeFile("short.bin", content));
    FileSource source(path.c_str());
    EXPECT_EQ(source.seek(90, 0), 0U);
    std::vector<uint8_t> buffer(50, 0xEE);
    ASSERT_EQ(source.read(buffer.data(), 50), 10U);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, content.begin() + 90));
    EXPECT_EQ(buffer[10], 0xEE);
    EXPECT_EQ(source.tell(), 100U);
    EXPECT_EQ(source.read(buffer.data(), 50), 0U);
    EXPECT_EQ(source.tell(), 100U);
}

TEST_F(FileSourceTest, SeekBeyondTheEndSucceedsAndTheNextReadIsEmpty) {
    const PathString path = toPathString(writeFile("end.bin", pattern(100)));
    FileSource source(path.c_str());
    EXPECT_EQ(source.seek(1000, 0), 0U);
    EXPECT_EQ(source.tell(), 1000U);
    std::array<uint8_t, 8> buffer{};
    EXPECT_EQ(source.read(buffer.data(), 8), 0U);
    EXPECT_EQ(source.tell(), 1000U);
}

TEST_F(FileSourceTest, SeekBackReadsTheSameBytesAgain) {
    const auto content = pattern(64);
    const PathString path = toPathString(writeFile("again.bin", content));
    FileSource source(path.c_str());
    std::array<uint8_t, 64> first{};
    std::array<uint8_t, 64> second{};
    ASSERT_EQ(source.read(first.data(), 64), 64U);
    EXPECT_EQ(source.seekTo(0), 0U);
    EXPECT_EQ(source.tell(), 0U);
    ASSERT_EQ(source.read(second.data(), 64), 64U);
    EXPECT_EQ(first, second);
}

TEST_F(FileSourceTest, ReadOfZeroBytesChangesNothing) {
    const PathString path = toPathString(writeFile("zero.bin", pattern(4)));
    FileSource source(path.c_str());
    std::array<uint8_t, 4> buffer{};
    EXPECT_EQ(source.read(buffer.data(), 0), 0U);
    EXPECT_EQ(source.tell(), 0U);
}

TEST_F(FileSourceTest, ChunkedReadsReassembleTheFile) {
    const auto content = pattern(10007);
    const PathString path = toPathString(writeFile("chunks.bin", content));
    FileSource source(path.c_str());
    std::vector<uint8_t> assembled;
    std::array<uint8_t, 2352> block{};
    for (uint32_t got = 0; (got = source.read(block.data(), 977)) != 0;) {
        assembled.insert(assembled.end(), block.begin(), block.begin() + got);
    }
    EXPECT_EQ(assembled, content);
    EXPECT_EQ(source.tell(), content.size());
}

// The process-wide counter grows by exactly the bytes that reads delivered:
// a short read at the end counts what it got, a read past the end nothing.
TEST_F(FileSourceTest, CountsTheBytesItsReadsDeliver) {
    const PathString path = toPathString(writeFile("counted.bin", pattern(1000)));
    FileSource source(path.c_str());
    std::array<uint8_t, 700> block{};
    const uint64_t before = fileSourceBytesRead();
    EXPECT_EQ(source.read(block.data(), 700), 700U);
    EXPECT_EQ(source.read(block.data(), 700), 300U);
    EXPECT_EQ(source.read(block.data(), 700), 0U);
    EXPECT_EQ(fileSourceBytesRead() - before, 1000U);
}

// Reads on many threads at once, more threads than the counter keeps lines
// for, each source read to its end in small blocks: once the threads have
// ended, the total is exactly what they all read, and so again after more
// threads read.
TEST_F(FileSourceTest, CountsTheReadsOfEveryThread) {
    const PathString path = toPathString(writeFile("shared.bin", pattern(10000)));
    const auto readOnThreads = [&path](int count) {
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&path, i] {
                FileSource source(path.c_str());
                std::array<uint8_t, 97> block{};
                uint32_t left = 100 + static_cast<uint32_t>(i);
                while (left > 0) {
                    const uint32_t got =
                        source.read(block.data(), std::min<uint32_t>(block.size(), left));
                    if (got == 0) {
                        break;
                    }
                    left -= got;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        // Thread i read 100 + i bytes.
        return static_cast<uint64_t>(count) * 100 +
               static_cast<uint64_t>(count) * static_cast<uint64_t>(count - 1) / 2;
    };
    const uint64_t before = fileSourceBytesRead();
    const uint64_t first = readOnThreads(300);
    EXPECT_EQ(fileSourceBytesRead() - before, first);
    const uint64_t second = readOnThreads(8);
    EXPECT_EQ(fileSourceBytesRead() - before, first + second);
}

struct NoFileCase {
    const char* name;
    PathString path;
};

// Missing, unnamed, unconvertible and non-file paths all give a source that
// holds no file; construction itself always succeeds.
TEST_F(FileSourceTest, UnopenablePathsGiveASourceWithoutAFile) {
    const std::vector<NoFileCase> cases = {
        {"missing", toPathString(dir_ / "does-not-exist.mpg")},
        {"missingDirectory", toPathString(dir_ / "nowhere" / "file.mpg")},
        {"empty", PathString()},
        {"loneSurrogate", toPathString(dir_) + PathString{u'/', static_cast<PathChar>(0xD800)}},
        {"directory", toPathString(dir_)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileSource source(c.path.c_str());
        EXPECT_FALSE(source.isOpen());
        EXPECT_EQ(source.widePath(), c.path);
        std::array<uint8_t, 8> buffer{};
        EXPECT_EQ(source.read(buffer.data(), 8), 0U);
        EXPECT_EQ(source.size(), 0U);
        EXPECT_EQ(source.seek(5, 1), 1U);
        EXPECT_EQ(source.tell(), (uint64_t{1} << 32) + 5);
        EXPECT_EQ(source.read(buffer.data(), 8), 0U);
    }
}

TEST_F(FileSourceTest, NullPathGivesASourceWithoutAFile) {
    FileSource source(nullptr);
    EXPECT_FALSE(source.isOpen());
    EXPECT_TRUE(source.widePath().empty());
    EXPECT_EQ(source.size(), 0U);
    EXPECT_EQ(source.seek(0, 0), 1U);
}

// A position the system cannot reach must not read from wherever the file
// happened to be; a later seek to a good position reads normally again.
TEST_F(FileSourceTest, UnreachablePositionReadsNothing) {
    const auto content = pattern(32);
    const PathString path = toPathString(writeFile("far.bin", content));
    FileSource source(path.c_str());
    std::array<uint8_t, 8> buffer{};
    ASSERT_EQ(source.read(buffer.data(), 8), 8U);
    EXPECT_EQ(source.seek(0xFFFFFFFFU, 0xFFFFFFFFU), 0U);
    EXPECT_EQ(source.tell(), UINT64_MAX);
    EXPECT_EQ(source.read(buffer.data(), 8), 0U);
    EXPECT_EQ(source.seek(16, 0), 0U);
    ASSERT_EQ(source.read(buffer.data(), 8), 8U);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), content.begin() + 16));
}

TEST_F(FileSourceTest, SparseFileBeyond4GiBReportsItsFullSizeAndSeeksPastIt) {
    const fs::path file = writeFile("large.bin", {});
    const uint64_t length = k4GiB + 0x2000;
    std::error_code error;
    fs::resize_file(file, length, error);
    if (error) {
        GTEST_SKIP() << "cannot make a sparse file of " << length << " bytes: " << error.message();
    }
    const std::vector<uint8_t> far = {'F', 'A', 'R', '!', 0x01, 0x02, 0x03, 0x04};
    const std::vector<uint8_t> edge = {'E', 'D', 'G', 'E', 'E', 'D', 'G', 'E'};
    const uint64_t farPosition = k4GiB + 0x1000;
    const uint64_t edgePosition = k4GiB - 4;
    ASSERT_TRUE(writeAt(file, farPosition, far));
    ASSERT_TRUE(writeAt(file, edgePosition, edge));
    ASSERT_EQ(fs::file_size(file), length);

    const PathString path = toPathString(file);
    FileSource source(path.c_str());
    ASSERT_TRUE(source.isOpen());
    EXPECT_EQ(source.size(), length);

    std::array<uint8_t, 8> buffer{};
    EXPECT_EQ(source.seek(0x1000, 1), 0U);
    EXPECT_EQ(source.tell(), farPosition);
    ASSERT_EQ(source.read(buffer.data(), 8), 8U);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), far.begin()));
    EXPECT_EQ(source.tell(), farPosition + 8);

    // A read across the 4 GiB line carries into the high word.
    EXPECT_EQ(source.seek(0xFFFFFFFCU, 0), 0U);
    ASSERT_EQ(source.read(buffer.data(), 8), 8U);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), edge.begin()));
    EXPECT_EQ(source.tell(), k4GiB + 4);

    // The end of the file lies past 4 GiB as well.
    EXPECT_EQ(source.seekTo(length - 4), 0U);
    EXPECT_EQ(source.read(buffer.data(), 8), 4U);
    EXPECT_EQ(source.tell(), length);
    EXPECT_EQ(source.read(buffer.data(), 8), 0U);
}

TEST_F(FileSourceTest, TwoSourcesReadOneFileAtOnce) {
    const auto content = pattern(256);
    const PathString path = toPathString(writeFile("shared.bin", content));
    FileSource first(path.c_str());
    FileSource second(path.c_str());
    ASSERT_TRUE(first.isOpen());
    ASSERT_TRUE(second.isOpen());
    std::array<uint8_t, 16> a{};
    std::array<uint8_t, 16> b{};
    ASSERT_EQ(first.read(a.data(), 16), 16U);
    EXPECT_EQ(second.seek(128, 0), 0U);
    ASSERT_EQ(second.read(b.data(), 16), 16U);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), content.begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), content.begin() + 128));
    ASSERT_EQ(first.read(a.data(), 16), 16U);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), content.begin() + 16));
    EXPECT_EQ(first.tell(), 32U);
    EXPECT_EQ(second.tell(), 144U);
}

TEST_F(FileSourceTest, OpensAFileWithANonAsciiName) {
    // "été-文字-𝄞.mpg": two-, three- and four-byte UTF-8 forms, the last one a
    // surrogate pair in UTF-16.
    const fs::path name(u8"\u00e9t\u00e9-\u6587\u5b57-\U0001D11E.mpg");
    const auto content = pattern(20);
    const PathString path = toPathString(writeFile(name, content));
    ASSERT_NE(path.find(static_cast<PathChar>(0xD834)), PathString::npos);
    FileSource source(path.c_str());
    ASSERT_TRUE(source.isOpen());
    EXPECT_EQ(source.size(), 20U);
    std::array<uint8_t, 20> buffer{};
    ASSERT_EQ(source.read(buffer.data(), 20), 20U);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), content.begin()));
}

TEST_F(FileSourceTest, IsDestroyedThroughTheInterface) {
    const PathString path = toPathString(writeFile("owned.bin", pattern(8)));
    std::unique_ptr<ByteSource> source = std::make_unique<FileSource>(path.c_str());
    std::array<uint8_t, 8> buffer{};
    EXPECT_EQ(source->read(buffer.data(), 8), 8U);
    EXPECT_EQ(source->size(), 8U);
    source.reset();
}

}  // namespace
}  // namespace mediainspect
