// A sparse MP4 file larger than 4 GiB for the tests and benchmarks of large
// files: "ftyp", an "mdat" with a 64-bit size whose payload is a hole except
// for a few small H.264 samples placed above 4 GiB, then the "moov" (one
// 320x240 25 fps video track, "co64" chunk offsets).  Only the samples, the
// boxes and the file's end are written, so the file costs a few blocks of
// disk on file systems with holes.  No dependency on the test framework.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "support/mp4_table_builders.h"

namespace mediainspect::test {

struct LargeMp4Layout {
    uint64_t fileSize = 0;
    uint64_t movieOffset = 0;  // where "moov" starts
    uint32_t movieSize = 0;
    // Sample n (1-based) at sampleOffsets[n - 1].
    std::vector<uint64_t> sampleOffsets;
    std::vector<uint32_t> sampleSizes;
};

namespace detail {

// A coded picture: its 4-byte length, an IDR or non-IDR slice NAL header
// and filler.
inline Bytes largeFileSample(uint32_t size, bool idr) {
    Bytes out = u32(size - 4);
    out.push_back(idr ? 0x65 : 0x41);
    out.resize(size, 0xA5);
    return out;
}

inline Bytes largeFileAvc1() {
    const Bytes sps{0x67, 0x4D, 0x40, 0x0D, 0xEC, 0xA0, 0xA0, 0xFD, 0x80, 0x88, 0x00, 0x00,
                    0x03, 0x00, 0x08, 0x00, 0x00, 0x03, 0x01, 0x90, 0x78, 0xA1, 0x4C, 0xB0};
    const Bytes pps{0x68, 0xEB, 0xE3, 0xCB, 0x20};
    return visualSampleEntry("avc1", 320, 240, avcCBox(sps, pps, 77, 13));
}

}  // namespace detail

// Writes the file at `path` with `mediaBytes` of media data (more than 4 GiB
// by default) and `chunks` chunks of `perChunk` samples, the first chunk 4
// GiB into the media data and the others spread over the rest.  False when
// the file cannot be written.
inline bool writeLargeSparseMp4(const std::filesystem::path& path, LargeMp4Layout& layout,
                                uint64_t mediaBytes = (uint64_t{5} << 30), uint32_t chunks = 4,
                                uint32_t perChunk = 25) {
    const Bytes ftyp = ftypBox("isom", 0x200, {"isom", "avc1"});
    const uint64_t payload = ftyp.size() + 16;
    const uint64_t firstChunk = payload + (uint64_t{1} << 32);
    const uint64_t stride = (mediaBytes - (uint64_t{1} << 32)) / chunks;
    layout = {};
    std::vector<uint64_t> chunkOffsets;
    std::vector<Bytes> samples;
    for (uint32_t c = 0; c < chunks; ++c) {
        uint64_t at = firstChunk + c * stride;
        chunkOffsets.push_back(at);
        for (uint32_t s = 0; s < perChunk; ++s) {
            const uint32_t size = s == 0 ? 2000 : 300 + 7 * s;
            samples.push_back(detail::largeFileSample(size, s == 0));
            layout.sampleOffsets.push_back(at);
            layout.sampleSizes.push_back(size);
            at += size;
        }
    }
    std::vector<uint32_t> sync;
    for (uint32_t c = 0; c < chunks; ++c) {
        sync.push_back(c * perChunk + 1);
    }
    const auto count = static_cast<uint32_t>(samples.size());
    const Bytes stbl = container(
        "stbl", {stsdBox({detail::largeFileAvc1()}), sttsBox({{count, 512}}), stssBox(sync),
                 stscBox({{1, perChunk}}), stszBox(layout.sampleSizes), co64Box(chunkOffsets)});
    Bytes dinf =
        container("dinf", {fullBox("dref", 0, 0, concat({u32(1), fullBox("url ", 0, 1)}))});
    const Bytes minf = container("minf", {fullBox("vmhd", 0, 1, zeros(8)), dinf, stbl});
    const Bytes mdia =
        container("mdia", {mdhdBox(12800, count * 512), hdlrBox("vide", "VideoHandler"), minf});
    const Bytes trak = container("trak", {tkhdBox(1, count * 40, 320, 240), mdia});
    const Bytes moov = container("moov", {mvhdBox(1000, count * 40), trak});

    layout.movieOffset = payload + mediaBytes;
    layout.movieSize = static_cast<uint32_t>(moov.size());
    layout.fileSize = layout.movieOffset + moov.size();

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto write = [&out](const Bytes& bytes) {
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    };
    write(ftyp);
    write(largeBoxHeader("mdat", 16 + mediaBytes));
    for (size_t i = 0; i < samples.size(); ++i) {
        out.seekp(static_cast<std::streamoff>(layout.sampleOffsets[i]));
        write(samples[i]);
    }
    out.seekp(static_cast<std::streamoff>(layout.movieOffset));
    write(moov);
    out.close();
    std::error_code error;
    return out.good() && std::filesystem::file_size(path, error) == layout.fileSize && !error;
}

}  // namespace mediainspect::test
