// ID3v2 header (ID3v2.3/2.4 "Tag header"): "ID3", major version, revision,
// flags (bit 4: a footer follows the frames), a 28-bit size in four
// syncsafe bytes (seven bits each) that counts the bytes after the header,
// footer excluded.  APEv2 footer: "APETAGEX", version, tag size (footer and
// items, header excluded), item count, flags (bit 31: a header is present),
// 8 reserved bytes; all numbers little-endian.

#include "source/audio_tags.h"

#include <array>

#include "common/byte_reader.h"
#include "source/byte_source.h"

namespace mediainspect {

namespace {

constexpr uint8_t kId3FooterFlag = 0x10;
constexpr uint32_t kApeHeaderPresent = 0x80000000U;

uint32_t littleEndian32(ByteReader& reader) {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        value |= static_cast<uint32_t>(reader.u8()) << shift;
    }
    return value;
}

bool readAt(ByteSource& source, uint64_t position, uint8_t* buffer, uint32_t count) {
    return source.seekTo(position) == 0 && source.read(buffer, count) == count;
}

}  // namespace

uint64_t id3v2TagBytes(const uint8_t* p) {
    if (p == nullptr) {
        return 0;
    }
    ByteReader reader(p, kId3v2HeaderBytes);
    const uint32_t identifier = reader.u24();
    const uint8_t major = reader.u8();
    const uint8_t revision = reader.u8();
    const uint8_t flags = reader.u8();
    uint64_t size = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = reader.u8();
        if ((b & 0x80U) != 0) {
            return 0;
        }
        size = (size << 7) | b;
    }
    if (!reader.ok() || identifier != 0x494433 /* "ID3" */ || major == 0xFF || revision == 0xFF) {
        return 0;
    }
    const uint64_t footer = (flags & kId3FooterFlag) != 0 ? kId3v2HeaderBytes : 0;
    return kId3v2HeaderBytes + size + footer;
}

uint64_t apeTagBytes(const uint8_t* p) {
    if (p == nullptr) {
        return 0;
    }
    ByteReader reader(p, kApeTagFooterBytes);
    const uint64_t preamble = reader.u64();
    reader.skip(4);  // version
    const uint32_t size = littleEndian32(reader);
    reader.skip(4);  // item count
    const uint32_t flags = littleEndian32(reader);
    if (!reader.ok() || preamble != 0x4150455441474558ULL /* "APETAGEX" */ ||
        size < kApeTagFooterBytes) {
        return 0;
    }
    return uint64_t{size} + ((flags & kApeHeaderPresent) != 0 ? kApeTagFooterBytes : 0);
}

AudioPayload locateAudioPayload(ByteSource& source) {
    AudioPayload payload;
    const uint64_t size = source.size();
    payload.end = size;

    std::array<uint8_t, kId3v2HeaderBytes> header{};
    for (int i = 0; i < kMaxLeadingId3v2Tags && payload.begin + header.size() <= size; ++i) {
        if (!readAt(source, payload.begin, header.data(), header.size())) {
            break;
        }
        const uint64_t tag = id3v2TagBytes(header.data());
        if (tag == 0 || tag > size - payload.begin) {
            break;
        }
        payload.begin += tag;
    }

    std::array<uint8_t, 3> id3v1{};
    if (payload.end - payload.begin >= kId3v1TagBytes &&
        readAt(source, payload.end - kId3v1TagBytes, id3v1.data(), id3v1.size()) &&
        id3v1[0] == 'T' && id3v1[1] == 'A' && id3v1[2] == 'G') {
        payload.end -= kId3v1TagBytes;
    }
    std::array<uint8_t, kApeTagFooterBytes> footer{};
    if (payload.end - payload.begin >= footer.size() &&
        readAt(source, payload.end - footer.size(), footer.data(), footer.size())) {
        const uint64_t tag = apeTagBytes(footer.data());
        if (tag > 0 && tag <= payload.end - payload.begin) {
            payload.end -= tag;
        }
    }
    return payload;
}

}  // namespace mediainspect
