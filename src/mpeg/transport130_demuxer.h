// Transport130Demuxer: the stream parser of the satellite transport of fixed
// 130-byte packets (container type 13).
//
// Packet layout:
//   byte 0  bit 7 framing bit (alternates from packet to packet), bit 6 unit
//           start (a table section or a PES begins here), bit 5 payload
//           flag, bit 4 (clear on channel-map packets), bits 3-0 the high
//           bits of the 12-bit channel id
//   byte 1  the low 8 bits of the channel id
//   byte 2  bits 7-4 continuity counter, bits 3-0 header designator
//           (0 = auxiliary packet; 6 = video continuation)
//   3..129  127 payload bytes
//
// Channel 1 carries the channel map, laid out like an MPEG-2 program map
// section; its program descriptors may hold a content-advisory descriptor.
// The demultiplexer counts packets per channel, assembles the PES headers
// of the selected (or default) video and audio channels across packets,
// decodes the MPEG-2 sequence header and the MPEG audio or AC-3 frame header
// into two embedded descriptions and keeps the smallest and largest
// presentation times of each kind.  It scans the first and the last 520000
// bytes of a file, not the whole file.
#pragma once

#include <array>
#include <cstdint>

#include "mediainspect/records.h"
#include "platform/mutex.h"
#include "source/stream_parser.h"

namespace mediainspect {

// One channel of the channel map.
struct ChannelEntry {
    int32_t channelId;   // the map's 13-bit PID field (packets carry 12 bits)
    uint8_t streamType;  // normalised stream type (kTransport130Type...)
    int32_t packetCount;
    int32_t isVideo;   // 1 for stream types 2 and 27
    int32_t language;  // ISO 639 code (three bytes) shifted left by 8; 0 none
};

// Normalised stream types of the channel map: 0x02/0xC2 -> 2, 0x03/0xC3 ->
// 3, 0x0F/0xCF -> 15, 0x1B/0xCB -> 27, 0x80/0xC0 -> 128, 0x81/0xC1 -> 129,
// anything else -> 255.
inline constexpr uint8_t kTransport130TypeMpeg2Video = 2;
inline constexpr uint8_t kTransport130TypeMpegAudio = 3;
inline constexpr uint8_t kTransport130TypeAac = 15;
inline constexpr uint8_t kTransport130TypeH264 = 27;
inline constexpr uint8_t kTransport130TypePrivateAudio = 128;
inline constexpr uint8_t kTransport130TypeAc3 = 129;
inline constexpr uint8_t kTransport130TypeOther = 255;
uint8_t normaliseTransport130StreamType(uint8_t streamType);

// The content-advisory ratings of the channel map.
inline constexpr int32_t kMaxRatingRegions = 5;
inline constexpr int32_t kRatingDimensions = 10;

struct RatingRegion {
    int32_t dimensionCount;                         // rated_dimensions as signalled
    std::array<uint8_t, kRatingDimensions> values;  // 4-bit rating by dimension number
};

struct RatingInfo {
    int32_t regionCount;  // 0..5
    std::array<RatingRegion, kMaxRatingRegions> regions;
    bool changed;  // a descriptor differed from the values held before it
};

class Transport130Demuxer final : public StreamParser {
public:
    static constexpr uint32_t kPacketSize = 130;
    static constexpr uint32_t kPayloadBytes = 127;
    static constexpr uint32_t kScanBytes = 520000;
    static constexpr int32_t kMaxChannels = 128;
    static constexpr uint32_t kMapSectionBytes = 390;
    static constexpr uint32_t kPesCarryBytes = 304;
    static constexpr int32_t kChannelMapId = 1;

    Transport130Demuxer();
    ~Transport130Demuxer() override;

    // Aligns on the packets of the first 520000 bytes from the source's
    // current position and of the last 520000 bytes of the source, and
    // processes them.  With a list, the video description (when a video
    // channel was selected) and the audio description (likewise) are linked
    // into it, each its own record, video first; a kind that was not
    // selected has its time bounds and frame duration set to -1.  A null
    // list only builds the channel table and the time bounds.  1 on
    // success; 0 when nothing could be read, no aligned packet run exists or
    // the work buffer could not be allocated.
    int32_t enumerateStreams(ByteSource& source, StreamList* list, int32_t reserved) override;

    // The channel to read as video (audio): a positive channel id, or -1
    // (any id below 1) for the first video (audio) channel of the map.  Only
    // a selected channel is reported by enumerateStreams.
    void selectVideoChannel(int32_t channelId);
    void selectAudioChannel(int32_t channelId);

    // Processes packets that begin at bytes[0] (after any partial packet
    // kept from the previous call) under the object's lock; a partial packet
    // at the end is kept for the next call.  consumed (may be null) receives
    // the bytes taken, which is all of them.  False for null bytes with a
    // non-zero length.
    bool feed(const uint8_t* bytes, uint32_t length, uint32_t* consumed);

    // Channels of the map whose isVideo is set (clear).
    [[nodiscard]] int32_t videoChannelCount() const;
    [[nodiscard]] int32_t audioChannelCount() const;
    // The channel id of the n-th (1-based) video (audio) channel of the map;
    // 0 when n is out of range.
    [[nodiscard]] int32_t videoChannelAt(int32_t n) const;
    [[nodiscard]] int32_t audioChannelAt(int32_t n) const;
    // The number of map entries and the table positions (0-based) of the
    // video and audio channels in use; -1 for a channel not in the map.
    void channelIndexes(int32_t& count, int32_t& videoIndex, int32_t& audioIndex) const;

    // Times of the channels in use, in 100-ns units (-1 where none was
    // found): the overall start (the earlier of the first video and audio
    // times, or whichever exists), first video, first audio, last video and
    // last audio presentation time, video and audio frame duration.
    void timeSummary(TimingSummary& out) const;

