#include "support/temp_media_file.h"

#include <unistd.h>

#include <fstream>
#include <random>
#include <system_error>

#include "platform/path_conversion.h"

namespace mediainspect::test {

TempMediaFile::TempMediaFile(const std::string& tag)
    : dir_(std::filesystem::temp_directory_path() /
           ("mediainspect_" + tag + "_" + std::to_string(::getpid()) + "_" +
            std::to_string(std::random_device{}()))) {
    std::error_code ignored;
    std::filesystem::create_directories(dir_, ignored);
    file_ = (dir_ / "input.bin").string();
    narrowToPath(file_, path_);
}

TempMediaFile::~TempMediaFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

bool TempMediaFile::write(const std::vector<uint8_t>& bytes) {
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

}  // namespace mediainspect::test
