#include "source/timing_measurement.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codecs/mpeg4_vol_header.h"
#include "codecs/video_rate_aspect.h"
#include "codecs/video_sequence_info.h"
#include "mpeg/ps_packet.h"
#include "mpeg/ps_push_demuxer.h"
#include "source/byte_source.h"
#include "source/container_detection.h"

namespace mediainspect {

namespace {

// One second in 100-ns units.
constexpr int64_t kOneSecond = 10000000;
// One wrap of the 33-bit 90 kHz clock in 100-ns units (about 26.5 hours).
constexpr int64_t kTimeWrap = (int64_t{1} << 33) * 1000 / 9;

// Bytes taken from the file per step of the scans: one CD-XA sector, or the
// user data of one.
constexpr uint32_t kCdxaSectorBytes = 2352;
constexpr uint32_t kCdxaUserDataOffset = 24;
constexpr uint32_t kBlockBytes = 2324;
// The scans read the file ahead of the blocks they take, at most this many
// blocks (about 64 KiB) per read.
constexpr uint32_t kReadAheadBlocks = 28;
constexpr uint32_t kReadAheadBytes = kReadAheadBlocks * kCdxaSectorBytes;

// Forward scan: blocks read before it gives up on a stream that never
// shows a time (unless the video period is still unknown), and the most
// bytes it reads in any case.
constexpr int32_t kForwardScanBlocks = 3000;
constexpr uint64_t kForwardScanBudget = uint64_t{16} << 20;
// Video frame periods above 60 ms are not believed.
constexpr int32_t kLongestVideoPeriod = 600000;
// The frame period of 29.97 Hz video, also used for unknown rate codes.
constexpr int32_t kNtscVideoPeriod = 333667;
// Linear PCM audio is cut into frames of 1/600 s.
constexpr int32_t kLpcmFramePeriod = 16666;

// Backward scan: bytes left out at the end of the file, the window read
// per pass when the video byte rate is unknown, the most passes, and the
// most bytes all passes together read (a pass that finds no element reads
// to the end of the file, so passes over a stream without elements would
// read ever more).
constexpr uint64_t kTailSlack = 100;
constexpr uint64_t kDefaultWindow = 500000;
constexpr int32_t kMostBackwardPasses = 40;
constexpr uint64_t kBackwardScanBudget = uint64_t{16} << 20;
// A backward pass that has met no pack header by this many bytes past the
// start of the pass before it goes on exactly as that pass did (both search
// the same bytes for their first pack), so it stops there: a file with few
// pack headers is not read to its end once per pass.
constexpr uint64_t kUnsyncedOverlap = 65536;

// Byte-rate estimate: the bytes sampled at each of three places, and how
// far the measured end may stray from the estimate before the estimate is
// taken instead.  Measured ends beyond kImplausiblyLate times the estimate
// (both streams), or a video end below kImplausiblyEarly times it while the
// audio end is above, are replaced by the estimate.
constexpr uint32_t kRateSampleBytes = 512000;
constexpr double kImplausiblyLate = 1.25;
constexpr double kImplausiblyEarly = 0.75;
// 90 kHz clock references per second.
constexpr double kClockTicksPerSecond = 90000.0;

const uint8_t kCdSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

std::unique_ptr<PsPushDemuxer> makeDemuxer(const ProgramStreamLayout& layout) {
    std::unique_ptr<PsPushDemuxer> demuxer;
    if (layout.isMpeg1) {
        demuxer.reset(new (std::nothrow) Mpeg1PsPushDemuxer());
    } else {
        demuxer.reset(new (std::nothrow) Mpeg2PsPushDemuxer());
    }
    if (demuxer != nullptr) {
        demuxer->setMpeg4Mode(layout.isMpeg4);
        demuxer->setVerbose(!pushDemuxerTracePath().empty());
    }
    return demuxer;
}

// Reads the next block of program-stream bytes: for CD-XA files one sector
// whose user data is taken only from form-2 sectors with the CD sync
// pattern (others give an empty block).  False at the end of the file.
//
// The file is read ahead into a buffer of the reader's own, one block at
// first and then twice as many blocks per read up to kReadAheadBlocks, so
// that a scan that stops after a block or two reads little more than it
// uses.  The blocks handed out are the same as those of one read per block,
// and bytesRead() counts the bytes handed out, not those read ahead.  The
// source's position is left past the read-ahead: callers seek before they
// read again.  The buffer (kReadAheadBytes) is the caller's, so that the
// passes of a scan share one.
class BlockReader {
public:
    BlockReader(ByteSource& source, const ProgramStreamLayout& layout, uint8_t* buffer)
        : source_(source),
          cdxa_(layout.cdxa),
          blockBytes_(layout.cdxa ? kCdxaSectorBytes : kBlockBytes),
          buffer_(buffer) {}

