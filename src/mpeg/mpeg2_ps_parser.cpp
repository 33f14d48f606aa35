#include "mpeg/mpeg2_ps_parser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/audio_frame_sync.h"
#include "codecs/audio_headers.h"
#include "codecs/codec_headers.h"
#include "codecs/mpeg4_vol_header.h"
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
// A buffer is scanned while at least this many bytes remain.
constexpr uint32_t kScanTail = 140;
// The packet lister walks while more than this many bytes remain.
constexpr uint32_t kListTail = 16;
constexpr uint32_t kSystemHeaderFixedBytes = 12;

constexpr uint32_t kSequenceHeaderCode = 0x000001B3;
constexpr uint32_t kVopStartCode = 0x000001B6;
constexpr uint32_t kVideoObjectStartCode = 0x00000100;
constexpr uint32_t kAnyStartCode = 0x00000100;
constexpr uint32_t kAnyStartCodeMask = 0xFFFFFF00;
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr uint32_t kSequenceExtensionId = 1;
constexpr uint32_t kSequenceExtensionBytes = 14;

// A DVD navigation packet (private stream 2 of 2004 bytes whose first byte is
// 0x50) carries the display aspect in the high nibble of byte 29.
constexpr uint32_t kNavigationPacketLength = 2004;
constexpr uint8_t kNavigationPacketTag = 0x50;
constexpr uint32_t kNavigationAspectByte = 29;

// The audio sync word searches of private stream 1 go on while more than this
// many bytes remain, so the decoders (which read up to 11) stay inside.
constexpr uint32_t kSyncSearchTail = 10;
static_assert(kSyncSearchTail + 1 >= kDtsHeaderBytes && kSyncSearchTail + 1 >= kAc3HeaderBytes);
// AC-3 and DVD DTS substreams start with substream id, frame count and first
// access unit pointer.
constexpr uint32_t kDvdAudioSubstreamHeader = 4;

// MPEG audio frame header at data (ISO/IEC 11172-3, 2.4.2.3).
StreamDescription* buildMpegAudio(uint8_t streamId, const uint8_t* data, uint32_t length) {
    if (length < kMpegAudioHeaderBytes) {
        return nullptr;
    }
    return buildMpegAudioDescription(streamId, data);
}

// Private stream 1, split by the DVD substream id in its first payload byte.
// `following`: the substream's bytes after the packet, where the next frame
// header of a frame running past the packet end is looked for.
StreamDescription* buildPrivateStream1(const uint8_t* data, uint32_t length,
                                       FollowingBytes following) {
    if (length == 0) {
        return nullptr;
    }
    const uint8_t substream = data[0];
    AudioFormatInfo format{};
    AudioCodecInfo codec{};
    uint32_t codecCode = 0;
    if ((substream & 0xF8) == 0xA0) {
        // Linear PCM 0xA0-0xA7: the audio format byte follows the substream
        // header.
        if (length < kLpcmHeaderBytes || !parseLpcmHeader(data, &format)) {
            return nullptr;
        }
        codecCode = kCodecPcmBigEndian;
        codec.detail0 = 7;
        codec.detail1 = substream;
    } else if (substream >= 0x88) {
        const bool dvdSubstream = (substream & 0xF8) == 0x88;
        const uint32_t from = dvdSubstream ? kDvdAudioSubstreamHeader : 0;
        // A frame header is one that the next header follows at its frame
        // length, or that the packet ends before (see findDtsFrame).
        const auto sync =
            static_cast<uint32_t>(findDtsFrame(data, from, length, kSyncSearchTail + 1, following));
        if (sync >= length) {
            return nullptr;
        }
        int32_t reversed = 0;
        int64_t frameDuration = 0;
        if (!parseDtsHeader(data + sync, &format, &reversed, &frameDuration)) {
            return nullptr;
        }
        codecCode = kCodecDts;
        codec.detail0 = 0;
        codec.detail1 = dvdSubstream ? 4 : 0;
        // Low byte: the LFE flag of the frame (LFF); second byte: the
        // substream id.
        codec.detail2 = (static_cast<uint32_t>(substream) << 8) |
                        static_cast<uint32_t>(dtsLfePresent(data + sync));
    } else if (substream >= 0x80) {
        const auto sync = static_cast<uint32_t>(
            findAc3Frame(data, kDvdAudioSubstreamHeader, length, kSyncSearchTail + 1, following));
        if (sync >= length) {
            return nullptr;
        }
        int32_t frameWords = 0;
        if (!parseAc3Header(data + sync, &format, &codec, &frameWords)) {
            return nullptr;
        }
        codecCode = kCodecAc3;
        codec.detail3 = substream;
        codec.detail1 = 4;
        // Second byte of detail2: the DVD substream flag.
        codec.detail2 = (codec.detail2 & ~0xFF00U) | 0x0100U;
    } else {
        return nullptr;
    }
    return newAudioDescription(kPrivateStream1, codecCode, format, codec);
}

}  // namespace

