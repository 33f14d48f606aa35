// H.265 streams as the containers carry them: NAL units of an Annex B byte
// stream, the decoder configuration areas (every VPS and SPS in the
// sequence area, every PPS in the picture area, each behind a 00 00 00 01
// start code, as the H.264 configuration is kept) and the facts of a video
// description taken from the parameter sets.
#pragma once

#include <cstdint>
#include <span>

#include "mediainspect/records.h"

namespace mediainspect {

struct HevcSequenceParameterSet;

// The next NAL unit of an Annex B buffer: the unit after the first
// 00 00 01 at or after `position`, up to the next 00 00 01 (its trailing
// zero bytes dropped) or, when `complete`, the end of the buffer.  On
// success `position` is the end of the unit.  False when there is none (or,
// not `complete`, the unit's end is not in the buffer).
bool nextHevcAnnexBUnit(const uint8_t* data, uint32_t length, uint32_t& position, bool complete,
                        std::span<const uint8_t>& unit);

// Appends a VPS or SPS to the sequence area, a PPS to the picture area
// (other types are ignored), behind a four-byte start code, while it fits:
// the area's capacity is the size of its array, kept whole.  True when the
// unit was stored.
bool appendHevcParameterSet(std::span<const uint8_t> nal, VideoDescription& video);

// The first NAL unit of the given type in an area of start-code-prefixed
// units (as appendHevcParameterSet writes them); empty when none.
std::span<const uint8_t> hevcUnitOfType(const uint8_t* area, int32_t areaLength, uint32_t type);

// What a video description reports of an H.265 stream, from its first VPS
// and SPS.
struct HevcStreamFacts {
    int32_t width = 0;
    int32_t height = 0;
    int32_t profileIdc = 0;  // general_profile_idc
    int32_t levelIdc = 0;    // general_level_idc (30 x the level)
    int32_t tier = 0;
    int32_t chromaFormat = 0;
    int32_t bitDepth = 0;      // luma
    double pictureRate = 0.0;  // 0 when the stream states none
    int32_t sarWidth = 0;      // 0:0 when not given
    int32_t sarHeight = 0;
    // Pictures are fields (field_seq_flag), or the source is interlaced.
    bool fieldCoded = false;
};

// The facts of the first VPS and SPS of a sequence area.  False when the
// area holds no SPS that decodes, or no positive picture size.
bool hevcFactsFromConfig(const VideoDescription& video, HevcStreamFacts& facts);

// Fills the description's size, profile (general_profile_idc), level,
// picture rate and period (when stated), display aspect and progressive
// flag from the facts.  The codec code and the configuration areas are the
// caller's.
void describeHevcVideo(const HevcStreamFacts& facts, VideoDescription& video);

// The picture type of the first slice segment that starts a picture in an
// Annex B buffer: 3 for an IRAP picture (NAL unit types 16 to 23, the key
// frames), 1 for any other picture; -1 when the buffer holds none.
int32_t classifyHevcPicture(const uint8_t* data, uint32_t length);

}  // namespace mediainspect