    bool next(const uint8_t*& data, uint32_t& length) {
        length = 0;
        if (filled_ - offset_ < blockBytes_) {
            refill();
        }
        const uint32_t got = std::min(filled_ - offset_, blockBytes_);
        const uint8_t* const block = buffer_ + offset_;
        offset_ += got;
        bytesRead_ += got;
        data = block;
        if (cdxa_) {
            if (got < kCdxaSectorBytes) {
                return false;
            }
            const bool usable = std::equal(std::begin(kCdSync), std::end(kCdSync), block) &&
                                block[15] == 2 && (block[18] & 0x20) != 0 &&
                                (block[18] & 0x06) != 0;
            if (usable) {
                data = block + kCdxaUserDataOffset;
                length = kBlockBytes;
            }
            return true;
        }
        length = got;
        return got > 0;
    }

    [[nodiscard]] uint64_t bytesRead() const { return bytesRead_; }

private:
    // Keeps the bytes not yet handed out (less than a block) and reads the
    // next blocks behind them, until a whole block is there or the file ends.
    void refill() {
        const uint32_t kept = filled_ - offset_;
        if (kept > 0 && offset_ > 0) {
            std::memmove(buffer_, buffer_ + offset_, kept);
        }
        offset_ = 0;
        filled_ = kept;
        while (!atEnd_ && filled_ < blockBytes_) {
            const uint32_t want = blocksPerRead_ * blockBytes_ - filled_;
            const uint32_t got = std::min(source_.read(buffer_ + filled_, want), want);
            filled_ += got;
            if (got == 0) {
                atEnd_ = true;
            }
        }
        blocksPerRead_ = std::min(blocksPerRead_ * 2, kReadAheadBlocks);
    }

    ByteSource& source_;
    bool cdxa_;
    uint32_t blockBytes_;
    uint64_t bytesRead_ = 0;
    uint32_t blocksPerRead_ = 1;
    uint32_t offset_ = 0;  // of the next block in buffer_
    uint32_t filled_ = 0;  // bytes in buffer_
    bool atEnd_ = false;
    // Only bytes read from the file are handed out: no zero-fill needed.
    uint8_t* buffer_;
};

int32_t videoPeriodForCode(int32_t code) {
    if (code >= 1 && code <= 8 && code != 4) {
        const FrameRateEntry entry = frameRateForCode(code);
        if (entry.frameRate > 0.0) {
            return static_cast<int32_t>(static_cast<double>(kOneSecond) / entry.frameRate);
        }
    }
    return kNtscVideoPeriod;
}

uint32_t temporalReferenceAt(const uint8_t* data, int64_t n, int64_t pos) {
    if (pos + 6 > n) {
        return 0;
    }
    return (static_cast<uint32_t>(data[pos + 4]) << 2) | (data[pos + 5] >> 6);
}

// Walks the video units of the forward scan.
struct ForwardVideo {
    const ProgramStreamLayout& layout;
    FirstTimes& first;
    bool done = false;
    bool closedGop = false;

