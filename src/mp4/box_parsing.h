// Box parsing with the nesting depth carried along: the readers of boxes
// that hold other boxes (containers, the entry list of "stsd") parse their
// children one level deeper, and below kMaxBoxDepth levels no children are
// parsed, so hostile nesting cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "mp4/box.h"

namespace mediainspect {

// Levels of boxes parsed below a top-level box; a container or "stsd" at
// this depth keeps its own fields but gets no children or entries.
inline constexpr unsigned kMaxBoxDepth = 32;

// Boxes one parse may make (one box tree, or one parseBox or parseBoxList
// call): a file of millions of tiny boxes would otherwise cost a node of
// memory for each.  Once they are used up, no further box is parsed.
inline constexpr size_t kMaxTreeBoxes = 250000;

// Counts the boxes of one parse: the outermost scope of a thread starts a
// fresh allowance of kMaxTreeBoxes, nested scopes share it.
class BoxCountScope {
public:
    BoxCountScope();
    ~BoxCountScope();
    BoxCountScope(const BoxCountScope&) = delete;
    BoxCountScope& operator=(const BoxCountScope&) = delete;
};
// Takes one box from the allowance of the current scope; false when none is
// left.
bool takeBoxAllowance();

// Whether parsing a box of this type reads more than its header; the
// payload of other boxes (media data, free space, unknown types) need not
// be read at all.
bool boxPayloadIsParsed(uint32_t type);

// parseBox for a box `depth` levels below the list that parsing began with.
Box* parseBoxAtDepth(std::span<const uint8_t> bytes, unsigned depth);
// parseBoxList for boxes `depth` levels down.
void parseBoxListAtDepth(std::span<const uint8_t> bytes, Box** first, unsigned depth);

// A plain Box with the head of `box` read, for boxes that have no record of
// their own or are too short for theirs; null without a header or when
// allocation fails.
Box* readHeaderOnlyBox(std::span<const uint8_t> box);

}  // namespace mediainspect
