// The E-AC-3 readers over arbitrary bytes: the syncframe header and the
// access-unit walk at every sync word of the input, the frame reader of the
// bare-stream detection, the "dac3" and "dec3" payload readers, the "ac-3"
// and "ec-3" sample entries, and the transport-stream reader of stream type
// 0x87 fed the input as packet payloads.  Each reader gets an exact-size
// heap copy of what it may read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "codecs/audio_format_info.h"
#include "codecs/eac3_header.h"
#include "fuzz_support.h"
#include "mp4/box.h"
#include "mp4/sample_entries.h"
#include "source/audio_frames.h"
#include "ts/program_tables.h"
#include "ts/ts_elementary_streams.h"
#include "ts/ts_packet.h"

using namespace mediainspect;

namespace {

// Sync words looked at per input: enough for a few access units.
constexpr int kMaxSyncWords = 64;
// Whole channel locations of a 16-bit set: 16, six of them pairs.
constexpr int32_t kMaxChannels = 22;
constexpr int32_t kMaxFrameBytes = 4096;

void checkSyncframe(const Eac3Syncframe& f) {
    fuzz::require(f.frameBytes >= 12 && f.frameBytes <= kMaxFrameBytes);
    fuzz::require(f.blocks == 1 || f.blocks == 2 || f.blocks == 3 || f.blocks == 6);
    fuzz::require(f.sampleRate >= 16000 && f.sampleRate <= 48000);
    fuzz::require(f.acmod <= 7 && f.lfeon <= 1 && f.bsid <= 16 && f.strmtyp <= 2);
    fuzz::require(f.bitRate >= 0);
}

void fuzzSyncframes(const uint8_t* data, size_t size) {
    int syncWords = 0;
    for (size_t i = 0; i + 1 < size && syncWords < kMaxSyncWords; ++i) {
        if (data[i] != 0x0B || data[i + 1] != 0x77) {
            continue;
        }
        ++syncWords;
        const fuzz::ExactCopy copy(data + i, size - i);
        Eac3Syncframe frame;
        if (parseEac3Syncframe(copy.data(), copy.size(), frame)) {
            checkSyncframe(frame);
            fuzz::require(eac3ChannelCount(frame.locations) <= kMaxChannels);
        }
        Eac3AccessUnit unit;
        if (walkEac3AccessUnit(copy.data(), copy.size(), unit)) {
            checkSyncframe(unit.first);
            fuzz::require(unit.channels >= 0 && unit.channels <= kMaxChannels);
            fuzz::require(unit.syncframes >= 1 && unit.syncframes <= kEac3MaxSyncframes);
            fuzz::require(unit.bytes >= unit.first.frameBytes);
            fuzz::require(static_cast<size_t>(unit.bytes) <= copy.size() + kMaxFrameBytes);
            AudioFormatInfo format{};
            AudioCodecInfo info{};
            eac3AudioFormat(unit, format, info);
            fuzz::require(format.channels == unit.channels && format.bytesPerSecond >= 0);
        }
        AudioFrame audioFrame;
        if (readAudioFrame(kContainerEac3, copy.data(), copy.size(), audioFrame)) {
            fuzz::require(audioFrame.bytes > 0 && audioFrame.samples > 0);
        }
        // A header cut short by one byte, and at every length up to the
        // header's size.
        for (size_t cut = 0; cut <= kEac3HeaderBytes && cut < copy.size(); ++cut) {
            const fuzz::ExactCopy shorter(data + i, cut);
            Eac3AccessUnit partial;
            walkEac3AccessUnit(shorter.data(), shorter.size(), partial);
        }
    }
}

void fuzzConfigurationBoxes(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy copy(data, std::min<size_t>(size, 64));
    const std::span<const uint8_t> payload(copy.data(), copy.size());
    Ac3SpecificBox ac3;
    if (readAc3SpecificBox(payload, ac3)) {
        fuzz::require(ac3.acmod <= 7 && ac3.lfeon <= 1 && ac3.bitRate >= 0);
    }
    Eac3SpecificBox eac3;
    if (readEac3SpecificBox(payload, eac3)) {
        fuzz::require(eac3.acmod <= 7 && eac3.chanLoc < 512);
        fuzz::require(eac3ChannelCount(eac3.locations) <= kMaxChannels);
    }
}

// The input as the body of an "ac-3" and an "ec-3" sample entry.
void fuzzSampleEntries(const uint8_t* data, size_t size) {
    const size_t body = std::min<size_t>(size, 4096);
    for (const char* type : {"ac-3", "ec-3"}) {
        const size_t total = body + 8;
        const auto box = std::make_unique<uint8_t[]>(total);
        box[0] = static_cast<uint8_t>(total >> 24);
        box[1] = static_cast<uint8_t>(total >> 16);
        box[2] = static_cast<uint8_t>(total >> 8);
        box[3] = static_cast<uint8_t>(total);
        std::memcpy(box.get() + 4, type, 4);
        if (body != 0) {
            std::memcpy(box.get() + 8, data, body);
        }
        const std::span<const uint8_t> bytes(box.get(), total);
        Box* entry = type[0] == 'a' ? readAc3SampleEntry(bytes) : readEac3SampleEntry(bytes);
        delete entry;
    }
}

// The input as the payloads of 188-byte packets of one PID, the first with
// a PES start.
void fuzzTransportReader(const uint8_t* data, size_t size) {
    TsElementaryStreams streams;
    if (!streams.valid()) {
        return;
    }
    constexpr size_t kPayload = kTsPacketSize - 4;
    size_t at = 0;
    for (int n = 0; at < size && n < 256; ++n) {
        uint8_t packet[kTsPacketSize];
        std::memset(packet, 0xFF, sizeof packet);
        packet[0] = 0x47;
        packet[1] = static_cast<uint8_t>((n == 0 ? 0x40 : 0x00) | 0x01);
        packet[2] = 0x00;
        packet[3] = static_cast<uint8_t>(0x10 | (n & 0x0F));
        const size_t take = std::min(kPayload, size - at);
        std::memcpy(packet + 4, data + at, take);
        at += take;
        StreamDescription* d = streams.readAudioPacket(packet, kTsStreamTypeEac3Atsc, false);
        if (d != nullptr) {
            fuzz::require(d->audio.channels >= 0 && d->audio.channels <= kMaxChannels);
            fuzz::require(streams.audioFrameDuration() > 0 || d->audio.sampleRate <= 0);
            delete d;
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzSyncframes(data, size);
    fuzzConfigurationBoxes(data, size);
    fuzzSampleEntries(data, size);
    fuzzTransportReader(data, size);
    return 0;
}