    void note(int64_t& reference, int64_t time) const {
        if (time >= 0 && reference < 0) {
            reference = time;
        }
    }

    void walk(PsPushDemuxer& demuxer, const uint8_t* data, int64_t n) {
        AccessUnit unit;
        int64_t lastTime = -1;
        while (demuxer.nextAccessUnit(unit)) {
            note(first.reference, unit.pts);
            const int64_t time = unwrapTime(unit.pts, first.reference);
            if (time >= 0) {
                lastTime = time;
            }
            if (done) {
                continue;
            }
            int64_t candidate = -1;
            const int64_t pos = unit.position;
            if (!layout.isMpeg4) {
                if (unit.unitType == kUnitSequenceHeader && pos + 13 <= n) {
                    first.videoPeriod = videoPeriodForCode(data[pos + 7] & 0x0F);
                    const int64_t bitRateValue = (static_cast<int64_t>(data[pos + 8]) << 10) |
                                                 (static_cast<int64_t>(data[pos + 9]) << 2) |
                                                 (data[pos + 10] >> 6);
                    first.videoByteRate = bitRateValue * 50;
                } else if (unit.unitType == kUnitGopHeader && pos + 8 <= n) {
                    closedGop = (data[pos + 7] & 0x40) != 0;
                } else if (unit.unitType == kUnitPicture && lastTime >= 0) {
                    candidate = lastTime;
                    if (closedGop && first.videoPeriod > 0) {
                        candidate -= static_cast<int64_t>(temporalReferenceAt(data, n, pos)) *
                                     first.videoPeriod;
                    }
                    candidate = std::max<int64_t>(candidate, 0);
                }
            } else if (unit.unitType == kUnitVol) {
                auto info =
                    std::unique_ptr<VideoSequenceInfo>(new (std::nothrow) VideoSequenceInfo());
                if (info != nullptr &&
                    parseMpeg4VolHeader(data + pos, static_cast<uint32_t>(n - pos), *info)) {
                    first.videoPeriod = info->frameDuration > 0
                                            ? static_cast<int32_t>(info->frameDuration)
                                            : kNtscVideoPeriod;
                    first.videoByteRate = info->bitRate / 8;
                }
            } else if (unit.unitType == kUnitVop && time >= 0 && pos + 5 <= n &&
                       (data[pos + 4] >> 6) == 0) {
                candidate = time;
            }
            if (candidate >= 0) {
                if (first.firstVideo < 0 || candidate < first.firstVideo) {
                    first.firstVideo = candidate;
                }
                if (first.videoPeriod > 0) {
                    done = true;
                } else {
                    first.videoPeriod = 0;
                }
            }
        }
    }
};

}  // namespace

int64_t unwrapTime(int64_t time, int64_t reference) {
    if (time < 0 || reference < 0) {
        return time;
    }
    while (reference - time > kTimeWrap / 2) {
        time += kTimeWrap;
    }
    return time;
}

bool scanFirstTimes(ByteSource& source, const ProgramStreamLayout& layout, FirstTimes& out) {
    out = FirstTimes{};
    std::unique_ptr<PsPushDemuxer> demuxer = makeDemuxer(layout);
    // The read-ahead buffer of the block reader.  The video data taken is
    // walked where the demultiplexer keeps it (takenData), not copied out.
    std::unique_ptr<uint8_t[]> readAheadBuffer(new (std::nothrow) uint8_t[kReadAheadBytes]);
    if (demuxer == nullptr || readAheadBuffer == nullptr) {
        return false;
    }
    uint8_t* const readAhead = readAheadBuffer.get();
    source.seekTo(layout.cdxa ? layout.cdxaOffset : 0);
    demuxer->reset();
    BlockReader reader(source, layout, readAhead);
    ForwardVideo video{layout, out};
    bool audioDone = false;
    int32_t iterations = 0;
    const uint8_t* block = nullptr;
    uint32_t length = 0;
    while (reader.next(block, length)) {
        demuxer->feed(block, static_cast<int32_t>(length));
        if (out.videoStreamIndex < 0) {
            out.videoStreamIndex = demuxer->currentVideoIndex();
        }
        if (!video.done && out.videoStreamIndex >= 0) {
            const int32_t n = demuxer->takeVideoData(out.videoStreamIndex, nullptr, 0);
            if (n > 0) {
                video.walk(*demuxer, demuxer->takenData(), n);
            }
        }
        // The audio frames are walked in the demultiplexer's own copy of
        // the data: nothing is copied out for them.
        if (!audioDone) {
            out.audioStreamIndex = demuxer->currentAudioIndex();
            if (out.audioStreamIndex >= 0 &&
                demuxer->takeAudioData(out.audioStreamIndex, nullptr, 0) > 0) {
                AccessUnit unit;
                while (demuxer->nextAccessUnit(unit)) {
                    if (audioDone || unit.unitType != kUnitAudioFrame || unit.pts < 0) {
                        continue;
                    }
                    if (out.reference < 0) {
                        out.reference = unit.pts;
                    }
                    const int64_t time = unwrapTime(unit.pts, out.reference);
                    out.audioPeriod =
                        unit.frameDuration > 0 ? unit.frameDuration : kLpcmFramePeriod;
                    out.firstAudio = out.firstAudio < 0 ? time : std::min(out.firstAudio, time);
                    audioDone = true;
                }
            }
        }
        if (video.done && audioDone) {
            break;
        }
        ++iterations;
        if (out.videoPeriod == 0) {
            iterations = 0;
        } else if (iterations >= kForwardScanBlocks) {
            break;
        }
        if (reader.bytesRead() >= kForwardScanBudget) {
            break;
        }
    }
    demuxer->finish();
    return true;
}

namespace {

// The backward scan's state, kept across its passes.
struct BackwardScan {
    const ProgramStreamLayout& layout;
    const FirstTimes& first;
    bool videoDone = false;
    bool audioDone = false;
    int64_t lastVideo = 0;
    int64_t refTR = 0;
    int64_t laterTR = 0;
    int64_t maxTR = 0;
    int64_t pictureCount = 0;
    int64_t lastAudio = 0;
    int64_t framesAfter = 0;
    // Per pass.
    bool videoSeen = false;
    bool audioSeen = false;
    int64_t vopsSinceI = 0;

