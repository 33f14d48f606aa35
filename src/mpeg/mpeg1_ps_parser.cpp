#include "mpeg/mpeg1_ps_parser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "codecs/audio_frame_sync.h"
#include "codecs/audio_headers.h"
#include "codecs/codec_headers.h"
#include "codecs/mpeg_video_headers.h"
#include "codecs/video_rate_aspect.h"
#include "common/start_code.h"
#include "mpeg/ps_packet.h"
#include "mpeg/ps_parser_common.h"
#include "mpeg/stream_ids.h"
#include "source/byte_source.h"

namespace mediainspect {

namespace {

// One work buffer of this size is read into repeatedly.
constexpr int kMaxChunks = 11;
// A chunk is scanned while at least this many bytes remain.
constexpr uint32_t kChunkTail = 140;
// The packet lister walks while more than this many bytes remain.
constexpr uint32_t kListTail = 16;
constexpr uint32_t kMpeg1PackHeaderBytes = 12;
constexpr uint32_t kSequenceHeaderCode = 0x000001B3;
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr uint32_t kSequenceExtensionId = 1;
constexpr uint32_t kSequenceExtensionBytes = 14;
// Frame rate assumed for the time correction before a video description
// exists.
constexpr double kDefaultFrameRate = 29.97;
constexpr int64_t kDefaultFramePeriod = 3003;  // 90 kHz ticks

// What a sequence extension after the sequence header adds.
struct Mpeg2Extension {
    bool present = false;
    int32_t progressive = 1;
    int32_t transfer11 = 0;
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
};

// Applies the sequence extension that directly follows the sequence header
// at `header` (ISO/IEC 13818-2, 6.2.2.3) to `info`; `present` stays false
// when there is none (MPEG-1 video).
Mpeg2Extension readMpeg2Extension(const uint8_t* header, uint32_t available,
                                  VideoSequenceInfo& info) {
    Mpeg2Extension result;
    const auto headerLength = static_cast<uint32_t>(std::max<int32_t>(info.headerLength, 0));
    if (headerLength >= available || available - headerLength < kSequenceExtensionBytes) {
        return result;
    }
    const uint8_t* extension = header + headerLength;
    const uint32_t extensionAvailable = available - headerLength;
    if (!isStartCode(extension, kExtensionStartCode) ||
        (extension[4] >> 4) != kSequenceExtensionId) {
        return result;
    }
    if (!applySequenceExtension(extension, extensionAvailable, info)) {
        return result;
    }
    result.present = true;
    result.displayWidth = info.width;
    result.displayHeight = info.height;
    readProgressiveSequence(extension, extensionAvailable, result.progressive);
    findDisplaySize(header, available, result.displayWidth, result.displayHeight);
    findTransfer11Flag(header, available, result.transfer11);
    return result;
}

// The video description of a sequence header (ISO/IEC 11172-2,
// 2.4.2.3) at `header`, with `available` bytes up to the end of the chunk.
StreamDescription* buildVideoDescription(uint8_t streamId, const uint8_t* header,
                                         uint32_t available) {
    auto info = std::unique_ptr<VideoSequenceInfo>(new (std::nothrow) VideoSequenceInfo{});
    if (info == nullptr || !parseSequenceHeader(header, available, *info)) {
        return nullptr;
    }
    // MPEG-2 video (ISO/IEC 13818-2) may be carried in an MPEG-1 system
    // stream: its sequence header is followed directly by a sequence
    // extension.
    const Mpeg2Extension mpeg2 = readMpeg2Extension(header, available, *info);
    StreamDescription* d = StreamList::newDescription();
    if (d == nullptr) {
        return nullptr;
    }
    int32_t aspectX = info->aspectX;
    int32_t aspectY = info->aspectY;
    if (mpeg2.present) {
        // A display aspect; square samples give the picture's own shape, and
        // a display size that shows part of the picture scales it.
        if (aspectX == 1 && aspectY == 1) {
            reduceAspect(aspectX, aspectY, info->width, info->height);
        }
        scaleAspectToDisplaySize(info->aspectX, info->aspectY, info->width, info->height,
                                 mpeg2.displayWidth, mpeg2.displayHeight, aspectX, aspectY);
    } else if (aspectY != 0 && static_cast<double>(aspectX) / static_cast<double>(aspectY) <=
                                   pelAspectThreshold()) {
        // A pair read as a pel aspect gives the display aspect with the
        // picture size; a display aspect is taken as it is.
        reduceAspect(aspectX, aspectY, info->width, info->height);
    }

    d->kind = kStreamVideo;
    d->streamId = streamId;
    d->codec = mpeg2.present ? kCodecMpeg2Video : kCodecMpeg1Video;
    VideoDescription& v = d->video;
    v.profile = mpeg2.present ? info->profile : 0;
    v.level = mpeg2.present ? info->level : 0;
    v.width = info->width;
    v.height = info->height;
    v.frameRate = info->frameRate;
    v.frameDuration = info->frameDuration;
    v.ticksPerFrame = info->ticksPerFrame;
    v.bitRate = info->bitRate;
    v.vbvBufferBytes = info->vbvBufferBytes;
    v.aspectX = aspectX;
    v.aspectY = aspectY;
    v.progressive = static_cast<uint8_t>(mpeg2.progressive != 0 ? 1 : 0);
    v.transfer11 = static_cast<uint8_t>(mpeg2.transfer11 != 0 ? 1 : 0);
    const auto headerLength = static_cast<size_t>(
        std::clamp<int32_t>(info->headerLength, 0, static_cast<int32_t>(kSequenceConfigBytes)));
    std::memcpy(v.sequenceConfig, info->headerBytes, headerLength);
    v.sequenceConfigLength = static_cast<int32_t>(headerLength);

    int32_t sequenceLength = 0;
    int32_t pictureLength = 0;
    if (extractCodecHeaders(header, available, v.sequenceConfig, sequenceLength, v.pictureConfig,
                            pictureLength, kStreamTypeMpeg2Video)) {
        v.sequenceConfigLength = sequenceLength;
        v.pictureConfigLength = pictureLength;
    }
    return d;
}

}  // namespace

// What one enumeration has learnt so far.
struct Mpeg1PsParser::Scan {
    StreamList* list = nullptr;
    bool videoSeen = false;
    bool audioSeen = false;
    double videoFrameRate = kDefaultFrameRate;
    StartTimes times;
    // The audio stream's bytes after a packet, for the frame header test;
    // without it (memory short) the test looks inside the packet only.
    std::unique_ptr<uint8_t[]> following;
};

Mpeg1PsParser::Mpeg1PsParser() = default;

Mpeg1PsParser::~Mpeg1PsParser() = default;

int32_t Mpeg1PsParser::enumerateStreams(ByteSource& source, StreamList* list,
                                        int32_t /*reserved*/) {
    if (list == nullptr) {
        return 0;
    }
    source_ = &source;
    std::unique_ptr<uint8_t[]> chunk;
    uint32_t length = readFirstChunk(source, head_, kChunkBytes, chunk);
    if (length == 0) {
        return 0;
    }

    Scan scan;
    scan.list = list;
    scan.following.reset(new (std::nothrow) uint8_t[kMpegAudioFollowingBytes]);
    for (int chunks = 1;; ++chunks) {
        scanChunk(scan, chunk.get(), std::min(length, kChunkBytes));
        if (chunks >= kMaxChunks) {
            break;
        }
        const bool videoDone = !scan.videoSeen || videoDescribed_;
        // Audio that starts late (after the video of the first chunks) is
        // waited for while video is described: the scan stops early only
        // once the audio is described too, or when no video is there.
        const bool audioDone = audioDescribed_ || (!scan.audioSeen && !videoDescribed_);
        if (videoDone && audioDone && (scan.videoSeen || scan.audioSeen)) {
            break;
        }
        length = source_->read(chunk.get(), kChunkBytes);
        if (length == 0) {
            // The end of the source ends the scan with what was found.
            break;
        }
    }

    if (!scan.times.earliest(startTime_)) {
        return startTimeValid_ ? 1 : 0;
    }
    startTimeValid_ = true;
    enumerated_ = true;
    return 1;
}

void Mpeg1PsParser::scanChunk(Scan& scan, const uint8_t* chunk, uint32_t length) {
    uint32_t pos = 0;
    while (length - pos >= kChunkTail) {
        const uint8_t* p = chunk + pos;
        const uint32_t remaining = length - pos;
        if (!hasStartCodePrefix(p)) {
            ++pos;
            continue;
        }
        const uint8_t code = p[3];
        if (code == kPackStartCode) {
            pos += kMpeg1PackHeaderBytes;
        } else if (code == kSystemHeaderStartCode) {
            const uint32_t result = checkSystemHeader(p, remaining);
            if (result == kPsIncomplete) {
                return;
            }
            pos += result;
        } else if (isPesStreamId(code)) {
            PesHeaderInfo info{};
            const uint32_t result = parseMpeg1PesHeader(p, remaining, info);
            if (result == kPsIncomplete) {
                return;
            }
            if (result == kPsInvalidHeader) {
                pos += kPsInvalidHeader;
                continue;
            }
            if (isMpegAudioStreamId(code)) {
                handleAudioPacket(scan, chunk, length, pos, info);
            } else if (isVideoStreamId(code)) {
                handleVideoPacket(scan, chunk, length, pos, info);
            }
            pos += result;
        } else {
            ++pos;
        }
    }
}

void Mpeg1PsParser::handleAudioPacket(Scan& scan, const uint8_t* chunk, uint32_t chunkLength,
                                      uint32_t packetPos, const PesHeaderInfo& info) {
    const uint8_t* packet = chunk + packetPos;
    scan.audioSeen = true;
    if (info.hasPts) {
        scan.times.noteAudio(static_cast<int64_t>(info.pts));
    }
    if (audioDescribed_) {
        return;
    }
    const uint8_t streamId = packet[3];
    if (listHoldsStream(scan.list, kStreamAudio, streamId)) {
        audioDescribed_ = true;
        return;
    }
    // The packet lies wholly inside the chunk; the header is looked for
    // inside the packet.  A sync word counts only as a frame header that the
    // next header follows at its frame length, in this packet or in the
    // stream's next packets of the chunk (or that the bytes at hand end
    // before): a packet begins in the middle of a frame, whose bytes may
    // look like a sync word.
    const uint32_t end = info.packetLength;
    const uint32_t from = std::min(info.payloadOffset, end);
    FollowingBytes following;
    if (scan.following != nullptr) {
        StreamSelector stream;
        stream.streamId = streamId;
        following.bytes = scan.following.get();
        following.length =
            gatherStreamBytes(chunk, chunkLength, packetPos + end, stream, scan.following.get(),
                              static_cast<uint32_t>(kMpegAudioFollowingBytes));
    }
    const auto sync = static_cast<uint32_t>(
        findMpegAudioFrame(packet, from, end, kMpegAudioHeaderBytes, following));
    if (sync >= end) {
        return;
    }
    StreamDescription* d = buildMpegAudioDescription(streamId, packet + sync);
    if (d != nullptr && scan.list->push(d)) {
        audioDescribed_ = true;
    }
}

void Mpeg1PsParser::handleVideoPacket(Scan& scan, const uint8_t* chunk, uint32_t chunkLength,
                                      uint32_t packetPos, const PesHeaderInfo& info) {
    scan.videoSeen = true;
    const uint8_t* packet = chunk + packetPos;
    const uint32_t end = info.packetLength;
    uint32_t from = std::min(info.payloadOffset, end);
    if (!videoDescribed_) {
        const uint32_t header = findWord(packet, from, end, kSequenceHeaderCode);
        if (header + 4 > end) {
            return;
        }
        from = header;
        const uint8_t streamId = packet[3];
        if (!listHoldsStream(scan.list, kStreamVideo, streamId)) {
            // The header is read up to the end of the chunk: it may run on
            // past the packet.
            StreamDescription* d =
                buildVideoDescription(streamId, packet + header, chunkLength - packetPos - header);
            if (d != nullptr) {
                const double frameRate = d->video.frameRate;
                if (scan.list->push(d)) {
                    videoDescribed_ = true;
                    scan.videoFrameRate = frameRate;
                }
            }
        }
    }

    if (!info.hasPts) {
        return;
    }
    const auto pts = static_cast<int64_t>(info.pts);
    if (scan.times.haveVideoTime) {
        scan.times.videoMinimum = std::min(scan.times.videoMinimum, pts);
        return;
    }
    const int64_t firstTime = firstPictureTime(
        pts, packet + from, end - from, framePeriodTicks(scan.videoFrameRate, kDefaultFramePeriod));
    firstVideoTime_ = firstTime;
    scan.times.videoMinimum = firstTime;
    scan.times.haveVideoTime = true;
}

uint32_t Mpeg1PsParser::listPackets(const uint8_t* buffer, uint32_t length, PesPacketList* list) {
    if (buffer == nullptr) {
        return 0;
    }
    uint32_t pos = 0;
    while (length - pos > kListTail) {
        const uint8_t* p = buffer + pos;
        const uint32_t remaining = length - pos;
        if (!hasStartCodePrefix(p)) {
            ++pos;
            continue;
        }
        const uint8_t code = p[3];
        if (code == kPackStartCode) {
            afterSystemHeader_ = false;
            pos += kMpeg1PackHeaderBytes;
        } else if (code == kSystemHeaderStartCode) {
            afterSystemHeader_ = true;
            const uint32_t result = checkSystemHeader(p, remaining);
            if (result == kPsIncomplete) {
                break;
            }
            pos += result;
        } else if (isPesStreamId(code)) {
            afterSystemHeader_ = false;
            PesHeaderInfo info{};
            const uint32_t result = parseMpeg1PesHeader(p, remaining, info);
            if (result == kPsIncomplete) {
                break;
            }
            if (result == kPsInvalidHeader) {
                pos += kPsInvalidHeader;
                continue;
            }
            PesPacketRecord record{};
            record.hasPts = info.hasPts;
            record.pts = info.pts;
            record.streamId = code;
            record.substreamId = 0;
            record.data = p;
            record.packetLength = result;
            record.payloadOffset = std::min(info.payloadOffset, result);
            record.discontinuity = false;
            appendPesPacketRecord(list, record);
            pos += result;
        } else {
            ++pos;
        }
    }
    return pos;
}

}  // namespace mediainspect
