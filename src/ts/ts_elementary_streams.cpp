#include "ts/ts_elementary_streams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "codecs/adts_header.h"
#include "codecs/audio_headers.h"
#include "codecs/codec_headers.h"
#include "codecs/eac3_header.h"
#include "codecs/h264_access_unit.h"
#include "codecs/h264_parameter_sets.h"
#include "codecs/hevc_parameter_sets.h"
#include "codecs/hevc_stream.h"
#include "codecs/mpeg4_vol_header.h"
#include "codecs/mpeg_video_headers.h"
#include "codecs/video_rate_aspect.h"
#include "codecs/video_sequence_info.h"
#include "common/start_code.h"
#include "mpeg/ps_packet.h"
#include "mpeg/ps_parser_common.h"
#include "source/stream_parser.h"
#include "ts/program_tables.h"
#include "ts/ts_packet.h"

namespace mediainspect {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;  // 100-ns units
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr int32_t kSequenceExtensionId = 1;
// Bytes of a sequence extension the reader looks at (start code to
// bit_rate_extension).
constexpr uint32_t kSequenceExtensionBytes = 10;
// frame_rate_code 4 is 30000/1001; film coded as 29.97 interlaced is
// reported at 24 frames per second.
constexpr int32_t kNtscFrameRateCode = 4;
constexpr double kFilmFrameRate = 24.0;
constexpr int64_t kFilmFrameDuration = 416667;

// Frame header sizes the audio searches keep inside the window.
constexpr uint32_t kLatmConfigBytes = 7;  // sync, length, mux config, the AudioSpecificConfig start
constexpr uint32_t kLpcmTsHeaderBytes = 4;
constexpr uint32_t kAc3SearchTail = 10;  // the search goes on while more than this many remain
constexpr uint32_t kAc3SubstreamHeader = 4;
constexpr int64_t kAacSamplesPerFrame = 1024;
constexpr int64_t kAc3SamplesPerFrame = 1536;
constexpr int64_t kPrivateAudioFrameDuration = 333667;

// Whether the bytes hold a video_object_layer_start_code (00 00 01 20 to
// 00 00 01 2F, ISO/IEC 14496-2 6.2.3).
bool hasVolStartCode(const uint8_t* data, uint32_t length) {
    for (uint32_t i = 0; i + 4 <= length; ++i) {
        if (hasStartCodePrefix(data + i) && (data[i + 3] & 0xF0) == 0x20) {
            return true;
        }
    }
    return false;
}

// Whether the reader takes the stream type: MPEG-1/2 video, MPEG-4 Part 2,
// H.264 and MVC.
bool isReadVideoType(int32_t streamType) {
    return streamType == kTsStreamTypeMpeg1Video || streamType == kTsStreamTypeMpeg2Video ||
           streamType == kTsStreamTypeMpeg4Video || streamType == kTsStreamTypeH264 ||
           streamType == kTsStreamTypeH264Mvc || streamType == kTsStreamTypeHevc;
}

StreamDescription* newVideoDescription(uint32_t pid, uint32_t codec) {
    StreamDescription* d = StreamList::newDescription();
    if (d == nullptr) {
        return nullptr;
    }
    d->kind = kStreamVideo;
    d->streamId = pid;
    d->codec = codec;
    return d;
}

// Samples per frame of an MPEG audio header (ISO/IEC 11172-3 and 13818-3):
// 384 for Layer I, 1152 for Layer II and for MPEG-1 Layer III, 576 for
// Layer III at the lower sampling frequencies.
int64_t mpegAudioSamplesPerFrame(const uint8_t* header) {
    const uint32_t layerBits = (header[1] >> 1) & 3U;
    if (layerBits == 3) {
        return 384;
    }
    const bool mpeg1 = (header[1] & 0x08U) != 0;
    if (layerBits == 1 && !mpeg1) {
        return 576;
    }
    return 1152;
}

// Display aspect of an H.264 picture from its sample aspect (ITU-T H.264
// Table E-1), with the 720-wide SD forms recognised by their idc.
AspectPair h264DisplayAspect(const SequenceParameterSet& sps, int32_t width, int32_t height) {
    int32_t sarW = 0;
    int32_t sarH = 0;
    if (sps.vui_parameters_present_flag != 0 && sps.aspect_ratio_info_present_flag != 0) {
        h264SampleAspect(sps, sarW, sarH);
    }
    if (sarW > 0 && sarH > 0 && width > 0 && height > 0) {
        const int64_t f = static_cast<int64_t>(sarW) * width;
        const int64_t e = static_cast<int64_t>(sarH) * height;
        const int64_t ratio = f * 100 / e;
        const int32_t idc = sps.aspect_ratio_idc;
        if (ratio == 133 ||
            (width == 720 && ((height == 480 && idc == 3) || (height == 576 && idc == 2)))) {
            return {4, 3};
        }
        if (ratio == 177 ||
            (width == 720 && ((height == 480 && idc == 5) || (height == 576 && idc == 4)))) {
            return {16, 9};
        }
        if (f == e) {
            return {1, 1};
        }
        if (f <= INT32_MAX && e <= INT32_MAX) {
            return {static_cast<int32_t>(f), static_cast<int32_t>(e)};
        }
    }
    AspectPair pair{1, 1};
    reduceAspect(pair.x, pair.y, width, height);
    return pair;
}

}  // namespace

