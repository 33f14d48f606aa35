/*
 * Splits an MPEG program stream that arrives in blocks into its video and audio streams, then
 * finds the access units in each with their times. feed() collects bytes and run() steps a state
 * machine from start code to start code. The MPEG-1 or MPEG-2 subclass parses the pack headers and
 * PES packets and hands payloads to append(), which fills one ring per stream and notes each PTS
 * by byte position. A caller then empties a ring with takeVideoData() or takeAudioData() and calls
 * nextAccessUnit() until it returns false. There is one scan per demuxer, so a new take replaces
 * the one before.
 */
#include "mpeg/ps_push_demuxer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "codecs/audio_frame_sync.h"
#include "codecs/audio_headers.h"
#include "codecs/mpeg_audio_frame.h"
#include "common/start_code.h"
#include "mpeg/ps_packet.h"
#include "mpeg/stream_ids.h"

namespace mediainspect {

namespace {

// The mutex and the path are function-local statics: they are built on first use, so a call made
// during the start-up of another source file already finds them ready.
std::mutex& tracePathMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& tracePathStorage() {
    static std::string path;
    return path;
}

// Start codes from 00 00 01 B9 (program end) to 00 00 01 FF end the search
// of nextStartCode.
constexpr uint32_t kProgramEndCode = 0xB9;

}  // namespace

void setPushDemuxerTracePath(std::string_view path) {
    const std::lock_guard<std::mutex> lock(tracePathMutex());
    tracePathStorage().assign(path);
}

// Returns a copy made under the lock; a reference would let the caller read the string while
// another thread assigns it.
std::string pushDemuxerTracePath() {
    const std::lock_guard<std::mutex> lock(tracePathMutex());
    return tracePathStorage();
}

// A capacity of 1 or less, negative values included, becomes 2. The rings themselves are allocated
// later, by bufferFor().
PsPushDemuxer::PsPushDemuxer(int32_t capacity) : capacity_(capacity > 1 ? capacity : 2) {
    reset();
}

PsPushDemuxer::~PsPushDemuxer() = default;

// Back to the state before the first byte. The stream tables get their full size but hold null
// slots, which bufferFor() fills on demand. The remap selection, mpeg4Mode_ and verbose_ are left
// as they are, so those settings outlast a reset.
void PsPushDemuxer::reset() {
    input_.clear();
    inputStart_ = 0;
    state_ = kSearchPack;
    firstScr_ = -1;
    video_.clear();
    video_.resize(kVideoStreams);
    audio_.clear();
    audio_.resize(kAudioStreamSlots);
    firstVideoIndex_ = -1;
    firstAudioIndex_ = -1;
    audioFrameValue_ = -1;
    scan_.clear();
    scanTimes_.clear();
    // scanStream_ is a plain pointer into a buffer owned by video_ or audio_, so it has to be
    // dropped whenever those are cleared.
    scanStream_ = nullptr;
    scanMode_ = ScanMode::kNone;
    scanPos_ = 0;
    scanEntry_ = 0;
    scanFramesLeft_ = 0;
    scanFrameTime_ = -1;
    audioHeader_ = 0;
}

// Frees all stream buffers. The empty tables also serve as the mark of a finished demuxer: feed()
// returns at once, and the take functions find no buffer and return 0, until reset() sizes the
// tables again.
void PsPushDemuxer::finish() {
    video_.clear();
    audio_.clear();
    scanStream_ = nullptr;
    scanMode_ = ScanMode::kNone;
}

void PsPushDemuxer::feed(const uint8_t* bytes, int32_t length) {
    if (bytes == nullptr || length <= 0 || video_.empty()) {
        return;
    }
    // The parsed bytes are dropped once they are at least as many as those
    // still held (a few bytes of a start code, or a packet not yet whole):
    // the input then holds little more than one packet and one block, and
    // no byte is moved more often than once per byte parsed.
    if (inputStart_ > 0 && inputStart_ >= input_.size() - inputStart_) {
        // With 1000 bytes held and 600 of them parsed, 600 >= 400 and the front is erased; with
        // 400 parsed, 400 < 600 and the bytes stay until a later call.
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(inputStart_));
        inputStart_ = 0;
    }
    input_.insert(input_.end(), bytes, bytes + length);
    run();
}

