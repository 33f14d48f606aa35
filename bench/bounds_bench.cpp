// Resource bounds of the component over the corpus and crafted hostile
// files (tests/support/hostile_inputs.h, written to the temporary directory
// at start, one at a time, and removed after): for each file, one Open,
// GetDuration, GetTimingSummary and the four transport and re-open
// operations through the COM object, with extended detection off and then
// on.  Reported per file and run: the peak of live heap bytes above the
// level before the run (this program replaces the global operator new and
// delete to count them), the bytes read through FileSource
// (fileSourceBytesRead()) and the wall time; at the end the worst of each
// measure with its file, the process's peak resident set (getrusage) and
// whether every run kept to the budgets.  Exit status 1 when one did not.
//
//   bounds_bench [--scale MIB] [--corpus-only | --crafted-only] [--quiet]
//   bounds_bench --write DIR [--scale MIB]
//
// --scale sets the size of the endless crafted inputs (default 64 MiB);
// --quiet prints only the runs over a budget; --write only writes the
// crafted inputs into DIR (kept) and measures nothing.
// The corpus is MEDIAINSPECT_CORPUS_DIR, else build/corpus.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bench_corpus.h"
#include "mediainspect/container_type.h"
#include "mediainspect/media_inspector.h"
#include "platform/path_conversion.h"
#include "source/file_source.h"
#include "support/hostile_inputs.h"

// ---------------------------------------------------------------------------
// Live heap bytes: every operator new and delete of the process goes
// through these, which count malloc_usable_size of each block.

namespace {

std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};

void noteAllocated(void* p) {
    if (p == nullptr) {
        return;
    }
    const auto size = static_cast<int64_t>(malloc_usable_size(p));
    const int64_t live = gLive.fetch_add(size, std::memory_order_relaxed) + size;
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void* countedAllocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    noteAllocated(p);
    return p;
}

void* countedAllocateAligned(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + align - 1) / align * align;
    void* p = std::aligned_alloc(align, rounded);
    noteAllocated(p);
    return p;
}