// What one enumeration (of the source or of a buffer) has learnt so far.
struct Mpeg2PsParser::Scan {
    StreamList* list = nullptr;
    bool fromSource = false;  // enumerateStreams: navigation packets, joining
    bool videoBuilt = false;
    bool audioBuilt = false;
    StartTimes times;
    // MPEG-4 Part 2 video whose layer gives no fixed VOP rate: the rate comes
    // from the smallest forward step between the PTS of its packets.
    StreamDescription* timedVideo = nullptr;  // owned by the list
    uint8_t timedVideoId = 0;
    bool haveLastPts = false;
    int64_t lastPts = 0;       // 90 kHz
    int64_t smallestStep = 0;  // 90 kHz; 0 until two times were seen

    void noteVideoPts(int64_t pts) {
        if (haveLastPts) {
            const int64_t step = pts - lastPts;
            if (step >= kMinFrameStep && (smallestStep == 0 || step < smallestStep)) {
                smallestStep = step;
            }
        }
        lastPts = pts;
        haveLastPts = true;
    }
    // Gives the timed video the rate of its smallest step, snapped to the
    // nominal rates as a coded rate is; without one the layer's default
    // stays.
    void applyTimedRate() const {
        if (timedVideo == nullptr || smallestStep <= 0) {
            return;
        }
        double rate = 90000.0 / static_cast<double>(smallestStep);
        snapFrameRate(&rate);
        VideoDescription& v = timedVideo->video;
        v.frameRate = rate;
        v.frameDuration = static_cast<int64_t>(10000000.0 / rate);
        v.ticksPerFrame = static_cast<int32_t>(v.frameDuration);
    }

    // The buffer being scanned, and room for a stream's bytes after a
    // packet (allocated on first use).
    const uint8_t* buffer = nullptr;
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> following;

    // Steps below a millisecond are no frame period.
    static constexpr int64_t kMinFrameStep = 90;
};

Mpeg2PsParser::Mpeg2PsParser() = default;

Mpeg2PsParser::~Mpeg2PsParser() = default;

int32_t Mpeg2PsParser::enumerateStreams(ByteSource& source, StreamList* list,
                                        int32_t /*reserved*/) {
    if (list == nullptr) {
        stopped_ = true;
        return 0;
    }
    source_ = &source;
    forcedAspectValid_ = false;
    std::unique_ptr<uint8_t[]> chunk;
    uint32_t length = readFirstChunk(source, head_, kChunkBytes, chunk);
    if (length == 0) {
        return 0;
    }

    Scan scan;
    scan.list = list;
    scan.fromSource = true;
    for (int chunks = 1;; ++chunks) {
        scanBuffer(scan, chunk.get(), std::min(length, kChunkBytes));
        if (chunks >= kMaxChunks) {
            break;
        }
        const bool videoDone =
            !videoExpected_ || scan.videoBuilt || listHoldsKind(list, kStreamVideo);
        const bool audioDone =
            !audioExpected_ || scan.audioBuilt || listHoldsKind(list, kStreamAudio);
        if (videoDone && audioDone && (videoExpected_ || audioExpected_)) {
            break;
        }
        length = source_->read(chunk.get(), kChunkBytes);
        if (length == 0) {
            break;
        }
    }

    scan.applyTimedRate();
    if (scan.times.earliest(startTime_)) {
        startTimeValid_ = true;
        timelineContinuous_ = true;
    }
    if (!startTimeValid_ || !(scan.videoBuilt || scan.audioBuilt)) {
        return 0;
    }
    stopped_ = false;
    return 1;
}

