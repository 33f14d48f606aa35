#include "inspector/bmp_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/path_conversion.h"

namespace mediainspect {
namespace {

namespace fs = std::filesystem;

class BmpWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("mediainspect_bmp_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string narrowPath(const std::string& name) const { return (dir_ / name).string(); }
    PathString widePath(const std::string& name) const {
        PathString wide;
        EXPECT_TRUE(narrowToPath(narrowPath(name), wide));
        return wide;
    }

    static std::vector<uint8_t> readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Pixels numbered 0, 1, 2 ... so that a shifted or truncated copy shows.
std::vector<uint8_t> makePixels(size_t count) {
    std::vector<uint8_t> pixels(count);
    for (size_t i = 0; i < count; ++i) {
        pixels[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    return pixels;
}

void expectHeaders(const std::vector<uint8_t>& file, uint32_t fileSize, int32_t width,
                   int32_t height, uint16_t bitCount, uint32_t imageSize) {
    ASSERT_GE(file.size(), kBmpHeaderBytes);
    EXPECT_EQ(le16(file, 0), 0x4D42);
    EXPECT_EQ(le32(file, 2), fileSize);
    EXPECT_EQ(le16(file, 6), 0);
    EXPECT_EQ(le16(file, 8), 0);
    EXPECT_EQ(le32(file, 10), 54U);
    EXPECT_EQ(le32(file, 14), 40U);
    EXPECT_EQ(le32(file, 18), static_cast<uint32_t>(width));
    EXPECT_EQ(le32(file, 22), static_cast<uint32_t>(height));
    EXPECT_EQ(le16(file, 26), 1);
    EXPECT_EQ(le16(file, 28), bitCount);
    EXPECT_EQ(le32(file, 30), 0U);
    EXPECT_EQ(le32(file, 34), imageSize);
    EXPECT_EQ(le32(file, 38), 100U);
    EXPECT_EQ(le32(file, 42), 100U);
    EXPECT_EQ(le32(file, 46), 0U);
    EXPECT_EQ(le32(file, 50), 0U);
}

TEST_F(BmpWriterTest, TwoByTwo24BitsIs66Bytes) {
    // Exactly the image bytes, on the heap: a read past them trips ASan.
    const std::vector<uint8_t> pixels = makePixels(12);
    ASSERT_TRUE(writeBitmap(pixels.data(), 0, 2, 2, widePath("a.bmp").c_str()));
    const std::vector<uint8_t> file = readAll(narrowPath("a.bmp"));
    ASSERT_EQ(file.size(), 66U);
    expectHeaders(file, 66, 2, 2, 24, 12);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), pixels);
}

TEST_F(BmpWriterTest, TwoByTwo32BitsIs70Bytes) {
    const std::vector<uint8_t> pixels = makePixels(16);
    ASSERT_TRUE(writeBitmap(pixels.data(), 1, 2, 2, widePath("b.bmp").c_str()));
    const std::vector<uint8_t> file = readAll(narrowPath("b.bmp"));
    ASSERT_EQ(file.size(), 70U);
    expectHeaders(file, 70, 2, 2, 32, 16);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), pixels);
}

TEST_F(BmpWriterTest, RowsAreNotPadded) {
    // 3 x 2 at 24 bits: 9-byte rows stay 9 bytes.
    const std::vector<uint8_t> pixels = makePixels(18);
    ASSERT_TRUE(writeBitmap(pixels.data(), 0, 3, 2, widePath("c.bmp").c_str()));
    const std::vector<uint8_t> file = readAll(narrowPath("c.bmp"));
    ASSERT_EQ(file.size(), 72U);
    expectHeaders(file, 72, 3, 2, 24, 18);
}

TEST_F(BmpWriterTest, UnknownFormatWritesHeadersOnly) {
    const std::vector<uint8_t> pixels = makePixels(1);
    for (int32_t format : {2, -1, 100}) {
        ASSERT_TRUE(writeBitmap(pixels.data(), format, 2, 2, widePath("d.bmp").c_str())) << format;
        const std::vector<uint8_t> file = readAll(narrowPath("d.bmp"));
        ASSERT_EQ(file.size(), 54U) << format;
        expectHeaders(file, 54, 2, 2, 0, 0);
    }
}

TEST_F(BmpWriterTest, ReplacesAnExistingFile) {
    {
        std::ofstream out(narrowPath("e.bmp"), std::ios::binary);
        out << std::string(500, 'x');
    }
    const std::vector<uint8_t> pixels = makePixels(12);
    ASSERT_TRUE(writeBitmap(pixels.data(), 0, 2, 2, widePath("e.bmp").c_str()));
    EXPECT_EQ(readAll(narrowPath("e.bmp")).size(), 66U);
}

TEST_F(BmpWriterTest, Bitmap24TakesAnEightBitPath) {
    const std::vector<uint8_t> pixels = makePixels(12);
    const std::string path = narrowPath("caf\xC3\xA9.bmp");
    ASSERT_TRUE(writeBitmap24(pixels.data(), 2, 2, path.c_str()));
    const std::vector<uint8_t> file = readAll(path);
    ASSERT_EQ(file.size(), 66U);
    expectHeaders(file, 66, 2, 2, 24, 12);
}

TEST_F(BmpWriterTest, Failures) {
    const std::vector<uint8_t> pixels = makePixels(12);
    EXPECT_FALSE(writeBitmap(nullptr, 0, 2, 2, widePath("f.bmp").c_str()));
    EXPECT_FALSE(writeBitmap24(nullptr, 2, 2, narrowPath("f.bmp").c_str()));
    EXPECT_FALSE(fs::exists(dir_ / "f.bmp"));
    EXPECT_FALSE(writeBitmap(pixels.data(), 0, 2, 2, nullptr));
    EXPECT_FALSE(writeBitmap24(pixels.data(), 2, 2, nullptr));
    // A folder that does not exist.
    EXPECT_FALSE(writeBitmap(pixels.data(), 0, 2, 2, widePath("missing/f.bmp").c_str()));
    // A path that is a folder.
    EXPECT_FALSE(writeBitmap(pixels.data(), 0, 2, 2, widePath("").c_str()));
    // Not UTF-8.
    EXPECT_FALSE(writeBitmap24(pixels.data(), 2, 2, (narrowPath("") + "\xFF.bmp").c_str()));
}

TEST_F(BmpWriterTest, NegativeOrOversizedDimensionsAreRefusedBeforeReading) {
    // Pixels would be read for width x height x 3 bytes; such sizes would
    // read far past any buffer.
    const std::vector<uint8_t> pixels = makePixels(12);
    EXPECT_FALSE(writeBitmap(pixels.data(), 0, -2, 2, widePath("g.bmp").c_str()));
    EXPECT_FALSE(writeBitmap(pixels.data(), 1, 2, -2, widePath("g.bmp").c_str()));
    EXPECT_FALSE(writeBitmap(pixels.data(), 1, 0x7FFFFFFF, 0x7FFFFFFF, widePath("g.bmp").c_str()));
    EXPECT_FALSE(fs::exists(dir_ / "g.bmp"));
}

TEST(BmpImageSizeTest, Sizes) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        int32_t bits;
        bool ok;
        uint32_t size;
    };
    const Case cases[] = {
        {"24 bits", 2, 2, 24, true, 12},
        {"32 bits", 2, 2, 32, true, 16},
        {"empty", 0, 5, 24, true, 0},
        {"no format", -3, 5, 0, true, 0},
        {"negative width", -1, 1, 24, false, 0},
        {"negative height", 1, -1, 32, false, 0},
        {"largest", 0x3FFFFFF2, 1, 32, true, 0xFFFFFFC8},
        {"too large", 0x3FFFFFF3, 1, 32, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t size = 99;
        EXPECT_EQ(bmpImageSize(c.width, c.height, c.bits, size), c.ok) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
    }
}

TEST(BmpHeadersTest, FieldsAreLittleEndian) {
    const BmpHeaders h = makeBmpHeaders(0x01020304, 0x0A0B0C0D, 24, 0x100);
    const std::vector<uint8_t> bytes(h.begin(), h.end());
    expectHeaders(bytes, 0x136, 0x01020304, 0x0A0B0C0D, 24, 0x100);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
}

}  // namespace
}  // namespace mediainspect