TsElementaryStreams::TsElementaryStreams()
    : videoAccumulator_(kTsVideoAccumulatorCapacity),
      accumulatorCopy_(new (std::nothrow) uint8_t[kTsVideoAccumulatorCapacity]),
      sequenceString_(new (std::nothrow) uint8_t[kSequenceConfigBytes]),
      pictureString_(new (std::nothrow) uint8_t[kSequenceConfigBytes]),
      sequenceInfo_(new (std::nothrow) VideoSequenceInfo{}) {}

TsElementaryStreams::~TsElementaryStreams() = default;

bool TsElementaryStreams::valid() const {
    return videoAccumulator_.valid() && accumulatorCopy_ != nullptr && sequenceString_ != nullptr &&
           pictureString_ != nullptr && sequenceInfo_ != nullptr;
}

StreamDescription* TsElementaryStreams::readVideoPacket(const uint8_t* packet, int32_t streamType) {
    if (packet == nullptr || !valid() || videoDone_) {
        return nullptr;
    }
    if (!isReadVideoType(streamType)) {
        return nullptr;
    }
    // MPEG-1 video is read with the MPEG-2 header routines; whether it is
    // MPEG-1 is decided by the sequence extension.
    const int32_t headerType =
        streamType == kTsStreamTypeMpeg1Video ? kStreamTypeMpeg2Video : streamType;
    const PacketPayload payload = locatePacketPayload(packet);
    if (!payload.present || payload.length == 0 || payload.offset >= kTsPacketSize ||
        payload.length > kTsPacketSize - payload.offset) {
        return nullptr;
    }
    const uint8_t* bytes = packet + payload.offset;
    const auto length = static_cast<int32_t>(payload.length);  // at most 184
    if (streamType == kTsStreamTypeEac3Atsc) {
        StreamDescription* d =
            readEac3Payload(bytes, payload.length, payload.pesStart, tsPid(packet));
        if (d != nullptr) {
            audioDone_ = true;
            audioByteRate_ = d->audio.bytesPerSecond;
        }
        return d;
    }

    const int32_t held = videoAccumulator_.available();
    if (held == 0) {
        // Looking for the start of the sequence-level headers in the recent
        // payload bytes.
        if (startWindowLength_ + length > kTsVideoStartWindowBytes) {
            startWindowLength_ = 0;
        }
        std::memcpy(startWindow_ + startWindowLength_, bytes, static_cast<size_t>(length));
        startWindowLength_ += length;
        const auto windowLength = static_cast<uint32_t>(startWindowLength_);
        const bool found = headerType == kTsStreamTypeMpeg4Video
                               ? hasVolStartCode(startWindow_, windowLength)
                           : headerType == kTsStreamTypeHevc
                               ? hasHevcParameterSetStart(startWindow_, windowLength)
                               : hasVideoConfig(startWindow_, windowLength, headerType);
        if (!found) {
            // Keep the tail, where a header cut by the packet end begins.
            const int32_t keep = std::min(startWindowLength_, 4);
            std::memmove(startWindow_, startWindow_ + startWindowLength_ - keep,
                         static_cast<size_t>(keep));
            startWindowLength_ = keep;
            return nullptr;
        }
        videoAccumulator_.putBytes(startWindow_, startWindowLength_);
        startWindowLength_ = 0;
        return nullptr;
    }
    if (held < kTsVideoDecodeThreshold) {
        // Below the threshold at least 2047 - 939 bytes are free.
        videoAccumulator_.putBytes(bytes, std::min(length, videoAccumulator_.freeSpace()));
        return nullptr;
    }
    // The accumulator no longer grows: an attempt that failed on its bytes
    // fails again, so it is made once per stream type.
    if (failedDecodeType_ == streamType) {
        return nullptr;
    }
    outOfMemory_ = false;
    StreamDescription* d = decodeVideo(streamType, tsPid(packet));
    if (d == nullptr && !outOfMemory_) {
        failedDecodeType_ = streamType;
    }
    return d;
}

