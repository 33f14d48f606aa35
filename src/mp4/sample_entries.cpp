// Readers of the sample entries of "stsd" and of the configuration boxes
// inside them.
#include "mp4/sample_entries.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "common/bit_reader.h"
#include "common/byte_reader.h"
#include "mp4/box_parsing.h"

namespace mediainspect {

namespace {

// Bytes behind the header of every visual and every audio sample entry.
constexpr size_t kVisualFieldBytes = 78;
constexpr size_t kAudioFieldBytes = 28;

// Sampling frequencies of MPEG-4 audio by sampling-frequency index; 0 for
// the reserved indices (15 announces an explicit 24-bit rate).
constexpr std::array<uint32_t, 16> kAudioSamplingFrequencies{
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
    16000, 12000, 11025, 8000,  7350,  0,     0,     0};

// Pixel aspect ratios of MPEG-4 Visual by aspect_ratio_info (1 to 5); the
// forbidden code 0 and the reserved codes give 0:0.
constexpr std::array<std::array<int32_t, 2>, 6> kPixelAspectRatios{
    {{0, 0}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}}};

// A new entry record of type T with its head read from `box`, and `fields`
// over the bytes behind the header.  Null without a header or when
// allocation fails.
template <typename T>
T* openEntry(std::span<const uint8_t> box, ByteReader& fields) {
    auto* entry = new (std::nothrow) T;
    if (entry == nullptr) {
        return nullptr;
    }
    const size_t header = readBoxHeader(*entry, box);
    if (header == 0) {
        delete entry;
        return nullptr;
    }
    fields = ByteReader(box.subspan(header));
    return entry;
}

// `entry` when its fixed fields were read whole, else a plain Box with the
// head only (the record is freed).
Box* keepOrHeadOnly(Box* entry, bool fieldsRead, std::span<const uint8_t> box) {
    if (entry == nullptr || fieldsRead) {
        return entry;
    }
    delete entry;
    return readHeaderOnlyBox(box);
}

// The 78 bytes of visual fields; false when the entry is shorter.
bool readVisualFields(VisualSampleEntry& entry, ByteReader& fields) {
    if (fields.remaining() < kVisualFieldBytes) {
        return false;
    }
    fields.skip(6);
    entry.dataReferenceIndex = fields.u16();
    fields.skip(16);
    entry.width = fields.u16();
    entry.height = fields.u16();
    fields.skip(kVisualFieldBytes - 28);
    return fields.ok();
}

// The 28 bytes of audio fields; false when the entry is shorter.
bool readAudioFields(AudioSampleEntry& entry, ByteReader& fields) {
    if (fields.remaining() < kAudioFieldBytes) {
        return false;
    }
    fields.skip(6);
    entry.dataReferenceIndex = fields.u16();
    fields.skip(8);
    entry.channelCount = fields.u16();
    entry.sampleSize = fields.u16();
    fields.skip(4);
    entry.sampleRate = fields.u16();  // integer part of 16.16
    fields.skip(2);
    return fields.ok();
}

// The first box of type `type` among the boxes in `bytes`, walked by their
// 32-bit sizes; empty when a size is below 8 or runs past the bytes first.
std::span<const uint8_t> findChildBox(std::span<const uint8_t> bytes, uint32_t type) {
    while (bytes.size() >= 8) {
        const uint32_t size = loadBE32(bytes.data());
        if (size < 8 || size > bytes.size()) {
            return {};
        }
        if (loadBE32(bytes.data() + 4) == type) {
            return bytes.first(size);
        }
        bytes = bytes.subspan(size);
    }
    return {};
}

// Parameter sets of "avcC": up to `count` sets of a 16-bit length and the
// NAL unit, into a new array of as many slots as were read whole; the
// count of those.
uint8_t readParameterSets(ByteReader& reader, unsigned count,
                          std::unique_ptr<ParameterSetSlot[]>& out) {
    // Every set takes at least its length prefix.
    count = std::min<unsigned>(count, static_cast<unsigned>(reader.remaining() / 2));
    if (count == 0) {
        return 0;
    }
    std::unique_ptr<ParameterSetSlot[]> slots(new (std::nothrow) ParameterSetSlot[count]);
    if (!slots) {
        return 0;
    }
    uint8_t read = 0;
    for (unsigned i = 0; i < count; ++i) {
        const uint16_t length = reader.u16();
        const std::span<const uint8_t> nal = reader.bytes(length);
        if (!reader.ok()) {
            break;
        }
        ParameterSetSlot& slot = slots[read];
        slot.bytes.reset(new (std::nothrow) uint8_t[length + 2U]);
        if (!slot.bytes) {
            break;
        }
        slot.storedLength = length + 2U;
        slot.bytes[0] = static_cast<uint8_t>(length >> 8);
        slot.bytes[1] = static_cast<uint8_t>(length);
        if (length != 0) {
            std::memcpy(slot.bytes.get() + 2, nal.data(), length);
        }
        ++read;
    }
    if (read != 0) {
        out = std::move(slots);
    }
    return read;
}

// "avcC" (the whole box) into `config`.
void readAvcConfiguration(std::span<const uint8_t> box, AvcConfiguration& config) {
    ByteReader reader(box.subspan(8));
    reader.skip(1);  // configuration version
    config.profileIndication = reader.u8();
    config.profileCompatibility = reader.u8();
    config.levelIndication = reader.u8();
    config.lengthSizeMinusOne = reader.u8() & 0x03;
    const unsigned sequenceCount = reader.u8() & 0x1F;
    if (!reader.ok()) {
        return;
    }
    config.sequenceParameterSetCount =
        readParameterSets(reader, sequenceCount, config.sequenceParameterSets);
    if (config.sequenceParameterSetCount != sequenceCount) {
        return;
    }
    const unsigned pictureCount = reader.u8();
    if (!reader.ok()) {
        return;
    }
    config.pictureParameterSetCount =
        readParameterSets(reader, pictureCount, config.pictureParameterSets);
}

// The MPEG-4 audio configuration values that correct an "mp4a" entry.
struct AudioConfiguration {
    uint8_t objectType = 0;
    uint8_t coreObjectType = 0;
    uint32_t sampleRate = 0;
    uint8_t channelConfiguration = 0;
    bool sbr = false;
    uint32_t extensionSampleRate = 0;
};

uint8_t readAudioObjectType(BitReader& bits) {
    uint32_t type = bits.bits(5);
    if (type == 31) {
        type = 32 + bits.bits(6);
    }
    return static_cast<uint8_t>(type);
}

uint32_t readSamplingFrequency(BitReader& bits) {
    const uint32_t index = bits.bits(4);
    return index == 15 ? bits.bits(24) : kAudioSamplingFrequencies[index];
}

// AudioSpecificConfig of ISO/IEC 14496-3 up to the channel configuration,
// and for explicit SBR signalling (object type 5 or 29) the extension
// sampling frequency and the core object type.  False when cut short
// before the channel configuration.
bool readAudioConfiguration(std::span<const uint8_t> bytes, AudioConfiguration& out) {
    BitReader bits(bytes);
    out.objectType = readAudioObjectType(bits);
    out.sampleRate = readSamplingFrequency(bits);
    out.channelConfiguration = static_cast<uint8_t>(bits.bits(4));
    if (!bits.ok()) {
        return false;
    }
    out.coreObjectType = out.objectType;
    if (out.objectType == 5 || out.objectType == 29) {
        const uint32_t extensionRate = readSamplingFrequency(bits);
        const uint8_t core = readAudioObjectType(bits);
        if (bits.ok()) {
            out.sbr = true;
            out.extensionSampleRate = extensionRate;
            out.coreObjectType = core;
        }
    }
    return true;
}

// Channels of a channel configuration; 0 for 0 (given by a program config
// element) and the reserved values.
uint16_t channelsOfConfiguration(uint8_t configuration) {
    switch (configuration) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            return configuration;
        case 7:
        case 12:
        case 14:
            return 8;
        case 11:
            return 7;
        case 13:
            return 24;
        default:
            return 0;
    }
}

