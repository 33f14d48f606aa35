#include "codecs/codec_headers.h"

#include <cstring>

#include "codecs/hevc_stream.h"
#include "codecs/video_sequence_info.h"
#include "mpeg/ps_packet.h"
#include "source/bit_ring.h"
#include "ts/ts_packet.h"

namespace mediainspect {

namespace {

// findMaskedWord settings: any start code 00 00 01 xx; the four-byte prefix
// 00 00 00 01; a three-byte prefix 00 00 01 one byte after the cursor.
constexpr uint32_t kStartCodeValue = 0x00000100;
constexpr uint32_t kStartCodeMask = 0xFFFFFF00;
constexpr uint32_t kPictureStartCode = 0x00000100;
constexpr uint32_t kExactMask = 0xFFFFFFFF;
constexpr uint32_t kFourBytePrefix = 0x00000001;
constexpr uint32_t kPrefixAfterByte = 0x00000001;
constexpr uint32_t kPrefixAfterByteMask = 0x00FFFFFF;

// MPEG-2 video start-code values (ISO/IEC 13818-2 Table 6-1).
constexpr uint8_t kPictureCode = 0x00;
constexpr uint8_t kFirstSliceCode = 0x01;
constexpr uint8_t kLastSliceCode = 0xAF;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kExtensionCode = 0xB5;
constexpr uint8_t kSequenceExtensionId = 1;
constexpr uint8_t kSequenceDisplayExtensionId = 2;
constexpr uint8_t kPictureCodingExtensionId = 8;

// H.264 nal_unit_type values (ITU-T H.264 Table 7-1).
constexpr uint8_t kNalSliceNonIdr = 1;
constexpr uint8_t kNalSliceIdr = 5;
constexpr uint8_t kNalSequenceParameterSet = 7;
constexpr uint8_t kNalPictureParameterSet = 8;
constexpr uint8_t kNalSubsetSequenceParameterSet = 15;

// readExpGolombUnsigned never looks past byte 10 of its buffer.
constexpr uint32_t kExpGolombWindow = 11;

bool isH264(int32_t streamType) {
    return streamType == kStreamTypeH264 || streamType == kStreamTypeH264Mvc;
}

bool isSequenceNal(uint8_t nalType) {
    return nalType == kNalSequenceParameterSet || nalType == kNalSubsetSequenceParameterSet;
}

// One collected string.  A segment that would not fit in what is left of
// the ring is not stored, and nothing is stored after it, so the string is
// always a run of whole segments in stream order and never exceeds the
// 25600-byte output area.
class SegmentCollector {
public:
    SegmentCollector() : ring_(kVideoHeaderArea) {}

    [[nodiscard]] bool valid() const { return ring_.valid(); }

    void add(const uint8_t* segment, uint32_t length) {
        if (closed_) {
            return;
        }
        if (length > static_cast<uint32_t>(ring_.freeSpace())) {
            closed_ = true;
            return;
        }
        ring_.putBytes(segment, static_cast<int32_t>(length));
    }

