#include "codecs/hevc_sei.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "codecs/h264_parameter_sets.h"
#include "codecs/hevc_parameter_sets.h"
#include "common/bit_reader.h"

namespace mediainspect {

namespace {

// The bytes of a SEI unit the timing message is looked for in: payload
// types and sizes, the messages before it and the first bits of its own.
constexpr uint32_t kSeiBytes = 4096;
constexpr uint32_t kPicTimingPayload = 1;
// A unit holds few messages; the walk ends after this many.
constexpr int32_t kMaxMessages = 64;

// A payload type or size: runs of 0xFF, then the last byte.  False at the
// end of the bytes.
bool readSeiValue(const uint8_t* bytes, uint32_t length, uint32_t& pos, uint32_t& value) {
    value = 0;
    while (pos < length && bytes[pos] == 0xFF) {
        value += 0xFF;
        ++pos;
    }
    if (pos >= length) {
        return false;
    }
    value += bytes[pos++];
    return true;
}

}  // namespace

int32_t hevcPicStruct(std::span<const uint8_t> nal, const HevcSequenceParameterSet& sps) {
    HevcNalHeader header{};
    if (sps.frame_field_info_present_flag == 0 ||
        !readHevcNalHeader(nal.data(), static_cast<uint32_t>(nal.size()), header) ||
        header.type != kHevcNalPrefixSei) {
        return -1;
    }
    std::array<uint8_t, kSeiBytes> bytes{};
    const auto take = static_cast<uint32_t>(std::min<size_t>(nal.size() - 2, kSeiBytes));
    std::memcpy(bytes.data(), nal.data() + 2, take);
    const uint32_t kept = removeEmulationPrevention(bytes.data(), take);
    uint32_t pos = 0;
    for (int32_t message = 0; message < kMaxMessages; ++message) {
        uint32_t payloadType = 0;
        uint32_t payloadSize = 0;
        if (!readSeiValue(bytes.data(), kept, pos, payloadType) ||
            !readSeiValue(bytes.data(), kept, pos, payloadSize) || pos >= kept) {
            return -1;
        }
        if (payloadType == kPicTimingPayload) {
            BitReader reader(bytes.data() + pos, std::min(payloadSize, kept - pos));
            const uint32_t picStruct = reader.bits(4);
            return reader.ok() ? static_cast<int32_t>(picStruct) : -1;
        }
        if (payloadSize >= kept - pos) {
            return -1;
        }
        pos += payloadSize;
        // rbsp_trailing_bits: the unit has no further message.
        if (pos >= kept || bytes[pos] == 0x80) {
            return -1;
        }
    }
    return -1;
}

int32_t hevcFieldOrderForPicStruct(int32_t picStruct) {
    switch (picStruct) {
        case 1:
        case 3:
        case 5:
        case 10:
        case 11:
            return 1;
        case 2:
        case 4:
        case 6:
        case 9:
        case 12:
            return 2;
        default:
            return 0;
    }
}

bool HevcFieldOrderScan::feed(std::span<const uint8_t> nal) {
    if (done_) {
        return true;
    }
    HevcNalHeader header{};
    if (!readHevcNalHeader(nal.data(), static_cast<uint32_t>(nal.size()), header)) {
        return false;
    }
    if (isHevcSliceType(header.type)) {
        // first_slice_segment_in_pic_flag starts a picture; the timing
        // message of the first picture comes before its slices (prefix SEI),
        // so a second picture without one ends the scan.
        if (nal.size() > 2 && (nal[2] & 0x80) != 0 && ++pictures_ >= 2) {
            done_ = true;
        }
        return done_;
    }
    if (header.type == kHevcNalPrefixSei) {
        const int32_t picStruct = hevcPicStruct(nal, sps_);
        if (picStruct >= 0) {
            order_ = hevcFieldOrderForPicStruct(picStruct);
            done_ = true;
        }
    }
    return done_;
}

}  // namespace mediainspect
