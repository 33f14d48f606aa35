#include "codecs/audio_frame_sync.h"

#include <algorithm>
#include <array>

#include "codecs/audio_headers.h"
#include "common/byte_reader.h"

namespace mediainspect {

namespace {

// Bytes of the next header compared with the one found.
constexpr size_t kMpegAudioCompareBytes = 4;
constexpr size_t kAc3CompareBytes = 6;  // sync word, crc1, the fscod byte of either order
constexpr size_t kDtsCompareBytes = 4;  // the sync word
// FSIZE + 1 below 96 is invalid (ETSI TS 102 114, 5.3.1).
constexpr int32_t kDtsMinFrameBytes = 96;

uint32_t loadWord(const uint8_t* p) {
    ByteReader reader(p, 4);
    return reader.u32();
}

// Length of the AC-3 syncframe at p (8 bytes are read), 0 when there is none.
int32_t ac3FrameBytes(const uint8_t* p) {
    AudioFormatInfo format{};
    AudioCodecInfo info{};
    int32_t words = 0;
    if (!parseAc3Header(p, &format, &info, &words) || words <= 0) {
        return 0;
    }
    return words * 2;
}

// The sampling frequency code of the AC-3 header at p (6 bytes are read).
uint8_t ac3RateCode(const uint8_t* p) {
    return static_cast<uint8_t>((p[0] == 0x0B ? p[4] : p[5]) >> 6);
}

// Length of the DTS core frame at p (11 bytes are read), 0 when there is
// none.  In the byte-reversed form every pair of bytes is exchanged.
int32_t dtsFrameBytes(const uint8_t* p) {
    AudioFormatInfo format{};
    int32_t reversed = 0;
    int64_t duration = 0;
    if (!parseDtsHeader(p, &format, &reversed, &duration)) {
        return 0;
    }
    ByteReader reader(p, kDtsHeaderBytes);
    reader.skip(4);
    const uint8_t b4 = reader.u8();
    const uint8_t b5 = reader.u8();
    const uint8_t b6 = reader.u8();
    const uint8_t b7 = reader.u8();
    if (!reader.ok()) {
        return 0;
    }
    const uint32_t f5 = reversed != 0 ? b4 : b5;
    const uint32_t f6 = reversed != 0 ? b7 : b6;
    const uint32_t f7 = reversed != 0 ? b6 : b7;
    const auto bytes = static_cast<int32_t>((((f5 & 0x03U) << 12) | (f6 << 4) | (f7 >> 4)) + 1);
    return bytes >= kDtsMinFrameBytes ? bytes : 0;
}

// The search shared by the formats: `frameAt` gives the frame length of a
// header at a position (0 for none), `follows` compares the header at the
// first position with the `compareBytes` bytes of the second; those bytes
// are taken from the data and, past its end, from `following`.
template <typename FrameAt, typename Follows>
size_t findFrame(const uint8_t* data, size_t from, size_t length, size_t minRemaining,
                 FollowingBytes following, size_t compareBytes, FrameAt frameAt, Follows follows) {
    constexpr size_t kMaxCompare = 8;
    std::array<uint8_t, kMaxCompare> next{};
    const size_t followingLength = following.bytes != nullptr ? following.length : 0;
    const size_t compare = std::min(compareBytes, kMaxCompare);
    size_t beyond = length;
    for (size_t q = from; q < length && length - q >= minRemaining; ++q) {
        const int32_t frameBytes = frameAt(data + q);
        if (frameBytes <= 0) {
            continue;
        }
        const size_t at = q + static_cast<size_t>(frameBytes);
        // The bytes at hand: the data, then the following bytes.
        if (at > length + followingLength || length + followingLength - at < compare) {
            if (beyond == length) {
                beyond = q;
            }
            continue;
        }
        for (size_t i = 0; i < compare; ++i) {
            const size_t k = at + i;
            next[i] = k < length ? data[k] : following.bytes[k - length];
        }
        if (follows(data + q, next.data())) {
            return q;
        }
    }
    return beyond;
}

}  // namespace

uint32_t mpegAudioHeaderWord(const uint8_t* p) {
    return loadWord(p) & kMpegAudioHeaderMask;
}

NextFrameHeader checkNextMpegAudioHeader(const uint8_t* data, size_t length, size_t pos,
                                         int32_t frameBytes) {
    const size_t next = pos + static_cast<size_t>(frameBytes);
    if (frameBytes <= 0 || next > length || length - next < kMpegAudioCompareBytes) {
        return NextFrameHeader::kBeyondData;
    }
    return mpegAudioHeaderWord(data + next) == mpegAudioHeaderWord(data + pos)
               ? NextFrameHeader::kFollows
               : NextFrameHeader::kContradicts;
}

size_t findMpegAudioFrame(const uint8_t* data, size_t from, size_t length, size_t minRemaining,
                          FollowingBytes following) {
    if (data == nullptr) {
        return length;
    }
    return findFrame(
        data, from, length, std::max(minRemaining, kMpegAudioHeaderBytes), following,
        kMpegAudioCompareBytes,
        [](const uint8_t* p) {
            int32_t frameBytes = 0;
            int32_t frameDuration = 0;
            return mpegAudioFrame(p, frameBytes, frameDuration) ? frameBytes : 0;
        },
        [](const uint8_t* p, const uint8_t* next) {
            return mpegAudioHeaderWord(next) == mpegAudioHeaderWord(p);
        });
}

size_t findAc3Frame(const uint8_t* data, size_t from, size_t length, size_t minRemaining,
                    FollowingBytes following) {
    if (data == nullptr) {
        return length;
    }
    return findFrame(data, from, length, std::max(minRemaining, kAc3HeaderBytes), following,
                     kAc3CompareBytes, ac3FrameBytes, [](const uint8_t* p, const uint8_t* next) {
                         return next[0] == p[0] && next[1] == p[1] &&
                                ac3RateCode(next) == ac3RateCode(p);
                     });
}

size_t findDtsFrame(const uint8_t* data, size_t from, size_t length, size_t minRemaining,
                    FollowingBytes following) {
    if (data == nullptr) {
        return length;
    }
    return findFrame(data, from, length, std::max(minRemaining, kDtsHeaderBytes), following,
                     kDtsCompareBytes, dtsFrameBytes, [](const uint8_t* p, const uint8_t* next) {
                         return loadWord(next) == loadWord(p);
                     });
}

}  // namespace mediainspect