    int32_t copyOut(uint8_t* out) { return ring_.takeAll(out); }

private:
    BitRing ring_;
    bool closed_ = false;
};

// Walks MPEG-2 video start codes; sequence-level and picture-level segments
// go to their collectors.  True when a slice start code ends the walk.
bool collectMpeg2Headers(const uint8_t* data, uint32_t length, SegmentCollector& sequence,
                         SegmentCollector& picture) {
    const uint8_t* cursor = data;
    uint32_t remaining = length;
    if (!findMaskedWord(cursor, remaining, kStartCodeValue, kStartCodeMask)) {
        return false;
    }
    while (true) {
        const uint8_t code = cursor[3];
        if (code >= kFirstSliceCode && code <= kLastSliceCode) {
            return true;
        }
        const uint8_t* next = cursor + 4;
        uint32_t nextRemaining = remaining - 4;
        const bool found = findMaskedWord(next, nextRemaining, kStartCodeValue, kStartCodeMask);
        const uint8_t* end = found ? next : data + length;
        const auto segmentLength = static_cast<uint32_t>(end - cursor);

        if (code == kSequenceHeaderCode) {
            sequence.add(cursor, segmentLength);
        } else if (code == kPictureCode) {
            picture.add(cursor, segmentLength);
        } else if (code == kExtensionCode && remaining > 4) {
            const uint8_t id = cursor[4] >> 4;
            if (id == kSequenceExtensionId || id == kSequenceDisplayExtensionId) {
                sequence.add(cursor, segmentLength);
            } else if (id == kPictureCodingExtensionId) {
                picture.add(cursor, segmentLength);
            }
        }
        if (!found) {
            return false;
        }
        cursor = next;
        remaining = nextRemaining;
    }
}

// Walks the three-byte prefixes of an H.264 byte stream; each segment starts
// one byte before its prefix (the leading zero of a four-byte start code)
// and runs to one byte before the next prefix, the last one to the end of
// the buffer.  True when a sequence-level and a picture-level parameter set
// were both seen.
bool collectH264ParameterSets(const uint8_t* data, uint32_t length, SegmentCollector& sequence,
                              SegmentCollector& picture) {
    bool sequenceSeen = false;
    bool pictureSeen = false;
    const uint8_t* cursor = data;
    uint32_t remaining = length;
    if (!findMaskedWord(cursor, remaining, kPrefixAfterByte, kPrefixAfterByteMask)) {
        return false;
    }
    while (true) {
        const uint8_t* next = cursor + 4;
        uint32_t nextRemaining = remaining - 4;
        const bool found =
            findMaskedWord(next, nextRemaining, kPrefixAfterByte, kPrefixAfterByteMask);
        const uint8_t* end = found ? next : data + length;
        const auto segmentLength = static_cast<uint32_t>(end - cursor);
        if (remaining > 4) {
            const uint8_t nalType = cursor[4] & 0x1F;
            if (isSequenceNal(nalType)) {
                sequenceSeen = true;
                sequence.add(cursor, segmentLength);
            } else if (nalType == kNalPictureParameterSet) {
                pictureSeen = true;
                picture.add(cursor, segmentLength);
            }
        }
        if (!found) {
            break;
        }
        cursor = next;
        remaining = nextRemaining;
    }
    return sequenceSeen && pictureSeen;
}

// ITU-T H.264 Table 7-6: slice_type 0..9 (5..9 repeat 0..4).  1 P, 2 B, 0 I
// (SI counts as I, SP as P).
int32_t pictureTypeForSlice(uint32_t sliceType) {
    switch (sliceType) {
        case 0:
        case 3:
        case 5:
        case 8:
            return 1;
        case 1:
        case 6:
            return 2;
        default:
            return 0;
    }
}

int32_t classifyMpeg2Picture(const uint8_t* data, uint32_t length) {
    const uint8_t* cursor = data;
    uint32_t remaining = length;
    while (findMaskedWord(cursor, remaining, kPictureStartCode, kExactMask)) {
        // picture_coding_type sits in bits 5..3 of byte 5, behind the 10-bit
        // temporal_reference.
        if (remaining < 6) {
            break;
        }
        switch ((cursor[5] >> 3) & 7) {
            case 1:
                return 0;
            case 2:
                return 1;
            case 3:
                return 2;
            default:
                break;
        }
        ++cursor;
        --remaining;
    }
    return -1;
}

int32_t classifyH264Picture(const uint8_t* data, uint32_t length) {
    const uint8_t* cursor = data;
    uint32_t remaining = length;
    while (findMaskedWord(cursor, remaining, kStartCodeValue, kStartCodeMask)) {
        const uint8_t nalType = cursor[3] & 0x1F;
        if (nalType == kNalSliceIdr) {
            return 3;
        }
        if (nalType == kNalSliceNonIdr) {
            // The slice header begins behind the NAL header byte.  The reader
            // may look at 11 bytes; near the end of the buffer it works on a
            // zero-padded copy.
            const uint8_t* header = cursor + 4;
            const uint32_t headerAvailable = remaining - 4;
            uint8_t padded[kExpGolombWindow] = {};
            if (headerAvailable < kExpGolombWindow) {
                if (headerAvailable > 0) {
                    std::memcpy(padded, header, headerAvailable);
                }
                header = padded;
            }
            uint32_t firstMbInSlice = 0;
            uint32_t sliceType = 0;
            const int32_t firstBits = readExpGolombUnsigned(header, 0, firstMbInSlice);
            if (firstBits >= 0) {
                const int32_t typeBits =
                    readExpGolombUnsigned(header, static_cast<uint32_t>(firstBits), sliceType);
                if (typeBits >= 0 && firstMbInSlice == 0 && sliceType <= 9) {
                    return pictureTypeForSlice(sliceType);
                }
            }
        }
        ++cursor;
        --remaining;
    }
    return -1;
}

}  // namespace

bool hasVideoConfig(const uint8_t* data, uint32_t length, int32_t streamType) {
    if (data == nullptr) {
        return false;
    }
    const uint8_t* cursor = data;
    uint32_t remaining = length;
    if (streamType == kStreamTypeMpeg2Video) {
        while (findMaskedWord(cursor, remaining, kStartCodeValue, kStartCodeMask)) {
            if (cursor[3] == kSequenceHeaderCode) {
                return true;
            }
            ++cursor;
            --remaining;
        }
        return false;
    }
    if (isH264(streamType)) {
        while (findMaskedWord(cursor, remaining, kFourBytePrefix, kExactMask)) {
            if (remaining > 4 && isSequenceNal(cursor[4] & 0x1F)) {
                return true;
            }
            ++cursor;
            --remaining;
        }
    }
    return false;
}

bool extractCodecHeaders(const uint8_t* data, uint32_t length, uint8_t* sequenceOut,
                         int32_t& sequenceLength, uint8_t* pictureOut, int32_t& pictureLength,
                         int32_t streamType) {
    if (data == nullptr || sequenceOut == nullptr || pictureOut == nullptr) {
        return false;
    }
    if (streamType != kStreamTypeMpeg2Video && !isH264(streamType)) {
        return false;
    }
    SegmentCollector sequence;
    SegmentCollector picture;
    if (!sequence.valid() || !picture.valid()) {
        return false;
    }
    const bool found = streamType == kStreamTypeMpeg2Video
                           ? collectMpeg2Headers(data, length, sequence, picture)
                           : collectH264ParameterSets(data, length, sequence, picture);
    if (!found) {
        return false;
    }
    sequenceLength = sequence.copyOut(sequenceOut);
    pictureLength = picture.copyOut(pictureOut);
    return true;
}

int32_t classifyPictureType(const uint8_t* data, uint32_t length, int32_t streamType) {
    if (data == nullptr) {
        return -1;
    }
    if (streamType == kStreamTypeMpeg2Video) {
        return classifyMpeg2Picture(data, length);
    }
    if (isH264(streamType)) {
        return classifyH264Picture(data, length);
    }
    if (streamType == kStreamTypeHevc) {
        return classifyHevcPicture(data, length);
    }
    return -1;
}

}  // namespace mediainspect