namespace {

// Moves p to the first start code among the `left` bytes at p (whole, four
// bytes inside them) that can begin the next item: a pack start only when
// packOnly, else a pack, system header, program end or PES start code
// (code byte 0xB9 and above).  False when there is none.
bool findNextStartCode(const uint8_t*& p, size_t left, bool packOnly) {
    // The input holds a few blocks of the file, far below 4 GiB.
    auto remaining = static_cast<uint32_t>(std::min<size_t>(left, UINT32_MAX));
    if (packOnly) {
        return findMaskedWord(p, remaining, kPackStartWord, 0xFFFFFFFFU);
    }
    if (remaining < 4) {
        return false;
    }
    // Prefixes at positions 0 .. remaining - 4 from p.
    const uint32_t end = remaining - 1;
    for (uint32_t at = findStartCodePrefixFrom(p, end, 0); at < end;
         at = findStartCodePrefixFrom(p, end, at + 1)) {
        // Lower code bytes belong to the start codes inside a video stream, such as 0x00 for a
        // picture or 0xB3 for a sequence header, and do not begin an item at this level.
        if (p[at + 3] >= kProgramEndCode) {
            p += at;
            return true;
        }
    }
    return false;
}

}  // namespace

// Each turn parses the item at the cursor according to state_, then looks for the start code that
// sets the next state. When an item is not whole yet, the function returns with state_ and
// inputStart_ unchanged, and the next feed() parses it again from its start code. A parser must
// therefore store nothing before it knows that its item is complete.
void PsPushDemuxer::run() {
    for (;;) {
        const uint8_t* data = input_.data() + inputStart_;
        const auto available = static_cast<uint32_t>(input_.size() - inputStart_);
        // Only reset() leaves this state, so later blocks are dropped too.
        if (state_ == kEndCode) {
            // Whatever follows the program end code is dropped.
            inputStart_ = input_.size();
            return;
        }
        bool packOnly = state_ == kSearchPack;
        if (state_ == kPackNext) {
            const uint32_t length = packHeaderLength(data, available);
            if (length == 0) {
                return;
            }
            // Only the first pack sets this value; it stays until reset().
            if (firstScr_ < 0) {
                firstScr_ = packScr(data);
            }
            trace("pack SCR %lld", static_cast<long long>(packScr(data)));
            inputStart_ += length;
        } else if (state_ == kSystemHeaderNext) {
            if (available < 6) {
                return;
            }
            // The 16-bit length counts the bytes behind itself, so the start code and the length
            // field add 6: bytes 00 12 mean 18, and the whole header is 24 bytes.
            const uint32_t length = 6 + ((static_cast<uint32_t>(data[4]) << 8) | data[5]);
            if (available < length) {
                return;
            }
            trace("system header, %u bytes", length);
            inputStart_ += length;
        } else if (state_ == kPesNext) {
            // The result has three meanings: 0 asks for more input, kPsInvalidHeader rejects the
            // packet, and any other value is the size of the whole packet. A packet of a stream
            // that is not wanted also returns its size, so it is stepped over.
            const uint32_t length = handlePesPacket(data, available);
            if (length == 0) {
                return;
            }
            if (length == kPsInvalidHeader) {
                // Not a packet after all: back to the search for a pack.
                packOnly = true;
            }
            inputStart_ += length;
        }
        // The next start code sets the next state; bytes before it are
        // skipped.  Until the first pack header (and after an invalid
        // packet) only a pack start counts.
        state_ = packOnly ? kSearchPack : kSearchAny;
        // The pointer is formed anew because the cursor has moved past the item just parsed.
        const uint8_t* p = input_.data() + inputStart_;
        const size_t left = input_.size() - inputStart_;
        if (!findNextStartCode(p, left, packOnly)) {
            // Every position with four bytes behind it was passed over: the
            // last three bytes may begin a start code.
            inputStart_ = input_.size() - std::min<size_t>(left, 3);
            return;
        }
        inputStart_ = static_cast<size_t>(p - input_.data());
        switch (p[3]) {
            case kProgramEndCode:
                state_ = kEndCode;
                break;
            case kPackStartCode:
                state_ = kPackNext;
                break;
            case kSystemHeaderStartCode:
                state_ = kSystemHeaderNext;
                break;
            // The search lets through 0xB9 and above, and the three cases take 0xB9 and the pack
            // and system header codes, so what remains is treated as a PES packet.
            default:
                state_ = kPesNext;
                break;
        }
        // Headers and packets are parsed with their start code, so the
        // cursor stays on it.
    }
}

