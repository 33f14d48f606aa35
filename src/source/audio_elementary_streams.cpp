// Bare audio elementary streams: MPEG audio, AC-3, DTS core, AAC in ADTS
// frames and E-AC-3, between optional metadata tags.
//
// Recognition: after the leading ID3v2 tags, a frame must start within the
// first kProbeSearchBytes and be followed by kProbeFrames - 1 more frames,
// each at the previous one's frame length and each with the same type,
// layer or profile, sampling frequency and channels.
//
// Duration: the frame count of a Xing/Info or VBRI header when the first
// MPEG audio frame has one; otherwise the frames counted over the audio
// bytes when they fit the read budget; otherwise, from the first and last
// halves of the budget, constant-bit-rate arithmetic over the audio bytes
// when every frame read has the same bit rate, else an estimate from the
// samples per byte read (flagged).

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "codecs/adts_header.h"
#include "codecs/audio_format_info.h"
#include "codecs/audio_headers.h"
#include "codecs/eac3_header.h"
#include "codecs/mpeg_audio_frame.h"
#include "codecs/mpeg_audio_vbr_header.h"
#include "mpeg/ps_parser_common.h"
#include "source/audio_frames.h"
#include "source/audio_tags.h"
#include "source/byte_source.h"
#include "source/elementary_stream_describers.h"
#include "source/stream_parser.h"

