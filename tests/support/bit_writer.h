// A most-significant-bit-first writer for building headers field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace mediainspect::test {

class BitWriter {
public:
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ % 8 == 0) {
                bytes_.push_back(0);
            }
            if (((value >> i) & 1U) != 0) {
                bytes_.back() |= static_cast<uint8_t>(0x80U >> (used_ % 8));
            }
            ++used_;
        }
    }
    // ue(v): leading zeros, then value + 1 in binary.
    void ue(uint32_t value) {
        const uint64_t v = uint64_t{value} + 1;
        int length = 0;
        while ((v >> length) > 1) {
            ++length;
        }
        put(0, length);
        put(static_cast<uint32_t>(v), length + 1);
    }
    void bytes(const std::vector<uint8_t>& more) {
        for (const uint8_t b : more) {
            put(b, 8);
        }
    }
    // The bytes written, the last one padded with zero bits.
    [[nodiscard]] std::vector<uint8_t> finish() const { return bytes_; }
    // The bytes written, padded with zero bytes (or cut) to `size`.
    std::vector<uint8_t> take(size_t size) {
        bytes_.resize(size, 0);
        return std::move(bytes_);
    }

private:
    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
};

}  // namespace mediainspect::test