// Finds the buffer of a stream and creates it at the first payload. An index outside the table
// gives null, and so does a failed allocation; callers then drop the payload.
PsPushDemuxer::StreamBuffer* PsPushDemuxer::bufferFor(
    std::vector<std::unique_ptr<StreamBuffer>>& buffers, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= buffers.size()) {
        return nullptr;
    }
    std::unique_ptr<StreamBuffer>& slot = buffers[static_cast<size_t>(index)];
    if (slot == nullptr) {
        auto buffer = std::unique_ptr<StreamBuffer>(new (std::nothrow) StreamBuffer());
        if (buffer == nullptr) {
            return nullptr;
        }
        buffer->ring.reset(new (std::nothrow) BitRing(capacity_));
        if (buffer->ring == nullptr || !buffer->ring->valid()) {
            return nullptr;
        }
        // The slot is filled only once the ring is known to be valid. After a failure it stays
        // null, and the next packet of the stream tries again.
        slot = std::move(buffer);
    }
    return slot.get();
}

void PsPushDemuxer::append(StreamBuffer& buffer, const uint8_t* bytes, uint32_t length, bool hasPts,
                           uint64_t pts90k, int32_t frames, uint32_t firstUnit) {
    // Must be read before putBytes(): the fill level at this moment is the position at which the
    // payload will start in the data of the next take. With 2000 bytes waiting and firstUnit 10,
    // the entry records 2000 for the payload and 2010 for its first frame.
    const int32_t fill = buffer.ring->available();
    if (hasPts) {
        const TimeEntry entry{ticksToHundredNs(static_cast<int64_t>(pts90k)), fill, frames,
                              fill + static_cast<int64_t>(firstUnit)};
        if (buffer.times.size() < static_cast<size_t>(kTimeEntries)) {
            buffer.times.push_back(entry);
        } else {
            // When the list is full the newest time replaces the last one, so the earlier entries
            // and their ascending order stay intact.
            buffer.times.back() = entry;
        }
    }
    // A stream that is not drained in time keeps its oldest bytes.
    const auto n = static_cast<int32_t>(
        std::min<int64_t>(std::max(buffer.ring->freeSpace(), 0), static_cast<int64_t>(length)));
    buffer.ring->putBytes(bytes, n);
    buffer.totalBytes += n;
}

void PsPushDemuxer::appendVideo(int32_t index, const uint8_t* bytes, uint32_t length, bool hasPts,
                                uint64_t pts90k) {
    StreamBuffer* buffer = bufferFor(video_, index);
    if (buffer == nullptr) {
        return;
    }
    // Set after the buffer exists, so the index names a stream that really has one.
    if (firstVideoIndex_ < 0) {
        firstVideoIndex_ = index;
    }
    // Frame count and first unit are 0 because the video scan finds its units by their start
    // codes, not by figures from the packet.
    append(*buffer, bytes, length, hasPts, pts90k, 0, 0);
}

void PsPushDemuxer::appendAudio(int32_t index, const uint8_t* bytes, uint32_t length, bool hasPts,
                                uint64_t pts90k) {
    StreamBuffer* buffer = bufferFor(audio_, index);
    if (buffer == nullptr) {
        return;
    }
    if (firstAudioIndex_ < 0) {
        firstAudioIndex_ = index;
    }
    append(*buffer, bytes, length, hasPts, pts90k, 0, 0);
}

