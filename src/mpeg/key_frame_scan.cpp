#include "mpeg/key_frame_scan.h"

namespace mediainspect {

namespace {

constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kGroupStartCode = 0xB8;
constexpr uint8_t kIntraPicture = 1;

}  // namespace

bool KeyFrameScan::feed(const uint8_t* payload, uint32_t length) {
    if (payload == nullptr) {
        return false;
    }
    bool keyFrame = false;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = payload[i];
        if (pictureBytesLeft_ > 0 && --pictureBytesLeft_ == 0) {
            // ISO/IEC 13818-2, 6.2.3: temporal_reference (10 bits), then
            // picture_coding_type (3 bits).
            if (((byte >> 3) & 7) == kIntraPicture && !groupOpen_) {
                keyFrame = true;
            }
            groupOpen_ = false;
        }
        window_ = (window_ << 8) | byte;
        if ((window_ >> 8) != 0x000001) {
            continue;
        }
        if (byte == kGroupStartCode) {
            if (!groupOpen_) {
                keyFrame = true;
            }
            groupOpen_ = true;
        } else if (byte == kPictureStartCode) {
            pictureBytesLeft_ = 2;
        }
    }
    return keyFrame;
}

}  // namespace mediainspect
