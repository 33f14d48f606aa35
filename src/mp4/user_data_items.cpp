// Readers of the user-data items of camera files.
#include "mp4/user_data_items.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "common/byte_reader.h"
#include "mp4/box_parsing.h"
#include "mp4/camera_identification.h"

namespace mediainspect {

namespace {

// "TAGS" items shorter than this carry no identification block.
constexpr size_t kMinTagsBoxBytes = 279;
// Where the little-endian values of an identified "TAGS" item start.
constexpr size_t kTagsValuesOffset = 235;
constexpr size_t kTagsTextBytes = 24;
constexpr size_t kMinThumbnailBoxBytes = 20;
// A JPEG start-of-image marker and a define-quantisation-table marker,
// written over the first bytes of every thumbnail.
constexpr std::array<uint8_t, 4> kJpegStart{0xFF, 0xD8, 0xFF, 0xDB};

// A new item record of type T with its head read from `box`, and `payload`
// over the bytes behind the header.
template <typename T>
T* openItem(std::span<const uint8_t> box, ByteReader& payload) {
    auto* item = new (std::nothrow) T;
    if (item == nullptr) {
        return nullptr;
    }
    // The returned record belongs to the caller, so a failure from here on must delete it. The
    // header length also decides where the payload starts, so it has to be known before the
    // payload reader is set.
    const size_t header = readBoxHeader(*item, box);
    if (header == 0) {
        delete item;
        return nullptr;
    }
    payload = ByteReader(box.subspan(header));
    return item;
}

// Lets the readers fetch their fields without testing each one: a read past the end shows in
// payload.ok(), checked once here. The partly filled record is then replaced by a plain head, so
// no caller sees half-decoded values.
Box* keepOrHeadOnly(Box* item, const ByteReader& payload, std::span<const uint8_t> box) {
    if (item == nullptr || payload.ok()) {
        return item;
    }
    delete item;
    return readHeaderOnlyBox(box);
}

// Copies only a span of exactly N bytes. After a short read the target keeps its zero
// initialisation, and the memcpy cannot run past the source.
template <size_t N>
void copyBytes(std::span<const uint8_t> from, std::array<uint8_t, N>& to) {
    if (from.size() == N) {
        std::memcpy(to.data(), from.data(), N);
    }
}

// A copy of `picture` with its first bytes set to the JPEG markers; null
// when it cannot be allocated.
std::unique_ptr<uint8_t[]> copyThumbnail(std::span<const uint8_t> picture) {
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[picture.size()]);
    if (copy && !picture.empty()) {
        std::memcpy(copy.get(), picture.data(), picture.size());
        // The markers replace the picture's first bytes whatever they were. The minimum keeps a
        // picture under four bytes from being overrun: two bytes receive only FF D8.
        std::memcpy(copy.get(), kJpegStart.data(), std::min(picture.size(), kJpegStart.size()));
    }
    return copy;
}

// The caller must ensure that four bytes exist at offset. The bytes 10 00 02 00 give 0x00020010.
// Widening before the shift keeps a high top byte out of the sign bit of int.
uint32_t loadLE32(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// The first `count` bytes of `bytes` up to a NUL, as a text.
std::string_view textUpToNul(std::span<const uint8_t> bytes) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    const void* nul = std::memchr(begin, 0, bytes.size());
    const size_t length =
        nul == nullptr ? bytes.size() : static_cast<size_t>(static_cast<const char*>(nul) - begin);
    // The view borrows the box's bytes and is valid only as long as they are. Without a NUL it
    // spans the whole input.
    return {begin, length};
}

}  // namespace

Box* readInfoItem(std::span<const uint8_t> box) {
    ByteReader payload;
    auto* item = openItem<InfoItem>(box, payload);
    if (item == nullptr) {
        return nullptr;
    }
    // Each turn passes over one word and reads the next, giving offsets 4, 12 and 20; the pair
    // after the loop reaches 28. The payload must therefore hold 32 bytes.
    for (uint32_t& value : item->values) {
        payload.skip(4);
        value = payload.u32();
    }
    payload.skip(4);
    item->pictureShape = payload.u32();
    return keepOrHeadOnly(item, payload, box);
}

