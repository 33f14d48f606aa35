// Fixed-capacity circular byte buffer with a most-significant-bit-first bit
// reader and writer, Exp-Golomb codes and start-code skipping.  One byte of
// the storage always stays free, so a ring of capacity N holds N-1 bytes.
// Nothing fails loudly: reads from an empty ring return what they got, writes
// to a full ring stop.
#pragma once

#include <cstdint>
#include <memory>

namespace mediainspect {

class BitRing {
public:
    explicit BitRing(int32_t capacity);
    ~BitRing();
    BitRing(const BitRing&) = delete;
    BitRing& operator=(const BitRing&) = delete;

    // False when the storage could not be allocated (capacity 0 then).
    [[nodiscard]] bool valid() const { return data_ != nullptr; }
    [[nodiscard]] int32_t capacity() const { return capacity_; }

    void reset();
    // Appends n bytes; the caller keeps n within the free space.
    void putBytes(const uint8_t* bytes, int32_t n);
    // Appends the low n bits of value, most significant first.
    void putBits(uint32_t value, int32_t n);
    uint32_t getBits(int32_t n);
    uint32_t peekBits(int32_t n);
    uint32_t getUe();
    int32_t getSe();
    bool moreRbspData() const;

    [[nodiscard]] int32_t available() const;
    [[nodiscard]] int32_t freeSpace() const;
    [[nodiscard]] const uint8_t* readPointer() const;

    int32_t takeBytes(uint8_t* dst, int32_t n);
    int32_t peekBytes(uint8_t* dst, int32_t n);
    int32_t takeAll(uint8_t* dst);
    void saveMark() { mark_ = readIndex_; }
    void restoreMark() { readIndex_ = mark_; }
    int32_t skipToStartCode();
    int32_t skipToByte(uint8_t value);

private:
    std::unique_ptr<uint8_t[]> data_;
    int32_t capacity_ = 0;
    int32_t writeIndex_ = 0;
    int32_t readIndex_ = 0;
    int32_t writeBits_ = 0;
    uint8_t writeByte_ = 0;
    uint8_t readByte_ = 0;
    int32_t readBitsLeft_ = 0;
    int32_t mark_ = 0;
};

}  // namespace mediainspect
