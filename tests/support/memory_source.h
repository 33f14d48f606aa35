// A ByteSource over bytes in memory, for tests of everything that reads
// through a source.  It behaves like FileSource over a file of those bytes:
// reads stop at the end, seeking past the end succeeds and the next read
// returns 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "source/byte_source.h"

namespace mediainspect::test {

class MemorySource final : public ByteSource {
public:
    MemorySource() = default;
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    uint32_t read(void* buffer, uint32_t count) override {
        ++reads_;
        if (position_ >= bytes_.size()) {
            return 0;
        }
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, bytes_.size() - position_));
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        bytesRead_ += n;
        return n;
    }
    uint32_t seek(uint32_t positionLow, uint32_t positionHigh) override {
        ++seeks_;
        position_ = (static_cast<uint64_t>(positionHigh) << 32) | positionLow;
        return 0;
    }
    uint64_t size() override { return bytes_.size(); }
    uint64_t tell() override { return position_; }

    [[nodiscard]] const std::vector<uint8_t>& bytes() const { return bytes_; }
    [[nodiscard]] int reads() const { return reads_; }
    [[nodiscard]] int seeks() const { return seeks_; }
    // Bytes delivered by all reads so far.
    [[nodiscard]] uint64_t bytesRead() const { return bytesRead_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
    int reads_ = 0;
    int seeks_ = 0;
    uint64_t bytesRead_ = 0;
};

}  // namespace mediainspect::test
