// Metadata tags around the frames of a bare audio file: ID3v2 tags at the
// head (skipped by their syncsafe size), an ID3v1 tag and an APEv2 tag at
// the tail (left out of the audio bytes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mediainspect {

class ByteSource;

// The 10-byte ID3v2 header; its footer (ID3v2.4) has the same length.
inline constexpr size_t kId3v2HeaderBytes = 10;
// An ID3v1 tag: "TAG" and 125 bytes, the last 128 bytes of the file.
inline constexpr uint64_t kId3v1TagBytes = 128;
// The APEv2 header and footer: "APETAGEX" ... 32 bytes.
inline constexpr size_t kApeTagFooterBytes = 32;
// How many ID3v2 tags in a row are skipped at the head.
inline constexpr int kMaxLeadingId3v2Tags = 4;

// Total length (header, frames and optional footer) of the ID3v2 tag whose
// header is the kId3v2HeaderBytes at p; 0 when they are not an ID3v2 header
// (the "ID3" identifier, versions below 0xFF, four syncsafe size bytes).
uint64_t id3v2TagBytes(const uint8_t* p);

// Length of the APEv2 tag whose footer is the kApeTagFooterBytes at p
// (footer and, when its flags say so, header included); 0 when they are
// not an APEv2 footer.
uint64_t apeTagBytes(const uint8_t* p);

// The bytes of a file between its leading and trailing tags.
struct AudioPayload {
    uint64_t begin = 0;
    uint64_t end = 0;
};

// Reads the head and the tail of the whole-file source.  The range is empty
// (begin == end) when the tags leave no bytes.
AudioPayload locateAudioPayload(ByteSource& source);

}  // namespace mediainspect
