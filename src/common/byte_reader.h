// Bounds-checked big-endian reader over a byte span.
//
// Every read that would pass the end returns 0 and marks the reader failed;
// the failure is sticky, so a parser reads a whole structure and checks
// ok() once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mediainspect {

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
    ByteReader(const uint8_t* data, size_t size) : data_(data, data == nullptr ? 0 : size) {}

    [[nodiscard]] bool ok() const { return !failed_; }
    [[nodiscard]] bool failed() const { return failed_; }
    [[nodiscard]] size_t position() const { return pos_; }
    [[nodiscard]] size_t size() const { return data_.size(); }
    [[nodiscard]] size_t remaining() const { return data_.size() - pos_; }
    [[nodiscard]] const uint8_t* current() const { return data_.data() + pos_; }

    uint8_t u8() { return static_cast<uint8_t>(readBE(1)); }
    uint16_t u16() { return static_cast<uint16_t>(readBE(2)); }
    uint32_t u24() { return static_cast<uint32_t>(readBE(3)); }
    uint32_t u32() { return static_cast<uint32_t>(readBE(4)); }
    uint64_t u64() { return readBE(8); }

    // Byte at an offset from the current position, without moving.
    [[nodiscard]] uint8_t peek(size_t offset = 0) {
        if (offset >= remaining()) {
            failed_ = true;
            return 0;
        }
        return data_[pos_ + offset];
    }

    bool skip(size_t n) {
        if (n > remaining()) {
            pos_ = data_.size();
            failed_ = true;
            return false;
        }
        pos_ += n;
        return true;
    }

    // The next n bytes as a span; an empty span (and failure) when fewer remain.
    std::span<const uint8_t> bytes(size_t n) {
        if (n > remaining()) {
            pos_ = data_.size();
            failed_ = true;
            return {};
        }
        auto out = data_.subspan(pos_, n);
        pos_ += n;
        return out;
    }

    bool seek(size_t position) {
        if (position > data_.size()) {
            failed_ = true;
            return false;
        }
        pos_ = position;
        return true;
    }

private:
    uint64_t readBE(size_t n) {
        if (n > remaining()) {
            pos_ = data_.size();
            failed_ = true;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            v = (v << 8) | data_[pos_ + i];
        }
        pos_ += n;
        return v;
    }

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Unchecked big-endian loads for callers that have already tested the bound.
inline uint16_t loadBE16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t loadBE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace mediainspect
