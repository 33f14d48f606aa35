#include "directory_walk.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace mediainspect::tool {

namespace fs = std::filesystem;

std::string utf8Path(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

fs::path pathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

DirectoryWalk::DirectoryWalk(std::vector<std::string> arguments, bool recursive)
    : arguments_(std::move(arguments)), recursive_(recursive) {}

bool DirectoryWalk::identify(const fs::path& directory, DirectoryId& id, std::string& problem) {
#ifdef _WIN32
    std::error_code ec;
    const fs::path canonical = fs::canonical(directory, ec);
    if (ec) {
        problem = "cannot be read (" + ec.message() + ")";
        return false;
    }
    id.canonical = utf8Path(canonical);
#else
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) {
        problem = "cannot be read (" + std::generic_category().message(errno) + ")";
        return false;
    }
    id.device = static_cast<uint64_t>(info.st_dev);
    id.inode = static_cast<uint64_t>(info.st_ino);
#endif
    return true;
}

bool DirectoryWalk::classify(const fs::directory_entry& entry, Entry& item) {
    std::error_code statusError;
    // A regular file the directory listing names as such needs no look-up
    // here: its size is looked up when the walk comes to it, so that the
    // first files are handed out before every entry of a large directory
    // has been looked up.
    if (entry.is_regular_file(statusError)) {
        item.kind = EntryKind::kFile;
        return true;
    }
    const fs::file_status status = entry.status(statusError);
    if (statusError) {
        item.kind = EntryKind::kProblem;
        std::error_code linkError;
        if (statusError == std::errc::too_many_symbolic_link_levels) {
            item.problem = "symbolic-link loop, skipped";
        } else if (statusError == std::errc::no_such_file_or_directory &&
                   entry.is_symlink(linkError)) {
            item.problem = "broken symbolic link, skipped";
        } else {
            item.problem = "cannot be read (" + statusError.message() + "), skipped";
        }
        return true;
    }
    if (fs::is_directory(status)) {
        item.kind = EntryKind::kDirectory;
        item.key += '/';
        return true;
    }
    if (fs::is_regular_file(status)) {
        item.kind = EntryKind::kFile;
        return true;
    }
    return false;  // devices, pipes and sockets are no media files
}

bool DirectoryWalk::enter(const fs::path& directory, std::string& problem) {
    Frame frame;
    frame.path = directory;
    if (!identify(directory, frame.id, problem)) {
        return false;
    }
    for (const Frame& ancestor : stack_) {
        if (ancestor.id == frame.id) {
            problem = "symbolic-link loop (leads back to " + utf8Path(ancestor.path) + "), skipped";
            return false;
        }
    }
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        Entry item;
        item.key = utf8Path(entry.path().filename());
        if (item.key.empty() || item.key.front() == '.') {
            continue;  // hidden
        }
        item.path = entry.path();
        if (!classify(entry, item)) {
            continue;
        }
        frame.entries.push_back(std::move(item));
    }
    if (ec) {
        problem = "cannot be read (" + ec.message() + "), skipped";
        return false;
    }
    // A directory's key ends in '/', so this is the byte order of the
    // whole paths of the files below it.
    std::sort(frame.entries.begin(), frame.entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    stack_.push_back(std::move(frame));
    return true;
}

bool DirectoryWalk::next(WalkItem& item) {
    item = WalkItem{};
    for (;;) {
        if (stack_.empty()) {
            if (nextArgument_ == arguments_.size()) {
                return false;
            }
            const std::string& argument = arguments_[nextArgument_++];
            std::error_code ec;
            const fs::path path = pathFromUtf8(argument);
            if (recursive_ && fs::is_directory(path, ec)) {
                if (!enter(path, item.problem)) {
                    item.path = argument;
                    return true;
                }
                continue;
            }
            // A file, or a name the inspection itself reports as missing.
            item.path = argument;
            return true;
        }
        Frame& frame = stack_.back();
        if (frame.next == frame.entries.size()) {
            stack_.pop_back();
            continue;
        }
        Entry& entry = frame.entries[frame.next++];
        switch (entry.kind) {
            case EntryKind::kFile: {
                item.path = utf8Path(entry.path);
                std::error_code sizeError;
                const uintmax_t size = fs::file_size(entry.path, sizeError);
                if (sizeError) {
                    item.problem = "cannot be read (" + sizeError.message() + "), skipped";
                } else {
                    item.size = static_cast<uint64_t>(size);
                }
                return true;
            }
            case EntryKind::kProblem:
                item.path = utf8Path(entry.path);
                item.problem = std::move(entry.problem);
                return true;
            case EntryKind::kDirectory: {
                const fs::path directory = entry.path;  // `frame` moves when a frame is pushed
                if (!enter(directory, item.problem)) {
                    item.path = utf8Path(directory);
                    return true;
                }
                break;
            }
        }
    }
}

}  // namespace mediainspect::tool