namespace mediainspect {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;  // 100-ns units

// Frames that must agree before a stream is claimed.  Five frames are 0.1 s
// of the shortest frames (MPEG audio Layer I at 48 kHz) and at most 80 KiB
// of the longest (DTS); beyond the sync word each further frame must repeat
// about 18 (MPEG audio) to 32 (DTS) bits of the first and be found at the
// exact offset its predecessor gives, so random bytes pass with a
// probability far below 2^-60 per position.
constexpr int kProbeFrames = 5;
// Where, after the leading tags, the first frame may start: encoders put it
// at once; some tools leave padding or junk of a few kilobytes.
constexpr size_t kProbeSearchBytes = 64 * 1024;
// Damaged places in the head that recognition steps over (a frame whose
// header was hit), each no longer than kMaxResyncGap bytes (a DTS frame is at
// most 16 KiB).  An audio-only program stream breaks the run at every
// packet, more often than this.
constexpr int kMaxHeadBreaks = 3;
constexpr size_t kMaxResyncGap = 16 * 1024;
// Positions that the resynchronisation of all candidate runs of one head
// may look at: enough for the damaged places of a real stream, a bound on
// the work for a file crafted to hold many short broken runs.
constexpr size_t kResyncScanBudget = 1024 * 1024;
// The head of the payload read for recognition and description: the search
// range and five of the longest frames.
constexpr size_t kHeadBytes = 256 * 1024;
// Frames that must agree where a frame walk picks the stream up again
// after damage or at the start of the tail.
constexpr int kResyncFrames = 3;
// The walk reads in chunks of this size and keeps at least kWalkLookahead
// bytes ahead of a frame header (the resynchronisation chain).
constexpr size_t kWalkChunkBytes = 1024 * 1024;
constexpr size_t kWalkLookahead = 64 * 1024;
// The longest MPEG audio frame: Layer II at 160 kbit/s and 8 kHz (MPEG-2.5),
// 2880 bytes, and a padding slot.
constexpr uint64_t kMaxMpegAudioFrameBytes = 2881;
// Frames whose headers feed the ADTS bit rate.
constexpr int kAacRateFrames = 256;

// value * kTicksPerSecond / per without overflowing 64 bits for any file.
int64_t toTicks(int64_t value, int64_t per) {
    if (per <= 0 || value < 0) {
        return 0;
    }
    return value / per * kTicksPerSecond + value % per * kTicksPerSecond / per;
}

struct Bytes {
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
};

bool readBytes(ByteSource& source, uint64_t position, size_t count, Bytes& out) {
    out.data.reset(new (std::nothrow) uint8_t[count == 0 ? 1 : count]);
    out.length = 0;
    if (out.data == nullptr || source.seekTo(position) != 0) {
        return false;
    }
    while (out.length < count) {
        const size_t want = std::min<size_t>(count - out.length, kWalkChunkBytes);
        const uint32_t got = source.read(out.data.get() + out.length, static_cast<uint32_t>(want));
        if (got == 0) {
            break;
        }
        out.length += got;
    }
    return true;
}

// The tags, the first frame of the stream and the head of the payload.
struct StreamHead {
    AudioPayload payload;
    uint64_t firstFrame = 0;
    AudioFrame frame;
    Bytes head;              // from payload.begin on
    size_t frameOffset = 0;  // of the first frame in head
};

// Whether the bytes after the last frame of a file are a tag that the tag
// reader does not take off (Lyrics3, or a tag left in front of another) or
// zero padding.
bool isTrailer(const uint8_t* p, size_t length) {
    const auto startsWith = [p, length](std::string_view text) {
        return length >= text.size() && std::memcmp(p, text.data(), text.size()) == 0;
    };
    if (startsWith("LYRICSBEGIN") || startsWith("APETAGEX") || startsWith("TAG") ||
        startsWith("ID3")) {
        return true;
    }
    return std::all_of(p, p + length, [](uint8_t b) { return b == 0; });
}

// Where, from `from` on and within kMaxResyncGap bytes, kResyncFrames
// frames of the stream of `first` follow each other (or one frame ends the
// head); head.length when nowhere.  Each position looked at takes one from
// `budget`; none left, nowhere.
size_t resyncInHead(const Bytes& head, size_t from, const AudioFrame& first, size_t& budget) {
    const size_t limit = std::min(head.length, from + kMaxResyncGap);
    for (size_t at = from; at < limit && budget > 0; ++at, --budget) {
        AudioFrame frame;
        if (audioFramesChainAt(first.type, head.data.get(), head.length, at, kResyncFrames,
                               frame) &&
            frame.signature == first.signature) {
            return at;
        }
        if (readAudioFrame(first.type, head.data.get() + at, head.length - at, frame) &&
            frame.signature == first.signature &&
            at + static_cast<size_t>(frame.bytes) >= head.length) {
            return at;
        }
    }
    return head.length;
}

// Whether the frames from `position` on follow each other to the end of
// the head (a frame header cut by its end, or, when the head is the whole
// payload, a trailer), picked up again after at most kMaxHeadBreaks damaged
// places.  A file of another format that merely holds a few frames
// somewhere near its start (audio packets of a program stream, the first
// audio chunk of an MP4 file) breaks the run at every packet or box.
// `walked` marks (one bit per position of the head, the lowest bit of each
// byte first) the frame starts of runs already found broken: a run that
// reaches one of them is not walked again, so no frame start is read twice
// however many candidates the head holds.
bool chainCoversHead(const Bytes& head, size_t position, const AudioFrame& first, bool wholePayload,
                     uint8_t* walked, size_t& resyncBudget) {
    size_t at = position;
    int breaks = 0;
    while (at < head.length) {
        const auto bit = static_cast<uint8_t>(1U << (at & 7U));
        if ((walked[at >> 3] & bit) != 0) {
            return false;
        }
        walked[at >> 3] |= bit;
        AudioFrame frame;
        if (readAudioFrame(first.type, head.data.get() + at, head.length - at, frame) &&
            frame.signature == first.signature) {
            at += static_cast<size_t>(frame.bytes);
            continue;
        }
        const size_t left = head.length - at;
        if (left < kAudioFrameHeaderBytes ||
            (wholePayload && isTrailer(head.data.get() + at, left))) {
            return true;
        }
        const size_t next = resyncInHead(head, at + 1, first, resyncBudget);
        if (++breaks > kMaxHeadBreaks || next >= head.length) {
            return false;
        }
        at = next;
    }
    return true;
}

bool findStreamHead(ByteSource& source, ContainerType type, StreamHead& out) {
    out.payload = locateAudioPayload(source);
    if (out.payload.end <= out.payload.begin) {
        return false;
    }
    const uint64_t available = out.payload.end - out.payload.begin;
    if (!readBytes(source, out.payload.begin,
                   static_cast<size_t>(std::min<uint64_t>(available, kHeadBytes)), out.head)) {
        return false;
    }
    const size_t search = std::min(out.head.length, kProbeSearchBytes);
    const bool wholePayload = out.head.length == available;
    // The marks of walked frame starts, made when the first candidate chains
    // (most heads of files of other kinds have none).
    std::unique_ptr<uint8_t[]> walked;
    size_t resyncBudget = kResyncScanBudget;
    const uint8_t* data = out.head.data.get();
    // The bytes a frame may start with, as a table: most positions are
    // passed over with one look-up.
    std::array<bool, 256> mayStart{};
    for (size_t b = 0; b < mayStart.size(); ++b) {
        mayStart[b] = mayStartAudioFrame(type, static_cast<uint8_t>(b));
    }
    for (size_t i = 0; i < search; ++i) {
        if (!mayStart[data[i]] ||
            !audioFramesChainAt(type, data, out.head.length, i, kProbeFrames, out.frame)) {
            continue;
        }
        if (walked == nullptr) {
            walked.reset(new (std::nothrow) uint8_t[(out.head.length + 7) / 8]());
            if (walked == nullptr) {
                return false;
            }
        }
        if (chainCoversHead(out.head, i, out.frame, wholePayload, walked.get(), resyncBudget)) {
            out.frameOffset = i;
            out.firstFrame = out.payload.begin + i;
            return true;
        }
    }
    return false;
}

// The VBR header of the first frame of an MPEG audio stream, if any.
bool vbrHeaderOf(const StreamHead& head, MpegAudioVbrHeader& vbr) {
    if (head.frame.type != kContainerMpegAudio) {
        return false;
    }
    const uint8_t* p = head.head.data.get() + head.frameOffset;
    const size_t length = head.head.length - head.frameOffset;
    MpegAudioFrameHeader header;
    return parseMpegAudioFrameHeader(p, header) && readMpegAudioVbrHeader(p, length, header, vbr);
}

// Reads frames from a source through a chunk buffer.
class FrameWalker {
public:
    FrameWalker(ByteSource& source, uint64_t end) : source_(source), end_(end) {}

