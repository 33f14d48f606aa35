#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_writer.h"
#include "platform/path_conversion.h"

namespace mediainspect {

bool FileWriter::create(const PathChar* path) {
    if (isOpen()) {
        return false;
    }
    std::string narrow;
    if (!pathToNarrow(path, narrow) || narrow.empty()) {
        return false;
    }
    const int fd = ::open(narrow.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    handle_ = fd;
    return true;
}

bool FileWriter::write(const void* data, size_t count) {
    if (!isOpen()) {
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    const int fd = static_cast<int>(handle_);
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool FileWriter::close() {
    if (!isOpen()) {
        return false;
    }
    const int fd = static_cast<int>(handle_);
    handle_ = kNoHandle;
    return ::close(fd) == 0;
}

}  // namespace mediainspect