void PsPushDemuxer::appendSubstream(int32_t slot, int32_t type, const uint8_t* payload,
                                    uint32_t length, uint32_t firstUnit, int32_t frameCount,
                                    bool hasPts, uint64_t pts90k, const uint8_t* lpcmHeader) {
    // Substreams share the audio_ table with MPEG audio and lie behind it: slot 3 is index
    // kMpegAudioStreams + 3. takeAudioData() uses the same border to choose the scan mode.
    const int32_t index = kMpegAudioStreams + slot;
    StreamBuffer* buffer = bufferFor(audio_, index);
    if (buffer == nullptr) {
        return;
    }
    if (firstAudioIndex_ < 0) {
        firstAudioIndex_ = index;
    }
    SubstreamInfo& info = buffer->substream;
    info.type = type;
    // Frame size and duration are worked out once per buffer and then kept. A packet too short for
    // its frame header leaves decoded false, and the next packet tries again.
    if (!info.decoded) {
        // The first frame after the access-unit pointer gives the frame
        // size and duration of the stream.
        AudioFormatInfo format{};
        if (type == 4 && lpcmHeader != nullptr && parseLpcmHeader(lpcmHeader, &format) &&
            format.bytesPerSecond > 0) {
            // Linear PCM frames are 1/600 s.
            info.frameBytes = format.bytesPerSecond / 600;
            info.frameDuration = 16666;
            info.decoded = info.frameBytes > 0;
        } else if (firstUnit + kDtsHeaderBytes + 4 <= length) {
            const uint8_t* frame = payload + firstUnit;
            AudioCodecInfo codec{};
            int32_t words = 0;
            int32_t reversed = 0;
            int64_t duration = 0;
            if (type == 1 && parseAc3Header(frame, &format, &codec, &words) && words > 0 &&
                format.sampleRate > 0) {
                info.frameBytes = words * 2;
                // An AC-3 frame holds 1536 samples: at 48000 Hz that is 320000 units of 100 ns, or
                // 32 ms. The product is above 15 billion, hence the 64-bit constant.
                info.frameDuration = static_cast<int32_t>(1536LL * 10000000 / format.sampleRate);
                info.decoded = true;
            } else if (type == 5 && parseDtsHeader(frame, &format, &reversed, &duration) &&
                       reversed == 0 && duration > 0) {
                // FSIZE: 14 bits behind FTYPE, SHORT, CPF and NBLKS.
                info.frameBytes =
                    (((frame[5] & 0x03) << 12) | (frame[6] << 4) | (frame[7] >> 4)) + 1;
                info.frameDuration = static_cast<int32_t>(duration);
                info.decoded = info.frameBytes > 0;
            }
        }
        // The first stream with a known frame duration sets the value for the whole demuxer;
        // nextMpegAudioUnit() follows the same rule.
        if (info.decoded && audioFrameValue_ < 0) {
            audioFrameValue_ = info.frameDuration;
        }
    }
    append(*buffer, payload, length, hasPts, pts90k, frameCount, firstUnit);
}

// Moves everything in the ring into scan_ and starts a new scan over it. The return value counts
// all bytes taken, even when the destination holds fewer: with 5000 bytes waiting and a capacity
// of 4096, 4096 are copied and 5000 is returned. The scan covers all 5000, and the ring is empty
// afterwards. A null buffer gives 0 and a scan without units.
int32_t PsPushDemuxer::take(StreamBuffer* buffer, ScanMode mode, uint8_t* destination,
                            int32_t capacity) {
    scan_.clear();
    scanTimes_.clear();
    scanStream_ = buffer;
    scanMode_ = buffer == nullptr ? ScanMode::kNone : mode;
    scanPos_ = 0;
    scanEntry_ = 0;
    scanFramesLeft_ = 0;
    scanFrameTime_ = -1;
    if (buffer == nullptr) {
        return 0;
    }
    const int32_t count = buffer->ring->available();
    scan_.resize(static_cast<size_t>(count));
    buffer->ring->takeBytes(scan_.data(), count);
    if (destination != nullptr && capacity > 0 && count > 0) {
        std::memcpy(destination, scan_.data(), static_cast<size_t>(std::min(count, capacity)));
    }
    // The times must leave together with the bytes, because their positions count from the start
    // of this block.
    scanTimes_.swap(buffer->times);
    buffer->times.clear();
    buffer->totalBytes = 0;
    return count;
}

int32_t PsPushDemuxer::takeVideoData(int32_t index, uint8_t* destination, int32_t capacity) {
    StreamBuffer* buffer = index >= 0 && static_cast<size_t>(index) < video_.size()
                               ? video_[static_cast<size_t>(index)].get()
                               : nullptr;
    return take(buffer, ScanMode::kVideo, destination, capacity);
}

