// The MediaInspector's reading of bare elementary streams (with
// kPropertyExtendedDetection set): the one stream of the file summarised by
// the open rules, and its timing.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "codecs/h264_parameter_sets.h"
#include "common/bit_reader.h"
#include "common/start_code.h"
#include "inspector/media_inspector.h"
#include "inspector/mp4_field_order_finders.h"
#include "mediainspect/container_type.h"
#include "source/byte_source.h"
#include "source/elementary_stream_describers.h"
#include "source/stream_parser.h"

namespace mediainspect {

namespace {

// The head of the stream the field order is read from.
constexpr uint32_t kFieldOrderHeadBytes = 64 * 1024;
constexpr uint32_t kNalLengthSize = 4;

// The first NAL unit of the given type in an Annex B buffer, from its
// header byte up to the next start code prefix (or the buffer end); empty
// when there is none.
std::span<const uint8_t> nalUnitOfType(const uint8_t* bytes, uint32_t length, uint32_t type) {
    for (uint32_t i = 0; i + 3 < length; ++i) {
        if (!hasStartCodePrefix(bytes + i) || (bytes[i + 3] & 0x1FU) != type) {
            continue;
        }
        const uint32_t start = i + 3;
        uint32_t end = start + 1;
        while (end + 3 <= length && !hasStartCodePrefix(bytes + end)) {
            ++end;
        }
        if (end + 3 > length) {
            end = length;
        }
        return {bytes + start, end - start};
    }
    return {};
}

// H.264 picture timing (SEI payload type 1): pic_struct of the first such
// message before the first slice; 3 and 5 are top field first, 4 and 6
// bottom field first.  0 when the stream carries none.
int32_t h264PicStructFieldOrder(const uint8_t* head, uint32_t length,
                                const SequenceParameterSet& sps) {
    if (sps.pic_struct_present_flag == 0) {
        return 0;
    }
    const HrdParameters* hrd = sps.nal_hrd_parameters_present_flag != 0   ? &sps.nalHrd
                               : sps.vcl_hrd_parameters_present_flag != 0 ? &sps.vclHrd
                                                                          : nullptr;
    constexpr uint32_t kSeiBytes = 64;
    for (uint32_t i = 0; i + 4 < length; ++i) {
        if (!hasStartCodePrefix(head + i)) {
            continue;
        }
        const uint32_t type = head[i + 3] & 0x1FU;
        if (type == 1 || type == 5) {
            return 0;  // the first picture has no timing message
        }
        if (type != 6) {
            continue;
        }
        std::array<uint8_t, kSeiBytes> bytes{};
        const uint32_t take = std::min<uint32_t>(length - i - 4, kSeiBytes);
        std::memcpy(bytes.data(), head + i + 4, take);
        const uint32_t kept = removeEmulationPrevention(bytes.data(), take);
        // sei_message(): payload type and size as runs of 0xFF plus a last
        // byte; only the first message of the unit is read.
        uint32_t pos = 0;
        uint32_t payloadType = 0;
        while (pos < kept && bytes[pos] == 0xFF) {
            payloadType += 0xFF;
            ++pos;
        }
        if (pos >= kept) {
            continue;
        }
        payloadType += bytes[pos++];
        while (pos < kept && bytes[pos] == 0xFF) {
            ++pos;
        }
        ++pos;  // the last byte of payloadSize
        if (payloadType != 1 || pos >= kept) {
            continue;
        }
        BitReader r(bytes.data() + pos, kept - pos);
        if (hrd != nullptr) {
            r.bits(
                static_cast<unsigned>(std::clamp(hrd->cpb_removal_delay_length_minus1 + 1, 1, 32)));
            r.bits(
                static_cast<unsigned>(std::clamp(hrd->dpb_output_delay_length_minus1 + 1, 1, 32)));
        }
        const uint32_t picStruct = r.bits(4);
        if (!r.ok()) {
            return 0;
        }
        if (picStruct == 3 || picStruct == 5) {
            return 1;
        }
        if (picStruct == 4 || picStruct == 6) {
            return 2;
        }
        return 0;
    }
    return 0;
}

// H.264: the first slice NAL unit of the head, given to the slice reader of
// MP4 samples with a 4-byte length, with the first parameter sets.
int32_t h264FieldOrder(const uint8_t* head, uint32_t length) {
    auto sps = std::unique_ptr<SequenceParameterSet>(new (std::nothrow) SequenceParameterSet{});
    auto pps = std::unique_ptr<PictureParameterSet>(new (std::nothrow) PictureParameterSet{});
    if (sps == nullptr || pps == nullptr) {
        return 0;
    }
    // The first parameter sets of the head (the configuration strings keep
    // the bytes up to the next start code's leading byte only).
    const std::span<const uint8_t> spsBytes = nalUnitOfType(head, length, 7);
    const std::span<const uint8_t> ppsBytes = nalUnitOfType(head, length, 8);
    if (spsBytes.empty() || ppsBytes.empty() ||
        !parseSequenceParameterSet(*sps, spsBytes.data(), static_cast<uint32_t>(spsBytes.size())) ||
        !parsePictureParameterSet(*pps, ppsBytes.data(), static_cast<uint32_t>(ppsBytes.size()))) {
        return 0;
    }
    // The picture timing message says it where present; else the slice.
    const int32_t timed = h264PicStructFieldOrder(head, length, *sps);
    if (timed != 0) {
        return timed;
    }
    for (uint32_t i = 0; i + 4 < length; ++i) {
        if (!hasStartCodePrefix(head + i)) {
            continue;
        }
        const uint32_t type = head[i + 3] & 0x1FU;
        if (type != 1 && type != 5) {
            continue;
        }
        const uint32_t start = i + 3;
        const uint32_t take = std::min(length - start, kFieldOrderSampleBytes - kNalLengthSize);
        std::unique_ptr<uint8_t[]> sample(new (std::nothrow) uint8_t[take + kNalLengthSize]);
        if (sample == nullptr) {
            return 0;
        }
        sample[0] = static_cast<uint8_t>(take >> 24);
        sample[1] = static_cast<uint8_t>(take >> 16);
        sample[2] = static_cast<uint8_t>(take >> 8);
        sample[3] = static_cast<uint8_t>(take);
        std::memcpy(sample.get() + kNalLengthSize, head + start, take);
        return readH264SliceFieldOrder(
            std::span<const uint8_t>(sample.get(), take + kNalLengthSize), kNalLengthSize, *sps,
            *pps);
    }
    return 0;
}

// MPEG-4 Part 2: the first video object plane of the head.
int32_t mpeg4FieldOrder(const uint8_t* head, uint32_t length) {
    bool fixedRate = false;
    const uint32_t resolution = mpeg4TimeResolution(head, length, fixedRate);
    for (uint32_t i = 0; i + 4 < length; ++i) {
        if (isStartCode(head + i, 0xB6)) {
            const uint32_t take = std::min(length - i, kFieldOrderSampleBytes);
            return readVopFieldOrder(std::span<const uint8_t>(head + i, take), resolution);
        }
    }
    return 0;
}

}  // namespace

int32_t MediaInspector::elementaryStreamFieldOrder(ByteSource& source, const StreamDescription& d) {
    if (d.video.progressive != 0 ||
        (d.codec != kCodecH264Mp4 && d.codec != kCodecMpeg4Video && d.codec != kCodecHevc)) {
        return 0;
    }
    const auto size =
        static_cast<uint32_t>(std::min<uint64_t>(source.size(), kFieldOrderHeadBytes));
    std::unique_ptr<uint8_t[]> head(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    if (head == nullptr || size == 0) {
        return 0;
    }
    source.seekTo(0);
    const uint32_t got = std::min(source.read(head.get(), size), size);
    if (d.codec == kCodecHevc) {
        return hevcElementaryStreamFieldOrder(head.get(), got);
    }
    return d.codec == kCodecH264Mp4 ? h264FieldOrder(head.get(), got)
                                    : mpeg4FieldOrder(head.get(), got);
}

void MediaInspector::openElementaryStream(ByteSource& source, int32_t* containerTypeOut) {
    const auto type = static_cast<ContainerType>(containerType_);
    StreamList list;
    source.seekTo(0);
    const bool described = isAudioElementaryStreamType(type)
                               ? describeAudioElementaryStream(source, type, list)
                               : describeVideoElementaryStream(source, type, list);
    if (!described) {
        return;
    }
    for (int32_t i = 0; i < list.count(); ++i) {
        const StreamDescription* d = list.at(i);
        if (d == nullptr) {
            break;
        }
        bool built = true;
        if (d->kind == kStreamVideo && videoSummary_ == nullptr) {
            // The stream starts the file: its first picture is at time 0.
            built = summariseFirstVideo(*d, 0, source, containerTypeOut);
            // The finders of H.264 and MPEG-4 Part 2 read MP4 samples: here
            // the first picture of the stream is read the same way.
            if (built && videoSummary_ != nullptr && videoSummary_->fieldOrder == 0) {
                videoSummary_->fieldOrder = elementaryStreamFieldOrder(source, *d);
            }
        } else if (d->kind == kStreamAudio && audioSummary_ == nullptr) {
            built = summariseFirstAudio(*d);
        }
        if (!built) {
            break;
        }
    }
}

bool MediaInspector::measureElementaryStreamTiming(ByteSource& source, TimingSummary& out) {
    const auto type = static_cast<ContainerType>(containerType_);
    bool estimated = false;
    const bool measured = isAudioElementaryStreamType(type)
                              ? measureAudioElementaryStreamTiming(source, type, out, estimated)
                              : measureVideoElementaryStreamTiming(source, type, out, estimated);
    timingEstimated_ = measured && estimated ? 1 : 0;
    return measured;
}

}  // namespace mediainspect