    // The bytes from position on (at least kWalkLookahead of them unless the
    // payload ends first); null when nothing is left or reading fails.
    const uint8_t* at(uint64_t position, size_t& available) {
        available = 0;
        if (position >= end_) {
            return nullptr;
        }
        const uint64_t bufferEnd = start_ + buffer_.length;
        if (buffer_.data == nullptr || position < start_ || position > bufferEnd ||
            (position + kWalkLookahead > bufferEnd && bufferEnd < end_)) {
            if (!refill(position)) {
                return nullptr;
            }
        }
        const auto offset = static_cast<size_t>(position - start_);
        if (offset >= buffer_.length) {
            return nullptr;
        }
        available = buffer_.length - offset;
        return buffer_.data.get() + offset;
    }

private:
    // Makes the buffer start at position: the bytes already read from there
    // on are kept, the rest read (up to kWalkChunkBytes in all).
    bool refill(uint64_t position) {
        if (buffer_.data == nullptr) {
            buffer_.data.reset(new (std::nothrow) uint8_t[kWalkChunkBytes]);
            buffer_.length = 0;
            if (buffer_.data == nullptr) {
                return false;
            }
        }
        size_t kept = 0;
        const uint64_t bufferEnd = start_ + buffer_.length;
        if (position >= start_ && position < bufferEnd) {
            kept = static_cast<size_t>(bufferEnd - position);
            std::memmove(buffer_.data.get(), buffer_.data.get() + (position - start_), kept);
        }
        start_ = position;
        buffer_.length = kept;
        const uint64_t from = position + kept;
        const auto want = static_cast<size_t>(
            std::min<uint64_t>(kWalkChunkBytes - kept, end_ > from ? end_ - from : 0));
        if (want > 0 && source_.seekTo(from) == 0) {
            while (buffer_.length < kept + want) {
                const uint32_t got =
                    source_.read(buffer_.data.get() + buffer_.length,
                                 static_cast<uint32_t>(kept + want - buffer_.length));
                if (got == 0) {
                    break;
                }
                buffer_.length += got;
            }
        }
        return buffer_.length > 0;
    }

