// The 130-byte transport demultiplexer over arbitrary bytes: an analysis run
// without a list and the channel queries; a run with the default channels
// selected and one with channel ids taken from the input, each with a list;
// the input fed in two pieces (packets from its first byte on, a partial
// packet carried between the calls); the alignment search on an exact copy.
// Every time of the summary must be 100-ns units or -1.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "mpeg/transport130_demuxer.h"
#include "source/stream_parser.h"
#include "support/memory_source.h"

using namespace mediainspect;

namespace {

void checkSummary(const Transport130Demuxer& demuxer) {
    TimingSummary summary{};
    demuxer.timeSummary(summary);
    for (const int64_t time : {summary.startTime, summary.firstVideoTime, summary.firstAudioTime,
                               summary.videoEnd, summary.audioEnd}) {
        fuzz::require(time >= -1);
    }
    if (summary.firstVideoTime >= 0) {
        fuzz::require(summary.startTime >= 0 && summary.startTime <= summary.firstVideoTime);
        fuzz::require(summary.videoEnd >= summary.firstVideoTime);
    }
    if (summary.firstAudioTime >= 0) {
        fuzz::require(summary.startTime >= 0 && summary.startTime <= summary.firstAudioTime);
        fuzz::require(summary.audioEnd >= summary.firstAudioTime);
    }
    fuzz::require(summary.videoFramePeriod >= -1 && summary.audioFramePeriod >= -1);
}

void checkQueries(const Transport130Demuxer& demuxer) {
    const int32_t count = demuxer.channelCount();
    fuzz::require(count >= 0 && count <= Transport130Demuxer::kMaxChannels);
    const int32_t videos = demuxer.videoChannelCount();
    const int32_t audios = demuxer.audioChannelCount();
    fuzz::require(videos >= 0 && audios >= 0 && videos + audios == count);
    for (int32_t n = 0; n <= videos + 1; ++n) {
        const int32_t id = demuxer.videoChannelAt(n);
        fuzz::require((n >= 1 && n <= videos) || id == 0);
    }
    for (int32_t n = 0; n <= audios + 1; ++n) {
        const int32_t id = demuxer.audioChannelAt(n);
        fuzz::require((n >= 1 && n <= audios) || id == 0);
    }
    int32_t tableCount = -1;
    int32_t videoIndex = -2;
    int32_t audioIndex = -2;
    demuxer.channelIndexes(tableCount, videoIndex, audioIndex);
    fuzz::require(tableCount == count);
    fuzz::require(videoIndex >= -1 && videoIndex < count);
    fuzz::require(audioIndex >= -1 && audioIndex < count);
    const int32_t regions = demuxer.ratingRegionCount();
    fuzz::require(regions >= 0 && regions <= kMaxRatingRegions);
    for (int32_t r = 0; r <= regions + 1; ++r) {
        fuzz::require((demuxer.ratingDimensionCount(r) >= 0) == (r >= 1 && r <= regions));
        for (int32_t d = 0; d <= kRatingDimensions + 1; ++d) {
            const int32_t value = demuxer.ratingValue(r, d);
            fuzz::require(value >= -1 && value <= 15);
        }
    }
    checkSummary(demuxer);
}

void selectedRun(const std::vector<uint8_t>& bytes, int32_t videoId, int32_t audioId) {
    test::MemorySource source(bytes);
    Transport130Demuxer demuxer;
    demuxer.selectVideoChannel(videoId);
    demuxer.selectAudioChannel(audioId);
    StreamList list;
    const int32_t result = demuxer.enumerateStreams(source, &list, 0);
    fuzz::require(result == 0 || result == 1);
    fuzz::require(list.count() >= 0 && list.count() <= 2);
    for (int32_t i = 0; i < list.count(); ++i) {
        const StreamDescription* d = list.at(i);
        fuzz::require(d != nullptr);
        if (d->kind == kStreamVideo) {
            fuzz::require(d->codec == kCodecMpeg2Video && videoId > 0);
            fuzz::require(static_cast<int32_t>(d->streamId) == videoId);
            fuzz::require(d->video.sequenceConfigLength >= 0 &&
                          d->video.sequenceConfigLength <=
                              static_cast<int32_t>(kSequenceConfigBytes));
        } else {
            fuzz::require(d->codec == kCodecMpegAudio || d->codec == kCodecAc3);
            fuzz::require(audioId > 0 && static_cast<int32_t>(d->streamId) == audioId);
        }
    }
    checkQueries(demuxer);
    demuxer.reset();
    checkSummary(demuxer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);

    int32_t defaultVideo = -1;
    int32_t defaultAudio = -1;
    {
        test::MemorySource source(bytes);
        Transport130Demuxer demuxer;
        const int32_t result = demuxer.enumerateStreams(source, nullptr, 0);
        fuzz::require(result == 0 || result == 1);
        checkQueries(demuxer);
        defaultVideo = demuxer.defaultVideoChannel();
        defaultAudio = demuxer.defaultAudioChannel();
    }
    selectedRun(bytes, defaultVideo, defaultAudio);
    if (size >= 4) {
        // Channel ids from the first four bytes (12 bits each); 0 selects none.
        selectedRun(bytes, ((data[0] & 0x0F) << 8) | data[1], ((data[2] & 0x0F) << 8) | data[3]);
    }

    {
        // Two pieces, the split taken from the input.
        const size_t split = size == 0 ? 0 : (size_t{data[0]} * 131) % (size + 1);
        const fuzz::ExactCopy first(data, split);
        const fuzz::ExactCopy second(data + split, size - split);
        Transport130Demuxer demuxer;
        demuxer.setIgnoreTimestamps(size % 2 == 1);
        uint32_t consumed = 0;
        fuzz::require(demuxer.feed(first.data(), first.size(), &consumed));
        fuzz::require(consumed == first.size());
        fuzz::require(demuxer.feed(second.data(), second.size(), &consumed));
        fuzz::require(consumed == second.size());
        checkQueries(demuxer);
    }

    const fuzz::ExactCopy copy(data, size);
    const int64_t alignment = Transport130Demuxer::findAlignment(copy.data(), copy.size());
    fuzz::require(alignment >= -1 && (alignment < 0 || static_cast<size_t>(alignment) < size));
    return 0;
}
