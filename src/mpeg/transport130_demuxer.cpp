#include "mpeg/transport130_demuxer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "codecs/audio_headers.h"
#include "codecs/mpeg_video_headers.h"
#include "codecs/video_sequence_info.h"
#include "common/byte_reader.h"
#include "common/start_code.h"
#include "mpeg/ps_packet.h"
#include "source/byte_source.h"

namespace mediainspect {

namespace {

// Byte 0 of a packet.
constexpr uint8_t kFramingBit = 0x80;
constexpr uint8_t kUnitStartBit = 0x40;
constexpr uint8_t kPayloadBit = 0x20;
constexpr uint8_t kNotMapBit = 0x10;

// Header designators (low nibble of byte 2).
constexpr uint8_t kAuxiliaryDesignator = 0;
constexpr uint8_t kVideoContinuationDesignator = 6;

// Auxiliary clock packet: byte 3 with bits 7, 6, 1 and 0 set, byte 4 0x7D,
// byte 5 0, then the 32-bit clock.
constexpr uint8_t kClockFlagsMask = 0xC3;
constexpr uint8_t kClockTag = 0x7D;

constexpr uint32_t kAlignmentPackets = 9;
constexpr uint32_t kAlignmentSpan = Transport130Demuxer::kPacketSize * (kAlignmentPackets - 1);

// Channel map section.
constexpr uint32_t kMapPointerLimit = 114;
constexpr uint32_t kMapFirstPayload = 126;  // bytes 4 .. 129 of a unit-start packet
constexpr uint32_t kMapFixedBytes = 12;     // table_id .. program_info_length
constexpr uint32_t kCrcBytes = 4;
constexpr uint32_t kStreamEntryBytes = 5;
constexpr uint8_t kContentAdvisoryTag = 0x87;
constexpr uint8_t kLanguageTag = 0x0A;
constexpr uint32_t kLanguageBytes = 3;

// PES headers of the kinds.
constexpr uint8_t kVideoPesCode = 0xE0;
constexpr uint8_t kVideoTimeCode = 0xB2;  // user data carrying the picture time
constexpr uint8_t kAudioPesCode = 0xC0;
constexpr uint8_t kPrivatePesCode = 0xBD;
constexpr uint32_t kMpeg2PesMinimum = 14;
constexpr uint32_t kShortHeaderBytes = 11;

constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kExtensionCode = 0xB5;
constexpr uint32_t kSequenceExtensionMinimum = 14;
constexpr uint32_t kSequenceExtensionBytes = 10;

constexpr int64_t kHundredNsPerSecond = 10000000;
constexpr int64_t kAc3SamplesPerFrame = 1536;

int32_t packetChannel(const uint8_t* packet) {
    return ((packet[0] & 0x0F) << 8) | packet[1];
}

// Five bytes of a PTS field, without marker checks.
int64_t decodeTime(const uint8_t* b) {
    return (static_cast<int64_t>((b[0] >> 1) & 7) << 30) | (static_cast<int64_t>(b[1]) << 22) |
           (static_cast<int64_t>(b[2] >> 1) << 15) | (static_cast<int64_t>(b[3]) << 7) |
           static_cast<int64_t>(b[4] >> 1);
}

enum class PesResult { incomplete, invalid, parsed };

struct PesHeader {
    uint32_t length = 0;        // bytes from the start code to the payload
    uint32_t packetLength = 0;  // 6 + PES_packet_length
    bool hasTime = false;
    int64_t time = 0;
};

bool acceptsCode(bool audio, uint8_t code) {
    return audio ? (code == kAudioPesCode || code == kPrivatePesCode)
                 : (code == kVideoPesCode || code == kVideoTimeCode);
}

// The PES header (or time-carrying user data) whose start code is at p;
// available >= 4.
PesResult parsePesHeader(const uint8_t* p, uint32_t available, PesHeader& out) {
    out = PesHeader{};
    const uint8_t code = p[3];
    if (code == kVideoPesCode || code == kPrivatePesCode) {
        if (available > 7 && (p[6] & 0xC0) != 0x80) {
            return PesResult::invalid;
        }
        if (available < kMpeg2PesMinimum) {
            return PesResult::incomplete;
        }
        const uint32_t headerLength = 9U + p[8];
        if (available < headerLength) {
            return PesResult::incomplete;
        }
        out.length = headerLength;
        const uint32_t pesPacketLength = (static_cast<uint32_t>(p[4]) << 8) | p[5];
        out.packetLength = 6 + pesPacketLength;
        const uint32_t flags = p[7] >> 6;
        const uint32_t prefix = p[9] >> 4;
        bool timed = (flags == 2 && prefix == 2) || (flags == 3 && prefix == 3);
        // A video PES carries its picture time only when it is unbounded and
        // has neither scrambling, ESCR, trick mode nor CRC.
        if (code == kVideoPesCode &&
            (pesPacketLength != 0 || (p[6] & 0x20) != 0 || (p[7] & 0x2A) != 0)) {
            timed = false;
        }
        if (timed) {  // bytes 9..13 lie inside the 14 checked above
            out.hasTime = true;
            out.time = decodeTime(p + 9);
        }
        return PesResult::parsed;
    }
    if (available < kShortHeaderBytes) {
        return PesResult::incomplete;
    }
    out.length = kShortHeaderBytes;
    if (code == kAudioPesCode) {
        out.packetLength = 6 + ((static_cast<uint32_t>(p[4]) << 8) | p[5]);
        if ((p[6] >> 4) == 2) {  // bytes 6..10 inside the 11 checked above
            out.hasTime = true;
            out.time = decodeTime(p + 6);
        }
        return PesResult::parsed;
    }
    // 0xB2: byte 5 = 2 and byte 6 holding only its two low bits: a 32-bit
    // time in three fields of 2, 15 and 15 bits.
    if (p[5] == 2 && (p[6] & 0xFC) == 0) {
        out.hasTime = true;
        out.time = (static_cast<int64_t>(p[6] & 3) << 30) |
                   (static_cast<int64_t>(((p[7] << 8) | p[8]) & 0x7FFF) << 15) |
                   static_cast<int64_t>(((p[9] << 8) | p[10]) & 0x7FFF);
    }
    return PesResult::parsed;
}

// Samples of one MPEG audio frame by layer index (0 = Layer I) and the ID
// bit (clear: the lower sampling frequencies, whose Layer III frames hold
// half as many).
int64_t mpegAudioFrameSamples(uint32_t layerIndex, bool mpeg1) {
    if (layerIndex == 0) {
        return 384;
    }
    if (layerIndex == 2 && !mpeg1) {
        return 576;
    }
    return 1152;
}

void fillAudioDescription(StreamDescription& d, int32_t channelId, uint32_t codec,
                          const AudioFormatInfo& format, const AudioCodecInfo& details) {
    std::memset(&d, 0, sizeof d);
    d.kind = kStreamAudio;
    d.streamId = static_cast<uint32_t>(channelId);
    d.codec = codec;
    AudioDescription& a = d.audio;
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
}

int64_t toHundredNs(int64_t ticks) {
    return ticks < 0 ? -1 : ticksToHundredNs(ticks);
}

}  // namespace

uint8_t normaliseTransport130StreamType(uint8_t streamType) {
    switch (streamType) {
        case 0x02:
        case 0xC2:
            return kTransport130TypeMpeg2Video;
        case 0x03:
        case 0xC3:
            return kTransport130TypeMpegAudio;
        case 0x0F:
        case 0xCF:
            return kTransport130TypeAac;
        case 0x1B:
        case 0xCB:
            return kTransport130TypeH264;
        case 0x80:
        case 0xC0:
            return kTransport130TypePrivateAudio;
        case 0x81:
        case 0xC1:
            return kTransport130TypeAc3;
        default:
            return kTransport130TypeOther;
    }
}

Transport130Demuxer::Transport130Demuxer() {
    reset();
}

Transport130Demuxer::~Transport130Demuxer() = default;

void Transport130Demuxer::reset() {
    for (ChannelEntry& entry : channels_) {
        entry.packetCount = 0;
    }
    for (KindState* kind : {&video_, &audio_}) {
        *kind = KindState{};
        kind->minimumTime = -1;
        kind->maximumTime = -1;
    }
    std::memset(&videoDescription_, 0, sizeof videoDescription_);
    std::memset(&audioDescription_, 0, sizeof audioDescription_);
    hasClock_ = false;
    clockValue_ = 0;
    clearCarries();
}

void Transport130Demuxer::clearCarries() {
    video_.carryLength = 0;
    video_.tailLength = 0;
    audio_.carryLength = 0;
    audio_.tailLength = 0;
    audioPesLength_ = 0;
    audioPesBytes_ = 0;
    mapFill_ = 0;
    mapStarted_ = false;
    partialLength_ = 0;
}

int64_t Transport130Demuxer::findAlignment(const uint8_t* data, uint32_t length) {
    if (data == nullptr || length <= kAlignmentSpan) {
        return -1;
    }
    // i < length - 1040, so the last framing byte tested, i + 1040, is in.
    for (uint32_t i = 0; i < length - kAlignmentSpan; ++i) {
        uint8_t expected = data[i] & kFramingBit;
        bool alternates = true;
        for (uint32_t k = 1; k < kAlignmentPackets; ++k) {
            expected ^= kFramingBit;
            if ((data[i + kPacketSize * k] & kFramingBit) != expected) {
                alternates = false;
                break;
            }
        }
        if (alternates) {
            return i;
        }
    }
    return -1;
}

int32_t Transport130Demuxer::enumerateStreams(ByteSource& source, StreamList* list,
                                              int32_t /*reserved*/) {
    const std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kScanBytes]);
    if (buffer == nullptr) {
        return 0;
    }
    const uint64_t start = source.tell();
    const uint32_t headRead = std::min(source.read(buffer.get(), kScanBytes), kScanBytes);
    if (headRead == 0) {
        return 0;
    }
    const int64_t headAlignment = findAlignment(buffer.get(), headRead);
    if (headAlignment < 0) {
        return 0;
    }
    clearCarries();
    processPackets(buffer.get() + headAlignment, headRead - static_cast<uint32_t>(headAlignment));

    // The last 520000 bytes, from where the first read ended at the
    // earliest, so that no packet is counted twice.
    const uint64_t headEnd = start + headRead;
    const uint64_t size = source.size();
    if (size > headEnd) {
        const uint64_t tailStart =
            size > kScanBytes ? std::max(headEnd, size - kScanBytes) : headEnd;
        if (source.seekTo(tailStart) == 0) {
            const uint32_t tailRead = std::min(source.read(buffer.get(), kScanBytes), kScanBytes);
            const int64_t tailAlignment = findAlignment(buffer.get(), tailRead);
            if (tailAlignment >= 0) {
                // The tail is not contiguous with the head: nothing carried
                // from the head may be joined to it.
                clearCarries();
                processPackets(buffer.get() + tailAlignment,
                               tailRead - static_cast<uint32_t>(tailAlignment));
            }
        }
    }
    clearCarries();

    if (list != nullptr) {
        // Only a selected channel is reported, and only once its header has
        // been decoded: an unfilled record would read as audio of codec 0.
        if (selectedVideoChannel_ > 0) {
            if (video_.ready) {
                StreamDescription* d = StreamList::newDescription();
                if (d != nullptr) {
                    std::memcpy(d, &videoDescription_, sizeof *d);
                    list->push(d);
                }
            }
        } else {
            video_.minimumTime = -1;
            video_.maximumTime = -1;
            video_.frameDuration = -1;
        }
        if (selectedAudioChannel_ > 0) {
            if (audio_.ready) {
                StreamDescription* d = StreamList::newDescription();
                if (d != nullptr) {
                    std::memcpy(d, &audioDescription_, sizeof *d);
                    list->push(d);
                }
            }
        } else {
            audio_.minimumTime = -1;
            audio_.maximumTime = -1;
            audio_.frameDuration = -1;
        }
    }
    return 1;
}

