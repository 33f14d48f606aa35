#include "inspector/mp4_field_order_finders.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codecs/h264_parameter_sets.h"
#include "codecs/hevc_configuration.h"
#include "codecs/hevc_parameter_sets.h"
#include "codecs/hevc_sei.h"
#include "codecs/hevc_stream.h"
#include "common/bit_reader.h"
#include "mp4/box.h"
#include "mp4/fragments.h"
#include "mp4/mp4_stream_parser.h"
#include "mp4/sample_entries.h"
#include "source/byte_source.h"

namespace mediainspect {

namespace {

constexpr uint32_t kVopStartCode = 0xB6;
constexpr uint32_t kVopTypeP = 1;
// A slice header up to delta_pic_order_cnt_bottom fits well in this many
// bytes of NAL unit (emulation prevention bytes included).
constexpr uint32_t kSliceHeaderBytes = 256;
constexpr uint32_t kNalSliceNonIdr = 1;
constexpr uint32_t kNalSliceIdr = 5;
// log2_max_frame_num_minus4 and log2_max_pic_order_cnt_lsb_minus4 are 0..12.
constexpr int32_t kMaxLog2Minus4 = 12;

// Bits of vop_time_increment: enough to write resolution - 1, at least 1;
// none for a resolution of 0.
unsigned timeIncrementBits(uint32_t resolution) {
    if (resolution == 0) {
        return 0;
    }
    unsigned bits = 0;
    for (uint32_t v = resolution - 1; v != 0; v >>= 1) {
        ++bits;
    }
    return std::max(bits, 1U);
}

// The first bytes of sample n of a track, at most kFieldOrderSampleBytes and
// no more than the sample holds (when its size is known); empty when the
// sample has no offset or nothing could be read.
std::vector<uint8_t> readSampleStart(ByteSource& source, const Box* trak, uint32_t n,
                                     const Box* tree) {
    std::vector<uint8_t> bytes;
    const Box* trackList = trak->firstChild;
    const uint64_t offset = trackSampleOffset(trackList, n, tree);
    if (offset == 0) {
        return bytes;
    }
    uint32_t want = kFieldOrderSampleBytes;
    const uint32_t size = trackSampleSize(trackList, n, tree);
    if (size != 0) {
        want = std::min(want, size);
    }
    if (source.seekTo(offset) != 0) {
        return bytes;
    }
    bytes.resize(want);
    const uint32_t got = source.read(bytes.data(), want);
    bytes.resize(std::min(got, want));
    return bytes;
}

}  // namespace

int32_t readVopFieldOrder(std::span<const uint8_t> sample, uint32_t timeResolution) {
    // The VOP start code; a sample may begin with other headers (VOS, VOL,
    // GOV) or user data.
    size_t start = sample.size();
    for (size_t p = 0; p + 4 <= sample.size(); ++p) {
        if (sample[p] == 0 && sample[p + 1] == 0 && sample[p + 2] == 1 &&
            sample[p + 3] == kVopStartCode) {
            start = p + 4;
            break;
        }
    }
    if (start >= sample.size()) {
        return 0;
    }
    BitReader r(sample.subspan(start));
    const uint32_t vopCodingType = r.bits(2);
    while (r.ok() && r.flag()) {
        // modulo_time_base: one 1 per elapsed second
    }
    const bool marker1 = r.flag();
    r.bits(timeIncrementBits(timeResolution));
    const bool marker2 = r.flag();
    const bool vopCoded = r.flag();
    if (!r.ok() || !marker1 || !marker2 || !vopCoded) {
        return 0;
    }
    if (vopCodingType == kVopTypeP) {
        r.bits(1);  // vop_rounding_type
    }
    r.bits(3);  // intra_dc_vlc_thr
    const bool topFieldFirst = r.flag();
    if (!r.ok()) {
        return 0;
    }
    return topFieldFirst ? 1 : 2;
}

int32_t readH264SliceFieldOrder(std::span<const uint8_t> sample, uint32_t lengthSize,
                                const SequenceParameterSet& sps, const PictureParameterSet& pps) {
    if (lengthSize < 1 || lengthSize > 4) {
        return 0;
    }
    if (sps.log2_max_frame_num_minus4 < 0 || sps.log2_max_frame_num_minus4 > kMaxLog2Minus4 ||
        sps.log2_max_pic_order_cnt_lsb_minus4 < 0 ||
        sps.log2_max_pic_order_cnt_lsb_minus4 > kMaxLog2Minus4) {
        return 0;
    }
    size_t pos = 0;
    while (pos + lengthSize <= sample.size()) {
        uint32_t length = 0;
        for (uint32_t i = 0; i < lengthSize; ++i) {
            length = (length << 8) | sample[pos + i];
        }
        pos += lengthSize;
        const size_t available = std::min<size_t>(length, sample.size() - pos);
        if (available == 0) {
            if (length == 0) {
                continue;
            }
            return 0;
        }
        const uint32_t nalType = sample[pos] & 0x1FU;
        if (nalType != kNalSliceNonIdr && nalType != kNalSliceIdr) {
            if (length > sample.size() - pos) {
                return 0;
            }
            pos += length;
            continue;
        }
        std::array<uint8_t, kSliceHeaderBytes> header{};
        const auto copied = static_cast<uint32_t>(std::min<size_t>(available, header.size()));
        std::memcpy(header.data(), sample.data() + pos, copied);
        const uint32_t kept = removeEmulationPrevention(header.data(), copied);
        BitReader r(header.data(), kept);
        r.bits(8);                                                         // NAL unit header
        r.ue();                                                            // first_mb_in_slice
        r.ue();                                                            // slice_type
        r.ue();                                                            // pic_parameter_set_id
        r.bits(static_cast<unsigned>(sps.log2_max_frame_num_minus4 + 4));  // frame_num
        bool fieldPic = false;
        bool bottomField = false;
        if (sps.frame_mbs_only_flag == 0) {
            fieldPic = r.flag();
            if (fieldPic) {
                bottomField = r.flag();
            }
        }
        if (!r.ok()) {
            return 0;
        }
        if (fieldPic) {
            return bottomField ? 2 : 1;
        }
        if (nalType == kNalSliceIdr) {
            r.ue();  // idr_pic_id
        }
        int32_t deltaBottom = 0;
        if (sps.pic_order_cnt_type == 0) {
            r.bits(static_cast<unsigned>(sps.log2_max_pic_order_cnt_lsb_minus4 + 4));
            if (pps.bottom_field_pic_order_in_frame_present_flag != 0) {
                deltaBottom = r.se();
            }
        }
        if (!r.ok()) {
            return 0;
        }
        return deltaBottom < 0 ? 2 : 1;
    }
    return 0;
}

int32_t findMpeg4FieldOrder(ByteSource& source, const Box* tree) {
    const Box* trak = chooseMp4Tracks(tree).videoTrak;
    if (trak == nullptr) {
        return 0;
    }
    const auto* entry = boxAs<Mp4VisualSampleEntry>(firstSampleEntry(trak));
    if (entry == nullptr) {
        return 0;
    }
    const std::vector<uint8_t> sample = readSampleStart(source, trak, 1, tree);
    return readVopFieldOrder(sample, entry->timeResolution);
}

int32_t findH264FieldOrder(ByteSource& source, const Box* tree, double* frameRate) {
    const Box* trak = chooseMp4Tracks(tree).videoTrak;
    if (trak == nullptr) {
        return 0;
    }
    const auto* entry = boxAs<AvcSampleEntry>(firstSampleEntry(trak));
    if (entry == nullptr) {
        return 0;
    }
    const std::span<const uint8_t> spsBytes = firstParameterSet(*entry, true);
    const std::span<const uint8_t> ppsBytes = firstParameterSet(*entry, false);
    if (spsBytes.empty() || ppsBytes.empty()) {
        return 0;
    }
    std::unique_ptr<SequenceParameterSet> sps(new (std::nothrow) SequenceParameterSet{});
    std::unique_ptr<PictureParameterSet> pps(new (std::nothrow) PictureParameterSet{});
    if (sps == nullptr || pps == nullptr) {
        return 0;
    }
    if (!parseSequenceParameterSet(*sps, spsBytes.data(), static_cast<uint32_t>(spsBytes.size())) ||
        !parsePictureParameterSet(*pps, ppsBytes.data(), static_cast<uint32_t>(ppsBytes.size()))) {
        return 0;
    }
    const uint32_t lengthSize = entry->configuration.lengthSizeMinusOne + 1U;
    const std::vector<uint8_t> first = readSampleStart(source, trak, 1, tree);
    const int32_t order = readH264SliceFieldOrder(first, lengthSize, *sps, *pps);
    if (order == 0) {
        return 0;
    }
    const std::vector<uint8_t> second = readSampleStart(source, trak, 2, tree);
    const int32_t secondOrder = readH264SliceFieldOrder(second, lengthSize, *sps, *pps);
    if (secondOrder != 0 && secondOrder != order && frameRate != nullptr) {
        *frameRate *= 0.5;
    }
    return order;
}

int32_t readHevcSampleFieldOrder(std::span<const uint8_t> sample, uint32_t lengthSize,
                                 const HevcSequenceParameterSet& sps) {
    if (lengthSize == 0 || lengthSize > 4) {
        return 0;
    }
    HevcFieldOrderScan scan(sps);
    size_t pos = 0;
    while (sample.size() - pos > lengthSize) {
        uint32_t unitLength = 0;
        for (uint32_t i = 0; i < lengthSize; ++i) {
            unitLength = (unitLength << 8) | sample[pos + i];
        }
        pos += lengthSize;
        // A unit cut by the end of the bytes read is read as far as it goes.
        const size_t take = std::min<size_t>(unitLength, sample.size() - pos);
        if (scan.feed(sample.subspan(pos, take))) {
            break;
        }
        pos += take;
    }
    return scan.order();
}

int32_t findHevcFieldOrder(ByteSource& source, const Box* tree) {
    const Box* trak = chooseMp4Tracks(tree).videoTrak;
    if (trak == nullptr) {
        return 0;
    }
    const auto* entry = boxAs<HevcSampleEntry>(firstSampleEntry(trak));
    if (entry == nullptr) {
        return 0;
    }
    std::unique_ptr<VideoDescription> video(new (std::nothrow) VideoDescription{});
    std::unique_ptr<HevcSequenceParameterSet> sps(new (std::nothrow) HevcSequenceParameterSet{});
    if (video == nullptr || sps == nullptr) {
        return 0;
    }
    HevcDecoderConfiguration config;
    if (!readHevcDecoderConfiguration(entry->configurationBytes(), config, *video)) {
        return 0;
    }
    const std::span<const uint8_t> spsBytes =
        hevcUnitOfType(video->sequenceConfig, video->sequenceConfigLength, kHevcNalSps);
    if (spsBytes.empty() || !parseHevcSequenceParameterSet(
                                *sps, spsBytes.data(), static_cast<uint32_t>(spsBytes.size()))) {
        return 0;
    }
    const std::vector<uint8_t> first = readSampleStart(source, trak, 1, tree);
    return readHevcSampleFieldOrder(first, config.lengthSizeMinusOne + 1U, *sps);
}

}  // namespace mediainspect
