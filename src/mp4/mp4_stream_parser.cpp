#include "mp4/mp4_stream_parser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "codecs/audio_headers.h"
#include "codecs/eac3_header.h"
#include "codecs/h264_parameter_sets.h"
#include "codecs/hevc_configuration.h"
#include "codecs/hevc_stream.h"
#include "codecs/video_rate_aspect.h"
#include "mp4/box_parsing.h"
#include "mp4/camera_identification.h"
#include "mp4/fragments.h"
#include "mp4/movie_boxes.h"
#include "mp4/sample_entries.h"
#include "mp4/sample_tables.h"
#include "mp4/user_data_items.h"
#include "source/byte_source.h"

namespace mediainspect {

namespace {

constexpr uint32_t kMoov = fourCc("moov");
constexpr uint32_t kTrak = fourCc("trak");
constexpr uint32_t kMdia = fourCc("mdia");
constexpr uint32_t kMinf = fourCc("minf");
constexpr uint32_t kStbl = fourCc("stbl");
constexpr uint32_t kStsd = fourCc("stsd");
constexpr uint32_t kHdlr = fourCc("hdlr");
constexpr uint32_t kMdat = fourCc("mdat");
constexpr uint32_t kMvhd = fourCc("mvhd");
constexpr uint32_t kUuid = fourCc("uuid");
constexpr uint32_t kUdta = fourCc("udta");
constexpr uint32_t kOlym = fourCc("OLYM");
constexpr uint32_t kThmb = fourCc("thmb");
constexpr uint32_t kTags = fourCc("TAGS");
constexpr uint32_t kInfo = fourCc("INFO");
constexpr uint32_t kVide = fourCc("vide");
constexpr uint32_t kSoun = fourCc("soun");

constexpr uint32_t kAvc1 = fourCc("avc1");
constexpr uint32_t kHvc1 = fourCc("hvc1");
constexpr uint32_t kHev1 = fourCc("hev1");
constexpr uint32_t kMp4v = fourCc("mp4v");
constexpr uint32_t kS263 = fourCc("s263");
constexpr uint32_t kCvid = fourCc("cvid");
constexpr uint32_t kJpeg = fourCc("jpeg");
constexpr uint32_t kMp4a = fourCc("mp4a");
constexpr uint32_t kSamr = fourCc("samr");
constexpr uint32_t kTwos = fourCc("twos");
constexpr uint32_t kSowt = fourCc("sowt");
constexpr uint32_t kRaw = fourCc("raw ");
constexpr uint32_t kDotMp3 = fourCc(".mp3");
constexpr uint32_t kAc3Entry = fourCc("ac-3");
constexpr uint32_t kEac3Entry = fourCc("ec-3");
// Bytes of the first sample read for its AC-3 frame or E-AC-3 access unit
// (substream 0 and its dependent substreams, at most a few syncframes of
// up to 4 KiB each).
constexpr uint32_t kAc3ProbeBytes = 16384;

constexpr uint8_t kObjectTypeMpeg1Audio = 0x6B;
constexpr uint8_t kObjectTypeMpeg2Audio = 0x69;
constexpr uint8_t kObjectTypeMpeg4Audio = 0x40;
constexpr uint8_t kObjectTypeMpeg2AacMain = 0x66;
constexpr uint8_t kObjectTypeMpeg2AacLc = 0x67;
constexpr uint8_t kObjectTypeMpeg2AacSsr = 0x68;

constexpr uint32_t kAudioProbeBytes = 4096;
constexpr int64_t kHundredNsPerSecond = 10'000'000;
constexpr size_t kIdentificationCompareBytes = 22;

// The child of `parent` of `type` among its direct children; null when none.
const Box* childOf(const Box* parent, uint32_t type) {
    if (parent == nullptr) {
        return nullptr;
    }
    for (const Box* b = parent->firstChild; b != nullptr; b = b->nextSibling) {
        if (b->boxType == type) {
            return b;
        }
    }
    return nullptr;
}

const Box* mediaOf(const Box* trak) {
    return childOf(trak, kMdia);
}

// The file's text equals the stored identification text in its first 22
// bytes (the stored text NUL-padded to 22).  An empty stored text matches
// nothing.
bool matchesIdentification(const uint8_t* text, size_t textBytes) {
    const std::string stored = cameraIdentificationText();
    if (stored.empty() || text == nullptr || textBytes < kIdentificationCompareBytes) {
        return false;
    }
    std::array<uint8_t, kIdentificationCompareBytes> padded{};
    std::memcpy(padded.data(), stored.data(), std::min(stored.size(), padded.size()));
    return std::memcmp(text, padded.data(), padded.size()) == 0;
}

int32_t clampToInt32(double value) {
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

int64_t gcd64(int64_t a, int64_t b) {
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// MPEG audio frame header at the start of sample 1 of the track.
bool probeMpegAudio(ByteSource& source, const Box* trak, const Box* tree, AudioFormatInfo& format,
                    AudioCodecInfo& info) {
    const uint64_t offset = trackSampleOffset(trak->firstChild, 1, tree);
    if (offset == 0 || source.seekTo(offset) != 0) {
        return false;
    }
    std::array<uint8_t, kAudioProbeBytes> bytes{};
    const uint32_t got = source.read(bytes.data(), kAudioProbeBytes);
    if (got < kMpegAudioHeaderBytes) {
        return false;
    }
    return parseMpegAudioHeader(bytes.data(), &format, &info);
}

// The AC-3 frame or E-AC-3 access unit at the start of sample 1 of the
// track.
bool probeAc3Unit(ByteSource& source, const Box* trak, const Box* tree, Eac3AccessUnit& unit,
                  AudioFormatInfo& format, AudioCodecInfo& info) {
    const uint64_t offset = trackSampleOffset(trak->firstChild, 1, tree);
    if (offset == 0 || source.seekTo(offset) != 0) {
        return false;
    }
    const std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[kAc3ProbeBytes]);
    if (bytes == nullptr) {
        return false;
    }
    const uint32_t got = std::min(source.read(bytes.get(), kAc3ProbeBytes), kAc3ProbeBytes);
    if (!walkEac3AccessUnit(bytes.get(), got, unit)) {
        return false;
    }
    if (!isEac3Unit(unit)) {
        int32_t frameWords = 0;
        return parseAc3Header(bytes.get(), &format, &info, &frameWords);
    }
    eac3AudioFormat(unit, format, info);
    return true;
}

void copyAudioFormat(const AudioFormatInfo& format, const AudioCodecInfo& info,
                     AudioDescription& a) {
    a.channels = format.channels;
    a.sampleRate = format.sampleRate;
    a.bytesPerSecond = format.bytesPerSecond;
    a.blockAlign = format.blockAlign;
    a.bitsPerSample = format.bitsPerSample;
    a.detail0 = info.detail0;
    a.detail1 = info.detail1;
    a.detail2 = info.detail2;
    a.detail3 = info.detail3;
    a.detail4 = info.detail4;
}

// "ac-3" and "ec-3" (extended detection only): the first sample's frame
// decides, as the frame headers do in the other containers; without one
// the "dac3" or "dec3" configuration.
bool describeAc3Family(const Box* trak, const Box* tree, ByteSource& source, const Box* entryBox,
                       StreamDescription& d) {
    AudioDescription& a = d.audio;
    const bool enhanced = entryBox->boxType == kEac3Entry;
    d.codec = enhanced ? kCodecEac3 : kCodecAc3;
    a.bitsPerSample = 0;
    Eac3AccessUnit unit;
    AudioFormatInfo format{};
    AudioCodecInfo info{};
    if (probeAc3Unit(source, trak, tree, unit, format, info) && isEac3Unit(unit) == enhanced &&
        format.sampleRate > 0) {
        copyAudioFormat(format, info, a);
        return true;
    }
    if (const auto* ac3 = boxAs<Ac3SampleEntry>(entryBox); ac3 != nullptr && ac3->hasSpecific) {
        const Ac3SpecificBox& c = ac3->specific;
        const uint32_t locations = eac3LocationsOf(c.acmod, c.lfeon != 0);
        a.channels = eac3ChannelCount(locations);
        if (c.sampleRate > 0) {
            a.sampleRate = c.sampleRate;
        }
        a.bytesPerSecond = c.bitRate / 8;
        a.detail0 = c.acmod;
        a.detail2 = c.lfeon;
        a.detail4 = c.bsid;
    } else if (const auto* eac3 = boxAs<Eac3SampleEntry>(entryBox);
               eac3 != nullptr && eac3->hasSpecific) {
        const Eac3SpecificBox& c = eac3->specific;
        a.channels = eac3ChannelCount(c.locations);
        if (c.sampleRate > 0) {
            a.sampleRate = c.sampleRate;
        }
        a.bytesPerSecond = clampToInt32(static_cast<int64_t>(c.dataRate) * 125);
        a.detail0 = c.acmod;
        a.detail1 = eac3SpeakerMask(c.locations);
        a.detail2 = c.lfeon;
        a.detail4 = c.bsid;
    }
    return true;
}

// 4:3 / 16:9 / 1:1 / x:y from a pel ratio on a picture, by the hundredfold
// ratio of x = sx * width to y = sy * height.
void displayAspect(int64_t x, int64_t y, int32_t& outX, int32_t& outY) {
    const int64_t ratio = y == 0 ? 0 : x * 100 / y;
    if (ratio == 133) {
        outX = 4;
        outY = 3;
    } else if (ratio == 177) {
        outX = 16;
        outY = 9;
    } else if (x == y) {
        outX = 1;
        outY = 1;
    } else {
        outX = static_cast<int32_t>(std::clamp<int64_t>(x, 0, std::numeric_limits<int32_t>::max()));
        outY = static_cast<int32_t>(std::clamp<int64_t>(y, 0, std::numeric_limits<int32_t>::max()));
    }
}

}  // namespace

// --- tree helpers ------------------------------------------------------------

const Box* findMovieBox(const Box* tree) {
    return tree == nullptr ? nullptr : findBox(tree, kMoov);
}

const Box* findFirstInFileOrder(const Box* first, uint32_t type) {
    // Pre-order walk with an explicit stack of the boxes to return to.
    std::array<const Box*, kMaxBoxDepth + 2> resume{};
    size_t depth = 0;
    const Box* b = first;
    while (true) {
        while (b == nullptr) {
            if (depth == 0) {
                return nullptr;
            }
            b = resume[--depth];
        }
        if (b->boxType == type) {
            return b;
        }
        if (b->firstChild != nullptr && depth < resume.size()) {
            resume[depth++] = b->nextSibling;
            b = b->firstChild;
        } else {
            b = b->nextSibling;
        }
    }
}

uint32_t handlerTypeOf(const Box* trak) {
    const auto* hdlr = boxAs<HandlerBox>(childOf(mediaOf(trak), kHdlr));
    return hdlr == nullptr ? 0 : hdlr->handlerType;
}

std::span<const uint8_t> firstParameterSet(const AvcSampleEntry& entry, bool sequence) {
    const AvcConfiguration& config = entry.configuration;
    if (!entry.hasConfiguration) {
        return {};
    }
    if (sequence) {
        return config.sequenceParameterSetCount == 0 ? std::span<const uint8_t>{}
                                                     : config.sequenceParameterSets[0].nalUnit();
    }
    return config.pictureParameterSetCount == 0 ? std::span<const uint8_t>{}
                                                : config.pictureParameterSets[0].nalUnit();
}

uint32_t aacObjectType(const Mp4AudioSampleEntry& entry) {
    const EsDescriptorRecord& esds = entry.esDescriptor;
    switch (esds.objectTypeIndication) {
        case kObjectTypeMpeg2AacMain:
            return 1;
        case kObjectTypeMpeg2AacLc:
            return 2;
        case kObjectTypeMpeg2AacSsr:
            return 3;
        case kObjectTypeMpeg4Audio:
            // Spectral band replication, signalled explicitly (object type 5
            // or 29 first) or by the extension behind the core
            // configuration, makes the stream HE-AAC.
            if (entry.sbrSignalled) {
                return 5;
            }
            if (entry.audioObjectType != 0) {
                return entry.audioObjectType;
            }
            if (esds.decoderSpecificLength > 0) {
                return static_cast<uint32_t>(esds.decoderSpecific[0] >> 3);
            }
            return 2;
        default:
            return 0;
    }
}

const Box* firstSampleEntry(const Box* trak) {
    const Box* stbl = childOf(childOf(mediaOf(trak), kMinf), kStbl);
    const auto* stsd = boxAs<SampleDescriptionBox>(childOf(stbl, kStsd));
    return stsd == nullptr ? nullptr : stsd->entries;
}

Mp4TrackChoice chooseMp4Tracks(const Box* tree) {
    Mp4TrackChoice choice;
    const Box* moov = findMovieBox(tree);
    if (moov == nullptr) {
        return choice;
    }
    for (const Box* b = moov->firstChild; b != nullptr; b = b->nextSibling) {
        if (b->boxType != kTrak || mediaOf(b) == nullptr) {
            continue;
        }
        const auto* hdlr = boxAs<HandlerBox>(childOf(mediaOf(b), kHdlr));
        if (hdlr == nullptr) {
            continue;
        }
        if (hdlr->handlerType == kVide) {
            choice.hasVideo = true;
            choice.videoTrak = b;
        } else if (hdlr->handlerType == kSoun) {
            choice.hasAudio = true;
            choice.audioTrak = b;
        }
    }
    return choice;
}

MediaDateTime mediaDateTimeFromMp4Seconds(uint64_t seconds) {
    constexpr uint64_t kSecondsPerDay = 86'400;
    constexpr uint64_t kDaysPer400Years = 146'097;
    uint64_t days = seconds / kSecondsPerDay;
    const uint64_t rest = seconds % kSecondsPerDay;
    auto isLeap = [](uint64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    uint64_t year = 1904 + 400 * (days / kDaysPer400Years);
    days %= kDaysPer400Years;
    while (true) {
        const uint64_t inYear = isLeap(year) ? 366 : 365;
        if (days < inYear) {
            break;
        }
        days -= inYear;
        ++year;
    }
    static constexpr std::array<uint8_t, 12> kMonthDays{31, 28, 31, 30, 31, 30,
                                                        31, 31, 30, 31, 30, 31};
    uint32_t month = 0;
    while (month < 11) {
        const uint64_t inMonth = kMonthDays[month] + ((month == 1 && isLeap(year)) ? 1 : 0);
        if (days < inMonth) {
            break;
        }
        days -= inMonth;
        ++month;
    }
    MediaDateTime date{};
    date.year = static_cast<uint16_t>(year);
    date.month = static_cast<uint16_t>(month + 1);
    date.day = static_cast<uint16_t>(days + 1);
    date.hour = static_cast<uint16_t>(rest / 3600);
    date.minute = static_cast<uint16_t>(rest % 3600 / 60);
    date.second = static_cast<uint16_t>(rest % 60);
    return date;
}

// --- enumeration -------------------------------------------------------------

namespace {

// The audio record of the first sample entry of `trak`; false when the
// entry is of no type described here.
bool describeAudio(const Box* trak, const Box* tree, ByteSource& source, bool extendedDetection,
                   StreamDescription& d) {
    const Box* entryBox = firstSampleEntry(trak);
    const auto* entry = boxAs<AudioSampleEntry>(entryBox);
    if (entry == nullptr) {
        return false;
    }
    d.kind = kStreamAudio;
    AudioDescription& a = d.audio;
    const uint32_t type = entry->boxType;
    const auto pcmRate = [&]() {
        return clampToInt32(static_cast<int64_t>(entry->sampleSize) * entry->channelCount *
                            entry->sampleRate / 8);
    };
    a.channels = entry->channelCount;
    a.sampleRate = entry->sampleRate;
    a.bitsPerSample = entry->sampleSize;

    if (type == kMp4a) {
        const auto* mp4a = boxAs<Mp4AudioSampleEntry>(entryBox);
        if (mp4a == nullptr) {
            return false;
        }
        const EsDescriptorRecord& esds = mp4a->esDescriptor;
        const uint8_t oti = esds.objectTypeIndication;
        if (oti == kObjectTypeMpeg1Audio || oti == kObjectTypeMpeg2Audio) {
            d.codec = oti == kObjectTypeMpeg1Audio ? kCodecMpegAudio : kCodecMpeg2Audio;
            AudioFormatInfo format{};
            AudioCodecInfo info{};
            if (probeMpegAudio(source, trak, tree, format, info)) {
                // The frame header decides channels and rate: the entry's
                // channel count is a fixed 2 in many writers.
                a.channels = format.channels;
                a.sampleRate = format.sampleRate;
                a.bytesPerSecond = format.bytesPerSecond;
                a.blockAlign = format.blockAlign;
                a.detail0 = info.detail0;
                a.detail1 = info.detail1;
                a.detail2 = info.detail2;
                a.detail3 = info.detail3;
            }
        } else {
            d.codec = kCodecAac;
            a.detail0 = aacObjectType(*mp4a);
        }
        if (esds.avgBitRate > 0 || a.bytesPerSecond == 0) {
            a.bytesPerSecond = clampToInt32(static_cast<int64_t>(esds.avgBitRate / 8));
        }
        return true;
    }
    if (type == kDotMp3) {
        d.codec = kCodecMp3;
        AudioFormatInfo format{};
        AudioCodecInfo info{};
        if (probeMpegAudio(source, trak, tree, format, info)) {
            a.channels = format.channels;
            a.sampleRate = format.sampleRate;
            a.bytesPerSecond = format.bytesPerSecond;
            a.blockAlign = format.blockAlign;
        }
        return true;
    }
    if (type == kRaw || type == kSowt || type == kTwos) {
        d.codec = type == kTwos ? kCodecPcmBigEndian : kCodecPcmLittleEndian;
        a.bytesPerSecond = pcmRate();
        return true;
    }
    if (extendedDetection && (type == kAc3Entry || type == kEac3Entry)) {
        return describeAc3Family(trak, tree, source, entryBox, d);
    }
    if (type == kSamr) {
        // AMR narrow-band is one channel at 8 kHz; 3GPP files store the
        // template channel count 2, which says nothing.
        d.codec = kCodecAmrNb;
        a.channels = 1;
        a.bytesPerSecond = 0;
        return true;
    }
    return false;
}

// Frame duration and rate of the video track (ticksPerFrame holds the
// media time scale).
void describeTiming(const Box* trak, const Box* tree, StreamDescription& d) {
    VideoDescription& v = d.video;
    const Box* trackList = trak->firstChild;
    const uint32_t timescale = mediaTimescale(trackList);
    v.ticksPerFrame = static_cast<int32_t>(std::min<uint32_t>(timescale, INT32_MAX));
    const uint32_t delta = typicalSampleDelta(trackList);
    int64_t duration = 0;
    if (timescale > 0) {
        duration = toHundredNanosecondsRounded(delta, timescale);
    }
    if (duration <= 0) {
        duration = estimateFrameDuration(trackList, tree, timescale);
    }
    v.frameDuration = duration;
    // Frames per second with two decimals, cut (not rounded) at the second.
    const int64_t hundredths = duration > 0 ? 1'000'000'000 / duration : 0;
    v.frameRate = static_cast<double>(hundredths) / 100.0;
    if (d.codec != kCodecMpeg4Video) {
        snapFrameRate(&v.frameRate);
    }
}

// Bits per second of the video: every top-level "mdat" over the track's
// duration, less the audio.  Never negative.
int32_t videoBitRateFromMediaData(const Box* trak, const Box* tree, int32_t audioBytesPerSecond) {
    uint64_t total = 0;
    for (const Box* b = tree; b != nullptr; b = b->nextSibling) {
        if (b->boxType == kMdat) {
            total += b->boxSize == 1 ? b->largeSize : b->boxSize;
        }
    }
    const int64_t duration = trackDuration(trak, tree);
    if (duration <= 0) {
        return 0;
    }
    const double seconds = static_cast<double>(duration) / kHundredNsPerSecond;
    const double bytesPerSecond = static_cast<double>(total) / seconds - audioBytesPerSecond;
    return clampToInt32(std::floor(bytesPerSecond * 8.0));
}

void describeAvcAspect(const SequenceParameterSet& sps, const Box* moov, VideoDescription& v) {
    int32_t ax = 0;
    int32_t ay = 0;
    if (sps.vui_parameters_present_flag == 0) {
        const auto* info = boxAs<InfoItem>(childOf(childOf(moov, kUdta), kInfo));
        if (info != nullptr) {
            if (info->pictureShape == 1) {
                ax = 4;
                ay = 3;
            } else if (info->pictureShape == 2) {
                ax = 16;
                ay = 9;
            }
        }
    } else if (sps.aspect_ratio_info_present_flag != 0) {
        int32_t sx = 0;
        int32_t sy = 0;
        const int32_t idc = sps.aspect_ratio_idc;
        if (h264SampleAspect(sps, sx, sy) && sx > 0 && sy > 0) {
            const int64_t x = int64_t{sx} * v.width;
            const int64_t y = int64_t{sy} * v.height;
            const int64_t ratio = y == 0 ? 0 : x * 100 / y;
            const bool sd = v.width == 720;
            if (ratio == 133 ||
                (sd && ((v.height == 480 && idc == 3) || (v.height == 576 && idc == 2)))) {
                ax = 4;
                ay = 3;
            } else if (ratio == 177 ||
                       (sd && ((v.height == 480 && idc == 5) || (v.height == 576 && idc == 4)))) {
                ax = 16;
                ay = 9;
            } else {
                displayAspect(x, y, ax, ay);
            }
        }
    }
    if (ax <= 0 || ay <= 0) {
        ax = 1;
        ay = 1;
        reduceAspect(ax, ay, v.width, v.height);
    }
    v.aspectX = ax;
    v.aspectY = ay;
}

// Parameter sets as start code 00 00 00 01 and the NAL unit, appended while
// they fit the area.
void appendParameterSet(std::span<const uint8_t> nal, uint8_t* area, size_t areaBytes,
                        int32_t& length) {
    const auto used = static_cast<size_t>(length);
    if (nal.empty() || used + 4 + nal.size() > areaBytes) {
        return;
    }
    static constexpr std::array<uint8_t, 4> kStartCode{0, 0, 0, 1};
    std::memcpy(area + used, kStartCode.data(), kStartCode.size());
    std::memcpy(area + used + 4, nal.data(), nal.size());
    length = static_cast<int32_t>(used + 4 + nal.size());
}

void describeAvc(const AvcSampleEntry& avc, const Box* moov, VideoDescription& v) {
    switch (avc.configuration.profileIndication) {
        case 77:
            v.profile = 1;
            break;
        case 100:
            v.profile = 2;
            break;
        default:
            v.profile = 0;
            break;
    }
    v.level = 0;
    const std::span<const uint8_t> firstSps = firstParameterSet(avc, true);
    if (firstSps.empty()) {
        return;
    }
    std::unique_ptr<SequenceParameterSet> sps(new (std::nothrow) SequenceParameterSet{});
    if (sps != nullptr &&
        parseSequenceParameterSet(*sps, firstSps.data(), static_cast<uint32_t>(firstSps.size()))) {
        describeAvcAspect(*sps, moov, v);
        v.progressive = sps->frame_mbs_only_flag != 0 ? 1 : 0;
        if (sps->frame_mbs_only_flag == 0) {
            v.fieldCodingMode = sps->mb_adaptive_frame_field_flag != 0 ? 1 : 2;
        }
    }
    const AvcConfiguration& config = avc.configuration;
    for (size_t i = 0; i < config.sequenceParameterSetCount && i < kMaxSequenceParameterSets; ++i) {
        appendParameterSet(config.sequenceParameterSets[i].nalUnit(), v.sequenceConfig,
                           sizeof v.sequenceConfig, v.sequenceConfigLength);
    }
    // The last 4 bytes of the picture area are reserved.
    for (size_t i = 0; i < config.pictureParameterSetCount && i < kMaxPictureParameterSets; ++i) {
        appendParameterSet(config.pictureParameterSets[i].nalUnit(), v.pictureConfig,
                           sizeof v.pictureConfig - 4, v.pictureConfigLength);
    }
}

// HEVC: size, profile, aspect and field coding from the parameter sets of
// "hvcC", which go into the configuration areas; the rate stays the
// track's.
void describeHevcEntry(const HevcSampleEntry& entry, VideoDescription& v) {
    HevcDecoderConfiguration config;
    if (!entry.hasConfiguration ||
        !readHevcDecoderConfiguration(entry.configurationBytes(), config, v)) {
        return;
    }
    HevcStreamFacts facts;
    if (!hevcFactsFromConfig(v, facts)) {
        return;
    }
    const double rate = v.frameRate;
    const int64_t duration = v.frameDuration;
    describeHevcVideo(facts, v);
    if (duration > 0) {
        v.frameRate = rate;
        v.frameDuration = duration;
    }
}

bool describeVideo(const Box* trak, const Box* tree, const Box* moov, int32_t audioBytesPerSecond,
                   bool extended, StreamDescription& d) {
    const Box* entryBox = firstSampleEntry(trak);
    const auto* entry = boxAs<VisualSampleEntry>(entryBox);
    if (entry == nullptr) {
        return false;
    }
    switch (entry->boxType) {
        case kAvc1:
            d.codec = kCodecH264Mp4;
            break;
        case kMp4v:
            d.codec = kCodecMpeg4Video;
            break;
        case kS263:
            d.codec = kCodecH263;
            break;
        case kCvid:
            d.codec = kCodecCinepak;
            break;
        case kJpeg:
            d.codec = kCodecMotionJpeg;
            break;
        case kHvc1:
        case kHev1:
            if (!extended) {
                return false;
            }
            d.codec = kCodecHevc;
            break;
        default:
            return false;
    }
    d.kind = kStreamVideo;
    VideoDescription& v = d.video;
    v.width = entry->width;
    v.height = entry->height;
    describeTiming(trak, tree, d);

    if (d.codec == kCodecMpeg4Video) {
        const auto* mp4v = boxAs<Mp4VisualSampleEntry>(entryBox);
        if (mp4v != nullptr) {
            v.bitRate = clampToInt32(static_cast<int64_t>(mp4v->esDescriptor.avgBitRate));
            if (mp4v->aspectWidth > 0 && mp4v->aspectHeight > 0) {
                displayAspect(int64_t{mp4v->aspectWidth} * v.width,
                              int64_t{mp4v->aspectHeight} * v.height, v.aspectX, v.aspectY);
            } else {
                v.aspectX = -1;
                v.aspectY = -1;
            }
            v.progressive = mp4v->interlace == 1 ? 0 : 1;
        }
        return true;
    }
    v.bitRate = videoBitRateFromMediaData(trak, tree, audioBytesPerSecond);
    if (d.codec == kCodecHevc) {
        const auto* hevc = boxAs<HevcSampleEntry>(entryBox);
        if (hevc != nullptr) {
            describeHevcEntry(*hevc, v);
        }
        return true;
    }
    if (d.codec == kCodecH264Mp4) {
        const auto* avc = boxAs<AvcSampleEntry>(entryBox);
        if (avc != nullptr) {
            describeAvc(*avc, moov, v);
        }
        return true;
    }
    if (d.codec == kCodecH263) {
        const auto* h263 = boxAs<H263SampleEntry>(entryBox);
        if (h263 != nullptr) {
            v.profile = h263->specific.profile;
            v.level = h263->specific.level;
        }
    }
    const int64_t divisor = gcd64(v.width, v.height);
    if (divisor > 0) {
        v.aspectX = static_cast<int32_t>(v.width / divisor);
        v.aspectY = static_cast<int32_t>(v.height / divisor);
    }
    return true;
}

}  // namespace

void Mp4StreamParser::setThumbnail(const uint8_t* bytes, int32_t length) {
    thumbnail_.reset();
    thumbnailLength_ = length;
    if (bytes == nullptr || length <= 0) {
        return;
    }
    thumbnail_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (thumbnail_ != nullptr) {
        std::memcpy(thumbnail_.get(), bytes, static_cast<size_t>(length));
    }
}

void Mp4StreamParser::readCameraFacts(const Box* tree) {
    const Box* udta = findBox(tree, kUdta);
    const Box* uuid = findFirstInFileOrder(tree, kUuid);
    if (uuid != nullptr) {
        wzkqFlag_ = std::memcmp(uuid->extendedType.data(), "wzkq", 4) == 0 ? 1 : 0;
        const auto* olym = boxAs<OlympusItem>(childOf(uuid, kOlym));
        if (olym != nullptr) {
            identifiedFlag_ =
                matchesIdentification(olym->identification.data(), olym->identification.size()) ? 1
                                                                                                : 0;
            if (identifiedFlag_ != 0) {
                const auto* thmb = boxAs<ThumbnailItem>(childOf(udta, kThmb));
                if (thmb != nullptr) {
                    setThumbnail(thmb->thumbnail.get(), static_cast<int32_t>(std::min<uint32_t>(
                                                            thmb->thumbnailLength, INT32_MAX)));
                }
            }
        }
    }

    movieFirstFlag_ = 0;
    for (const Box* b = tree; b != nullptr; b = b->nextSibling) {
        if (b->boxType == kMdat) {
            break;
        }
        if (b->boxType == kMoov) {
            movieFirstFlag_ = 1;
            break;
        }
    }

    const auto* inf = boxAs<CameraInfoItem>(childOf(udta, kCameraInfoType));
    if (inf != nullptr) {
        identifiedFlag_ = matchesIdentification(inf->text.data(), inf->text.size()) ? 1 : 0;
        const auto* tags = boxAs<TagsItem>(childOf(udta, kTags));
        if (identifiedFlag_ != 0 && tags != nullptr && tags->thumbnailLength > 0) {
            setThumbnail(tags->thumbnail.get(), static_cast<int32_t>(std::min<uint32_t>(
                                                    tags->thumbnailLength, INT32_MAX)));
        }
    }

    if (identifiedFlag_ != 0) {
        const auto* mvhd = boxAs<MovieHeaderBox>(findBox(tree, kMvhd));
        if (mvhd != nullptr) {
            creationTime_ = mvhd->creationTime;
        }
    }
}

int32_t Mp4StreamParser::enumerateStreams(ByteSource& source, StreamList* list,
                                          int32_t /*reserved*/) {
    if (list == nullptr) {
        return 0;
    }
    BoxTree tree = loadBoxTree(source);
    if (tree == nullptr) {
        return 0;
    }
    const Box* moov = findMovieBox(tree.get());
    if (moov == nullptr || childOf(moov, kTrak) == nullptr) {
        return 0;
    }
    readCameraFacts(tree.get());

    const Mp4TrackChoice tracks = chooseMp4Tracks(tree.get());
    hasVideo_ = tracks.hasVideo ? 1 : 0;
    hasAudio_ = tracks.hasAudio ? 1 : 0;

    int32_t audioBytesPerSecond = 0;
    if (tracks.audioTrak != nullptr) {
        StreamDescription* d = StreamList::newDescription();
        if (d != nullptr) {
            if (describeAudio(tracks.audioTrak, tree.get(), source, extendedDetection_, *d)) {
                audioBytesPerSecond = d->audio.bytesPerSecond;
                list->push(d);
            } else {
                delete d;
            }
        }
    }
    if (tracks.videoTrak != nullptr) {
        StreamDescription* d = StreamList::newDescription();
        if (d != nullptr) {
            if (describeVideo(tracks.videoTrak, tree.get(), moov, audioBytesPerSecond,
                              extendedDetection_, *d)) {
                list->push(d);
            } else {
                delete d;
            }
        }
    }
    if (keepBoxTree_) {
        tree_ = std::move(tree);
    }
    return 1;
}

}  // namespace mediainspect