StreamDescription* TsElementaryStreams::decodeVideo(int32_t streamType, uint32_t pid) {
    const int32_t headerType =
        streamType == kTsStreamTypeMpeg1Video ? kStreamTypeMpeg2Video : streamType;
    const int32_t held =
        videoAccumulator_.peekBytes(accumulatorCopy_.get(), videoAccumulator_.available());
    if (headerType == kTsStreamTypeMpeg4Video) {
        return decodeMpeg4Video(held, pid);
    }
    if (headerType == kTsStreamTypeHevc) {
        return decodeHevcVideo(held, pid);
    }
    int32_t sequenceLength = 0;
    int32_t pictureLength = 0;
    if (extractCodecHeaders(accumulatorCopy_.get(), static_cast<uint32_t>(held),
                            sequenceString_.get(), sequenceLength, pictureString_.get(),
                            pictureLength, headerType)) {
        codecHeadersFound_ = true;
        sequenceLength_ = std::clamp(sequenceLength, 0, static_cast<int32_t>(kSequenceConfigBytes));
        pictureLength_ = std::clamp(pictureLength, 0, static_cast<int32_t>(kSequenceConfigBytes));
    }
    if (!codecHeadersFound_) {
        return nullptr;
    }
    if (headerType == kStreamTypeMpeg2Video) {
        return decodeMpegVideo(streamType, pid);
    }
    return decodeH264Video(streamType, pid);
}

StreamDescription* TsElementaryStreams::decodeMpegVideo(int32_t /*streamType*/, uint32_t pid) {
    VideoSequenceInfo& info = *sequenceInfo_;
    std::memset(&info, 0, sizeof(info));
    const uint8_t* sequence = sequenceString_.get();
    const auto sequenceLength = static_cast<uint32_t>(sequenceLength_);
    if (!parseSequenceHeader(sequence, sequenceLength, info) || info.headerLength <= 0 ||
        static_cast<uint32_t>(info.headerLength) > sequenceLength) {
        return nullptr;
    }
    // The start code after the sequence header: a sequence extension makes
    // the stream MPEG-2 video; anything else, or nothing (the header ends
    // the sequence-level headers), MPEG-1 video.
    const uint8_t* next = sequence + info.headerLength;
    uint32_t remaining = sequenceLength - static_cast<uint32_t>(info.headerLength);
    const bool found = remaining >= 4 && findStartCodePrefix(next, remaining);
    mpeg1Video_ = !found || !isStartCode(next, kExtensionStartCode);
    if (!found) {
        next = sequence + sequenceLength;
        remaining = 0;
    }

    int32_t progressive = 1;
    if (!mpeg1Video_) {
        if (remaining < kSequenceExtensionBytes || (next[4] >> 4) != kSequenceExtensionId) {
            return nullptr;
        }
        readProgressiveSequence(next, remaining, progressive);
        info.profile = mpeg2ProfileCode(next[4]);
        info.level = next[5] >> 4;
        info.width += (((next[5] & 1) << 1) | (next[6] >> 7)) << 12;
        info.height += ((next[6] >> 5) & 3) << 12;
        const uint32_t bitRateExtension =
            (static_cast<uint32_t>(next[6] & 0x1F) << 7) | (static_cast<uint32_t>(next[7]) >> 1);
        info.bitRate = static_cast<int32_t>(static_cast<uint32_t>(info.bitRate) +
                                            400U * (bitRateExtension << 18));
    }

    if (progressive == 0) {
        // Film detection: the first picture coding extension of the picture
        // string says whether the frame is progressive.
        int32_t progressiveFrame = 0;
        bool parsed = false;
        const uint8_t* picture = pictureString_.get();
        const auto pictureLength = static_cast<uint32_t>(pictureLength_);
        for (uint32_t i = 0; i < pictureLength && !parsed; ++i) {
            parsed = parsePictureCodingExtension(picture + i, pictureLength - i, nullptr,
                                                 &progressiveFrame);
        }
        if (parsed && progressiveFrame == 1 &&
            info.frameRate == frameRateForCode(kNtscFrameRateCode).frameRate) {
            info.frameRate = kFilmFrameRate;
            info.frameDuration = kFilmFrameDuration;
        }
    }

    int32_t transfer11 = 0;
    findTransfer11Flag(next, remaining, transfer11);

    if (mpeg1Video_) {
        // MPEG-1 codes the pel aspect: with the picture size it gives the
        // display aspect; a pair above the threshold is a display aspect.
        if (info.aspectY != 0 &&
            static_cast<double>(info.aspectX) / static_cast<double>(info.aspectY) <=
                pelAspectThreshold()) {
            reduceAspect(info.aspectX, info.aspectY, info.width, info.height);
        }
    } else if (info.aspectX == 1 && info.aspectY == 1) {
        reduceAspect(info.aspectX, info.aspectY, info.width, info.height);
    }
    const uint32_t codec = mpeg1Video_ ? kCodecMpeg1Video : kCodecMpeg2Video;
    return finishVideo(info, codec, pid, progressive, transfer11, 0);
}

