// A linear byte buffer with a read position and a fill position.  Producers
// write at writePointer() and commit; consumers read from readPointer() and
// consume.  Consumed bytes are zeroed; once the fill position comes within
// `reserve` bytes of the end, the unread bytes are moved to the front so that
// the next write of up to `reserve` bytes fits again.
#pragma once

#include <cstdint>
#include <memory>

#include "common/zeroed_bytes.h"

namespace mediainspect {

class ByteQueue {
public:
    ByteQueue() = default;  // no buffer; every field zero
    ~ByteQueue() = default;
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;

    // Frees any previous buffer and allocates `capacity` zero-filled bytes;
    // false (and no buffer) when that fails or capacity is not positive.
    bool allocate(int32_t capacity, int32_t reserve);
    // The same without clearing the buffer, for a reader that reads only what
    // was written (the unread bytes from readPointer() on); consumed bytes
    // are still zeroed.
    bool allocateUncleared(int32_t capacity, int32_t reserve);
    // Frees the buffer and zeroes every field.
    void release();
    // Empties the queue, keeping the buffer.
    void reset();

    // Where the next bytes are to be written; null without a buffer.  At most
    // writable() bytes fit there.
    [[nodiscard]] uint8_t* writePointer();
    // Bytes from the fill position to the end of the buffer.  commit() only
    // accepts fewer than this.
    [[nodiscard]] int32_t writable() const { return capacity_ - fill_; }
    // Adds n written bytes when fill + n stays below the capacity.
    bool commit(int32_t n);

    // The first unread byte (null without a buffer) and the unread count.
    [[nodiscard]] const uint8_t* readPointer(int32_t& available) const;
    // Drops n unread bytes; false when fewer are unread.
    bool consume(int32_t n);

    [[nodiscard]] int32_t readPos() const { return readPos_; }
    [[nodiscard]] int32_t fill() const { return fill_; }
    [[nodiscard]] int32_t capacity() const { return capacity_; }
    [[nodiscard]] int32_t reserve() const { return reserve_; }

private:
    bool take(ZeroedBytes bytes, int32_t capacity, int32_t reserve);

    ZeroedBytes data_;
    int32_t readPos_ = 0;
    int32_t fill_ = 0;
    int32_t capacity_ = 0;
    int32_t reserve_ = 0;
};

}  // namespace mediainspect