    [[nodiscard]] int64_t period() const { return first.videoPeriod; }

    void walkVideo(PsPushDemuxer& demuxer, const uint8_t* data, int64_t n) {
        AccessUnit unit;
        // After a GOP or sequence header: 1 when it carried a time (held in
        // headerTime), 2 when it carried none.
        int32_t pendingHeader = 0;
        int64_t headerTime = -1;
        while (demuxer.nextAccessUnit(unit)) {
            const int64_t time = unwrapTime(unit.pts, first.reference);
            const int64_t pos = unit.position;
            if (layout.isMpeg4) {
                if (time >= lastVideo) {
                    lastVideo = time;
                }
                if (unit.unitType == kUnitVop && pos + 5 <= n) {
                    if ((data[pos + 4] >> 6) == 0) {
                        refTR = 0;
                        laterTR = 0;
                        vopsSinceI = 0;
                        videoSeen = true;
                    } else {
                        ++vopsSinceI;
                        (time >= 0 ? refTR : laterTR) = vopsSinceI;
                    }
                }
                continue;
            }
            if (unit.unitType == kUnitGopHeader || unit.unitType == kUnitSequenceHeader) {
                if (time >= 0) {
                    pendingHeader = 1;
                    headerTime = time;
                } else if (pendingHeader != 1) {
                    pendingHeader = 2;
                }
                continue;
            }
            if (unit.unitType != kUnitPicture) {
                continue;
            }
            const auto tr = static_cast<int64_t>(temporalReferenceAt(data, n, pos));
            if (pendingHeader == 1) {
                const int64_t t = time >= 0 ? time : headerTime;
                if (t >= lastVideo) {
                    lastVideo = t;
                    refTR = tr;
                    laterTR = tr;
                }
                videoSeen = true;
            } else if (pendingHeader == 2 && videoSeen) {
                int64_t t = time;
                if (t < 0) {
                    t = laterTR > refTR ? lastVideo + period() * (laterTR - refTR + 1)
                                        : lastVideo + period();
                }
                refTR = tr;
                laterTR = tr;
                t += period() * tr;
                if (t >= lastVideo) {
                    lastVideo = t;
                }
            } else {
                if (time < 0) {
                    if (refTR < tr && tr >= laterTR) {
                        laterTR = tr;
                    }
                } else if (time >= lastVideo) {
                    lastVideo = time;
                    refTR = tr;
                    if (pictureCount >= 2) {
                        videoSeen = true;
                    }
                }
                ++pictureCount;
            }
            pendingHeader = 0;
        }
        if (pendingHeader == 1) {
            videoSeen = true;
        }
    }

