// Push demultiplexers of MPEG program streams: they take program-stream
// bytes in pieces of any size, split the payloads of the video and audio
// streams into one buffer per stream, and remember which presentation time
// belongs to which byte of each buffer.  A consumer takes the buffered bytes
// of one stream and walks its access units (pictures, GOP and sequence
// headers, audio frames), each with its position in the taken bytes and its
// time.  The duration measurement drives them over the head and the tail of
// a file.
//
// Mpeg1PsPushDemuxer serves MPEG-1 system streams, Mpeg2PsPushDemuxer every
// MPEG-2 program stream (it also splits private stream 1 into the AC-3,
// DTS and linear PCM substreams of DVDs).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/audio_format_info.h"
#include "common/uninitialized_bytes.h"
#include "source/bit_ring.h"

namespace mediainspect {

// What nextAccessUnit reports.
enum AccessUnitType : int32_t {
    kUnitNone = 0,
    kUnitGopHeader = 1,
    kUnitPicture = 2,
    kUnitSequenceEnd = 3,
    kUnitSequenceHeader = 4,
    kUnitVop = 5,
    kUnitVol = 6,
    kUnitAudioFrame = 9,
};

struct AccessUnit {
    int32_t unitType = kUnitNone;
    // Byte offset of the unit in the data last taken.
    int64_t position = 0;
    // 100-ns units (the 33-bit PES time, not unwrapped); -1 when the unit
    // carries none.
    int64_t pts = -1;
    // picture_coding_type of a picture (1 I, 2 P, 3 B).
    int32_t pictureType = 0;
    // Audio frames: the frame's length in bytes and its duration in 100-ns
    // units (from the stream's own sampling rate and samples per frame).
    int32_t frameBytes = 0;
    int32_t frameDuration = 0;
};

// Where the verbose trace lines go: a UTF-8 path of a log file that lines
// are appended to.  Process-wide; empty (the default) writes no trace even
// when a demultiplexer is verbose.
void setPushDemuxerTracePath(std::string_view path);
std::string pushDemuxerTracePath();

// Audio stream indexes of takeAudioData: 0-31 the MPEG audio streams
// 0xC0-0xDF, 32-39 the private-stream-1 substreams (AC-3 0x80-0x87 and DTS
// 0x88 by their low three bits, linear PCM 0xA0-0xA7 likewise).
inline constexpr int32_t kMpegAudioStreams = 32;
inline constexpr int32_t kSubstreams = 8;
inline constexpr int32_t kVideoStreams = 16;
inline constexpr int32_t kAudioStreamSlots = kMpegAudioStreams + kSubstreams;

class PsPushDemuxer {
public:
    static constexpr int32_t kDefaultCapacity = 204800;
    // PES times kept per stream between two takes.
    static constexpr int32_t kTimeEntries = 100;

    explicit PsPushDemuxer(int32_t capacity = kDefaultCapacity);
    virtual ~PsPushDemuxer();
    PsPushDemuxer(const PsPushDemuxer&) = delete;
    PsPushDemuxer& operator=(const PsPushDemuxer&) = delete;

    // Clears every buffer, table and the parser state.
    virtual void reset();
    void setVerbose(bool verbose) { verbose_ = verbose; }
    // Appends the bytes and runs the parser as far as they allow; an
    // incomplete header or packet waits for the next feed.
    void feed(const uint8_t* bytes, int32_t length);
    // Moves everything buffered for the stream to `destination` (at most
    // `capacity` bytes; null copies nothing) and to the scanner that
    // nextAccessUnit walks.  The byte count, 0 when the stream has no
    // buffer.
    int32_t takeVideoData(int32_t index, uint8_t* destination, int32_t capacity);
    int32_t takeAudioData(int32_t index, uint8_t* destination, int32_t capacity);
    // The data of the last take, as the scanner walks it (the byte count
    // that take returned); valid until the next take or reset.
    [[nodiscard]] const uint8_t* takenData() const { return scan_.data(); }
    // Frees every stream buffer; the demultiplexer needs a reset before it
    // is fed again.
    virtual void finish();
    // The next access unit of the data last taken; false (type none) at
    // its end.
    bool nextAccessUnit(AccessUnit& unit);

    // Index of the first video stream that got a buffer, -1 when none.
    [[nodiscard]] int32_t currentVideoIndex() const { return firstVideoIndex_; }
    // Index of the first audio stream (or substream) that got a buffer, -1
    // when none.
    [[nodiscard]] int32_t currentAudioIndex() const { return firstAudioIndex_; }
    // Duration of one frame of the first decoded audio frame header, in
    // 100-ns units; -1 before one was decoded.
    [[nodiscard]] int32_t audioFrameValue() const { return audioFrameValue_; }
    // The 90 kHz system clock reference of the first pack header; -1 none.
    [[nodiscard]] int64_t firstScr() const { return firstScr_; }

    // With remapping on, the selected video stream is buffered as stream
    // 0xE0 (index 0), the selected audio stream as 0xC0 and the selected
    // substream as index 0 of its kind.
    void setRemapEnabled(bool enabled) { remapEnabled_ = enabled; }
    void setSelectedVideo(int32_t streamId) { selectedVideoId_ = streamId; }
    void setSelectedAudio(int32_t streamId, int32_t substreamId) {
        selectedAudioId_ = streamId;
        selectedSubstreamId_ = substreamId;
    }
    // MPEG-4 Part 2 video: pictures are video object planes.
    void setMpeg4Mode(bool enabled) { mpeg4Mode_ = enabled; }

protected:
    // Parser states.
    enum State : int32_t {
        kSearchPack = 0,  // only a pack start counts
        kSearchAny = 1,   // any system start code
        kEndCode = 2,
        kPackNext = 5,
        kSystemHeaderNext = 6,
        kPesNext = 7,
    };

