// Bare video elementary streams: MPEG-1/2 video (ISO/IEC 11172-2, 13818-2),
// MPEG-4 Part 2 video (ISO/IEC 14496-2) and H.264 in the Annex B byte-stream
// form (ITU-T H.264).  The stream's headers are decoded by the transport
// stream's video reader, fed with the head of the file as packet payload;
// durations come from the pictures counted over the file (or, for a file
// larger than the read budget, from its head and tail).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "codecs/h264_parameter_sets.h"
#include "codecs/video_rate_aspect.h"
#include "common/bit_reader.h"
#include "common/start_code.h"
#include "source/byte_source.h"
#include "source/elementary_stream_describers.h"
#include "source/stream_parser.h"
#include "ts/program_tables.h"
#include "ts/ts_elementary_streams.h"
#include "ts/ts_packet.h"

namespace mediainspect {

namespace {

// The head of the file the headers are decoded from.
constexpr uint32_t kDescriptionHeadBytes = 512 * 1024;
// Zero-filled packets fed after a short file so that the reader decodes
// what it holds (it decodes once it holds kTsVideoDecodeThreshold bytes).
constexpr int32_t kTrailingPackets = 16;
constexpr uint32_t kPayloadBytes = kTsPacketSize - 4;
constexpr uint32_t kScanChunk = 1024 * 1024;
// Bytes kept from one chunk for the next: a start code and the header bits
// a picture is counted by.
constexpr uint32_t kScanOverlap = 16;
constexpr int64_t kTicks100ns = 10000000;

// Without VUI timing an H.264 stream states no rate; the rate of 25 frames
// per second is assumed (the rate players assume for raw H.264), and the
// duration is an estimate.
constexpr int64_t kAssumedH264FrameDuration = 400000;

// H.264 probe thresholds: a stream is claimed once the NAL units from the
// head of the buffer, all well formed, include a parameter-set pair that
// decodes and refers to itself and this many slices that start a picture.
constexpr int32_t kH264ProbePictures = 2;
// The probe gives up after this many NAL units without the decision.
constexpr int32_t kH264ProbeMaxNalUnits = 64;

int32_t streamTypeFor(ContainerType type) {
    switch (type) {
        case kContainerMpeg1Video:
        case kContainerMpeg2Video:
            return kTsStreamTypeMpeg2Video;
        case kContainerMpeg4Video:
            return kTsStreamTypeMpeg4Video;
        case kContainerH264Video:
            return kTsStreamTypeH264;
        default:
            return 0;
    }
}

// The description of the stream whose head is `data`; null when the headers
// do not decode.  The caller owns the result.
StreamDescription* decodeHead(const uint8_t* data, uint32_t length, int32_t streamType) {
    std::unique_ptr<TsElementaryStreams> reader(new (std::nothrow) TsElementaryStreams);
    if (reader == nullptr || !reader->valid()) {
        return nullptr;
    }
    uint8_t packet[kTsPacketSize] = {};
    packet[0] = 0x47;
    packet[1] = 0x00;
    packet[2] = 0x10;  // PID 16, no payload unit start
    packet[3] = 0x10;  // payload only
    uint32_t offset = 0;
    int32_t trailing = 0;
    while (trailing < kTrailingPackets) {
        const uint32_t take = offset < length ? std::min(kPayloadBytes, length - offset) : 0;
        std::memset(packet + 4, 0, kPayloadBytes);
        if (take > 0) {
            std::memcpy(packet + 4, data + offset, take);
            offset += take;
        } else {
            ++trailing;
        }
        StreamDescription* d = reader->readVideoPacket(packet, streamType);
        if (d != nullptr) {
            return d;
        }
    }
    return nullptr;
}

struct HeadBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t length = 0;
};

bool readHead(ByteSource& source, uint32_t limit, HeadBuffer& out) {
    const uint64_t size = source.size();
    const auto want = static_cast<uint32_t>(std::min<uint64_t>(size, limit));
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

// ---- H.264 NAL units ----------------------------------------------------

struct NalUnit {
    uint32_t start = 0;   // the header byte
    uint32_t length = 0;  // up to the next start code, trailing zeros dropped
};

// The position after the next 00 00 01 at or after `from`, or length.
uint32_t nextNalStart(const uint8_t* data, uint32_t length, uint32_t from) {
    const uint32_t at = findStartCodePrefixFrom(data, length, from);
    return at < length ? at + 3 : length;
}

// The NAL unit that begins at `start`; its end is the next start code (or
// the end of the buffer when `complete`, else no unit).
bool nalUnitAt(const uint8_t* data, uint32_t length, uint32_t start, bool complete, NalUnit& out) {
    if (start >= length) {
        return false;
    }
    const uint32_t next = nextNalStart(data, length, start);
    uint32_t end = next;
    if (next < length) {
        end = next - 3;
    } else if (!complete) {
        return false;
    }
    while (end > start && data[end - 1] == 0) {
        --end;
    }
    out.start = start;
    out.length = end - start;
    return out.length > 0;
}

// A slice that begins a picture: first_mb_in_slice is 0, coded as the
// single bit 1.
bool startsPicture(const uint8_t* nal, uint32_t length) {
    return length >= 2 && (nal[1] & 0x80) != 0;
}

bool isSliceType(uint32_t nalType) {
    return nalType == 1 || nalType == 5;
}
// A slice header that agrees with the stream's picture parameter set:
// slice_type 0 to 9 and pic_parameter_set_id that of the set.
bool sliceAgrees(const uint8_t* nal, uint32_t length, uint32_t ppsId) {
    constexpr uint32_t kHeaderBytes = 16;
    uint8_t bytes[kHeaderBytes] = {};
    const uint32_t take = std::min(length - 1, kHeaderBytes);
    std::memcpy(bytes, nal + 1, take);
    const uint32_t kept = removeEmulationPrevention(bytes, take);
    BitReader reader(bytes, kept);
    reader.ue();  // first_mb_in_slice
    const uint32_t sliceType = reader.ue();
    const uint32_t id = reader.ue();
    return !reader.failed() && sliceType <= 9 && id == ppsId;
}

// The sequence parameter set of an H.264 description's configuration (the
// NAL unit after its first start code prefix).
bool parseConfigSps(const VideoDescription& video, SequenceParameterSet& sps) {
    const auto length = static_cast<uint32_t>(
        std::clamp(video.sequenceConfigLength, 0, static_cast<int32_t>(kSequenceConfigBytes)));
    for (uint32_t i = 0; i + 3 < length; ++i) {
        if (hasStartCodePrefix(video.sequenceConfig + i)) {
            return parseSequenceParameterSet(sps, video.sequenceConfig + i + 3, length - i - 3);
        }
    }
    return false;
}

// Bits of vop_time_increment: enough for resolution - 1, at least 1.
unsigned timeIncrementBits(uint32_t resolution) {
    unsigned n = 1;
    while (n < 16 && (resolution - 1) >> n != 0) {
        ++n;
    }
    return n;
}

// The time of the video object plane whose header follows `vop` (the byte
// after 00 00 01 B6), in units of 1 / resolution: modulo_time_base seconds
// and vop_time_increment.  False when the header is cut.
bool vopTime(const uint8_t* vop, uint32_t available, uint32_t resolution, int64_t& time) {
    BitReader bits(vop, std::min<uint32_t>(available, 16));
    bits.skip(2);  // vop_coding_type
    int64_t seconds = 0;
    while (bits.flag()) {  // modulo_time_base
        if (++seconds > 60) {
            return false;
        }
    }
    bits.skip(1);  // marker_bit
    const uint32_t increment = bits.bits(timeIncrementBits(resolution));
    if (bits.failed() || increment >= resolution) {
        return false;
    }
    time = seconds * resolution + increment;
    return true;
}

// An MPEG-4 Part 2 stream whose layer states no fixed rate: the rate from
// the smallest step between the times of the first planes of the head.
// 0 when the planes do not tell.
double mpeg4PlaneRate(const uint8_t* data, uint32_t length) {
    bool fixedRate = false;
    const uint32_t resolution = mpeg4TimeResolution(data, length, fixedRate);
    if (resolution == 0 || fixedRate) {
        return 0.0;
    }
    constexpr int32_t kPlanes = 32;
    int64_t base = 0;  // whole seconds so far
    int64_t previous = -1;
    int64_t step = 0;
    int32_t planes = 0;
    // Plane start codes at positions 0 .. length - 5.
    const uint32_t end = length >= 5 ? length - 2 : 0;
    for (uint32_t i = findStartCodePrefixFrom(data, end, 0); i + 3 <= end && planes < kPlanes;
         i = findStartCodePrefixFrom(data, end, i + 1)) {
        if (data[i + 3] != 0xB6) {
            continue;
        }
        int64_t time = 0;
        if (!vopTime(data + i + 4, length - i - 4, resolution, time)) {
            return 0.0;
        }
        // modulo_time_base counts seconds since the previous plane's second.
        const int64_t absolute = base * resolution + time;
        base = absolute / resolution;
        if (previous >= 0 && absolute > previous && (step == 0 || absolute - previous < step)) {
            step = absolute - previous;
        }
        previous = absolute;
        ++planes;
    }
    if (step <= 0) {
        return 0.0;
    }
    return static_cast<double>(resolution) / static_cast<double>(step);
}

}  // namespace

namespace {

struct Mpeg4LayerFacts {
    uint32_t resolution = 0;  // vop_time_increment_resolution, 0 without a layer
    bool fixedRate = false;
    bool interlaced = false;
};

// video_object_layer() of ISO/IEC 14496-2 6.2.3 up to the interlaced flag,
// of the first layer in the buffer.
Mpeg4LayerFacts readMpeg4Layer(const uint8_t* data, uint32_t length) {
    Mpeg4LayerFacts facts;
    if (data == nullptr) {
        return facts;
    }
    // Layer start codes at positions 0 .. length - 5.
    const uint32_t end = length >= 5 ? length - 2 : 0;
    for (uint32_t i = findStartCodePrefixFrom(data, end, 0); i + 3 <= end;
         i = findStartCodePrefixFrom(data, end, i + 1)) {
        if ((data[i + 3] & 0xF0) != 0x20) {
            continue;
        }
        BitReader bits(data + i + 4, length - i - 4);
        bits.skip(1);  // random_accessible_vol
        bits.skip(8);  // video_object_type_indication
        uint32_t verid = 0;
        if (bits.flag()) {
            verid = bits.bits(4);
            bits.skip(3);
        }
        if (bits.bits(4) == 0xF) {  // aspect_ratio_info: extended PAR
            bits.skip(16);
        }
        if (bits.flag()) {  // vol_control_parameters
            bits.skip(3);
            if (bits.flag()) {  // vbv_parameters
                bits.skip(79);
            }
        }
        const uint32_t shape = bits.bits(2);
        if (shape == 3 && verid != 1) {
            bits.skip(4);
        }
        bits.skip(1);
        const uint32_t resolution = bits.bits(16);
        bits.skip(1);
        const bool fixedRate = bits.flag();
        if (fixedRate) {
            bits.skip(timeIncrementBits(resolution));
        }
        bool interlaced = false;
        if (shape != 2) {       // not binary only
            if (shape == 0) {   // rectangular: the picture size
                bits.skip(29);  // three markers, width and height
            }
            interlaced = bits.flag();
        }
        if (bits.failed()) {
            return facts;
        }
        facts.resolution = resolution;
        facts.fixedRate = fixedRate;
        facts.interlaced = interlaced;
        return facts;
    }
    return facts;
}

}  // namespace

uint32_t mpeg4TimeResolution(const uint8_t* data, uint32_t length, bool& fixedRate) {
    const Mpeg4LayerFacts facts = readMpeg4Layer(data, length);
    fixedRate = facts.fixedRate;
    return facts.resolution;
}

ContainerType probeH264ElementaryStream(const uint8_t* buffer, uint32_t length) {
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
    auto sps = std::unique_ptr<SequenceParameterSet>(new (std::nothrow) SequenceParameterSet{});
    auto pps = std::unique_ptr<PictureParameterSet>(new (std::nothrow) PictureParameterSet{});
    if (sps == nullptr || pps == nullptr) {
        return kContainerUnknown;
    }
    bool haveSps = false;
    bool havePps = false;
    int32_t pictures = 0;
    uint32_t position = lead + 1;
    for (int32_t units = 0; units < kH264ProbeMaxNalUnits; ++units) {
        NalUnit unit;
        if (!nalUnitAt(buffer, length, position, false, unit)) {
            return kContainerUnknown;
        }
        const uint8_t* nal = buffer + unit.start;
        const uint32_t header = nal[0];
        const uint32_t type = header & 0x1F;
        const uint32_t refIdc = (header >> 5) & 3;
        // forbidden_zero_bit; the unspecified and reserved types of a plain
        // (not scalable or multiview) stream.
        if ((header & 0x80) != 0 || type == 0 || type >= 21) {
            return kContainerUnknown;
        }
        if (type == 7) {
            if (refIdc == 0 || !parseSequenceParameterSet(*sps, nal, unit.length)) {
                return kContainerUnknown;
            }
            haveSps = true;
        } else if (type == 8) {
            if (!haveSps || refIdc == 0 || !parsePictureParameterSet(*pps, nal, unit.length) ||
                pps->seq_parameter_set_id != sps->seq_parameter_set_id) {
                return kContainerUnknown;
            }
            havePps = true;
        } else if (isSliceType(type)) {
            // Slices before the parameter sets, or an IDR slice that is not
            // a reference, are not a stream a decoder can start with.
            if (!havePps || (type == 5 && refIdc == 0) ||
                !sliceAgrees(nal, unit.length, static_cast<uint32_t>(pps->pic_parameter_set_id))) {
                return kContainerUnknown;
            }
            if (startsPicture(nal, unit.length) && ++pictures >= kH264ProbePictures) {
                return kContainerH264Video;
            }
        }
        position = unit.start + unit.length;
        position = nextNalStart(buffer, length, position);
        if (position >= length) {
            return kContainerUnknown;
        }
    }
    return kContainerUnknown;
}

bool describeVideoElementaryStream(ByteSource& source, ContainerType type, StreamList& list) {
    if (type == kContainerHevcVideo) {
        return describeHevcElementaryStream(source, list);
    }
    const int32_t streamType = streamTypeFor(type);
    if (streamType == 0) {
        return false;
    }
    HeadBuffer head;
    if (!readHead(source, kDescriptionHeadBytes, head)) {
        return false;
    }
    StreamDescription* d = decodeHead(head.bytes.get(), head.length, streamType);
    if (d == nullptr) {
        return false;
    }
    d->streamId = 0;
    if (type == kContainerMpeg4Video) {
        // The layer's interlaced flag: its planes then say the field order.
        if (readMpeg4Layer(head.bytes.get(), head.length).interlaced) {
            d->video.progressive = 0;
        }
        // Without a fixed rate in the layer the planes' time stamps give it.
        double rate = mpeg4PlaneRate(head.bytes.get(), head.length);
        snapFrameRate(&rate);
        if (rate > 0.0) {
            d->video.frameRate = rate;
            d->video.frameDuration = static_cast<int64_t>(static_cast<double>(kTicks100ns) / rate);
        }
    }
    if (type == kContainerH264Video) {
        // Reported as the H.264 of MP4 files: the open rules give it its
        // video format, profile and field coding.
        d->codec = kCodecH264Mp4;
        auto sps = std::unique_ptr<SequenceParameterSet>(new (std::nothrow) SequenceParameterSet{});
        if (sps != nullptr && parseConfigSps(d->video, *sps) &&
            sps->timing_info_present_flag == 0) {
            d->video.frameDuration = kAssumedH264FrameDuration;
            d->video.frameRate =
                static_cast<double>(kTicks100ns) / static_cast<double>(kAssumedH264FrameDuration);
        }
    }
    return list.push(d);
}

namespace {

// ---- picture counting ----------------------------------------------------

// Counts the pictures of a stream in field units (a frame picture is two,
// a field picture one), over bytes handed in chunks.
class PictureCounter {
public:
    PictureCounter(ContainerType type, const SequenceParameterSet* sps, bool progressiveSequence)
        : type_(type), sps_(sps), progressiveSequence_(progressiveSequence) {}