void countedFree(void* p) {
    if (p == nullptr) {
        return;
    }
    gLive.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    void* p = countedAllocate(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return countedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return countedAllocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    void* p = countedAllocateAligned(size, alignment);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void operator delete(void* p) noexcept {
    countedFree(p);
}
void operator delete[](void* p) noexcept {
    countedFree(p);
}
void operator delete(void* p, std::size_t /*size*/) noexcept {
    countedFree(p);
}
void operator delete[](void* p, std::size_t /*size*/) noexcept {
    countedFree(p);
}
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept {
    countedFree(p);
}
void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept {
    countedFree(p);
}
void operator delete(void* p, std::align_val_t /*alignment*/) noexcept {
    countedFree(p);
}
void operator delete[](void* p, std::align_val_t /*alignment*/) noexcept {
    countedFree(p);
}
void operator delete(void* p, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
    countedFree(p);
}
void operator delete[](void* p, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
    countedFree(p);
}

using namespace mediainspect;

namespace {

namespace fs = std::filesystem;

// The budgets of one run (README, "Resource bounds").
constexpr int64_t kHeapBudget = 64LL * 1024 * 1024;
constexpr uint64_t kReadBudget = 128ULL * 1024 * 1024;
constexpr double kTimeBudgetSeconds = 2.0;

struct Run {
    std::string file;
    uint64_t fileBytes = 0;
    int32_t extended = 0;
    int32_t type = 0;
    int64_t peakHeap = 0;
    uint64_t bytesRead = 0;
    double seconds = 0;
    // How far the run raised the process's peak resident set (0 when it
    // stayed below an earlier peak).
    int64_t residentRise = 0;
    bool ok = true;  // every call answered a documented result
};

bool oneOf(HRESULT hr, std::initializer_list<HRESULT> allowed) {
    return std::find(allowed.begin(), allowed.end(), hr) != allowed.end();
}

// One Open, GetDuration, GetTimingSummary and the four transport and
// re-open operations on a fresh object, measured.
Run measure(const PathString& path, const std::string& name, uint64_t fileBytes, int32_t extended,
            int32_t hint) {
    Run run;
    run.file = name;
    run.fileBytes = fileBytes;
    run.extended = extended;

    IClassFactory* factory = nullptr;
    if (DllGetClassObject(CLSID_MediaInspector, IID_IClassFactory,
                          reinterpret_cast<void**>(&factory)) != S_OK) {
        run.ok = false;
        return run;
    }
    IMediaInspector* inspector = nullptr;
    IMediaProperties* properties = nullptr;
    factory->CreateInstance(nullptr, IID_IMediaInspector, reinterpret_cast<void**>(&inspector));
    factory->Release();
    if (inspector == nullptr ||
        inspector->QueryInterface(IID_IMediaProperties, reinterpret_cast<void**>(&properties)) !=
            S_OK) {
        run.ok = false;
        return run;
    }
    properties->SetProperty(kPropertyExtendedDetection, &extended);
    properties->SetProperty(kPropertyDetectionHint, &hint);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const int64_t residentBefore = usage.ru_maxrss;
    const int64_t heapBefore = gLive.load();
    gPeak.store(heapBefore);
    const uint64_t readBefore = fileSourceBytesRead();
    const auto start = std::chrono::steady_clock::now();

    int32_t type = 0;
    bool ok = inspector->Open(path.c_str(), &type) == S_OK;
    int64_t duration = 0;
    ok = ok && oneOf(inspector->GetDuration(&duration), {S_OK, E_INVALIDARG, E_FAIL});
    TimingSummary timing{};
    ok = ok && oneOf(inspector->GetTimingSummary(&timing), {S_OK, E_INVALIDARG, E_FAIL});
    int32_t count = 0;
    int32_t pmtPids[32] = {};
    ok = ok && oneOf(inspector->GetTsPrograms(&count, pmtPids, 0, 0),
                     {S_OK, E_INVALIDARG, E_OUTOFMEMORY, E_FAIL});
    int32_t videoCount = 0;
    int32_t audioCount = 0;
    int32_t videoIds[128] = {};
    int32_t audioIds[128] = {};
    const HRESULT streams = inspector->GetProgramStreams(count > 0 ? pmtPids[0] : 0, &videoCount,
                                                         videoIds, &audioCount, audioIds, 0, 0);
    ok = ok && oneOf(streams, {S_OK, E_INVALIDARG, E_OUTOFMEMORY, E_FAIL});
    const bool listed = streams == S_OK;
    VideoSummary video{};
    AudioSummaryEx audio{};
    ok = ok && oneOf(inspector->OpenTransportSelection(
                         listed && videoCount > 0 ? videoIds[0] : 0, 0,
                         listed && audioCount > 0 ? audioIds[0] : 0, 0, 0, 0, &video, &audio),
                     {S_OK, E_INVALIDARG, E_OUTOFMEMORY, E_FAIL});
    ok = ok && oneOf(inspector->GetDuration(&duration), {S_OK, E_INVALIDARG, E_FAIL});
    ok = ok && oneOf(inspector->OpenProgramStreamAt(0, 0, &video, &audio),
                     {S_OK, E_INVALIDARG, E_OUTOFMEMORY});

    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.bytesRead = fileSourceBytesRead() - readBefore;
    run.peakHeap = gPeak.load() - heapBefore;
    getrusage(RUSAGE_SELF, &usage);
    run.residentRise = (usage.ru_maxrss - residentBefore) * 1024;
    run.type = type;
    run.ok = ok;
    properties->Release();
    inspector->Release();
    return run;
}

bool withinBudget(const Run& run) {
    return run.ok && run.peakHeap < kHeapBudget && run.bytesRead < kReadBudget &&
           run.seconds < kTimeBudgetSeconds;
}

void print(const Run& run, bool quiet) {
    if (quiet && withinBudget(run)) {
        return;
    }
    std::printf("%-44s %11llu %2d %3d %10.1f %8lld %12llu %9.1f%s\n", run.file.c_str(),
                static_cast<unsigned long long>(run.fileBytes), run.extended, run.type,
                static_cast<double>(run.peakHeap) / 1024.0,
                static_cast<long long>(run.residentRise / 1024),
                static_cast<unsigned long long>(run.bytesRead), run.seconds * 1000.0,
                withinBudget(run) ? "" : (run.ok ? "  OVER BUDGET" : "  UNDOCUMENTED RESULT"));
}

void measureFile(const fs::path& file, const std::string& name, int32_t hint,
                 std::vector<Run>& runs, bool quiet) {
    PathString path;
    if (!narrowToPath(file.string(), path)) {
        return;
    }
    std::error_code error;
    const uint64_t size = fs::file_size(file, error);
    for (const int32_t extended : {0, 1}) {
        runs.push_back(measure(path, name, size, extended, hint));
        print(runs.back(), quiet);
    }
}

bool isMediaFile(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::string extension = path.extension().string();
    return !name.empty() && name[0] != '.' && extension != ".json" && extension != ".recipe" &&
           extension != ".txt" && extension != ".jpg";
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t scale = 64ULL * 1024 * 1024;
    bool corpus = true;
    bool crafted = true;
    bool quiet = false;
    std::string writeDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scale" && i + 1 < argc) {
            scale = std::strtoull(argv[++i], nullptr, 10) * 1024 * 1024;
        } else if (arg == "--corpus-only") {
            crafted = false;
        } else if (arg == "--crafted-only") {
            corpus = false;
        } else if (arg == "--write" && i + 1 < argc) {
            writeDir = argv[++i];
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            std::fprintf(stderr,
                         "usage: bounds_bench [--scale MIB] [--corpus-only | --crafted-only] "
                         "[--quiet]\n       bounds_bench --write DIR [--scale MIB]\n");
            return 2;
        }
    }
    if (!writeDir.empty()) {
        std::error_code error;
        fs::create_directories(writeDir, error);
        bool written = true;
        for (const test::HostileInput& input : test::hostileInputs()) {
            test::HostileWriter writer(fs::path(writeDir) / input.name);
            input.write(writer, scale);
            written = writer.finish() && written;
            std::printf("%-32s %s\n", input.name, input.what);
        }
        return written ? 0 : 1;
    }
    std::printf("%-44s %11s %2s %3s %10s %8s %12s %9s\n", "file", "bytes", "x", "typ", "heap KiB",
                "rss+ KiB", "bytes read", "ms");
    std::vector<Run> runs;
    if (corpus) {
        std::vector<fs::path> files;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(bench::corpusDir(), error)) {
            if (entry.is_regular_file() && isMediaFile(entry.path())) {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        if (files.empty()) {
            std::fprintf(stderr, "no corpus files in %s\n", bench::corpusDir().c_str());
        }
        for (const fs::path& file : files) {
            const int32_t hint = file.extension() == ".dss" ? 13 : 0;
            measureFile(file, file.filename().string(), hint, runs, quiet);
        }
    }
    if (crafted) {
        const fs::path dir = fs::temp_directory_path() /
                             ("mediainspect_bounds_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        for (const test::HostileInput& input : test::hostileInputs()) {
            const fs::path file = dir / input.name;
            {
                test::HostileWriter writer(file);
                input.write(writer, scale);
                if (!writer.finish()) {
                    std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
                    continue;
                }
            }
            measureFile(file, std::string("crafted/") + input.name, input.hint, runs, quiet);
            std::error_code ignored;
            fs::remove(file, ignored);
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    if (runs.empty()) {
        return 1;
    }

    const auto worst = [&](auto key) {
        return *std::max_element(runs.begin(), runs.end(),
                                 [&](const Run& a, const Run& b) { return key(a) < key(b); });
    };
    const Run heap = worst([](const Run& r) { return static_cast<double>(r.peakHeap); });
    const Run read = worst([](const Run& r) { return static_cast<double>(r.bytesRead); });
    const Run time = worst([](const Run& r) { return r.seconds; });
    const Run resident = worst([](const Run& r) { return static_cast<double>(r.residentRise); });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\n%zu runs\n", runs.size());
    std::printf("worst peak heap:  %.1f KiB  %s (extended %d)   budget %lld KiB\n",
                static_cast<double>(heap.peakHeap) / 1024.0, heap.file.c_str(), heap.extended,
                static_cast<long long>(kHeapBudget / 1024));
    std::printf("worst bytes read: %llu  %s (extended %d)   budget %llu\n",
                static_cast<unsigned long long>(read.bytesRead), read.file.c_str(), read.extended,
                static_cast<unsigned long long>(kReadBudget));
    std::printf("worst time:       %.1f ms  %s (extended %d)   budget %.0f ms\n",
                time.seconds * 1000.0, time.file.c_str(), time.extended,
                kTimeBudgetSeconds * 1000.0);
    std::printf("largest rise of the peak resident set in a run: %lld KiB  %s (extended %d)\n",
                static_cast<long long>(resident.residentRise / 1024), resident.file.c_str(),
                resident.extended);
    std::printf(
        "peak resident set of the process (the crafted inputs' generator included): "
        "%ld KiB\n",
        usage.ru_maxrss);
    const bool all = std::all_of(runs.begin(), runs.end(), withinBudget);
    std::printf("%s\n", all ? "every run within the budgets" : "SOME RUN BROKE A BUDGET");
    return all ? 0 : 1;
}