int32_t Mpeg2PsParser::enumerateBuffer(const uint8_t* buffer, uint32_t length, StreamList* list) {
    if (buffer == nullptr || list == nullptr) {
        return 0;
    }
    Scan scan;
    scan.list = list;
    scan.fromSource = false;
    scanBuffer(scan, buffer, length);
    scan.applyTimedRate();
    if ((!videoExpected_ || scan.videoBuilt) && (!audioExpected_ || scan.audioBuilt)) {
        stopped_ = false;
        return 1;
    }
    return 0;
}

FollowingBytes Mpeg2PsParser::followingBytes(Scan& scan, const uint8_t* packet,
                                             uint32_t packetLength, const uint8_t* payload,
                                             uint32_t payloadLength) {
    FollowingBytes following;
    if (scan.buffer == nullptr || packet < scan.buffer ||
        static_cast<size_t>(packet - scan.buffer) > scan.length) {
        return following;
    }
    const auto packetPos = static_cast<uint32_t>(packet - scan.buffer);
    if (packetLength > scan.length - packetPos) {
        return following;
    }
    StreamSelector stream;
    stream.streamId = packet[3];
    stream.mpeg2Pes = true;
    size_t capacity = kMpegAudioFollowingBytes;
    if (stream.streamId == kPrivateStream1) {
        // Only the DVD AC-3 and DTS substreams (0x80-0x8F) are followed;
        // each packet of theirs starts with a 4-byte substream header.
        if (payloadLength == 0 || (payload[0] & 0xF0) != 0x80) {
            return following;
        }
        stream.substream = payload[0];
        stream.substreamHeader = kDvdAudioSubstreamHeader;
        capacity = (payload[0] & 0xF8) == 0x88 ? kDtsFollowingBytes : kAc3FollowingBytes;
    }
    if (scan.following == nullptr) {
        scan.following.reset(new (std::nothrow) uint8_t[kDtsFollowingBytes]);
        if (scan.following == nullptr) {
            return following;  // the test looks inside the packet only
        }
    }
    following.bytes = scan.following.get();
    following.length = gatherStreamBytes(scan.buffer, scan.length, packetPos + packetLength, stream,
                                         scan.following.get(), static_cast<uint32_t>(capacity));
    return following;
}

void Mpeg2PsParser::scanBuffer(Scan& scan, const uint8_t* buffer, uint32_t length) {
    scan.buffer = buffer;
    scan.length = length;
    uint32_t pos = 0;
    while (length - pos >= kScanTail) {
        const uint8_t* p = buffer + pos;
        const uint32_t remaining = length - pos;
        if (!hasStartCodePrefix(p)) {
            ++pos;
            continue;
        }
        const uint8_t code = p[3];
        if (code == kPackStartCode) {
            const uint32_t headerLength = mpeg2PackHeaderLength(p);
            if (!wholeMpeg2PackHeader(p, remaining)) {
                return;
            }
            pos += headerLength;
        } else if (code == kSystemHeaderStartCode) {
            const uint32_t result = checkSystemHeader(p, remaining);
            if (result == kPsIncomplete) {
                return;
            }
            if (result <= kPsInvalidHeader) {
                pos += scan.fromSource ? result : 1;
                continue;
            }
            if (result != kSystemHeaderFixedBytes) {
                readSystemHeaderStreams(p, result);
            }
            pos += result;
        } else if (code == kPrivateStream2 && scan.fromSource) {
            readNavigationPacket(p);
            const uint32_t packetLength = 6 + ((static_cast<uint32_t>(p[4]) << 8) | p[5]);
            pos += packetLength <= remaining ? packetLength : 1;
        } else if (isPesStreamId(code)) {
            PesHeaderInfo info{};
            const uint32_t result = parseMpeg2PesHeader(p, remaining, info);
            if (result == kPsIncomplete) {
                return;
            }
            if (result <= kPsInvalidHeader) {
                ++pos;
                continue;
            }
            handlePacket(scan, p, info);
            pos += result;
        } else {
            ++pos;
        }
    }
}

