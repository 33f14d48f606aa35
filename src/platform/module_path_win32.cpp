// The module path from the system's module table.
#include <windows.h>

#include <climits>

#include "platform/module_path.h"

namespace mediainspect {

int32_t modulePath(std::string& out) {
    out.clear();
    wchar_t buffer[kModulePathMax];
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetModuleFileNameW(static_cast<HMODULE>(moduleHandle()), buffer, kModulePathMax);
    if (length == 0) {
        const DWORD error = GetLastError();
        return static_cast<int32_t>(error == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : error);
    }
    // A path that filled the buffer was cut short.
    if (length >= kModulePathMax) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    const int needed = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    if (needed <= 0) {
        return static_cast<int32_t>(GetLastError());
    }
    out.resize(static_cast<size_t>(needed));
    if (WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), out.data(), needed,
                            nullptr, nullptr) != needed) {
        out.clear();
        return static_cast<int32_t>(GetLastError());
    }
    return 0;
}

}  // namespace mediainspect
