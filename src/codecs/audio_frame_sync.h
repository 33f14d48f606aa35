// Telling a frame header from bytes that merely look like its sync word.
// MPEG audio, AC-3 and DTS frames follow one another back to back, so a true
// header is followed, at its own frame length, by the next header of the
// same stream.  A search that starts at an arbitrary byte (the payload of a
// PES packet, a file cut in the middle of a frame) accepts a header only
// when the next one is there, or when the data ends before that point.
#pragma once

#include <cstddef>
#include <cstdint>
#include "codecs/mpeg_audio_frame.h"

namespace mediainspect {

// Frame header fields that stay the same from frame to frame of one MPEG
// audio stream: sync, ID, layer, bit rate, sampling frequency and channel
// mode.  The protection, padding and private bits, the mode extension (which
// joint stereo changes per frame) and the last four bits may differ.
inline constexpr uint32_t kMpegAudioHeaderMask = 0xFFFEFCC0;

// The four header bytes at p as one word, masked with kMpegAudioHeaderMask.
uint32_t mpegAudioHeaderWord(const uint8_t* p);

// What lies at the point where the next frame header should begin.
enum class NextFrameHeader {
    kFollows,      // the next header of the same stream
    kBeyondData,   // the data ends before the whole next header
    kContradicts,  // something else: the header was not one
};

// The MPEG audio header at data[pos] (pos + 4 <= length) whose frame is
// frameBytes long, against the bytes at data[pos + frameBytes].
NextFrameHeader checkNextMpegAudioHeader(const uint8_t* data, size_t length, size_t pos,
                                         int32_t frameBytes);

// The stream's bytes that follow the data searched (the payloads of the
// stream's next packets), where the next header of a frame that runs past
// the end of the data is looked for; empty when none are at hand.
struct FollowingBytes {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
};

// The first frame header in data[from, length) that is followed by the next
// header at its frame length (in the data or in `following`); when there is
// none, the first one whose next header would lie past the bytes at hand.
// A header contradicted by what lies at its frame length is passed over.
// Positions are tried while `minRemaining` bytes (at least the header's)
// remain.  Returns length when no header is accepted.
size_t findMpegAudioFrame(const uint8_t* data, size_t from, size_t length, size_t minRemaining = 4,
                          FollowingBytes following = {});
// The same for AC-3 syncframes (either byte order: 0B 77 or 77 0B) and DTS
// core frames (7F FE 80 01 or the byte-reversed 01 80 FE 7F).
size_t findAc3Frame(const uint8_t* data, size_t from, size_t length, size_t minRemaining,
                    FollowingBytes following = {});
size_t findDtsFrame(const uint8_t* data, size_t from, size_t length, size_t minRemaining,
                    FollowingBytes following = {});

// The largest frame of each format, with the next header's compared bytes:
// the most of the following bytes a search can use.
inline constexpr size_t kMpegAudioFollowingBytes = 2048;  // Layer II 384 kbit/s at 32 kHz: 1728
inline constexpr size_t kAc3FollowingBytes = 3848;        // 1920 words at 32 kHz
inline constexpr size_t kDtsFollowingBytes = 16388;       // FSIZE 16383

}  // namespace mediainspect