void Transport130Demuxer::selectVideoChannel(int32_t channelId) {
    selectedVideoChannel_ = channelId > 0 ? channelId : -1;
}

void Transport130Demuxer::selectAudioChannel(int32_t channelId) {
    selectedAudioChannel_ = channelId > 0 ? channelId : -1;
}

bool Transport130Demuxer::feed(const uint8_t* bytes, uint32_t length, uint32_t* consumed) {
    if (consumed != nullptr) {
        *consumed = 0;
    }
    if (bytes == nullptr && length > 0) {
        return false;
    }
    const PlatformMutexGuard guard(feedLock_);
    uint32_t pos = 0;
    if (partialLength_ > 0) {
        const uint32_t take = std::min(kPacketSize - partialLength_, length);
        std::memcpy(partial_.data() + partialLength_, bytes, take);
        partialLength_ += take;
        pos = take;
        if (partialLength_ == kPacketSize) {
            partialLength_ = 0;
            processPacket(partial_.data());
        }
    }
    const uint32_t whole = (length - pos) / kPacketSize * kPacketSize;
    if (whole > 0) {
        processPackets(bytes + pos, whole);
        pos += whole;
    }
    // Fewer than 130 bytes remain: kept for the next call.
    if (length > pos) {
        std::memcpy(partial_.data() + partialLength_, bytes + pos, length - pos);
        partialLength_ += length - pos;
    }
    if (consumed != nullptr) {
        *consumed = length;
    }
    return true;
}

