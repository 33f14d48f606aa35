// Bare H.265 (HEVC) video in the Annex B byte-stream form, read with the
// extended detection switched on: the probe, the description of the stream
// from its first parameter sets and the duration from the pictures counted
// over the file (or, for a file larger than the read budget, over its head
// and tail).
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "codecs/hevc_parameter_sets.h"
#include "codecs/hevc_sei.h"
#include "codecs/hevc_stream.h"
#include "common/bit_reader.h"
#include "common/start_code.h"
#include "source/byte_source.h"
#include "source/elementary_stream_describers.h"
#include "source/stream_parser.h"

namespace mediainspect {

namespace {

// The head of the file the parameter sets and the field order are read from.
constexpr uint32_t kDescriptionHeadBytes = 512 * 1024;
constexpr uint32_t kScanChunk = 1024 * 1024;
// Bytes kept from one chunk for the next: a start code and the two header
// bytes and first slice byte a picture is counted by.
constexpr uint32_t kScanOverlap = 8;
constexpr int64_t kTicks100ns = 10000000;

// Without timing in the VPS or the SPS's VUI a stream states no rate; 25
// pictures per second are assumed (as for H.264 streams) and the duration is
// an estimate.
constexpr int64_t kAssumedFrameDuration = 400000;

// Probe thresholds: a stream is claimed once the NAL units from the head of
// the buffer, all well formed, include a VPS, SPS and PPS that decode and
// refer to each other, and this many slice segments that start a picture
// and name the PPS.
constexpr int32_t kProbePictures = 2;
// The probe gives up after this many NAL units without the decision.
constexpr int32_t kProbeMaxNalUnits = 64;

// NAL unit types a plain single-layer stream may carry: slices (0-9,
// 16-21), parameter sets, delimiters, end of sequence or bitstream, filler
// and SEI (32-40).  Reserved and unspecified types (10-15, 22-31 less the
// IRAP reserved ones, 41-63) are not.
bool isPlainStreamType(uint32_t type) {
    return isHevcSliceType(type) || (type >= kHevcNalVps && type <= kHevcNalSuffixSei);
}

// slice_pic_parameter_set_id of a slice segment that starts a picture; -1
// when the header does not read.
int64_t slicePpsId(std::span<const uint8_t> nal, uint32_t type) {
    constexpr size_t kHeaderBytes = 8;
    uint8_t bytes[kHeaderBytes] = {};
    const size_t take = std::min(nal.size() - 2, kHeaderBytes);
    std::memcpy(bytes, nal.data() + 2, take);
    BitReader reader(bytes, take);
    reader.skip(1);  // first_slice_segment_in_pic_flag
    if (isHevcIrapType(type)) {
        reader.skip(1);  // no_output_of_prior_pics_flag
    }
    const uint32_t id = reader.ue();
    return reader.failed() ? -1 : static_cast<int64_t>(id);
}

struct HeadBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t length = 0;
};

bool readHead(ByteSource& source, uint32_t limit, HeadBuffer& out) {
    const auto want = static_cast<uint32_t>(std::min<uint64_t>(source.size(), limit));
    if (want == 0) {
        return false;
    }
    out.bytes.reset(new (std::nothrow) uint8_t[want]);
    if (out.bytes == nullptr) {
        return false;
    }
    source.seekTo(0);
    out.length = std::min(source.read(out.bytes.get(), want), want);
    return out.length > 0;
}

// Counts the pictures (slice segments with first_slice_segment_in_pic_flag)
// of [begin, end) of the source.
bool countPictures(ByteSource& source, uint64_t begin, uint64_t end, int64_t& pictures) {
    pictures = 0;
    // No read asks for more than the range holds.
    const auto chunk =
        static_cast<uint32_t>(std::min<uint64_t>(kScanChunk, end > begin ? end - begin : 0));
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[chunk + kScanOverlap]);
    if (buffer == nullptr) {
        return false;
    }
    source.seekTo(begin);
    uint64_t position = begin;
    uint32_t held = 0;
    while (position < end) {
        const auto want = static_cast<uint32_t>(std::min<uint64_t>(chunk, end - position));
        const uint32_t got = std::min(source.read(buffer.get() + held, want), want);
        if (got == 0) {
            break;
        }
        position += got;
        held += got;
        const bool final = position >= end;
        // Start codes whose three bytes after the prefix are all held.
        const uint32_t stop = final ? held : (held > kScanOverlap ? held - kScanOverlap : 0);
        const uint8_t* data = buffer.get();
        // Positions 0 .. end - 1, each with six bytes inside the data.
        const uint32_t end = held >= 6 ? std::min(stop, held - 5) : 0;
        for (uint32_t i = findStartCodePrefixFrom(data, end + 2, 0); i < end;
             i = findStartCodePrefixFrom(data, end + 2, i + 1)) {
            const uint32_t type = (data[i + 3] >> 1) & 0x3FU;
            if ((data[i + 3] & 0x80U) == 0 && isHevcSliceType(type) && (data[i + 5] & 0x80U) != 0) {
                ++pictures;
            }
        }
        // (At the end of the range the bytes behind the last position are
        // dropped with the rest.)
        const uint32_t used = stop;
        std::memmove(buffer.get(), buffer.get() + used, held - used);
        held -= used;
    }
    return true;
}

}  // namespace