    // Handles the PES packet at the start of `input` (its start code
    // included).  The bytes consumed, or 0 when the packet is not whole
    // yet.  The variant decides which packets carry a header extension.
    virtual uint32_t handlePesPacket(const uint8_t* packet, uint32_t available) = 0;
    // Length of the pack header at `pack`, 0 when it is not whole yet.
    virtual uint32_t packHeaderLength(const uint8_t* pack, uint32_t available) const = 0;
    virtual int64_t packScr(const uint8_t* pack) const = 0;

    // Payload of a stream: appended to its buffer, with its time (when the
    // packet has one) entered at the buffer's fill level.
    void appendVideo(int32_t index, const uint8_t* bytes, uint32_t length, bool hasPts,
                     uint64_t pts90k);
    void appendAudio(int32_t index, const uint8_t* bytes, uint32_t length, bool hasPts,
                     uint64_t pts90k);
    // A private-stream-1 substream PES: frames counted by its header, the
    // first access unit at `firstUnit` of the payload.
    struct SubstreamInfo {
        int32_t type = 0;  // 1 AC-3, 4 linear PCM, 5 DTS
        int32_t frameBytes = 0;
        int32_t frameDuration = 0;
        bool decoded = false;
    };
    void appendSubstream(int32_t slot, int32_t type, const uint8_t* payload, uint32_t length,
                         uint32_t firstUnit, int32_t frameCount, bool hasPts, uint64_t pts90k,
                         const uint8_t* lpcmHeader);

    void trace(const char* format, ...) const;

    bool remapEnabled_ = false;
    int32_t selectedVideoId_ = -1;
    int32_t selectedAudioId_ = -1;
    int32_t selectedSubstreamId_ = -1;
    bool mpeg4Mode_ = false;
    bool verbose_ = false;

private:
    struct TimeEntry {
        int64_t pts;        // 100-ns units; -1 once a picture used it
        int64_t fill;       // the stream buffer's fill level at the PES
        int32_t frames;     // substreams: frames that start in the PES
        int64_t firstUnit;  // substreams: fill level of the first frame
    };
    struct StreamBuffer {
        std::unique_ptr<BitRing> ring;
        std::vector<TimeEntry> times;
        int64_t totalBytes = 0;  // appended since the last take
        SubstreamInfo substream;
    };
    enum class ScanMode { kNone, kVideo, kMpegAudio, kSubstream };

    void run();
    StreamBuffer* bufferFor(std::vector<std::unique_ptr<StreamBuffer>>& buffers, int32_t index);
    void append(StreamBuffer& buffer, const uint8_t* bytes, uint32_t length, bool hasPts,
                uint64_t pts90k, int32_t frames, uint32_t firstUnit);
    int32_t take(StreamBuffer* buffer, ScanMode mode, uint8_t* destination, int32_t capacity);
    // The time entry that covers `position`: the last one whose fill level
    // is not beyond it; -1 when none.
    int32_t entryFor(int64_t position) const;
    bool nextVideoUnit(AccessUnit& unit);
    bool nextMpegAudioUnit(AccessUnit& unit);
    bool nextSubstreamUnit(AccessUnit& unit);
    void endOfScan();

    int32_t capacity_;
    std::vector<uint8_t> input_;
    size_t inputStart_ = 0;
    int32_t state_ = kSearchPack;
    int64_t firstScr_ = -1;
    std::vector<std::unique_ptr<StreamBuffer>> video_;
    std::vector<std::unique_ptr<StreamBuffer>> audio_;
    int32_t firstVideoIndex_ = -1;
    int32_t firstAudioIndex_ = -1;
    int32_t audioFrameValue_ = -1;

    // The scanner: a copy of the data last taken, its time entries, and
    // where the walk stands.
    UninitializedBytes scan_;
    std::vector<TimeEntry> scanTimes_;
    StreamBuffer* scanStream_ = nullptr;
    ScanMode scanMode_ = ScanMode::kNone;
    size_t scanPos_ = 0;
    size_t scanEntry_ = 0;
    int64_t scanFrameTime_ = -1;
    int32_t scanFramesLeft_ = 0;
    // MPEG audio: the header the stream's first frame fixed (masked).
    uint32_t audioHeader_ = 0;
};

class Mpeg1PsPushDemuxer final : public PsPushDemuxer {
public:
    using PsPushDemuxer::PsPushDemuxer;

private:
    uint32_t handlePesPacket(const uint8_t* packet, uint32_t available) override;
    uint32_t packHeaderLength(const uint8_t* pack, uint32_t available) const override;
    int64_t packScr(const uint8_t* pack) const override;
};

class Mpeg2PsPushDemuxer final : public PsPushDemuxer {
public:
    using PsPushDemuxer::PsPushDemuxer;

private:
    uint32_t handlePesPacket(const uint8_t* packet, uint32_t available) override;
    uint32_t packHeaderLength(const uint8_t* pack, uint32_t available) const override;
    int64_t packScr(const uint8_t* pack) const override;
};

}  // namespace mediainspect
