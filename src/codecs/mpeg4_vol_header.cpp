#include "codecs/mpeg4_vol_header.h"

#include <cstdint>
#include <limits>

#include "common/bit_reader.h"
#include "mpeg/ps_packet.h"

namespace mediainspect {

namespace {

// video_object_layer_start_code 00 00 01 20 .. 00 00 01 2F (ISO/IEC 14496-2
// 6.2.3).
constexpr uint32_t kVolStartCode = 0x00000120;
constexpr uint32_t kVolStartCodeMask = 0xFFFFFFF0;
constexpr uint32_t kAnyStartCode = 0x00000100;
constexpr uint32_t kAnyStartCodeMask = 0xFFFFFF00;
constexpr uint8_t kGroupOfVopCode = 0xB3;
constexpr uint8_t kVopCode = 0xB6;

constexpr int64_t kDefaultBitRate = 2000000;
constexpr uint32_t kDefaultVbv = 16384;
constexpr uint32_t kAspectExtendedPar = 15;
constexpr uint32_t kShapeRectangular = 0;
constexpr uint32_t kShapeGrayscale = 3;
constexpr int32_t kDefaultWidth = 720;
constexpr int32_t kDefaultHeight = 480;
constexpr double kDefaultFrameRate = 29.97;
constexpr int64_t kDefaultFrameDuration = 333667;

// Bits needed to represent resolution - 1 (at least 1), the length of
// fixed_vop_time_increment.
unsigned incrementBits(uint32_t resolution) {
    unsigned bits = 1;
    if (resolution > 1) {
        uint32_t v = resolution - 1;
        bits = 0;
        while (v != 0) {
            ++bits;
            v >>= 1;
        }
    }
    return bits;
}

int32_t clampToInt32(int64_t value) {
    return value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(value);
}

// Offset of the first group_of_vop or vop start code after `from`, or -1
// when none begins before length - 4.
int32_t findFirstVop(const uint8_t* data, uint32_t length, uint32_t from) {
    const uint8_t* cursor = data + from;
    uint32_t remaining = length - from;
    while (findMaskedWord(cursor, remaining, kAnyStartCode, kAnyStartCodeMask)) {
        const auto position = static_cast<uint32_t>(cursor - data);
        if (position >= length - 4) {
            break;
        }
        if (cursor[3] == kGroupOfVopCode || cursor[3] == kVopCode) {
            return static_cast<int32_t>(position);
        }
        ++cursor;
        --remaining;
    }
    return -1;
}

}  // namespace

bool parseMpeg4VolHeader(const uint8_t* data, uint32_t length, VideoSequenceInfo& info) {
    if (data == nullptr || length < 5) {
        return false;
    }
    const uint8_t* cursor = data;
    uint32_t remaining = length;
    if (!findMaskedWord(cursor, remaining, kVolStartCode, kVolStartCodeMask)) {
        return false;
    }
    const auto vol = static_cast<uint32_t>(cursor - data);
    if (vol > length - 5) {
        return false;
    }
    info.headerLength = findFirstVop(data, length, vol + 1);

    // video_object_layer() of ISO/IEC 14496-2 6.2.3, up to the picture size.
    BitReader bits(data + vol + 4, length - vol - 4);
    bits.skip(1);  // random_accessible_vol
    bits.skip(8);  // video_object_type_indication
    uint32_t verid = 0;
    if (bits.flag()) {  // is_object_layer_identifier
        verid = bits.bits(4);
        bits.skip(3);  // video_object_layer_priority
    }
    const uint32_t aspectRatioInfo = bits.bits(4);
    if (aspectRatioInfo == kAspectExtendedPar) {
        bits.skip(8);  // par_width
        bits.skip(8);  // par_height
    }

    int64_t bitRate = kDefaultBitRate;
    uint32_t vbv = kDefaultVbv;
    if (bits.flag()) {      // vol_control_parameters
        bits.skip(2);       // chroma_format
        bits.skip(1);       // low_delay
        if (bits.flag()) {  // vbv_parameters
            const uint32_t firstHalfBitRate = bits.bits(15);
            bits.skip(1);
            const uint32_t latterHalfBitRate = bits.bits(15);
            bits.skip(1);
            const uint32_t firstHalfVbvBufferSize = bits.bits(15);
            bits.skip(1);
            const uint32_t latterHalfVbvBufferSize = bits.bits(3);
            bits.skip(11);  // first_half_vbv_occupancy
            bits.skip(1);
            bits.skip(15);  // latter_half_vbv_occupancy
            bits.skip(1);
            // bit_rate counts units of 400 bit/s; first_half holds its upper
            // 15 bits.  vbv_buffer_size counts units of 16384 bits.
            bitRate = int64_t{firstHalfBitRate} * 13107200 + int64_t{latterHalfBitRate} * 400;
            vbv = (firstHalfVbvBufferSize << 17) | (latterHalfVbvBufferSize << 14);
        }
    }

    const uint32_t shape = bits.bits(2);  // video_object_layer_shape
    if (shape == kShapeGrayscale && verid != 1) {
        bits.skip(4);  // video_object_layer_shape_extension
    }
    bits.skip(1);                               // marker_bit
    const uint32_t resolution = bits.bits(16);  // vop_time_increment_resolution
    bits.skip(1);                               // marker_bit

    double frameRate = 0.0;
    if (bits.flag()) {  // fixed_vop_rate
        const uint32_t increment = bits.bits(incrementBits(resolution));
        if (increment != 0) {
            frameRate = static_cast<double>(resolution) / increment;
        }
    }

    int32_t width = kDefaultWidth;
    int32_t height = kDefaultHeight;
    if (shape == kShapeRectangular) {
        bits.skip(1);
        width = static_cast<int32_t>(bits.bits(13));
        bits.skip(1);
        height = static_cast<int32_t>(bits.bits(13));
        bits.skip(1);
    }
    // A layer cut short by the end of the buffer gives no picture facts.
    if (bits.failed()) {
        return false;
    }

    info.frameRate = frameRate != 0.0 ? frameRate : kDefaultFrameRate;
    info.frameRateAssumed = frameRate != 0.0 ? 0 : 1;
    switch (aspectRatioInfo) {
        case 1:
            info.aspectX = 1;
            info.aspectY = 1;
            break;
        case 2:
        case 3:
            info.aspectX = 4;
            info.aspectY = 3;
            break;
        case 4:
        case 5:
            info.aspectX = 16;
            info.aspectY = 9;
            break;
        default:
            break;
    }
    info.vbvBufferBytes = clampToInt32(vbv);
    info.bitRate = clampToInt32(bitRate);
    info.profile = 2;
    info.level = 1;
    info.width = width;
    info.height = height;
    const int64_t duration = info.frameRate != 0.0
                                 ? static_cast<int64_t>(10000000.0 / info.frameRate)
                                 : kDefaultFrameDuration;
    info.frameDuration = duration;
    info.ticksPerFrame = clampToInt32(duration);
    return true;
}

}  // namespace mediainspect