void Mpeg2PsParser::readSystemHeaderStreams(const uint8_t* header, uint32_t length) {
    // ISO/IEC 13818-1, 2.5.3.5: three bytes per stream after the fixed part;
    // checkSystemHeader has verified the list length.
    for (uint32_t entry = kSystemHeaderFixedBytes; entry + 3 <= length; entry += 3) {
        const uint8_t streamId = header[entry];
        if (streamId == 0xB8 || isMpegAudioOrPrivate1StreamId(streamId)) {
            audioExpected_ = true;
        } else if (streamId == 0xB9 || isVideoStreamId(streamId)) {
            videoExpected_ = true;
        }
    }
}

void Mpeg2PsParser::readNavigationPacket(const uint8_t* packet) {
    // The caller has at least kScanTail bytes at packet, so bytes 6 and 29 are
    // there.
    const uint32_t length = (static_cast<uint32_t>(packet[4]) << 8) | packet[5];
    if (length != kNavigationPacketLength || packet[6] != kNavigationPacketTag) {
        return;
    }
    forcedAspectValid_ = true;
    const uint8_t aspectByte = packet[kNavigationAspectByte];
    if (aspectByte >= 0xE0) {
        return;
    }
    switch (aspectByte >> 4) {
        case 0:
            forcedAspectX_ = 4;
            forcedAspectY_ = 3;
            break;
        case 1:
        case 2:
        case 11:
        case 13:
            forcedAspectX_ = 16;
            forcedAspectY_ = 9;
            break;
        case 4:
        case 6:
        case 7:
        case 8:
            forcedAspectX_ = 14;
            forcedAspectY_ = 9;
            break;
        default:
            break;
    }
}

