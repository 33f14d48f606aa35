// What the tests of both pack indexers build their input from: a stream of
// packs with the offset of each, a video payload that begins a key frame,
// an exact-size copy to index, and random bytes sprinkled with the start
// codes the walk looks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "codecs/video_fixtures.h"
#include "mpeg/pack_indexer.h"
#include "support/bytes.h"

namespace mediainspect::test {

struct PackStream {
    Bytes bytes;
    std::vector<uint32_t> packOffsets;
    void add(const Bytes& pack) {
        packOffsets.push_back(static_cast<uint32_t>(bytes.size()));
        append(bytes, pack);
    }
};

// A video payload that begins a key frame: GOP header, then an I picture.
inline Bytes keyFramePayload() {
    Bytes p = makeGopHeader();
    append(p, makePictureHeader(0, 1));
    append(p, Bytes(40, 0x55));
    return p;
}

// Indexes an exact-size copy of `bytes`, kept in `copy` for the records to
// point into.
inline int32_t indexCopy(PackIndexer& indexer, const Bytes& bytes, PackRecordList* list, bool final,
                         std::unique_ptr<uint8_t[]>& copy) {
    copy = exactCopy(bytes);
    return indexer.indexPacks(copy.get(), static_cast<int32_t>(bytes.size()), list, final);
}

// 1 to 3000 random bytes with 30 pack, PES and directory start codes put in,
// so that the walk meets packs and packets.
inline Bytes randomPackBytes(std::mt19937& rng) {
    Bytes bytes(static_cast<size_t>(rng() % 3000) + 1);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(rng());
    }
    for (int k = 0; k < 30 && bytes.size() > 8; ++k) {
        const size_t at = rng() % (bytes.size() - 4);
        const uint8_t codes[] = {0xBA, 0xE0, 0xC0, 0xBD, 0xBF, 0xFF, 0xBE};
        bytes[at] = 0;
        bytes[at + 1] = 0;
        bytes[at + 2] = 1;
        bytes[at + 3] = codes[rng() % 7];
    }
    return bytes;
}

}  // namespace mediainspect::test
