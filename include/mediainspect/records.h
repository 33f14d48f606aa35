// Flat records exchanged between the stream parsers, the MediaInspector and
// the host.  Every record is a plain structure of little-endian fields with
// no pointers inside: it is zero-filled when created and copied bytewise.
// The layout is part of the host interface and checked at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mediainspect {

// Codec codes of StreamDescription::codec.
enum CodecCode : uint32_t {
    kCodecMpeg1Video = 0,
    kCodecMpeg2Video = 1,
    kCodecMpeg4Video = 2,  // MPEG-4 Part 2
    kCodecH263 = 6,
    kCodecH264Mp4 = 7,
    kCodecMpegAudio = 9,  // MPEG-1 audio, Layers I-III
    kCodecMpeg2Audio = 10,
    kCodecAc3 = 11,
    kCodecDts = 12,
    kCodecPcmLittleEndian = 13,  // also 8-bit PCM
    kCodecPcmBigEndian = 14,     // LPCM
    kCodecAac = 15,
    kCodecAmrNb = 16,
    kCodecTrueHd = 17,          // Dolby TrueHD and MLP
    kCodecTsPrivateAudio = 18,  // stream_type 0x85, 0x86 or 0xA2: 2 ch, 48 kHz, 16 bit
    kCodecCinepak = 19,
    kCodecMotionJpeg = 20,
    kCodecMp3 = 21,
    kCodecH264Ts = 22,
    kCodecH264Mvc = 24,
    // Recognised only with kPropertyExtendedDetection set.
    kCodecHevc = 25,  // ITU-T H.265, in every container
    kCodecEac3 = 26,  // Enhanced AC-3 (E-AC-3), in every container
};

// videoFormat codes of VideoSummary.
enum VideoFormat : uint32_t {
    kVideoFormatNone = 0,
    kVideoFormatMpeg1 = 1,
    kVideoFormatMpeg2 = 2,
    kVideoFormatMpeg4 = 3,  // MPEG-4 Part 2
    kVideoFormatH264 = 4,
    kVideoFormatH263 = 6,
    kVideoFormatCinepak = 7,
    kVideoFormatMotionJpeg = 8,
    kVideoFormatH264Mvc = 9,
    kVideoFormatHevc = 10,  // extended detection only
};

// audioFormat codes of AudioSummary.
enum AudioFormat : uint32_t {
    kAudioFormatNone = 0,
    kAudioFormatMpeg1 = 1,
    kAudioFormatMpeg2 = 2,
    kAudioFormatAc3 = 3,
    kAudioFormatPcmBigEndian = 4,
    kAudioFormatDts = 5,
    kAudioFormatAac = 6,
    kAudioFormatAmrNb = 7,
    kAudioFormatPcmLittleEndian = 8,
    kAudioFormatMp3 = 9,
    kAudioFormatTrueHd = 11,
    kAudioFormatTsPrivate = 12,
    kAudioFormatEac3 = 13,  // extended detection only
};

enum StreamKind : uint32_t {
    kStreamAudio = 0,
    kStreamVideo = 1,
};

inline constexpr size_t kSequenceConfigBytes = 25600;
inline constexpr size_t kPictureConfigBytes = 25604;  // the last 4 bytes are reserved

struct VideoDescription {
    int32_t profile;
    int32_t level;
    int32_t width;
    int32_t height;
    int32_t vbvBufferBytes;
    int32_t reserved36;
    int64_t frameDuration;  // 100-ns units
    int32_t ticksPerFrame;  // 90 kHz ticks (MP4: the media time scale)
    int32_t bitRate;
    int32_t aspectX;
    int32_t aspectY;
    int32_t reserved64;
    int32_t reserved68;
    int32_t reserved72;
    int32_t sequenceConfigLength;
    uint8_t progressive;
    uint8_t transfer11;
    uint8_t reserved82[2];
    int32_t fieldCodingMode;  // H.264 interlaced: 1 MBAFF, 2 field/PAFF, else 0
    uint8_t sequenceConfig[kSequenceConfigBytes];
    int32_t pictureConfigLength;
    uint8_t pictureConfig[kPictureConfigBytes];
    double frameRate;
};

struct AudioDescription {
    int32_t channels;
    int32_t sampleRate;
    int32_t bytesPerSecond;
    int32_t blockAlign;
    int32_t bitsPerSample;
    uint32_t detail0;
    uint32_t detail1;
    uint32_t detail2;
    uint32_t detail3;
    uint32_t detail4;
    uint8_t reserved[51288 - 40];
};

