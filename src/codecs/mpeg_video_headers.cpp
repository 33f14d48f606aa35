#include "codecs/mpeg_video_headers.h"

#include <cstring>

#include "codecs/video_rate_aspect.h"
#include "common/start_code.h"

namespace mediainspect {

namespace {

constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr uint32_t kSequenceHeaderMinimum = 12;
// 12 bytes plus one 64-byte quantiser matrix, or plus both.
constexpr int32_t kSequenceHeaderOneMatrix = 76;
constexpr int32_t kSequenceHeaderTwoMatrices = 140;
// VBV sizes of ISO/IEC 11172-2: the constrained-parameters bound, and the
// value assumed for implausibly small declarations.
constexpr int32_t kConstrainedVbvBytes = 40960;
constexpr int32_t kSmallestPlausibleVbvBytes = 20000;
constexpr uint32_t kVariableBitRate = 0x3FFFF;
constexpr uint8_t kSequenceExtensionId = 1;
constexpr uint8_t kSequenceDisplayExtensionId = 2;
// Byte 4 of a sequence display extension (id 2) with colour_description set
// and video_format 5 (unspecified) or 0 (component).
constexpr uint8_t kDisplayExtensionFormat5Colour = 0x2B;
constexpr uint8_t kDisplayExtensionFormat0Colour = 0x21;
constexpr uint8_t kTransferCharacteristics11 = 11;

}  // namespace

bool parseSequenceHeader(const uint8_t* data, uint32_t available, VideoSequenceInfo& info) {
    if (data == nullptr || available < kSequenceHeaderMinimum ||
        !isStartCode(data, kSequenceHeaderCode)) {
        return false;
    }
    // load_intra_quantiser_matrix is bit 1 of byte 11; load_non_intra follows
    // directly (bit 0 of byte 11) or behind the 64-byte intra matrix (bit 0 of
    // byte 75).
    int32_t headerLength = 0;
    switch (data[11] & 3) {
        case 0:
            headerLength = static_cast<int32_t>(kSequenceHeaderMinimum);
            break;
        case 1:
            headerLength = kSequenceHeaderOneMatrix;
            break;
        default:
            // The intra matrix alone already needs 76 bytes; without them the
            // second flag cannot be read and the header is reported as 76.
            headerLength = kSequenceHeaderOneMatrix;
            if (available > 75 && (data[75] & 1) != 0) {
                headerLength = kSequenceHeaderTwoMatrices;
            }
            break;
    }
    info.headerLength = headerLength;
    if (available < static_cast<uint32_t>(headerLength)) {
        return false;
    }
    std::memcpy(info.headerBytes, data, static_cast<size_t>(headerLength));

    if ((data[10] & 0x20) == 0) {  // marker_bit
        return false;
    }
    info.width = (data[4] << 4) | (data[5] >> 4);
    info.height = ((data[5] & 0x0F) << 8) | data[6];

    const int32_t aspectCode = data[7] >> 4;
    int32_t frameRateCode = data[7] & 0x0F;
    if (frameRateCode >= 9) {
        frameRateCode &= ~8;
    }
    if (aspectCode == 0 || frameRateCode == 0) {
        return false;
    }
    const FrameRateEntry rate = frameRateForCode(frameRateCode);
    info.frameDuration = rate.frameDuration;
    info.frameRate = rate.frameRate;
    info.ticksPerFrame = static_cast<int32_t>(rate.frameDuration * 9 / 1000);

    const uint32_t bitRateValue = (static_cast<uint32_t>(data[8]) << 10) |
                                  (static_cast<uint32_t>(data[9]) << 2) |
                                  (static_cast<uint32_t>(data[10]) >> 6);
    info.bitRate = bitRateValue == kVariableBitRate ? 0 : static_cast<int32_t>(bitRateValue * 400);

    const AspectPair aspect = aspectForCode(aspectCode);
    info.aspectX = aspect.x;
    info.aspectY = aspect.y;

    // vbv_buffer_size counts units of 16 kbit (2048 bytes).
    int32_t vbv = (((data[10] & 0x1F) << 5) | (data[11] >> 3)) * 2048;
    const bool constrainedParameters = (data[11] & 0x04) != 0;
    if (constrainedParameters && vbv > kConstrainedVbvBytes) {
        vbv = kConstrainedVbvBytes;
    }
    if (vbv < kSmallestPlausibleVbvBytes) {
        vbv = kConstrainedVbvBytes;
    }
    info.vbvBufferBytes = vbv;
    return true;
}

int32_t mpeg2ProfileCode(uint8_t extensionByte4) {
    return extensionByte4 & 0x0F;
}

bool applySequenceExtension(const uint8_t* extension, uint32_t available, VideoSequenceInfo& info) {
    if (extension == nullptr || available < 14 || !isStartCode(extension, kExtensionStartCode) ||
        (extension[4] >> 4) != kSequenceExtensionId) {
        return false;
    }
    info.profile = mpeg2ProfileCode(extension[4]);
    info.level = extension[5] >> 4;
    info.width += (((extension[5] & 1) << 1) | (extension[6] >> 7)) << 12;
    info.height += ((extension[6] >> 5) & 3) << 12;
    // bit_rate = 400 * (bit_rate_extension << 18 | bit_rate_value), in 32-bit
    // unsigned arithmetic (a 30-bit value times 400 wraps).
    const uint32_t bitRateExtension =
        (static_cast<uint32_t>(extension[6] & 0x1F) << 7) | (extension[7] >> 1);
    // bit_rate_value is the 18-bit field of the sequence header copy (the
    // all-ones value is not special in MPEG-2); without a copy it is
    // recovered from the rate the header gave.
    uint32_t bitRateValue = static_cast<uint32_t>(info.bitRate) / 400;
    if (info.headerLength >= 12) {
        const uint8_t* h = info.headerBytes;
        bitRateValue =
            (static_cast<uint32_t>(h[8]) << 10) | (static_cast<uint32_t>(h[9]) << 2) | (h[10] >> 6);
    }
    info.bitRate = static_cast<int32_t>(400U * ((bitRateExtension << 18) + bitRateValue));
    return true;
}

bool findDisplaySize(const uint8_t* data, uint32_t length, int32_t& displayWidth,
                     int32_t& displayHeight) {
    if (data == nullptr) {
        return false;
    }
    if (length < 8) {
        return true;
    }
    // Extension start codes at positions 0 .. length - 8.
    for (uint32_t i = findStartCodePrefixFrom(data, length - 5, 0); i < length - 7;
         i = findStartCodePrefixFrom(data, length - 5, i + 1)) {
        if (data[i + 3] != kExtensionStartCode ||
            (data[i + 4] >> 4) != kSequenceDisplayExtensionId) {
            continue;
        }
        // colour_primaries, transfer_characteristics, matrix_coefficients
        // precede the sizes when colour_description is set.
        const uint32_t start = i + ((data[i + 4] & 1) != 0 ? 8 : 5);
        if (start + 4 > length) {
            break;  // the sizes lie past the end of the buffer
        }
        const uint8_t* b = data + start;
        displayWidth = (b[0] << 6) | (b[1] >> 2);
        displayHeight = ((((b[1] & 1) << 8) | b[2]) << 5) | (b[3] >> 3);
        break;
    }
    return true;
}

bool readProgressiveSequence(const uint8_t* extension, uint32_t available, int32_t& progressive) {
    progressive = 1;
    if (extension == nullptr) {
        return false;
    }
    // progressive_sequence is bit 3 of byte 5, so six bytes must be there.
    if (available >= 6 && isStartCode(extension, kExtensionStartCode)) {
        progressive = (extension[5] >> 3) & 1;
    }
    return true;
}

bool findTransfer11Flag(const uint8_t* data, uint32_t length, int32_t& flag) {
    flag = 0;
    if (data == nullptr || length < 7) {
        return false;
    }
    // Extension start codes at positions 0 .. length - 7.
    for (uint32_t i = findStartCodePrefixFrom(data, length - 4, 0); i < length - 6;
         i = findStartCodePrefixFrom(data, length - 4, i + 1)) {
        if (data[i + 3] != kExtensionStartCode) {
            continue;
        }
        const uint8_t format = data[i + 4];
        if (format == kDisplayExtensionFormat5Colour || format == kDisplayExtensionFormat0Colour) {
            flag = data[i + 6] == kTransferCharacteristics11 ? 1 : 0;
            return true;
        }
    }
    return false;
}

bool parsePictureCodingExtension(const uint8_t* data, uint32_t available, int32_t* fieldOrder,
                                 int32_t* progressiveFrame) {
    // progressive_frame is bit 7 of byte 8: nine bytes from the start code.
    if (data == nullptr || available < 9 || !isStartCode(data, kExtensionStartCode)) {
        return false;
    }
    const int32_t pictureStructure = data[6] & 3;
    const bool topFieldFirst = (data[7] & 0x80) != 0;
    int32_t order = 0;
    switch (pictureStructure) {
        case 1:  // top field
            order = 1;
            break;
        case 2:  // bottom field
            order = 2;
            break;
        case 3:  // frame picture
            order = topFieldFirst ? 1 : 2;
            break;
        default:
            order = 0;
            break;
    }
    if (fieldOrder != nullptr) {
        *fieldOrder = order;
    }
    if (progressiveFrame != nullptr) {
        *progressiveFrame = (data[8] >> 7) & 1;
    }
    return true;
}

}  // namespace mediainspect
