// Start-code tests of the MPEG syntaxes (ISO/IEC 11172, 13818, 14496-2): a
// start code is the prefix 00 00 01 followed by one code byte.  These are
// hot-scan helpers: the caller guarantees that 3 (prefix) or 4 (whole start
// code) bytes lie at `p`.
#pragma once

#include <cstdint>
#include <cstring>

namespace mediainspect {

// The three bytes at p are 00 00 01.
inline bool hasStartCodePrefix(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// The four bytes at p are 00 00 01 `code`.
inline bool isStartCode(const uint8_t* p, uint8_t code) {
    return hasStartCodePrefix(p) && p[3] == code;
}

// The position of the first 00 00 01 at or after `from` whose three bytes
// lie inside the `length` bytes at data; length when there is none.  memchr
// finds the 01 of a prefix, then the two bytes before it are tested.
inline uint32_t findStartCodePrefixFrom(const uint8_t* data, uint32_t length, uint32_t from) {
    uint32_t i = from;
    while (length >= 3 && i <= length - 3) {
        const auto* hit =
            static_cast<const uint8_t*>(std::memchr(data + i + 2, 0x01, length - i - 2));
        if (hit == nullptr) {
            break;
        }
        const auto at = static_cast<uint32_t>(hit - data) - 2;  // in [i, length - 3]
        if (data[at] == 0 && data[at + 1] == 0) {
            return at;
        }
        i = at + 1;
    }
    return length;
}

}  // namespace mediainspect