// One stream found by a parser.  `kind` selects which view of the union is
// meaningful.
struct StreamDescription {
    uint32_t kind;
    uint32_t streamId;
    uint32_t codec;
    uint32_t reserved12;
    union {
        VideoDescription video;
        AudioDescription audio;
    };
};

struct VideoSummary {
    uint32_t videoFormat;
    uint32_t reserved4;
    double frameRate;
    int32_t bitRate;
    int32_t width;
    int32_t height;
    int32_t aspectX;
    int32_t aspectY;
    int32_t fieldOrder;  // 0 progressive or unknown, 1 top field first, 2 bottom field first
    int32_t profile;
    uint32_t reserved44;
};

struct AudioSummary {
    uint32_t audioFormat;
    int32_t channels;
    int32_t sampleRate;
    int32_t bytesPerSecond;
    int32_t blockAlign;
    int32_t bitsPerSample;
    int32_t bitRate;
};

struct MpegAudioInfo {
    uint32_t layer;        // 1, 2 or 3
    uint32_t channelMode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    uint8_t protection;    // bit 0 of the second header byte
    uint8_t reserved[3];
};

struct SurroundAudioInfo {
    uint8_t lfe;
    uint8_t channelLayout;
    uint8_t reserved2[2];
    uint32_t speakerMask;
    uint8_t bitstreamId;
    uint8_t reserved9[3];
};

struct AudioSummaryEx {
    AudioSummary summary;
    union {
        MpegAudioInfo mpeg;
        SurroundAudioInfo surround;
        uint8_t raw[12];
    } codecInfo;
};

struct TimingSummary {
    int64_t startTime;
    int64_t firstVideoTime;
    int64_t firstAudioTime;
    int64_t videoEnd;
    int64_t audioEnd;
    int32_t videoFramePeriod;
    int32_t audioFramePeriod;
};

struct CodecConfigRecord {
    uint8_t sequenceConfig[kSequenceConfigBytes];
    int32_t sequenceConfigLength;
    uint8_t pictureConfig[kSequenceConfigBytes];
    int32_t pictureConfigLength;
};

struct MediaDateTime {
    uint16_t year;
    uint16_t month;
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
};

// Speaker bits of SurroundAudioInfo::speakerMask.
inline constexpr uint32_t kSpeakerFrontLeft = 0x1;
inline constexpr uint32_t kSpeakerFrontRight = 0x2;
inline constexpr uint32_t kSpeakerFrontCentre = 0x4;
inline constexpr uint32_t kSpeakerLowFrequency = 0x8;
inline constexpr uint32_t kSpeakerBackLeft = 0x10;
inline constexpr uint32_t kSpeakerBackRight = 0x20;
inline constexpr uint32_t kSpeakerFrontLeftOfCentre = 0x40;
inline constexpr uint32_t kSpeakerFrontRightOfCentre = 0x80;
inline constexpr uint32_t kSpeakerBackCentre = 0x100;

static_assert(sizeof(StreamDescription) == 51304);
static_assert(offsetof(StreamDescription, kind) == 0);
static_assert(offsetof(StreamDescription, streamId) == 4);
static_assert(offsetof(StreamDescription, codec) == 8);
static_assert(offsetof(StreamDescription, video) == 16);
static_assert(offsetof(StreamDescription, video.profile) == 16);
static_assert(offsetof(StreamDescription, video.level) == 20);
static_assert(offsetof(StreamDescription, video.width) == 24);
static_assert(offsetof(StreamDescription, video.height) == 28);
static_assert(offsetof(StreamDescription, video.vbvBufferBytes) == 32);
static_assert(offsetof(StreamDescription, video.frameDuration) == 40);
static_assert(offsetof(StreamDescription, video.ticksPerFrame) == 48);
static_assert(offsetof(StreamDescription, video.bitRate) == 52);
static_assert(offsetof(StreamDescription, video.aspectX) == 56);
static_assert(offsetof(StreamDescription, video.aspectY) == 60);
static_assert(offsetof(StreamDescription, video.sequenceConfigLength) == 76);
static_assert(offsetof(StreamDescription, video.progressive) == 80);
static_assert(offsetof(StreamDescription, video.transfer11) == 81);
static_assert(offsetof(StreamDescription, video.fieldCodingMode) == 84);
static_assert(offsetof(StreamDescription, video.sequenceConfig) == 88);
static_assert(offsetof(StreamDescription, video.pictureConfigLength) == 25688);
static_assert(offsetof(StreamDescription, video.pictureConfig) == 25692);
static_assert(offsetof(StreamDescription, video.frameRate) == 51296);
static_assert(offsetof(StreamDescription, audio.channels) == 16);
static_assert(offsetof(StreamDescription, audio.sampleRate) == 20);
static_assert(offsetof(StreamDescription, audio.bytesPerSecond) == 24);
static_assert(offsetof(StreamDescription, audio.blockAlign) == 28);
static_assert(offsetof(StreamDescription, audio.bitsPerSample) == 32);
static_assert(offsetof(StreamDescription, audio.detail0) == 36);
static_assert(offsetof(StreamDescription, audio.detail1) == 40);
static_assert(offsetof(StreamDescription, audio.detail2) == 44);
static_assert(offsetof(StreamDescription, audio.detail3) == 48);
static_assert(offsetof(StreamDescription, audio.detail4) == 52);
static_assert(sizeof(AudioDescription) == sizeof(VideoDescription));

