// The analyser of MPEG-2 transport streams.  One analysis run over a byte
// source finds the packet size, the programs and their streams, makes one
// StreamDescription for a selected video stream and one for a selected audio
// stream, and measures the first and last presentation times of both by
// scanning the head and the tail of the file; for H.264 video it also
// estimates the bit rate from the file.  Afterwards it answers for the
// program list, the streams of a program, a time summary, the time of the
// first key frame after a file position and whether a registration
// descriptor was seen.
//
// The file is read in chunks; the run holds at most one chunk, one tail
// piece or one bit-rate sample at a time, whatever the file's size (a file
// that fits in the first chunk keeps it through the run and is read once).  Every
// time it reports is in 100-ns units, or -1 when it was not found.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "mediainspect/records.h"
#include "source/stream_parser.h"
#include "ts/program_tables.h"
#include "ts/ts_elementary_streams.h"
#include "ts/ts_packet.h"

namespace mediainspect {

class ByteSource;

// Bytes read per chunk by the main pass, the head scan and the key-frame
// search (4000 packets of 188 bytes).
inline constexpr uint32_t kTsChunkBytes = 752000;
// Chunks the main pass reads at most.
inline constexpr int32_t kTsMaxReadPasses = 12;
// Bytes from the start of the file the head scan covers, and from its end
// the tail scan covers, in pieces of kTsTailStepBytes read from the end
// backwards.
inline constexpr uint64_t kTsHeadScanLimit = 10485760;
inline constexpr uint64_t kTsTailScanLimit = 52428800;
inline constexpr uint32_t kTsTailStepBytes = 1048576;
// PTS-bearing video PES headers that complete a head scan and a tail scan.
inline constexpr int32_t kTsHeadScanVideoHeaders = 2;
inline constexpr int32_t kTsTailScanVideoHeaders = 5;

// Bits per second of the H.264 stream of `pid` in a buffer of packets: the
// payload bytes over the span of the PTS values seen (0 when the span is not
// positive).  `stride` is 188, 192 or 204.
int32_t estimateBitRate(const uint8_t* buffer, uint32_t length, int32_t pid, uint32_t stride);

class TsDemuxer final : public StreamParser {
public:
    TsDemuxer() = default;
    ~TsDemuxer() override = default;
    TsDemuxer(const TsDemuxer&) = delete;
    TsDemuxer& operator=(const TsDemuxer&) = delete;

    // The streams the next run follows: a PID of 0 or less wants no stream
    // of that kind.  The stream types are replaced by the PMT's stream_type
    // once a PMT lists the PID.  Always true.
    bool selectStreams(int32_t videoPid, int32_t videoType, int32_t audioPid, int32_t audioType);
    // kPropertyExtendedDetection of the host: later runs read HEVC (stream
    // type 0x24) as video and E-AC-3 (0x87, and 0x06 with an enhanced AC-3
    // descriptor) as audio.  Off by default.
    void setExtendedDetection(bool on) { tables_.setExtendedDetection(on); }

    // The analysis run from the source's current position.  `list` receives
    // the video and audio descriptions of the selection (linked at its
    // head); null when only the tables are wanted.  `reserved` is not used.
    // 1 on success; 0 when the first chunk cannot be read or holds no packet
    // sequence, memory is short, or a read inside the file fails during the
    // time scans.  Descriptions made before a failure stay in the list.
    int32_t enumerateStreams(ByteSource& source, StreamList* list, int32_t reserved) override;

    // Programs by PMT PID, in PAT order; pmtPids has room for kTsMaxPrograms.
    // False when no program is known.
    bool listPrograms(int32_t& count, int32_t* pmtPids) const;
    // Video and audio PIDs of the program with PMT PID `program` (0: the
    // first program); each output may be null, the arrays have room for
    // kTsMaxProgramStreams.  False when no program is known; true without
    // writing anything when no program has that PMT PID.
    bool listProgramStreams(int32_t program, int32_t* videoCount, int32_t* videoPids,
                            int32_t* audioCount, int32_t* audioPids) const;

    // Fills the caller's summary from the run: the start time (the earlier
    // of the first video and audio times; left as it is when neither was
    // found), the first and end times of both streams and the low 32 bits
    // of both frame durations.  Returns `summary` (null for null).
    TimingSummary* timeSummary(TimingSummary* summary) const;

    // The time (100-ns units) of the first key frame of the selected video
    // stream at or after the file position: the PTS of the first PES packet
    // there whose first bytes classify as an I or IDR picture.  False
    // without a source, for a negative position, before the video
    // description was made, without a video PID, or when no key frame is
    // found within ten chunks.
    // The first elementary-stream bytes of the selected video stream at or
    // after the source's position: the payloads of its packets from the
    // first PES packet start on, PES headers left out, at most `capacity`
    // bytes from the first chunk read.  The count of bytes written (0 before
    // the video description was made, without a video PID or a packet
    // sequence).
    uint32_t videoHead(ByteSource* source, uint8_t* out, uint32_t capacity);
    bool keyFrameTime(ByteSource* source, uint32_t positionLow, uint32_t positionHigh,
                      int64_t& time);

