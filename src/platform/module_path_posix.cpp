// The module path from the dynamic loader.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/module_path.h"

namespace mediainspect {

int32_t modulePath(std::string& out) {
    out.clear();
    Dl_info info{};
    // Any function of this library names the file it was loaded from.
    if (dladdr(reinterpret_cast<const void*>(&modulePath), &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        return 2;
    }
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) {
        return 2;
    }
    out = resolved;
    return 0;
}

}  // namespace mediainspect
