// User-data items of camera files: "INFO", "OLYM", 0xA9 "inf", 0xA9 "fmt",
// "thmb" and "TAGS".  Offsets below count from the end of the box header.
// Each reader receives exactly the bytes of its box; an item too short for
// its fixed fields is kept as a plain Box (head only), except "thmb" and
// "TAGS", which are not created at all when they break their size rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "mp4/box.h"

namespace mediainspect {

// Codes whose first byte is 0xA9.
inline constexpr uint32_t kCameraInfoType = 0xA9696E66;    // 0xA9 "inf"
inline constexpr uint32_t kCameraFormatType = 0xA9666D74;  // 0xA9 "fmt"

// "INFO": four big-endian words at 4, 12, 20 and 28; the last is the
// picture-shape code (1: 4:3, 2: 16:9).
struct InfoItem : Box {
    std::array<uint32_t, 3> values{};
    uint32_t pictureShape = 0;
};

// "OLYM": three words at 0, 4, 8 and a 16-bit word at 12 in file byte
// order; the 24 bytes at 14 hold the camera identification text.
struct OlympusItem : Box {
    std::array<uint8_t, 14> words{};
    std::array<uint8_t, 24> identification{};
};

// 0xA9 "inf": a big-endian word at 0, 48 bytes at 4 (identification text
// first), the byte at 52.
struct CameraInfoItem : Box {
    uint32_t value = 0;
    std::array<uint8_t, 48> text{};
    uint8_t lastByte = 0;
};

// 0xA9 "fmt": a big-endian word at 0; three words at 4, 8, 12 and a 16-bit
// word at 16 in file byte order.
struct CameraFormatItem : Box {
    uint32_t value = 0;
    std::array<uint8_t, 14> words{};
};

// "thmb": a JPEG thumbnail, its first four bytes set to FF D8 FF DB.
struct ThumbnailItem : Box {
    uint32_t thumbnailLength = 0;
    // Null when the copy could not be allocated (the length stays as read).
    std::unique_ptr<uint8_t[]> thumbnail;
};

// "TAGS".  identified: its first 24 bytes, as a NUL-terminated text, equal
// the stored "TAGS" identification text.  Only then are the values and the
// thumbnail read.
struct TagsItem : Box {
    bool identified = false;
    std::array<uint32_t, 3> values{};
    // The thumbnail's offset counts from offset 235; length 0 and no bytes
    // when the thumbnail does not lie inside the box.
    uint32_t thumbnailOffset = 0;
    uint32_t thumbnailLength = 0;
    std::unique_ptr<uint8_t[]> thumbnail;
};

Box* readInfoItem(std::span<const uint8_t> box);
Box* readOlympusItem(std::span<const uint8_t> box);
Box* readCameraInfoItem(std::span<const uint8_t> box);
Box* readCameraFormatItem(std::span<const uint8_t> box);
// Null for a box under 20 bytes or whose length exceeds its size - 20.
Box* readThumbnailItem(std::span<const uint8_t> box);
// Null for a box under 279 bytes.
Box* readTagsItem(std::span<const uint8_t> box);

}  // namespace mediainspect
