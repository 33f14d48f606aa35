// Sample entries of "stsd" and the codec configuration records inside them:
// visual and audio entries, the AVC configuration ("avcC"), the MPEG-4
// elementary-stream descriptor ("esds"), the AMR ("damr") and H.263
// ("d263") specific boxes, and the video-object-layer geometry of MPEG-4
// Visual configurations.  Each reader receives exactly the bytes of its
// entry; configuration boxes are decoded into the entry record and are not
// nodes of the tree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "codecs/eac3_header.h"
#include "mp4/box.h"

namespace mediainspect {

// Fields shared by "avc1", "mp4v", "s263", "cvid" and "jpeg".
struct VisualSampleEntry : Box {
    uint16_t dataReferenceIndex = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    // Not read from the file: 72 dpi (16.16), one frame, depth 24.
    uint32_t horizontalResolution = 0x00480000;
    uint32_t verticalResolution = 0x00480000;
    uint16_t frameCount = 1;
    uint16_t depth = 24;
    // Pixel aspect and interlace flag of an MPEG-4 Visual video object
    // layer; -1 when not known.  An aspect code without a table value
    // (forbidden or reserved) gives 0:0.
    int32_t aspectWidth = -1;
    int32_t aspectHeight = -1;
    int32_t interlace = -1;
};

// One AVC parameter set as stored in "avcC": the 16-bit length prefix and
// the NAL unit behind it.  Kept whole whatever its length (no NAL unit is
// cut at a fixed slot size).
struct ParameterSetSlot {
    // NAL unit length + 2 (the prefix); 0 for an empty slot.
    uint32_t storedLength = 0;
    // storedLength bytes: the big-endian length, then the NAL unit.
    std::unique_ptr<uint8_t[]> bytes;