StreamDescription* TsElementaryStreams::decodeMpeg4Video(int32_t held, uint32_t pid) {
    // The visual object sequence from its first start code up to the first
    // group of VOPs or VOP: the sequence string.
    const uint8_t* start = accumulatorCopy_.get();
    uint32_t remaining = static_cast<uint32_t>(held);
    if (!findStartCodePrefix(start, remaining)) {
        return nullptr;
    }
    VideoSequenceInfo& info = *sequenceInfo_;
    std::memset(&info, 0, sizeof(info));
    if (!parseMpeg4VolHeader(start, remaining, info) || info.headerLength <= 0 ||
        static_cast<uint32_t>(info.headerLength) > remaining) {
        return nullptr;
    }
    codecHeadersFound_ = true;
    sequenceLength_ = info.headerLength;  // below the accumulator's 2048 bytes
    std::memcpy(sequenceString_.get(), start, static_cast<size_t>(sequenceLength_));
    pictureLength_ = 0;
    if (info.aspectX == 1 && info.aspectY == 1) {
        reduceAspect(info.aspectX, info.aspectY, info.width, info.height);
    }
    return finishVideo(info, kCodecMpeg4Video, pid, 1, 0, 0);
}

StreamDescription* TsElementaryStreams::decodeH264Video(int32_t streamType, uint32_t pid) {
    const int32_t held = videoAccumulator_.available();
    AccessUnitScan scan{};
    scanAccessUnit(accumulatorCopy_.get(), static_cast<uint32_t>(held), &scan);
    int32_t markerIndex = 0;
    const bool marker =
        findMarkerSei(scan, accumulatorCopy_.get(), static_cast<uint32_t>(held), markerIndex);

    // The sequence string starts with the byte before the three-byte
    // prefix; the NAL unit follows the prefix.
    constexpr int32_t kNalOffset = 4;
    if (sequenceLength_ <= kNalOffset) {
        return nullptr;
    }
    auto sps = std::unique_ptr<SequenceParameterSet>(new (std::nothrow) SequenceParameterSet{});
    if (sps == nullptr) {
        outOfMemory_ = true;
        return nullptr;
    }
    // A parameter set that does not decode gives no description: its
    // fields would not describe the stream.
    if (!parseSequenceParameterSet(*sps, sequenceString_.get() + kNalOffset,
                                   static_cast<uint32_t>(sequenceLength_ - kNalOffset))) {
        return nullptr;
    }

    VideoSequenceInfo& info = *sequenceInfo_;
    std::memset(&info, 0, sizeof(info));
    switch (sps->profile_idc) {
        case 77:
            info.profile = 1;
            break;
        case 100:
            info.profile = 2;
            break;
        case 128:
            info.profile = 3;
            break;
        default:
            info.profile = 0;
            break;
    }
    const int64_t widthMbs = static_cast<int64_t>(sps->pic_width_in_mbs_minus1) + 1;
    const int64_t heightUnits = static_cast<int64_t>(sps->pic_height_in_map_units_minus1) + 1;
    int64_t width = widthMbs * 16;
    int64_t height = heightUnits * 16;
    const int64_t cropX =
        static_cast<int64_t>(sps->frame_crop_left_offset) + sps->frame_crop_right_offset;
    const int64_t cropY =
        static_cast<int64_t>(sps->frame_crop_top_offset) + sps->frame_crop_bottom_offset;
    int32_t fieldCodingMode = 0;
    if (sps->frame_mbs_only_flag == 0) {
        height *= 2;
        if (sps->frame_cropping_flag != 0) {
            width -= 2 * cropX;
            height -= 4 * cropY;
        }
        fieldCodingMode = sps->mb_adaptive_frame_field_flag == 1 ? 1 : 2;
    } else if (sps->frame_cropping_flag != 0) {
        width -= 2 * cropX;
        height -= 2 * cropY;
    }
    // Sizes outside the coded range (a parameter set of hostile values) are
    // reported as 0.
    info.width = width > 0 && width <= INT32_MAX ? static_cast<int32_t>(width) : 0;
    info.height = height > 0 && height <= INT32_MAX ? static_cast<int32_t>(height) : 0;
    const int32_t progressive = sps->frame_mbs_only_flag != 0 ? 1 : 0;

    info.frameDuration = sps->frameDuration <= static_cast<uint64_t>(INT64_MAX)
                             ? static_cast<int64_t>(sps->frameDuration)
                             : 0;
    info.ticksPerFrame = sps->time_scale;  // 60000 when the VUI gives no timing
    // Frames per second in hundredths, truncated: 333666 gives 29.97.
    const int64_t centiFrames = info.frameDuration > 0 ? 1000000000LL / info.frameDuration : 0;
    info.frameRate = static_cast<double>(centiFrames) / 100.0;
    const AspectPair aspect = h264DisplayAspect(*sps, info.width, info.height);
    info.aspectX = aspect.x;
    info.aspectY = aspect.y;
    const uint32_t codec = streamType == kStreamTypeH264Mvc ? kCodecH264Mvc : kCodecH264Ts;
    return finishVideo(info, codec, pid, progressive, marker ? 1 : 0, fieldCodingMode);
}

