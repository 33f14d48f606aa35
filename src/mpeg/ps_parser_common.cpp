#include "mpeg/ps_parser_common.h"

#include <algorithm>
#include <numeric>

#include "codecs/audio_headers.h"
#include "mpeg/ps_packet.h"

namespace mediainspect {

namespace {

template <typename Match>
bool listHolds(const StreamList* list, Match match) {
    for (const StreamListNode* node = list != nullptr ? list->head() : nullptr; node != nullptr;
         node = node->next) {
        if (node->description != nullptr && match(*node->description)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool listHoldsStream(const StreamList* list, uint32_t kind, uint32_t streamId) {
    return listHolds(list, [kind, streamId](const StreamDescription& d) {
        return d.kind == kind && d.streamId == streamId;
    });
}

bool listHoldsStreamId(const StreamList* list, uint32_t streamId) {
    return listHolds(list,
                     [streamId](const StreamDescription& d) { return d.streamId == streamId; });
}

bool listHoldsKind(const StreamList* list, uint32_t kind) {
    return listHolds(list, [kind](const StreamDescription& d) { return d.kind == kind; });
}

uint32_t findWord(const uint8_t* data, uint32_t from, uint32_t end, uint32_t code) {
    if (from >= end) {
        return end;
    }
    const uint8_t* cursor = data + from;
    uint32_t remaining = end - from;
    if (!findMaskedWord(cursor, remaining, code, 0xFFFFFFFF)) {
        return end;
    }
    return static_cast<uint32_t>(cursor - data);
}

int64_t framePeriodTicks(double frameRate, int64_t unknownPeriod) {
    if (frameRate == 0.0) {
        return unknownPeriod;
    }
    return static_cast<int64_t>(90000.0 / frameRate);
}

int64_t firstPictureTime(int64_t pts, const uint8_t* payload, uint32_t length,
                         int64_t framePeriod) {
    bool closedGop = false;
    const bool gopFound = findGopFlags(payload, length, &closedGop, nullptr);
    uint32_t temporalReference = 0;
    if (!gopFound || closedGop) {
        if (!findTemporalReference(payload, length, temporalReference)) {
            temporalReference = 0;
        }
    }
    return pts - static_cast<int64_t>(temporalReference) * framePeriod;
}

void scaleAspectToDisplaySize(int32_t tableX, int32_t tableY, int32_t width, int32_t height,
                              int32_t displayWidth, int32_t displayHeight, int32_t& x, int32_t& y) {
    if (displayWidth == width && displayHeight == height) {
        return;
    }
    const int64_t a = int64_t{height} * tableY * displayWidth;
    const int64_t b = int64_t{displayHeight} * tableX * width;
    const int64_t e = std::gcd(a, b);
    if (e != 0) {
        x = static_cast<int32_t>(int64_t{tableX} * displayHeight * width / e);
        y = static_cast<int32_t>(int64_t{tableY} * height * displayWidth / e);
    }
}

bool StartTimes::earliest(int64_t& time) const {
    if (haveVideoTime && haveAudioTime) {
        time = std::min(videoMinimum, audioMinimum);
    } else if (haveVideoTime) {
        time = videoMinimum;
    } else if (haveAudioTime) {
        time = audioMinimum;
    } else {
        return false;
    }
    return true;
}

StreamDescription* newAudioDescription(uint32_t streamId, uint32_t codec,
                                       const AudioFormatInfo& format,
                                       const AudioCodecInfo& details) {
    StreamDescription* d = StreamList::newDescription();
    if (d == nullptr) {
        return nullptr;
    }
    d->kind = kStreamAudio;
    d->streamId = streamId;
    d->codec = codec;
    AudioDescription& a = d->audio;
    a.channels = format.channels;
    a.sampleRate = format.sampleRate;
    a.bytesPerSecond = format.bytesPerSecond;
    a.blockAlign = format.blockAlign;
    a.bitsPerSample = format.bitsPerSample;
    a.detail0 = details.detail0;
    a.detail1 = details.detail1;
    a.detail2 = details.detail2;
    a.detail3 = details.detail3;
    a.detail4 = details.detail4;
    return d;
}

StreamDescription* buildMpegAudioDescription(uint8_t streamId, const uint8_t* header) {
    AudioFormatInfo format{};
    AudioCodecInfo codec{};
    if (!parseMpegAudioHeader(header, &format, &codec)) {
        return nullptr;
    }
    return newAudioDescription(streamId, kCodecMpegAudio, format, codec);
}

}  // namespace mediainspect