void Transport130Demuxer::processPackets(const uint8_t* data, uint32_t length) {
    for (uint32_t offset = 0; length - offset >= kPacketSize; offset += kPacketSize) {
        if (!processPacket(data + offset)) {
            break;
        }
    }
}

bool Transport130Demuxer::processPacket(const uint8_t* packet) {
    const int32_t channelId = packetChannel(packet);
    if (channelId == kChannelMapId) {
        handleChannelMap(packet);
        return true;
    }
    int32_t index = findChannel(channelId);
    uint8_t streamType = 0;
    if (index >= 0) {
        streamType = channels_[static_cast<size_t>(index)].streamType;
    } else {
        // Channels outside the map share the slot after the last entry.
        if (channelCount_ >= kMaxChannels) {
            return false;
        }
        index = channelCount_;
    }
    ++channels_[static_cast<size_t>(index)].packetCount;

    const uint8_t designator = packet[2] & 0x0F;
    if (designator != kAuxiliaryDesignator) {
        if (channelId == videoChannel()) {
            handleVideo(packet, streamType);
        }
        if (channelId == audioChannel()) {
            handleAudio(packet, streamType);
        }
    } else if ((packet[3] & kClockFlagsMask) == kClockFlagsMask && packet[4] == kClockTag &&
               packet[5] == 0) {
        hasClock_ = true;
        clockValue_ = (static_cast<uint32_t>(packet[6]) << 24) |
                      (static_cast<uint32_t>(packet[7]) << 16) |
                      (static_cast<uint32_t>(packet[8]) << 8) | packet[9];
    }
    return true;
}

