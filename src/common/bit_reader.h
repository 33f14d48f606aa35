// Bounds-checked most-significant-bit-first reader over a byte span.
//
// A read past the end returns 0 (or the bits that were there, shifted as if
// the missing bits were 0) and marks the reader failed; the failure is
// sticky.  ue()/se() are the Exp-Golomb codes of video coding standards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mediainspect {

class BitReader {
public:
    BitReader() = default;
    explicit BitReader(std::span<const uint8_t> data) : data_(data) {}
    BitReader(const uint8_t* data, size_t size) : data_(data, data == nullptr ? 0 : size) {}

    [[nodiscard]] bool ok() const { return !failed_; }
    [[nodiscard]] bool failed() const { return failed_; }
    [[nodiscard]] size_t bitPosition() const { return bitPos_; }
    [[nodiscard]] size_t bitsLeft() const { return data_.size() * 8 - bitPos_; }
    [[nodiscard]] bool byteAligned() const { return (bitPos_ & 7) == 0; }

    // Reads n bits (0..32), most significant first.
    uint32_t bits(unsigned n) {
        if (n == 0) {
            return 0;
        }
        if (n > 32 || n > bitsLeft()) {
            failed_ = true;
            bitPos_ = data_.size() * 8;
            return 0;
        }
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            const size_t byte = bitPos_ >> 3;
            const unsigned shift = 7 - static_cast<unsigned>(bitPos_ & 7);
            v = (v << 1) | ((data_[byte] >> shift) & 1U);
            ++bitPos_;
        }
        return v;
    }

    bool flag() { return bits(1) != 0; }

    uint32_t peekBits(unsigned n) {
        const size_t savedPos = bitPos_;
        const bool savedFailed = failed_;
        const uint32_t v = bits(n);
        bitPos_ = savedPos;
        failed_ = savedFailed;
        return v;
    }

    bool skip(size_t n) {
        if (n > bitsLeft()) {
            failed_ = true;
            bitPos_ = data_.size() * 8;
            return false;
        }
        bitPos_ += n;
        return true;
    }

    void alignToByte() {
        bitPos_ = (bitPos_ + 7) & ~static_cast<size_t>(7);
        if (bitPos_ > data_.size() * 8) {
            bitPos_ = data_.size() * 8;
        }
    }

    // Unsigned Exp-Golomb.  More than 32 leading zeros give 0.
    uint32_t ue() {
        unsigned zeros = 0;
        while (true) {
            if (bitsLeft() == 0) {
                failed_ = true;
                return 0;
            }
            if (bits(1) != 0) {
                break;
            }
            ++zeros;
            if (zeros > 32) {
                return 0;
            }
        }
        if (zeros == 0) {
            return 0;
        }
        const uint64_t value = (uint64_t{1} << zeros) - 1 + bits(zeros);
        return static_cast<uint32_t>(value);
    }

    // Signed Exp-Golomb: k maps to (k+1)/2 for odd k, -(k/2) for even k.
    int32_t se() {
        const uint32_t k = ue();
        if ((k & 1U) != 0) {
            return static_cast<int32_t>((k / 2) + 1);
        }
        return -static_cast<int32_t>(k / 2);
    }

private:
    std::span<const uint8_t> data_;
    size_t bitPos_ = 0;
    bool failed_ = false;
};

}  // namespace mediainspect
