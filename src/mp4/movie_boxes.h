// Records of the file-type, movie, track, media, handler, data-reference and
// sample-description boxes, and their readers.  Each reader receives exactly
// the bytes of its box (header included) and returns a new record, or a
// plain Box with the head only when the box is too short for its fixed
// fields; null only when allocation fails or there is no header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "mp4/box.h"

namespace mediainspect {

// "ftyp".
struct FileTypeBox : Box {
    uint32_t majorBrand = 0;
    uint32_t minorVersion = 0;
    // Compatible brands as four-character codes (first character most
    // significant); null when there are none.
    uint32_t compatibleBrandCount = 0;
    std::unique_ptr<uint32_t[]> compatibleBrands;
};

// "mvhd".  Times in version 0 are widened to 64 bits.
struct MovieHeaderBox : Box {
    uint64_t creationTime = 0;  // seconds since 1904-01-01 00:00:00
    uint64_t modificationTime = 0;
    uint32_t timescale = 0;
    uint64_t duration = 0;
    // Not read from the file: always 1.0 (16.16) and 1.0 (8.8).
    uint32_t rate = 0x00010000;
    uint16_t volume = 0x0100;
};

// "tkhd".  Layer, alternate group, volume, width and height are not read:
// frame sizes come from the sample entries.
struct TrackHeaderBox : Box {
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t trackId = 0;
    uint64_t duration = 0;
    uint16_t layer = 0;
    uint16_t alternateGroup = 0;
    uint16_t volume = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// "mdhd".  The language is not read.
struct MediaHeaderBox : Box {
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t timescale = 0;
    uint64_t duration = 0;
};

// "hdlr".  The name, when the box holds a NUL within its bytes, with its
// length including the NUL; else no name and length 0.
struct HandlerBox : Box {
    uint32_t handlerType = 0;  // "vide", "soun", ...
    size_t nameLength = 0;
    std::unique_ptr<char[]> name;
};

// "vmhd": the head only; its flags are 1 unless the box stores them.
struct VideoMediaHeaderBox : Box {};

// "smhd": the balance is not read.
struct SoundMediaHeaderBox : Box {
    int16_t balance = 0;
};

// "dref": the entry count only; the entries are not parsed.
struct DataReferenceBox : Box {
    uint32_t entryCount = 0;
};

// "url ".
struct DataEntryUrlBox : Box {
    size_t locationLength = 0;
    std::unique_ptr<char[]> location;
};

// "urn ": a name, then a location starting right after the name's NUL.
struct DataEntryUrnBox : Box {
    size_t nameLength = 0;
    std::unique_ptr<char[]> name;
    size_t locationLength = 0;
    std::unique_ptr<char[]> location;
};

// "stsd".  The sample entries form a list of their own, owned by this
// record and not hung on firstChild, so findBox never reaches them.
struct SampleDescriptionBox : Box {
    SampleDescriptionBox() = default;
    SampleDescriptionBox(const SampleDescriptionBox&) = delete;
    SampleDescriptionBox& operator=(const SampleDescriptionBox&) = delete;
    ~SampleDescriptionBox() override;

    // As stored, but no more than the box could hold (8 bytes an entry).
    uint32_t entryCount = 0;
    Box* entries = nullptr;
};

Box* readFileTypeBox(std::span<const uint8_t> box);
Box* readMovieHeaderBox(std::span<const uint8_t> box);
Box* readTrackHeaderBox(std::span<const uint8_t> box);
Box* readMediaHeaderBox(std::span<const uint8_t> box);
Box* readHandlerBox(std::span<const uint8_t> box);
Box* readVideoMediaHeaderBox(std::span<const uint8_t> box);
Box* readSoundMediaHeaderBox(std::span<const uint8_t> box);
Box* readDataReferenceBox(std::span<const uint8_t> box);
Box* readDataEntryUrlBox(std::span<const uint8_t> box);
Box* readDataEntryUrnBox(std::span<const uint8_t> box);
// `depth`: the nesting level of the "stsd" box; its entries are parsed one
// level deeper, and not at all at the depth bound.
Box* readSampleDescriptionBox(std::span<const uint8_t> box, unsigned depth);

}  // namespace mediainspect