void Transport130Demuxer::handleChannelMap(const uint8_t* packet) {
    if ((packet[0] & kPayloadBit) == 0 || (packet[0] & kNotMapBit) != 0) {
        return;
    }
    if ((packet[0] & kUnitStartBit) != 0) {
        const uint32_t pointer = packet[3];
        if (pointer > kMapPointerLimit) {
            return;
        }
        // Bytes 4 + pointer .. 129.
        const uint32_t count = kMapFirstPayload - pointer;
        std::memcpy(mapBuffer_.data(), packet + 4 + pointer, count);
        mapFill_ = count;
        mapStarted_ = true;
    } else {
        if (!mapStarted_) {
            return;
        }
        const uint32_t count = std::min(kPayloadBytes, kMapSectionBytes - mapFill_);
        std::memcpy(mapBuffer_.data() + mapFill_, packet + 3, count);
        mapFill_ += count;
    }
    if (mapFill_ < 3) {
        return;
    }
    const uint32_t sectionBytes = 3 + (((mapBuffer_[1] & 0x0FU) << 8) | mapBuffer_[2]);
    if (sectionBytes > kMapSectionBytes) {
        // Too long to hold: dropped; the next unit-start packet restarts.
        mapStarted_ = false;
        mapFill_ = 0;
        return;
    }
    if (mapFill_ >= sectionBytes) {
        mapStarted_ = false;
        mapFill_ = 0;
        parseChannelMap(mapBuffer_.data(), sectionBytes);
    }
}

