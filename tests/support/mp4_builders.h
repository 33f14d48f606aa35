// Builders of synthetic MP4 and QuickTime boxes shared by the tests: big-
// endian appenders, plain and full boxes, boxes with a 64-bit size, "uuid"
// boxes and a few common payloads.  Sizes are filled in from the payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "support/bytes.h"

namespace mediainspect::test {

inline void appendU8(Bytes& to, uint8_t value) {
    to.push_back(value);
}

inline void appendU16(Bytes& to, uint16_t value) {
    to.push_back(static_cast<uint8_t>(value >> 8));
    to.push_back(static_cast<uint8_t>(value));
}

inline void appendU24(Bytes& to, uint32_t value) {
    to.push_back(static_cast<uint8_t>(value >> 16));
    to.push_back(static_cast<uint8_t>(value >> 8));
    to.push_back(static_cast<uint8_t>(value));
}

inline void appendU32(Bytes& to, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        to.push_back(static_cast<uint8_t>(value >> shift));
    }
}

inline void appendU64(Bytes& to, uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        to.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// The four characters of a type code, as stored.
inline void appendType(Bytes& to, const char (&type)[5]) {
    to.insert(to.end(), type, type + 4);
}

// The characters of `text` without a terminator.
inline void appendText(Bytes& to, std::string_view text) {
    to.insert(to.end(), text.begin(), text.end());
}

// `text` followed by a NUL.
inline void appendCString(Bytes& to, std::string_view text) {
    appendText(to, text);
    to.push_back(0);
}

inline void appendZeros(Bytes& to, size_t count) {
    to.insert(to.end(), count, 0);
}

inline Bytes u16(uint16_t value) {
    Bytes out;
    appendU16(out, value);
    return out;
}

inline Bytes u32(uint32_t value) {
    Bytes out;
    appendU32(out, value);
    return out;
}

inline Bytes u64(uint64_t value) {
    Bytes out;
    appendU64(out, value);
    return out;
}

inline Bytes zeros(size_t count) {
    return Bytes(count, 0);
}

// A type code given as a 32-bit value (for codes with bytes outside ASCII,
// such as 0xA9 "inf").
inline Bytes boxOfCode(uint32_t type, const Bytes& payload) {
    Bytes out;
    appendU32(out, static_cast<uint32_t>(8 + payload.size()));
    appendU32(out, type);
    append(out, payload);
    return out;
}

// size(32) type payload.
inline Bytes box(const char (&type)[5], const Bytes& payload = {}) {
    Bytes out;
    appendU32(out, static_cast<uint32_t>(8 + payload.size()));
    appendType(out, type);
    append(out, payload);
    return out;
}

// A container box: the children concatenated as its payload.
inline Bytes container(const char (&type)[5], std::initializer_list<Bytes> children) {
    return box(type, concat(children));
}

// size(32) type version(8) flags(24) payload.
inline Bytes fullBox(const char (&type)[5], uint8_t version, uint32_t flags,
                     const Bytes& payload = {}) {
    Bytes body;
    appendU8(body, version);
    appendU24(body, flags);
    append(body, payload);
    return box(type, body);
}

// size 1, type, 64-bit size, payload.
inline Bytes largeBox(const char (&type)[5], const Bytes& payload = {}) {
    Bytes out;
    appendU32(out, 1);
    appendType(out, type);
    appendU64(out, 16 + payload.size());
    append(out, payload);
    return out;
}

// A box header alone with the sizes given (for boxes whose stored size is
// not the size of the bytes that follow, such as a huge "mdat").
inline Bytes boxHeader(const char (&type)[5], uint32_t size) {
    Bytes out;
    appendU32(out, size);
    appendType(out, type);
    return out;
}

inline Bytes largeBoxHeader(const char (&type)[5], uint64_t size) {
    Bytes out;
    appendU32(out, 1);
    appendType(out, type);
    appendU64(out, size);
    return out;
}

// "uuid" box: size, "uuid", the 16-byte user type, payload.
inline Bytes uuidBox(const std::array<uint8_t, 16>& userType, const Bytes& payload = {}) {
    Bytes body(userType.begin(), userType.end());
    append(body, payload);
    return box("uuid", body);
}

// A 16-byte user type that starts with `prefix` (e.g. "PROF") and is zero
// after it.
inline std::array<uint8_t, 16> userTypeStartingWith(std::string_view prefix) {
    std::array<uint8_t, 16> out{};
    for (size_t i = 0; i < prefix.size() && i < out.size(); ++i) {
        out[i] = static_cast<uint8_t>(prefix[i]);
    }
    return out;
}

// "ftyp" with a major brand, minor version and compatible brands.
inline Bytes ftypBox(const char (&major)[5] = "isom", uint32_t minor = 0x200,
                     std::initializer_list<const char*> compatible = {}) {
    Bytes body;
    appendType(body, major);
    appendU32(body, minor);
    for (const char* brand : compatible) {
        body.insert(body.end(), brand, brand + 4);
    }
    return box("ftyp", body);
}

// The 3x3 unity matrix of "mvhd" and "tkhd" (16.16 and 2.30 fixed point).
inline Bytes unityMatrix() {
    Bytes out;
    const std::array<uint32_t, 9> values{0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t value : values) {
        appendU32(out, value);
    }
    return out;
}

// Version-0 "mvhd": times, time scale, duration, rate 1.0, volume 1.0,
// unity matrix, next track id.
inline Bytes mvhdBox(uint32_t timeScale, uint32_t duration, uint32_t creation = 0,
                     uint32_t modification = 0, uint32_t nextTrackId = 2) {
    Bytes body;
    appendU32(body, creation);
    appendU32(body, modification);
    appendU32(body, timeScale);
    appendU32(body, duration);
    appendU32(body, 0x00010000);
    appendU16(body, 0x0100);
    appendZeros(body, 10);
    append(body, unityMatrix());
    appendZeros(body, 24);
    appendU32(body, nextTrackId);
    return fullBox("mvhd", 0, 0, body);
}

// Version-0 "mdhd": times, time scale, duration, packed language, quality.
inline Bytes mdhdBox(uint32_t timeScale, uint32_t duration, uint16_t language = 0x55C4,
                     uint32_t creation = 0, uint32_t modification = 0) {
    Bytes body;
    appendU32(body, creation);
    appendU32(body, modification);
    appendU32(body, timeScale);
    appendU32(body, duration);
    appendU16(body, language);
    appendU16(body, 0);
    return fullBox("mdhd", 0, 0, body);
}

// "hdlr": predefined/component type, handler type, three reserved words,
// NUL-terminated name.
inline Bytes hdlrBox(const char (&handler)[5], std::string_view name = "",
                     uint32_t componentType = 0) {
    Bytes body;
    appendU32(body, componentType);
    appendType(body, handler);
    appendZeros(body, 12);
    appendCString(body, name);
    return fullBox("hdlr", 0, 0, body);
}

// Version-0 "tkhd": track id, duration, width and height in whole pixels.
inline Bytes tkhdBox(uint32_t trackId, uint32_t duration, uint16_t width = 0, uint16_t height = 0,
                     uint32_t flags = 3) {
    Bytes body;
    appendU32(body, 0);
    appendU32(body, 0);
    appendU32(body, trackId);
    appendU32(body, 0);
    appendU32(body, duration);
    appendZeros(body, 8);
    appendU16(body, 0);
    appendU16(body, 0);
    appendU16(body, width == 0 ? 0x0100 : 0);
    appendU16(body, 0);
    append(body, unityMatrix());
    appendU32(body, static_cast<uint32_t>(width) << 16);
    appendU32(body, static_cast<uint32_t>(height) << 16);
    return fullBox("tkhd", 0, flags, body);
}

// The 8 bytes every sample entry starts with after its header: 6 reserved
// bytes and the data-reference index.
inline Bytes sampleEntryPrefix(uint16_t dataReferenceIndex = 1) {
    Bytes out = zeros(6);
    appendU16(out, dataReferenceIndex);
    return out;
}

// A visual sample entry of `type` with the dimensions given and `extra`
// boxes (e.g. "avcC", "esds") after its 78 fixed bytes.
inline Bytes visualSampleEntry(const char (&type)[5], uint16_t width, uint16_t height,
                               const Bytes& extra = {}, uint16_t depth = 0x18) {
    Bytes body = sampleEntryPrefix();
    appendU16(body, 0);  // version
    appendU16(body, 0);  // revision
    appendU32(body, 0);  // vendor
    appendU32(body, 0);  // temporal quality
    appendU32(body, 0);  // spatial quality
    appendU16(body, width);
    appendU16(body, height);
    appendU32(body, 0x00480000);  // 72 dpi
    appendU32(body, 0x00480000);
    appendU32(body, 0);     // data size
    appendU16(body, 1);     // frame count
    appendZeros(body, 32);  // compressor name
    appendU16(body, depth);
    appendU16(body, 0xFFFF);  // colour table id
    append(body, extra);
    return box(type, body);
}

// A version-0 sound sample entry of `type` and `extra` boxes after its 28
// fixed bytes; the rate is stored as 16.16 fixed point.
inline Bytes soundSampleEntry(const char (&type)[5], uint16_t channels, uint16_t sampleSize,
                              uint16_t sampleRate, const Bytes& extra = {}) {
    Bytes body = sampleEntryPrefix();
    appendU16(body, 0);  // version
    appendU16(body, 0);  // revision
    appendU32(body, 0);  // vendor
    appendU16(body, channels);
    appendU16(body, sampleSize);
    appendU16(body, 0);  // compression id
    appendU16(body, 0);  // packet size
    appendU32(body, static_cast<uint32_t>(sampleRate) << 16);
    append(body, extra);
    return box(type, body);
}

// "stsd" with its entries.
inline Bytes stsdBox(std::initializer_list<Bytes> entries) {
    Bytes body;
    appendU32(body, static_cast<uint32_t>(entries.size()));
    for (const Bytes& entry : entries) {
        append(body, entry);
    }
    return fullBox("stsd", 0, 0, body);
}

// An MPEG-4 descriptor: tag, one-byte length (bodies under 128 bytes) or
// the four-byte 0x80-continued form when `longForm` is set.
inline Bytes descriptor(uint8_t tag, const Bytes& body, bool longForm = false) {
    Bytes out{tag};
    const auto length = static_cast<uint32_t>(body.size());
    if (longForm || length >= 0x80) {
        out.push_back(static_cast<uint8_t>(0x80 | ((length >> 21) & 0x7F)));
        out.push_back(static_cast<uint8_t>(0x80 | ((length >> 14) & 0x7F)));
        out.push_back(static_cast<uint8_t>(0x80 | ((length >> 7) & 0x7F)));
        out.push_back(static_cast<uint8_t>(length & 0x7F));
    } else {
        out.push_back(static_cast<uint8_t>(length));
    }
    append(out, body);
    return out;
}

// "esds" holding ES_Descriptor > DecoderConfigDescriptor (object type,
// stream type) > DecoderSpecificInfo (`specific`), and an SLConfig.
inline Bytes esdsBox(uint8_t objectType, uint8_t streamType, const Bytes& specific,
                     uint32_t maxBitRate = 0, uint32_t avgBitRate = 0) {
    Bytes config{objectType, static_cast<uint8_t>((streamType << 2) | 1)};
    appendU24(config, 0);  // buffer size
    appendU32(config, maxBitRate);
    appendU32(config, avgBitRate);
    append(config, descriptor(0x05, specific));
    Bytes es;
    appendU16(es, 1);  // ES id
    appendU8(es, 0);   // flags
    append(es, descriptor(0x04, config));
    append(es, descriptor(0x06, Bytes{0x02}));
    return fullBox("esds", 0, 0, descriptor(0x03, es));
}

// AudioSpecificConfig with a 4-bit sampling-frequency index (15: the 24-bit
// explicit rate follows) and channel configuration.
inline Bytes audioSpecificConfig(uint8_t objectType, uint8_t frequencyIndex, uint8_t channels,
                                 uint32_t explicitRate = 0) {
    // object type (5) | index (4) | [rate (24)] | channels (4) | 3 zero bits
    uint64_t bits = objectType & 0x1F;
    int count = 5;
    bits = (bits << 4) | (frequencyIndex & 0xF);
    count += 4;
    if (frequencyIndex == 15) {
        bits = (bits << 24) | (explicitRate & 0xFFFFFF);
        count += 24;
    }
    bits = (bits << 4) | (channels & 0xF);
    count += 4;
    const int padded = (count + 7) / 8 * 8;
    bits <<= (padded - count);
    Bytes out;
    for (int shift = padded - 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return out;
}

// "avcC" with one SPS and one PPS (the count bytes carry their reserved
// bits: 0xE0 | count for the SPS, the PPS count plain).
inline Bytes avcCBox(const Bytes& sps, const Bytes& pps, uint8_t profile = 100,
                     uint8_t level = 30) {
    Bytes body{1, profile, 0, level, 0xFF, 0xE1};
    appendU16(body, static_cast<uint16_t>(sps.size()));
    append(body, sps);
    appendU8(body, 1);
    appendU16(body, static_cast<uint16_t>(pps.size()));
    append(body, pps);
    return box("avcC", body);
}

}  // namespace mediainspect::test
