#include "source/bit_ring.h"

#include <cstring>
#include <new>

namespace mediainspect {

BitRing::BitRing(int32_t capacity) {
    if (capacity <= 0) {
        return;
    }
    // Not cleared: every read stops at the write index, so no byte is read
    // that was not written since the last reset, and a stream that fills a
    // few kilobytes of a large ring touches only those pages.
    data_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
    if (data_ != nullptr) {
        capacity_ = capacity;
    }
}

BitRing::~BitRing() = default;

void BitRing::reset() {
    writeIndex_ = 0;
    readIndex_ = 0;
    writeBits_ = 0;
    writeByte_ = 0;
    readByte_ = 0;
    readBitsLeft_ = 0;
    mark_ = 0;
}

int32_t BitRing::available() const {
    if (capacity_ == 0) {
        return 0;
    }
    return (writeIndex_ + capacity_ - readIndex_) % capacity_;
}

int32_t BitRing::freeSpace() const {
    if (capacity_ == 0) {
        return 0;
    }
    return capacity_ - 1 - available();
}

const uint8_t* BitRing::readPointer() const {
    if (data_ == nullptr) {
        return nullptr;
    }
    return data_.get() + readIndex_;
}

void BitRing::putBytes(const uint8_t* bytes, int32_t n) {
    if (bytes == nullptr || n <= 0) {
        return;
    }
    if (writeBits_ != 0) {
        for (int32_t i = 0; i < n; ++i) {
            if (freeSpace() == 0) {
                return;
            }
            putBits(bytes[i], 8);
        }
        return;
    }
    // Whatever does not fit is dropped; the bytes already held stay intact.
    const int32_t count = n < freeSpace() ? n : freeSpace();
    const int32_t first = count < capacity_ - writeIndex_ ? count : capacity_ - writeIndex_;
    if (first > 0) {
        std::memcpy(data_.get() + writeIndex_, bytes, static_cast<size_t>(first));
    }
    if (count > first) {
        std::memcpy(data_.get(), bytes + first, static_cast<size_t>(count - first));
    }
    if (count > 0) {
        writeIndex_ = (writeIndex_ + count) % capacity_;
    }
}

void BitRing::putBits(uint32_t value, int32_t n) {
    if (n > 32) {
        n = 32;
    }
    for (int32_t i = n - 1; i >= 0; --i) {
        // A new byte is begun only while the ring has room to store it.
        if (writeBits_ == 0 && freeSpace() == 0) {
            return;
        }
        writeByte_ = static_cast<uint8_t>((writeByte_ << 1) | ((value >> i) & 1U));
        ++writeBits_;
        if (writeBits_ == 8) {
            if (freeSpace() > 0) {
                data_[static_cast<size_t>(writeIndex_)] = writeByte_;
                writeIndex_ = (writeIndex_ + 1) % capacity_;
            }
            writeByte_ = 0;
            writeBits_ = 0;
        }
    }
}

uint32_t BitRing::getBits(int32_t n) {
    if (n > 32) {
        n = 32;
    }
    uint32_t result = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (readBitsLeft_ == 0) {
            if (readIndex_ == writeIndex_ || capacity_ == 0) {
                break;
            }
            readByte_ = data_[static_cast<size_t>(readIndex_)];
            readIndex_ = (readIndex_ + 1) % capacity_;
            readBitsLeft_ = 8;
        }
        result = (result << 1) | static_cast<uint32_t>(readByte_ >> 7);
        readByte_ = static_cast<uint8_t>(readByte_ << 1);
        --readBitsLeft_;
    }
    return result;
}

uint32_t BitRing::peekBits(int32_t n) {
    const int32_t savedIndex = readIndex_;
    const uint8_t savedByte = readByte_;
    const int32_t savedBitsLeft = readBitsLeft_;
    const uint32_t result = getBits(n);
    readIndex_ = savedIndex;
    readByte_ = savedByte;
    readBitsLeft_ = savedBitsLeft;
    return result;
}