ContainerType probeHevcElementaryStream(const uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr || length < 8) {
        return kContainerUnknown;
    }
    // The stream begins with a start code (after leading zero bytes).
    uint32_t lead = 0;
    while (lead < length && lead < 64 && buffer[lead] == 0) {
        ++lead;
    }
    if (lead < 2 || lead >= length || buffer[lead] != 1) {
        return kContainerUnknown;
    }
    std::unique_ptr<HevcVideoParameterSet> vps(new (std::nothrow) HevcVideoParameterSet{});
    std::unique_ptr<HevcSequenceParameterSet> sps(new (std::nothrow) HevcSequenceParameterSet{});
    std::unique_ptr<HevcPictureParameterSet> pps(new (std::nothrow) HevcPictureParameterSet{});
    if (vps == nullptr || sps == nullptr || pps == nullptr) {
        return kContainerUnknown;
    }
    bool haveVps = false;
    bool haveSps = false;
    bool havePps = false;
    int32_t pictures = 0;
    uint32_t position = lead - 2;
    for (int32_t units = 0; units < kProbeMaxNalUnits; ++units) {
        std::span<const uint8_t> nal;
        if (!nextHevcAnnexBUnit(buffer, length, position, false, nal)) {
            return kContainerUnknown;
        }
        const auto size = static_cast<uint32_t>(nal.size());
        HevcNalHeader header{};
        if (!readHevcNalHeader(nal.data(), size, header) || header.layerId != 0 ||
            !isPlainStreamType(header.type)) {
            return kContainerUnknown;
        }
        if (header.type == kHevcNalVps) {
            if (!parseHevcVideoParameterSet(*vps, nal.data(), size)) {
                return kContainerUnknown;
            }
            haveVps = true;
        } else if (header.type == kHevcNalSps) {
            if (!haveVps || !parseHevcSequenceParameterSet(*sps, nal.data(), size) ||
                sps->sps_video_parameter_set_id != vps->vps_video_parameter_set_id) {
                return kContainerUnknown;
            }
            haveSps = true;
        } else if (header.type == kHevcNalPps) {
            if (!haveSps || !parseHevcPictureParameterSet(*pps, nal.data(), size) ||
                pps->pps_seq_parameter_set_id != sps->sps_seq_parameter_set_id) {
                return kContainerUnknown;
            }
            havePps = true;
        } else if (isHevcSliceType(header.type)) {
            // Slices before the parameter sets are not a stream a decoder
            // can start with.
            if (!havePps || size < 3) {
                return kContainerUnknown;
            }
            if ((nal[2] & 0x80) != 0) {
                if (slicePpsId(nal, header.type) != pps->pps_pic_parameter_set_id) {
                    return kContainerUnknown;
                }
                if (++pictures >= kProbePictures) {
                    return kContainerHevcVideo;
                }
            }
        }
    }
    return kContainerUnknown;
}