    ByteSource& source_;
    uint64_t end_;
    Bytes buffer_;
    uint64_t start_ = 0;
};

struct WalkTotals {
    int64_t frames = 0;
    int64_t samples = 0;
    uint64_t bytes = 0;  // of the counted frames
    int32_t bitRate = -1;
    int32_t frameBytes = -1;
    bool constantBitRate = true;
    bool constantFrameBytes = true;
};

void note(WalkTotals& totals, const AudioFrame& frame) {
    ++totals.frames;
    totals.samples += frame.samples;
    totals.bytes += static_cast<uint64_t>(frame.bytes);
    if (totals.bitRate < 0) {
        totals.bitRate = frame.bitRate;
        totals.frameBytes = frame.bytes;
    }
    totals.constantBitRate = totals.constantBitRate && frame.bitRate == totals.bitRate;
    totals.constantFrameBytes = totals.constantFrameBytes && frame.bytes == totals.frameBytes;
}

// Counts the complete frames of the stream of `reference` from `from` until
// a frame would start at or after `to` (frames stop at `end`, the end of the
// payload).  With `resync` the walk first looks for kResyncFrames agreeing
// frames; it does so again after any damage.
void walkFrames(ByteSource& source, const AudioFrame& reference, uint64_t from, uint64_t to,
                uint64_t end, bool resync, WalkTotals& totals) {
    // Reading stops a little after `to`: the frames that start before it
    // need their headers only.
    FrameWalker walker(source, std::min(end, to + kWalkLookahead));
    uint64_t position = from;
    bool synced = !resync;
    while (position < to) {
        size_t available = 0;
        const uint8_t* p = walker.at(position, available);
        if (p == nullptr || available < kAudioFrameHeaderBytes) {
            return;
        }
        AudioFrame frame;
        bool accepted = false;
        if (synced) {
            accepted = readAudioFrame(reference.type, p, available, frame) &&
                       frame.signature == reference.signature;
        } else {
            accepted = audioFramesChainAt(reference.type, p, available, 0, kResyncFrames, frame) &&
                       frame.signature == reference.signature;
            if (!accepted && readAudioFrame(reference.type, p, available, frame) &&
                frame.signature == reference.signature &&
                position + static_cast<uint64_t>(frame.bytes) == end) {
                accepted = true;  // the last frame of the stream
            }
        }
        if (!accepted) {
            synced = false;
            ++position;
            continue;
        }
        synced = true;
        if (position + static_cast<uint64_t>(frame.bytes) > end) {
            return;  // a truncated last frame holds no whole audio
        }
        note(totals, frame);
        position += static_cast<uint64_t>(frame.bytes);
    }
}

AudioFormatInfo mpegAudioFormat(const uint8_t* p, AudioCodecInfo& details, uint32_t& codec) {
    AudioFormatInfo format{};
    MpegAudioFrameHeader header;
    if (!parseMpegAudioFrameHeader(p, header) || !parseMpegAudioHeader(p, &format, &details)) {
        return AudioFormatInfo{};
    }
    codec = header.version == MpegAudioVersion::kMpeg1 ? kCodecMpegAudio : kCodecMpeg2Audio;
    if (header.version == MpegAudioVersion::kMpeg25) {
        // The shared decoder reads the header as MPEG-2: set the sampling
        // frequency and the frame size for the halved frequency, with the
        // decoder's rule (1 where the frame size varies: the 11.025 kHz
        // family).
        format.sampleRate = header.sampleRate;
        const auto rate = static_cast<uint32_t>(header.sampleRate);
        const auto bitRate = static_cast<uint32_t>(header.bitRate);
        if (header.sampleRate == 11025) {
            format.blockAlign = 1;
        } else if (header.layerIndex == 0) {
            format.blockAlign = static_cast<int32_t>((12 * bitRate / rate) * 4);
        } else if (header.layerIndex == 2) {
            format.blockAlign = static_cast<int32_t>(72 * bitRate / rate);
        } else {
            format.blockAlign = static_cast<int32_t>(144 * bitRate / rate);
        }
    }
    return format;
}

// The bytes per second of an ADTS stream from the frames chained at the
// head, rounded down to whole kilobits per second as the transport-stream
// reader does for one frame.
int32_t adtsBytesPerSecond(const StreamHead& head) {
    const uint8_t* data = head.head.data.get();
    const size_t length = head.head.length;
    size_t at = head.frameOffset;
    int64_t bytes = 0;
    int64_t samples = 0;
    for (int k = 0; k < kAacRateFrames && at < length; ++k) {
        AudioFrame frame;
        if (!readAudioFrame(kContainerAacAdts, data + at, length - at, frame) ||
            frame.signature != head.frame.signature ||
            at + static_cast<size_t>(frame.bytes) > length) {
            break;
        }
        bytes += frame.bytes;
        samples += frame.samples;
        at += static_cast<size_t>(frame.bytes);
    }
    if (samples <= 0) {
        return 0;
    }
    return static_cast<int32_t>(bytes * head.frame.sampleRate / samples / 125 * 125);
}

}  // namespace

