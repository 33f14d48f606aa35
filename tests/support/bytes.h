// Byte-vector helpers shared by the tests: the Bytes alias, appending and
// joining pieces, start codes, and exact-size heap copies that let
// AddressSanitizer catch any read past the end of an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace mediainspect::test {

using Bytes = std::vector<uint8_t>;

inline void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        append(out, part);
    }
    return out;
}

// `count` bytes that differ from their neighbours and repeat only after
// 64 KiB, for tests that check which bytes a reader delivered.
inline Bytes numberedBytes(uint32_t count) {
    Bytes bytes(count);
    for (uint32_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 13 + i / 251);
    }
    return bytes;
}

// 00 00 01 and the code byte.
inline Bytes startCode(uint8_t code) {
    return {0x00, 0x00, 0x01, code};
}

// A heap copy of exactly the n bytes at data: ASan reports any read past its
// end.
inline std::unique_ptr<uint8_t[]> exactCopy(const uint8_t* data, size_t n) {
    auto copy = std::make_unique<uint8_t[]>(n);
    if (n != 0) {
        std::memcpy(copy.get(), data, n);
    }
    return copy;
}

inline std::unique_ptr<uint8_t[]> exactCopy(const Bytes& bytes) {
    return exactCopy(bytes.data(), bytes.size());
}

inline uint32_t size32(const Bytes& bytes) {
    return static_cast<uint32_t>(bytes.size());
}

}  // namespace mediainspect::test
