// Helpers shared by the fuzz targets: exact-size heap copies, so that
// AddressSanitizer reports any read one byte past the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "mediainspect/path_char.h"

namespace mediainspect::fuzz {

// A heap block of exactly `size` bytes holding data[0, size).  A zero size
// still allocates one byte so that the pointer is valid and not null; the
// caller passes length 0 with it.
class ExactCopy {
public:
    ExactCopy(const uint8_t* data, size_t size)
        : bytes_(new uint8_t[size == 0 ? 1 : size]), size_(size) {
        if (size != 0) {
            std::memcpy(bytes_.get(), data, size);
        }
    }
    [[nodiscard]] uint8_t* data() const { return bytes_.get(); }
    [[nodiscard]] uint32_t size() const { return static_cast<uint32_t>(size_); }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_;
};

// Crash on purpose when a result leaves its documented range, so that the
// fuzzer reports it like a memory error.
inline void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// One temporary file per process for the targets that read a file by path:
// rewritten with each input, removed at exit.  The path is plain ASCII, so
// its wide form is a character-by-character copy.
class TempFile {
public:
    TempFile() {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/mi_fuzz_XXXXXX";
        const int fd = mkstemp(path_.data());
        require(fd >= 0);
        close(fd);
        for (const char c : path_) {
            widePath_.push_back(static_cast<PathChar>(c));
        }
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write(const uint8_t* data, size_t size) const {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        require(file != nullptr);
        require(size == 0 || std::fwrite(data, 1, size, file) == size);
        require(std::fclose(file) == 0);
    }
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const PathString& widePath() const { return widePath_; }

private:
    std::string path_;
    PathString widePath_;
};

}  // namespace mediainspect::fuzz
