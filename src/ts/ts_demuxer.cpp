#include "ts/ts_demuxer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "codecs/codec_headers.h"
#include "common/start_code.h"
#include "mpeg/stream_ids.h"
#include "source/byte_source.h"
#include "source/kept_bytes_source.h"
#include "ts/ts_packet.h"

namespace mediainspect {

namespace {

constexpr uint32_t kNullPid = 0x1FFF;
// Extra bytes of the largest packet unit (204 bytes).
constexpr uint32_t kMaxStride = 204;
// The PTS values are read as 32 bits: they wrap every 2^32 ticks.
constexpr int64_t kPtsModulus = int64_t{1} << 32;
// H.264 bit rate: estimates from the file's size and duration at or above
// this are not taken; samples are between these sizes (at most a quarter
// of the file).
constexpr int64_t kH264BitRateLimit = 40000000;
// Bytes per second taken at most from a size and a duration (keeps the
// arithmetic inside 64 bits for any duration).
constexpr double kMaxBytesPerSecond = 1e15;
constexpr uint64_t kSampleMinBytes = 1000000;
constexpr uint64_t kSampleMaxBytes = 5000000;
// Key-frame search: reads, the PES buffer, and the bytes it must hold before
// its first picture is classified (more than this).
constexpr int32_t kKeyFrameReads = 10;
constexpr uint32_t kKeyFramePesBytes = 2424;
constexpr uint32_t kKeyFrameClassifyAfter = 2047;
// Picture types of classifyPictureType that begin a key frame.
constexpr int32_t kPictureI = 0;
constexpr int32_t kPictureIdr = 3;
// HEVC (stream type 0x24): an IRAP picture's slice may follow kilobytes of
// SEI messages; its PES packet is gathered up to this many bytes and
// classified when it ends (the next PES packet starts) or the buffer fills.
constexpr uint32_t kHevcKeyFramePesBytes = 32768;

std::unique_ptr<uint8_t[]> allocateBuffer(size_t size) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

// Whether PTS `a` lies before PTS `b` on the 32-bit circle of PTS values
// (serial-number order: less than half the circle behind).
bool ptsBefore(int64_t a, int64_t b) {
    const auto difference = static_cast<uint32_t>(static_cast<uint64_t>(a - b));
    return difference >= 0x80000000U;
}

// 90 kHz ticks to 100-ns units, truncating.
int64_t ticksToTime(int64_t ticks) {
    return ticks * 1000 / 9;
}

// Visits the packets of buffer[0, length) whose sync byte lies before
// `limit`: bytes other than the sync byte are stepped over one at a time
// (resynchronisation), a packet found is visited and the walk moves on by
// the stride; packets with transport_error_indicator set are stepped over
// unvisited.  A packet is visited only when its whole unit (`stride` bytes)
// is in the buffer, or, when the buffer ends at the end of the file
// (`atEnd`), its 188 bytes.  Returns the offset where the walk stopped: the
// bytes from there on were not consumed and belong to the next buffer.
template <typename Visit>
uint32_t walkPackets(const uint8_t* buffer, uint32_t length, uint32_t limit, uint32_t stride,
                     bool atEnd, Visit&& visit) {
    const uint32_t need = atEnd ? kTsPacketSize : stride;
    uint32_t at = 0;
    while (at < limit && at < length && length - at >= need) {
        if (buffer[at] != kTsSyncByte) {
            ++at;
            continue;
        }
        const uint8_t* packet = buffer + at;
        at += stride;
        if (!tsTransportError(packet)) {
            visit(packet);
        }
    }
    return std::min(at, length);
}

// Where the PES packet of a payload-start packet begins (4 for
// adaptation_field_control 1, 5 + adaptation_field_length for 3); 0 for a
// packet without payload.
uint32_t pesStartOffset(const uint8_t* packet) {
    const uint32_t control = tsAdaptationFieldControl(packet);
    if (control == 1) {
        return 4;
    }
    if (control == 3) {
        return 5 + static_cast<uint32_t>(packet[4]);
    }
    return 0;
}

// The 32-bit PTS of the PES packet that starts in this packet; false when
// none starts here or it has no PTS.  Every byte looked at lies in the 188
// bytes of the packet.
bool packetPts(const uint8_t* packet, int64_t& pts) {
    if (!tsPayloadUnitStart(packet)) {
        return false;
    }
    const uint32_t s = pesStartOffset(packet);
    // The header up to the end of the PTS field (s + 14) must fit.
    if (s == 0 || s + 14 > kTsPacketSize) {
        return false;
    }
    const uint8_t* pes = packet + s;
    if (!hasStartCodePrefix(pes) || !isPesStreamId(pes[3]) || hasNoPesExtension(pes[3]) ||
        (pes[7] & 0x80) == 0) {
        return false;
    }
    uint64_t value = 0;
    if (!readPts32(pes + 9, value)) {
        return false;
    }
    pts = static_cast<int64_t>(value);
    return true;
}

int32_t clampToInt32(double value) {
    if (!(value > 0)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

}  // namespace

int32_t estimateBitRate(const uint8_t* buffer, uint32_t length, int32_t pid, uint32_t stride) {
    if (buffer == nullptr || pid < 0 || stride < kTsPacketSize || stride > kMaxStride) {
        return 0;
    }
    int64_t bytes = 0;
    int64_t smallest = -1;
    int64_t largest = -1;
    walkPackets(buffer, length, length, stride, false, [&](const uint8_t* packet) {
        if (tsPid(packet) != static_cast<uint32_t>(pid)) {
            return;
        }
        if (!tsPayloadUnitStart(packet)) {
            // Adaptation fields are not subtracted.
            bytes += 184;
            return;
        }
        const uint32_t s = pesStartOffset(packet);
        if (s == 0 || s + 8 > kTsPacketSize) {
            return;
        }
        const uint8_t* pes = packet + s;
        if (!hasStartCodePrefix(pes) || !isPesStreamId(pes[3]) || hasNoPesExtension(pes[3]) ||
            (pes[7] & 0x80) == 0) {
            return;
        }
        // The payload after the nine fixed bytes of the PES header.
        bytes += s < 179 ? 179 - s : 0;
        int64_t pts = 0;
        if (packetPts(packet, pts)) {
            smallest = smallest < 0 ? pts : std::min(smallest, pts);
            largest = std::max(largest, pts);
        }
    });
    if (smallest < 0) {
        return 0;
    }
    const int64_t duration = (largest - smallest) * 10000000 / 90000;
    if (duration <= 0) {
        return 0;
    }
    return clampToInt32(static_cast<double>(bytes) * 8 / static_cast<double>(duration) * 1e7);
}

bool TsDemuxer::selectStreams(int32_t videoPid, int32_t videoType, int32_t audioPid,
                              int32_t audioType) {
    selection_ = TsSelection{videoPid, audioPid, videoType, audioType};
    return true;
}

bool TsDemuxer::wantedStreamsDone() const {
    if (!selection_) {
        return false;
    }
    const bool videoWanted = selection_->videoPid > 0;
    const bool audioWanted = selection_->audioPid > 0;
    return (streams_.videoDone() && (streams_.audioDone() || !audioWanted)) ||
           (streams_.audioDone() && !videoWanted);
}

void TsDemuxer::handlePacket(const uint8_t* packet, StreamList* list) {
    const auto pid = static_cast<int32_t>(tsPid(packet));
    if (pid == static_cast<int32_t>(kNullPid)) {
        return;
    }
    if (pid == 0 && !tables_.patParsed()) {
        tables_.gatherPatPacket(packet);
    } else {
        const int32_t index = tables_.findProgramByPmtPid(pid);
        if (index >= 0 && !tables_.program(index).pmtParsed) {
            tables_.parsePmtPacket(index, packet, selection_ ? &*selection_ : nullptr);
        }
    }
    if (!selection_) {
        return;
    }
    StreamDescription* description = nullptr;
    if (pid == selection_->videoPid && !streams_.videoDone() && tables_.isKnownStream(pid, -1)) {
        description = streams_.readVideoPacket(packet, selection_->videoStreamType);
    } else if (pid == selection_->audioPid && !streams_.audioDone() &&
               tables_.isKnownStream(-1, pid)) {
        description = streams_.readAudioPacket(packet, selection_->audioStreamType,
                                               tables_.registrationSeen());
    }
    if (description == nullptr) {
        return;
    }
    if (list != nullptr) {
        list->push(description);
    } else {
        delete description;
    }
}

bool TsDemuxer::mainPass(ByteSource& source, StreamList* list, ChunkBuffer& buffer,
                         uint32_t& kept) {
    // One chunk behind the bytes carried over from the previous one (less
    // than one packet unit).
    kept = 0;
    buffer = allocateBuffer(kTsChunkBytes + kMaxStride);
    if (!buffer) {
        return false;
    }
    const uint64_t size = source.size();
    uint64_t bufferPosition = source.tell();
    uint32_t carried = 0;
    for (int32_t pass = 0; pass < kTsMaxReadPasses; ++pass) {
        tables_.clearRegistrationSeen();
        streams_.resetAudioByteRate();
        const uint32_t got = source.read(buffer.get() + carried, kTsChunkBytes);
        if (got == 0) {
            // Nothing at the start is a failure; the end of the file ends
            // the main pass.
            return pass != 0;
        }
        const uint32_t length = carried + got;
        uint32_t first = 0;
        if (extraBytes_ == -1) {
            const PacketStride found = detectPacketStride(buffer.get(), length);
            if (!found.found) {
                return false;
            }
            extraBytes_ = found.extraBytes;
            first = found.firstPacketOffset;
            gridPhase_ = (bufferPosition + first) % stride();
        }
        const bool atEnd = got < kTsChunkBytes || bufferPosition + length >= size;
        walkStopped_ = false;
        const uint32_t walked =
            first + walkPackets(buffer.get() + first, length - first, length - first, stride(),
                                atEnd, [&](const uint8_t* packet) {
                                    if (walkStopped_) {
                                        return;
                                    }
                                    handlePacket(packet, list);
                                    walkStopped_ = wantedStreamsDone();
                                });
        const bool wantedMissing =
            selection_ && ((selection_->videoPid > 0 && !streams_.videoDone()) ||
                           (selection_->audioPid > 0 && !streams_.audioDone()));
        if (!wantedMissing && !tables_.hasUnparsedPmt()) {
            // A first chunk that reached the end of the file holds all of
            // it from where the run started: the later scans read it from
            // there.
            if (pass == 0 && got < kTsChunkBytes) {
                kept = length;
            }
            break;
        }
        carried = length - walked;
        std::memmove(buffer.get(), buffer.get() + walked, carried);
        bufferPosition += walked;
    }
    return true;
}

uint64_t TsDemuxer::alignToGrid(uint64_t position) const {
    const uint64_t unit = stride();
    if (position < gridPhase_) {
        return 0;
    }
    return position - (position - gridPhase_) % unit;
}

uint32_t TsDemuxer::scanTimestamps(const uint8_t* buffer, uint32_t length, uint32_t limit,
                                   bool atEnd, ScanMode mode, ScanState& scan) {
    const int32_t videoPid = scan.videoComplete ? -1 : scan.videoPid;
    const int32_t audioPid = scan.audioComplete ? -1 : scan.audioPid;
    const int32_t videoHeaders =
        mode == ScanMode::kFirst ? kTsHeadScanVideoHeaders : kTsTailScanVideoHeaders;
    bool videoComplete = videoPid < 0;
    bool audioComplete = audioPid < 0;
    const uint32_t walked =
        walkPackets(buffer, length, limit, stride(), atEnd, [&](const uint8_t* packet) {
            const auto pid = static_cast<int32_t>(tsPid(packet));
            if (pid < 0 || (pid != videoPid && pid != audioPid)) {
                return;
            }
            int64_t pts = 0;
            if (!packetPts(packet, pts)) {
                return;
            }
            if (pid == videoPid) {
                int64_t& stored = mode == ScanMode::kFirst ? raw_.videoFirst : raw_.videoLast;
                const bool better =
                    stored < 0 ||
                    (mode == ScanMode::kFirst ? ptsBefore(pts, stored) : ptsBefore(stored, pts));
                if (better) {
                    stored = pts;
                }
                ++timeStampCounter_;
                if (timeStampCounter_ >= videoHeaders) {
                    videoComplete = true;
                }
            } else if (mode == ScanMode::kFirst) {
                if (raw_.audioFirst < 0 || ptsBefore(pts, raw_.audioFirst)) {
                    raw_.audioFirst = pts;
                }
                audioComplete = true;
            } else {
                // The last audio PTS of the buffer.
                raw_.audioLast = pts;
                audioComplete = true;
            }
        });
    if (videoPid >= 0 && videoComplete) {
        scan.videoComplete = true;
        timeStampCounter_ = 0;
    }
    if (audioPid >= 0 && audioComplete) {
        scan.audioComplete = true;
    }
    return walked;
}

bool TsDemuxer::headScan(ByteSource& source, uint64_t size, ScanState& scan) {
    const uint64_t limit = std::min(size, kTsHeadScanLimit);
    // From the first packet unit of the file on, in consecutive chunks; the
    // bytes of a packet cut by a chunk's end are carried into the next.
    uint64_t bufferPosition = alignToGrid(gridPhase_);
    if (!(scan.videoComplete && scan.audioComplete) && bufferPosition <= limit &&
        bufferPosition < size && keptHolds(bufferPosition, size)) {
        // The rest of the file is one chunk the main pass kept: scanned
        // where it lies.
        const auto length = static_cast<uint32_t>(size - bufferPosition);
        scanTimestamps(kept_ + (bufferPosition - keptStart_), length, length, true,
                       ScanMode::kFirst, scan);
        return true;
    }
    auto buffer = allocateBuffer(kTsChunkBytes + kMaxStride);
    if (!buffer) {
        return false;
    }
    uint32_t carried = 0;
    source.seekTo(bufferPosition);
    while (!(scan.videoComplete && scan.audioComplete) && bufferPosition <= limit &&
           bufferPosition + carried < size) {
        const uint32_t got = source.read(buffer.get() + carried, kTsChunkBytes);
        if (got == 0) {
            return false;
        }
        const uint32_t length = carried + got;
        const bool atEnd = bufferPosition + length >= size;
        const uint32_t walked =
            scanTimestamps(buffer.get(), length, length, atEnd, ScanMode::kFirst, scan);
        carried = length - walked;
        std::memmove(buffer.get(), buffer.get() + walked, carried);
        bufferPosition += walked;
    }
    return true;
}

bool TsDemuxer::tailScan(ByteSource& source, uint64_t size, ScanState& scan) {
    // One piece and the unit that may continue past its end; no read asks
    // for more than the file holds, so a small file needs no more.
    const auto capacity = static_cast<uint32_t>(
        std::max<uint64_t>(std::min<uint64_t>(size, kTsTailStepBytes + 2 * kMaxStride), 1));
    // Allocated for the first piece that is not in the kept chunk.
    std::unique_ptr<uint8_t[]> buffer;
    uint64_t window = std::min(size, kTsTailScanLimit);
    uint64_t end = size;
    while (window > 0 && !(scan.videoComplete && scan.audioComplete)) {
        uint64_t start = 0;
        if (window > kTsTailStepBytes) {
            start = end > kTsTailStepBytes ? end - kTsTailStepBytes : 0;
            window -= kTsTailStepBytes;
        } else {
            // The grid alignment of earlier pieces may have taken `end` below
            // the window's start.
            start = end > window ? end - window : 0;
            window = 0;
        }
        start = alignToGrid(start);
        if (start >= end) {
            break;
        }
        // Packets whose sync byte lies in [start, end) are this piece's; the
        // one before `end` may reach a unit past it.
        const uint64_t readEnd = std::min<uint64_t>(size, end + stride());
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(readEnd - start, capacity));
        const uint8_t* piece = nullptr;
        uint32_t got = 0;
        if (keptHolds(start, start + count)) {
            piece = kept_ + (start - keptStart_);
            got = count;
        } else {
            if (!buffer) {
                buffer = allocateBuffer(capacity);
                if (!buffer) {
                    return false;
                }
            }
            source.seekTo(start);
            while (got < count) {
                const uint32_t n = source.read(buffer.get() + got, count - got);
                if (n == 0) {
                    break;
                }
                got += n;
            }
            piece = buffer.get();
        }
        if (got == 0) {
            return false;
        }
        const bool atEnd = start + got >= size;
        scanTimestamps(piece, got, static_cast<uint32_t>(end - start), atEnd, ScanMode::kLast,
                       scan);
        end = start;
    }
    return true;
}

void TsDemuxer::convertTimes(uint64_t size) {
    // The earliest first time is the reference of the time line; every
    // other time lies at or after it, less than 2^32 ticks on.
    int64_t reference = -1;
    if (raw_.videoFirst >= 0 && raw_.audioFirst >= 0) {
        reference = ptsBefore(raw_.audioFirst, raw_.videoFirst) ? raw_.audioFirst : raw_.videoFirst;
    } else {
        reference = raw_.videoFirst >= 0 ? raw_.videoFirst : raw_.audioFirst;
    }
    const auto unwrap = [reference](int64_t pts) {
        if (pts < 0 || reference < 0) {
            return pts;
        }
        return reference + ((pts - reference) % kPtsModulus + kPtsModulus) % kPtsModulus;
    };
    const auto endTime = [&](int64_t pts, int64_t frameDuration) -> int64_t {
        if (pts < 0) {
            return -1;
        }
        const int64_t time = ticksToTime(unwrap(pts));
        return frameDuration > 0 ? time + frameDuration : time;
    };
    videoFirstTime_ = raw_.videoFirst < 0 ? -1 : ticksToTime(unwrap(raw_.videoFirst));
    audioFirstTime_ = raw_.audioFirst < 0 ? -1 : ticksToTime(unwrap(raw_.audioFirst));
    videoLastTime_ = endTime(raw_.videoLast, streams_.videoFrameDuration());
    audioLastTime_ = endTime(raw_.audioLast, streams_.audioFrameDuration());
    if (videoLastTime_ >= 0) {
        // Without a later last time: the file played at 19,200 kbit/s
        // (size x 8 x 10^7 / 19,200,000 in 100-ns units).
        videoDuration_ = videoFirstTime_ >= 0 && videoLastTime_ > videoFirstTime_
                             ? videoLastTime_ - videoFirstTime_
                             : static_cast<int64_t>(size * 25 / 6);
    }
}

bool TsDemuxer::timeScans(ByteSource& source, uint64_t size) {
    if (!selection_ || !tables_.patParsed() || tables_.programCount() == 0) {
        return true;
    }
    ScanState scan;
    bool videoFound = false;
    bool audioFound = false;
    for (int32_t p = 0; p < tables_.programCount() && !(videoFound && audioFound); ++p) {
        const TsProgram& program = tables_.program(p);
        const int32_t entries = std::clamp(program.streamCount, 0, kTsMaxProgramStreams);
        for (int32_t e = 0; e < entries && !(videoFound && audioFound); ++e) {
            const TsStreamEntry& entry = program.streams[e];
            if (!audioFound && entry.isAudio != 0 && entry.pid == selection_->audioPid) {
                audioFound = true;
            } else if (!videoFound && entry.isVideo != 0 && entry.pid == selection_->videoPid) {
                videoFound = true;
            }
        }
    }
    if (audioFound && selection_->audioPid > 0) {
        scan.audioPid = selection_->audioPid;
        scan.audioComplete = false;
    }
    if (videoFound && selection_->videoPid > 0) {
        scan.videoPid = selection_->videoPid;
        scan.videoComplete = false;
    }
    if (scan.videoComplete && scan.audioComplete) {
        return true;
    }
    const ScanState wanted = scan;
    bool ok = headScan(source, size, scan);
    if (ok) {
        scan.videoComplete = wanted.videoComplete;
        scan.audioComplete = wanted.audioComplete;
        ok = tailScan(source, size, scan);
    }
    convertTimes(size);
    return ok;
}

void TsDemuxer::estimateH264BitRates(ByteSource& source, StreamList* list, uint64_t size) {
    if (list == nullptr || !selection_) {
        return;
    }
    // Bytes per second over the measured video duration.
    int64_t perSecond = 0;
    if (videoDuration_ > 0) {
        const double value =
            static_cast<double>(size) / (static_cast<double>(videoDuration_) * 1e-7);
        perSecond = value >= kMaxBytesPerSecond ? static_cast<int64_t>(kMaxBytesPerSecond)
                                                : static_cast<int64_t>(value);
    }
    const uint64_t quarter = size / 4;
    const uint64_t sampleBytes = std::min(
        std::max<uint64_t>(static_cast<uint64_t>(perSecond), std::min(quarter, kSampleMinBytes)),
        std::min(quarter, kSampleMaxBytes));
    std::unique_ptr<uint8_t[]> sample;

    for (StreamListNode* node = list->head(); node != nullptr; node = node->next) {
        StreamDescription* description = node->description;
        if (description == nullptr || description->codec != kCodecH264Ts) {
            continue;
        }
        if (tables_.registrationSeen()) {
            // The stream's share of the file's rate, less audio, without the
            // four header bytes of each packet.
            const int64_t videoBytes = (perSecond - streams_.audioByteRate()) * 184 / 188;
            const int64_t bits = videoBytes * 8;
            if (bits > 0) {
                description->video.bitRate = clampToInt32(static_cast<double>(bits));
                if (bits < kH264BitRateLimit) {
                    continue;
                }
            }
        }
        if (sampleBytes == 0) {
            continue;
        }
        if (!sample) {
            sample = allocateBuffer(sampleBytes);
            if (!sample) {
                return;
            }
        }
        int64_t sum = 0;
        int64_t found = 0;
        for (uint64_t k = 1; k <= 3; ++k) {
            source.seekTo(alignToGrid(k * size / 4));
            const uint32_t got = source.read(sample.get(), static_cast<uint32_t>(sampleBytes));
            const int32_t rate = estimateBitRate(sample.get(), got, selection_->videoPid, stride());
            if (rate != 0) {
                sum += rate;
                ++found;
            }
        }
        if (found != 0) {
            description->video.bitRate = static_cast<int32_t>(sum / found);
        }
    }
}

int32_t TsDemuxer::enumerateStreams(ByteSource& source, StreamList* list, int32_t /*reserved*/) {
    extraBytes_ = -1;
    const uint64_t start = source.tell();
    ChunkBuffer chunk;
    uint32_t kept = 0;
    if (!mainPass(source, list, chunk, kept)) {
        return 0;
    }
    // A stream that fits in one chunk is read from the file once: the time
    // scans and the rate samples take the bytes the main pass read (and
    // read from the file whatever lies outside them).
    KeptBytesSource view(source, start, chunk.get(), kept);
    ByteSource& scans = kept > 0 ? static_cast<ByteSource&>(view) : source;
    kept_ = chunk.get();
    keptStart_ = start;
    keptLength_ = kept;
    const uint64_t size = scans.size();
    const bool scanned = timeScans(scans, size);
    if (scanned) {
        estimateH264BitRates(scans, list, size);
    }
    kept_ = nullptr;
    keptLength_ = 0;
    return scanned ? 1 : 0;
}

bool TsDemuxer::keptHolds(uint64_t from, uint64_t to) const {
    return keptLength_ > 0 && from >= keptStart_ && to >= from && to - keptStart_ <= keptLength_;
}

bool TsDemuxer::listPrograms(int32_t& count, int32_t* pmtPids) const {
    return tables_.listPrograms(count, pmtPids);
}

bool TsDemuxer::listProgramStreams(int32_t program, int32_t* videoCount, int32_t* videoPids,
                                   int32_t* audioCount, int32_t* audioPids) const {
    return tables_.listProgramStreams(program, videoCount, videoPids, audioCount, audioPids);
}

TimingSummary* TsDemuxer::timeSummary(TimingSummary* summary) const {
    if (summary == nullptr) {
        return nullptr;
    }
    if (videoFirstTime_ != -1 && audioFirstTime_ != -1) {
        summary->startTime = std::min(videoFirstTime_, audioFirstTime_);
    } else if (videoFirstTime_ != -1) {
        summary->startTime = videoFirstTime_;
    } else if (audioFirstTime_ != -1) {
        summary->startTime = audioFirstTime_;
    }
    summary->firstVideoTime = videoFirstTime_;
    summary->firstAudioTime = audioFirstTime_;
    summary->videoEnd = videoLastTime_;
    summary->audioEnd = audioLastTime_;
    summary->videoFramePeriod =
        static_cast<int32_t>(static_cast<uint32_t>(streams_.videoFrameDuration()));
    summary->audioFramePeriod =
        static_cast<int32_t>(static_cast<uint32_t>(streams_.audioFrameDuration()));
    return summary;
}

bool TsDemuxer::keyFrameTime(ByteSource* source, uint32_t positionLow, uint32_t positionHigh,
                             int64_t& time) {
    const uint64_t position = (static_cast<uint64_t>(positionHigh) << 32) | positionLow;
    if (source == nullptr || static_cast<int64_t>(position) < 0 || !streams_.videoDone() ||
        !selection_ || selection_->videoPid <= 0) {
        return false;
    }
    const int32_t videoPid = selection_->videoPid;
    // MPEG-1 video has the picture header of MPEG-2 video.
    const int32_t streamType = selection_->videoStreamType == kTsStreamTypeMpeg1Video
                                   ? kTsStreamTypeMpeg2Video
                                   : selection_->videoStreamType;
    const bool hevc = streamType == kTsStreamTypeHevc;
    const uint32_t pesCapacity = hevc ? kHevcKeyFramePesBytes : kKeyFramePesBytes;
    source->seekTo(position);
    // Not cleared: the chunk is read up to what the reads filled, the PES
    // bytes up to pesLength.
    const auto buffer = allocateBuffer(kTsChunkBytes);
    const auto pes = allocateBuffer(pesCapacity);
    if (!buffer || !pes) {
        return false;
    }
    uint32_t pesLength = 0;
    bool collecting = false;
    // HEVC: whether the PES packet gathered so far begins a key frame.
    const auto hevcKeyFrame = [&]() {
        return collecting && classifyPictureType(pes.get(), pesLength, streamType) == kPictureIdr;
    };
    int64_t pesTime = 0;
    uint32_t carried = 0;
    for (int32_t read = 0; read < kKeyFrameReads; ++read) {
        const uint32_t got = source->read(buffer.get() + carried, kTsChunkBytes - carried);
        if (got == 0) {
            if (hevc && hevcKeyFrame()) {
                time = pesTime;
                return true;
            }
            return false;
        }
        const uint32_t length = carried + got;
        const PacketStride found = detectPacketStride(buffer.get(), length);
        if (!found.found) {
            return false;
        }
        const uint32_t spacing = kTsPacketSize + static_cast<uint32_t>(found.extraBytes);
        uint32_t at = found.firstPacketOffset;
        // Stepping by the spacing without looking for sync bytes; what is
        // left of a packet at the end is carried into the next read.
        for (; at < length && length - at >= kTsPacketSize; at += spacing) {
            const uint8_t* packet = buffer.get() + at;
            if (static_cast<int32_t>(tsPid(packet)) != videoPid) {
                continue;
            }
            int32_t offset = -1;
            if (pesPayloadOffset(packet, kTsPacketSize, offset)) {
                int64_t pts = 0;
                if (lastPesTime(packet, kTsPacketSize, videoPid, kTsPacketSize, pts) &&
                    offset > 0) {
                    if (hevc && hevcKeyFrame()) {
                        time = pesTime;
                        return true;
                    }
                    pesLength = kTsPacketSize - static_cast<uint32_t>(offset);
                    std::memcpy(pes.get(), packet + offset, pesLength);
                    collecting = true;
                    pesTime = pts;
                }
            } else if (collecting && offset >= 0) {
                const uint32_t n = kTsPacketSize - static_cast<uint32_t>(offset);
                if (pesLength + n < pesCapacity) {
                    std::memcpy(pes.get() + pesLength, packet + offset, n);
                    pesLength += n;
                } else if (hevc) {
                    if (hevcKeyFrame()) {
                        time = pesTime;
                        return true;
                    }
                    collecting = false;
                }
            }
            if (!hevc && collecting && pesLength > kKeyFrameClassifyAfter) {
                const int32_t type = classifyPictureType(pes.get(), pesLength, streamType);
                if (type == kPictureI || type == kPictureIdr) {
                    time = pesTime;
                    return true;
                }
                collecting = false;
            }
        }
        carried = at < length ? length - at : 0;
        std::memmove(buffer.get(), buffer.get() + (length - carried), carried);
    }
    return false;
}

uint32_t TsDemuxer::videoHead(ByteSource* source, uint8_t* out, uint32_t capacity) {
    if (source == nullptr || out == nullptr || !streams_.videoDone() || !selection_ ||
        selection_->videoPid <= 0) {
        return 0;
    }
    const int32_t videoPid = selection_->videoPid;
    auto buffer = allocateBuffer(kTsChunkBytes);
    if (!buffer) {
        return 0;
    }
    const uint32_t length = std::min(source->read(buffer.get(), kTsChunkBytes), kTsChunkBytes);
    const PacketStride found = detectPacketStride(buffer.get(), length);
    if (!found.found) {
        return 0;
    }
    const uint32_t spacing = kTsPacketSize + static_cast<uint32_t>(found.extraBytes);
    uint32_t written = 0;
    bool started = false;
    for (uint32_t at = found.firstPacketOffset;
         at < length && length - at >= kTsPacketSize && written < capacity; at += spacing) {
        const uint8_t* packet = buffer.get() + at;
        if (static_cast<int32_t>(tsPid(packet)) != videoPid) {
            continue;
        }
        int32_t offset = -1;
        const bool pesStart = pesPayloadOffset(packet, kTsPacketSize, offset);
        started = started || (pesStart && offset > 0);
        if (!started || offset <= 0 || static_cast<uint32_t>(offset) >= kTsPacketSize) {
            continue;
        }
        const uint32_t n =
            std::min(kTsPacketSize - static_cast<uint32_t>(offset), capacity - written);
        std::memcpy(out + written, packet + offset, n);
        written += n;
    }
    return written;
}

void TsDemuxer::registrationSeen(uint8_t* flag) const {
    if (flag != nullptr) {
        *flag = tables_.registrationSeen() ? 1 : 0;
    }
}

}  // namespace mediainspect