void copyBody(std::span<const uint8_t> body, DescriptorCopy& out) {
    out.storedLength = static_cast<uint32_t>(std::min(body.size(), kDescriptorCopyBytes));
    if (out.storedLength != 0) {
        std::memcpy(out.body.data(), body.data(), out.storedLength);
    }
}

// A descriptor of tag `tag` at the start of `bytes` into `copy`; its body,
// or empty (and `copy` reset) when it is missing, does not fit or has
// another tag.
bool readTaggedDescriptor(std::span<const uint8_t> bytes, int32_t tag, DescriptorCopy& copy,
                          std::span<const uint8_t>& body) {
    const size_t total = readDescriptor(bytes, copy);
    if (total == 0 || copy.tag != tag) {
        copy = DescriptorCopy{};
        return false;
    }
    body = bytes.subspan(total - copy.length, copy.length);
    return true;
}

bool readEsDescriptor(std::span<const uint8_t> bytes, EsDescriptorRecord& out,
                      std::span<const uint8_t>* decoderSpecific) {
    out = EsDescriptorRecord{};
    ByteReader head(bytes);
    out.boxSize = head.u32();
    out.boxType = head.u32();
    if (!head.ok()) {
        return false;
    }
    if (out.boxSize >= 12 && out.boxSize < bytes.size()) {
        bytes = bytes.first(out.boxSize);
    }
    if (bytes.size() < 12) {
        return false;
    }
    std::span<const uint8_t> esBody;
    if (!readTaggedDescriptor(bytes.subspan(12), 3, out.esDescriptor, esBody)) {
        return false;
    }
    ByteReader es(esBody);
    es.skip(2);  // ES_ID
    const uint8_t esFlags = es.u8();
    if ((esFlags & 0x80) != 0) {
        es.skip(2);  // dependsOn_ES_ID
    }
    if ((esFlags & 0x40) != 0) {
        es.skip(es.u8());  // URL
    }
    if ((esFlags & 0x20) != 0) {
        es.skip(2);  // OCR_ES_Id
    }
    std::span<const uint8_t> configBody;
    if (!es.ok() ||
        !readTaggedDescriptor(es.bytes(es.remaining()), 4, out.decoderConfig, configBody)) {
        return true;
    }
    ByteReader config(configBody);
    const uint8_t objectType = config.u8();
    config.skip(1);  // stream type, up-stream flag
    const uint32_t bufferSize = config.u24();
    const uint32_t maxBitRate = config.u32();
    const uint32_t avgBitRate = config.u32();
    if (!config.ok()) {
        return true;
    }
    out.objectTypeIndication = objectType;
    out.bufferSize = bufferSize;
    out.maxBitRate = maxBitRate;
    out.avgBitRate = avgBitRate;
    std::span<const uint8_t> specific;
    if (!readTaggedDescriptor(config.bytes(config.remaining()), 5, out.decoderSpecificInfo,
                              specific)) {
        return true;
    }
    out.decoderSpecificLength = out.decoderSpecificInfo.storedLength;
    std::memcpy(out.decoderSpecific.data(), out.decoderSpecificInfo.body.data(),
                out.decoderSpecificLength);
    if (decoderSpecific != nullptr) {
        *decoderSpecific = specific;
    }
    return true;
}

