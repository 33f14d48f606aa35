// The registry seam over a file-backed tree: a directory per key, a file
// per value.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/registry.h"

namespace mediainspect {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultValueFile = "@";

// A key or value name may not name a directory of its own making.
bool validName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name != kDefaultValueFile &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name.size() <= kRegistryMaxNameLength;
}

// The directory of a key; false for an unknown root or a malformed path.
bool keyDirectory(std::string_view key, fs::path& out) {
    const std::string root = registryRoot();
    if (root.empty()) {
        return false;
    }
    out = fs::path(root);
    size_t start = 0;
    while (start <= key.size()) {
        const size_t end = std::min(key.find('\\', start), key.size());
        const std::string_view name = key.substr(start, end - start);
        if (!validName(name)) {
            return false;
        }
        out /= std::string(name);
        start = end + 1;
    }
    return true;
}

int32_t codeOf(const std::error_code& ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
        return kRegistryFileNotFound;
    }
    if (ec == std::errc::permission_denied || ec == std::errc::read_only_file_system) {
        return kRegistryAccessDenied;
    }
    return kRegistryAccessDenied;
}

bool isKey(const fs::path& directory) {
    std::error_code ec;
    return fs::is_directory(directory, ec);
}

fs::path valueFile(const fs::path& directory, std::string_view name) {
    return directory / (name.empty() ? std::string(kDefaultValueFile) : std::string(name));
}

}  // namespace

std::string registryRoot() {
    const char* own = std::getenv("MEDIAINSPECT_REGISTRY_ROOT");
    if (own != nullptr && own[0] != '\0') {
        return own;
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/mediainspect/registry";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/mediainspect/registry";
    }
    return {};
}

int32_t registryCreateKey(std::string_view key) {
    fs::path directory;
    if (!keyDirectory(key, directory)) {
        return kRegistryInvalidParameter;
    }
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) {
        return codeOf(ec);
    }
    return isKey(directory) ? kRegistryOk : kRegistryAccessDenied;
}

int32_t registrySetString(std::string_view key, std::string_view name, std::string_view value) {
    fs::path directory;
    if (!keyDirectory(key, directory) || (!name.empty() && !validName(name))) {
        return kRegistryInvalidParameter;
    }
    if (!isKey(directory)) {
        return kRegistryFileNotFound;
    }
    const fs::path target = valueFile(directory, name);
    if (isKey(target)) {
        return kRegistryAccessDenied;  // a subkey of that name
    }
    // Written beside the value and renamed over it, so a reader sees the
    // old text or the new one, never a part.
    fs::path temporary = target;
    temporary += ".tmp" + std::to_string(static_cast<long>(getpid()));
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        return kRegistryAccessDenied;
    }
    const bool written = std::fwrite(value.data(), 1, value.size(), file) == value.size();
    const bool closed = std::fclose(file) == 0;
    std::error_code ec;
    if (!written || !closed) {
        fs::remove(temporary, ec);
        return kRegistryAccessDenied;
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return codeOf(ec);
    }
    return kRegistryOk;
}

int32_t registryGetString(std::string_view key, std::string_view name, std::string& value) {
    value.clear();
    fs::path directory;
    if (!keyDirectory(key, directory) || (!name.empty() && !validName(name))) {
        return kRegistryInvalidParameter;
    }
    const fs::path file = valueFile(directory, name);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return kRegistryFileNotFound;
    }
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        return kRegistryAccessDenied;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        value.append(buffer, got);
    }
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        value.clear();
        return kRegistryAccessDenied;
    }
    return kRegistryOk;
}

int32_t registrySubkeyAt(std::string_view key, uint32_t index, std::string& name) {
    name.clear();
    fs::path directory;
    if (!keyDirectory(key, directory)) {
        return kRegistryInvalidParameter;
    }
    if (!isKey(directory)) {
        return kRegistryFileNotFound;
    }
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc)) {
            names.push_back(it->path().filename().string());
        }
    }
    if (ec) {
        return codeOf(ec);
    }
    // Sorted, so that an index names the same subkey while none is added
    // or removed.
    std::sort(names.begin(), names.end());
    if (index >= names.size()) {
        return kRegistryNoMoreItems;
    }
    name = names[index];
    return kRegistryOk;
}

int32_t registryDeleteKey(std::string_view key) {
    fs::path directory;
    if (!keyDirectory(key, directory)) {
        return kRegistryInvalidParameter;
    }
    if (!isKey(directory)) {
        return kRegistryFileNotFound;
    }
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc)) {
            return kRegistryAccessDenied;  // still has a subkey
        }
    }
    if (ec) {
        return codeOf(ec);
    }
    fs::remove_all(directory, ec);
    return ec ? codeOf(ec) : kRegistryOk;
}

}  // namespace mediainspect