    // Scans `data`; positions in the last kScanOverlap bytes are left for the
    // next call unless `final`.  Returns how many bytes were consumed.
    // (With `final`, the at most three bytes behind the last position that
    // can start a code are consumed too.)
    uint32_t scan(const uint8_t* data, uint32_t length, bool final) {
        const uint32_t stop = final ? length : (length > kScanOverlap ? length - kScanOverlap : 0);
        if (length < 4) {
            return stop;
        }
        // Start codes at positions 0 .. end - 1, each with its four bytes
        // inside the data.
        const uint32_t end = std::min(stop, length - 3);
        for (uint32_t at = findStartCodePrefixFrom(data, end + 2, 0); at < end;
             at = findStartCodePrefixFrom(data, end + 2, at + 1)) {
            onStartCode(data + at, length - at);
        }
        return stop;
    }

    [[nodiscard]] int64_t fields() const { return fields_; }
    [[nodiscard]] bool sawGroup() const { return groups_ > 0; }
    // Fields counted since the last group of pictures header.
    [[nodiscard]] int64_t fieldsSinceGroup() const { return fieldsSinceGroup_; }
    [[nodiscard]] uint32_t firstTimeCode() const { return firstTimeCode_; }
    [[nodiscard]] uint32_t lastTimeCode() const { return lastTimeCode_; }

private:
    void onStartCode(const uint8_t* p, uint32_t available) {
        const uint8_t code = p[3];
        if (type_ == kContainerH264Video) {
            onNalUnit(p + 3, available - 3);
            return;
        }
        if (type_ == kContainerMpeg4Video) {
            if (code == 0xB6) {
                addFields(2);
            }
            return;
        }
        // MPEG-1/2 video.
        if (code == 0x00) {
            addFields(2);
            lastWasPicture_ = true;
            return;
        }
        if (code == 0xB5 && lastWasPicture_ && available >= 8 && (p[4] >> 4) == 8) {
            // Picture coding extension: picture_structure 1 or 2 is a field;
            // a frame with repeat_first_field is shown for three fields, or
            // in a progressive sequence for two (top_field_first 0) or three
            // frames.
            const uint32_t structure = p[6] & 3U;
            const bool topFieldFirst = (p[7] & 0x80U) != 0;
            const bool repeatFirstField = (p[7] & 0x02U) != 0;
            if (structure == 1 || structure == 2) {
                addFields(-1);
            } else if (structure == 3 && repeatFirstField) {
                addFields(progressiveSequence_ ? (topFieldFirst ? 4 : 2) : 1);
            }
            lastWasPicture_ = false;
            return;
        }
        if (code == 0xB8 && available >= 8) {
            // group_of_pictures header: the 25-bit time code.
            const uint32_t timeCode = (static_cast<uint32_t>(p[4]) << 17) |
                                      (static_cast<uint32_t>(p[5]) << 9) |
                                      (static_cast<uint32_t>(p[6]) << 1) | (p[7] >> 7);
            if (groups_ == 0) {
                firstTimeCode_ = timeCode;
            }
            lastTimeCode_ = timeCode;
            ++groups_;
            fieldsSinceGroup_ = 0;
        }
        if (code != 0xB5) {
            lastWasPicture_ = false;
        }
    }

