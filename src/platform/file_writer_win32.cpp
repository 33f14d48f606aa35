#include <windows.h>

#include <algorithm>

#include "platform/file_writer.h"

namespace mediainspect {

namespace {

HANDLE toHandle(intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

bool FileWriter::create(const PathChar* path) {
    if (isOpen() || path == nullptr || path[0] == 0) {
        return false;
    }
    HANDLE file = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
}

bool FileWriter::write(const void* data, size_t count) {
    if (!isOpen()) {
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 0x40000000));
        DWORD written = 0;
        if (!::WriteFile(toHandle(handle_), bytes, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

bool FileWriter::close() {
    if (!isOpen()) {
        return false;
    }
    HANDLE file = toHandle(handle_);
    handle_ = kNoHandle;
    return ::CloseHandle(file) != 0;
}

}  // namespace mediainspect
