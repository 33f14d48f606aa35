// The part of path conversion that is the same on every system.
#include "platform/path_conversion.h"

namespace mediainspect {

size_t pathLength(const PathChar* path) {
    if (path == nullptr) {
        return 0;
    }
    size_t n = 0;
    while (path[n] != 0) {
        ++n;
    }
    return n;
}

}  // namespace mediainspect