void Mpeg2PsParser::handlePacket(Scan& scan, const uint8_t* packet, const PesHeaderInfo& info) {
    const uint8_t streamId = packet[3];
    bool hasPts = info.hasPts;
    auto pts = static_cast<int64_t>(info.pts);
    // The header_data_length is not checked against the packet by the PES
    // parser: the payload never starts beyond the packet end.
    const uint8_t* data = packet;
    uint32_t end = info.packetLength;
    uint32_t r = std::min(info.payloadOffset, end);

    if (isMpegAudioStreamId(streamId)) {
        audioExpected_ = true;
        if (listHoldsStreamId(scan.list, streamId)) {
            return;
        }
        // The first sync word that is a frame header: the next header
        // follows at its frame length (in this packet or the stream's next
        // ones), or the bytes at hand end before that.
        r = static_cast<uint32_t>(
            findMpegAudioFrame(data, r, end, kMpegAudioHeaderBytes,
                               followingBytes(scan, packet, info.packetLength, data + r, end - r)));
        if (r >= end) {
            return;
        }
    } else if (isVideoStreamId(streamId)) {
        videoExpected_ = true;
        if (scan.timedVideo != nullptr && streamId == scan.timedVideoId && info.hasPts) {
            scan.noteVideoPts(static_cast<int64_t>(info.pts));
        }
        if (scan.fromSource && partialHeaderLength_ > 0 && partialHeader_ != nullptr) {
            // Complete the sequence header cut by the end of an earlier
            // packet with this packet's payload.  Without a PTS of its own
            // the packet takes the one of the packet the header began in.
            const auto held = static_cast<uint32_t>(partialHeaderLength_);
            const uint32_t appended = std::min(kPartialHeaderBytes - held, end - r);
            std::memcpy(partialHeader_.get() + held, packet + r, appended);
            partialHeaderLength_ = 0;
            data = partialHeader_.get();
            end = held + appended;
            r = 0;
            if (!hasPts && partialHeaderHasPts_) {
                hasPts = true;
                pts = partialHeaderPts_;
            }
        }
        if (!mpeg4Video_ && findWord(data, r, end, kVopStartCode) < end) {
            mpeg4Video_ = true;
        }
        r = findWord(data, r, end, mpeg4Video_ ? kVideoObjectStartCode : kSequenceHeaderCode);
        if (r >= end) {
            return;
        }
    }

    if (listHoldsStreamId(scan.list, streamId)) {
        return;
    }
    StreamDescription* d = nullptr;
    if (isMpegAudioStreamId(streamId)) {
        d = buildMpegAudio(streamId, data + r, end - r);
        if (d != nullptr) {
            audioExpected_ = true;
        }
    } else if (isVideoStreamId(streamId)) {
        bool rateAssumed = false;
        d = buildVideo(streamId, data + r, end - r, hasPts, pts, rateAssumed);
        if (d != nullptr && rateAssumed && scan.timedVideo == nullptr) {
            scan.timedVideo = d;
            scan.timedVideoId = streamId;
            if (info.hasPts) {
                scan.noteVideoPts(static_cast<int64_t>(info.pts));
            }
        }
    } else if (streamId == kPrivateStream1) {
        d = buildPrivateStream1(data + r, end - r,
                                followingBytes(scan, packet, info.packetLength, data + r, end - r));
        if (d != nullptr) {
            audioExpected_ = true;
        }
    }
    if (d == nullptr) {
        return;
    }

    if (d->kind == kStreamVideo) {
        if (hasPts) {
            if (!scan.videoBuilt) {
                firstVideoTime_ = firstPictureTime(pts, data + r, end - r,
                                                   framePeriodTicks(d->video.frameRate, 0));
                scan.times.videoMinimum = firstVideoTime_;
                scan.times.haveVideoTime = true;
            } else {
                scan.times.noteVideo(pts);
            }
        }
        VideoDescription& v = d->video;
        int32_t sequenceLength = 0;
        int32_t pictureLength = 0;
        if (extractCodecHeaders(data + r, end - r, v.sequenceConfig, sequenceLength,
                                v.pictureConfig, pictureLength, kStreamTypeMpeg2Video)) {
            v.sequenceConfigLength = sequenceLength;
            v.pictureConfigLength = pictureLength;
        }
    } else if (hasPts) {
        scan.times.noteAudio(pts);
    }

    const bool video = d->kind == kStreamVideo;
    if (!scan.list->push(d)) {
        return;  // no list node: the description is freed and not built
    }
    if (video) {
        scan.videoBuilt = true;
    } else {
        scan.audioBuilt = true;
    }
}

void Mpeg2PsParser::keepPartialHeader(const uint8_t* data, uint32_t length, bool hasPts,
                                      int64_t pts) {
    if (partialHeader_ == nullptr) {
        partialHeader_.reset(new (std::nothrow) uint8_t[kPartialHeaderBytes]());
        if (partialHeader_ == nullptr) {
            return;  // the cut header is dropped
        }
    }
    const uint32_t kept = std::min(length, kPartialHeaderBytes);
    // The data may already lie in the buffer (a joined header cut again).
    std::memmove(partialHeader_.get(), data, kept);
    partialHeaderLength_ = static_cast<int32_t>(kept);
    partialHeaderHasPts_ = hasPts;
    partialHeaderPts_ = pts;
}