Box* readOlympusItem(std::span<const uint8_t> box) {
    ByteReader payload;
    auto* item = openItem<OlympusItem>(box, payload);
    if (item == nullptr) {
        return nullptr;
    }
    // Reads advance the payload, so their order fixes the offsets: 14 bytes, then 24, for 38 in
    // total. They stay raw bytes and are not converted to host order.
    copyBytes(payload.bytes(item->words.size()), item->words);
    copyBytes(payload.bytes(item->identification.size()), item->identification);
    return keepOrHeadOnly(item, payload, box);
}

// Needs 4 + 48 + 1 = 53 payload bytes; with fewer, the result is a head-only box.
Box* readCameraInfoItem(std::span<const uint8_t> box) {
    ByteReader payload;
    auto* item = openItem<CameraInfoItem>(box, payload);
    if (item == nullptr) {
        return nullptr;
    }
    item->value = payload.u32();
    copyBytes(payload.bytes(item->text.size()), item->text);
    item->lastByte = payload.u8();
    return keepOrHeadOnly(item, payload, box);
}

Box* readCameraFormatItem(std::span<const uint8_t> box) {
    ByteReader payload;
    auto* item = openItem<CameraFormatItem>(box, payload);
    if (item == nullptr) {
        return nullptr;
    }
    // The leading word is converted from big-endian, while the 14 bytes after it are copied as
    // they stand.
    item->value = payload.u32();
    copyBytes(payload.bytes(item->words.size()), item->words);
    return keepOrHeadOnly(item, payload, box);
}

Box* readThumbnailItem(std::span<const uint8_t> box) {
    if (box.size() < kMinThumbnailBoxBytes) {
        return nullptr;
    }
    ByteReader payload;
    auto* item = openItem<ThumbnailItem>(box, payload);
    if (item == nullptr) {
        return nullptr;
    }
    const uint32_t length = payload.u32();
    const std::span<const uint8_t> picture = payload.bytes(length);
    // The size test at the top keeps this subtraction from wrapping. A 120-byte box accepts a
    // length of up to 100; a larger one discards the item altogether instead of leaving a head.
    if (box.size() - kMinThumbnailBoxBytes < length || !payload.ok()) {
        delete item;
        return nullptr;
    }
    item->thumbnailLength = length;
    item->thumbnail = copyThumbnail(picture);
    return item;
}

// Unlike the other readers, this one gives partial results: once the record is open, a failed
// check returns it with what was filled so far, and identified tells whether the values mean
// anything.
Box* readTagsItem(std::span<const uint8_t> box) {
    if (box.size() < kMinTagsBoxBytes) {
        return nullptr;
    }
    ByteReader payload;
    auto* item = openItem<TagsItem>(box, payload);
    if (item == nullptr) {
        return nullptr;
    }
    const std::span<const uint8_t> bytes = payload.bytes(payload.remaining());
    // The five 32-bit values from offset 235 end at 255. This check covers the unchecked loads
    // below as well as the 24 text bytes.
    if (bytes.size() < kTagsValuesOffset + 20) {
        return item;
    }
    const std::string expected = tagsIdentificationText();
    // An empty expected text must not count as a match, since an item beginning with NUL would
    // equal it.
    if (expected.empty() || textUpToNul(bytes.first(kTagsTextBytes)) != expected) {
        return item;
    }
    item->identified = true;
    // Fills the values from offsets 235, 239 and 243; the length and offset words follow at 247
    // and 251.
    for (size_t i = 0; i < item->values.size(); ++i) {
        item->values[i] = loadLE32(bytes, kTagsValuesOffset + 4 * i);
    }
    const uint32_t length = loadLE32(bytes, kTagsValuesOffset + 12);
    const uint32_t offset = loadLE32(bytes, kTagsValuesOffset + 16);
    // Stored before the range test, so the offset stays visible even when the thumbnail is
    // rejected.
    item->thumbnailOffset = offset;
    // The thumbnail must lie inside the box; otherwise there is none.
    const uint64_t start = uint64_t{kTagsValuesOffset} + offset;
    // The sum is 64-bit, so large 32-bit fields cannot wrap past the test. With offset 20 the
    // picture starts at 255, and a 1000-byte payload allows at most 745 bytes.
    if (length == 0 || start + length > bytes.size()) {
        return item;
    }
    item->thumbnailLength = length;
    item->thumbnail = copyThumbnail(bytes.subspan(static_cast<size_t>(start), length));
    return item;
}

}  // namespace mediainspect
