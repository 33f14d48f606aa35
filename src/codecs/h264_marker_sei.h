// The 32-byte payload (a 16-byte UUID and 16 bytes of data) of the user
// data unregistered SEI message (ITU-T H.264 D.1.6) that findMarkerSei
// looks for.  A process-wide product setting, empty by default: while no
// marker is set, no SEI message is recognised as the marker.  Safe to call
// from any thread.
#pragma once

#include <cstdint>

namespace mediainspect {

inline constexpr int32_t kMarkerSeiPayloadSize = 32;

// Stores a copy of the 32 bytes; a null pointer clears the marker.
void setMarkerSeiPayload(const uint8_t* bytes32);
void clearMarkerSeiPayload();
// Copies the marker into out and returns true when one is set; otherwise
// leaves out unchanged and returns false.
bool markerSeiPayload(uint8_t out[32]);

}  // namespace mediainspect
