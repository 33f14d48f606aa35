// Pack indexers: one PackRecord per complete program-stream pack of a buffer,
// with its system clock reference, its place in the buffer, the kinds of PES
// packet it holds and, for video, the presentation time and whether a key
// frame starts in it.  A file is fed piece by piece: indexPacks reports how
// many leading bytes it is done with, and the caller keeps the rest (the pack
// still open) in front of the next piece.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

namespace mediainspect {

struct PackRecord {
    uint64_t scr;           // MPEG-1: the SCR; MPEG-2: the SCR base (90 kHz)
    uint32_t scrExtension;  // MPEG-2: the 9-bit SCR extension; MPEG-1: 0
    // 100-ns units from the first video PTS, of the latest video PES handled
    // in this call (carried into packs without video), or in a key-frame pack
    // of the video PES in which the key frame began; -1 when that PES had no
    // PTS; 0 before any.
    int64_t videoTime;
    const uint8_t* packStart;  // the pack header, inside the caller's buffer
    uint32_t packLength;       // bytes up to the next pack header (or buffer end)
    bool hasVideo;             // a video PES (0xE0-0xEF) was handled in the pack
    bool hasAudio;             // an audio (0xC0-0xDF) or private stream 1 PES was met
    // The last PES handled in the pack carried a PTS; in a key-frame pack,
    // the video PES in which the key frame began did.
    bool hasPts;
    bool keyFrame;        // a key frame begins in one of the pack's video PES
    uint32_t packOffset;  // packStart - buffer
};

// The records of one call, in file order: front() is the first pack of the
// buffer, back() the newest.  The caller owns the vector and its records.
using PackRecordList = std::vector<PackRecord>;

// Appends a copy of `record` when a list is given.  A failed allocation loses
// this record only; false then.
inline bool appendPackRecord(PackRecordList* list, const PackRecord& record) {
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

// The walk of an indexer goes on while more than this many bytes remain: a
// call with `final` returns at least the buffer length minus this, unless
// something it cannot step over (a packet with an invalid header, a length
// of 0 or running past the buffer; a pack header cut by the buffer end) ends
// the walk early.
inline constexpr int32_t kPackWalkTail = 16;

class PackIndexer {
public:
    virtual ~PackIndexer() = default;
    // Appends one record per complete pack of buffer[0, length) to `list`
    // (records are dropped when list is null).  With `final`, the last pack
    // is taken to reach the end of the buffer and the result is where the
    // walk ended.  Returns the number of leading bytes the caller may drop.
    virtual int32_t indexPacks(const uint8_t* buffer, int32_t length, PackRecordList* list,
                               bool final) = 0;
    // When false (the default) records carry only SCR, position and length.
    virtual void setWantVideoInfo(bool flag) = 0;

    PackIndexer() = default;
    PackIndexer(const PackIndexer&) = delete;
    PackIndexer& operator=(const PackIndexer&) = delete;
};

}  // namespace mediainspect