int32_t PsPushDemuxer::takeAudioData(int32_t index, uint8_t* destination, int32_t capacity) {
    StreamBuffer* buffer = index >= 0 && static_cast<size_t>(index) < audio_.size()
                               ? audio_[static_cast<size_t>(index)].get()
                               : nullptr;
    const ScanMode mode = index >= kMpegAudioStreams ? ScanMode::kSubstream : ScanMode::kMpegAudio;
    return take(buffer, mode, destination, capacity);
}

// Index of the last time entry at or before a position, or -1 when the position lies before the
// first one. With entries at 0, 2000 and 4000, position 3500 belongs to entry 1. The entries are
// in ascending order, and of two at the same position the later one wins.
int32_t PsPushDemuxer::entryFor(int64_t position) const {
    int32_t found = -1;
    for (size_t i = 0; i < scanTimes_.size(); ++i) {
        if (scanTimes_[i].fill <= position) {
            found = static_cast<int32_t>(i);
        }
    }
    return found;
}

bool PsPushDemuxer::nextAccessUnit(AccessUnit& unit) {
    unit = AccessUnit{};
    bool more = false;
    switch (scanMode_) {
        case ScanMode::kVideo:
            more = nextVideoUnit(unit);
            break;
        case ScanMode::kMpegAudio:
            more = nextMpegAudioUnit(unit);
            break;
        case ScanMode::kSubstream:
            more = nextSubstreamUnit(unit);
            break;
        case ScanMode::kNone:
            return false;
    }
    if (!more) {
        unit = AccessUnit{};
        // The scan mode becomes kNone here, so further calls return false until the next take.
        endOfScan();
    }
    return more;
}

void PsPushDemuxer::endOfScan() {
    // The last time carries over to the data of the next take, which
    // continues the packet it came from.
    if (scanStream_ != nullptr && !scanTimes_.empty() && scanMode_ != ScanMode::kSubstream) {
        TimeEntry carried = scanTimes_.back();
        // The carried entry goes to the front at position 0, ahead of entries that feed() may have
        // added since the take, which keeps the order. If its time was already handed out, its pts
        // is -1 and no unit gets that time twice.
        carried.fill = 0;
        auto& times = scanStream_->times;
        if (times.size() < static_cast<size_t>(kTimeEntries)) {
            times.insert(times.begin(), carried);
        }
    }
    scanTimes_.clear();
    scanMode_ = ScanMode::kNone;
    scanStream_ = nullptr;
}

bool PsPushDemuxer::nextVideoUnit(AccessUnit& unit) {
    const size_t size = scan_.size();
    while (scanPos_ + 4 <= size) {
        const uint8_t* p = scan_.data() + scanPos_;
        if (!hasStartCodePrefix(p)) {
            // On to the next start code among the positions left, each with
            // its four bytes inside the data (the data taken from one stream
            // buffer, far below 4 GiB).
            const auto end = static_cast<uint32_t>(size - 1);
            const uint32_t at =
                findStartCodePrefixFrom(scan_.data(), end, static_cast<uint32_t>(scanPos_));
            if (at >= end) {
                break;
            }
            scanPos_ = at;
            p = scan_.data() + scanPos_;
        }
        const uint8_t code = p[3];
        int32_t type = kUnitNone;
        // The two modes read the same code bytes differently: 0xB6 is a VOP in MPEG-4 mode and is
        // passed over in the other, while 0xB3 is reported only outside MPEG-4 mode.
        if (mpeg4Mode_) {
            if (code == 0xB6) {
                type = kUnitVop;
            } else if (code >= 0x20 && code <= 0x2F) {
                type = kUnitVol;
            }
        } else if (code == 0x00) {
            type = kUnitPicture;
        } else if (code == 0xB3) {
            type = kUnitSequenceHeader;
        } else if (code == 0xB7) {
            type = kUnitSequenceEnd;
        } else if (code == 0xB8) {
            type = kUnitGopHeader;
        }
        if (type == kUnitNone) {
            // Steps over the three prefix bytes but not the code byte, which could itself be the
            // first zero of another prefix.
            scanPos_ += 3;
            continue;
        }
        unit.unitType = type;
        unit.position = static_cast<int64_t>(scanPos_);
        const int32_t entry = entryFor(unit.position);
        if (entry >= 0) {
            TimeEntry& e = scanTimes_[static_cast<size_t>(entry)];
            unit.pts = e.pts;
            // A sequence or GOP header reports the time but leaves it in place for the picture
            // behind it. The picture uses it up, so a second picture from the same packet gets -1.
            if (type == kUnitPicture || type == kUnitVop) {
                e.pts = -1;
            }
        }
        if (type == kUnitPicture && scanPos_ + 6 <= size) {
            // The 10-bit temporal_reference fills byte 4 and the top two bits of byte 5, and the
            // 3-bit picture type follows. A byte 5 of 0x10 gives 2, a P picture. If the data ends
            // before that byte, the field keeps its default.
            unit.pictureType = (p[5] >> 3) & 7;
        }
        scanPos_ += 4;
        return true;
    }
    scanPos_ = size;
    return false;
}

