// Start-code tests of the MPEG syntaxes (ISO/IEC 11172, 13818, 14496-2): a
// start code is the prefix 00 00 01 followed by one code byte.  These are
// hot-scan helpers: the caller guarantees that 3 (prefix) or 4 (whole start
// code) bytes lie at `p`.
#pragma once

#include <cstdint>

namespace mediainspect {

// The three bytes at p are 00 00 01.
inline bool hasStartCodePrefix(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// The four bytes at p are 00 00 01 `code`.
inline bool isStartCode(const uint8_t* p, uint8_t code) {
    return hasStartCodePrefix(p) && p[3] == code;
}

}  // namespace mediainspect
