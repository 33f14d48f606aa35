// MP4 and QuickTime boxes: the common head of every parsed box, the tree
// they form, and the entry points that read boxes from bytes or a file.
//
// A tree is a list of top-level boxes linked by nextSibling; a container
// holds its children through firstChild.  The type-specific readers build
// records derived from Box (movie and track boxes, sample entries,
// user-data items, sample tables, fragment boxes), so a consumer asks for
// the record it expects with boxAs<T>() and gets null when the box is of
// another kind (for example a box that was too short for its reader and
// was kept with its head only).
//
// Ownership: whoever receives a tree owns every node of it and releases it
// with freeBoxTree (BoxTree does that).  A node's destructor frees only
// what the node itself owns (arrays, strings, pictures, the sample-entry
// list of "stsd"), never its siblings or children: freeBoxTree walks the
// tree without recursion along sibling lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "mediainspect/path_char.h"

namespace mediainspect {

class ByteSource;

// Four-character code as a 32-bit value, first character most significant.
constexpr uint32_t fourCc(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

struct Box {
    Box() = default;
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    virtual ~Box() = default;

    // The 32-bit size field as stored; 1 when a 64-bit size follows; for a
    // stored 0, the bytes that were available to the box.
    uint32_t boxSize = 0;
    uint32_t boxType = 0;
    // The 64-bit size when boxSize is 1, else 0.
    uint64_t largeSize = 0;
    // The user type behind the header of a "uuid" box, else zero.
    std::array<uint8_t, 16> extendedType{};
    Box* nextSibling = nullptr;
    Box* firstChild = nullptr;
    // Full boxes only: the version byte and the whole version/flags word.
    uint8_t version = 0;
    uint32_t flags = 0;
};

// The record of type T when `box` is one, else null.
template <typename T>
const T* boxAs(const Box* box) {
    return dynamic_cast<const T*>(box);
}

// Box header at the start of `bytes` into `box` (size, type, 64-bit size,
// uuid extended type).  The header length, or 0 when there is no header.
size_t readBoxHeader(Box& box, std::span<const uint8_t> bytes);
// readBoxHeader, then the version/flags word when it fits; the header
// length including that word (or the plain length, or 0).
size_t readFullBoxHeader(Box& box, std::span<const uint8_t> bytes);

// One box from the start of `bytes`, its payload decoded by the reader of
// its type; null when there is no box there.  The reader sees only the
// box's own bytes.
Box* parseBox(std::span<const uint8_t> bytes);
// Consecutive boxes from `bytes` as a sibling list; the first box goes to
// *first (the list is freed at once when first is null).
void parseBoxList(std::span<const uint8_t> bytes, Box** first);

// Depth-first search of `start`, every box after it on its sibling list
// and all their descendants, later siblings (and their subtrees) before
// `start`'s own children.  Null when nothing matches.
const Box* findBox(const Box* start, uint32_t type);

// Frees `box`, every box after it on its sibling list, all descendants and
// everything they own.  Null is allowed.
void freeBoxTree(Box* box);

struct BoxTreeDeleter {
    void operator()(Box* box) const { freeBoxTree(box); }
};
using BoxTree = std::unique_ptr<Box, BoxTreeDeleter>;

// The top-level list of the file behind `source`, read from position 0
// with the media data skipped by seeking; null when the file is not a
// whole box sequence with a "moov" and an "mdat".
BoxTree loadBoxTree(ByteSource& source);
// The same for the file at a NUL-terminated path.
BoxTree loadBoxTreeFromFile(const PathChar* path);

// Length of the NUL-terminated string at the start of `bytes`, NUL
// included; 0 when there is no NUL.  With `copy`, stores a new copy.
size_t readCString(std::span<const uint8_t> bytes, std::unique_ptr<char[]>* copy);

}  // namespace mediainspect