    void walkAudio(PsPushDemuxer& demuxer) {
        AccessUnit unit;
        while (demuxer.nextAccessUnit(unit)) {
            if (unit.unitType != kUnitAudioFrame) {
                continue;
            }
            if (unit.pts >= 0) {
                const int64_t time = unwrapTime(unit.pts, first.reference);
                framesAfter = 0;
                audioSeen = true;
                if (time >= lastAudio) {
                    lastAudio = time;
                }
            } else {
                ++framesAfter;
            }
        }
    }
};

}  // namespace

bool scanLastTimes(ByteSource& source, const ProgramStreamLayout& layout, const FirstTimes& first,
                   LastTimes& out) {
    out = LastTimes{};
    BackwardScan scan{layout, first};
    scan.videoDone = first.videoPeriod == 0;
    scan.audioDone = first.audioPeriod == 0;
    const uint64_t size = source.size();
    const uint64_t usableEnd = size > kTailSlack ? size - kTailSlack : 0;
    uint64_t window =
        first.videoByteRate > 0 ? static_cast<uint64_t>(first.videoByteRate) / 4 : kDefaultWindow;
    window = std::max<uint64_t>(std::min(window, usableEnd), 1);

    std::unique_ptr<PsPushDemuxer> demuxer = makeDemuxer(layout);
    // The read-ahead buffer of the block reader.  The video data taken is
    // walked where the demultiplexer keeps it (takenData), not copied out.
    std::unique_ptr<uint8_t[]> readAheadBuffer(new (std::nothrow) uint8_t[kReadAheadBytes]);
    if (demuxer == nullptr || readAheadBuffer == nullptr) {
        return false;
    }
    uint8_t* const readAhead = readAheadBuffer.get();
    uint64_t readBefore = 0;  // by the passes before this one
    uint64_t previousStart = UINT64_MAX;
    for (int32_t pass = 0; pass < kMostBackwardPasses && !(scan.videoDone && scan.audioDone) &&
                           readBefore < kBackwardScanBudget;
         ++pass) {
        if (pass > 0 && scan.laterTR > 0 && scan.pictureCount > 0 && scan.maxTR < scan.laterTR) {
            scan.maxTR = scan.laterTR;
        }
        demuxer->reset();
        const uint64_t back = static_cast<uint64_t>(pass + 1) * window;
        uint64_t start = usableEnd > back ? usableEnd - back : 0;
        if (layout.cdxa) {
            start = start / kCdxaSectorBytes * kCdxaSectorBytes + layout.cdxaOffset;
        }
        source.seekTo(start);
        scan.videoSeen = false;
        scan.audioSeen = false;
        scan.vopsSinceI = 0;
        BlockReader reader(source, layout, readAhead);
        int64_t firstElementAt = -1;
        const uint8_t* block = nullptr;
        uint32_t length = 0;
        while (reader.next(block, length)) {
            demuxer->feed(block, static_cast<int32_t>(length));
            const int32_t videoIndex =
                first.videoStreamIndex >= 0 ? first.videoStreamIndex : demuxer->currentVideoIndex();
            if (!scan.videoDone && videoIndex >= 0) {
                const int32_t n = demuxer->takeVideoData(videoIndex, nullptr, 0);
                if (n > 0) {
                    scan.walkVideo(*demuxer, demuxer->takenData(), n);
                    if (firstElementAt < 0) {
                        firstElementAt = static_cast<int64_t>(reader.bytesRead());
                    }
                }
            }
            const int32_t audioIndex =
                first.audioStreamIndex >= 0 ? first.audioStreamIndex : demuxer->currentAudioIndex();
            if (!scan.audioDone && audioIndex >= 0) {
                if (demuxer->takeAudioData(audioIndex, nullptr, 0) > 0) {
                    scan.walkAudio(*demuxer);
                    if (firstElementAt < 0) {
                        firstElementAt = static_cast<int64_t>(reader.bytesRead());
                    }
                }
            }
            // The last pass reads to the end of the file, so that the frames
            // behind the last time stamp are all counted; earlier passes
            // stop a window behind their first element.
            if (pass > 0 && firstElementAt >= 0 &&
                static_cast<int64_t>(reader.bytesRead()) - firstElementAt >=
                    static_cast<int64_t>(window)) {
                break;
            }
            if (readBefore + reader.bytesRead() >= kBackwardScanBudget) {
                break;
            }
            if (demuxer->firstScr() < 0 && previousStart != UINT64_MAX &&
                start + reader.bytesRead() >= previousStart + kUnsyncedOverlap) {
                break;
            }
        }
        readBefore += reader.bytesRead();
        previousStart = start;
        if (scan.audioSeen) {
            scan.audioDone = true;
        }
        if (scan.videoSeen) {
            scan.videoDone = true;
        }
        if (start == 0 || (layout.cdxa && start <= layout.cdxaOffset)) {
            break;
        }
    }
    demuxer->finish();

    // A stream whose period is 0 was never scanned: its end stays 0.
    if (scan.videoDone && first.videoPeriod != 0) {
        const int64_t m = scan.maxTR != 0 ? scan.maxTR : scan.laterTR;
        out.lastVideo = m >= scan.refTR ? scan.lastVideo + scan.period() * (m - scan.refTR + 1)
                                        : scan.lastVideo + scan.period();
    }
    if (scan.audioDone && first.audioPeriod != 0) {
        out.lastAudio = scan.lastAudio + first.audioPeriod * (scan.framesAfter + 1);
    }
    return true;
}

bool sampleByteRate(ByteSource& source, bool isMpeg1, double& bytesPerSecond) {
    bytesPerSecond = 0.0;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[kRateSampleBytes]);
    if (data == nullptr) {
        return false;
    }
    const uint32_t got = source.read(data.get(), kRateSampleBytes);
    int64_t firstPosition = -1;
    int64_t lastPosition = -1;
    int64_t firstScr = 0;
    int64_t running = 0;
    int64_t offset = 0;
    // Pack starts at positions 0 .. got - 14, each with the 14 bytes of an
    // MPEG-2 pack header behind it: the last candidate's start code ends at
    // got - 11.
    const uint8_t* const base = data.get();
    const uint8_t* cursor = base;
    uint32_t remaining = got >= 14 ? got - 10 : 0;
    for (; findMaskedWord(cursor, remaining, kPackStartWord, 0xFFFFFFFF); ++cursor, --remaining) {
        const int64_t i = cursor - base;
        const int64_t scr = isMpeg1 ? static_cast<int64_t>(decodeMpeg1Scr(cursor))
                                    : static_cast<int64_t>(decodeMpeg2Scr(cursor).base);
        if (firstPosition < 0) {
            firstPosition = i;
            firstScr = scr;
            running = scr;
            continue;
        }
        // A clock that restarts or jumps back carries on from where it was.
        if (scr == 0 || scr + offset < running) {
            offset = running - scr;
        }
        running = scr + offset;
        lastPosition = i;
    }
    if (lastPosition <= firstPosition || running <= firstScr) {
        return false;
    }
    const double seconds = static_cast<double>(running - firstScr) / kClockTicksPerSecond;
    bytesPerSecond = static_cast<double>(lastPosition - firstPosition) / seconds;
    return bytesPerSecond > 0.0;
}