    void onNalUnit(const uint8_t* nal, uint32_t available) {
        const uint32_t type = nal[0] & 0x1F;
        if (!isSliceType(type) || available < 2 || (nal[1] & 0x80) == 0) {
            return;
        }
        int32_t count = 2;
        if (sps_ != nullptr && sps_->frame_mbs_only_flag == 0) {
            // first_mb_in_slice (the bit 1), slice_type, pic_parameter_set_id,
            // frame_num, then field_pic_flag.
            const uint32_t take = std::min<uint32_t>(available - 1, 12);
            uint8_t bytes[12] = {};
            std::memcpy(bytes, nal + 1, take);
            BitReader reader(std::span<const uint8_t>(bytes, take));
            reader.bits(1);
            reader.ue();
            reader.ue();
            const auto frameNumBits =
                static_cast<unsigned>(std::clamp(sps_->log2_max_frame_num_minus4 + 4, 4, 16));
            reader.bits(frameNumBits);
            if (reader.flag()) {
                count = 1;
            }
        }
        addFields(count);
    }

    void addFields(int32_t n) {
        fields_ += n;
        fieldsSinceGroup_ += n;
    }

    ContainerType type_;
    const SequenceParameterSet* sps_;
    bool progressiveSequence_;
    int64_t fields_ = 0;
    int64_t fieldsSinceGroup_ = 0;
    int64_t groups_ = 0;
    uint32_t firstTimeCode_ = 0;
    uint32_t lastTimeCode_ = 0;
    bool lastWasPicture_ = false;
};

// Reads [begin, end) of the source through the counter.
bool countRange(ByteSource& source, uint64_t begin, uint64_t end, PictureCounter& counter) {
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
        const uint32_t used = counter.scan(buffer.get(), held, final);
        std::memmove(buffer.get(), buffer.get() + used, held - used);
        held -= used;
    }
    if (held > 0) {
        counter.scan(buffer.get(), held, true);
    }
    return true;
}

// A group-of-pictures time code as a count of frames at the nominal rate
// (30 for 29.97, with the drop-frame numbering).
int64_t timeCodeFrames(uint32_t timeCode, int64_t nominalRate) {
    const bool dropFrame = (timeCode >> 24) != 0;
    const int64_t hours = (timeCode >> 19) & 0x1F;
    const int64_t minutes = (timeCode >> 13) & 0x3F;
    const int64_t seconds = (timeCode >> 6) & 0x3F;
    const int64_t pictures = timeCode & 0x3F;
    int64_t frames = ((hours * 60 + minutes) * 60 + seconds) * nominalRate + pictures;
    if (dropFrame && nominalRate == 30) {
        const int64_t totalMinutes = hours * 60 + minutes;
        frames -= 2 * (totalMinutes - totalMinutes / 10);
    }
    return frames;
}

}  // namespace