void Transport130Demuxer::parseChannelMap(const uint8_t* section, uint32_t length) {
    if (length < kMapFixedBytes + kCrcBytes) {
        return;
    }
    const uint32_t end = length - kCrcBytes;  // the CRC is not an entry
    ByteReader header(section, end);
    header.skip(10);
    const uint32_t programInfoLength = header.u16() & 0x0FFFU;

    // Program descriptors, inside the program information and the section.
    const uint32_t programInfoEnd = std::min(kMapFixedBytes + programInfoLength, end);
    ByteReader descriptors(section + kMapFixedBytes, programInfoEnd - kMapFixedBytes);
    while (descriptors.remaining() >= 2) {
        const uint8_t tag = descriptors.u8();
        const uint8_t size = descriptors.u8();
        const std::span<const uint8_t> body = descriptors.bytes(size);
        if (descriptors.failed()) {
            break;
        }
        if (tag == kContentAdvisoryTag) {
            parseContentAdvisory(body.data(), static_cast<uint32_t>(body.size()));
        }
    }

    for (ChannelEntry& entry : channels_) {
        entry = ChannelEntry{};
    }
    channelCount_ = 0;
    defaultVideoChannel_ = -1;
    defaultAudioChannel_ = -1;

    uint32_t pos = kMapFixedBytes + programInfoLength;
    while (pos <= end && end - pos >= kStreamEntryBytes) {
        ByteReader entryReader(section + pos, end - pos);
        const uint8_t rawType = entryReader.u8();
        const int32_t pid = entryReader.u16() & 0x1FFF;
        const uint32_t esInfoLength = entryReader.u16() & 0x0FFFU;
        pos += kStreamEntryBytes + esInfoLength;
        if (channelCount_ >= kMaxChannels) {
            break;
        }
        ChannelEntry& entry = channels_[static_cast<size_t>(channelCount_)];
        entry.channelId = pid;
        entry.streamType = normaliseTransport130StreamType(rawType);
        entry.isVideo = (entry.streamType == kTransport130TypeMpeg2Video ||
                         entry.streamType == kTransport130TypeH264)
                            ? 1
                            : 0;
        ++channelCount_;
        if (entry.isVideo != 0) {
            if (defaultVideoChannel_ < 0) {
                defaultVideoChannel_ = pid;
            }
        } else if (entry.streamType != kTransport130TypeOther && defaultAudioChannel_ < 0) {
            defaultAudioChannel_ = pid;
        }

        // ES descriptors: an ISO 639 language descriptor gives the language.
        ByteReader esInfo(entryReader.current(),
                          std::min<size_t>(esInfoLength, entryReader.remaining()));
        while (esInfo.remaining() >= 2) {
            const uint8_t tag = esInfo.u8();
            const uint8_t size = esInfo.u8();
            const std::span<const uint8_t> body = esInfo.bytes(size);
            if (esInfo.failed()) {
                break;
            }
            if (tag == kLanguageTag && body.size() >= kLanguageBytes) {
                const uint32_t code = (static_cast<uint32_t>(body[0]) << 16) |
                                      (static_cast<uint32_t>(body[1]) << 8) | body[2];
                entry.language = static_cast<int32_t>(code << 8);
            }
        }
    }
}

void Transport130Demuxer::parseContentAdvisory(const uint8_t* descriptor, uint32_t length) {
    // rating_region_count (6 bits); per region: rating_region,
    // rated_dimensions, per dimension its number and a 4-bit value, then
    // the rating description text with its length byte.
    ByteReader reader(descriptor, length);
    const uint8_t first = reader.u8();
    if (reader.failed()) {
        return;
    }
    RatingInfo next{};
    const int32_t signalled = first & 0x3F;
    const int32_t regions = std::min(signalled, kMaxRatingRegions);
    for (int32_t r = 0; r < regions; ++r) {
        reader.u8();  // rating_region
        const uint8_t dimensions = reader.u8();
        if (reader.failed()) {
            break;
        }
        RatingRegion& region = next.regions[static_cast<size_t>(r)];
        region.dimensionCount = dimensions;
        next.regionCount = r + 1;
        for (uint32_t k = 0; k < dimensions; ++k) {
            const uint8_t number = reader.u8();
            const uint8_t value = reader.u8() & 0x0F;
            if (reader.failed()) {
                break;
            }
            if (number < kRatingDimensions) {
                region.values[number] = value;
            }
        }
        const uint8_t textLength = reader.u8();
        reader.skip(textLength);
        if (reader.failed()) {
            break;
        }
    }
    bool differs = next.regionCount != ratings_.regionCount;
    for (size_t r = 0; r < next.regions.size() && !differs; ++r) {
        differs = next.regions[r].dimensionCount != ratings_.regions[r].dimensionCount ||
                  next.regions[r].values != ratings_.regions[r].values;
    }
    next.changed = ratings_.changed || differs;
    ratings_ = next;
}

void Transport130Demuxer::handleVideo(const uint8_t* packet, uint8_t streamType) {
    if ((packet[0] & kPayloadBit) == 0) {
        return;
    }
    // The carried tail (at most 3 bytes) and the 127 payload bytes.
    std::array<uint8_t, 3 + kPayloadBytes> data{};
    const uint32_t tailLength = video_.tailLength;
    std::memcpy(data.data(), video_.tail.data(), tailLength);
    std::memcpy(data.data() + tailLength, packet + 3, kPayloadBytes);
    const uint32_t length = tailLength + kPayloadBytes;
    video_.tailLength = 0;

    const bool unitStart = (packet[0] & kUnitStartBit) != 0;
    if (!unitStart && (packet[2] & 0x0F) != kVideoContinuationDesignator) {
        return;
    }
    if (!video_.ready && unitStart && streamType == kTransport130TypeMpeg2Video) {
        trySequenceHeaders(data.data(), length, packetChannel(packet));
    }
    findPesHeader(video_, false, data.data(), length, tailLength);
}

