// Path conversion between UTF-16 and the system's ANSI code page.
#include <windows.h>

#include <climits>

#include "platform/path_conversion.h"

namespace mediainspect {

bool pathToNarrow(const PathChar* path, std::string& out) {
    out.clear();
    if (path == nullptr) {
        return false;
    }
    const size_t length = pathLength(path);
    if (length == 0) {
        return true;
    }
    if (length > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    const int wideCount = static_cast<int>(length);
    BOOL usedDefault = FALSE;
    const int needed =
        WideCharToMultiByte(CP_ACP, 0, path, wideCount, nullptr, 0, nullptr, &usedDefault);
    if (needed <= 0 || usedDefault != FALSE) {
        return false;
    }
    out.resize(static_cast<size_t>(needed));
    usedDefault = FALSE;
    const int written =
        WideCharToMultiByte(CP_ACP, 0, path, wideCount, out.data(), needed, nullptr, &usedDefault);
    if (written != needed || usedDefault != FALSE) {
        out.clear();
        return false;
    }
    return true;
}

bool narrowToPath(std::string_view narrow, PathString& out) {
    out.clear();
    if (narrow.empty()) {
        return true;
    }
    if (narrow.size() > static_cast<size_t>(INT_MAX) ||
        narrow.find('\0') != std::string_view::npos) {
        return false;
    }
    const int narrowCount = static_cast<int>(narrow.size());
    const int needed =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), narrowCount, nullptr, 0);
    if (needed <= 0) {
        return false;
    }
    out.resize(static_cast<size_t>(needed));
    const int written = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(),
                                            narrowCount, out.data(), needed);
    if (written != needed) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace mediainspect