StreamDescription* Mpeg2PsParser::buildVideo(uint8_t streamId, const uint8_t* data, uint32_t length,
                                             bool hasPts, int64_t pts, bool& rateAssumed) {
    rateAssumed = false;
    const uint8_t* header = data;
    uint32_t available = length;
    if (!findStartCodePrefix(header, available)) {
        return nullptr;
    }
    if (available <= 11 || (!mpeg4Video_ && !isStartCode(header, 0xB3))) {
        return nullptr;
    }

    const std::unique_ptr<VideoSequenceInfo> info(new (std::nothrow) VideoSequenceInfo{});
    if (info == nullptr) {
        return nullptr;
    }
    int32_t progressive = 1;
    int32_t transfer11 = 0;
    int32_t displayWidth = -1;
    int32_t displayHeight = -1;
    if (mpeg4Video_) {
        if (!parseMpeg4VolHeader(header, available, *info)) {
            return nullptr;
        }
        rateAssumed = info->frameRateAssumed != 0;
    } else {
        if (!parseSequenceHeader(header, available, *info)) {
            if (info->headerLength > 0 && available < static_cast<uint32_t>(info->headerLength)) {
                keepPartialHeader(header, available, hasPts, pts);
            }
            return nullptr;
        }
        const auto headerLength = static_cast<uint32_t>(info->headerLength);
        const uint8_t* extension = header + headerLength;
        uint32_t extensionAvailable = available - headerLength;
        // The sequence extension (or whatever follows the header) may be
        // cut by the packet end too; the header is then kept with it, as a
        // cut header is, and the next packet completes both.
        const bool extensionCut = extensionAvailable < kSequenceExtensionBytes;
        if (!findMaskedWord(extension, extensionAvailable, kAnyStartCode, kAnyStartCodeMask)) {
            if (extensionCut) {
                keepPartialHeader(header, available, hasPts, pts);
            }
            return nullptr;
        }
        const bool extensionFollows = extension == header + headerLength;
        if (extension[3] != kExtensionStartCode) {
            mpeg1Video_ = true;
        }
        if (!mpeg1Video_) {
            findDisplaySize(header, available, displayWidth, displayHeight);
            readProgressiveSequence(extension, extensionAvailable, progressive);
            if (extensionAvailable < kSequenceExtensionBytes && extensionFollows) {
                keepPartialHeader(header, available, hasPts, pts);
                return nullptr;
            }
            if (extensionAvailable < kSequenceExtensionBytes ||
                (extension[4] >> 4) != kSequenceExtensionId) {
                return nullptr;
            }
            applySequenceExtension(extension, extensionAvailable, *info);
            findTransfer11Flag(header, available, transfer11);
        }
    }
    const int32_t width = info->width;
    const int32_t height = info->height;
    if (displayWidth < 0 || displayHeight < 0) {
        displayWidth = width;
        displayHeight = height;
    }

    // ISO/IEC 13818-2 6.3.3: aspect_ratio_information is the display aspect
    // of the picture; code 1 (square samples) becomes the picture's own
    // proportions.  A sequence display extension that shows only part of the
    // picture scales the aspect to the whole picture.
    const int32_t tableX = info->aspectX;
    const int32_t tableY = info->aspectY;
    int32_t aspectX = tableX;
    int32_t aspectY = tableY;
    if (forcedAspectValid_) {
        aspectX = forcedAspectX_;
        aspectY = forcedAspectY_;
    } else if (aspectX == 1 && aspectY == 1) {
        reduceAspect(aspectX, aspectY, width, height);
    }
    scaleAspectToDisplaySize(tableX, tableY, width, height, displayWidth, displayHeight, aspectX,
                             aspectY);

    StreamDescription* d = StreamList::newDescription();
    if (d == nullptr) {
        return nullptr;
    }
    d->kind = kStreamVideo;
    d->streamId = streamId;
    d->codec = mpeg4Video_ ? kCodecMpeg4Video : (mpeg1Video_ ? kCodecMpeg1Video : kCodecMpeg2Video);
    VideoDescription& v = d->video;
    v.profile = info->profile;
    v.level = info->level;
    v.width = width;
    v.height = height;
    v.frameRate = info->frameRate;
    v.frameDuration = info->frameDuration;
    v.ticksPerFrame = info->ticksPerFrame;
    v.bitRate = info->bitRate;
    v.vbvBufferBytes = info->vbvBufferBytes;
    v.aspectX = aspectX;
    v.aspectY = aspectY;
    v.progressive = static_cast<uint8_t>(progressive != 0 ? 1 : 0);
    v.transfer11 = static_cast<uint8_t>(transfer11 != 0 ? 1 : 0);

    // The sequence header copy; for MPEG-4 video the bytes up to the first
    // GOV or VOP (the VOL parser copies none).
    const int32_t headerLength =
        std::clamp<int32_t>(info->headerLength, 0, static_cast<int32_t>(kSequenceConfigBytes));
    if (mpeg4Video_) {
        const auto copied = std::min(static_cast<uint32_t>(headerLength), available);
        std::memcpy(v.sequenceConfig, header, copied);
        v.sequenceConfigLength = static_cast<int32_t>(copied);
    } else {
        std::memcpy(v.sequenceConfig, info->headerBytes, static_cast<size_t>(headerLength));
        v.sequenceConfigLength = headerLength;
    }
    // With a forced aspect the copy's aspect code agrees with it: 16:9 keeps
    // the low two bits of the code (3 stays 3), any other keeps bit 1 (4:3).
    if (forcedAspectValid_ && v.sequenceConfigLength > 8) {
        const bool wide = forcedAspectX_ == 16 && forcedAspectY_ == 9;
        v.sequenceConfig[7] &= wide ? 0x3F : 0x2F;
    }

    videoExpected_ = true;
    return d;
}

