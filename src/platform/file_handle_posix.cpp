// PlatformFile over POSIX file descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/file_handle.h"
#include "platform/path_conversion.h"

namespace mediainspect {

static_assert(sizeof(off_t) >= 8, "64-bit file offsets are required (_FILE_OFFSET_BITS=64)");

namespace {

int toFd(intptr_t handle) {
    return static_cast<int>(handle);
}

}  // namespace

bool PlatformFile::open(const PathChar* path) {
    close();
    std::string narrow;
    if (!pathToNarrow(path, narrow) || narrow.empty()) {
        return false;
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; such files are refused
    // below and the flag is taken off again for regular files.
    int fd = -1;
    do {
        fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    // Of the status flags F_SETFL can change, the open set only O_NONBLOCK:
    // setting none takes it off.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    positionValid_ = true;
    offset_ = 0;
    return true;
}

uint32_t PlatformFile::read(void* buffer, uint32_t count) {
    if (!isOpen() || !positionValid_ || buffer == nullptr) {
        return 0;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        const ssize_t got = ::read(toFd(handle_), out + total, count - total);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<uint32_t>(got);
    }
    offset_ += total;
    return total;
}

bool PlatformFile::seek(uint64_t absolutePosition) {
    if (!isOpen()) {
        return false;
    }
    if (positionValid_ && absolutePosition == offset_) {
        return true;
    }
    if (absolutePosition > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
        ::lseek(toFd(handle_), static_cast<off_t>(absolutePosition), SEEK_SET) < 0) {
        positionValid_ = false;
        return false;
    }
    positionValid_ = true;
    offset_ = absolutePosition;
    return true;
}

uint64_t PlatformFile::size() {
    if (!isOpen()) {
        return 0;
    }
    struct stat info {};
    if (::fstat(toFd(handle_), &info) != 0 || info.st_size < 0) {
        return 0;
    }
    return static_cast<uint64_t>(info.st_size);
}

void PlatformFile::close() {
    if (isOpen()) {
        ::close(toFd(handle_));
        handle_ = kNoHandle;
    }
    positionValid_ = true;
}

}  // namespace mediainspect