    // Content-advisory ratings: region 1..regionCount, dimension 1..10
    // (dimension number + 1); -1 out of range.
    [[nodiscard]] int32_t ratingRegionCount() const;
    [[nodiscard]] int32_t ratingDimensionCount(int32_t region) const;
    [[nodiscard]] int32_t ratingValue(int32_t region, int32_t dimension) const;
    [[nodiscard]] bool ratingsChanged() const { return ratings_.changed; }

    // Clears the descriptions, the carry buffers, the packet counts and the
    // clock; the time bounds go back to -1.  The channel map, the selection
    // and the ratings stay.
    void reset();

    // When set, every video PES time is taken as 0.
    void setIgnoreTimestamps(bool ignore) { ignoreTimestamps_ = ignore; }
    // Diagnostic switch; it changes no result.
    void setVerbose(bool verbose) { verbose_ = verbose; }
    [[nodiscard]] bool verbose() const { return verbose_; }

    // Inspection of the state built so far.
    [[nodiscard]] int32_t channelCount() const { return channelCount_; }
    // The entry at a 0-based table position; null out of range.
    [[nodiscard]] const ChannelEntry* channelAt(int32_t index) const;
    // Packets of channels not in the map (counted in the slot after the
    // last entry).
    [[nodiscard]] int32_t unmappedPacketCount() const;
    [[nodiscard]] int32_t defaultVideoChannel() const { return defaultVideoChannel_; }
    [[nodiscard]] int32_t defaultAudioChannel() const { return defaultAudioChannel_; }
    [[nodiscard]] bool hasClock() const { return hasClock_; }
    [[nodiscard]] uint32_t clockValue() const { return clockValue_; }
    [[nodiscard]] bool videoReady() const { return video_.ready; }
    [[nodiscard]] bool audioReady() const { return audio_.ready; }
    [[nodiscard]] const StreamDescription& videoDescription() const { return videoDescription_; }
    [[nodiscard]] const StreamDescription& audioDescription() const { return audioDescription_; }
    // Raw bounds in 90 kHz ticks; -1 when none.
    [[nodiscard]] int64_t minimumVideoTime() const { return video_.minimumTime; }
    [[nodiscard]] int64_t maximumVideoTime() const { return video_.maximumTime; }
    [[nodiscard]] int64_t minimumAudioTime() const { return audio_.minimumTime; }
    [[nodiscard]] int64_t maximumAudioTime() const { return audio_.maximumTime; }

    // Offset of the first packet run: the first i below length - 1040 at
    // which the framing bits of the nine packets i, i + 130, ..., i + 1040
    // alternate; -1 when there is none.
    static int64_t findAlignment(const uint8_t* data, uint32_t length);

private:
    // PES assembly state of one kind (video or audio).
    struct KindState {
        std::array<uint8_t, kPesCarryBytes> carry;
        uint32_t carryLength;
        std::array<uint8_t, 3> tail;
        uint32_t tailLength;
        bool ready;
        bool headerSeen;  // audio: a PES header has been read
        int64_t minimumTime;
        int64_t maximumTime;
        int32_t frameDuration;  // 100-ns units; 0 unknown, -1 not reported
    };

    void processPackets(const uint8_t* data, uint32_t length);
    // False when processing of the buffer must stop.
    bool processPacket(const uint8_t* packet);
    void handleChannelMap(const uint8_t* packet);
    void parseChannelMap(const uint8_t* section, uint32_t length);
    void parseContentAdvisory(const uint8_t* descriptor, uint32_t length);
    void handleVideo(const uint8_t* packet, uint8_t streamType);
    void handleAudio(const uint8_t* packet, uint8_t streamType);
    void trySequenceHeaders(const uint8_t* data, uint32_t length, int32_t channelId);
    void decodeAudioFrame(const uint8_t* data, uint32_t length, uint8_t streamType,
                          int32_t channelId);
    // Looks for the PES header of the kind in data (joined with any carried
    // header); the offset just after a parsed header, or -1.
    int64_t findPesHeader(KindState& kind, bool audio, const uint8_t* data, uint32_t length,
                          uint32_t tailLength);
    void noteTime(KindState& kind, int64_t time);
    void clearCarries();
    [[nodiscard]] int32_t videoChannel() const;
    [[nodiscard]] int32_t audioChannel() const;
    [[nodiscard]] int32_t findChannel(int32_t channelId) const;
    [[nodiscard]] int32_t nthChannel(int32_t n, bool video) const;

    std::array<ChannelEntry, kMaxChannels> channels_{};
    int32_t channelCount_ = 0;
    int32_t defaultVideoChannel_ = -1;
    int32_t defaultAudioChannel_ = -1;
    int32_t selectedVideoChannel_ = -1;
    int32_t selectedAudioChannel_ = -1;

    std::array<uint8_t, kMapSectionBytes> mapBuffer_{};
    uint32_t mapFill_ = 0;
    bool mapStarted_ = false;

    KindState video_{};
    KindState audio_{};
    uint32_t audioPesLength_ = 0;  // 6 + PES_packet_length of the current audio PES
    uint64_t audioPesBytes_ = 0;   // bytes of it seen from its start code on

    bool hasClock_ = false;
    uint32_t clockValue_ = 0;

    StreamDescription videoDescription_{};
    StreamDescription audioDescription_{};
    RatingInfo ratings_{};

    std::array<uint8_t, kPacketSize> partial_{};
    uint32_t partialLength_ = 0;

    PlatformMutex feedLock_;
    bool ignoreTimestamps_ = false;
    bool verbose_ = false;
};

}  // namespace mediainspect
