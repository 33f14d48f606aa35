// The pack a pack indexer's walk has open: its record, where its header
// begins, and whether a packet met since keeps it out of the index.  Both
// indexers (MPEG-1 and MPEG-2 packs) close a pack when the next pack header,
// or with `final` the buffer end, is reached.
#pragma once

#include <cstdint>

#include "common/start_code.h"
#include "mpeg/key_frame_scan.h"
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

// The key-frame scan of a file's video stream, carried from packet to packet
// (and from call to call) by a pack indexer.
struct VideoKeyFrames {
    KeyFrameScan scan;
    int32_t streamId = -1;  // the stream scanned; another one starts afresh

    // Takes the whole video PES packet at `packet`; true when a key frame
    // begins in its payload.
    bool feed(const uint8_t* packet, const PesHeaderInfo& info) {
        if (info.payloadOffset > info.packetLength) {
            return false;
        }
        if (packet[3] != streamId) {
            scan = KeyFrameScan{};
            streamId = packet[3];
        }
        return scan.feed(packet + info.payloadOffset, info.packetLength - info.payloadOffset);
    }
};

struct OpenPack {
    bool open = false;     // a pack header has been seen in this call
    bool dropped = false;  // a 0xFA or 0xFF packet came since that header
    uint32_t position = 0;
    PackRecord record{};
    // A key frame began in the pack: its time (and the record's hasPts) are
    // those of the video packet in which it began, whatever packets follow.
    bool keyFrameFixed = false;
    int64_t keyFrameTime = 0;
    // The video scan as it stood at the pack header: a call that leaves the
    // pack open hands its bytes back, and the next call scans them again
    // from this state.
    VideoKeyFrames videoAtStart;

    // Appends the open pack, reaching up to `end` of `buffer`, to `list`
    // unless no pack is open or it was dropped.
    void close(const uint8_t* buffer, uint32_t end, int64_t videoTime, PackRecordList* list) const {
        if (!open || dropped) {
            return;
        }
        PackRecord closed = record;
        closed.videoTime = keyFrameFixed ? keyFrameTime : videoTime;
        closed.packStart = buffer + position;
        closed.packLength = end - position;
        closed.packOffset = position;
        appendPackRecord(list, closed);
    }

    // Closes the open pack at the pack header at `headerPosition` and opens
    // a fresh one there; `video` is the scan state at that header.
    void restart(const uint8_t* buffer, uint32_t headerPosition, int64_t videoTime,
                 PackRecordList* list, const VideoKeyFrames& video) {
        close(buffer, headerPosition, videoTime, list);
        open = true;
        dropped = false;
        position = headerPosition;
        record = PackRecord{};
        keyFrameFixed = false;
        keyFrameTime = 0;
        videoAtStart = video;
    }

    // Marks the pack as beginning a key frame in the video packet just
    // handled (time `videoTime`, PTS present or not); the first such packet
    // of the pack decides.
    void markKeyFrame(int64_t videoTime, bool hasPts) {
        if (keyFrameFixed) {
            return;
        }
        keyFrameFixed = true;
        keyFrameTime = videoTime;
        record.keyFrame = true;
        record.hasPts = hasPts;
    }

    // hasPts of the record after a packet with or without PTS: the last
    // packet decides, unless a key frame has fixed it.
    void notePts(bool hasPts) {
        if (!keyFrameFixed) {
            record.hasPts = hasPts;
        }
    }
};

}  // namespace mediainspect
