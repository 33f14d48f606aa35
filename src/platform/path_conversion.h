// Conversion between the UTF-16 paths a host passes and the narrow form the
// operating system's file interface takes: UTF-8 on POSIX systems, the ANSI
// code page on Windows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "mediainspect/path_char.h"

namespace mediainspect {

// Converts a NUL-terminated path to its narrow form.  False (and `out`
// cleared) for a null path or one that has no narrow form: on POSIX systems
// an unpaired surrogate; on Windows a character outside the ANSI code page.
bool pathToNarrow(const PathChar* path, std::string& out);

// Converts a narrow path to UTF-16.  False (and `out` cleared) for input
// that is not valid in the narrow encoding: on POSIX systems any ill-formed
// UTF-8 (overlong forms, encoded surrogates, values above U+10FFFF, truncated
// or stray bytes).  A NUL byte is refused as well, since no path holds one.
bool narrowToPath(std::string_view narrow, PathString& out);

// Number of characters before the terminating NUL; 0 for a null pointer.
size_t pathLength(const PathChar* path);

}  // namespace mediainspect