void Transport130Demuxer::handleAudio(const uint8_t* packet, uint8_t streamType) {
    if ((packet[0] & kPayloadBit) == 0) {
        return;
    }
    std::array<uint8_t, 3 + kPayloadBytes> data{};
    const uint32_t tailLength = audio_.tailLength;
    std::memcpy(data.data(), audio_.tail.data(), tailLength);
    std::memcpy(data.data() + tailLength, packet + 3, kPayloadBytes);
    const uint32_t length = tailLength + kPayloadBytes;
    audio_.tailLength = 0;

    const int64_t payload = findPesHeader(audio_, true, data.data(), length, tailLength);
    if (audio_.ready || !audio_.headerSeen) {
        return;
    }
    if (payload >= 0) {
        // The frame header is looked for after the PES header just read.
        const auto from = static_cast<uint32_t>(payload);
        decodeAudioFrame(data.data() + from, length - from, streamType, packetChannel(packet));
    } else if (audio_.carryLength == 0) {
        decodeAudioFrame(data.data(), length, streamType, packetChannel(packet));
    }
}

int64_t Transport130Demuxer::findPesHeader(KindState& kind, bool audio, const uint8_t* data,
                                           uint32_t length, uint32_t tailLength) {
    PesHeader header{};
    if (kind.carryLength > 0) {
        const uint32_t carried = kind.carryLength;
        const uint32_t take = std::min(length, kPesCarryBytes - carried);
        std::memcpy(kind.carry.data() + carried, data, take);
        kind.carryLength += take;
        const PesResult result = parsePesHeader(kind.carry.data(), kind.carryLength, header);
        if (result == PesResult::parsed) {
            kind.carryLength = 0;
            if (header.hasTime) {
                noteTime(kind, header.time);
            }
            if (audio) {
                audioPesLength_ = header.packetLength;
                audioPesBytes_ = carried + length;
                kind.headerSeen = true;
            }
            // The payload after the header, when it reaches into this packet.
            return header.length > carried ? static_cast<int64_t>(header.length - carried) : -1;
        }
        if (result == PesResult::incomplete) {
            if (kind.carryLength >= kPesCarryBytes) {
                kind.carryLength = 0;  // longer than any header: dropped
            }
            if (audio) {
                audioPesBytes_ += length - tailLength;
            }
            return -1;
        }
        kind.carryLength = 0;  // not a header after all: look in the packet
    }

    // Start codes at positions i with i + 4 <= length: the whole start code
    // is inside the data.
    const uint8_t* cursor = data;
    uint32_t remaining = length;
    for (; findMaskedWord(cursor, remaining, kStartCodePrefixWord, kStartCodePrefixMask);
         ++cursor, --remaining) {
        const auto i = static_cast<uint32_t>(cursor - data);
        if (!acceptsCode(audio, data[i + 3])) {
            continue;
        }
        if (audio) {
            // Start codes inside the current audio PES are its payload.
            const auto offset = static_cast<int64_t>(audioPesBytes_) + i - tailLength;
            if (offset < static_cast<int64_t>(audioPesLength_)) {
                continue;
            }
        }
        const PesResult result = parsePesHeader(data + i, length - i, header);
        if (result == PesResult::invalid) {
            continue;
        }
        if (result == PesResult::incomplete) {
            // Cut by the packet end (length - i <= 130 < 304): carried.
            std::memcpy(kind.carry.data(), data + i, length - i);
            kind.carryLength = length - i;
            if (audio) {
                audioPesBytes_ += length - tailLength;
            }
            return -1;
        }
        if (header.hasTime) {
            noteTime(kind, header.time);
        }
        if (audio) {
            audioPesLength_ = header.packetLength;
            audioPesBytes_ = length - i;
            kind.headerSeen = true;
        }
        return static_cast<int64_t>(i) + header.length;
    }
    if (length >= kind.tail.size()) {
        std::memcpy(kind.tail.data(), data + length - kind.tail.size(), kind.tail.size());
        kind.tailLength = static_cast<uint32_t>(kind.tail.size());
    }
    if (audio) {
        audioPesBytes_ += length - tailLength;
    }
    return -1;
}

void Transport130Demuxer::noteTime(KindState& kind, int64_t time) {
    if (&kind == &video_ && ignoreTimestamps_) {
        time = 0;
    }
    if (kind.minimumTime < 0 || time < kind.minimumTime) {
        kind.minimumTime = time;
    }
    if (kind.maximumTime < 0 || time > kind.maximumTime) {
        kind.maximumTime = time;
    }
}

