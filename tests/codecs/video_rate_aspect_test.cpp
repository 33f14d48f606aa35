#include "codecs/video_rate_aspect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace mediainspect {
namespace {

TEST(VideoRateAspectTest, FrameRateTable) {
    struct Case {
        int32_t code;
        double rate;
        int64_t duration;
    };
    const Case cases[] = {
        {0, 0.0, 0},
        {1, 24000.0 / 1001.0, 417083},
        {2, 24.0, 416667},
        {3, 25.0, 400000},
        {4, 30000.0 / 1001.0, 333667},
        {5, 30.0, 333333},
        {6, 50.0, 200000},
        {7, 60000.0 / 1001.0, 166833},
        {8, 60.0, 166667},
        {9, 0.0, 0},
        {-1, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const FrameRateEntry e = frameRateForCode(c.code);
        EXPECT_DOUBLE_EQ(e.frameRate, c.rate);
        EXPECT_EQ(e.frameDuration, c.duration);
        if (c.rate != 0.0) {
            // Rounded to the nearest 100-ns unit.
            EXPECT_LE(std::abs(static_cast<double>(e.frameDuration) - 1e7 / c.rate), 0.5);
        }
    }
}

TEST(VideoRateAspectTest, DisplayAspectCodes) {
    EXPECT_EQ(aspectForCode(1).x, 1);
    EXPECT_EQ(aspectForCode(1).y, 1);
    EXPECT_EQ(aspectForCode(2).x, 4);
    EXPECT_EQ(aspectForCode(2).y, 3);
    EXPECT_EQ(aspectForCode(3).x, 16);
    EXPECT_EQ(aspectForCode(3).y, 9);
    EXPECT_EQ(aspectForCode(4).x, 221);
    EXPECT_EQ(aspectForCode(4).y, 100);
    // Out of range: square.
    EXPECT_EQ(aspectForCode(16).x, 1);
    EXPECT_EQ(aspectForCode(-3).y, 1);
}

double ratioOf(int32_t code) {
    const AspectPair p = aspectForCode(code);
    return static_cast<double>(p.x) / p.y;
}

TEST(VideoRateAspectTest, ThresholdSeparatesPelAndDisplayAspects) {
    for (int32_t code = 0; code < 16; ++code) {
        SCOPED_TRACE(code);
        const AspectPair p = aspectForCode(code);
        ASSERT_GT(p.x, 0);
        ASSERT_GT(p.y, 0);
        if (code >= 2 && code <= 4) {
            EXPECT_GT(ratioOf(code), pelAspectThreshold());
        } else {
            EXPECT_LE(ratioOf(code), pelAspectThreshold());
        }
    }
}

TEST(VideoRateAspectTest, PelAspectsFollowMpeg1Table) {
    // ISO/IEC 11172-2 Table 2-D.3 gives pel height / width; the table stores
    // width : height.  Codes 8 and 12 are tuned for video CDs (see below).
    struct Case {
        int32_t code;
        double heightOverWidth;
        double tolerance;
    };
    const Case cases[] = {
        {5, 0.8055, 1e-4},  {6, 0.8437, 1e-4},  {7, 0.8935, 1e-4},  {8, 0.9157, 0.002},
        {9, 0.9815, 1e-4},  {10, 1.0255, 1e-4}, {11, 1.0695, 1e-4}, {12, 1.0950, 0.006},
        {13, 1.1575, 1e-4}, {14, 1.2015, 1e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_NEAR(1.0 / ratioOf(c.code), c.heightOverWidth, c.tolerance);
    }
}

TEST(VideoRateAspectTest, VideoCdPictures) {
    struct Case {
        int32_t code;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {{8, 352, 288}, {12, 352, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const AspectPair p = aspectForCode(c.code);
        ASSERT_LE(ratioOf(c.code), pelAspectThreshold());
        const int64_t hundredfold = int64_t{p.x} * c.width * 100 / (int64_t{p.y} * c.height);
        EXPECT_EQ(hundredfold, 133);
        int32_t x = p.x;
        int32_t y = p.y;
        reduceAspect(x, y, c.width, c.height);
        EXPECT_EQ(x, 4);
        EXPECT_EQ(y, 3);
    }
}

TEST(VideoRateAspectTest, ReduceAspect) {
    struct Case {
        const char* name;
        int32_t x;
        int32_t y;
        int32_t width;
        int32_t height;
        int32_t expectedX;
        int32_t expectedY;
    };
    const Case cases[] = {
        {"square on 720x576", 1, 1, 720, 576, 720, 576},
        {"square on 640x480", 1, 1, 640, 480, 4, 3},
        {"square on 1920x1080", 1, 1, 1920, 1080, 16, 9},
        {"square on 1280x720", 1, 1, 1280, 720, 16, 9},
        {"square on 512x512", 1, 1, 512, 512, 1, 1},
        {"12:11 on 704x576", 12, 11, 704, 576, 4, 3},
        {"16:11 on 704x576", 16, 11, 704, 576, 16, 9},
        {"10:11 on 352x480", 10, 11, 352, 480, 3520, 5280},
        {"zero size", 1, 1, 0, 0, 1, 1},
        {"zero height", 1, 1, 720, 0, 720, 0},
        {"four-digit pair on a large picture", 10000, 8055, 16383, 16383, 163830000, 131965065},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t x = c.x;
        int32_t y = c.y;
        reduceAspect(x, y, c.width, c.height);
        EXPECT_EQ(x, c.expectedX);
        EXPECT_EQ(y, c.expectedY);
    }
}

TEST(VideoRateAspectTest, SnapFrameRate) {
    struct Case {
        double in;
        double out;
    };
    const Case cases[] = {
        {30000.0 / 1001.0, 29.97},
        {29.96, 29.97},
        {29.98, 29.97},
        {29.9801, 30.0},
        {30.0, 30.0},
        {30.01, 30.0},
        {30.0101, 30.0101},
        {29.9599, 29.9599},
        {24000.0 / 1001.0, 23.976},
        {23.97, 23.976},
        {23.98, 23.976},
        {23.981, 23.981},
        {24.0, 24.0},
        {25.0, 25.0},
        {60000.0 / 1001.0, 59.94},
        {59.93, 59.94},
        {59.95, 59.94},
        {59.9501, 60.0},
        {60.01, 60.0},
        {60.02, 60.02},
        {14.99, 15.0},
        {15.01, 15.0},
        {15.02, 15.02},
        {14.98, 14.98},
        {0.0, 0.0},
        {50.0, 50.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        double rate = c.in;
        EXPECT_TRUE(snapFrameRate(&rate));
        EXPECT_DOUBLE_EQ(rate, c.out);
    }
    EXPECT_FALSE(snapFrameRate(nullptr));
}

}  // namespace
}  // namespace mediainspect
