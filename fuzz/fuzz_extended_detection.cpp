// Detection with the extended detection switched on, with every detection
// hint the host can set, then for a bare elementary stream what Open and the
// timing operations do with it: the describer of its kind and its duration
// measurement, over an in-memory source.  The H.264 probe also runs over an
// exact-size copy of the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "mediainspect/container_type.h"
#include "source/container_detection.h"
#include "source/elementary_stream_describers.h"
#include "source/stream_parser.h"
#include "support/memory_source.h"

using namespace mediainspect;

namespace {

void describeAndTime(const std::vector<uint8_t>& bytes, ContainerType type) {
    {
        test::MemorySource source(bytes);
        StreamList list;
        const bool described = isAudioElementaryStreamType(type)
                                   ? describeAudioElementaryStream(source, type, list)
                                   : describeVideoElementaryStream(source, type, list);
        fuzz::require(!described || list.count() >= 1);
        for (int32_t i = 0; i < list.count(); ++i) {
            const StreamDescription* d = list.at(i);
            fuzz::require(d != nullptr);
            fuzz::require(d->video.sequenceConfigLength >= 0 &&
                          d->video.sequenceConfigLength <= 25600);
        }
    }
    test::MemorySource source(bytes);
    TimingSummary timing{};
    bool estimated = false;
    const bool timed = isAudioElementaryStreamType(type)
                           ? measureAudioElementaryStreamTiming(source, type, timing, estimated)
                           : measureVideoElementaryStreamTiming(source, type, timing, estimated);
    if (timed) {
        fuzz::require(timing.startTime >= -1);
        fuzz::require(timing.videoEnd >= 0 && timing.audioEnd >= 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    ContainerType found = kContainerUnknown;
    for (const uint32_t hint : {0U, 1U, 8U, 12U, 13U, 14U, 0xFFFFFFFFU}) {
        test::MemorySource plain(bytes);
        const ContainerType without = detectContainer(&plain, hint, false);
        fuzz::require(without <= kContainerTransport130);
        test::MemorySource source(bytes);
        const ContainerType type = detectContainer(&source, hint, true);
        fuzz::require(
            (type <= kContainerAacAdts || type == kContainerHevcVideo || type == kContainerEac3) &&
            type != 14);
        // The extended tests only add answers where the plain ones found
        // nothing.
        fuzz::require(type == without || without == kContainerUnknown);
        if (isElementaryStreamType(type)) {
            found = type;
        }
    }
    {
        const fuzz::ExactCopy copy(data, size);
        const ContainerType h264 =
            probeH264ElementaryStream(copy.data(), static_cast<uint32_t>(copy.size()));
        fuzz::require(h264 == kContainerUnknown || h264 == kContainerH264Video);
    }
    if (found != kContainerUnknown) {
        describeAndTime(bytes, found);
    }
    // Every describer on every input: they must not rely on the probe.
    for (const ContainerType type :
         {kContainerMpeg2Video, kContainerMpeg4Video, kContainerH264Video, kContainerHevcVideo}) {
        describeAndTime(bytes, type);
    }
    return 0;
}
