// bytes_read_bench FILE...: the bytes that IMediaInspector::Open followed by
// GetDuration read through FileSource (fileSourceBytesRead()) for each file,
// against the file's size, as the tool opens it (extended detection on).  A
// transport stream is timed by its analyser, so for one the program list
// (GetTsPrograms, which runs the analysis) comes between the two.
// One line per file (tab-separated: bytes read, file size, container type,
// name), then a summary: the totals and the largest count among the files
// larger than 20 MB, which is to stay below 12 MB.  No timing: the counts do
// not depend on the machine.  Exit status 0, or 1 when the component cannot
// be made or a file larger than 20 MB read 12 MB or more.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "mediainspect/container_type.h"
#include "mediainspect/media_inspector.h"
#include "platform/path_conversion.h"
#include "source/file_source.h"

using namespace mediainspect;

namespace {

constexpr uint64_t kLargeFileBytes = 20'000'000;  // "larger than 20 MB"
constexpr uint64_t kLargeFileReadLimit = 12'000'000;

struct Component {
    IMediaInspector* inspector = nullptr;
    IMediaProperties* properties = nullptr;

    ~Component() {
        if (properties != nullptr) {
            properties->Release();
        }
        if (inspector != nullptr) {
            inspector->Release();
        }
    }
};

bool makeComponent(Component& component) {
    IClassFactory* factory = nullptr;
    if (DllGetClassObject(CLSID_MediaInspector, IID_IClassFactory,
                          reinterpret_cast<void**>(&factory)) != S_OK ||
        factory == nullptr) {
        return false;
    }
    const HRESULT created = factory->CreateInstance(nullptr, IID_IMediaInspector,
                                                    reinterpret_cast<void**>(&component.inspector));
    factory->Release();
    if (created != S_OK ||
        component.inspector->QueryInterface(
            IID_IMediaProperties, reinterpret_cast<void**>(&component.properties)) != S_OK) {
        return false;
    }
    // As the tool: bare video and audio streams are described and timed.
    const int32_t extended = 1;
    return component.properties->SetProperty(kPropertyExtendedDetection, &extended) == S_OK;
}

}  // namespace

int main(int argc, char** argv) {
    Component component;
    if (!makeComponent(component)) {
        std::fprintf(stderr, "bytes_read_bench: the component cannot be made\n");
        return 1;
    }
    uint64_t totalRead = 0;
    uint64_t totalSize = 0;
    uint64_t largestLargeRead = 0;
    std::string largestLargeName;
    int largeFiles = 0;
    std::printf("bytesRead\tfileSize\ttype\tfile\n");
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        PathString path;
        if (!narrowToPath(name, path)) {
            std::fprintf(stderr, "bytes_read_bench: %s: not valid UTF-8\n", name.c_str());
            continue;
        }
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(name, error);
        if (error) {
            std::fprintf(stderr, "bytes_read_bench: %s: no such file\n", name.c_str());
            continue;
        }
        const uint64_t before = fileSourceBytesRead();
        int32_t type = 0;
        int64_t duration = 0;
        component.inspector->Open(path.c_str(), &type);
        if (type == kContainerTransportStream) {
            int32_t programs = 0;
            component.inspector->GetTsPrograms(&programs, nullptr, 0, 0);
        }
        component.inspector->GetDuration(&duration);
        const uint64_t read = fileSourceBytesRead() - before;
        std::printf("%llu\t%llu\t%d\t%s\n", static_cast<unsigned long long>(read),
                    static_cast<unsigned long long>(size), type, name.c_str());
        totalRead += read;
        totalSize += size;
        if (size > kLargeFileBytes) {
            ++largeFiles;
            if (read >= largestLargeRead) {
                largestLargeRead = read;
                largestLargeName = name;
            }
        }
    }
    std::printf(
        "# files %d, bytes read %llu of %llu (%.1f %%)\n", argc - 1,
        static_cast<unsigned long long>(totalRead), static_cast<unsigned long long>(totalSize),
        totalSize == 0 ? 0.0
                       : 100.0 * static_cast<double>(totalRead) / static_cast<double>(totalSize));
    if (largeFiles == 0) {
        std::printf("# no file larger than 20 MB\n");
        return 0;
    }
    const bool within = largestLargeRead < kLargeFileReadLimit;
    std::printf("# files larger than 20 MB: %d; the most read by one: %llu bytes (%s): %s\n",
                largeFiles, static_cast<unsigned long long>(largestLargeRead),
                largestLargeName.c_str(), within ? "below 12 MB" : "NOT below 12 MB");
    return within ? 0 : 1;
}
