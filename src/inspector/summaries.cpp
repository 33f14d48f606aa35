#include "inspector/summaries.h"

#include <algorithm>
#include <cstring>

namespace mediainspect {

namespace {

// bytesPerSecond x 8 in the 32-bit field, wrapping rather than overflowing
// for absurd rates.
int32_t bitsPerSecond(int32_t bytesPerSecond) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytesPerSecond) * 8U);
}

int32_t clampConfigLength(int32_t length) {
    return std::clamp(length, 0, static_cast<int32_t>(kSequenceConfigBytes));
}

uint8_t lowByte(uint32_t value) {
    return static_cast<uint8_t>(value & 0xFFU);
}

}  // namespace

uint32_t videoFormatForCodec(uint32_t codec) {
    switch (codec) {
        case kCodecMpeg1Video:
            return kVideoFormatMpeg1;
        case kCodecMpeg2Video:
            return kVideoFormatMpeg2;
        case kCodecMpeg4Video:
            return kVideoFormatMpeg4;
        case kCodecH263:
            return kVideoFormatH263;
        case kCodecH264Mp4:
            return kVideoFormatH264;
        case kCodecH264Mvc:
            return kVideoFormatH264Mvc;
        case kCodecCinepak:
            return kVideoFormatCinepak;
        case kCodecMotionJpeg:
            return kVideoFormatMotionJpeg;
        case kCodecHevc:
            return kVideoFormatHevc;
        default:
            return kVideoFormatNone;
    }
}

VideoSummary summariseVideo(const StreamDescription& d) {
    VideoSummary v{};
    const VideoDescription& video = d.video;
    v.frameRate = video.frameRate;
    v.aspectX = video.aspectX;
    v.aspectY = video.aspectY;
    v.width = video.width;
    v.height = video.height;
    v.bitRate = video.bitRate;
    v.videoFormat = videoFormatForCodec(d.codec);
    if (d.codec == kCodecH263 || d.codec == kCodecH264Mp4 || d.codec == kCodecH264Mvc ||
        d.codec == kCodecHevc) {
        v.profile = video.profile;
    }
    return v;
}

FieldOrderSearch fieldOrderSearchFor(const StreamDescription& d) {
    if (d.video.progressive != 0) {
        return FieldOrderSearch::kNone;
    }
    switch (d.codec) {
        case kCodecMpeg2Video:
            return FieldOrderSearch::kMpeg2;
        case kCodecMpeg4Video:
            return FieldOrderSearch::kMpeg4;
        case kCodecH264Mp4:
        case kCodecH264Mvc:
            return FieldOrderSearch::kH264;
        case kCodecHevc:
            return FieldOrderSearch::kHevc;
        default:
            return FieldOrderSearch::kNone;
    }
}

bool isVideoCdPicture(const VideoSummary& v) {
    return v.width == 352 && (v.height == 240 || v.height == 288) && v.aspectX == 4 &&
           v.aspectY == 3;
}

void copyCodecConfig(const StreamDescription& d, CodecConfigRecord& out) {
    std::memset(&out, 0, sizeof out);
    const int32_t sequenceLength = clampConfigLength(d.video.sequenceConfigLength);
    const int32_t pictureLength = clampConfigLength(d.video.pictureConfigLength);
    if (sequenceLength > 0) {
        std::memcpy(out.sequenceConfig, d.video.sequenceConfig,
                    static_cast<size_t>(sequenceLength));
        out.sequenceConfigLength = sequenceLength;
    }
    if (pictureLength > 0) {
        std::memcpy(out.pictureConfig, d.video.pictureConfig, static_cast<size_t>(pictureLength));
        out.pictureConfigLength = pictureLength;
    }
}

uint32_t speakerMaskFor(uint32_t layoutCode, bool lfe) {
    constexpr uint32_t kL = kSpeakerFrontLeft;
    constexpr uint32_t kR = kSpeakerFrontRight;
    constexpr uint32_t kC = kSpeakerFrontCentre;
    constexpr uint32_t kBl = kSpeakerBackLeft;
    constexpr uint32_t kBr = kSpeakerBackRight;
    constexpr uint32_t kBc = kSpeakerBackCentre;
    uint32_t mask = 0;
    switch (layoutCode) {
        case 1:  // 1/0: centre only
            mask = kC;
            break;
        case 2:  // 2/0
            mask = kL | kR;
            break;
        case 3:  // 3/0
            mask = kL | kR | kC;
            break;
        case 4:  // 2/1
            mask = kL | kR | kBc;
            break;
        case 5:  // 3/1
            mask = kL | kR | kC | kBc;
            break;
        case 6:  // 2/2
            mask = kL | kR | kBl | kBr;
            break;
        case 7:  // 3/2
            mask = kL | kR | kC | kBl | kBr;
            break;
        case 16:
            mask = kL | kR | kC | kBl | kBr | kSpeakerFrontLeftOfCentre | kBc;
            break;
        case 17:
            mask = kL | kR | kC | kBl | kBr | kSpeakerFrontLeftOfCentre |
                   kSpeakerFrontRightOfCentre | kBc;
            break;
        default:
            mask = 0;
            break;
    }
    if (lfe) {
        mask |= kSpeakerLowFrequency;
    }
    return mask;
}

