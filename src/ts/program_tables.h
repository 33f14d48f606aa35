// The program-specific information of a transport stream: the program
// association table (PAT) on PID 0, gathered over packets when it is longer
// than one, and the program map table (PMT) of every program it lists, each
// read from one packet.  Each elementary stream of a program is classified as
// video, audio or neither by its stream_type.  Programs are known by the PID
// of their PMT; program numbers are not kept.  No CRC check, no version
// handling, no multi-section tables, no program_info descriptors.
#pragma once

#include <cstdint>

namespace mediainspect {

inline constexpr int32_t kTsMaxPrograms = 32;
inline constexpr int32_t kTsMaxProgramStreams = 16;
inline constexpr int32_t kTsPatSectionCapacity = 4096;

// stream_type values (ISO/IEC 13818-1 Table 2-34 and common private values).
inline constexpr int32_t kTsStreamTypeMpeg1Video = 0x01;
inline constexpr int32_t kTsStreamTypeMpeg2Video = 0x02;
inline constexpr int32_t kTsStreamTypeMpeg1Audio = 0x03;
inline constexpr int32_t kTsStreamTypeMpeg2Audio = 0x04;
inline constexpr int32_t kTsStreamTypePrivateData = 0x06;
inline constexpr int32_t kTsStreamTypeAacAdts = 0x0F;
inline constexpr int32_t kTsStreamTypeMpeg4Video = 0x10;
inline constexpr int32_t kTsStreamTypeAacLatm = 0x11;
inline constexpr int32_t kTsStreamTypeH264 = 0x1B;
inline constexpr int32_t kTsStreamTypeH264Mvc = 0x20;
// H.265 video: a video stream only with the extended detection switched on.
inline constexpr int32_t kTsStreamTypeHevc = 0x24;
inline constexpr int32_t kTsStreamTypeLpcm = 0x80;
inline constexpr int32_t kTsStreamTypeAc3 = 0x81;
inline constexpr int32_t kTsStreamTypeDts = 0x82;
inline constexpr int32_t kTsStreamTypeTrueHd = 0x83;
inline constexpr int32_t kTsStreamTypeEac3 = 0x84;
inline constexpr int32_t kTsStreamTypePrivate85 = 0x85;
inline constexpr int32_t kTsStreamTypePrivate86 = 0x86;
inline constexpr int32_t kTsStreamTypePrivateA2 = 0xA2;
// E-AC-3 as ATSC carries it; DVB carries it as 0x06 with the enhanced AC-3
// descriptor.  Both only with the extended detection.
inline constexpr int32_t kTsStreamTypeEac3Atsc = 0x87;
inline constexpr uint8_t kEac3DescriptorTag = 0x7A;

// Descriptor tags the PMT reader acts on.
inline constexpr uint8_t kRegistrationDescriptorTag = 0x05;
inline constexpr uint8_t kAc3DescriptorTag = 0x6A;
inline constexpr uint8_t kDtsDescriptorTag = 0x7B;

struct TsStreamEntry {
    int32_t pid;
    int32_t streamType;  // after the descriptor rule (an AC-3 descriptor gives 0x81)
    uint8_t isVideo;
    uint8_t isAudio;
};

struct TsProgram {
    int32_t pmtPid;  // program_map_PID from the PAT; identifies the program
    int32_t videoCount;
    int32_t audioCount;
    int32_t streamCount;  // entries stored, at most kTsMaxProgramStreams
    TsStreamEntry streams[kTsMaxProgramStreams];
    bool pmtParsed;
};

// The video and audio streams an analysis follows.  A PID of 0 or less means
// that no stream of that kind is wanted.  The stream types start as the
// caller gives them and are replaced by the PMT's stream_type when the PMT
// lists the PID.
struct TsSelection {
    int32_t videoPid;
    int32_t audioPid;
    int32_t videoStreamType;
    int32_t audioStreamType;
};
static_assert(sizeof(TsSelection) == 16);

// Video or audio class of a stream_type; every type not listed is neither.
// Video: 0x01, 0x02, 0x10 (MPEG-4 Part 2), 0x1B, 0x20.  Audio: 0x03, 0x04, 0x0F, 0x11, 0x80, 0x81,
// 0x82 (DTS), 0x83, 0x85, 0x86, 0xA2.
bool isVideoStreamType(int32_t streamType);
bool isAudioStreamType(int32_t streamType);

class TsProgramTables {
public:
    TsProgramTables() = default;
    TsProgramTables(const TsProgramTables&) = delete;
    TsProgramTables& operator=(const TsProgramTables&) = delete;

