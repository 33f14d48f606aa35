// UTF-16 <-> UTF-8 path conversion (RFC 3629, The Unicode Standard clause 3.9).
#include "platform/path_conversion.h"

#include <cstdint>

namespace mediainspect {

namespace {

constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kSurrogateLast = 0xDFFF;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

bool isHighSurrogate(uint32_t unit) {
    return unit >= kHighSurrogateFirst && unit < kLowSurrogateFirst;
}
bool isLowSurrogate(uint32_t unit) {
    return unit >= kLowSurrogateFirst && unit <= kSurrogateLast;
}

void appendUtf8(uint32_t codePoint, std::string& out) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

void appendUtf16(uint32_t codePoint, PathString& out) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<PathChar>(codePoint));
        return;
    }
    const uint32_t offset = codePoint - 0x10000;
    out.push_back(static_cast<PathChar>(kHighSurrogateFirst + (offset >> 10)));
    out.push_back(static_cast<PathChar>(kLowSurrogateFirst + (offset & 0x3FF)));
}

bool isContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

bool pathToNarrow(const PathChar* path, std::string& out) {
    out.clear();
    if (path == nullptr) {
        return false;
    }
    const size_t length = pathLength(path);
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const uint32_t unit = static_cast<uint16_t>(path[i]);
        uint32_t codePoint = unit;
        if (isHighSurrogate(unit)) {
            // The terminator is not a low surrogate, so i + 1 stays in bounds.
            const uint32_t next = static_cast<uint16_t>(path[i + 1]);
            if (!isLowSurrogate(next)) {
                out.clear();
                return false;
            }
            codePoint =
                0x10000 + ((unit - kHighSurrogateFirst) << 10) + (next - kLowSurrogateFirst);
            ++i;
        } else if (isLowSurrogate(unit)) {
            out.clear();
            return false;
        }
        appendUtf8(codePoint, out);
    }
    return true;
}

bool narrowToPath(std::string_view narrow, PathString& out) {
    out.clear();
    out.reserve(narrow.size());
    const size_t size = narrow.size();
    size_t i = 0;
    while (i < size) {
        const auto lead = static_cast<uint8_t>(narrow[i]);
        size_t length = 0;
        uint32_t codePoint = 0;
        uint32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1FU;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0FU;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07U;
            minimum = 0x10000;
        } else {
            out.clear();  // a stray continuation byte or 0xF8..0xFF
            return false;
        }
        if (length > size - i) {
            out.clear();
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<uint8_t>(narrow[i + k]);
            if (!isContinuation(byte)) {
                out.clear();
                return false;
            }
            codePoint = (codePoint << 6) | (byte & 0x3FU);
        }
        const bool overlong = codePoint < minimum;
        const bool surrogate = codePoint >= kHighSurrogateFirst && codePoint <= kSurrogateLast;
        if (overlong || surrogate || codePoint > kMaxCodePoint || codePoint == 0) {
            out.clear();
            return false;
        }
        appendUtf16(codePoint, out);
        i += length;
    }
    return true;
}

}  // namespace mediainspect
