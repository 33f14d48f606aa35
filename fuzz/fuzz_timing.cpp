// Duration measurement over arbitrary bytes: the program-stream timing for
// every program-stream container type, its forward and backward scans with
// every layout (MPEG-1 or MPEG-2 packs, the CD-XA sector form at the offset
// the probe finds, MPEG-4 video) and the multiplex-rate sampler, all over a
// MemorySource; and the MP4 timing over the box tree built from the input,
// with and without the video and audio tracks described.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "mediainspect/container_type.h"
#include "mp4/box.h"
#include "source/container_detection.h"
#include "source/mp4_timing.h"
#include "source/timing_measurement.h"
#include "support/memory_source.h"

using namespace mediainspect;

namespace {

void checkMp4(const TimingSummary& t) {
    // Start and first times are 0; the ends are track durations.
    fuzz::require(t.startTime == 0);
    fuzz::require(t.videoEnd >= 0 && t.audioEnd >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    for (uint32_t type = kContainerMpeg1Ps; type <= kContainerDvdRecording; ++type) {
        test::MemorySource source(bytes);
        TimingSummary timing{};
        (void)measureProgramStreamTiming(source, static_cast<ContainerType>(type), timing);
    }
    uint64_t cdxaOffset = 0;
    {
        test::MemorySource source(bytes);
        const CdxaOffset cdxa = cdxaDataOffset(source);
        if (cdxa.found) {
            cdxaOffset = cdxa.offset;
        }
    }
    for (int layoutCase = 0; layoutCase < 4; ++layoutCase) {
        ProgramStreamLayout layout;
        layout.isMpeg1 = layoutCase == 0 || layoutCase == 1;
        layout.cdxa = layoutCase == 1;
        layout.cdxaOffset = layout.cdxa ? cdxaOffset : 0;
        layout.isMpeg4 = layoutCase == 3;
        test::MemorySource source(bytes);
        FirstTimes first;
        if (scanFirstTimes(source, layout, first)) {
            test::MemorySource tail(bytes);
            LastTimes last;
            (void)scanLastTimes(tail, layout, first, last);
        }
        test::MemorySource rateSource(bytes);
        double rate = 0;
        if (sampleByteRate(rateSource, layout.isMpeg1, rate)) {
            fuzz::require(rate > 0);
        }
    }
    test::MemorySource source(bytes);
    const BoxTree tree = loadBoxTree(source);
    if (tree != nullptr) {
        for (int withCase = 0; withCase < 4; ++withCase) {
            TimingSummary timing{};
            if (measureMp4Timing(tree.get(), (withCase & 1) != 0, (withCase & 2) != 0, timing)) {
                checkMp4(timing);
            }
        }
    }
    return 0;
}
