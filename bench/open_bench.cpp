// IMediaInspector::Open through the COM object (DllGetClassObject, the class
// factory, CreateInstance) over one corpus file of each kind: files per
// second and file bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "bench_corpus.h"
#include "mediainspect/media_inspector.h"
#include "platform/path_conversion.h"

using namespace mediainspect;

namespace {

struct OpenCase {
    const char* name;
    const char* file;
};

const OpenCase kOpenCases[] = {
    {"Mpeg1ProgramStream", "mpeg1_ps_cif_mp2.mpg"},
    {"VideoCd", "vcd_pal.mpg"},
    {"VideoCdCdxa", "vcd_pal_cdxa.dat"},
    {"SuperVideoCd", "svcd_pal.mpg"},
    {"Mpeg2ProgramStream", "mpeg2_ps_sd_tff.mpg"},
    {"Mpeg4ProgramStream", "mpeg4_ps_cif.mpg"},
    {"DvdVideoAc3", "dvd_pal_ac3.vob"},
    {"DvdVideoLpcm", "dvd_pal_lpcm.vob"},
    {"TransportStream", "mpeg2_cif.ts"},
    {"TransportStream192", "mpeg2_cif.m2ts"},
    {"Mp4", "h264_cif.mp4"},
    {"Mpeg1Elementary", "mpeg1_cif_25.m1v"},
    {"Mpeg2Elementary", "mpeg2_sd_25_tff.m2v"},
    {"Mpeg4Elementary", "mpeg4_cif.m4v"},
    {"H264Elementary", "h264_cif_high.h264"},
    {"Ac3", "ac3_48k_51.ac3"},
};

void openFile(benchmark::State& state, const std::string& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    PathString path;
    if (error || !narrowToPath(file, path)) {
        state.SkipWithError(("corpus file missing: " + file).c_str());
        return;
    }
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
    for (auto _ : state) {
        if (inspector->Open(path.c_str(), &type) != S_OK) {
            state.SkipWithError("Open failed");
            break;
        }
        benchmark::DoNotOptimize(type);
    }
    inspector->Release();
    state.counters["type"] = type;
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

}  // namespace

int main(int argc, char** argv) {
    for (const OpenCase& c : kOpenCases) {
        const std::string file = bench::corpusPath(c.file);
        benchmark::RegisterBenchmark((std::string("Open/") + c.name).c_str(),
                                     [file](benchmark::State& state) { openFile(state, file); })
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
