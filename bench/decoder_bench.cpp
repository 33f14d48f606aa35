// The hot routines under Open: container detection over a 512 KiB buffer,
// the MPEG video sequence header, the H.264 sequence parameter set and
// access-unit scan, the audio frame-header decoders and the BitRing.  Inputs
// come from the media corpus; a benchmark whose file is missing is skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "codecs/audio_headers.h"
#include "codecs/h264_access_unit.h"
#include "codecs/h264_parameter_sets.h"
#include "codecs/mpeg_video_headers.h"
#include "source/bit_ring.h"
#include "source/container_detection.h"
#include "support/memory_source.h"

using namespace mediainspect;

namespace {

constexpr size_t kDetectionBytes = 512 * 1024;

// ---------------------------------------------------------------------------
// Detection.

void detect(benchmark::State& state, const char* file) {
    std::vector<uint8_t> bytes = bench::readCorpusFile(file, kDetectionBytes);
    if (bytes.empty()) {
        state.SkipWithError("corpus file missing");
        return;
    }
    const auto size = static_cast<int64_t>(bytes.size());
    test::MemorySource source(std::move(bytes));
    ContainerType type = 0;
    for (auto _ : state) {
        source.seekTo(0);
        type = detectContainer(&source, 0);
        benchmark::DoNotOptimize(type);
    }
    state.counters["type"] = type;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK_CAPTURE(detect, Mpeg1ProgramStream, "mpeg1_ps_cif_mp2.mpg");
BENCHMARK_CAPTURE(detect, VideoCdCdxa, "vcd_pal_cdxa.dat");
BENCHMARK_CAPTURE(detect, Mpeg2ProgramStream, "mpeg2_ps_sd_tff.mpg");
BENCHMARK_CAPTURE(detect, DvdVideo, "dvd_pal_ac3.vob");
BENCHMARK_CAPTURE(detect, TransportStream, "mpeg2_cif.ts");
BENCHMARK_CAPTURE(detect, Mp4, "h264_cif.mp4");
BENCHMARK_CAPTURE(detect, Mpeg2Elementary, "mpeg2_sd_25_tff.m2v");
// Nothing matches: every probe runs to its end.
BENCHMARK_CAPTURE(detect, Ac3NoContainer, "ac3_48k_51.ac3");

// ---------------------------------------------------------------------------
// Video headers.

void sequenceHeader(benchmark::State& state, const char* file) {
    const std::vector<uint8_t> bytes = bench::readCorpusFile(file, 65536);
    const size_t at = bench::findBytes(bytes, std::string_view("\x00\x00\x01\xB3", 4));
    if (at == SIZE_MAX) {
        state.SkipWithError("no sequence header");
        return;
    }
    const auto available = static_cast<uint32_t>(bytes.size() - at);
    VideoSequenceInfo info{};
    for (auto _ : state) {
        info = VideoSequenceInfo{};
        benchmark::DoNotOptimize(parseSequenceHeader(bytes.data() + at, available, info));
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK_CAPTURE(sequenceHeader, Mpeg1, "mpeg1_cif_25.m1v");
BENCHMARK_CAPTURE(sequenceHeader, Mpeg2QuantMatrices, "mpeg2_sd_25_qmatrix.m2v");

// The first NAL unit of type `nalType`, from its header byte to the next
// start code.
std::vector<uint8_t> firstNalUnit(const std::vector<uint8_t>& bytes, uint8_t nalType) {
    for (size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 &&
            (bytes[i + 3] & 0x1F) == nalType) {
            size_t end = i + 3;
            while (end + 2 < bytes.size() &&
                   !(bytes[end] == 0 && bytes[end + 1] == 0 && bytes[end + 2] <= 1)) {
                ++end;
            }
            return {bytes.begin() + static_cast<std::ptrdiff_t>(i + 3),
                    bytes.begin() + static_cast<std::ptrdiff_t>(end)};
        }
    }
    return {};
}

void sequenceParameterSet(benchmark::State& state, const char* file) {
    const std::vector<uint8_t> nal = firstNalUnit(bench::readCorpusFile(file, 65536), 7);
    if (nal.empty()) {
        state.SkipWithError("no sequence parameter set");
        return;
    }
    auto sps = std::make_unique<SequenceParameterSet>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            parseSequenceParameterSet(*sps, nal.data(), static_cast<uint32_t>(nal.size())));
    }
    state.counters["bytes"] = static_cast<double>(nal.size());
}
BENCHMARK_CAPTURE(sequenceParameterSet, High, "h264_cif_high.h264");
BENCHMARK_CAPTURE(sequenceParameterSet, ScalingMatrices, "h264_cif_cqm_jvt.h264");
BENCHMARK_CAPTURE(sequenceParameterSet, Baseline, "h264_cif_baseline.h264");

void accessUnitScan(benchmark::State& state, const char* file) {
    const std::vector<uint8_t> bytes = bench::readCorpusFile(file, 65536);
    if (bytes.empty()) {
        state.SkipWithError("corpus file missing");
        return;
    }
    auto scan = std::make_unique<AccessUnitScan>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            scanAccessUnit(bytes.data(), static_cast<uint32_t>(bytes.size()), scan.get()));
    }
}
BENCHMARK_CAPTURE(accessUnitScan, High, "h264_cif_high.h264");
BENCHMARK_CAPTURE(accessUnitScan, Mbaff, "h264_sd_mbaff_tff.h264");

// ---------------------------------------------------------------------------
// Audio frame headers, each at the first sync word of its corpus file.

