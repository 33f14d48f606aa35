// PlatformFile over Win32 file handles.
#include <windows.h>

#include <cstdint>

#include "platform/file_handle.h"

namespace mediainspect {

namespace {

HANDLE toHandle(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

bool PlatformFile::open(const PathChar* path) {
    close();
    if (path == nullptr || path[0] == 0) {
        return false;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Only files on disk: not consoles, pipes or other devices.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    positionValid_ = true;
    return true;
}

uint32_t PlatformFile::read(void* buffer, uint32_t count) {
    if (!isOpen() || !positionValid_ || buffer == nullptr) {
        return 0;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        DWORD got = 0;
        if (ReadFile(toHandle(handle_), out + total, static_cast<DWORD>(count - total), &got,
                     nullptr) == FALSE) {
            break;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<uint32_t>(got);
    }
    return total;
}

bool PlatformFile::seek(uint64_t absolutePosition) {
    if (!isOpen()) {
        return false;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(absolutePosition);
    if (distance.QuadPart < 0 ||
        SetFilePointerEx(toHandle(handle_), distance, nullptr, FILE_BEGIN) == FALSE) {
        positionValid_ = false;
        return false;
    }
    positionValid_ = true;
    return true;
}

uint64_t PlatformFile::size() {
    if (!isOpen()) {
        return 0;
    }
    LARGE_INTEGER length;
    if (GetFileSizeEx(toHandle(handle_), &length) == FALSE || length.QuadPart < 0) {
        return 0;
    }
    return static_cast<uint64_t>(length.QuadPart);
}

void PlatformFile::close() {
    if (isOpen()) {
        CloseHandle(toHandle(handle_));
        handle_ = kNoHandle;
    }
    positionValid_ = true;
}

}  // namespace mediainspect
