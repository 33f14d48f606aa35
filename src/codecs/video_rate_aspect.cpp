#include "codecs/video_rate_aspect.h"

#include <array>
#include <cstddef>

namespace mediainspect {

namespace {

// frame_rate_code 1..8 of ISO/IEC 13818-2 Table 6-4 (the same eight rates as
// ISO/IEC 11172-2 picture_rate).  The durations are 10^7 / rate rounded to
// the nearest 100-ns unit.
constexpr std::array<FrameRateEntry, 9> kFrameRates{{
    {0.0, 0},
    {24000.0 / 1001.0, 417083},
    {24.0, 416667},
    {25.0, 400000},
    {30000.0 / 1001.0, 333667},
    {30.0, 333333},
    {50.0, 200000},
    {60000.0 / 1001.0, 166833},
    {60.0, 166667},
}};

// One table for aspect_ratio_information (ISO/IEC 13818-2 Table 6-3) and the
// MPEG-1 pel_aspect_ratio (ISO/IEC 11172-2 Table 2-D.3), indexed by the
// 4-bit code.
//
// Codes 1 to 4 are the MPEG-2 values: 1 square samples, 2 a 4:3 display, 3 a
// 16:9 display, 4 a 2.21:1 display.  Codes 5 to 14 are MPEG-2 reserved values
// and carry the MPEG-1 pel aspect ratios, stored as pel width : pel height
// (the standard lists height / width), so that x * width : y * height is the
// display aspect of the picture.  The MPEG-1 reader tells the two kinds apart
// by the ratio x / y: every pel aspect lies at or below pelAspectThreshold(),
// every display aspect (4:3 and up) above it.
//
// The two pel aspects that video CDs carry are not taken literally: code 8
// (0.9157, CCIR 601 625-line) is stored as 12:11 (height / width 0.9167) and
// code 12 (1.0950, CCIR 601 525-line) as 10:11 (1.1000).  The pairs were
// chosen so that x * width * 100 / (y * height) is exactly 133 on the
// 352x288 and 352x240 pictures of a video CD (384x288 and 320x240 in square
// pixels, the ITU-R BT.601 sampling aspects of a 4:3 picture), which
// reduceAspect turns into 4:3.  The four-digit values would land on 133.47
// and 133.94, the second one close to the edge.  Small pairs also keep
// x * width well inside 32 bits.  Codes 0 (forbidden) and 15 (reserved) read
// as square so that no caller divides by zero.
constexpr std::array<AspectPair, 16> kAspects{{
    {1, 1},          // 0: forbidden
    {1, 1},          // 1: square samples
    {4, 3},          // 2: 4:3 display
    {16, 9},         // 3: 16:9 display
    {221, 100},      // 4: 2.21:1 display
    {10000, 8055},   // 5: pel 0.8055
    {10000, 8437},   // 6: pel 0.8437, 16:9 525-line
    {10000, 8935},   // 7: pel 0.8935
    {12, 11},        // 8: pel 0.9157, CCIR 601 625-line
    {10000, 9815},   // 9: pel 0.9815
    {10000, 10255},  // 10: pel 1.0255
    {10000, 10695},  // 11: pel 1.0695
    {10, 11},        // 12: pel 1.0950, CCIR 601 525-line
    {10000, 11575},  // 13: pel 1.1575
    {10000, 12015},  // 14: pel 1.2015
    {1, 1},          // 15: reserved
}};

// Between the largest pel aspect (code 5, 1.2415) and the smallest display
// aspect (code 2, 1.3333).
constexpr double kPelAspectThreshold = 1.3;

struct SnapRange {
    double low;
    bool lowInclusive;
    double high;
    double target;
};

// Tested in this order; each range contains its target and none overlaps
// another:
//   29.97   [29.96, 29.98]
//   30      (29.98, 30.01]   begins just above the 29.97 range
//   23.976  [23.97, 23.98]
//   59.94   [59.93, 59.95]
//   60      (59.95, 60.01]   begins just above the 59.94 range
//   15      [14.99, 15.01]
constexpr std::array<SnapRange, 6> kSnapRanges{{
    {29.96, true, 29.98, 29.97},
    {29.98, false, 30.01, 30.0},
    {23.97, true, 23.98, 23.976},
    {59.93, true, 59.95, 59.94},
    {59.95, false, 60.01, 60.0},
    {14.99, true, 15.01, 15.0},
}};

}  // namespace

FrameRateEntry frameRateForCode(int32_t frameRateCode) {
    if (frameRateCode < 1 || frameRateCode > 8) {
        return {0.0, 0};
    }
    return kFrameRates[static_cast<size_t>(frameRateCode)];
}

AspectPair aspectForCode(int32_t aspectCode) {
    if (aspectCode < 0 || aspectCode > 15) {
        return {1, 1};
    }
    return kAspects[static_cast<size_t>(aspectCode)];
}

double pelAspectThreshold() {
    return kPelAspectThreshold;
}

void reduceAspect(int32_t& x, int32_t& y, int32_t width, int32_t height) {
    // a = x * width and b = y * height are 32-bit results; the products and
    // the hundredfold ratio are formed in 64 bits so that a large pair on a
    // large picture cannot overflow.
    const auto a = static_cast<int32_t>(int64_t{x} * width);
    const auto b = static_cast<int32_t>(int64_t{y} * height);
    const int64_t hundredfold = b != 0 ? int64_t{a} * 100 / b : -1;
    if (hundredfold == 133) {
        x = 4;
        y = 3;
    } else if (hundredfold == 177) {
        x = 16;
        y = 9;
    } else if (a == b) {
        x = 1;
        y = 1;
    } else {
        x = a;
        y = b;
    }
}

bool snapFrameRate(double* rate) {
    if (rate == nullptr) {
        return false;
    }
    const double r = *rate;
    for (const SnapRange& range : kSnapRanges) {
        const bool aboveLow = range.lowInclusive ? r >= range.low : r > range.low;
        if (aboveLow && r <= range.high) {
            *rate = range.target;
            break;
        }
    }
    return true;
}

}  // namespace mediainspect
