// Builders of the sample-table and fragment boxes for the tests, and of
// whole tracks and files around them.  Built on mp4_builders.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "mp4/box.h"
#include "support/bytes.h"
#include "support/mp4_builders.h"

namespace mediainspect::test {

struct CountValue {
    uint32_t count;
    uint32_t value;
};

// "stts" with (sample count, delta) entries; "ctts" with (sample count,
// offset) entries.
inline Bytes sttsBox(std::initializer_list<CountValue> entries) {
    Bytes body = u32(static_cast<uint32_t>(entries.size()));
    for (const CountValue& e : entries) {
        appendU32(body, e.count);
        appendU32(body, e.value);
    }
    return fullBox("stts", 0, 0, body);
}

inline Bytes cttsBox(std::initializer_list<CountValue> entries, uint8_t version = 0) {
    Bytes body = u32(static_cast<uint32_t>(entries.size()));
    for (const CountValue& e : entries) {
        appendU32(body, e.count);
        appendU32(body, e.value);
    }
    return fullBox("ctts", version, 0, body);
}

// "stsz" with a common size and count, or (common size 0) one size each.
inline Bytes stszBox(uint32_t commonSize, uint32_t count, const std::vector<uint32_t>& sizes = {}) {
    Bytes body = u32(commonSize);
    appendU32(body, count);
    for (uint32_t size : sizes) {
        appendU32(body, size);
    }
    return fullBox("stsz", 0, 0, body);
}

inline Bytes stszBox(const std::vector<uint32_t>& sizes) {
    return stszBox(0, static_cast<uint32_t>(sizes.size()), sizes);
}

inline Bytes stz2Box(uint8_t fieldSize, uint32_t count) {
    Bytes body = u32(fieldSize);
    appendU32(body, count);
    appendZeros(body, (static_cast<size_t>(count) * fieldSize + 7) / 8);
    return fullBox("stz2", 0, 0, body);
}

struct ChunkRun {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
    uint32_t descriptionIndex = 1;
};

inline Bytes stscBox(std::initializer_list<ChunkRun> entries) {
    Bytes body = u32(static_cast<uint32_t>(entries.size()));
    for (const ChunkRun& e : entries) {
        appendU32(body, e.firstChunk);
        appendU32(body, e.samplesPerChunk);
        appendU32(body, e.descriptionIndex);
    }
    return fullBox("stsc", 0, 0, body);
}

inline Bytes stcoBox(const std::vector<uint32_t>& offsets) {
    Bytes body = u32(static_cast<uint32_t>(offsets.size()));
    for (uint32_t offset : offsets) {
        appendU32(body, offset);
    }
    return fullBox("stco", 0, 0, body);
}

inline Bytes co64Box(const std::vector<uint64_t>& offsets) {
    Bytes body = u32(static_cast<uint32_t>(offsets.size()));
    for (uint64_t offset : offsets) {
        appendU64(body, offset);
    }
    return fullBox("co64", 0, 0, body);
}

inline Bytes stssBox(const std::vector<uint32_t>& numbers) {
    Bytes body = u32(static_cast<uint32_t>(numbers.size()));
    for (uint32_t number : numbers) {
        appendU32(body, number);
    }
    return fullBox("stss", 0, 0, body);
}

// "trak" { "tkhd", "mdia" { "mdhd", "minf" { "stbl" { tables } } } }.
inline Bytes trakBox(uint32_t trackId, uint32_t timescale, std::initializer_list<Bytes> tables) {
    return container("trak", {tkhdBox(trackId, 0),
                              container("mdia", {mdhdBox(timescale, 0),
                                                 container("minf", {container("stbl", tables)})})});
}

// Fragment boxes.
inline Bytes trexBox(uint32_t trackId, uint32_t duration = 0, uint32_t size = 0, uint32_t flags = 0,
                     uint32_t descriptionIndex = 1) {
    Bytes body = u32(trackId);
    appendU32(body, descriptionIndex);
    appendU32(body, duration);
    appendU32(body, size);
    appendU32(body, flags);
    return fullBox("trex", 0, 0, body);
}

inline Bytes mfhdBox(uint32_t sequence) {
    return fullBox("mfhd", 0, 0, u32(sequence));
}

// "tfhd" fields; each one given is written and its flag set.
struct TfhdFields {
    std::optional<uint64_t> baseDataOffset;
    std::optional<uint32_t> descriptionIndex;
    std::optional<uint32_t> duration;
    std::optional<uint32_t> size;
    std::optional<uint32_t> flags;
    bool defaultBaseIsMoof = false;
};

inline Bytes tfhdBox(uint32_t trackId, const TfhdFields& f = {}) {
    uint32_t flags = f.defaultBaseIsMoof ? 0x020000 : 0;
    Bytes body = u32(trackId);
    if (f.baseDataOffset) {
        flags |= 0x1;
        appendU64(body, *f.baseDataOffset);
    }
    if (f.descriptionIndex) {
        flags |= 0x2;
        appendU32(body, *f.descriptionIndex);
    }
    if (f.duration) {
        flags |= 0x8;
        appendU32(body, *f.duration);
    }
    if (f.size) {
        flags |= 0x10;
        appendU32(body, *f.size);
    }
    if (f.flags) {
        flags |= 0x20;
        appendU32(body, *f.flags);
    }
    return fullBox("tfhd", 0, flags, body);
}

// One sample of a "trun": the fields given are written (every sample of a
// run must give the same ones).
struct RunSample {
    std::optional<uint32_t> duration;
    std::optional<uint32_t> size;
    std::optional<uint32_t> flags;
    std::optional<uint32_t> compositionOffset;
};

struct TrunFields {
    std::optional<int32_t> dataOffset;
    std::optional<uint32_t> firstSampleFlags;
    uint8_t version = 0;
    // Sample count written when no samples are given (runs of defaults).
    uint32_t defaultedCount = 0;
};

inline Bytes trunBox(const std::vector<RunSample>& samples, const TrunFields& f = {}) {
    uint32_t flags = 0;
    if (f.dataOffset) {
        flags |= 0x1;
    }
    if (f.firstSampleFlags) {
        flags |= 0x4;
    }
    if (!samples.empty()) {
        const RunSample& s = samples.front();
        flags |= (s.duration ? 0x100U : 0U) | (s.size ? 0x200U : 0U) | (s.flags ? 0x400U : 0U) |
                 (s.compositionOffset ? 0x800U : 0U);
    }
    Bytes body = u32(samples.empty() ? f.defaultedCount : static_cast<uint32_t>(samples.size()));
    if (f.dataOffset) {
        appendU32(body, static_cast<uint32_t>(*f.dataOffset));
    }
    if (f.firstSampleFlags) {
        appendU32(body, *f.firstSampleFlags);
    }
    for (const RunSample& s : samples) {
        for (const auto& field : {s.duration, s.size, s.flags, s.compositionOffset}) {
            if (field) {
                appendU32(body, *field);
            }
        }
    }
    return fullBox("trun", f.version, flags, body);
}

// Samples of equal duration with the given sizes.
inline std::vector<RunSample> sizedSamples(std::initializer_list<uint32_t> sizes) {
    std::vector<RunSample> out;
    for (uint32_t size : sizes) {
        out.push_back({std::nullopt, size, std::nullopt, std::nullopt});
    }
    return out;
}

// The top-level list parsed from `file` (no "mdat"/"moov" check).
inline BoxTree parseTree(const Bytes& file) {
    Box* first = nullptr;
    parseBoxList(file, &first);
    return BoxTree(first);
}

// The box list of the n-th (0-based) "trak" of the first "moov".
inline const Box* trackList(const Box* tree, int n = 0) {
    for (const Box* top = tree; top != nullptr; top = top->nextSibling) {
        if (top->boxType != fourCc("moov")) {
            continue;
        }
        for (const Box* child = top->firstChild; child != nullptr; child = child->nextSibling) {
            if (child->boxType == fourCc("trak") && n-- == 0) {
                return child->firstChild;
            }
        }
    }
    return nullptr;
}

}  // namespace mediainspect::test