// "damr" or "d263" fields at the start of `bytes`.
AmrSpecificBox readAmrFields(std::span<const uint8_t> bytes) {
    AmrSpecificBox out;
    if (bytes.size() <= 16) {
        return out;
    }
    ByteReader reader(bytes);
    out.boxSize = reader.u32();
    out.boxType = reader.u32();
    out.vendor = reader.u32();
    out.decoderVersion = reader.u8();
    out.modeSet = reader.u16();
    out.modeChangePeriod = reader.u8();
    out.framesPerSample = reader.u8();
    return out;
}

H263SpecificBox readH263Fields(std::span<const uint8_t> bytes) {
    H263SpecificBox out;
    if (bytes.size() <= 14) {
        return out;
    }
    ByteReader reader(bytes);
    out.boxSize = reader.u32();
    out.boxType = reader.u32();
    out.vendor = reader.u32();
    out.decoderVersion = reader.u8();
    out.level = reader.u8();
    out.profile = reader.u8();
    if (bytes.size() > 30) {
        out.bitRateBoxSize = reader.u32();
        out.bitRateBoxType = reader.u32();
        out.avgBitRate = reader.u32();
        out.maxBitRate = reader.u32();
    }
    return out;
}

// The "esds" box of an "mp4a" entry: the first occurrence of its type in
// the bytes behind the audio fields (the box starting 4 bytes before it),
// else the bytes right behind the audio fields.
std::span<const uint8_t> findAudioEsds(std::span<const uint8_t> rest) {
    for (size_t i = 4; i + 4 <= rest.size(); ++i) {
        if (loadBE32(rest.data() + i) == fourCc("esds")) {
            return rest.subspan(i - 4);
        }
    }
    return rest;
}

