// The program-stream push demultiplexers over arbitrary bytes, fed in
// pieces whose sizes come from the input: after every few pieces the
// buffered data of the first video and audio stream is taken into an
// exact-size buffer and its access units walked; at the end every stream
// index is taken (a small and a large buffer), the demultiplexer finished,
// reset and fed the whole input at once.  The first input bytes choose the
// variant, the ring capacity, MPEG-4 mode and the stream selection.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "mpeg/ps_push_demuxer.h"

using namespace mediainspect;

namespace {

constexpr size_t kControlBytes = 4;

void walk(PsPushDemuxer& demuxer, int32_t taken) {
    AccessUnit unit;
    int32_t units = 0;
    while (demuxer.nextAccessUnit(unit) && units < 100000) {
        fuzz::require(unit.unitType != kUnitNone);
        fuzz::require(unit.position >= 0 && unit.position <= taken);
        fuzz::require(unit.pts >= -1);
        fuzz::require(unit.frameBytes >= 0 && unit.frameDuration >= 0);
        ++units;
    }
    fuzz::require(units < 100000);
}

void takeAndWalk(PsPushDemuxer& demuxer, bool video, int32_t index, int32_t capacity) {
    const std::unique_ptr<uint8_t[]> destination(new uint8_t[capacity == 0 ? 1 : capacity]);
    const int32_t taken = video ? demuxer.takeVideoData(index, destination.get(), capacity)
                                : demuxer.takeAudioData(index, destination.get(), capacity);
    fuzz::require(taken >= 0);
    walk(demuxer, taken);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kControlBytes) {
        return 0;
    }
    const uint8_t control = data[0];
    const uint8_t pieceSeed = data[1];
    const uint8_t videoChoice = data[2];
    const uint8_t audioChoice = data[3];
    const uint8_t* stream = data + kControlBytes;
    const size_t length = size - kControlBytes;

    // Small rings reach the overflow paths; the default is what the timing
    // uses.
    static constexpr int32_t kCapacities[4] = {PsPushDemuxer::kDefaultCapacity, 4096, 65536, 188};
    const int32_t capacity = kCapacities[(control >> 1) & 3];
    std::unique_ptr<PsPushDemuxer> demuxer;
    if ((control & 1) != 0) {
        demuxer = std::make_unique<Mpeg1PsPushDemuxer>(capacity);
    } else {
        demuxer = std::make_unique<Mpeg2PsPushDemuxer>(capacity);
    }
    demuxer->setMpeg4Mode((control & 0x08) != 0);
    if ((control & 0x10) != 0) {
        demuxer->setRemapEnabled(true);
        demuxer->setSelectedVideo(0xE0 + (videoChoice & 0x0F));
        demuxer->setSelectedAudio((audioChoice & 0x80) != 0 ? 0xBD : 0xC0 + (audioChoice & 0x1F),
                                  0x80 + (audioChoice & 0x27));
    }
    demuxer->reset();

    // Pieces of 1 to 4096 bytes, the size pattern from the seed byte; take
    // after every fourth piece.
    size_t pos = 0;
    uint32_t step = pieceSeed;
    int32_t pieces = 0;
    while (pos < length) {
        step = step * 1103515245U + 12345U;
        const size_t piece = std::min<size_t>(length - pos, 1 + ((step >> 8) % 4096));
        const fuzz::ExactCopy copy(stream + pos, piece);
        demuxer->feed(copy.data(), static_cast<int32_t>(piece));
        pos += piece;
        if (++pieces % 4 == 0) {
            if (demuxer->currentVideoIndex() >= 0) {
                takeAndWalk(*demuxer, true, demuxer->currentVideoIndex(), 262144);
            }
            if (demuxer->currentAudioIndex() >= 0) {
                takeAndWalk(*demuxer, false, demuxer->currentAudioIndex(), 262144);
            }
        }
    }
    fuzz::require(demuxer->currentVideoIndex() >= -1 &&
                  demuxer->currentVideoIndex() < kVideoStreams);
    fuzz::require(demuxer->currentAudioIndex() >= -1 &&
                  demuxer->currentAudioIndex() < kAudioStreamSlots);
    for (int32_t index = -1; index <= kVideoStreams; ++index) {
        takeAndWalk(*demuxer, true, index, (index & 1) != 0 ? 16 : 262144);
    }
    for (int32_t index = -1; index <= kAudioStreamSlots; ++index) {
        takeAndWalk(*demuxer, false, index, (index & 1) != 0 ? 16 : 262144);
    }
    (void)demuxer->takeVideoData(0, nullptr, 0);
    demuxer->finish();
    demuxer->reset();
    {
        const fuzz::ExactCopy copy(stream, length);
        demuxer->feed(copy.data(), static_cast<int32_t>(length));
    }
    if (demuxer->currentVideoIndex() >= 0) {
        takeAndWalk(*demuxer, true, demuxer->currentVideoIndex(), 262144);
    }
    if (demuxer->currentAudioIndex() >= 0) {
        takeAndWalk(*demuxer, false, demuxer->currentAudioIndex(), 262144);
    }
    demuxer->finish();
    return 0;
}
