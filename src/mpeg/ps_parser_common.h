// What the MPEG-1 and MPEG-2 program-stream parsers share: looking up the
// descriptions already in a stream list, the word search inside a PES
// payload, the start-time bookkeeping of an enumeration, the time correction
// of the first video PTS, and the audio description records.
#pragma once

#include <cstdint>

#include "codecs/audio_format_info.h"
#include "source/stream_parser.h"

namespace mediainspect {

// True when `list` (which may be null) holds a description of that kind,
// that stream identifier, or both.
bool listHoldsStream(const StreamList* list, uint32_t kind, uint32_t streamId);
bool listHoldsStreamId(const StreamList* list, uint32_t streamId);
bool listHoldsKind(const StreamList* list, uint32_t kind);

// Position of the first 32-bit word `code` in data[from, end), or end.
uint32_t findWord(const uint8_t* data, uint32_t from, uint32_t end, uint32_t code);

// 90 kHz ticks per frame at `frameRate`; `unknownPeriod` for a rate of 0.
int64_t framePeriodTicks(double frameRate, int64_t unknownPeriod);

// The PTS of a video PES belongs to the first picture in coded order; in a
// closed GOP (or without a GOP header) the pictures before it in display
// order are counted back by its temporal_reference (ISO/IEC 13818-2,
// 6.3.9).  `payload` holds the video bytes from the sequence header on.
int64_t firstPictureTime(int64_t pts, const uint8_t* payload, uint32_t length, int64_t framePeriod);

// MPEG-2 video: a sequence display extension that shows only part of the
// picture (display size dw x dh of the coded w x h) scales the display
// aspect of the table pair (tableX, tableY) to the whole picture; the pair
// (x, y) is left as it is when the sizes agree.
void scaleAspectToDisplaySize(int32_t tableX, int32_t tableY, int32_t width, int32_t height,
                              int32_t displayWidth, int32_t displayHeight, int32_t& x, int32_t& y);

// The stream that gatherStreamBytes collects.
struct StreamSelector {
    uint8_t streamId = 0;
    bool mpeg2Pes = false;  // ISO/IEC 13818-1 PES headers (else ISO/IEC 11172-1)
    // Private stream 1: only packets whose first payload byte is this
    // substream id, with that many header bytes left out; -1 for any packet.
    int32_t substream = -1;
    uint32_t substreamHeader = 0;
};

// Copies into out[0, capacity) the data of one stream that follows the PES
// packet ending at buffer[from]: the payloads of the later whole packets of
// that stream in buffer[from, length), passing over pack headers, system
// headers and the packets of other streams.  Stops at the first incomplete
// header, at a program end code or after a bounded walk.  Returns the bytes
// copied.
uint32_t gatherStreamBytes(const uint8_t* buffer, uint32_t length, uint32_t from,
                           const StreamSelector& stream, uint8_t* out, uint32_t capacity);

// The earliest video and audio presentation times (90 kHz) of one
// enumeration.
struct StartTimes {
    bool haveVideoTime = false;
    int64_t videoMinimum = 0;
    bool haveAudioTime = false;
    int64_t audioMinimum = 0;

    void noteVideo(int64_t pts) {
        if (!haveVideoTime || pts < videoMinimum) {
            videoMinimum = pts;
            haveVideoTime = true;
        }
    }
    void noteAudio(int64_t pts) {
        if (!haveAudioTime || pts < audioMinimum) {
            audioMinimum = pts;
            haveAudioTime = true;
        }
    }
    // The earlier of the two times known; false when neither is.
    bool earliest(int64_t& time) const;
};

// A new audio description (null when memory is short) with the format and
// codec details a decoder has filled in.
StreamDescription* newAudioDescription(uint32_t streamId, uint32_t codec,
                                       const AudioFormatInfo& format,
                                       const AudioCodecInfo& details);

// The MPEG audio description of the frame header at `header`; the caller
// guarantees kMpegAudioHeaderBytes there.  Null when the header is invalid.
StreamDescription* buildMpegAudioDescription(uint8_t streamId, const uint8_t* header);

}  // namespace mediainspect