void Transport130Demuxer::trySequenceHeaders(const uint8_t* data, uint32_t length,
                                             int32_t channelId) {
    std::unique_ptr<VideoSequenceInfo> info;
    // i + 4 <= length: the whole start code is inside the data.
    for (uint32_t i = 0; i + 4 <= length; ++i) {
        if (!isStartCode(data + i, kSequenceHeaderCode)) {
            continue;
        }
        if (info == nullptr) {
            info.reset(new (std::nothrow) VideoSequenceInfo{});
            if (info == nullptr) {
                return;
            }
        } else {
            *info = VideoSequenceInfo{};
        }
        const uint8_t* header = data + i;
        const uint32_t available = length - i;
        if (!parseSequenceHeader(header, available, *info) || info->headerLength <= 0 ||
            static_cast<uint32_t>(info->headerLength) > available) {
            continue;
        }
        const auto headerLength = static_cast<uint32_t>(info->headerLength);
        const uint8_t* extension = header + headerLength;
        uint32_t extensionAvailable = available - headerLength;
        if (!findMaskedWord(extension, extensionAvailable, 0x00000100, 0xFFFFFF00) ||
            extension[3] != kExtensionCode || extensionAvailable < kSequenceExtensionMinimum) {
            continue;  // no sequence extension: not MPEG-2 video yet
        }
        applySequenceExtension(extension, extensionAvailable, *info);
        int32_t progressive = 1;
        readProgressiveSequence(extension, extensionAvailable, progressive);
        int32_t transfer11 = 0;
        findTransfer11Flag(header, available, transfer11);

        StreamDescription& d = videoDescription_;
        std::memset(&d, 0, sizeof d);
        d.kind = kStreamVideo;
        d.streamId = static_cast<uint32_t>(channelId);
        d.codec = kCodecMpeg2Video;
        VideoDescription& v = d.video;
        v.profile = info->profile;
        v.level = info->level;
        v.width = info->width;
        v.height = info->height;
        v.vbvBufferBytes = info->vbvBufferBytes;
        v.frameRate = info->frameRate;
        v.ticksPerFrame = info->ticksPerFrame;
        v.bitRate = info->bitRate;
        // Display aspect by aspect_ratio_information.
        switch (header[7] >> 4) {
            case 2:
                v.aspectX = 4;
                v.aspectY = 3;
                break;
            case 3:
                v.aspectX = 16;
                v.aspectY = 9;
                break;
            case 4:
                v.aspectX = 221;
                v.aspectY = 100;
                break;
            default:
                v.aspectX = 1;
                v.aspectY = 1;
                break;
        }
        v.progressive = static_cast<uint8_t>(progressive != 0 ? 1 : 0);
        v.transfer11 = static_cast<uint8_t>(transfer11 != 0 ? 1 : 0);
        const int64_t frameDuration =
            info->frameRate > 0
                ? std::llround(static_cast<double>(kHundredNsPerSecond) / info->frameRate)
                : 0;
        v.frameDuration = frameDuration;
        // The sequence header and the sequence extension as they occur.
        const uint32_t copied = std::min<uint32_t>(headerLength, kSequenceConfigBytes);
        std::memcpy(v.sequenceConfig, info->headerBytes, copied);
        const uint32_t extensionBytes =
            std::min(kSequenceExtensionBytes, static_cast<uint32_t>(kSequenceConfigBytes) - copied);
        std::memcpy(v.sequenceConfig + copied, extension, extensionBytes);
        v.sequenceConfigLength = static_cast<int32_t>(copied + extensionBytes);

        video_.frameDuration = static_cast<int32_t>(frameDuration);
        video_.ready = true;
        return;
    }
}

void Transport130Demuxer::decodeAudioFrame(const uint8_t* data, uint32_t length, uint8_t streamType,
                                           int32_t channelId) {
    AudioFormatInfo format{};
    AudioCodecInfo details{};
    if (streamType == kTransport130TypeAc3) {
        // i + 8 <= length: the bytes the AC-3 decoder reads.
        for (uint32_t i = 0; i + kAc3HeaderBytes <= length; ++i) {
            const bool sync = (data[i] == 0x0B && data[i + 1] == 0x77) ||
                              (data[i] == 0x77 && data[i + 1] == 0x0B);
            int32_t frameWords = 0;
            if (!sync || !parseAc3Header(data + i, &format, &details, &frameWords) ||
                format.sampleRate <= 0) {
                continue;
            }
            fillAudioDescription(audioDescription_, channelId, kCodecAc3, format, details);
            audio_.frameDuration =
                static_cast<int32_t>(kAc3SamplesPerFrame * kHundredNsPerSecond / format.sampleRate);
            audio_.ready = true;
            return;
        }
    } else if (streamType == kTransport130TypeMpegAudio) {
        // i + 4 <= length: the bytes the MPEG audio decoders read.
        for (uint32_t i = 0; i + kMpegAudioHeaderBytes <= length; ++i) {
            if (!isMpegAudioSync(data + i) || !parseMpegAudioHeader(data + i, &format, &details) ||
                format.sampleRate <= 0) {
                continue;
            }
            fillAudioDescription(audioDescription_, channelId, kCodecMpegAudio, format, details);
            const bool mpeg1 = (data[i + 1] & 0x08) != 0;
            audio_.frameDuration =
                static_cast<int32_t>(mpegAudioFrameSamples(details.detail0, mpeg1) *
                                     kHundredNsPerSecond / format.sampleRate);
            audio_.ready = true;
            return;
        }
    }
}

