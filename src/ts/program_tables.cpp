#include "ts/program_tables.h"

namespace mediainspect {

bool isVideoStreamType(int32_t streamType) {
    return streamType == 0x01 || streamType == 0x02 || streamType == 0x1B || streamType == 0x20;
}

bool isAudioStreamType(int32_t streamType) {
    switch (streamType) {
        case 0x03:
        case 0x04:
        case 0x0F:
        case 0x11:
        case 0x80:
        case 0x81:
        case 0x83:
        case 0x85:
        case 0x86:
        case 0xA2:
            return true;
        default:
            return false;
    }
}

bool TsProgramTables::gatherPatPacket(const uint8_t* /*packet*/) {
    return false;
}
bool TsProgramTables::parsePat(const uint8_t* /*section*/, uint32_t /*length*/) {
    return false;
}
bool TsProgramTables::parsePmtPacket(int32_t /*programIndex*/, const uint8_t* /*packet*/,
                                     TsSelection* /*selection*/) {
    return false;
}
void TsProgramTables::parseStreamDescriptors(const uint8_t* /*descriptors*/, uint32_t /*length*/,
                                             int32_t& /*streamType*/) {}
bool TsProgramTables::listPrograms(int32_t& /*count*/, int32_t* /*pmtPids*/) const {
    return false;
}
bool TsProgramTables::listProgramStreams(int32_t /*program*/, int32_t* /*videoCount*/,
                                         int32_t* /*videoPids*/, int32_t* /*audioCount*/,
                                         int32_t* /*audioPids*/) const {
    return false;
}
bool TsProgramTables::isKnownStream(int32_t /*videoPid*/, int32_t /*audioPid*/) const {
    return false;
}
int32_t TsProgramTables::findProgramByPmtPid(int32_t /*pid*/) const {
    return -1;
}
bool TsProgramTables::hasUnparsedPmt() const {
    return false;
}
bool TsProgramTables::finishSection() {
    return false;
}

}  // namespace mediainspect
