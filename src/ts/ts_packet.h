// Stateless routines over MPEG-2 transport-stream packets in memory: packet
// size detection, payload location, PES header length, 32-bit PTS reading,
// two probes of the key-frame search, and the unsigned Exp-Golomb reader used
// by the H.264 picture classification.  A packet is the 188 bytes from its
// sync byte; the extra bytes of 192- and 204-byte units are never read.
#pragma once

#include <cstdint>

namespace mediainspect {

inline constexpr uint32_t kTsPacketSize = 188;
inline constexpr uint8_t kTsSyncByte = 0x47;

struct PacketStride {
    bool found;
    uint32_t firstPacketOffset;
    int32_t extraBytes;  // 0, 4 or 16
};

struct PacketPayload {
    bool present;
    uint32_t offset;  // from the sync byte
    uint32_t length;
    bool pesStart;  // a PES packet starts in this payload
};

PacketStride detectPacketStride(const uint8_t* buffer, uint32_t length);
// The packet is 188 bytes from its sync byte.
PacketPayload locatePacketPayload(const uint8_t* packet);
uint32_t tsPesHeaderLength(const uint8_t* data, uint32_t length);
// Decodes a five-byte PTS field into a 32-bit value (bit 32 dropped).
bool readPts32(const uint8_t* field, uint64_t& pts);
bool pesPayloadOffset(const uint8_t* packet, uint32_t length, int32_t& offset);
// Time of the last PES packet with a PTS on `pid`, in 100-ns units.
bool lastPesTime(const uint8_t* buffer, uint32_t length, int32_t pid, uint32_t stride,
                 int64_t& time);
// ue(v) at bitOffset; never looks past data[10].  Bits consumed, or -1.
int32_t readExpGolombUnsigned(const uint8_t* data, uint32_t bitOffset, uint32_t& value);

// Header fields of the 188-byte packet at `packet`.
inline bool tsTransportError(const uint8_t* packet) {
    return (packet[1] & 0x80) != 0;
}
inline bool tsPayloadUnitStart(const uint8_t* packet) {
    return (packet[1] & 0x40) != 0;
}
inline uint32_t tsPid(const uint8_t* packet) {
    return (static_cast<uint32_t>(packet[1] & 0x1F) << 8) | packet[2];
}
inline uint32_t tsAdaptationFieldControl(const uint8_t* packet) {
    return (packet[3] >> 4) & 3;
}

}  // namespace mediainspect