ContainerType probeAudioElementaryStream(ByteSource& source) {
    StreamHead head;
    return findStreamHead(source, kContainerUnknown, head) ? head.frame.type : kContainerUnknown;
}

bool describeAudioElementaryStream(ByteSource& source, ContainerType type, StreamList& list) {
    if (!isAudioElementaryStreamType(type)) {
        return false;
    }
    StreamHead head;
    if (!findStreamHead(source, type, head)) {
        return false;
    }
    const uint8_t* p = head.head.data.get() + head.frameOffset;
    AudioFormatInfo format{};
    AudioCodecInfo details{};
    uint32_t codec = 0;
    switch (type) {
        case kContainerMpegAudio: {
            // A frame that carries a Xing/Info or VBRI header holds no audio:
            // describe the next one.
            MpegAudioVbrHeader vbr;
            if (vbrHeaderOf(head, vbr)) {
                p += head.frame.bytes;  // inside the chained, agreeing frames
            }
            format = mpegAudioFormat(p, details, codec);
            break;
        }
        case kContainerAc3: {
            int32_t frameWords = 0;
            codec = kCodecAc3;
            if (!parseAc3Header(p, &format, &details, &frameWords)) {
                return false;
            }
            break;
        }
        case kContainerDts: {
            int32_t reversed = 0;
            int64_t frameDuration = 0;
            codec = kCodecDts;
            if (!parseDtsHeader(p, &format, &reversed, &frameDuration)) {
                return false;
            }
            details.detail2 = static_cast<uint32_t>(dtsLfePresent(p));
            break;
        }
        case kContainerEac3: {
            Eac3AccessUnit unit;
            codec = kCodecEac3;
            if (!walkEac3AccessUnit(p, head.head.length - head.frameOffset, unit)) {
                return false;
            }
            eac3AudioFormat(unit, format, details);
            break;
        }
        default: {  // kContainerAacAdts
            AdtsHeader adts;
            codec = kCodecAac;
            if (!parseAdtsHeader(p, adts)) {
                return false;
            }
            format.channels = static_cast<int32_t>(adts.channelConfiguration);
            format.sampleRate = adts.sampleRate;
            format.bytesPerSecond = adtsBytesPerSecond(head);
            // The ADTS profile field is the audio object type minus one.
            details.detail0 = adts.profile + 1;
            break;
        }
    }
    if (format.sampleRate <= 0) {
        return false;
    }
    StreamDescription* d = newAudioDescription(0, codec, format, details);
    return d != nullptr && list.push(d);
}