std::vector<uint8_t> headerAt(const char* file, std::string_view sync, size_t skipBefore = 0) {
    const std::vector<uint8_t> bytes = bench::readCorpusFile(file, 65536);
    const size_t at = bench::findBytes(bytes, sync);
    if (at == SIZE_MAX || at < skipBefore || at - skipBefore + 16 > bytes.size()) {
        return {};
    }
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at - skipBefore),
            bytes.begin() + static_cast<std::ptrdiff_t>(at - skipBefore + 16)};
}

void mpegAudioHeader(benchmark::State& state) {
    const std::vector<uint8_t> header = bench::readCorpusFile("mp2_48k_stereo.mp2", 16);
    if (header.size() < 16 || !isValidMpegAudioHeader(header.data())) {
        state.SkipWithError("no MPEG audio header at the start of the file");
        return;
    }
    AudioFormatInfo format{};
    AudioCodecInfo codec{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseMpegAudioHeader(header.data(), &format, &codec));
    }
}
BENCHMARK(mpegAudioHeader);

void ac3Header(benchmark::State& state) {
    const std::vector<uint8_t> header = headerAt("ac3_48k_51.ac3", std::string_view("\x0B\x77"));
    if (header.empty()) {
        state.SkipWithError("no AC-3 sync word");
        return;
    }
    AudioFormatInfo format{};
    AudioCodecInfo codec{};
    int32_t frameWords = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseAc3Header(header.data(), &format, &codec, &frameWords));
    }
}
BENCHMARK(ac3Header);

void dtsHeader(benchmark::State& state) {
    const std::vector<uint8_t> header =
        headerAt("dts_48k_51.dts", std::string_view("\x7F\xFE\x80\x01", 4));
    if (header.empty()) {
        state.SkipWithError("no DTS sync word");
        return;
    }
    AudioFormatInfo format{};
    int32_t reversed = 0;
    int64_t duration = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseDtsHeader(header.data(), &format, &reversed, &duration));
    }
}
BENCHMARK(dtsHeader);

void trueHdMajorSync(benchmark::State& state) {
    const std::vector<uint8_t> header =
        headerAt("truehd_48k_stereo.thd", std::string_view("\xF8\x72\x6F\xBA", 4));
    if (header.empty()) {
        state.SkipWithError("no TrueHD major sync");
        return;
    }
    AudioFormatInfo format{};
    AudioCodecInfo codec{};
    int32_t accessUnitBytes = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            parseTrueHdMajorSync(header.data(), &format, &codec, &accessUnitBytes));
    }
}
BENCHMARK(trueHdMajorSync);

void lpcmHeader(benchmark::State& state) {
    // DVD LPCM: substream 0xA0, 2 frames, first access unit 1, then the
    // emphasis/quantisation/sampling byte (16 bit, 48 kHz, 2 channels).
    const uint8_t header[kLpcmHeaderBytes] = {0xA0, 0x02, 0x00, 0x01, 0x00, 0x01};
    AudioFormatInfo format{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseLpcmHeader(header, &format));
    }
}
BENCHMARK(lpcmHeader);

// ---------------------------------------------------------------------------
// BitRing.

constexpr int32_t kRingCapacity = 65536;
constexpr int32_t kRingBlock = 16384;

void bitRingPutTakeBytes(benchmark::State& state) {
    BitRing ring(kRingCapacity);
    std::vector<uint8_t> in(kRingBlock, 0x5A);
    std::vector<uint8_t> out(kRingBlock);
    for (auto _ : state) {
        ring.putBytes(in.data(), kRingBlock);
        if (ring.takeBytes(out.data(), kRingBlock) != kRingBlock) {
            state.SkipWithError("the ring did not hold the block");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRingBlock);
}
BENCHMARK(bitRingPutTakeBytes);

void bitRingGetBits(benchmark::State& state) {
    BitRing ring(kRingCapacity);
    std::vector<uint8_t> in(kRingBlock, 0xA5);
    for (auto _ : state) {
        ring.putBytes(in.data(), kRingBlock);
        uint32_t sum = 0;
        for (int32_t i = 0; i < kRingBlock * 8 / 5; ++i) {
            sum += ring.getBits(5);
        }
        benchmark::DoNotOptimize(sum);
        ring.reset();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRingBlock);
}
BENCHMARK(bitRingGetBits);

void bitRingExpGolomb(benchmark::State& state) {
    BitRing ring(kRingCapacity);
    constexpr int32_t kCodes = 4096;
    for (auto _ : state) {
        state.PauseTiming();
        ring.reset();
        // ue(v) of 0..63: 2*bits(v+1)-1 bits each.
        for (int32_t i = 0; i < kCodes; ++i) {
            const auto value = static_cast<uint32_t>(i % 64) + 1;
            const int32_t bits = 32 - __builtin_clz(value);
            ring.putBits(0, bits - 1);
            ring.putBits(value, bits);
        }
        ring.putBits(0, 7);
        state.ResumeTiming();
        int64_t sum = 0;
        for (int32_t i = 0; i < kCodes; ++i) {
            sum += ring.getUe();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCodes);
}
BENCHMARK(bitRingExpGolomb);

void bitRingSkipToStartCode(benchmark::State& state) {
    BitRing ring(kRingCapacity);
    std::vector<uint8_t> in(kRingBlock, 0x47);
    in[kRingBlock - 4] = 0;
    in[kRingBlock - 3] = 0;
    in[kRingBlock - 2] = 1;
    in[kRingBlock - 1] = 0xB3;
    for (auto _ : state) {
        ring.putBytes(in.data(), kRingBlock);
        benchmark::DoNotOptimize(ring.skipToStartCode());
        ring.reset();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRingBlock);
}
BENCHMARK(bitRingSkipToStartCode);

}  // namespace

BENCHMARK_MAIN();
