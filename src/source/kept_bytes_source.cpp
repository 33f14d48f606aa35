#include "source/kept_bytes_source.h"

#include <algorithm>
#include <cstring>

namespace mediainspect {

KeptBytesSource::KeptBytesSource(ByteSource& file, uint64_t start, const uint8_t* kept,
                                 uint32_t length)
    : file_(file), start_(start), kept_(kept), length_(length), position_(file.tell()) {}

KeptBytesSource::~KeptBytesSource() {
    if (file_.tell() != position_) {
        file_.seekTo(position_);
    }
}

uint32_t KeptBytesSource::read(void* buffer, uint32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        if (position_ >= start_ && position_ - start_ < length_) {
            // [position_, position_ + n) lies inside the kept bytes.
            const uint64_t offset = position_ - start_;
            const auto n =
                static_cast<uint32_t>(std::min<uint64_t>(count - done, length_ - offset));
            std::memcpy(out + done, kept_ + offset, n);
            done += n;
            position_ += n;
            continue;
        }
        // From the file, up to the kept bytes when they lie ahead.
        uint32_t want = count - done;
        if (position_ < start_ && length_ > 0) {
            want = static_cast<uint32_t>(std::min<uint64_t>(want, start_ - position_));
        }
        if (file_.tell() != position_) {
            file_.seekTo(position_);
        }
        const uint32_t got = std::min(file_.read(out + done, want), want);
        done += got;
        position_ += got;
        if (got < want) {
            break;
        }
    }
    return done;
}

uint32_t KeptBytesSource::seek(uint32_t positionLow, uint32_t positionHigh) {
    position_ = (static_cast<uint64_t>(positionHigh) << 32) | positionLow;
    return 0;
}

}  // namespace mediainspect
