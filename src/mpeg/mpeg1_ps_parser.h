// Stream parser for MPEG-1 program streams and their video-CD sector form.
#pragma once

#include <cstdint>
#include <utility>

#include "mpeg/pes_packet_record.h"
#include "source/file_head.h"
#include "source/stream_parser.h"

namespace mediainspect {

struct PesHeaderInfo;

// Finds at most one video stream and one MPEG audio stream in the first
// chunks of an ISO/IEC 11172-1 system stream, describes them and works out
// the earliest presentation time.  The CD-XA sector headers of video CDs are
// passed over by the start-code search.
class Mpeg1PsParser final : public StreamParser {
public:
    Mpeg1PsParser();
    ~Mpeg1PsParser() override;
    Mpeg1PsParser(const Mpeg1PsParser&) = delete;
    Mpeg1PsParser& operator=(const Mpeg1PsParser&) = delete;

    // Reads from the source's current position in chunks of 655360 bytes (at
    // most 11) and links a description per stream found in front of `list`.
    // 1 when a start time was found, 0 otherwise.  While video is described
    // and audio is not (none seen yet, or none with a frame header), the
    // chunks are read on for audio that starts late; the end of the source
    // ends the scan with what was found.
    int32_t enumerateStreams(ByteSource& source, StreamList* list, int32_t reserved) override;

    // Bytes per chunk of the enumeration.
    static constexpr uint32_t kChunkBytes = 655360;
    // The bytes detection read from the start of the file: an enumeration
    // that starts there takes its first chunk from them (once).
    void setFileHead(FileHead head) { head_ = std::move(head); }

    // Appends one record per complete PES packet of buffer[0, length) to
    // `list` (records are dropped when it is null).  Returns the number of
    // bytes consumed; the rest (at most 16 bytes, or a packet cut by the end)
    // belongs in front of the next buffer.
    uint32_t listPackets(const uint8_t* buffer, uint32_t length, PesPacketList* list);

    // Earliest presentation time in 90 kHz ticks, valid after an enumeration
    // that returned 1.
    [[nodiscard]] int64_t startTime() const { return startTime_; }
    [[nodiscard]] bool startTimeValid() const { return startTimeValid_; }
    [[nodiscard]] bool enumerated() const { return enumerated_; }
    [[nodiscard]] bool videoDescribed() const { return videoDescribed_; }
    [[nodiscard]] bool audioDescribed() const { return audioDescribed_; }
    // The packet lister's last start code was a system header.
    [[nodiscard]] bool afterSystemHeader() const { return afterSystemHeader_; }

private:
    struct Scan;

    void scanChunk(Scan& scan, const uint8_t* chunk, uint32_t length);
    void handleAudioPacket(Scan& scan, const uint8_t* chunk, uint32_t chunkLength,
                           uint32_t packetPos, const PesHeaderInfo& info);
    void handleVideoPacket(Scan& scan, const uint8_t* chunk, uint32_t chunkLength,
                           uint32_t packetPos, const PesHeaderInfo& info);

    FileHead head_;
    ByteSource* source_ = nullptr;  // the source being enumerated; not owned
    bool videoDescribed_ = false;
    bool audioDescribed_ = false;
    int64_t startTime_ = 0;  // 90 kHz
    bool startTimeValid_ = false;
    bool enumerated_ = false;
    bool afterSystemHeader_ = false;
};

}  // namespace mediainspect