int32_t Transport130Demuxer::videoChannel() const {
    return selectedVideoChannel_ > 0 ? selectedVideoChannel_ : defaultVideoChannel_;
}

int32_t Transport130Demuxer::audioChannel() const {
    return selectedAudioChannel_ > 0 ? selectedAudioChannel_ : defaultAudioChannel_;
}

int32_t Transport130Demuxer::findChannel(int32_t channelId) const {
    if (channelId < 0) {
        return -1;
    }
    for (int32_t i = 0; i < channelCount_; ++i) {
        if (channels_[static_cast<size_t>(i)].channelId == channelId) {
            return i;
        }
    }
    return -1;
}

int32_t Transport130Demuxer::nthChannel(int32_t n, bool video) const {
    if (n < 1) {
        return 0;
    }
    int32_t seen = 0;
    for (int32_t i = 0; i < channelCount_; ++i) {
        const ChannelEntry& entry = channels_[static_cast<size_t>(i)];
        if ((entry.isVideo != 0) == video && ++seen == n) {
            return entry.channelId;
        }
    }
    return 0;
}

int32_t Transport130Demuxer::videoChannelCount() const {
    return static_cast<int32_t>(
        std::count_if(channels_.begin(), channels_.begin() + channelCount_,
                      [](const ChannelEntry& e) { return e.isVideo != 0; }));
}

int32_t Transport130Demuxer::audioChannelCount() const {
    return channelCount_ - videoChannelCount();
}

int32_t Transport130Demuxer::videoChannelAt(int32_t n) const {
    return nthChannel(n, true);
}

int32_t Transport130Demuxer::audioChannelAt(int32_t n) const {
    return nthChannel(n, false);
}

void Transport130Demuxer::channelIndexes(int32_t& count, int32_t& videoIndex,
                                         int32_t& audioIndex) const {
    count = channelCount_;
    videoIndex = findChannel(videoChannel());
    audioIndex = findChannel(audioChannel());
}

const ChannelEntry* Transport130Demuxer::channelAt(int32_t index) const {
    if (index < 0 || index >= channelCount_) {
        return nullptr;
    }
    return &channels_[static_cast<size_t>(index)];
}

int32_t Transport130Demuxer::unmappedPacketCount() const {
    return channelCount_ < kMaxChannels ? channels_[static_cast<size_t>(channelCount_)].packetCount
                                        : 0;
}

void Transport130Demuxer::timeSummary(TimingSummary& out) const {
    const int64_t videoStart = video_.minimumTime;
    const int64_t audioStart = audio_.minimumTime;
    int64_t start = videoStart;
    if (start < 0 || (audioStart >= 0 && audioStart < start)) {
        start = audioStart;
    }
    out.startTime = toHundredNs(start);
    out.firstVideoTime = toHundredNs(videoStart);
    out.firstAudioTime = toHundredNs(audioStart);
    out.videoEnd = toHundredNs(video_.maximumTime);
    out.audioEnd = toHundredNs(audio_.maximumTime);
    out.videoFramePeriod = video_.frameDuration;
    out.audioFramePeriod = audio_.frameDuration;
}

int32_t Transport130Demuxer::ratingRegionCount() const {
    return ratings_.regionCount;
}

int32_t Transport130Demuxer::ratingDimensionCount(int32_t region) const {
    if (region < 1 || region > ratings_.regionCount) {
        return -1;
    }
    return ratings_.regions[static_cast<size_t>(region - 1)].dimensionCount;
}

int32_t Transport130Demuxer::ratingValue(int32_t region, int32_t dimension) const {
    if (region < 1 || region > ratings_.regionCount || dimension < 1 ||
        dimension > kRatingDimensions) {
        return -1;
    }
    return ratings_.regions[static_cast<size_t>(region - 1)]
        .values[static_cast<size_t>(dimension - 1)];
}

}  // namespace mediainspect