bool PsPushDemuxer::nextMpegAudioUnit(AccessUnit& unit) {
    const size_t size = scan_.size();
    while (scanPos_ + 4 <= size) {
        const uint8_t* p = scan_.data() + scanPos_;
        if (p[0] != 0xFF) {
            // On to the next 0xFF among the positions left (scanPos_ ..
            // size - 4).
            const auto* next =
                static_cast<const uint8_t*>(std::memchr(p, 0xFF, size - 3 - scanPos_));
            if (next == nullptr) {
                break;
            }
            scanPos_ = static_cast<size_t>(next - scan_.data());
            continue;
        }
        if (p[1] < 0xF0) {
            ++scanPos_;
            continue;
        }
        int32_t frameBytes = 0;
        int32_t frameDuration = 0;
        const uint32_t header = mpegAudioHeaderWord(p);
        // Once a frame has been accepted, later ones must have the same header word. The word is
        // kept from one take to the next and cleared by reset().
        bool accepted = mpegAudioFrame(p, frameBytes, frameDuration) &&
                        (audioHeader_ == 0 || header == audioHeader_);
        if (accepted) {
            // A header counts only when the next one follows at its frame
            // length, or when the data ends before that point: bytes that
            // merely look like a header (common in the middle of a frame)
            // are passed over.
            accepted = checkNextMpegAudioHeader(scan_.data(), size, scanPos_, frameBytes) !=
                       NextFrameHeader::kContradicts;
        }
        if (!accepted) {
            ++scanPos_;
            continue;
        }
        if (audioHeader_ == 0) {
            audioHeader_ = header;
        }
        if (audioFrameValue_ < 0) {
            audioFrameValue_ = frameDuration;
        }
        unit.unitType = kUnitAudioFrame;
        unit.position = static_cast<int64_t>(scanPos_);
        unit.frameBytes = frameBytes;
        unit.frameDuration = frameDuration;
        const int32_t entry = entryFor(unit.position);
        if (entry >= 0) {
            // A PES time belongs to the first frame that starts in its
            // payload; the frames after it carry none.
            TimeEntry& e = scanTimes_[static_cast<size_t>(entry)];
            unit.pts = e.pts;
            e.pts = -1;
        }
        // The last frame may reach beyond the data; the position then lies past the end, and the
        // next call finds nothing more.
        scanPos_ += static_cast<size_t>(frameBytes);
        return true;
    }
    scanPos_ = size;
    return false;
}