uint32_t Mpeg2PsParser::listPackets(const uint8_t* buffer, uint32_t length, PesPacketList* list,
                                    bool* stoppedOut) {
    uint32_t pos = 0;
    while (buffer != nullptr && length - pos > kListTail && !stopped_) {
        const uint8_t* p = buffer + pos;
        const uint32_t remaining = length - pos;
        if (!hasStartCodePrefix(p)) {
            ++pos;
            continue;
        }
        const uint8_t code = p[3];
        if (code == kPackStartCode) {
            const uint32_t headerLength = mpeg2PackHeaderLength(p);
            if (!wholeMpeg2PackHeader(p, remaining)) {
                break;
            }
            const auto scr = static_cast<int64_t>(decodeMpeg2Scr(p).value27MHz);
            if (scr < lastScr_ || (scr == 0 && lastScr_ != 0)) {
                // A backward jump: the timeline goes on from the last clock
                // value, and the caller sees the jump as the end of the call.
                runningOffset_ += lastScr_ / 300;
                timelineContinuous_ = false;
                pendingDiscontinuity_ = true;
                stopped_ = true;
            }
            lastScr_ = scr;
            pos += headerLength;
        } else if (code == kSystemHeaderStartCode) {
            const uint32_t result = checkSystemHeader(p, remaining);
            if (result == kPsIncomplete) {
                break;
            }
            pos += result;
        } else if (isPesStreamId(code)) {
            PesHeaderInfo info{};
            const uint32_t result = parseMpeg2PesHeader(p, remaining, info);
            if (result == kPsIncomplete) {
                break;
            }
            if (result == kPsInvalidHeader) {
                pos += kPsInvalidHeader;
                continue;
            }
            const uint32_t payload = std::min(info.payloadOffset, result);
            PesPacketRecord record{};
            record.hasPts = info.hasPts;
            record.pts = info.hasPts ? info.pts + static_cast<uint64_t>(runningOffset_) : 0;
            record.streamId = code;
            record.substreamId = code == kPrivateStream1 && payload < result ? p[payload] : 0;
            record.data = p;
            record.packetLength = result;
            record.payloadOffset = payload;
            record.discontinuity = pendingDiscontinuity_;
            pendingDiscontinuity_ = false;
            appendPesPacketRecord(list, record);
            pos += result;
        } else {
            ++pos;
        }
    }
    if (stoppedOut != nullptr) {
        *stoppedOut = stopped_;
    }
    return pos;
}

int64_t Mpeg2PsParser::setTimelineStart(int64_t time) {
    runningOffset_ = hundredNsToTicks(time);
    lastScr_ = 0;
    pendingDiscontinuity_ = false;
    return runningOffset_;
}

}  // namespace mediainspect
