// The files a run inspects, in the order their reports are written: the
// arguments in the order given; with --recursive, a directory argument
// stands for every regular file below it, in the byte order of the paths
// (the order of `LC_ALL=C sort`).  Symbolic links to files and directories
// are followed; a link that leads back to a directory being walked (a loop,
// told by device and inode), an unreadable directory and a broken link are
// items of their own that say why they were skipped.  Names that begin with
// a dot are left out inside walked directories (arguments are always used).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mediainspect::tool {

struct WalkItem {
    std::string path;     // UTF-8; an argument as given, or argument/relative path
    std::string problem;  // empty: a file to inspect; else why `path` is skipped
    uint64_t size = 0;    // a walked file's size in bytes; 0 for an argument (not looked up)
};

class DirectoryWalk {
public:
    DirectoryWalk(std::vector<std::string> arguments, bool recursive);

    // The next item; false when every argument has been walked.
    bool next(WalkItem& item);

private:
    // What identifies a directory however it is reached: device and inode
    // (on Windows, whose std::filesystem gives neither, the canonical path).
    struct DirectoryId {
        uint64_t device = 0;
        uint64_t inode = 0;
        std::string canonical;
        bool operator==(const DirectoryId&) const = default;
    };
    enum class EntryKind { kFile, kDirectory, kProblem };
    struct Entry {
        std::string key;  // the name's bytes, with '/' after a directory's
        std::filesystem::path path;
        EntryKind kind = EntryKind::kFile;
        std::string problem;
    };
    struct Frame {
        DirectoryId id;
        std::filesystem::path path;
        std::vector<Entry> entries;
        size_t next = 0;
    };

    // Starts walking `directory`: pushes its sorted entries, or answers
    // false with the reason it is skipped.
    bool enter(const std::filesystem::path& directory, std::string& problem);
    static bool identify(const std::filesystem::path& directory, DirectoryId& id,
                         std::string& problem);
    // What a directory entry is (links followed); false for what is neither
    // a file, a directory nor a problem (a device, a pipe, a socket: no
    // media files).
    static bool classify(const std::filesystem::directory_entry& entry, Entry& item);

    std::vector<std::string> arguments_;
    bool recursive_;
    size_t nextArgument_ = 0;
    std::vector<Frame> stack_;
};

// The UTF-8 form of a path, and a path from UTF-8.
std::string utf8Path(const std::filesystem::path& path);
std::filesystem::path pathFromUtf8(const std::string& text);

}  // namespace mediainspect::tool
