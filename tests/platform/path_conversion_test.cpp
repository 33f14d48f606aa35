#include "platform/path_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace mediainspect {
namespace {

PathString utf16(std::initializer_list<uint16_t> units) {
    PathString out;
    for (const uint16_t unit : units) {
        out.push_back(static_cast<PathChar>(unit));
    }
    return out;
}

std::string bytes(std::initializer_list<uint8_t> values) {
    std::string out;
    for (const uint8_t value : values) {
        out.push_back(static_cast<char>(value));
    }
    return out;
}

// Pairs that convert both ways.
struct RoundTripCase {
    const char* name;
    PathString wide;
    std::string narrow;
};

const std::vector<RoundTripCase>& roundTripCases() {
    static const std::vector<RoundTripCase> cases = {
        {"empty", utf16({}), ""},
        {"ascii", utf16({'/', 'a', '.', 'm', 'p', 'g'}), "/a.mpg"},
        {"twoByteLowest", utf16({0x0080}), bytes({0xC2, 0x80})},
        {"latinSmallEAcute", utf16({0x00E9}), bytes({0xC3, 0xA9})},
        {"twoByteHighest", utf16({0x07FF}), bytes({0xDF, 0xBF})},
        {"threeByteLowest", utf16({0x0800}), bytes({0xE0, 0xA0, 0x80})},
        {"cjk", utf16({0x6587, 0x5B57}), bytes({0xE6, 0x96, 0x87, 0xE5, 0xAD, 0x97})},
        {"belowSurrogates", utf16({0xD7FF}), bytes({0xED, 0x9F, 0xBF})},
        {"aboveSurrogates", utf16({0xE000}), bytes({0xEE, 0x80, 0x80})},
        {"bmpHighest", utf16({0xFFFF}), bytes({0xEF, 0xBF, 0xBF})},
        {"nonBmpLowest", utf16({0xD800, 0xDC00}), bytes({0xF0, 0x90, 0x80, 0x80})},
        {"musicalSymbolGClef", utf16({0xD834, 0xDD1E}), bytes({0xF0, 0x9D, 0x84, 0x9E})},
        {"nonBmpHighest", utf16({0xDBFF, 0xDFFF}), bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {"mixed", utf16({'x', 0x00E9, 0xD83D, 0xDE00, 'y'}),
         bytes({'x', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 'y'})},
    };
    return cases;
}

TEST(PathConversionTest, ConvertsValidPathsBothWays) {
    for (const auto& c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        std::string narrow = "stale";
        ASSERT_TRUE(pathToNarrow(c.wide.c_str(), narrow));
        EXPECT_EQ(narrow, c.narrow);
        PathString wide = utf16({'s'});
        ASSERT_TRUE(narrowToPath(c.narrow, wide));
        EXPECT_EQ(wide, c.wide);
    }
}

struct InvalidWideCase {
    const char* name;
    PathString wide;
};

TEST(PathConversionTest, RefusesUnpairedSurrogates) {
    const std::vector<InvalidWideCase> cases = {
        {"highAtEnd", utf16({'a', 0xD834})},
        {"highThenAscii", utf16({0xD834, 'a'})},
        {"highThenHigh", utf16({0xD834, 0xD834, 0xDD1E})},
        {"loneLow", utf16({0xDD1E})},
        {"lowThenHigh", utf16({0xDD1E, 0xD834})},
        {"validPairThenLoneLow", utf16({0xD834, 0xDD1E, 0xDC00})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string narrow = "stale";
        EXPECT_FALSE(pathToNarrow(c.wide.c_str(), narrow));
        EXPECT_TRUE(narrow.empty());
    }
}

TEST(PathConversionTest, RefusesNullPath) {
    std::string narrow = "stale";
    EXPECT_FALSE(pathToNarrow(nullptr, narrow));
    EXPECT_TRUE(narrow.empty());
}

struct InvalidNarrowCase {
    const char* name;
    std::string narrow;
};

TEST(PathConversionTest, RefusesIllFormedUtf8) {
    const std::vector<InvalidNarrowCase> cases = {
        {"overlongSlashTwoBytes", bytes({0xC0, 0xAF})},
        {"overlongC1", bytes({0xC1, 0xBF})},
        {"overlongSlashThreeBytes", bytes({0xE0, 0x80, 0xAF})},
        {"overlongThreeBytesHighest", bytes({0xE0, 0x9F, 0xBF})},
        {"overlongSlashFourBytes", bytes({0xF0, 0x80, 0x80, 0xAF})},
        {"overlongFourBytesHighest", bytes({0xF0, 0x8F, 0xBF, 0xBF})},
        {"encodedHighSurrogate", bytes({0xED, 0xA0, 0x80})},
        {"encodedLowSurrogate", bytes({0xED, 0xBF, 0xBF})},
        {"aboveMaximum", bytes({0xF4, 0x90, 0x80, 0x80})},
        {"leadF5", bytes({0xF5, 0x80, 0x80, 0x80})},
        {"fiveByteForm", bytes({0xF8, 0x88, 0x80, 0x80, 0x80})},
        {"leadFF", bytes({0xFF})},
        {"strayContinuation", bytes({'a', 0x80, 'b'})},
        {"truncatedTwoBytes", bytes({'a', 0xC3})},
        {"truncatedThreeBytes", bytes({0xE6, 0x96})},
        {"truncatedFourBytes", bytes({0xF0, 0x9D, 0x84})},
        {"asciiInsideSequence", bytes({0xC3, 'A'})},
        {"leadInsideSequence", bytes({0xE6, 0xC3, 0xA9})},
        {"embeddedNul", std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PathString wide = utf16({'s'});
        EXPECT_FALSE(narrowToPath(c.narrow, wide));
        EXPECT_TRUE(wide.empty());
    }
}

TEST(PathConversionTest, MeasuresLength) {
    EXPECT_EQ(pathLength(nullptr), 0U);
    EXPECT_EQ(pathLength(utf16({}).c_str()), 0U);
    EXPECT_EQ(pathLength(utf16({'a', 0xD834, 0xDD1E}).c_str()), 3U);
}

// Whatever the bytes, conversion either refuses them or gives a path that
// converts back to the same bytes.  The input is an exact-size heap copy so
// that a read past its end is caught by AddressSanitizer.
TEST(PathConversionTest, RandomBytesConvertBackOrAreRefused) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<int> value(0, 255);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        const auto n = static_cast<size_t>(length(random));
        auto buffer = std::make_unique<char[]>(n);
        for (size_t i = 0; i < n; ++i) {
            // Favour the bytes that start and continue multibyte sequences.
            const int v = value(random);
            buffer[i] = static_cast<char>(v < 128 ? 0x80 | (v & 0x3F) : v);
        }
        const std::string_view narrow(buffer.get(), n);
        PathString wide;
        if (!narrowToPath(narrow, wide)) {
            continue;
        }
        ++accepted;
        std::string back;
        ASSERT_TRUE(pathToNarrow(wide.c_str(), back));
        EXPECT_EQ(back, std::string(narrow));
    }
    EXPECT_GT(accepted, 0);
}

TEST(PathConversionTest, RandomUnitsConvertBackOrAreRefused) {
    std::mt19937 random(54321);
    std::uniform_int_distribution<int> length(0, 8);
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<int> unit(1, 0xFFFF);
    std::uniform_int_distribution<int> surrogate(0xD800, 0xDFFF);
    for (int round = 0; round < 20000; ++round) {
        PathString wide;
        const int n = length(random);
        for (int i = 0; i < n; ++i) {
            wide.push_back(
                static_cast<PathChar>(pick(random) == 0 ? unit(random) : surrogate(random)));
        }
        std::string narrow;
        if (!pathToNarrow(wide.c_str(), narrow)) {
            continue;
        }
        PathString back;
        ASSERT_TRUE(narrowToPath(narrow, back));
        EXPECT_EQ(back, wide);
    }
}

}  // namespace
}  // namespace mediainspect