bool measureVideoElementaryStreamTiming(ByteSource& source, ContainerType type, TimingSummary& out,
                                        bool& estimated) {
    if (type == kContainerHevcVideo) {
        return measureHevcElementaryStreamTiming(source, out, estimated);
    }
    estimated = false;
    out = TimingSummary{};
    StreamList list;
    if (!describeVideoElementaryStream(source, type, list) || list.at(0) == nullptr) {
        return false;
    }
    const VideoDescription& video = list.at(0)->video;
    const int64_t period = video.frameDuration;
    if (period <= 0) {
        return false;
    }
    std::unique_ptr<SequenceParameterSet> sps;
    if (type == kContainerH264Video) {
        sps.reset(new (std::nothrow) SequenceParameterSet{});
        if (sps == nullptr || !parseConfigSps(video, *sps)) {
            return false;
        }
        estimated = sps->timing_info_present_flag == 0;
    }
    const bool progressive = video.progressive != 0;
    const uint64_t size = source.size();
    int64_t fields = 0;
    if (size <= kElementaryStreamReadBudget) {
        PictureCounter counter(type, sps.get(), progressive);
        if (!countRange(source, 0, size, counter)) {
            return false;
        }
        fields = counter.fields();
    } else {
        const uint64_t half = kElementaryStreamReadBudget / 2;
        PictureCounter head(type, sps.get(), progressive);
        PictureCounter tail(type, sps.get(), progressive);
        if (!countRange(source, 0, half, head) || !countRange(source, size - half, size, tail)) {
            return false;
        }
        // Pictures per byte over the two ends, scaled to the whole file.
        const double perByte =
            static_cast<double>(head.fields() + tail.fields()) / static_cast<double>(2 * half);
        fields = static_cast<int64_t>(perByte * static_cast<double>(size));
        estimated = true;
        if (head.sawGroup() && tail.sawGroup() && video.frameRate > 0.0) {
            // The group time codes span the file: exact when they agree with
            // the byte estimate within a half.
            const int64_t nominal = std::llround(video.frameRate);
            const int64_t first = timeCodeFrames(head.firstTimeCode(), nominal);
            const int64_t last = timeCodeFrames(tail.lastTimeCode(), nominal);
            const int64_t spanFields = (last - first) * 2 + tail.fieldsSinceGroup();
            if (last >= first && spanFields > fields / 2 && spanFields < fields + fields / 2) {
                fields = spanFields;
                estimated = false;
            }
        }
    }
    if (fields <= 0) {
        return false;
    }
    out.startTime = 0;
    out.firstVideoTime = 0;
    out.firstAudioTime = -1;
    out.videoEnd = fields * period / 2;
    out.audioEnd = 0;
    out.videoFramePeriod = static_cast<int32_t>(std::min<int64_t>(period, INT32_MAX));
    out.audioFramePeriod = 0;
    return true;
}

}  // namespace mediainspect