static_assert(sizeof(VideoSummary) == 48);
static_assert(offsetof(VideoSummary, videoFormat) == 0);
static_assert(offsetof(VideoSummary, frameRate) == 8);
static_assert(offsetof(VideoSummary, bitRate) == 16);
static_assert(offsetof(VideoSummary, width) == 20);
static_assert(offsetof(VideoSummary, height) == 24);
static_assert(offsetof(VideoSummary, aspectX) == 28);
static_assert(offsetof(VideoSummary, aspectY) == 32);
static_assert(offsetof(VideoSummary, fieldOrder) == 36);
static_assert(offsetof(VideoSummary, profile) == 40);

static_assert(sizeof(AudioSummary) == 28);
static_assert(offsetof(AudioSummary, audioFormat) == 0);
static_assert(offsetof(AudioSummary, channels) == 4);
static_assert(offsetof(AudioSummary, sampleRate) == 8);
static_assert(offsetof(AudioSummary, bytesPerSecond) == 12);
static_assert(offsetof(AudioSummary, blockAlign) == 16);
static_assert(offsetof(AudioSummary, bitsPerSample) == 20);
static_assert(offsetof(AudioSummary, bitRate) == 24);

static_assert(sizeof(MpegAudioInfo) == 12);
static_assert(offsetof(MpegAudioInfo, layer) == 0);
static_assert(offsetof(MpegAudioInfo, channelMode) == 4);
static_assert(offsetof(MpegAudioInfo, protection) == 8);

static_assert(sizeof(SurroundAudioInfo) == 12);
static_assert(offsetof(SurroundAudioInfo, lfe) == 0);
static_assert(offsetof(SurroundAudioInfo, channelLayout) == 1);
static_assert(offsetof(SurroundAudioInfo, speakerMask) == 4);
static_assert(offsetof(SurroundAudioInfo, bitstreamId) == 8);

static_assert(sizeof(AudioSummaryEx) == 40);
static_assert(offsetof(AudioSummaryEx, codecInfo) == 28);

static_assert(sizeof(TimingSummary) == 48);
static_assert(offsetof(TimingSummary, startTime) == 0);
static_assert(offsetof(TimingSummary, firstVideoTime) == 8);
static_assert(offsetof(TimingSummary, firstAudioTime) == 16);
static_assert(offsetof(TimingSummary, videoEnd) == 24);
static_assert(offsetof(TimingSummary, audioEnd) == 32);
static_assert(offsetof(TimingSummary, videoFramePeriod) == 40);
static_assert(offsetof(TimingSummary, audioFramePeriod) == 44);

static_assert(sizeof(CodecConfigRecord) == 51208);
static_assert(offsetof(CodecConfigRecord, sequenceConfig) == 0);
static_assert(offsetof(CodecConfigRecord, sequenceConfigLength) == 25600);
static_assert(offsetof(CodecConfigRecord, pictureConfig) == 25604);
static_assert(offsetof(CodecConfigRecord, pictureConfigLength) == 51204);

static_assert(sizeof(MediaDateTime) == 16);
static_assert(offsetof(MediaDateTime, millisecond) == 14);

}  // namespace mediainspect
