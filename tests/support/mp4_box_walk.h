// A test-side walk over the boxes of an MP4 or QuickTime file, independent
// of the component's box reader: the whole-file damage and mutation tests
// use it to find where each box and its header fields lie, so that they can
// cut or overwrite exactly there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace mediainspect::test {

// A box of the file as the walk found it.
struct Mp4BoxAt {
    size_t offset;
    uint64_t size;
    uint32_t type;
};

inline uint32_t loadBe32(const std::vector<uint8_t>& bytes, size_t at) {
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
           (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
}

inline void storeBe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

constexpr uint32_t fourCcOf(const char (&code)[5]) {
    return (uint32_t{static_cast<uint8_t>(code[0])} << 24) |
           (uint32_t{static_cast<uint8_t>(code[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(code[2])} << 8) | uint32_t{static_cast<uint8_t>(code[3])};
}

// Bytes between a box's header and its first child, for the boxes whose
// children the walk visits.
inline std::optional<size_t> childrenOffset(uint32_t type) {
    static constexpr std::pair<uint32_t, size_t> kContainers[] = {
        {fourCcOf("moov"), 0},  {fourCcOf("trak"), 0},  {fourCcOf("mdia"), 0},
        {fourCcOf("minf"), 0},  {fourCcOf("stbl"), 0},  {fourCcOf("dinf"), 0},
        {fourCcOf("udta"), 0},  {fourCcOf("edts"), 0},  {fourCcOf("mvex"), 0},
        {fourCcOf("moof"), 0},  {fourCcOf("traf"), 0},  {fourCcOf("mfra"), 0},
        {fourCcOf("stsd"), 8},  {fourCcOf("uuid"), 16}, {fourCcOf("avc1"), 78},
        {fourCcOf("mp4v"), 78}, {fourCcOf("s263"), 78}, {fourCcOf("mp4a"), 28},
        {fourCcOf("samr"), 28},
    };
    for (const auto& [container, offset] : kContainers) {
        if (container == type) {
            return offset;
        }
    }
    return std::nullopt;
}

// Every box of [begin, end) and below, depth-bounded, in file order.
inline void walkMp4Boxes(const std::vector<uint8_t>& bytes, size_t begin, size_t end, int depth,
                         std::vector<Mp4BoxAt>& boxes) {
    size_t at = begin;
    while (depth < 10 && at + 8 <= end) {
        uint64_t size = loadBe32(bytes, at);
        size_t header = 8;
        if (size == 1 && at + 16 <= end) {
            size = (uint64_t{loadBe32(bytes, at + 8)} << 32) | loadBe32(bytes, at + 12);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || size > end - at) {
            return;
        }
        const uint32_t type = loadBe32(bytes, at + 4);
        boxes.push_back({at, size, type});
        if (const std::optional<size_t> skip = childrenOffset(type);
            skip && header + *skip <= size) {
            walkMp4Boxes(bytes, at + header + *skip, at + static_cast<size_t>(size), depth + 1,
                         boxes);
        }
        at += static_cast<size_t>(size);
    }
}

}  // namespace mediainspect::test
