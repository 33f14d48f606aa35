// HEVC: the VPS, SPS and PPS parsers, the picture timing SEI, the "hvcC"
// configuration reader, the Annex B walk, probe, description and timing of
// bare streams, and the field order of length-prefixed samples.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/hevc_configuration.h"
#include "codecs/hevc_parameter_sets.h"
#include "codecs/hevc_sei.h"
#include "codecs/hevc_stream.h"
#include "fuzz_support.h"
#include "inspector/mp4_field_order_finders.h"
#include "source/elementary_stream_describers.h"
#include "source/stream_parser.h"
#include "support/memory_source.h"

using namespace mediainspect;

namespace {

// The input with its NAL unit type forced to `type` (the parsers refuse
// other types at once), as an exact-size copy.
fuzz::ExactCopy withType(const uint8_t* data, size_t size, uint32_t type) {
    fuzz::ExactCopy copy(data, size);
    if (size >= 2) {
        copy.data()[0] = static_cast<uint8_t>((copy.data()[0] & 0x81U) | (type << 1));
        copy.data()[0] &= 0x7FU;
        copy.data()[1] = static_cast<uint8_t>(copy.data()[1] | 1U);
    }
    return copy;
}

void checkFacts(const VideoDescription& video) {
    HevcStreamFacts facts;
    if (!hevcFactsFromConfig(video, facts)) {
        return;
    }
    fuzz::require(facts.width > 0 && facts.height > 0);
    fuzz::require(facts.bitDepth >= 8 && facts.bitDepth <= 16);
    fuzz::require(facts.pictureRate >= 0.0);
    auto described = std::make_unique<VideoDescription>(video);
    describeHevcVideo(facts, *described);
    fuzz::require(described->width == facts.width && described->height == facts.height);
    fuzz::require(described->frameDuration >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy copy(data, size);

    auto vps = std::make_unique<HevcVideoParameterSet>();
    {
        const fuzz::ExactCopy typed = withType(data, size, kHevcNalVps);
        if (parseHevcVideoParameterSet(*vps, typed.data(), typed.size())) {
            fuzz::require(vps->valid == 1);
        }
    }
    auto sps = std::make_unique<HevcSequenceParameterSet>();
    {
        const fuzz::ExactCopy typed = withType(data, size, kHevcNalSps);
        if (parseHevcSequenceParameterSet(*sps, typed.data(), typed.size())) {
            fuzz::require(sps->valid == 1);
            fuzz::require(hevcLumaBitDepth(*sps) >= 8 && hevcLumaBitDepth(*sps) <= 16);
        }
    }
    int32_t width = 0;
    int32_t height = 0;
    if (hevcPictureSize(*sps, width, height)) {
        fuzz::require(width > 0 && height > 0);
    }
    int32_t sarW = 0;
    int32_t sarH = 0;
    if (hevcSampleAspect(*sps, sarW, sarH)) {
        fuzz::require(sarW > 0 && sarH > 0);
    }
    fuzz::require(hevcPictureRate(*sps, vps.get()) >= 0.0);
    {
        auto pps = std::make_unique<HevcPictureParameterSet>();
        const fuzz::ExactCopy typed = withType(data, size, kHevcNalPps);
        parseHevcPictureParameterSet(*pps, typed.data(), typed.size());
    }

    // The SEI reader with the parsed SPS and with one that carries
    // pic_struct.
    {
        const fuzz::ExactCopy typed = withType(data, size, kHevcNalPrefixSei);
        const std::span<const uint8_t> nal(typed.data(), typed.size());
        const int32_t parsed = hevcPicStruct(nal, *sps);
        fuzz::require(parsed >= -1 && parsed <= 15);
        auto timed = std::make_unique<HevcSequenceParameterSet>();
        timed->frame_field_info_present_flag = 1;
        const int32_t picStruct = hevcPicStruct(nal, *timed);
        fuzz::require(picStruct >= -1 && picStruct <= 15);
        const int32_t order = hevcFieldOrderForPicStruct(picStruct);
        fuzz::require(order >= 0 && order <= 2);
    }

    // The input as an "hvcC" payload, then the areas it filled.
    {
        auto video = std::make_unique<VideoDescription>();
        HevcDecoderConfiguration config;
        if (readHevcDecoderConfiguration(std::span<const uint8_t>(copy.data(), copy.size()), config,
                                         *video)) {
            fuzz::require(config.lengthSizeMinusOne != 2);
        }
        fuzz::require(video->sequenceConfigLength >= 0 &&
                      static_cast<size_t>(video->sequenceConfigLength) <=
                          sizeof video->sequenceConfig);
        fuzz::require(video->pictureConfigLength >= 0 &&
                      static_cast<size_t>(video->pictureConfigLength) <=
                          sizeof video->pictureConfig - 4);
        checkFacts(*video);
    }

    // The input as an Annex B stream: its units into the areas, the picture
    // type, the field order scan and the probe.
    {
        auto video = std::make_unique<VideoDescription>();
        uint32_t position = 0;
        std::span<const uint8_t> unit;
        int32_t units = 0;
        while (nextHevcAnnexBUnit(copy.data(), copy.size(), position, true, unit)) {
            fuzz::require(unit.data() >= copy.data() &&
                          unit.data() + unit.size() <= copy.data() + copy.size());
            appendHevcParameterSet(unit, *video);
            ++units;
        }
        fuzz::require(units <= static_cast<int32_t>(size));
        checkFacts(*video);
        const int32_t type = classifyHevcPicture(copy.data(), copy.size());
        fuzz::require(type == -1 || type == 1 || type == 3);
        const int32_t order = hevcElementaryStreamFieldOrder(copy.data(), copy.size());
        fuzz::require(order >= 0 && order <= 2);
        const ContainerType probed = probeHevcElementaryStream(copy.data(), copy.size());
        fuzz::require(probed == kContainerUnknown || probed == kContainerHevcVideo);
    }

    // Length-prefixed samples of every length size.
    for (uint32_t lengthSize = 1; lengthSize <= 4; ++lengthSize) {
        const int32_t order = readHevcSampleFieldOrder(
            std::span<const uint8_t>(copy.data(), copy.size()), lengthSize, *sps);
        fuzz::require(order >= 0 && order <= 2);
    }

    // Description and timing of the input as a bare stream.
    {
        test::MemorySource source(std::vector<uint8_t>(data, data + size));
        StreamList list;
        if (describeHevcElementaryStream(source, list)) {
            fuzz::require(list.at(0) != nullptr && list.at(0)->codec == kCodecHevc);
        }
        TimingSummary timing{};
        bool estimated = false;
        if (measureHevcElementaryStreamTiming(source, timing, estimated)) {
            fuzz::require(timing.videoEnd > 0 && timing.videoFramePeriod > 0);
        }
    }
    return 0;
}
