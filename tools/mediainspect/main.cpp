// mediainspect FILE...: for now, reports the size of each file as read
// through FileSource.
#include <cstdio>
#include <string_view>

#include "mediainspect/path_char.h"
#include "platform/path_conversion.h"
#include "source/file_source.h"

namespace {

void printUsage(std::FILE* out) {
    std::fputs(
        "usage: mediainspect FILE...\n"
        "Prints the size of each FILE in bytes.\n"
        "\n"
        "  --help  show this help and exit\n",
        out);
}

// True when the file could be opened and its size printed.
bool reportFile(const char* name) {
    mediainspect::PathString path;
    if (mediainspect::narrowToPath(name, path)) {
        mediainspect::FileSource source(path.c_str());
        if (source.isOpen()) {
            std::printf("%s: %llu bytes\n", name, static_cast<unsigned long long>(source.size()));
            return true;
        }
    }
    std::fprintf(stderr, "mediainspect: %s: cannot open\n", name);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    bool optionsEnded = false;
    int files = 0;
    bool allRead = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsEnded && arg == "--help") {
            printUsage(stdout);
            return 0;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "mediainspect: unknown option %s\n", argv[i]);
            printUsage(stderr);
            return 2;
        }
        ++files;
        allRead = reportFile(argv[i]) && allRead;
    }
    if (files == 0) {
        printUsage(stderr);
        return 2;
    }
    return allRead ? 0 : 1;
}
