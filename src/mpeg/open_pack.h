// The pack a pack indexer's walk has open: its record, where its header
// begins, and whether a packet met since keeps it out of the index.  Both
// indexers (MPEG-1 and MPEG-2 packs) close a pack when the next pack header,
// or with `final` the buffer end, is reached.
#pragma once

#include <cstdint>

#include "common/start_code.h"
#include "mpeg/pack_indexer.h"
#include "mpeg/ps_packet.h"

namespace mediainspect {

// Where a pack indexer stops: a pack header or a PES packet start code.
// The caller guarantees 4 bytes at p.
inline bool isPackOrPesStart(const uint8_t* p) {
    return hasStartCodePrefix(p) && (p[3] == kPackStartCode || isPesStreamId(p[3]));
}

// Packets that keep their pack out of the index: ITU-T H.222.1 type E
// (0xFA) and the program stream directory.
inline bool isUnindexedPacket(uint8_t streamId) {
    return streamId == 0xFA || streamId == kProgramStreamDirectory;
}

struct OpenPack {
    bool open = false;     // a pack header has been seen in this call
    bool dropped = false;  // a 0xFA or 0xFF packet came since that header
    uint32_t position = 0;
    PackRecord record{};

    // Appends the open pack, reaching up to `end` of `buffer`, to `list`
    // unless no pack is open or it was dropped.
    void close(const uint8_t* buffer, uint32_t end, int64_t videoTime, PackRecordList* list) const {
        if (!open || dropped) {
            return;
        }
        PackRecord closed = record;
        closed.videoTime = videoTime;
        closed.packStart = buffer + position;
        closed.packLength = end - position;
        closed.packOffset = position;
        appendPackRecord(list, closed);
    }

    // Closes the open pack at the pack header at `headerPosition` and opens
    // a fresh one there.
    void restart(const uint8_t* buffer, uint32_t headerPosition, int64_t videoTime,
                 PackRecordList* list) {
        close(buffer, headerPosition, videoTime, list);
        open = true;
        dropped = false;
        position = headerPosition;
        record = PackRecord{};
    }
};

}  // namespace mediainspect
