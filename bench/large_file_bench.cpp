// IMediaInspector::Open through the COM object over a generated sparse MP4
// of more than 5 GiB whose movie follows the media data ("co64" offsets
// above 4 GiB), and loadBoxTreeFromFile over the same file.  The counter
// bytesRead is what one call read through FileSource (metadata only: the
// media data is skipped by seeking).  The file is written to the temporary
// directory at start and removed at the end; it is sparse, so it takes a few
// blocks of disk.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "mediainspect/media_inspector.h"
#include "mp4/box.h"
#include "platform/path_conversion.h"
#include "source/file_source.h"
#include "support/large_mp4.h"

using namespace mediainspect;

namespace {

PathString gPath;
test::LargeMp4Layout gLayout;

void reportRead(benchmark::State& state, uint64_t bytes) {
    state.counters["bytesRead"] = static_cast<double>(bytes);
    state.counters["fileBytes"] = static_cast<double>(gLayout.fileSize);
}

void openLargeFile(benchmark::State& state) {
    IClassFactory* factory = nullptr;
    if (DllGetClassObject(CLSID_MediaInspector, IID_IClassFactory,
                          reinterpret_cast<void**>(&factory)) != S_OK) {
        state.SkipWithError("no class factory");
        return;
    }
    IMediaInspector* inspector = nullptr;
    const HRESULT created =
        factory->CreateInstance(nullptr, IID_IMediaInspector, reinterpret_cast<void**>(&inspector));
    factory->Release();
    if (created != S_OK) {
        state.SkipWithError("CreateInstance failed");
        return;
    }
    int32_t type = 0;
    uint64_t perOpen = 0;
    for (auto _ : state) {
        const uint64_t before = fileSourceBytesRead();
        if (inspector->Open(gPath.c_str(), &type) != S_OK) {
            state.SkipWithError("Open failed");
            break;
        }
        perOpen = fileSourceBytesRead() - before;
        benchmark::DoNotOptimize(type);
    }
    inspector->Release();
    state.counters["type"] = type;
    reportRead(state, perOpen);
}

void loadLargeFileTree(benchmark::State& state) {
    uint64_t perLoad = 0;
    for (auto _ : state) {
        const uint64_t before = fileSourceBytesRead();
        const BoxTree tree = loadBoxTreeFromFile(gPath.c_str());
        perLoad = fileSourceBytesRead() - before;
        if (!tree) {
            state.SkipWithError("no tree");
            break;
        }
        benchmark::DoNotOptimize(tree.get());
    }
    reportRead(state, perLoad);
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("mediainspect-large-bench-" + std::to_string(std::random_device{}()));
    std::error_code error;
    std::filesystem::create_directory(dir, error);
    const std::filesystem::path file = dir / "large.mp4";
    const bool written =
        !error && test::writeLargeSparseMp4(file, gLayout) && narrowToPath(file.string(), gPath);
    if (written) {
        benchmark::RegisterBenchmark("Open/LargeSparseMp4", openLargeFile)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("loadBoxTreeFromFile/LargeSparseMp4", loadLargeFileTree)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    int status = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        status = 1;
    } else if (!written) {
        std::fprintf(stderr, "cannot write the sparse file in %s\n", dir.string().c_str());
        status = 1;
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(dir, error);
    return status;
}
