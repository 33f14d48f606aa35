// Every MPEG video, MPEG-4 Part 2 and audio header decoder over arbitrary
// bytes.  Each decoder gets an exact-size heap copy of the bytes it is
// allowed to read, so a read one byte further is an AddressSanitizer report.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/audio_headers.h"
#include "codecs/codec_headers.h"
#include "codecs/mpeg4_vol_header.h"
#include "codecs/mpeg_video_headers.h"
#include "codecs/video_rate_aspect.h"
#include "codecs/video_sequence_info.h"
#include "fuzz_support.h"

using namespace mediainspect;

namespace {

constexpr int32_t kConfigAreaBytes = 25600;

void fuzzVideoHeaders(const uint8_t* data, uint32_t size) {
    const fuzz::ExactCopy copy(data, size);
    VideoSequenceInfo info{};
    parseSequenceHeader(copy.data(), copy.size(), info);
    applySequenceExtension(copy.data(), copy.size(), info);
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    findDisplaySize(copy.data(), copy.size(), displayWidth, displayHeight);
    int32_t progressive = 0;
    readProgressiveSequence(copy.data(), copy.size(), progressive);
    int32_t transfer11 = 0;
    findTransfer11Flag(copy.data(), copy.size(), transfer11);
    int32_t fieldOrder = 0;
    int32_t progressiveFrame = 0;
    parsePictureCodingExtension(copy.data(), copy.size(), &fieldOrder, &progressiveFrame);
    fuzz::require(fieldOrder >= 0 && fieldOrder <= 2);
    parsePictureCodingExtension(copy.data(), copy.size(), nullptr, nullptr);

    VideoSequenceInfo vol{};
    parseMpeg4VolHeader(copy.data(), copy.size(), vol);

    // The configuration extraction and picture classification for both video
    // kinds they serve, and one they refuse.
    const auto sequenceOut = std::make_unique<uint8_t[]>(kConfigAreaBytes);
    const auto pictureOut = std::make_unique<uint8_t[]>(kConfigAreaBytes);
    for (const int32_t streamType : {kStreamTypeMpeg2Video, kStreamTypeH264, 0}) {
        hasVideoConfig(copy.data(), copy.size(), streamType);
        int32_t sequenceLength = 0;
        int32_t pictureLength = 0;
        extractCodecHeaders(copy.data(), copy.size(), sequenceOut.get(), sequenceLength,
                            pictureOut.get(), pictureLength, streamType);
        fuzz::require(sequenceLength >= 0 && sequenceLength <= kConfigAreaBytes);
        fuzz::require(pictureLength >= 0 && pictureLength <= kConfigAreaBytes);
        const int32_t pictureType = classifyPictureType(copy.data(), copy.size(), streamType);
        fuzz::require(pictureType >= -1 && pictureType <= 3);
    }

    // The table helpers with codes taken from the data.
    if (size >= 2) {
        frameRateForCode(static_cast<int8_t>(data[0]));
        // The readers pass table pairs and the decoded picture size.
        AspectPair aspect = aspectForCode(data[1] & 0x0F);
        reduceAspect(aspect.x, aspect.y, info.width, info.height);
        double rate = info.frameRate;
        snapFrameRate(&rate);
    }
}

void fuzzAudioHeaders(const uint8_t* data, size_t size) {
    if (size >= kMpegAudioSyncBytes) {
        const fuzz::ExactCopy sync(data, kMpegAudioSyncBytes);
        isMpegAudioSync(sync.data());
    }
    if (size >= 3) {
        const fuzz::ExactCopy three(data, 3);
        isValidMpegAudioHeader(three.data());
        fuzz::require(mpegAudioSampleRate(three.data()) >= 0);
    }
    if (size >= kMpegAudioHeaderBytes) {
        const fuzz::ExactCopy header(data, kMpegAudioHeaderBytes);
        AudioFormatInfo format{};
        AudioCodecInfo codec{};
        parseMpegAudioHeader(header.data(), &format, &codec);
    }
    if (size >= kAc3HeaderBytes) {
        const fuzz::ExactCopy header(data, kAc3HeaderBytes);
        AudioFormatInfo format{};
        AudioCodecInfo codec{};
        int32_t frameWords = 0;
        parseAc3Header(header.data(), &format, &codec, &frameWords);
    }
    if (size >= kDtsHeaderBytes) {
        const fuzz::ExactCopy header(data, kDtsHeaderBytes);
        AudioFormatInfo format{};
        int32_t reversed = 0;
        int64_t duration = 0;
        parseDtsHeader(header.data(), &format, &reversed, &duration);
    }
    if (size >= kLpcmHeaderBytes) {
        const fuzz::ExactCopy header(data, kLpcmHeaderBytes);
        AudioFormatInfo format{};
        parseLpcmHeader(header.data(), &format);
    }
    if (size >= kTrueHdMajorSyncBytes) {
        const fuzz::ExactCopy header(data, kTrueHdMajorSyncBytes);
        AudioFormatInfo format{};
        AudioCodecInfo codec{};
        int32_t accessUnitBytes = 0;
        parseTrueHdMajorSync(header.data(), &format, &codec, &accessUnitBytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzVideoHeaders(data, static_cast<uint32_t>(size));
    // Audio frames are searched at every offset by the readers; let the
    // decoders see each of the first few offsets.
    for (size_t offset = 0; offset < size && offset < 16; ++offset) {
        fuzzAudioHeaders(data + offset, size - offset);
    }
    return 0;
}