StreamDescription* TsElementaryStreams::finishVideo(const VideoSequenceInfo& sequence,
                                                    uint32_t codec, uint32_t pid,
                                                    int32_t progressive, int32_t transfer11,
                                                    int32_t fieldCodingMode) {
    double frameRate = sequence.frameRate;
    snapFrameRate(&frameRate);
    StreamDescription* d = newVideoDescription(pid, codec);
    if (d == nullptr) {
        outOfMemory_ = true;
        return nullptr;
    }
    VideoDescription& v = d->video;
    v.profile = sequence.profile;
    v.level = sequence.level;
    v.width = sequence.width;
    v.height = sequence.height;
    v.vbvBufferBytes = sequence.vbvBufferBytes;
    v.frameDuration = sequence.frameDuration;
    v.ticksPerFrame = sequence.ticksPerFrame;
    v.bitRate = sequence.bitRate;
    v.aspectX = sequence.aspectX;
    v.aspectY = sequence.aspectY;
    v.frameRate = frameRate;
    v.progressive = static_cast<uint8_t>(progressive);
    v.transfer11 = static_cast<uint8_t>(transfer11);
    v.fieldCodingMode = fieldCodingMode;
    v.sequenceConfigLength = sequenceLength_;
    std::memcpy(v.sequenceConfig, sequenceString_.get(), static_cast<size_t>(sequenceLength_));
    v.pictureConfigLength = pictureLength_;
    std::memcpy(v.pictureConfig, pictureString_.get(), static_cast<size_t>(pictureLength_));

    if (frameRate > 0.0) {
        videoFrameDuration_ =
            static_cast<int64_t>(static_cast<double>(kTicksPerSecond) / frameRate);
    }
    videoDone_ = true;
    return d;
}

StreamDescription* TsElementaryStreams::readAudioPacket(const uint8_t* packet, int32_t streamType,
                                                        bool registrationSeen) {
    if (packet == nullptr || audioDone_) {
        return nullptr;
    }
    const PacketPayload payload = locatePacketPayload(packet);
    if (!payload.present || payload.offset >= kTsPacketSize ||
        payload.length > kTsPacketSize - payload.offset) {
        return nullptr;
    }
    if (payload.pesStart && payload.length > 0) {
        audioStarted_ = true;
    }
    if (!audioStarted_) {
        return nullptr;
    }
    const uint8_t* bytes = packet + payload.offset;
    const auto length = static_cast<int32_t>(payload.length);  // at most 184
    if (streamType == kTsStreamTypeEac3Atsc) {
        StreamDescription* d =
            readEac3Payload(bytes, payload.length, payload.pesStart, tsPid(packet));
        if (d != nullptr) {
            audioDone_ = true;
            audioByteRate_ = d->audio.bytesPerSecond;
        }
        return d;
    }
    // The window holds the previous packet's payload (at most 184 bytes).
    if (audioWindowLength_ + length > kTsAudioWindowBytes) {
        audioWindowLength_ = 0;
    }
    std::memcpy(audioWindow_ + audioWindowLength_, bytes, static_cast<size_t>(length));
    audioWindowLength_ += length;

    StreamDescription* d = decodeAudioWindow(streamType, tsPid(packet), registrationSeen);

    std::memmove(audioWindow_, audioWindow_ + audioWindowLength_ - length,
                 static_cast<size_t>(length));
    audioWindowLength_ = length;
    if (d != nullptr) {
        audioDone_ = true;
        audioByteRate_ = d->audio.bytesPerSecond;
    }
    return d;
}

