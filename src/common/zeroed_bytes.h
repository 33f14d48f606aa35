// Zero-filled byte buffers that cost nothing for the bytes never touched:
// taken with calloc, which hands out memory fresh from the system (already
// zero) without writing it, so a large work buffer of which an operation
// uses the first few kilobytes neither clears nor maps the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace mediainspect {

struct FreeBytes {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};

using ZeroedBytes = std::unique_ptr<uint8_t[], FreeBytes>;

// `count` zero bytes; null when memory is short or count is 0.
inline ZeroedBytes allocateZeroedBytes(size_t count) {
    if (count == 0) {
        return ZeroedBytes();
    }
    return ZeroedBytes(static_cast<uint8_t*>(std::calloc(count, 1)));
}

}  // namespace mediainspect