// Frames of a substream are not searched for: each time entry tells where the first frame of its
// packet starts and how many begin there, and the fixed frame size gives the rest. A stream whose
// frame size is still unknown yields no units.
bool PsPushDemuxer::nextSubstreamUnit(AccessUnit& unit) {
    if (scanStream_ == nullptr) {
        return false;
    }
    const SubstreamInfo& info = scanStream_->substream;
    if (!info.decoded || info.frameBytes <= 0) {
        return false;
    }
    const auto size = static_cast<int64_t>(scan_.size());
    while (scanEntry_ < scanTimes_.size()) {
        TimeEntry& e = scanTimes_[scanEntry_];
        // Both conditions together mean that the entry has not been started. After its last frame
        // the count is 0 too, but the running time is no longer negative, so the entry is not
        // begun a second time.
        if (scanFramesLeft_ == 0 && scanFrameTime_ < 0) {
            // Start of this packet's frames.
            scanFramesLeft_ = std::max(e.frames, 1);
            scanFrameTime_ = e.pts;
            scanPos_ = static_cast<size_t>(std::max<int64_t>(e.firstUnit, 0));
        }
        if (scanFramesLeft_ > 0 && static_cast<int64_t>(scanPos_) + info.frameBytes <= size) {
            unit.unitType = kUnitAudioFrame;
            unit.position = static_cast<int64_t>(scanPos_);
            unit.pts = scanFrameTime_;
            unit.frameBytes = info.frameBytes;
            unit.frameDuration = info.frameDuration;
            scanPos_ += static_cast<size_t>(info.frameBytes);
            // Only the first frame has the time of the packet; the others are counted on from it.
            // Two AC-3 frames at 48000 Hz with a packet time of 900000 get 900000 and 1220000.
            scanFrameTime_ += info.frameDuration;
            --scanFramesLeft_;
            return true;
        }
        // Reached when the frames of the entry are used up or the next one is not whole in the
        // data. The running values are cleared so that the next entry starts from its own time and
        // position.
        e.pts = -1;
        ++scanEntry_;
        scanFramesLeft_ = 0;
        scanFrameTime_ = -1;
    }
    return false;
}

