#include "codecs/hevc_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>

#include "codecs/hevc_parameter_sets.h"
#include "codecs/video_rate_aspect.h"
#include "common/start_code.h"

namespace mediainspect {

namespace {

constexpr int64_t kTicks100ns = 10000000;
constexpr std::array<uint8_t, 4> kStartCode{0, 0, 0, 1};

// The position after the next 00 00 01 at or after `from`, or length.
uint32_t afterNextPrefix(const uint8_t* data, uint32_t length, uint32_t from) {
    const uint32_t at = findStartCodePrefixFrom(data, length, from);
    return at < length ? at + 3 : length;
}

void appendUnit(std::span<const uint8_t> nal, uint8_t* area, size_t capacity, int32_t& length) {
    const auto used = static_cast<size_t>(length < 0 ? 0 : length);
    if (used > capacity || nal.size() + kStartCode.size() > capacity - used) {
        return;
    }
    std::memcpy(area + used, kStartCode.data(), kStartCode.size());
    std::memcpy(area + used + kStartCode.size(), nal.data(), nal.size());
    length = static_cast<int32_t>(used + kStartCode.size() + nal.size());
}

}  // namespace

bool nextHevcAnnexBUnit(const uint8_t* data, uint32_t length, uint32_t& position, bool complete,
                        std::span<const uint8_t>& unit) {
    unit = {};
    if (data == nullptr || position >= length) {
        return false;
    }
    const uint32_t start = afterNextPrefix(data, length, position);
    if (start >= length) {
        return false;
    }
    const uint32_t next = afterNextPrefix(data, length, start);
    uint32_t end = next;
    if (next < length) {
        end = next - 3;
    } else if (!complete) {
        return false;
    }
    while (end > start && data[end - 1] == 0) {
        --end;
    }
    position = end;
    unit = std::span<const uint8_t>(data + start, end - start);
    return true;
}

bool appendHevcParameterSet(std::span<const uint8_t> nal, VideoDescription& video) {
    HevcNalHeader header{};
    if (!readHevcNalHeader(nal.data(), static_cast<uint32_t>(nal.size()), header)) {
        return false;
    }
    const int32_t before =
        header.type == kHevcNalPps ? video.pictureConfigLength : video.sequenceConfigLength;
    if (header.type == kHevcNalVps || header.type == kHevcNalSps) {
        appendUnit(nal, video.sequenceConfig, sizeof video.sequenceConfig,
                   video.sequenceConfigLength);
        return video.sequenceConfigLength != before;
    }
    if (header.type == kHevcNalPps) {
        // The last 4 bytes of the picture area are reserved.
        appendUnit(nal, video.pictureConfig, sizeof video.pictureConfig - 4,
                   video.pictureConfigLength);
        return video.pictureConfigLength != before;
    }
    return false;
}

std::span<const uint8_t> hevcUnitOfType(const uint8_t* area, int32_t areaLength, uint32_t type) {
    if (area == nullptr || areaLength <= 0) {
        return {};
    }
    const auto length = static_cast<uint32_t>(areaLength);
    uint32_t position = 0;
    std::span<const uint8_t> unit;
    while (nextHevcAnnexBUnit(area, length, position, true, unit)) {
        HevcNalHeader header{};
        if (readHevcNalHeader(unit.data(), static_cast<uint32_t>(unit.size()), header) &&
            header.type == type) {
            return unit;
        }
    }
    return {};
}

bool hevcFactsFromConfig(const VideoDescription& video, HevcStreamFacts& facts) {
    facts = HevcStreamFacts{};
    const int32_t length = std::min<int32_t>(video.sequenceConfigLength,
                                             static_cast<int32_t>(sizeof video.sequenceConfig));
    const std::span<const uint8_t> spsBytes =
        hevcUnitOfType(video.sequenceConfig, length, kHevcNalSps);
    const std::span<const uint8_t> vpsBytes =
        hevcUnitOfType(video.sequenceConfig, length, kHevcNalVps);
    std::unique_ptr<HevcSequenceParameterSet> sps(new (std::nothrow) HevcSequenceParameterSet{});
    std::unique_ptr<HevcVideoParameterSet> vps(new (std::nothrow) HevcVideoParameterSet{});
    if (sps == nullptr || vps == nullptr || spsBytes.empty() ||
        !parseHevcSequenceParameterSet(*sps, spsBytes.data(),
                                       static_cast<uint32_t>(spsBytes.size()))) {
        return false;
    }
    // The VPS only lends its timing; one that does not decode lends none.
    if (!vpsBytes.empty()) {
        parseHevcVideoParameterSet(*vps, vpsBytes.data(), static_cast<uint32_t>(vpsBytes.size()));
    }
    if (!hevcPictureSize(*sps, facts.width, facts.height)) {
        return false;
    }
    facts.profileIdc = sps->ptl.general_profile_idc;
    facts.levelIdc = sps->ptl.general_level_idc;
    facts.tier = sps->ptl.general_tier_flag;
    facts.chromaFormat = sps->chroma_format_idc;
    facts.bitDepth = hevcLumaBitDepth(*sps);
    facts.pictureRate = hevcPictureRate(*sps, vps.get());
    hevcSampleAspect(*sps, facts.sarWidth, facts.sarHeight);
    facts.fieldCoded = sps->field_seq_flag != 0 || (sps->ptl.general_interlaced_source_flag != 0 &&
                                                    sps->ptl.general_progressive_source_flag == 0);
    return true;
}

void describeHevcVideo(const HevcStreamFacts& facts, VideoDescription& video) {
    video.width = facts.width;
    video.height = facts.height;
    video.profile = facts.profileIdc;
    video.level = facts.levelIdc;
    double rate = facts.pictureRate;
    snapFrameRate(&rate);
    if (rate > 0.0) {
        video.frameRate = rate;
        video.frameDuration = static_cast<int64_t>(static_cast<double>(kTicks100ns) / rate);
    }
    // The display aspect: the picture size scaled by the sample aspect.
    int64_t x = facts.width;
    int64_t y = facts.height;
    if (facts.sarWidth > 0 && facts.sarHeight > 0) {
        x *= facts.sarWidth;
        y *= facts.sarHeight;
    }
    const int64_t divisor = std::gcd(x, y);
    if (divisor > 0 && x / divisor <= INT32_MAX && y / divisor <= INT32_MAX) {
        video.aspectX = static_cast<int32_t>(x / divisor);
        video.aspectY = static_cast<int32_t>(y / divisor);
    }
    video.progressive = facts.fieldCoded ? 0 : 1;
}

int32_t classifyHevcPicture(const uint8_t* data, uint32_t length) {
    uint32_t position = 0;
    std::span<const uint8_t> unit;
    while (nextHevcAnnexBUnit(data, length, position, true, unit)) {
        HevcNalHeader header{};
        if (!readHevcNalHeader(unit.data(), static_cast<uint32_t>(unit.size()), header) ||
            !isHevcSliceType(header.type) || unit.size() < 3 || (unit[2] & 0x80) == 0) {
            continue;
        }
        return isHevcIrapType(header.type) ? 3 : 1;
    }
    return -1;
}

}  // namespace mediainspect
