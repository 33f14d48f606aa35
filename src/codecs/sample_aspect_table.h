// The sample aspect ratios that aspect_ratio_idc 0 (unspecified) to 16 name
// in the video usability information of H.264 and H.265 (the two standards
// share the table); 255 signals an explicit ratio instead.
#pragma once

#include <cstdint>

namespace mediainspect {

inline constexpr int32_t kSampleAspectCodes = 17;
inline constexpr int32_t kSampleAspectTable[kSampleAspectCodes][2] = {
    {0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11},  {40, 33}, {24, 11}, {20, 11}, {32, 11},
    {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1},
};

}  // namespace mediainspect
