// Stream identifiers of program-stream and PES packets (ISO/IEC 13818-1,
// table 2-22; ISO/IEC 11172-1, 2.4.4.2): the code byte after the 00 00 01
// prefix of a PES packet, and its classification.
#pragma once

#include <cstdint>

namespace mediainspect {

inline constexpr uint8_t kProgramStreamMap = 0xBC;
inline constexpr uint8_t kPrivateStream1 = 0xBD;
inline constexpr uint8_t kPaddingStream = 0xBE;
inline constexpr uint8_t kPrivateStream2 = 0xBF;
inline constexpr uint8_t kProgramStreamDirectory = 0xFF;

// Every code from the program stream map on starts a PES packet.
inline bool isPesStreamId(uint8_t streamId) {
    return streamId >= kProgramStreamMap;
}

// MPEG audio streams 0xC0-0xDF.
inline bool isMpegAudioStreamId(uint8_t streamId) {
    return streamId >= 0xC0 && streamId <= 0xDF;
}

// Video streams 0xE0-0xEF.
inline bool isVideoStreamId(uint8_t streamId) {
    return streamId >= 0xE0 && streamId <= 0xEF;
}

// MPEG audio or private stream 1 (which carries the AC-3, DTS and linear
// PCM substreams of DVDs).
inline bool isMpegAudioOrPrivate1StreamId(uint8_t streamId) {
    return isMpegAudioStreamId(streamId) || streamId == kPrivateStream1;
}

// Stream identifiers whose PES packets carry no header extension
// (ISO/IEC 13818-1, 2.4.3.7): program stream map, padding, private stream 2,
// ECM, EMM, DSM-CC, ITU-T H.222.1 type E and the program stream directory.
inline bool hasNoPesExtension(uint8_t streamId) {
    switch (streamId) {
        case kProgramStreamMap:
        case kPaddingStream:
        case kPrivateStream2:
        case 0xF0:
        case 0xF1:
        case 0xF2:
        case 0xF8:
        case kProgramStreamDirectory:
            return true;
        default:
            return false;
    }
}

}  // namespace mediainspect