MpegAudioInfo makeMpegAudioInfo(const StreamDescription& a) {
    MpegAudioInfo info{};
    if (a.audio.detail0 <= 2) {
        info.layer = a.audio.detail0 + 1;
    }
    if (a.audio.detail1 <= 3) {
        info.channelMode = a.audio.detail1;
    }
    // detail3 holds the four header bytes as read; the record's byte 49 is
    // the second of them, whose bit 0 is protection_bit (ISO/IEC 11172-3
    // 2.4.1.3).
    const uint8_t headerByte = reinterpret_cast<const uint8_t*>(&a)[49];
    info.protection = headerByte & 1U;
    return info;
}

SurroundAudioInfo makeSurroundAudioInfo(const StreamDescription& a, bool withBitstreamId) {
    SurroundAudioInfo info{};
    info.lfe = lowByte(a.audio.detail2);
    info.channelLayout = lowByte(a.audio.detail0);
    // E-AC-3 descriptions carry the mask of the whole access unit (the
    // dependent substreams' channels included) in detail1.
    info.speakerMask =
        a.codec == kCodecEac3 ? a.audio.detail1 : speakerMaskFor(info.channelLayout, info.lfe != 0);
    if (withBitstreamId) {
        info.bitstreamId = lowByte(a.audio.detail4);
    }
    return info;
}

uint32_t audioFormatForCodec(uint32_t codec) {
    switch (codec) {
        case kCodecMpegAudio:
            return kAudioFormatMpeg1;
        case kCodecMpeg2Audio:
            return kAudioFormatMpeg2;
        case kCodecAc3:
            return kAudioFormatAc3;
        case kCodecDts:
            return kAudioFormatDts;
        case kCodecTrueHd:
            return kAudioFormatTrueHd;
        case kCodecTsPrivateAudio:
            return kAudioFormatTsPrivate;
        case kCodecPcmLittleEndian:
            return kAudioFormatPcmLittleEndian;
        case kCodecPcmBigEndian:
            return kAudioFormatPcmBigEndian;
        case kCodecAac:
            return kAudioFormatAac;
        case kCodecAmrNb:
            return kAudioFormatAmrNb;
        case kCodecMp3:
            return kAudioFormatMp3;
        case kCodecEac3:
            return kAudioFormatEac3;
        default:
            return kAudioFormatNone;
    }
}

AudioCodecRecord audioCodecRecordFor(uint32_t codec) {
    switch (codec) {
        case kCodecMpegAudio:
        case kCodecMpeg2Audio:
            return AudioCodecRecord::kMpeg;
        case kCodecAc3:
        case kCodecDts:
        case kCodecTrueHd:
        case kCodecTsPrivateAudio:
        case kCodecEac3:
            return AudioCodecRecord::kSurround;
        default:
            return AudioCodecRecord::kNone;
    }
}

bool summariseAudio(const StreamDescription& a, AudioSummary& out) {
    const uint32_t format = audioFormatForCodec(a.codec);
    if (format == kAudioFormatNone) {
        return false;
    }
    AudioSummary s{};
    s.audioFormat = format;
    s.channels = a.audio.channels;
    s.sampleRate = a.audio.sampleRate;
    s.bytesPerSecond = a.audio.bytesPerSecond;
    s.blockAlign = a.audio.blockAlign;
    s.bitsPerSample = a.audio.bitsPerSample;
    if (audioCodecRecordFor(a.codec) == AudioCodecRecord::kMpeg) {
        s.bitRate = static_cast<int32_t>(a.audio.detail2);
    } else {
        s.bitRate = bitsPerSecond(a.audio.bytesPerSecond);
    }
    out = s;
    return true;
}

int32_t aacProfileCodeFor(uint32_t audioObjectType) {
    switch (audioObjectType) {
        case 2:
            return 0;
        case 5:
            return 1;
        default:
            return 2;
    }
}

}  // namespace mediainspect
