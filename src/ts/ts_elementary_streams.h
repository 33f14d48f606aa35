// The readers that turn the packets of the selected video and audio PIDs of
// a transport stream into one StreamDescription each.  The video reader
// gathers payload from the start of the sequence-level headers (MPEG-1/2
// sequence header, H.264 or MVC sequence parameter set) and decodes them; the
// audio reader looks for the first decodable frame header of the selected
// coding in the payloads of the last two packets.  Each reader also keeps
// the stream's frame duration.  Neither reassembles whole PES packets.
#pragma once

#include <cstdint>
#include <memory>

#include "mediainspect/records.h"
#include "source/bit_ring.h"

namespace mediainspect {

struct VideoSequenceInfo;

inline constexpr int32_t kTsVideoStartWindowBytes = 192;
inline constexpr int32_t kTsVideoAccumulatorCapacity = 2048;
// The accumulator is decoded once it holds at least this many bytes.
inline constexpr int32_t kTsVideoDecodeThreshold = 940;
inline constexpr int32_t kTsAudioWindowBytes = 379;
inline constexpr int32_t kTsDefaultAudioByteRate = 24000;
// E-AC-3 (stream type 0x87, extended detection only): the elementary-stream
// bytes gathered to hold one whole access unit (substream 0 and its
// dependent substreams); once full, the unit is described from what it
// holds.
inline constexpr int32_t kTsEac3BufferBytes = 16384;

// Whether the bytes hold the start of an H.265 VPS or SPS (a 00 00 01 prefix
// and the NAL unit type).
bool hasHevcParameterSetStart(const uint8_t* data, uint32_t length);

class TsElementaryStreams {
public:
    TsElementaryStreams();
    ~TsElementaryStreams();
    TsElementaryStreams(const TsElementaryStreams&) = delete;
    TsElementaryStreams& operator=(const TsElementaryStreams&) = delete;

    // False when the accumulator or the header areas could not be allocated;
    // the readers then make no description.
    [[nodiscard]] bool valid() const;

    // One 188-byte packet of the selected video PID with its stream type
    // (0x01, 0x02, 0x10, 0x1B, 0x20 or 0x24 as the PMT gave it).  Returns a newly
    // allocated description (StreamList::newDescription; the caller owns
    // it) once the headers decode, and sets videoDone(); null otherwise.
    // streamId of the description is the packet's PID.
    StreamDescription* readVideoPacket(const uint8_t* packet, int32_t streamType);
    // One 188-byte packet of the selected audio PID with its stream type;
    // `registrationSeen` is the flag of the program tables (types 0x85, 0x86
    // and 0xA2 are described only while it is set).  Type 0x87 (E-AC-3) is
    // given only by tables that read with the extended detection.  Returns a new
    // description and sets audioDone() and audioByteRate(), or null.
    StreamDescription* readAudioPacket(const uint8_t* packet, int32_t streamType,
                                       bool registrationSeen);

    [[nodiscard]] bool videoDone() const { return videoDone_; }
    [[nodiscard]] bool audioDone() const { return audioDone_; }
    // The sequence-level and picture-level headers have been collected.
    [[nodiscard]] bool codecHeadersFound() const { return codecHeadersFound_; }
    // The video stream (type 0x01, or 0x02 without sequence extension) is
    // MPEG-1 video.
    [[nodiscard]] bool mpeg1Video() const { return mpeg1Video_; }
    [[nodiscard]] bool audioStarted() const { return audioStarted_; }
    // Frame durations in 100-ns units; -1 until known.
    [[nodiscard]] int64_t videoFrameDuration() const { return videoFrameDuration_; }
    [[nodiscard]] int64_t audioFrameDuration() const { return audioFrameDuration_; }
    // bytesPerSecond of the audio description once made, else the default
    // (24000); resetAudioByteRate restores the default (once per read pass).
    [[nodiscard]] int32_t audioByteRate() const { return audioByteRate_; }
    void resetAudioByteRate() { audioByteRate_ = kTsDefaultAudioByteRate; }

private:
    StreamDescription* decodeVideo(int32_t streamType, uint32_t pid);
    StreamDescription* decodeMpegVideo(int32_t streamType, uint32_t pid);
    StreamDescription* decodeH264Video(int32_t streamType, uint32_t pid);
    StreamDescription* decodeMpeg4Video(int32_t held, uint32_t pid);
    StreamDescription* decodeHevcVideo(int32_t held, uint32_t pid);
    StreamDescription* decodeAudioWindow(int32_t streamType, uint32_t pid, bool registrationSeen);
    // E-AC-3: gathers the payload without PES headers and describes the
    // first access unit once it is whole.
    StreamDescription* readEac3Payload(const uint8_t* bytes, uint32_t length, bool pesStart,
                                       uint32_t pid);
    StreamDescription* finishVideo(const VideoSequenceInfo& info, uint32_t codec, uint32_t pid,
                                   int32_t progressive, int32_t transfer11,
                                   int32_t fieldCodingMode);

    bool codecHeadersFound_ = false;
    bool mpeg1Video_ = false;
    uint8_t startWindow_[kTsVideoStartWindowBytes] = {};
    int32_t startWindowLength_ = 0;
    BitRing videoAccumulator_;
    // The accumulated bytes in one piece, and the sequence and picture
    // strings collected from them (kSequenceConfigBytes each).
    std::unique_ptr<uint8_t[]> accumulatorCopy_;
    std::unique_ptr<uint8_t[]> sequenceString_;
    std::unique_ptr<uint8_t[]> pictureString_;
    int32_t sequenceLength_ = 0;
    int32_t pictureLength_ = 0;
    std::unique_ptr<VideoSequenceInfo> sequenceInfo_;
    int32_t failedDecodeType_ = -1;  // stream type whose decode of the full accumulator failed
    bool outOfMemory_ = false;       // the last decode failed for want of memory
    bool videoDone_ = false;
    bool audioStarted_ = false;
    uint8_t audioWindow_[kTsAudioWindowBytes] = {};
    int32_t audioWindowLength_ = 0;
    bool audioDone_ = false;
    int64_t videoFrameDuration_ = -1;
    int64_t audioFrameDuration_ = -1;
    int32_t audioByteRate_ = kTsDefaultAudioByteRate;
    // E-AC-3 bytes (kTsEac3BufferBytes, allocated at the first use).
    std::unique_ptr<uint8_t[]> eac3Buffer_;
    int32_t eac3Length_ = 0;
};

}  // namespace mediainspect