// The payload (after the 8-byte header) of the first box of `type` behind
// the audio fields, bounded by that box's size and by the entry; empty when
// there is none.
std::span<const uint8_t> findConfigurationPayload(std::span<const uint8_t> rest, uint32_t type) {
    for (size_t i = 4; i + 4 <= rest.size(); ++i) {
        if (loadBE32(rest.data() + i) != type) {
            continue;
        }
        const uint32_t size = loadBE32(rest.data() + i - 4);
        const size_t left = rest.size() - (i - 4);
        if (size < 8 || size > left) {
            return {};
        }
        return rest.subspan(i + 4, size - 8);
    }
    return {};
}

}  // namespace

size_t readDescriptor(std::span<const uint8_t> bytes, DescriptorCopy& out) {
    out = DescriptorCopy{};
    ByteReader reader(bytes);
    const uint8_t tag = reader.u8();
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = reader.u8();
        length = (length << 7) | (byte & 0x7FU);
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    if (!reader.ok() || length > reader.remaining()) {
        return 0;
    }
    out.tag = tag;
    out.length = length;
    copyBody(reader.bytes(length), out);
    return reader.position();
}

bool readEsDescriptorBox(std::span<const uint8_t> bytes, EsDescriptorRecord& out) {
    return readEsDescriptor(bytes, out, nullptr);
}

bool readVolGeometry(std::span<const uint8_t> bytes, VolGeometry& out) {
    size_t start = bytes.size();
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0x20) {
            start = i;
            break;
        }
    }
    if (start == bytes.size()) {
        return false;
    }
    BitReader bits(bytes.subspan(start));
    bits.skip(32 + 1 + 8);  // start code, random_accessible_vol, video_object_type_indication
    if (bits.flag()) {      // is_object_layer_identifier
        bits.skip(4 + 3);   // video_object_layer_verid, video_object_layer_priority
    }
    VolGeometry geometry;
    const uint32_t aspect = bits.bits(4);
    if (aspect == 15) {
        geometry.aspectWidth = static_cast<int32_t>(bits.bits(8));
        geometry.aspectHeight = static_cast<int32_t>(bits.bits(8));
    } else if (aspect < kPixelAspectRatios.size()) {
        geometry.aspectWidth = kPixelAspectRatios[aspect][0];
        geometry.aspectHeight = kPixelAspectRatios[aspect][1];
    }
    if (bits.flag()) {      // vol_control_parameters
        bits.skip(2 + 1);   // chroma_format, low_delay
        if (bits.flag()) {  // vbv_parameters
            bits.skip(79);
        }
    }
    const uint32_t shape = bits.bits(2);
    bits.skip(1);  // marker
    geometry.timeResolution = bits.bits(16);
    bits.skip(1);       // marker
    if (bits.flag()) {  // fixed_vop_rate: fixed_vop_time_increment follows
        unsigned width = 1;
        for (uint32_t v = geometry.timeResolution == 0 ? 0 : geometry.timeResolution - 1; v > 1;
             v >>= 1) {
            ++width;
        }
        bits.skip(width);
    }
    if (!bits.ok() || shape != 0) {
        return false;
    }
    bits.skip(1);
    geometry.width = bits.bits(13);
    bits.skip(1);
    geometry.height = bits.bits(13);
    bits.skip(1);
    geometry.interlace = bits.flag() ? 1 : 0;
    if (!bits.ok()) {
        return false;
    }
    out = geometry;
    return true;
}

