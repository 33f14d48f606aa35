// The contract of the per-container stream readers and the caller-owned
// list of stream descriptions they fill.
#pragma once

#include <cstdint>

#include "mediainspect/records.h"

namespace mediainspect {

class ByteSource;

// Singly linked list, newest first.  The owner frees every node and record.
struct StreamListNode {
    StreamDescription* description;
    StreamListNode* next;
};

class StreamList {
public:
    StreamList() = default;
    ~StreamList() { clear(); }
    StreamList(const StreamList&) = delete;
    StreamList& operator=(const StreamList&) = delete;

    // Allocates a zero-filled description; null when memory is short.
    static StreamDescription* newDescription();
    // Links a description in front; the list owns it from then on (also
    // when linking fails for want of memory: it is freed then).  False when
    // no node could be allocated.
    bool push(StreamDescription* description);
    // The i-th description in discovery order (oldest first); null when out
    // of range.
    [[nodiscard]] const StreamDescription* at(int32_t index) const;
    [[nodiscard]] int32_t count() const { return count_; }
    [[nodiscard]] StreamListNode* head() const { return head_; }
    void clear();

private:
    StreamListNode* head_ = nullptr;
    int32_t count_ = 0;
};

class StreamParser {
public:
    StreamParser() = default;
    virtual ~StreamParser() = default;
    StreamParser(const StreamParser&) = delete;
    StreamParser& operator=(const StreamParser&) = delete;

    // Reads from the source's current position and links one description
    // per reported stream into the list.  1 on success, 0 on failure.
    virtual int32_t enumerateStreams(ByteSource& source, StreamList* list, int32_t reserved) = 0;
    // Presentation time of the first video frame in 90 kHz ticks; -1 unknown.
    [[nodiscard]] int64_t firstVideoTime() const { return firstVideoTime_; }

protected:
    int64_t firstVideoTime_ = -1;
};

}  // namespace mediainspect
