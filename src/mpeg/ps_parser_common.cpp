#include "mpeg/ps_parser_common.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "codecs/audio_headers.h"
#include "common/start_code.h"
#include "mpeg/ps_packet.h"
#include "mpeg/stream_ids.h"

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

uint32_t gatherStreamBytes(const uint8_t* buffer, uint32_t length, uint32_t from,
                           const StreamSelector& stream, uint8_t* out, uint32_t capacity) {
    // The walk ends after this many bytes, packets, or bytes that start no
    // header (a well-formed stream has none beyond the sector headers of
    // CD-XA): the next frame header of a stream lies within a few packs of
    // the packet before it, and damaged data is not searched far.
    constexpr uint32_t kWalkBytes = 256 * 1024;
    constexpr uint32_t kWalkPackets = 64;
    constexpr uint32_t kWalkStrayBytes = 1024;
    constexpr uint32_t kMpeg1PackHeaderBytes = 12;
    constexpr uint8_t kProgramEndCode = 0xB9;
    if (buffer == nullptr || out == nullptr || from >= length) {
        return 0;
    }
    const uint32_t end = length - from > kWalkBytes ? from + kWalkBytes : length;
    uint32_t copied = 0;
    uint32_t pos = from;
    uint32_t packets = 0;
    uint32_t stray = 0;
    while (copied < capacity && pos < end && end - pos >= 6 && packets < kWalkPackets &&
           stray < kWalkStrayBytes) {
        const uint8_t* p = buffer + pos;
        const uint32_t remaining = length - pos;
        if (!hasStartCodePrefix(p)) {
            ++pos;
            ++stray;
            continue;
        }
        ++packets;
        const uint8_t code = p[3];
        if (code == kPackStartCode) {
            if ((p[4] >> 6) == 1) {  // ISO/IEC 13818-1 pack header
                if (!wholeMpeg2PackHeader(p, remaining)) {
                    break;
                }
                pos += mpeg2PackHeaderLength(p);
            } else {
                pos += kMpeg1PackHeaderBytes;
            }
        } else if (code == kSystemHeaderStartCode) {
            const uint32_t result = checkSystemHeader(p, remaining);
            if (result == kPsIncomplete) {
                break;
            }
            pos += result;
        } else if (code == kProgramEndCode) {
            break;
        } else if (isPesStreamId(code)) {
            PesHeaderInfo info{};
            const uint32_t result = stream.mpeg2Pes ? parseMpeg2PesHeader(p, remaining, info)
                                                    : parseMpeg1PesHeader(p, remaining, info);
            if (result == kPsIncomplete) {
                break;
            }
            if (result <= kPsInvalidHeader) {
                ++pos;
                ++stray;
                continue;
            }
            uint32_t payload = std::min(info.payloadOffset, result);
            bool take = code == stream.streamId;
            if (take && stream.substream >= 0) {
                take = payload < result && p[payload] == static_cast<uint8_t>(stream.substream);
                payload = std::min(payload + stream.substreamHeader, result);
            }
            if (take) {
                const uint32_t n = std::min(result - payload, capacity - copied);
                std::memcpy(out + copied, p + payload, n);
                copied += n;
            }
            pos += result;
        } else {
            ++pos;
            ++stray;
        }
    }
    return copied;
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
