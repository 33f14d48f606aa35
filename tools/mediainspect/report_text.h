// The readable form of a FileReport.
#pragma once

#include <string>

#include "inspection.h"

namespace mediainspect::tool {

// Several lines: the file name, then indented container, video, audio and
// codec-configuration lines; ends with a newline.
std::string reportToText(const FileReport& report);

}  // namespace mediainspect::tool
