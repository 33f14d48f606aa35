// Stream parser for MPEG-2 program streams: plain, super video CD, DVD-Video,
// DVD recordings and MPEG-4 Part 2 video in a program stream.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "codecs/audio_frame_sync.h"
#include "mpeg/pes_packet_record.h"
#include "source/file_head.h"
#include "source/stream_parser.h"

namespace mediainspect {

struct PesHeaderInfo;

// Describes every stream id met in the first chunks of an ISO/IEC 13818-1
// program stream (one private-stream-1 stream at most: its DVD substreams
// share the id 0xBD) and works out the earliest presentation time.  The
// variants are recognised from the data: a VOP start code switches to
// MPEG-4 Part 2 video, DVD navigation packets force the display aspect, and
// private stream 1 is split by its DVD substream id (LPCM, DTS, AC-3).
class Mpeg2PsParser final : public StreamParser {
public:
    // Size of the buffer that holds a sequence header cut by the end of its
    // packet until the next video packet completes it.
    static constexpr uint32_t kPartialHeaderBytes = 2560;

    Mpeg2PsParser();
    ~Mpeg2PsParser() override;
    Mpeg2PsParser(const Mpeg2PsParser&) = delete;
    Mpeg2PsParser& operator=(const Mpeg2PsParser&) = delete;

    // Reads from the source's current position in chunks of 655360 bytes (at
    // most 11).  1 when a start time was found and at least one stream was
    // described (this also clears `stopped`); 0 otherwise.
    int32_t enumerateStreams(ByteSource& source, StreamList* list, int32_t reserved) override;

    // Bytes per chunk of the enumeration.
    static constexpr uint32_t kChunkBytes = 655360;
    // The bytes detection read from the start of the file: an enumeration
    // that starts there takes its first chunk from them (once).
    void setFileHead(FileHead head) { head_ = std::move(head); }

    // Describes the streams of one memory buffer.  1 (clearing `stopped`)
    // when every kind of stream expected has been described; 0 otherwise.
    // Navigation packets are not looked at, cut sequence headers are not
    // joined and no start time is stored.
    int32_t enumerateBuffer(const uint8_t* buffer, uint32_t length, StreamList* list);

    // Appends one record per complete PES packet of buffer[0, length) to
    // `list` (dropped when it is null), with PTS values on a timeline kept
    // continuous across backward SCR jumps.  Runs only while not stopped and
    // stops after the pack header of a backward jump.  Returns the bytes
    // consumed; `stoppedOut`, when given, receives `stopped`.
    uint32_t listPackets(const uint8_t* buffer, uint32_t length, PesPacketList* list,
                         bool* stoppedOut);

    // Re-bases the listed timeline: the running offset becomes the time (in
    // 100-ns units) in 90 kHz ticks, which is returned.  Does not clear
    // `stopped`.
    int64_t setTimelineStart(int64_t time);

    // A DVD navigation packet set the display aspect.
    [[nodiscard]] bool hasForcedAspect() const { return forcedAspectValid_; }
    [[nodiscard]] int32_t forcedAspectX() const { return forcedAspectX_; }
    [[nodiscard]] int32_t forcedAspectY() const { return forcedAspectY_; }

    // Earliest presentation time in 90 kHz ticks.
    [[nodiscard]] int64_t startTime() const { return startTime_; }
    [[nodiscard]] bool startTimeValid() const { return startTimeValid_; }
    [[nodiscard]] bool timelineContinuous() const { return timelineContinuous_; }
    [[nodiscard]] bool stopped() const { return stopped_; }
    [[nodiscard]] int64_t runningOffset() const { return runningOffset_; }
    [[nodiscard]] bool mpeg4Video() const { return mpeg4Video_; }
    [[nodiscard]] bool mpeg1Video() const { return mpeg1Video_; }
    [[nodiscard]] bool videoExpected() const { return videoExpected_; }
    [[nodiscard]] bool audioExpected() const { return audioExpected_; }
    [[nodiscard]] int32_t partialHeaderLength() const { return partialHeaderLength_; }

private:
    struct Scan;

    void scanBuffer(Scan& scan, const uint8_t* buffer, uint32_t length);
    void readSystemHeaderStreams(const uint8_t* header, uint32_t length);
    void readNavigationPacket(const uint8_t* packet);
    void handlePacket(Scan& scan, const uint8_t* packet, const PesHeaderInfo& info);
    // The bytes of the packet's stream (for private stream 1: of its DVD
    // audio substream) that follow it in the buffer being scanned.
    static FollowingBytes followingBytes(Scan& scan, const uint8_t* packet, uint32_t packetLength,
                                         const uint8_t* payload, uint32_t payloadLength);
    // hasPts and pts: the time of the packet, kept with a header that the
    // packet end cuts.  rateAssumed: an MPEG-4 layer without a fixed VOP
    // rate, whose frame rate is a default.
    StreamDescription* buildVideo(uint8_t streamId, const uint8_t* data, uint32_t length,
                                  bool hasPts, int64_t pts, bool& rateAssumed);
    void keepPartialHeader(const uint8_t* data, uint32_t length, bool hasPts, int64_t pts);

    FileHead head_;
    ByteSource* source_ = nullptr;  // not owned
    bool videoExpected_ = false;
    bool audioExpected_ = false;
    int64_t startTime_ = 0;  // 90 kHz
    bool startTimeValid_ = false;
    bool timelineContinuous_ = false;
    bool mpeg4Video_ = false;  // a VOP start code was seen in video data
    bool mpeg1Video_ = false;  // a sequence header without sequence extension was seen
    bool stopped_ = true;
    bool pendingDiscontinuity_ = false;
    int64_t runningOffset_ = 0;  // 90 kHz, added to every listed PTS
    int64_t lastScr_ = 0;        // 27 MHz, previous pack seen by listPackets
    bool forcedAspectValid_ = false;
    int32_t forcedAspectX_ = 0;
    int32_t forcedAspectY_ = 0;
    std::unique_ptr<uint8_t[]> partialHeader_;  // kPartialHeaderBytes once used
    int32_t partialHeaderLength_ = 0;
    // The PTS of the packet in which the held header began, for a completing
    // packet that carries none (muxers put the PTS where the access unit's
    // first byte lies, which is the sequence header).
    bool partialHeaderHasPts_ = false;
    int64_t partialHeaderPts_ = 0;  // 90 kHz
};

}  // namespace mediainspect
