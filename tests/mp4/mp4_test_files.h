// Whole synthetic MP4 files for the tests of the MP4 stream parser, the
// MP4 field-order finders and the MediaInspector: "ftyp", a "moov" with one
// "trak" per track (each with its samples in one chunk), and an "mdat"
// holding the samples, with the movie before or after the media data; and
// fragmented files whose samples are described by "moof" boxes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/mp4_builders.h"

namespace mediainspect::test {

struct Mp4Track {
    char handler[5] = "vide";
    Bytes sampleEntry;  // the whole sample-entry box
    uint32_t timescale = 25000;
    uint32_t sampleDelta = 1000;
    std::vector<Bytes> samples;
    uint32_t trackId = 1;
    bool withHandler = true;
};

struct Mp4File {
    std::vector<Mp4Track> tracks;
    bool movieFirst = true;
    uint32_t creationTime = 0;
    Bytes beforeMovie;  // top-level boxes between "ftyp" and the movie/data
    Bytes inMovie;      // boxes appended to the "moov" children (e.g. "udta")
    Bytes afterAll;     // top-level boxes at the end of the file
};

namespace detail {

inline Bytes stblFor(const Mp4Track& t, uint32_t chunkOffset, bool emptyTables) {
    const auto count = static_cast<uint32_t>(emptyTables ? 0 : t.samples.size());
    Bytes stts;
    appendU32(stts, count == 0 ? 0 : 1);
    if (count != 0) {
        appendU32(stts, count);
        appendU32(stts, t.sampleDelta);
    }
    Bytes stsc;
    appendU32(stsc, count == 0 ? 0 : 1);
    if (count != 0) {
        appendU32(stsc, 1);
        appendU32(stsc, count);
        appendU32(stsc, 1);
    }
    Bytes stsz;
    appendU32(stsz, 0);
    appendU32(stsz, count);
    for (uint32_t i = 0; i < count; ++i) {
        appendU32(stsz, static_cast<uint32_t>(t.samples[i].size()));
    }
    Bytes stco;
    appendU32(stco, count == 0 ? 0 : 1);
    if (count != 0) {
        appendU32(stco, chunkOffset);
    }
    return container(
        "stbl", {stsdBox({t.sampleEntry}), fullBox("stts", 0, 0, stts), fullBox("stsc", 0, 0, stsc),
                 fullBox("stsz", 0, 0, stsz), fullBox("stco", 0, 0, stco)});
}

inline Bytes trakFor(const Mp4Track& t, uint32_t chunkOffset, bool emptyTables) {
    const auto duration = static_cast<uint32_t>(t.samples.size()) * t.sampleDelta;
    Bytes mdia = mdhdBox(t.timescale, emptyTables ? 0 : duration);
    if (t.withHandler) {
        append(mdia, hdlrBox(t.handler));
    }
    append(mdia, box("minf", stblFor(t, chunkOffset, emptyTables)));
    return container("trak", {tkhdBox(t.trackId, duration), box("mdia", mdia)});
}

inline Bytes samplesOf(const Mp4Track& t) {
    Bytes out;
    for (const Bytes& s : t.samples) {
        append(out, s);
    }
    return out;
}

}  // namespace detail

// The "moov" of `file` with the chunk of track i at chunkOffsets[i].
inline Bytes movieBox(const Mp4File& file, const std::vector<uint32_t>& chunkOffsets) {
    Bytes moov = mvhdBox(1000, 0, file.creationTime);
    for (size_t i = 0; i < file.tracks.size(); ++i) {
        append(moov, detail::trakFor(file.tracks[i], chunkOffsets[i], false));
    }
    append(moov, file.inMovie);
    return box("moov", moov);
}

inline Bytes buildMp4File(const Mp4File& file) {
    const Bytes ftyp = ftypBox("isom", 0x200, {"isom", "mp41"});
    std::vector<uint32_t> offsets(file.tracks.size(), 0);
    const size_t moovSize = movieBox(file, offsets).size();
    Bytes payload;
    std::vector<size_t> within;
    for (const Mp4Track& t : file.tracks) {
        within.push_back(payload.size());
        append(payload, detail::samplesOf(t));
    }
    size_t dataStart = ftyp.size() + file.beforeMovie.size() + 8;
    if (file.movieFirst) {
        dataStart += moovSize;
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
        offsets[i] = static_cast<uint32_t>(dataStart + within[i]);
    }
    Bytes out = ftyp;
    append(out, file.beforeMovie);
    const Bytes moov = movieBox(file, offsets);
    if (file.movieFirst) {
        append(out, moov);
        append(out, box("mdat", payload));
    } else {
        append(out, box("mdat", payload));
        append(out, moov);
    }
    append(out, file.afterAll);
    return out;
}

// A fragmented file of one track: a "moov" with empty sample tables and a
// "mvex"/"trex", then one "moof" per sample group, each followed by its
// "mdat".  With `baseIsMoof` the "tfhd" carries default-base-is-moof and
// the run's data offset counts from the "moof"; otherwise the "tfhd"
// carries an explicit base data offset of 0 and the run's offset is
// absolute.  `perFragment` samples go to each fragment.
inline Bytes buildFragmentedMp4File(const Mp4Track& t, bool baseIsMoof, size_t perFragment = 2) {
    const Bytes ftyp = ftypBox("iso5", 0x200, {"iso5", "iso6", "mp41"});
    Bytes trex;
    appendU32(trex, t.trackId);
    appendU32(trex, 1);
    appendU32(trex, t.sampleDelta);
    appendU32(trex, 0);
    appendU32(trex, 0);
    Bytes moovBody = mvhdBox(1000, 0);
    append(moovBody, detail::trakFor(t, 0, true));
    append(moovBody, container("mvex", {fullBox("trex", 0, 0, trex)}));
    Bytes out = ftyp;
    append(out, box("moov", moovBody));
    uint32_t sequence = 1;
    for (size_t first = 0; first < t.samples.size(); first += perFragment) {
        const size_t last = std::min(t.samples.size(), first + perFragment);
        const auto count = static_cast<uint32_t>(last - first);
        Bytes data;
        for (size_t i = first; i < last; ++i) {
            append(data, t.samples[i]);
        }
        // Build twice: the run's data offset depends on the "moof" size.
        Bytes moof;
        for (int pass = 0; pass < 2; ++pass) {
            const size_t moofStart = out.size();
            const size_t dataAt = moofStart + moof.size() + 8;
            Bytes tfhd;
            appendU32(tfhd, t.trackId);
            uint32_t tfhdFlags = 0x8;  // default duration
            if (!baseIsMoof) {
                tfhdFlags |= 0x1;
                appendU64(tfhd, 0);
            } else {
                tfhdFlags |= 0x20000;
            }
            appendU32(tfhd, t.sampleDelta);
            Bytes trun;
            appendU32(trun, count);
            const size_t offset = baseIsMoof ? dataAt - moofStart : dataAt;
            appendU32(trun, static_cast<uint32_t>(offset));
            for (size_t i = first; i < last; ++i) {
                appendU32(trun, static_cast<uint32_t>(t.samples[i].size()));
            }
            Bytes mfhd;
            appendU32(mfhd, sequence);
            moof = container("moof", {fullBox("mfhd", 0, 0, mfhd),
                                      container("traf", {fullBox("tfhd", 0, tfhdFlags, tfhd),
                                                         fullBox("trun", 0, 0x201, trun)})});
        }
        append(out, moof);
        append(out, box("mdat", data));
        ++sequence;
    }
    return out;
}

}  // namespace mediainspect::test
