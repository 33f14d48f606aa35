// Frame-rate and aspect-ratio tables of MPEG video and the two helpers that
// every video reader shares.
#pragma once

#include <cstdint>

namespace mediainspect {

struct FrameRateEntry {
    double frameRate;
    int64_t frameDuration;  // 100-ns units, rounded to the nearest unit
};

struct AspectPair {
    int32_t x;
    int32_t y;
};

// frame_rate_code 1..8; code 0 and codes above 8 give {0, 0}.
FrameRateEntry frameRateForCode(int32_t frameRateCode);
// aspect_ratio_information 0..15.
AspectPair aspectForCode(int32_t aspectCode);
// The largest x/y of an aspect-table pair that is read as a pel aspect (not a
// display aspect) by the MPEG-1 reader.
double pelAspectThreshold();

// Display aspect from a pel aspect x:y and the picture size, reduced to 4:3,
// 16:9 or 1:1 where it is one of those.
void reduceAspect(int32_t& x, int32_t& y, int32_t width, int32_t height);
// Snaps a rate near 29.97, 30, 23.976, 59.94, 60 or 15 to the exact value.
bool snapFrameRate(double* rate);

}  // namespace mediainspect