StreamDescription* TsElementaryStreams::readEac3Payload(const uint8_t* bytes, uint32_t length,
                                                        bool pesStart, uint32_t pid) {
    if (eac3Buffer_ == nullptr) {
        eac3Buffer_.reset(new (std::nothrow) uint8_t[kTsEac3BufferBytes]);
        eac3Length_ = 0;
        if (eac3Buffer_ == nullptr) {
            return nullptr;
        }
    }
    uint32_t skip = 0;
    if (pesStart && length >= 3 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1) {
        // The PES header in front of the payload; one cut by the packet end
        // leaves nothing of this packet to take.
        const uint32_t header = tsPesHeaderLength(bytes, length);
        skip = header == 0 ? length : std::min(header, length);
    }
    const auto room = static_cast<uint32_t>(kTsEac3BufferBytes - eac3Length_);
    const uint32_t take = std::min(length - skip, room);
    std::memcpy(eac3Buffer_.get() + eac3Length_, bytes + skip, take);
    eac3Length_ += static_cast<int32_t>(take);
    const bool full = eac3Length_ == kTsEac3BufferBytes;

    const uint8_t* data = eac3Buffer_.get();
    const auto held = static_cast<size_t>(eac3Length_);
    for (size_t i = 0; i + 1 < held; ++i) {
        if (data[i] != 0x0B || data[i + 1] != 0x77) {
            continue;
        }
        if (held - i < kEac3HeaderBytes && !full) {
            std::memmove(eac3Buffer_.get(), data + i, held - i);
            eac3Length_ = static_cast<int32_t>(held - i);
            return nullptr;
        }
        Eac3AccessUnit unit;
        if (!walkEac3AccessUnit(data + i, held - i, unit)) {
            continue;
        }
        if ((!unit.complete || unit.endsWithData) && !full) {
            // Wait for the rest of the unit; keep it at the buffer start.
            std::memmove(eac3Buffer_.get(), data + i, held - i);
            eac3Length_ = static_cast<int32_t>(held - i);
            return nullptr;
        }
        AudioFormatInfo format{};
        AudioCodecInfo details{};
        uint32_t codec = kCodecEac3;
        if (!isEac3Unit(unit)) {
            // An AC-3 frame: the AC-3 decoder's answer, as for stream type 0x81.
            int32_t frameWords = 0;
            if (!parseAc3Header(data + i, &format, &details, &frameWords)) {
                return nullptr;
            }
            codec = kCodecAc3;
        } else {
            eac3AudioFormat(unit, format, details);
        }
        if (format.sampleRate > 0) {
            audioFrameDuration_ = static_cast<int64_t>(
                static_cast<double>(kTicksPerSecond * unit.samples) / format.sampleRate);
        }
        eac3Buffer_.reset();
        eac3Length_ = 0;
        return newAudioDescription(pid, codec, format, details);
    }
    // No unit starts in the bytes held: keep the last byte (a sync word may
    // straddle packets).
    if (held > 0) {
        eac3Buffer_[0] = data[held - 1];
        eac3Length_ = 1;
    }
    return nullptr;
}

