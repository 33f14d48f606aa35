// Helpers shared by the fuzz targets: exact-size heap copies, so that
// AddressSanitizer reports any read one byte past the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace mediainspect::fuzz {

// A heap block of exactly `size` bytes holding data[0, size).  A zero size
// still allocates one byte so that the pointer is valid and not null; the
// caller passes length 0 with it.
class ExactCopy {
public:
    ExactCopy(const uint8_t* data, size_t size)
        : bytes_(new uint8_t[size == 0 ? 1 : size]), size_(size) {
        if (size != 0) {
            std::memcpy(bytes_.get(), data, size);
        }
    }
    [[nodiscard]] uint8_t* data() const { return bytes_.get(); }
    [[nodiscard]] uint32_t size() const { return static_cast<uint32_t>(size_); }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_;
};

// Crash on purpose when a result leaves its documented range, so that the
// fuzzer reports it like a memory error.
inline void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace mediainspect::fuzz
