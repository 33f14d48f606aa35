// The identification texts of camera MP4 files: the 22-byte text that the
// "OLYM" and 0xA9 "inf" user-data items are compared with, and the text that
// a "TAGS" item's first 24 bytes are compared with.  Process-wide product
// settings, empty by default: while a text is empty, no file is identified
// by it.  Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace mediainspect {

// Longest text kept; longer input is cut.
inline constexpr size_t kCameraIdentificationChars = 22;
inline constexpr size_t kTagsIdentificationChars = 23;

void setCameraIdentificationText(std::string_view text);
std::string cameraIdentificationText();
void setTagsIdentificationText(std::string_view text);
std::string tagsIdentificationText();

}  // namespace mediainspect