bool describeHevcElementaryStream(ByteSource& source, StreamList& list) {
    HeadBuffer head;
    if (!readHead(source, kDescriptionHeadBytes, head)) {
        return false;
    }
    StreamDescription* d = StreamList::newDescription();
    if (d == nullptr) {
        return false;
    }
    d->kind = kStreamVideo;
    d->streamId = 0;
    d->codec = kCodecHevc;
    VideoDescription& video = d->video;
    // The parameter sets before the first slice.
    uint32_t position = 0;
    std::span<const uint8_t> unit;
    while (nextHevcAnnexBUnit(head.bytes.get(), head.length, position, false, unit)) {
        HevcNalHeader header{};
        if (!readHevcNalHeader(unit.data(), static_cast<uint32_t>(unit.size()), header)) {
            continue;
        }
        if (isHevcSliceType(header.type)) {
            break;
        }
        appendHevcParameterSet(unit, video);
    }
    HevcStreamFacts facts;
    if (!hevcFactsFromConfig(video, facts)) {
        delete d;
        return false;
    }
    describeHevcVideo(facts, video);
    if (video.frameDuration <= 0) {
        video.frameDuration = kAssumedFrameDuration;
        video.frameRate =
            static_cast<double>(kTicks100ns) / static_cast<double>(kAssumedFrameDuration);
    }
    return list.push(d);
}

int32_t hevcElementaryStreamFieldOrder(const uint8_t* head, uint32_t length) {
    if (head == nullptr) {
        return 0;
    }
    std::unique_ptr<HevcSequenceParameterSet> sps(new (std::nothrow) HevcSequenceParameterSet{});
    if (sps == nullptr) {
        return 0;
    }
    bool haveSps = false;
    uint32_t position = 0;
    std::span<const uint8_t> unit;
    while (nextHevcAnnexBUnit(head, length, position, true, unit)) {
        HevcNalHeader header{};
        if (!readHevcNalHeader(unit.data(), static_cast<uint32_t>(unit.size()), header)) {
            continue;
        }
        if (header.type == kHevcNalSps) {
            haveSps = parseHevcSequenceParameterSet(*sps, unit.data(),
                                                    static_cast<uint32_t>(unit.size()));
            if (!haveSps) {
                return 0;
            }
            break;
        }
    }
    if (!haveSps) {
        return 0;
    }
    HevcFieldOrderScan scan(*sps);
    position = 0;
    while (nextHevcAnnexBUnit(head, length, position, true, unit)) {
        if (scan.feed(unit)) {
            break;
        }
    }
    return scan.order();
}

bool measureHevcElementaryStreamTiming(ByteSource& source, TimingSummary& out, bool& estimated) {
    estimated = false;
    out = TimingSummary{};
    StreamList list;
    if (!describeHevcElementaryStream(source, list) || list.at(0) == nullptr) {
        return false;
    }
    const VideoDescription& video = list.at(0)->video;
    HevcStreamFacts facts;
    if (!hevcFactsFromConfig(video, facts)) {
        return false;
    }
    estimated = facts.pictureRate <= 0.0;
    const int64_t period = video.frameDuration;
    const uint64_t size = source.size();
    int64_t pictures = 0;
    if (size <= kElementaryStreamReadBudget) {
        if (!countPictures(source, 0, size, pictures)) {
            return false;
        }
    } else {
        const uint64_t half = kElementaryStreamReadBudget / 2;
        int64_t head = 0;
        int64_t tail = 0;
        if (!countPictures(source, 0, half, head) ||
            !countPictures(source, size - half, size, tail)) {
            return false;
        }
        // Pictures per byte over the two ends, scaled to the whole file.
        const double perByte = static_cast<double>(head + tail) / static_cast<double>(2 * half);
        pictures = static_cast<int64_t>(perByte * static_cast<double>(size));
        estimated = true;
    }
    if (pictures <= 0 || period <= 0) {
        return false;
    }
    out.startTime = 0;
    out.firstVideoTime = 0;
    out.firstAudioTime = -1;
    out.videoEnd = pictures * period;
    out.audioEnd = 0;
    out.videoFramePeriod = static_cast<int32_t>(std::min<int64_t>(period, INT32_MAX));
    out.audioFramePeriod = 0;
    return true;
}

}  // namespace mediainspect
