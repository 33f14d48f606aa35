// One PES packet of a program-stream buffer, as listed by the packet listers
// of the MPEG-1 and MPEG-2 program-stream parsers.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

namespace mediainspect {

struct PesPacketRecord {
    bool hasPts;             // the packet carries a PTS
    uint64_t pts;            // 90 kHz; the MPEG-2 lister adds its running offset
    uint32_t streamId;       // the code byte of the packet
    uint32_t substreamId;    // private stream 1 (MPEG-2): the first payload byte; else 0
    const uint8_t* data;     // first byte of the packet, inside the caller's buffer
    uint32_t packetLength;   // whole packet length
    uint32_t payloadOffset;  // from data; never beyond packetLength
    bool discontinuity;      // MPEG-2: the first packet after a backward SCR jump
};

// The records of the listers, in file order.  Where the lists of this system
// are linked newest first, this one is appended to: back() is the newest
// record (the "front" of a head-linked list) and a reverse walk visits the
// packets newest first.  The caller owns the vector.
using PesPacketList = std::vector<PesPacketRecord>;

// Appends a copy of `record` when a list is given.  A failed allocation loses
// this record only; false then.
inline bool appendPesPacketRecord(PesPacketList* list, const PesPacketRecord& record) {
    if (list == nullptr) {
        return true;
    }
    try {
        list->push_back(record);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace mediainspect
