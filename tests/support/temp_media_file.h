// A temporary file that whole-file tests write each input to before they
// open it through the MediaInspector, in a directory of its own that goes
// away with the object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mediainspect/path_char.h"

namespace mediainspect::test {

class TempMediaFile {
public:
    // `tag` names the directory (with the process id and a random number).
    explicit TempMediaFile(const std::string& tag);
    ~TempMediaFile();
    TempMediaFile(const TempMediaFile&) = delete;
    TempMediaFile& operator=(const TempMediaFile&) = delete;

    // Replaces the file's content; false when it could not be written.
    bool write(const std::vector<uint8_t>& bytes);
    [[nodiscard]] const PathString& path() const { return path_; }
    [[nodiscard]] const std::string& narrowPath() const { return file_; }

private:
    std::filesystem::path dir_;
    std::string file_;
    PathString path_;
};

}  // namespace mediainspect::test