    [[nodiscard]] std::span<const uint8_t> nalUnit() const {
        if (storedLength < 2 || !bytes) {
            return {};
        }
        return {bytes.get() + 2, storedLength - 2};
    }
};

// The most parameter sets an "avcC" can list: a 5-bit sequence count and
// an 8-bit picture count.
inline constexpr size_t kMaxSequenceParameterSets = 31;
inline constexpr size_t kMaxPictureParameterSets = 255;

struct AvcConfiguration {
    uint8_t profileIndication = 0;
    uint8_t profileCompatibility = 0;
    uint8_t levelIndication = 0;
    uint8_t lengthSizeMinusOne = 0;
    // The sets read whole from the box: a count the box cannot hold is cut
    // to the sets that fit.  Each array holds exactly its count of slots
    // (null for none), so an entry costs memory by what it stores.
    uint8_t sequenceParameterSetCount = 0;
    std::unique_ptr<ParameterSetSlot[]> sequenceParameterSets;
    uint8_t pictureParameterSetCount = 0;
    std::unique_ptr<ParameterSetSlot[]> pictureParameterSets;
};

// "avc1".
struct AvcSampleEntry : VisualSampleEntry {
    // False when no "avcC" was found among the boxes of the entry.
    bool hasConfiguration = false;
    AvcConfiguration configuration;
};

// "hvc1" and "hev1" (HEVC; described only with the extended detection).
struct HevcSampleEntry : VisualSampleEntry {
    // False when no "hvcC" was found among the boxes of the entry.
    bool hasConfiguration = false;
    // The payload of "hvcC" (the bytes after its 8-byte header), kept whole:
    // the box size bounds it.
    uint32_t configurationLength = 0;
    std::unique_ptr<uint8_t[]> configuration;
    [[nodiscard]] std::span<const uint8_t> configurationBytes() const {
        if (!configuration) {
            return {};
        }
        return {configuration.get(), configurationLength};
    }
};

// A descriptor of ISO/IEC 14496-1: tag (-1 when not found), the body
// length as declared, and a copy of up to kDescriptorCopyBytes of the body.
inline constexpr size_t kDescriptorCopyBytes = 256;

struct DescriptorCopy {
    int32_t tag = -1;
    uint32_t length = 0;
    // Bytes copied into body: the length, cut at kDescriptorCopyBytes.
    uint32_t storedLength = 0;
    std::array<uint8_t, kDescriptorCopyBytes> body{};
};

// The "esds" box of "mp4v" and "mp4a".
struct EsDescriptorRecord {
    uint32_t boxSize = 0;
    uint32_t boxType = 0;
    uint8_t objectTypeIndication = 0;
    uint32_t bufferSize = 0;
    uint32_t maxBitRate = 0;
    uint32_t avgBitRate = 0;
    // The decoder-specific information, cut at kDescriptorCopyBytes (its
    // whole length is decoderSpecificInfo.length).
    uint32_t decoderSpecificLength = 0;
    std::array<uint8_t, kDescriptorCopyBytes> decoderSpecific{};
    DescriptorCopy esDescriptor;
    DescriptorCopy decoderConfig;
    DescriptorCopy decoderSpecificInfo;
};

// Descriptor at the start of `bytes` into `out` (tag, declared length, the
// body cut at the copy size).  Its total length (tag, length bytes, body),
// or 0 with tag -1 and length 0 when it does not fit `bytes`.
size_t readDescriptor(std::span<const uint8_t> bytes, DescriptorCopy& out);

// "esds" box at the start of `bytes` (bounded by its own size when that is
// smaller) into `out`.  False when there is no ES descriptor.
bool readEsDescriptorBox(std::span<const uint8_t> bytes, EsDescriptorRecord& out);

// Video object layer values of an MPEG-4 Visual configuration.
struct VolGeometry {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t aspectWidth = 0;
    int32_t aspectHeight = 0;
    int32_t interlace = 0;
    uint32_t timeResolution = 0;
};

// Finds the video object layer start code 00 00 01 20 in `bytes` and reads
// its geometry; false when there is none, its shape is not rectangular or
// the header is cut short.
bool readVolGeometry(std::span<const uint8_t> bytes, VolGeometry& out);

// "mp4v".
struct Mp4VisualSampleEntry : VisualSampleEntry {
    bool hasEsDescriptor = false;
    EsDescriptorRecord esDescriptor;
    // From the video object layer; 0 when none was read.
    uint32_t timeResolution = 0;
};

// "d263".  Fields not present stay 0.
struct H263SpecificBox {
    uint32_t boxSize = 0;
    uint32_t boxType = 0;
    uint32_t vendor = 0;
    uint8_t decoderVersion = 0;
    uint8_t level = 0;
    uint8_t profile = 0;
    uint32_t bitRateBoxSize = 0;
    uint32_t bitRateBoxType = 0;
    uint32_t avgBitRate = 0;
    uint32_t maxBitRate = 0;
};

// "s263".
struct H263SampleEntry : VisualSampleEntry {
    H263SpecificBox specific;
};

// Fields shared by "mp4a", "samr", "sawb", "twos", "sowt", "raw " and
// ".mp3".
struct AudioSampleEntry : Box {
    uint16_t dataReferenceIndex = 0;
    uint16_t channelCount = 0;
    uint16_t sampleSize = 0;
    // The integer part of the stored 16.16 rate; for "mp4a" the rate of the
    // audio configuration, kept whole (88200 and 96000 included).
    uint32_t sampleRate = 0;
};

// "mp4a".
struct Mp4AudioSampleEntry : AudioSampleEntry {
    bool hasEsDescriptor = false;
    EsDescriptorRecord esDescriptor;
    // From the MPEG-4 audio configuration, 0 when it was not read: the
    // audio object type as signalled (5 or 29 for HE-AAC with SBR), the
    // core object type behind an SBR signal (else the same), whether SBR is
    // signalled, and the core rate (the rate before SBR doubles it).
    uint8_t audioObjectType = 0;
    uint8_t coreAudioObjectType = 0;
    bool sbrSignalled = false;
    uint32_t coreSampleRate = 0;
};

// "damr".  All zero unless more than 16 bytes were available.
struct AmrSpecificBox {
    uint32_t boxSize = 0;
    uint32_t boxType = 0;
    uint32_t vendor = 0;
    uint8_t decoderVersion = 0;
    uint16_t modeSet = 0;
    uint8_t modeChangePeriod = 0;
    uint8_t framesPerSample = 0;
};

// "samr", "sawb".
struct AmrSampleEntry : AudioSampleEntry {
    AmrSpecificBox specific;
};

// "damr" met as a box of its own.
struct AmrSpecificBoxNode : Box {
    AmrSpecificBox specific;
};

// "ac-3" with its "dac3" box and "ec-3" with its "dec3" box.  The entry's
// channel count and rate are those of the audio fields; the configuration
// is kept as read (described only with the extended detection).
struct Ac3SampleEntry : AudioSampleEntry {
    bool hasSpecific = false;
    Ac3SpecificBox specific;
};
struct Eac3SampleEntry : AudioSampleEntry {
    bool hasSpecific = false;
    Eac3SpecificBox specific;
};

// Readers, one per entry type (the type is taken from the box).
Box* readAvcSampleEntry(std::span<const uint8_t> box);
// "hvc1", "hev1".
Box* readHevcSampleEntry(std::span<const uint8_t> box);
Box* readMp4VisualSampleEntry(std::span<const uint8_t> box);
Box* readH263SampleEntry(std::span<const uint8_t> box);
// "cvid", "jpeg".
Box* readVisualSampleEntry(std::span<const uint8_t> box);
Box* readMp4AudioSampleEntry(std::span<const uint8_t> box);
// "samr", "sawb".
Box* readAmrSampleEntry(std::span<const uint8_t> box);
// "twos", "sowt", "raw ", ".mp3".
Box* readAudioSampleEntry(std::span<const uint8_t> box);
Box* readAmrSpecificBox(std::span<const uint8_t> box);
// "ac-3", "ec-3": the configuration box is the first one of its type behind
// the audio fields (QuickTime sound descriptions of version 1 and 2 put more
// fields in front of it).
Box* readAc3SampleEntry(std::span<const uint8_t> box);
Box* readEac3SampleEntry(std::span<const uint8_t> box);

}  // namespace mediainspect