Box* readVisualSampleEntry(std::span<const uint8_t> box) {
    ByteReader fields;
    auto* entry = openEntry<VisualSampleEntry>(box, fields);
    if (entry == nullptr) {
        return nullptr;
    }
    return keepOrHeadOnly(entry, readVisualFields(*entry, fields), box);
}

Box* readAvcSampleEntry(std::span<const uint8_t> box) {
    ByteReader fields;
    auto* entry = openEntry<AvcSampleEntry>(box, fields);
    if (entry == nullptr) {
        return nullptr;
    }
    if (!readVisualFields(*entry, fields)) {
        return keepOrHeadOnly(entry, false, box);
    }
    const std::span<const uint8_t> avcC =
        findChildBox(fields.bytes(fields.remaining()), fourCc("avcC"));
    if (!avcC.empty()) {
        entry->hasConfiguration = true;
        readAvcConfiguration(avcC, entry->configuration);
    }
    return entry;
}

Box* readHevcSampleEntry(std::span<const uint8_t> box) {
    ByteReader fields;
    auto* entry = openEntry<HevcSampleEntry>(box, fields);
    if (entry == nullptr) {
        return nullptr;
    }
    if (!readVisualFields(*entry, fields)) {
        return keepOrHeadOnly(entry, false, box);
    }
    const std::span<const uint8_t> hvcC =
        findChildBox(fields.bytes(fields.remaining()), fourCc("hvcC"));
    if (hvcC.size() > 8) {
        const std::span<const uint8_t> payload = hvcC.subspan(8);
        entry->configuration.reset(new (std::nothrow) uint8_t[payload.size()]);
        if (entry->configuration) {
            std::memcpy(entry->configuration.get(), payload.data(), payload.size());
            entry->configurationLength = static_cast<uint32_t>(payload.size());
            entry->hasConfiguration = true;
        }
    }
    return entry;
}

Box* readMp4VisualSampleEntry(std::span<const uint8_t> box) {
    ByteReader fields;
    auto* entry = openEntry<Mp4VisualSampleEntry>(box, fields);
    if (entry == nullptr) {
        return nullptr;
    }
    if (!readVisualFields(*entry, fields)) {
        return keepOrHeadOnly(entry, false, box);
    }
    // Right behind the visual fields; or, when another box comes first,
    // the first "esds" among the entry's boxes.
    std::span<const uint8_t> rest = fields.bytes(fields.remaining());
    const std::span<const uint8_t> esds = findChildBox(rest, fourCc("esds"));
    if (!esds.empty()) {
        rest = esds;
    }
    std::span<const uint8_t> specific;
    entry->hasEsDescriptor = readEsDescriptor(rest, entry->esDescriptor, &specific);
    VolGeometry geometry;
    if (!specific.empty() && readVolGeometry(specific, geometry)) {
        entry->width = static_cast<uint16_t>(geometry.width);
        entry->height = static_cast<uint16_t>(geometry.height);
        entry->aspectWidth = geometry.aspectWidth;
        entry->aspectHeight = geometry.aspectHeight;
        entry->interlace = geometry.interlace;
        entry->timeResolution = geometry.timeResolution;
    }
    return entry;
}

