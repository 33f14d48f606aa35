// The character type of the paths a host passes: UTF-16 on every platform
// (wchar_t on Windows, where it is 16 bits wide).
#pragma once

#include <string>

namespace mediainspect {

#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char16_t;
#endif
static_assert(sizeof(PathChar) == 2);
using PathString = std::basic_string<PathChar>;

}  // namespace mediainspect