// Writes one line to the trace file. The file is opened for appending and closed again each time,
// so a line is handed over at once and a changed path takes effect with the next call. An empty
// path or a file that cannot be opened drops the line.
void PsPushDemuxer::trace(const char* format, ...) const {
    if (!verbose_) {
        return;
    }
    const std::string path = pushDemuxerTracePath();
    if (path.empty()) {
        return;
    }
    std::FILE* log = std::fopen(path.c_str(), "a");
    if (log == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(log, format, args);
    va_end(args);
    std::fputc('\n', log);
    std::fclose(log);
}

// --- MPEG-1 system streams ---------------------------------------------------

uint32_t Mpeg1PsPushDemuxer::packHeaderLength(const uint8_t* /*pack*/, uint32_t available) const {
    // Start code and 8 bytes of SCR and mux rate.
    return available >= 12 ? 12 : 0;
}

// Takes no length: run() calls it only after packHeaderLength() has found the header complete.
int64_t Mpeg1PsPushDemuxer::packScr(const uint8_t* pack) const {
    return static_cast<int64_t>(decodeMpeg1Scr(pack));
}

uint32_t Mpeg1PsPushDemuxer::handlePesPacket(const uint8_t* packet, uint32_t available) {
    PesHeaderInfo info{};
    const uint32_t result = parseMpeg1PesHeader(packet, available, info);
    if (result == kPsIncomplete) {
        return 0;
    }
    if (result == kPsInvalidHeader) {
        return kPsInvalidHeader;
    }
    const uint8_t streamId = packet[3];
    const uint32_t end = info.packetLength;
    // Keeps end - offset from wrapping round to a huge unsigned length when the header claims to
    // reach past the packet; the payload is then empty.
    const uint32_t offset = std::min(info.payloadOffset, end);
    trace("PES %02X, %u bytes%s", streamId, end, info.hasPts ? ", PTS" : "");
    if (isVideoStreamId(streamId)) {
        int32_t index = streamId - 0xE0;
        // Without remapping, stream 0xE2 goes to index 2. With it, the selected stream alone is
        // kept and moves to index 0, where the caller finds it whatever its identifier.
        if (remapEnabled_) {
            if (streamId != selectedVideoId_) {
                return end;
            }
            index = 0;
        }
        appendVideo(index, packet + offset, end - offset, info.hasPts, info.pts);
    } else if (isMpegAudioStreamId(streamId)) {
        int32_t index = streamId - 0xC0;
        if (remapEnabled_) {
            if (streamId != selectedAudioId_) {
                return end;
            }
            index = 0;
        }
        appendAudio(index, packet + offset, end - offset, info.hasPts, info.pts);
    }
    return end;
}

// --- MPEG-2 program streams --------------------------------------------------

uint32_t Mpeg2PsPushDemuxer::packHeaderLength(const uint8_t* pack, uint32_t available) const {
    // The fixed part of the header is 14 bytes; stuffing can follow it, so the full length depends
    // on the header's contents.
    if (available < 14 || !wholeMpeg2PackHeader(pack, available)) {
        return 0;
    }
    return mpeg2PackHeaderLength(pack);
}

int64_t Mpeg2PsPushDemuxer::packScr(const uint8_t* pack) const {
    // The base counts 90 kHz ticks like the MPEG-1 clock; the finer extension is left out.
    return static_cast<int64_t>(decodeMpeg2Scr(pack).base);
}

uint32_t Mpeg2PsPushDemuxer::handlePesPacket(const uint8_t* packet, uint32_t available) {
    PesHeaderInfo info{};
    const uint32_t result = parseMpeg2PesHeader(packet, available, info);
    if (result == kPsIncomplete) {
        return 0;
    }
    if (result == kPsInvalidHeader) {
        // Not an MPEG-2 PES header: look for the next pack.
        return kPsInvalidHeader;
    }
    const uint8_t streamId = packet[3];
    const uint32_t end = info.packetLength;
    // These streams have no PTS or header fields behind the packet length, so the packet is passed
    // over before those are used.
    if (hasNoPesExtension(streamId)) {
        return end;
    }
    const uint32_t offset = std::min(info.payloadOffset, end);
    // A PTS with all bits set counts as no time at all.
    const bool hasPts = info.hasPts && info.pts != ~uint64_t{0};
    trace("PES %02X, %u bytes%s", streamId, end, hasPts ? ", PTS" : "");
    const uint8_t* payload = packet + offset;
    const uint32_t length = end - offset;
    if (isVideoStreamId(streamId)) {
        int32_t index = streamId - 0xE0;
        if (remapEnabled_) {
            if (streamId != selectedVideoId_) {
                return end;
            }
            index = 0;
        }
        appendVideo(index, payload, length, hasPts, info.pts);
    } else if (isMpegAudioStreamId(streamId)) {
        int32_t index = streamId - 0xC0;
        if (remapEnabled_) {
            if (streamId != selectedAudioId_) {
                return end;
            }
            index = 0;
        }
        appendAudio(index, payload, length, hasPts, info.pts);
    } else if (streamId == kPrivateStream1 && length >= 4) {
        const uint8_t substreamId = payload[0];
        int32_t type = 0;
        // The four bytes are the substream id, the frame count and the 16-bit pointer; linear PCM
        // adds three bytes of format data.
        uint32_t header = 4;
        if (substreamId >= 0x80 && substreamId <= 0x87) {
            type = 1;
        } else if (substreamId == 0x88) {
            type = 5;
        } else if (substreamId >= 0xA0 && substreamId <= 0xA7) {
            type = 4;
            header = 7;
        }
        // Unknown substreams are passed over. The length check also keeps length - header below
        // from wrapping.
        if (type == 0 || length < header) {
            return end;
        }
        if (remapEnabled_ && substreamId != selectedSubstreamId_) {
            return end;
        }
        const int32_t slot = remapEnabled_ ? 0 : (substreamId & 7);
        const int32_t frameCount = payload[1];
        const uint32_t pointer = (static_cast<uint32_t>(payload[2]) << 8) | payload[3];
        // The pointer counts from the byte behind itself: the first frame
        // starts pointer - 1 bytes into the data (AC-3, DTS), linear PCM
        // pointer - 4 (its header is 3 bytes longer); 0 means none.
        uint32_t firstUnit = 0;
        if (pointer != 0) {
            // An AC-3 pointer of 1 gives 0, a frame right at the start of the data, and 261 gives
            // 260. For linear PCM 4 gives 0, and a smaller pointer, which would point into the
            // header, gives 0 as well.
            firstUnit = type == 4 ? (pointer >= 4 ? pointer - 4 : 0) : pointer - 1;
        }
        // A pointer beyond the packet is held at the end of the data, where appendSubstream()
        // finds no room for a frame header and reads none.
        firstUnit = std::min(firstUnit, length - header);
        const uint8_t* lpcmHeader = type == 4 && length >= kLpcmHeaderBytes ? payload : nullptr;
        appendSubstream(slot, type, payload + header, length - header, firstUnit, frameCount,
                        hasPts, info.pts, lpcmHeader);
    }
    return end;
}

}  // namespace mediainspect