bool measureProgramStreamTiming(ByteSource& source, ContainerType type, TimingSummary& out) {
    const uint64_t size = source.size();
    if (size == 0) {
        return false;
    }
    ProgramStreamLayout layout;
    const CdxaOffset cdxa = cdxaDataOffset(source);
    layout.cdxa = cdxa.found;
    layout.cdxaOffset = cdxa.offset;
    layout.isMpeg1 = type == kContainerMpeg1Ps || type == kContainerVideoCd;
    layout.isMpeg4 = type == kContainerMpeg4Ps;

    FirstTimes first;
    if (!scanFirstTimes(source, layout, first)) {
        return false;
    }
    if (first.videoPeriod < 0 || first.videoPeriod > kLongestVideoPeriod) {
        first.videoPeriod = 0;
    }
    // The start is the first video time when the video has a frame period;
    // otherwise (and when no video time was found) the earliest time found.
    int64_t start = -1;
    if (first.videoPeriod > 0 && first.firstVideo >= 0) {
        start = first.firstVideo;
    } else if (first.firstVideo >= 0 && first.firstAudio >= 0) {
        start = std::min(first.firstVideo, first.firstAudio);
    } else {
        start = std::max(first.firstVideo, first.firstAudio);
    }
    const bool anyTime = start >= 0;
    if (!anyTime) {
        start = 0;
    }

    LastTimes last;
    if (!scanLastTimes(source, layout, first, last)) {
        return false;
    }
    const int64_t end = std::max(last.lastVideo, last.lastAudio);
    if (!anyTime || end - start <= kOneSecond) {
        // Too short a span to trust: estimate from the size and the rate.
        double rates[3] = {};
        int32_t count = 0;
        for (int32_t part = 0; part < 3; ++part) {
            source.seekTo(size * static_cast<uint64_t>(part) / 3);
            double rate = 0.0;
            if (sampleByteRate(source, layout.isMpeg1, rate)) {
                rates[count++] = rate;
            } else if (part < 2) {
                return false;
            }
        }
        double mean = 0.0;
        for (int32_t i = 0; i < count; ++i) {
            mean += rates[i];
        }
        mean /= count;
        if (mean > 0.0) {
            const auto estimate =
                static_cast<int64_t>(static_cast<double>(size) / mean * kOneSecond) + start;
            const double videoRatio =
                static_cast<double>(last.lastVideo) / static_cast<double>(estimate);
            const double audioRatio =
                static_cast<double>(last.lastAudio) / static_cast<double>(estimate);
            if (!anyTime || end <= start ||
                (videoRatio > kImplausiblyLate && audioRatio > kImplausiblyLate) ||
                (videoRatio < kImplausiblyEarly && audioRatio > kImplausiblyEarly)) {
                last.lastVideo = estimate;
                last.lastAudio = estimate;
            }
        }
    }
    out = TimingSummary{};
    out.startTime = start;
    out.firstVideoTime = first.firstVideo;
    out.firstAudioTime = first.firstAudio;
    out.videoEnd = last.lastVideo;
    out.audioEnd = last.lastAudio;
    out.videoFramePeriod = first.videoPeriod;
    out.audioFramePeriod = first.audioPeriod;
    return true;
}

}  // namespace mediainspect