    // Feeds one 188-byte packet of PID 0.  A section that fits its first
    // packet is parsed at once; a longer one is gathered from the 184 bytes
    // after the header of each continuation packet until section_length
    // (plus the three bytes in front of it) is reached, and dropped once the
    // buffer could overflow.  A new section start while one is pending
    // parses what was gathered and ignores the new packet.  True when a
    // section was completed and parsed successfully (patParsed() then
    // holds).
    bool gatherPatPacket(const uint8_t* packet);
    // Parses a PAT section from its table_id byte; `length` bytes are
    // readable there and no entry is read beyond them or beyond the section.
    // Programs with number 0 and repeated PMT PIDs are skipped; a table with
    // more than kTsMaxPrograms programs keeps the first ones.  Programs
    // already known stay; new ones are appended.
    bool parsePat(const uint8_t* section, uint32_t length);
    // Parses the PMT carried by one 188-byte packet into program
    // `programIndex` (0-based).  Reading stops at the packet end, at the end
    // of the section and at the last stream slot.  With a selection, an
    // entry of the selected video (else audio) PID replaces the selection's
    // stream type.  On true the program's pmtParsed is set.
    bool parsePmtPacket(int32_t programIndex, const uint8_t* packet, TsSelection* selection);
    // Walks the ES_info descriptors: a registration descriptor sets the
    // registration flag, an AC-3 descriptor makes the stream type 0x81, a
    // DTS descriptor 0x82.
    void parseStreamDescriptors(const uint8_t* descriptors, uint32_t length, int32_t& streamType);

    // With the extended detection (kPropertyExtendedDetection), stream type
    // 0x24 (HEVC) is video, 0x87 is audio and an enhanced AC-3 descriptor
    // (0x7A) on a stream of type 0x06 makes it 0x87; without it (the
    // default) none of these.
    void setExtendedDetection(bool on) { extendedDetection_ = on; }

    // False when no program is known; otherwise count and the PMT PIDs in
    // PAT order (pmtPids has room for kTsMaxPrograms entries).
    bool listPrograms(int32_t& count, int32_t* pmtPids) const;
    // The streams of the program with PMT PID `program` (0: the first
    // program).  Each output may be null; the PID arrays have room for
    // kTsMaxProgramStreams entries.  False when no program is known; true
    // without writing anything when no program has that PMT PID.
    bool listProgramStreams(int32_t program, int32_t* videoCount, int32_t* videoPids,
                            int32_t* audioCount, int32_t* audioPids) const;
    // Whether a parsed PMT lists videoPid as video (when videoPid > 0), else
    // audioPid as audio (when audioPid > 0).
    [[nodiscard]] bool isKnownStream(int32_t videoPid, int32_t audioPid) const;

    // Index of the first program whose PMT PID is `pid`; -1 when none.
    [[nodiscard]] int32_t findProgramByPmtPid(int32_t pid) const;
    [[nodiscard]] int32_t programCount() const { return programCount_; }
    // The program at `index`, 0 <= index < programCount().
    [[nodiscard]] const TsProgram& program(int32_t index) const { return programs_[index]; }
    // Whether some listed program's PMT is still not parsed.
    [[nodiscard]] bool hasUnparsedPmt() const;

    // True once gatherPatPacket has returned true.
    [[nodiscard]] bool patParsed() const { return patParsed_; }

    // A registration descriptor (tag 5) was met in a PMT since the last
    // clear; the analysis clears it at the start of every read pass.
    [[nodiscard]] bool registrationSeen() const { return registrationSeen_; }
    void clearRegistrationSeen() { registrationSeen_ = false; }

private:
    bool finishSection();

    int32_t sectionExpectedLength_ = 0;  // bytes the section needs, from table_id on
    int32_t sectionGatheredLength_ = 0;
    uint8_t sectionBuffer_[kTsPatSectionCapacity] = {};
    bool patParsed_ = false;
    int32_t programCount_ = 0;
    TsProgram programs_[kTsMaxPrograms] = {};
    bool registrationSeen_ = false;
    bool extendedDetection_ = false;
};

}  // namespace mediainspect