Box* readH263SampleEntry(std::span<const uint8_t> box) {
    ByteReader fields;
    auto* entry = openEntry<H263SampleEntry>(box, fields);
    if (entry == nullptr) {
        return nullptr;
    }
    if (!readVisualFields(*entry, fields)) {
        return keepOrHeadOnly(entry, false, box);
    }
    entry->specific = readH263Fields(fields.bytes(fields.remaining()));
    return entry;
}

Box* readAudioSampleEntry(std::span<const uint8_t> box) {
    ByteReader fields;
    auto* entry = openEntry<AudioSampleEntry>(box, fields);
    if (entry == nullptr) {
        return nullptr;
    }
    return keepOrHeadOnly(entry, readAudioFields(*entry, fields), box);
}

Box* readMp4AudioSampleEntry(std::span<const uint8_t> box) {
    ByteReader fields;
    auto* entry = openEntry<Mp4AudioSampleEntry>(box, fields);
    if (entry == nullptr) {
        return nullptr;
    }
    if (!readAudioFields(*entry, fields)) {
        return keepOrHeadOnly(entry, false, box);
    }
    std::span<const uint8_t> specific;
    entry->hasEsDescriptor = readEsDescriptor(findAudioEsds(fields.bytes(fields.remaining())),
                                              entry->esDescriptor, &specific);
    AudioConfiguration config;
    if (specific.empty() || !readAudioConfiguration(specific, config)) {
        return entry;
    }
    entry->audioObjectType = config.objectType;
    entry->coreAudioObjectType = config.coreObjectType;
    entry->sbrSignalled = config.sbr;
    entry->coreSampleRate = config.sampleRate;
    // With SBR the decoder's output rate is the extension rate.
    const uint32_t rate = config.sbr && config.extensionSampleRate != 0 ? config.extensionSampleRate
                                                                        : config.sampleRate;
    if (rate != 0) {
        entry->sampleRate = rate;
    }
    const uint16_t channels = channelsOfConfiguration(config.channelConfiguration);
    if (channels != 0) {
        entry->channelCount = channels;
    }
    return entry;
}

Box* readAmrSampleEntry(std::span<const uint8_t> box) {
    ByteReader fields;
    auto* entry = openEntry<AmrSampleEntry>(box, fields);
    if (entry == nullptr) {
        return nullptr;
    }
    if (!readAudioFields(*entry, fields)) {
        return keepOrHeadOnly(entry, false, box);
    }
    entry->specific = readAmrFields(fields.bytes(fields.remaining()));
    return entry;
}

Box* readAmrSpecificBox(std::span<const uint8_t> box) {
    ByteReader fields;
    auto* node = openEntry<AmrSpecificBoxNode>(box, fields);
    if (node == nullptr) {
        return nullptr;
    }
    node->specific = readAmrFields(box);
    return node;
}

Box* readAc3SampleEntry(std::span<const uint8_t> box) {
    ByteReader fields;
    auto* entry = openEntry<Ac3SampleEntry>(box, fields);
    if (entry == nullptr) {
        return nullptr;
    }
    if (!readAudioFields(*entry, fields)) {
        return keepOrHeadOnly(entry, false, box);
    }
    const std::span<const uint8_t> payload =
        findConfigurationPayload(fields.bytes(fields.remaining()), fourCc("dac3"));
    entry->hasSpecific = !payload.empty() && readAc3SpecificBox(payload, entry->specific);
    return entry;
}

Box* readEac3SampleEntry(std::span<const uint8_t> box) {
    ByteReader fields;
    auto* entry = openEntry<Eac3SampleEntry>(box, fields);
    if (entry == nullptr) {
        return nullptr;
    }
    if (!readAudioFields(*entry, fields)) {
        return keepOrHeadOnly(entry, false, box);
    }
    const std::span<const uint8_t> payload =
        findConfigurationPayload(fields.bytes(fields.remaining()), fourCc("dec3"));
    entry->hasSpecific = !payload.empty() && readEac3SpecificBox(payload, entry->specific);
    return entry;
}

}  // namespace mediainspect