StreamDescription* TsElementaryStreams::decodeAudioWindow(int32_t streamType, uint32_t pid,
                                                          bool registrationSeen) {
    const uint8_t* w = audioWindow_;
    const auto n = static_cast<uint32_t>(audioWindowLength_);
    AudioFormatInfo format{};
    AudioCodecInfo details{};

    switch (streamType) {
        case kTsStreamTypeMpeg1Audio:
        case kTsStreamTypeMpeg2Audio: {
            for (uint32_t i = 0; i + kMpegAudioHeaderBytes <= n; ++i) {
                if (!isMpegAudioSync(w + i) || !parseMpegAudioHeader(w + i, &format, &details)) {
                    continue;
                }
                details.detail4 = 0;
                const int32_t rate = mpegAudioSampleRate(w + i);
                if (rate > 0) {
                    audioFrameDuration_ = mpegAudioSamplesPerFrame(w + i) * kTicksPerSecond / rate;
                }
                return newAudioDescription(pid, kCodecMpegAudio, format, details);
            }
            return nullptr;
        }
        case kTsStreamTypeAacAdts: {
            for (uint32_t i = 0; i + kAdtsFieldBytes <= n; ++i) {
                AdtsHeader adts;
                if (!readAdtsFields(w + i, adts)) {
                    continue;
                }
                const int32_t rate = adts.sampleRate;
                const int32_t frameLength = adts.frameLength;
                format.channels = static_cast<int32_t>(adts.channelConfiguration);
                format.sampleRate = rate;
                format.bytesPerSecond =
                    rate > 0 ? static_cast<int32_t>(
                                   ((static_cast<int64_t>(rate) * frameLength) >> 10) / 125 * 125)
                             : 0;
                // The ADTS profile field is the audio object type minus one.
                details.detail0 = adts.profile + 1;
                if (rate > 0) {
                    audioFrameDuration_ = kAacSamplesPerFrame * kTicksPerSecond / rate;
                }
                return newAudioDescription(pid, kCodecAac, format, details);
            }
            return nullptr;
        }
        case kTsStreamTypeAacLatm: {
            for (uint32_t i = 0; i + kLatmConfigBytes <= n; ++i) {
                const uint8_t* h = w + i;
                // AudioSyncStream 0x2B7, then useSameStreamMux 0 and
                // audioMuxVersion 0: the frame carries its StreamMuxConfig.
                if (h[0] != 0x56 || (h[1] & 0xE0) != 0xE0 || (h[3] & 0xC0) != 0) {
                    continue;
                }
                const int32_t rate = aacSampleRate(((h[5] & 7U) << 1) | (h[6] >> 7));
                format.channels = (h[6] >> 3) & 0x0F;
                format.sampleRate = rate;
                format.bytesPerSecond = rate > 0 ? 16000 : 0;
                details.detail0 = h[5] >> 3;
                if (rate > 0) {
                    audioFrameDuration_ = kAacSamplesPerFrame * kTicksPerSecond / rate;
                }
                return newAudioDescription(pid, kCodecAac, format, details);
            }
            return nullptr;
        }
        case kTsStreamTypeLpcm: {
            if (n < kLpcmTsHeaderBytes) {
                return nullptr;
            }
            // The four-byte LPCM header: payload size, channel assignment and
            // sampling frequency, bits per sample.
            const uint32_t assignment = w[2] >> 4;
            int32_t channels = 0;  // in the stream, where mono is carried as two
            int32_t reported = 0;
            if (assignment >= 1 && assignment <= 3) {
                channels = 2;
                reported = assignment == 1 ? 1 : 2;
            } else if (assignment >= 4 && assignment <= 7) {
                channels = reported = 4;
            } else if (assignment == 8 || assignment == 9) {
                channels = reported = 6;
            } else if (assignment == 10 || assignment == 11) {
                channels = reported = 8;
            }
            int32_t rate = 0;
            switch (w[2] & 0x0F) {
                case 1:
                    rate = 48000;
                    break;
                case 4:
                    rate = 96000;
                    break;
                case 5:
                    rate = 192000;
                    break;
                default:
                    break;
            }
            constexpr std::array<int32_t, 4> kBits = {0, 16, 20, 24};
            const int32_t bits = kBits[w[3] >> 6];
            format.channels = reported;
            format.sampleRate = rate;
            format.bytesPerSecond = rate * (bits / 8) * channels;
            format.bitsPerSample = bits;
            details.detail0 = 7;
            details.detail1 = w[0];
            audioFrameDuration_ =
                (static_cast<int64_t>(bits) * rate * channels / 512000 * 5000) / 3;
            return newAudioDescription(pid, kCodecPcmBigEndian, format, details);
        }
        case kTsStreamTypeAc3: {
            const bool substream = n > 0 && w[0] >= 0x80 && w[0] <= 0x87;
            for (uint32_t i = substream ? kAc3SubstreamHeader : 0; i < n && n - i > kAc3SearchTail;
                 ++i) {
                const uint8_t* h = w + i;
                if (!((h[0] == 0x0B && h[1] == 0x77) || (h[0] == 0x77 && h[1] == 0x0B))) {
                    continue;
                }
                int32_t frameWords = 0;
                if (!parseAc3Header(h, &format, &details, &frameWords)) {
                    return nullptr;
                }
                details.detail3 = w[0];
                if (substream) {
                    details.detail1 = 4;
                    details.detail2 = (details.detail2 & ~0xFF00U) | 0x0100U;
                }
                if (format.sampleRate > 0) {
                    audioFrameDuration_ = static_cast<int64_t>(
                        static_cast<double>(kTicksPerSecond * kAc3SamplesPerFrame) /
                        format.sampleRate);
                }
                return newAudioDescription(pid, kCodecAc3, format, details);
            }
            return nullptr;
        }
        case kTsStreamTypeDts: {
            for (uint32_t i = 0; i + kDtsHeaderBytes <= n; ++i) {
                const uint8_t* h = w + i;
                const bool sync = (h[0] == 0x7F && h[1] == 0xFE && h[2] == 0x80 && h[3] == 0x01) ||
                                  (h[0] == 0x01 && h[1] == 0x80 && h[2] == 0xFE && h[3] == 0x7F);
                if (!sync) {
                    continue;
                }
                int32_t reversed = 0;
                int64_t frameDuration = 0;
                if (!parseDtsHeader(h, &format, &reversed, &frameDuration)) {
                    return nullptr;
                }
                details.detail2 = static_cast<uint32_t>(dtsLfePresent(h));
                if (frameDuration > 0) {
                    audioFrameDuration_ = frameDuration;
                }
                return newAudioDescription(pid, kCodecDts, format, details);
            }
            return nullptr;
        }
        case kTsStreamTypeTrueHd: {
            // The decoder reads the whole major sync, so the search stops
            // where fewer bytes remain; the next packet's window starts with
            // them.
            for (uint32_t i = 0; i + kTrueHdMajorSyncBytes <= n; ++i) {
                const uint8_t* h = w + i;
                if (h[0] != 0xF8 || h[1] != 0x72 || h[2] != 0x6F ||
                    (h[3] != 0xBA && h[3] != 0xBB)) {
                    continue;
                }
                int32_t accessUnitBytes = 0;
                if (!parseTrueHdMajorSync(h, &format, &details, &accessUnitBytes)) {
                    return nullptr;
                }
                if (format.sampleRate > 0) {
                    audioFrameDuration_ = static_cast<int64_t>(
                        static_cast<double>(kTicksPerSecond * kAc3SamplesPerFrame) /
                        format.sampleRate);
                }
                return newAudioDescription(pid, kCodecTrueHd, format, details);
            }
            return nullptr;
        }
        case kTsStreamTypePrivate85:
        case kTsStreamTypePrivate86:
        case kTsStreamTypePrivateA2: {
            if (!registrationSeen) {
                return nullptr;
            }
            format.channels = 2;
            format.sampleRate = 48000;
            format.bytesPerSecond = 32000;
            format.bitsPerSample = 16;
            details.detail0 = 2;
            audioFrameDuration_ = kPrivateAudioFrameDuration;
            return newAudioDescription(pid, kCodecTsPrivateAudio, format, details);
        }
        default:
            return nullptr;
    }
}

