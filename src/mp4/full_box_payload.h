// Shared by the readers of the sample-table and fragment boxes: the head of
// a full box and a reader over its payload, and entry arrays allocated
// without throwing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

#include "common/byte_reader.h"
#include "mp4/box.h"

namespace mediainspect {

// Decodes the box head at the start of `box` (32- or 64-bit size, type,
// version/flags word) into `record` and points `payload` at the bytes after
// it, never past the box's stated size or the bytes given.  False when the
// head does not fit.
inline bool openFullBox(Box& record, std::span<const uint8_t> box, ByteReader& payload) {
    ByteReader reader(box);
    const uint32_t size = reader.u32();
    const uint32_t type = reader.u32();
    uint64_t length = box.size();
    uint64_t largeSize = 0;
    if (size == 1) {
        largeSize = reader.u64();
        if (largeSize < 16) {
            return false;
        }
        length = std::min<uint64_t>(length, largeSize);
    } else if (size != 0) {
        if (size < 8) {
            return false;
        }
        length = std::min<uint64_t>(length, size);
    }
    const uint32_t word = reader.u32();
    if (!reader.ok() || reader.position() > length) {
        return false;
    }
    record.boxSize = size == 0 ? static_cast<uint32_t>(box.size()) : size;
    record.boxType = type;
    record.largeSize = largeSize;
    record.version = static_cast<uint8_t>(word >> 24);
    record.flags = word;
    payload = ByteReader(box.subspan(reader.position(), length - reader.position()));
    return true;
}

// An array of `count` entries, or null when it cannot be allocated.
template <typename T>
std::unique_ptr<T[]> allocateEntries(uint32_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

}  // namespace mediainspect