    // Writes 1 to the caller's byte when a PMT parsed in the last read pass
    // carried a registration descriptor, else 0.  Null is ignored.
    void registrationSeen(uint8_t* flag) const;

    // Read-only views for the inspector and the tests.
    [[nodiscard]] const TsProgramTables& programTables() const { return tables_; }
    [[nodiscard]] const TsElementaryStreams& elementaryStreams() const { return streams_; }
    [[nodiscard]] const std::optional<TsSelection>& selection() const { return selection_; }
    // Extra bytes per packet unit: 0 (188-byte packets), 4 (192) or 16
    // (204); -1 until the first chunk of a run has been examined.
    [[nodiscard]] int32_t extraBytes() const { return extraBytes_; }
    // Last minus first video time (100-ns units) as the tail scan measured
    // it for the bit-rate estimate; 0 until measured.
    [[nodiscard]] int64_t videoDuration() const { return videoDuration_; }

private:
    // The presentation times the time scans gather, as 32-bit PTS values
    // (90 kHz); -1 until seen.
    struct RawTimes {
        int64_t videoFirst = -1;
        int64_t audioFirst = -1;
        int64_t videoLast = -1;
        int64_t audioLast = -1;
    };
    struct ScanState {
        int32_t videoPid = -1;  // -1: the stream gets no scan
        int32_t audioPid = -1;
        bool videoComplete = true;
        bool audioComplete = true;
    };
    enum class ScanMode { kFirst, kLast };

    using ChunkBuffer = std::unique_ptr<uint8_t[]>;
    // The first pass over the packets from the source's position.  kept: the
    // bytes of the file from that position that `buffer` holds when the
    // first chunk reached the end of the file and ended the pass (else 0).
    bool mainPass(ByteSource& source, StreamList* list, ChunkBuffer& buffer, uint32_t& kept);
    void handlePacket(const uint8_t* packet, StreamList* list);
    [[nodiscard]] bool wantedStreamsDone() const;
    bool timeScans(ByteSource& source, uint64_t size);
    // The kept chunk holds the file's bytes [from, to).
    [[nodiscard]] bool keptHolds(uint64_t from, uint64_t to) const;
    bool headScan(ByteSource& source, uint64_t size, ScanState& scan);
    bool tailScan(ByteSource& source, uint64_t size, ScanState& scan);
    // Walks the packets whose sync byte lies before `limit` and updates the
    // raw times of the PIDs whose scan is not complete;
    // atEnd when the buffer ends at the end of the file.  Returns where the
    // walk stopped (the bytes from there on belong to the next buffer).
    uint32_t scanTimestamps(const uint8_t* buffer, uint32_t length, uint32_t limit, bool atEnd,
                            ScanMode mode, ScanState& scan);
    // Turns the raw times into the 100-ns fields, with the end times on the
    // time line of the first ones (a PTS that wrapped between them is
    // unwrapped).
    void convertTimes(uint64_t size);
    void estimateH264BitRates(ByteSource& source, StreamList* list, uint64_t size);
    [[nodiscard]] uint32_t stride() const {
        return kTsPacketSize + static_cast<uint32_t>(extraBytes_);
    }
    // The file position at or below `position` where a packet unit of the
    // run's packet grid begins.
    [[nodiscard]] uint64_t alignToGrid(uint64_t position) const;

    TsProgramTables tables_;
    TsElementaryStreams streams_;
    std::optional<TsSelection> selection_;
    int32_t extraBytes_ = -1;
    // File position of a packet start modulo the stride, from the first
    // chunk of the run.
    uint64_t gridPhase_ = 0;
    // During an analysis: the file's bytes [keptStart_, keptStart_ +
    // keptLength_) that the main pass kept (none when keptLength_ is 0).
    const uint8_t* kept_ = nullptr;
    uint64_t keptStart_ = 0;
    uint32_t keptLength_ = 0;
    int64_t videoDuration_ = 0;
    // 100-ns times of the time scans; -1 until found.
    int64_t videoFirstTime_ = -1;
    int64_t audioFirstTime_ = -1;
    int64_t videoLastTime_ = -1;
    int64_t audioLastTime_ = -1;
    RawTimes raw_;
    // PTS-bearing video PES headers counted by the time scans; back to 0
    // when a video scan completes.
    int32_t timeStampCounter_ = 0;
    // The main pass stops walking a chunk once the wanted streams are done.
    bool walkStopped_ = false;
};

}  // namespace mediainspect
