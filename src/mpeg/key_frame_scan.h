// Follows an MPEG-1 or MPEG-2 video elementary stream through the payloads of
// its successive PES packets and tells in which packet a key frame begins:
// at a group of pictures header (the first picture of a group is an I
// picture), or at an I picture that no group header announced.  Several
// pictures may share one packet, and a start code may be split between two
// packets; both are followed.
#pragma once

#include <cstdint>

namespace mediainspect {

class KeyFrameScan {
public:
    // Takes the payload of the stream's next packet; true when a key frame
    // begins in it.
    bool feed(const uint8_t* payload, uint32_t length);

private:
    uint32_t window_ = 0xFFFFFFFF;  // the last four bytes taken
    // Bytes still to come up to the one holding picture_coding_type.
    uint8_t pictureBytesLeft_ = 0;
    // A group header has begun a key frame whose picture has not come yet.
    bool groupOpen_ = false;
};

}  // namespace mediainspect
