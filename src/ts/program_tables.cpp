#include "ts/program_tables.h"

#include <algorithm>
#include <cstring>

#include "common/byte_reader.h"
#include "ts/ts_packet.h"

namespace mediainspect {

namespace {

// A section may be gathered only while this many bytes stay free for one
// more continuation payload.
constexpr int32_t kPatGatherLimit = 3908;
constexpr int32_t kPayloadBytes = 184;
constexpr uint32_t kMaxPatSectionLength = 1021;
// Section bytes in front of the PAT entries: table_id, section_length,
// transport_stream_id, version, section_number, last_section_number.
constexpr uint32_t kPatHeaderBytes = 8;

// The first section byte after the pointer_field of a packet that starts a
// section; 0 when the packet carries no payload.  The pointer_field value
// is not read: the section is taken to start right after it.
uint32_t sectionStart(const uint8_t* packet) {
    const uint32_t control = tsAdaptationFieldControl(packet);
    if (control == 1) {
        return 5;
    }
    if (control == 3) {
        return 6 + static_cast<uint32_t>(packet[4]);
    }
    return 0;
}

uint32_t sectionLengthField(uint8_t byte1, uint8_t byte2) {
    return (static_cast<uint32_t>(byte1 & 0x0F) << 8) | byte2;
}

}  // namespace

bool isVideoStreamType(int32_t streamType) {
    return streamType == kTsStreamTypeMpeg1Video || streamType == kTsStreamTypeMpeg2Video ||
           streamType == kTsStreamTypeMpeg4Video || streamType == kTsStreamTypeH264 ||
           streamType == kTsStreamTypeH264Mvc;
}

bool isAudioStreamType(int32_t streamType) {
    switch (streamType) {
        case kTsStreamTypeMpeg1Audio:
        case kTsStreamTypeMpeg2Audio:
        case kTsStreamTypeAacAdts:
        case kTsStreamTypeAacLatm:
        case kTsStreamTypeLpcm:
        case kTsStreamTypeAc3:
        case kTsStreamTypeDts:
        case kTsStreamTypeTrueHd:
        case kTsStreamTypePrivate85:
        case kTsStreamTypePrivate86:
        case kTsStreamTypePrivateA2:
            return true;
        default:
            return false;
    }
}

bool TsProgramTables::finishSection() {
    // The section is complete (gathered >= expected); it is read up to its
    // own end, and a section too short for its header is read as far as
    // the gathered bytes go.
    const int32_t length =
        std::max(sectionExpectedLength_,
                 std::min(sectionGatheredLength_, static_cast<int32_t>(kPatHeaderBytes)));
    const bool parsed = parsePat(sectionBuffer_, static_cast<uint32_t>(length));
    sectionExpectedLength_ = 0;
    sectionGatheredLength_ = 0;
    if (parsed) {
        patParsed_ = true;
    }
    return parsed;
}

bool TsProgramTables::gatherPatPacket(const uint8_t* packet) {
    if (packet == nullptr) {
        return false;
    }
    if (tsPayloadUnitStart(packet)) {
        // A section still incomplete when the next one starts lost a
        // continuation packet: it is dropped and the new one gathered.
        sectionExpectedLength_ = 0;
        sectionGatheredLength_ = 0;
        const uint32_t start = sectionStart(packet);
        if (start == 0 || start > 183) {
            return false;
        }
        const uint32_t n = kTsPacketSize - start;  // 5 to 183 bytes
        std::memcpy(sectionBuffer_, packet + start, n);
        sectionGatheredLength_ = static_cast<int32_t>(n);
        sectionExpectedLength_ =
            static_cast<int32_t>(3 + sectionLengthField(sectionBuffer_[1], sectionBuffer_[2]));
        if (sectionExpectedLength_ <= sectionGatheredLength_) {
            return finishSection();
        }
        return false;
    }
    if (sectionGatheredLength_ == 0) {
        return false;
    }
    if (sectionGatheredLength_ >= kPatGatherLimit) {
        sectionExpectedLength_ = 0;
        sectionGatheredLength_ = 0;
        return false;
    }
    // The 184 bytes after the packet header; kPatGatherLimit + 184 fits the
    // buffer.
    std::memcpy(sectionBuffer_ + sectionGatheredLength_, packet + 4, kPayloadBytes);
    sectionGatheredLength_ += kPayloadBytes;
    if (sectionGatheredLength_ < sectionExpectedLength_) {
        return false;
    }
    return finishSection();
}

bool TsProgramTables::parsePat(const uint8_t* section, uint32_t length) {
    ByteReader reader(section, length);
    const uint8_t tableId = reader.u8();
    const uint8_t byte1 = reader.u8();
    const uint8_t byte2 = reader.u8();
    reader.skip(3);
    const uint8_t sectionNumber = reader.u8();
    const uint8_t lastSectionNumber = reader.u8();
    if (!reader.ok()) {
        return false;
    }
    const uint32_t sectionLength = sectionLengthField(byte1, byte2);
    if (sectionNumber > lastSectionNumber || (byte1 & 0x80) == 0 || tableId != 0 ||
        (byte1 & 0x0C) != 0 || sectionLength > kMaxPatSectionLength) {
        return false;
    }
    if (sectionLength < 9) {
        return true;  // no entries
    }
    // Entries between the header and the CRC, and no further than the bytes
    // given.
    uint32_t entries = (sectionLength - 9) / 4;
    entries = std::min(entries, static_cast<uint32_t>((length - kPatHeaderBytes) / 4));
    for (uint32_t i = 0; i < entries && programCount_ < kTsMaxPrograms; ++i) {
        const uint16_t programNumber = reader.u16();
        const int32_t pid = reader.u16() & 0x1FFF;
        if (!reader.ok()) {
            break;
        }
        if (programNumber == 0 || findProgramByPmtPid(pid) >= 0) {
            continue;
        }
        TsProgram& program = programs_[programCount_];
        program = TsProgram{};
        program.pmtPid = pid;
        ++programCount_;
    }
    return true;
}

bool TsProgramTables::parsePmtPacket(int32_t programIndex, const uint8_t* packet,
                                     TsSelection* selection) {
    if (packet == nullptr || programIndex < 0 || programIndex >= programCount_) {
        return false;
    }
    const uint32_t start = sectionStart(packet);
    if (start == 0 || start >= kTsPacketSize) {
        return false;
    }
    // Everything is read inside the packet: a PMT longer than one packet is
    // read as far as this packet goes.
    ByteReader reader(packet + start, kTsPacketSize - start);
    const uint8_t tableId = reader.u8();
    const uint8_t byte1 = reader.u8();
    const uint8_t byte2 = reader.u8();
    reader.skip(7);
    const uint32_t programInfoLength = reader.u16() & 0x0FFF;
    if (!reader.ok() || tableId != 2) {
        return false;
    }
    const int64_t sectionLength = sectionLengthField(byte1, byte2);
    int64_t remaining = sectionLength - static_cast<int64_t>(programInfoLength) - 13;
    TsProgram& program = programs_[programIndex];
    program.videoCount = 0;
    program.audioCount = 0;
    program.streamCount = 0;
    if (!reader.skip(programInfoLength)) {
        remaining = 0;  // the stream loop would begin past the packet end
    }
    while (remaining >= 5 && program.streamCount < kTsMaxProgramStreams &&
           reader.remaining() >= 5) {
        const int32_t streamTypeByte = reader.u8();
        const int32_t pid = reader.u16() & 0x1FFF;
        const uint32_t esInfoLength = reader.u16() & 0x0FFF;
        int32_t streamType = streamTypeByte;
        if (remaining - 5 >= static_cast<int64_t>(esInfoLength)) {
            const size_t inPacket = std::min<size_t>(esInfoLength, reader.remaining());
            parseStreamDescriptors(reader.current(), static_cast<uint32_t>(inPacket), streamType);
        }
        TsStreamEntry& entry = program.streams[program.streamCount];
        entry.pid = pid;
        entry.streamType = streamType;
        entry.isVideo =
            isVideoStreamType(streamType) || (extendedDetection_ && streamType == kTsStreamTypeHevc)
                ? 1
                : 0;
        entry.isAudio = isAudioStreamType(streamType) ||
                                (extendedDetection_ && streamType == kTsStreamTypeEac3Atsc)
                            ? 1
                            : 0;
        program.videoCount += entry.isVideo;
        program.audioCount += entry.isAudio;
        ++program.streamCount;
        if (selection != nullptr) {
            if (selection->videoPid > 0 && pid == selection->videoPid) {
                selection->videoStreamType = streamType;
            } else if (selection->audioPid > 0 && pid == selection->audioPid) {
                selection->audioStreamType = streamType;
            }
        }
        remaining -= 5 + static_cast<int64_t>(esInfoLength);
        if (!reader.skip(esInfoLength)) {
            break;  // the descriptors run past the packet end
        }
    }
    program.pmtParsed = true;
    return true;
}

void TsProgramTables::parseStreamDescriptors(const uint8_t* descriptors, uint32_t length,
                                             int32_t& streamType) {
    ByteReader reader(descriptors, length);
    while (reader.remaining() >= 2) {
        const uint8_t tag = reader.u8();
        const uint8_t descriptorLength = reader.u8();
        if (tag == kRegistrationDescriptorTag) {
            registrationSeen_ = true;
        } else if (tag == kAc3DescriptorTag) {
            streamType = kTsStreamTypeAc3;
        } else if (tag == kDtsDescriptorTag) {
            streamType = kTsStreamTypeDts;
        } else if (tag == kEac3DescriptorTag && extendedDetection_ &&
                   streamType == kTsStreamTypePrivateData) {
            streamType = kTsStreamTypeEac3Atsc;
        }
        if (!reader.skip(descriptorLength)) {
            break;
        }
    }
}

bool TsProgramTables::listPrograms(int32_t& count, int32_t* pmtPids) const {
    if (programCount_ == 0) {
        return false;
    }
    count = programCount_;
    if (pmtPids != nullptr) {
        for (int32_t i = 0; i < programCount_; ++i) {
            pmtPids[i] = programs_[i].pmtPid;
        }
    }
    return true;
}

bool TsProgramTables::listProgramStreams(int32_t program, int32_t* videoCount, int32_t* videoPids,
                                         int32_t* audioCount, int32_t* audioPids) const {
    if (programCount_ == 0) {
        return false;
    }
    const int32_t index = program == 0 ? 0 : findProgramByPmtPid(program);
    if (index < 0) {
        return true;
    }
    const TsProgram& p = programs_[index];
    if (videoCount != nullptr) {
        *videoCount = p.videoCount;
    }
    if (audioCount != nullptr) {
        *audioCount = p.audioCount;
    }
    if (videoPids != nullptr && p.videoCount > 0) {
        int32_t copied = 0;
        for (int32_t i = 0; i < kTsMaxProgramStreams && copied < p.videoCount; ++i) {
            if (p.streams[i].isVideo != 0) {
                videoPids[copied++] = p.streams[i].pid;
            }
        }
    }
    if (audioPids != nullptr && p.audioCount > 0) {
        int32_t copied = 0;
        for (int32_t i = 0; i < kTsMaxProgramStreams && copied < p.audioCount; ++i) {
            if (p.streams[i].isAudio != 0) {
                audioPids[copied++] = p.streams[i].pid;
            }
        }
    }
    return true;
}

bool TsProgramTables::isKnownStream(int32_t videoPid, int32_t audioPid) const {
    for (int32_t i = 0; i < programCount_; ++i) {
        const TsProgram& p = programs_[i];
        if (!p.pmtParsed) {
            continue;
        }
        for (const TsStreamEntry& entry : p.streams) {
            if (videoPid > 0) {
                if (entry.pid == videoPid && entry.isVideo != 0) {
                    return true;
                }
            } else if (audioPid > 0 && entry.pid == audioPid && entry.isAudio != 0) {
                return true;
            }
        }
    }
    return false;
}

int32_t TsProgramTables::findProgramByPmtPid(int32_t pid) const {
    for (int32_t i = 0; i < programCount_; ++i) {
        if (programs_[i].pmtPid == pid) {
            return i;
        }
    }
    return -1;
}

bool TsProgramTables::hasUnparsedPmt() const {
    for (int32_t i = 0; i < programCount_; ++i) {
        if (!programs_[i].pmtParsed) {
            return true;
        }
    }
    return false;
}

}  // namespace mediainspect