bool measureAudioElementaryStreamTiming(ByteSource& source, ContainerType type, TimingSummary& out,
                                        bool& estimated) {
    estimated = false;
    if (!isAudioElementaryStreamType(type)) {
        return false;
    }
    StreamHead head;
    if (!findStreamHead(source, type, head) || head.frame.sampleRate <= 0) {
        return false;
    }
    const AudioFrame& first = head.frame;
    const int64_t rate = first.sampleRate;
    uint64_t audioStart = head.firstFrame;
    const uint64_t end = head.payload.end;

    int64_t duration = -1;
    MpegAudioVbrHeader vbr;
    if (vbrHeaderOf(head, vbr)) {
        audioStart += static_cast<uint64_t>(first.bytes);
        // A file cut short of the byte count its header gives holds fewer
        // frames than the header says: they are counted instead.
        const bool cut =
            vbr.hasBytes && vbr.bytes > end - head.firstFrame + kMaxMpegAudioFrameBytes;
        if (vbr.hasFrames && vbr.frames > 0 && !cut) {
            duration = toTicks(static_cast<int64_t>(vbr.frames) * first.samples, rate);
        }
    }
    if (duration < 0) {
        const uint64_t audioBytes = end > audioStart ? end - audioStart : 0;
        if (audioBytes <= kElementaryStreamReadBudget) {
            WalkTotals totals;
            walkFrames(source, first, audioStart, end, end, false, totals);
            duration = toTicks(totals.samples, rate);
        } else {
            const uint64_t half = kElementaryStreamReadBudget / 2;
            WalkTotals headTotals;
            walkFrames(source, first, audioStart, audioStart + half, end, false, headTotals);
            WalkTotals tailTotals;
            walkFrames(source, first, end - half, end, end, true, tailTotals);
            const bool constantBitRate =
                type != kContainerAacAdts && headTotals.frames > 0 && tailTotals.frames > 0 &&
                headTotals.constantBitRate && tailTotals.constantBitRate &&
                headTotals.bitRate == tailTotals.bitRate && headTotals.bitRate > 0;
            if (constantBitRate && type == kContainerDts) {
                if (headTotals.constantFrameBytes && tailTotals.constantFrameBytes &&
                    headTotals.frameBytes == tailTotals.frameBytes) {
                    const auto frames = static_cast<int64_t>(
                        audioBytes / static_cast<uint64_t>(headTotals.frameBytes));
                    duration = toTicks(frames * first.samples, rate);
                }
            } else if (constantBitRate) {
                // The nominal bit rate covers the padding slots as well.
                duration = toTicks(static_cast<int64_t>(audioBytes) * 8, headTotals.bitRate);
            }
            if (duration < 0) {
                const uint64_t bytesRead = headTotals.bytes + tailTotals.bytes;
                if (bytesRead == 0) {
                    return false;
                }
                const double samplesPerByte =
                    static_cast<double>(headTotals.samples + tailTotals.samples) /
                    static_cast<double>(bytesRead);
                duration = static_cast<int64_t>(samplesPerByte * static_cast<double>(audioBytes) *
                                                static_cast<double>(kTicksPerSecond) /
                                                static_cast<double>(rate));
                estimated = true;
            }
        }
    }

    out = TimingSummary{};
    out.startTime = 0;
    out.firstVideoTime = -1;
    out.firstAudioTime = 0;
    out.videoEnd = 0;
    out.audioEnd = duration;
    out.videoFramePeriod = 0;
    out.audioFramePeriod = static_cast<int32_t>(toTicks(first.samples, rate));
    return true;
}

}  // namespace mediainspect