uint32_t BitRing::getUe() {
    if (getBits(1) == 1) {
        return 0;
    }
    // An empty ring reads as zero bits, so the zero run is bounded by the
    // 32-zero limit even when the ring runs dry.
    int32_t zeros = 1;
    while (getBits(1) == 0) {
        ++zeros;
        if (zeros > 32) {
            return 0;
        }
    }
    const uint64_t value = static_cast<uint64_t>(getBits(zeros)) + (uint64_t{1} << zeros) - 1;
    return static_cast<uint32_t>(value);
}

int32_t BitRing::getSe() {
    const int64_t k = getUe();
    const int64_t magnitude = (k + 1) / 2;
    return static_cast<int32_t>((k & 1) != 0 ? magnitude : -magnitude);
}

bool BitRing::moreRbspData() const {
    // The bytes still held are counted across the wrap.
    const int64_t bits = readBitsLeft_ + static_cast<int64_t>(available()) * 8;
    if (bits < 1) {
        return false;
    }
    if (bits >= 9) {
        return true;
    }
    // At most 8 bits remain: they are either the rest of readByte_ or the
    // single byte at readIndex_.
    uint32_t rest = 0;
    if (readBitsLeft_ > 0) {
        rest = static_cast<uint32_t>(readByte_ >> (8 - readBitsLeft_));
    } else {
        rest = data_[static_cast<size_t>(readIndex_)];
    }
    const auto count = static_cast<uint32_t>(bits);
    const uint32_t nextBit = (rest >> (count - 1)) & 1U;
    if (nextBit == 0) {
        return true;
    }
    const uint32_t after = rest & ((1U << (count - 1)) - 1U);
    return after != 0;
}

int32_t BitRing::takeBytes(uint8_t* dst, int32_t n) {
    if (dst == nullptr || n <= 0) {
        return 0;
    }
    const int32_t held = available();
    const int32_t count = n < held ? n : held;
    if (count == 0) {
        return 0;
    }
    const int32_t first = count < capacity_ - readIndex_ ? count : capacity_ - readIndex_;
    std::memcpy(dst, data_.get() + readIndex_, static_cast<size_t>(first));
    if (count > first) {
        std::memcpy(dst + first, data_.get(), static_cast<size_t>(count - first));
    }
    readIndex_ = (readIndex_ + count) % capacity_;
    return count;
}

int32_t BitRing::peekBytes(uint8_t* dst, int32_t n) {
    const int32_t savedIndex = readIndex_;
    const int32_t count = takeBytes(dst, n);
    readIndex_ = savedIndex;
    return count;
}

int32_t BitRing::takeAll(uint8_t* dst) {
    const int32_t count = takeBytes(dst, available());
    readIndex_ = writeIndex_;
    return count;
}

int32_t BitRing::skipToStartCode() {
    const int32_t held = available();
    if (held < 3) {
        return 0;
    }
    const auto at = [this](int32_t offset) {
        return data_[static_cast<size_t>((readIndex_ + offset) % capacity_)];
    };
    int32_t pos = 0;
    // Every prefix that ends inside the held bytes is found; a zero byte
    // starts a look-ahead for the next 01 two or more bytes further on.
    while (pos + 2 < held) {
        if (at(pos) != 0) {
            ++pos;
            continue;
        }
        int32_t one = pos + 2;
        while (one < held && at(one) != 1) {
            ++one;
        }
        if (one == held) {
            break;
        }
        if (at(one - 1) == 0 && at(one - 2) == 0) {
            readIndex_ = (readIndex_ + one - 2) % capacity_;
            return one - 2;
        }
        pos = one + 1;
    }
    // No complete prefix: keep the last two bytes, which may begin one.
    const int32_t skipped = held - 2;
    readIndex_ = (readIndex_ + skipped) % capacity_;
    return skipped;
}

int32_t BitRing::skipToByte(uint8_t value) {
    int32_t skipped = 0;
    while (readIndex_ != writeIndex_ && data_[static_cast<size_t>(readIndex_)] != value) {
        readIndex_ = (readIndex_ + 1) % capacity_;
        ++skipped;
    }
    return skipped;
}

}  // namespace mediainspect
