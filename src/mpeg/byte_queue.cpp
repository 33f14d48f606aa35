#include "mpeg/byte_queue.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace mediainspect {

bool ByteQueue::allocate(int32_t capacity, int32_t reserve) {
    release();
    if (capacity <= 0) {
        return false;
    }
    return take(allocateZeroedBytes(static_cast<size_t>(capacity)), capacity, reserve);
}

bool ByteQueue::allocateUncleared(int32_t capacity, int32_t reserve) {
    release();
    if (capacity <= 0) {
        return false;
    }
    return take(ZeroedBytes(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)))),
                capacity, reserve);
}

bool ByteQueue::take(ZeroedBytes bytes, int32_t capacity, int32_t reserve) {
    data_ = std::move(bytes);
    if (data_ == nullptr) {
        return false;
    }
    capacity_ = capacity;
    reserve_ = reserve;
    readPos_ = 0;
    fill_ = 0;
    return true;
}

void ByteQueue::release() {
    data_.reset();
    readPos_ = 0;
    fill_ = 0;
    capacity_ = 0;
    reserve_ = 0;
}

void ByteQueue::reset() {
    readPos_ = 0;
    fill_ = 0;
}

uint8_t* ByteQueue::writePointer() {
    if (data_ == nullptr) {
        return nullptr;
    }
    return data_.get() + fill_;
}

bool ByteQueue::commit(int32_t n) {
    if (n < 0 || static_cast<int64_t>(fill_) + n >= capacity_) {
        return false;
    }
    fill_ += n;
    return true;
}

const uint8_t* ByteQueue::readPointer(int32_t& available) const {
    available = fill_ - readPos_;
    if (data_ == nullptr) {
        return nullptr;
    }
    return data_.get() + readPos_;
}

bool ByteQueue::consume(int32_t n) {
    const int32_t unread = fill_ - readPos_;
    if (n < 0 || n > unread) {
        return false;
    }
    if (n > 0) {
        std::memset(data_.get() + readPos_, 0, static_cast<size_t>(n));
    }
    readPos_ += n;
    if (static_cast<int64_t>(reserve_) + fill_ >= capacity_) {
        const int32_t left = fill_ - readPos_;
        if (left > 0 && readPos_ > 0) {
            std::memmove(data_.get(), data_.get() + readPos_, static_cast<size_t>(left));
        }
        fill_ = left;
        readPos_ = 0;
    }
    return true;
}

}  // namespace mediainspect
