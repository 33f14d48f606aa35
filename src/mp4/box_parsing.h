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

// parseBox for a box `depth` levels below the list that parsing began with.
Box* parseBoxAtDepth(std::span<const uint8_t> bytes, unsigned depth);
// parseBoxList for boxes `depth` levels down.
void parseBoxListAtDepth(std::span<const uint8_t> bytes, Box** first, unsigned depth);

// A plain Box with the head of `box` read, for boxes that have no record of
// their own or are too short for theirs; null without a header or when
// allocation fails.
Box* readHeaderOnlyBox(std::span<const uint8_t> box);

}  // namespace mediainspect