// ---- HEVC -------------------------------------------------------------------

bool hasHevcParameterSetStart(const uint8_t* data, uint32_t length) {
    for (uint32_t i = 0; i + 4 < length; ++i) {
        if (!hasStartCodePrefix(data + i)) {
            continue;
        }
        const uint32_t type = (data[i + 3] >> 1) & 0x3FU;
        if (type == kHevcNalVps || type == kHevcNalSps) {
            return true;
        }
    }
    return false;
}

StreamDescription* TsElementaryStreams::decodeHevcVideo(int32_t held, uint32_t pid) {
    // The parameter sets from the first VPS or SPS up to the first slice;
    // a unit cut by the end of the accumulated bytes is not taken.
    std::unique_ptr<VideoDescription> video(new (std::nothrow) VideoDescription{});
    if (video == nullptr) {
        outOfMemory_ = true;
        return nullptr;
    }
    const uint8_t* bytes = accumulatorCopy_.get();
    const auto length = static_cast<uint32_t>(std::max(held, 0));
    uint32_t position = 0;
    std::span<const uint8_t> unit;
    bool havePps = false;
    while (nextHevcAnnexBUnit(bytes, length, position, false, unit)) {
        HevcNalHeader header{};
        if (!readHevcNalHeader(unit.data(), static_cast<uint32_t>(unit.size()), header)) {
            continue;
        }
        if (isHevcSliceType(header.type)) {
            break;
        }
        appendHevcParameterSet(unit, *video);
        havePps = havePps || header.type == kHevcNalPps;
    }
    HevcStreamFacts facts;
    if (!havePps || !hevcFactsFromConfig(*video, facts)) {
        return nullptr;
    }
    describeHevcVideo(facts, *video);
    codecHeadersFound_ = true;
    sequenceLength_ =
        std::clamp(video->sequenceConfigLength, 0, static_cast<int32_t>(kSequenceConfigBytes));
    pictureLength_ =
        std::clamp(video->pictureConfigLength, 0, static_cast<int32_t>(kSequenceConfigBytes));
    std::memcpy(sequenceString_.get(), video->sequenceConfig, static_cast<size_t>(sequenceLength_));
    std::memcpy(pictureString_.get(), video->pictureConfig, static_cast<size_t>(pictureLength_));

    VideoSequenceInfo& info = *sequenceInfo_;
    std::memset(&info, 0, sizeof(info));
    info.profile = video->profile;
    info.level = video->level;
    info.width = video->width;
    info.height = video->height;
    info.frameRate = video->frameRate;
    info.frameDuration = video->frameDuration;
    info.aspectX = video->aspectX;
    info.aspectY = video->aspectY;
    return finishVideo(info, kCodecHevc, pid, video->progressive, 0, 0);
}

}  // namespace mediainspect
