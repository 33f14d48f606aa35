// The MP4 stream parser over arbitrary bytes: enumeration through a byte
// source with the box tree kept, the two MP4 field-order finders on that
// tree, and the finders' header readers over an exact-size copy of the
// input.  Identification texts are set so that the camera paths run too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/h264_parameter_sets.h"
#include "fuzz_support.h"
#include "inspector/mp4_field_order_finders.h"
#include "mp4/camera_identification.h"
#include "mp4/mp4_stream_parser.h"
#include "source/stream_parser.h"
#include "support/memory_source.h"

using namespace mediainspect;

namespace {

// Interlaced Main-profile parameter sets (picture order present) for the
// slice reader.
const std::vector<uint8_t> kSps{0x67, 0x4D, 0x00, 0x1E, 0xF4, 0x05, 0xA1, 0x20};
const std::vector<uint8_t> kPps{0x68, 0xD7, 0x8F, 0x20};

void checkRecord(const StreamDescription& d) {
    fuzz::require(d.kind == kStreamAudio || d.kind == kStreamVideo);
    if (d.kind == kStreamVideo) {
        const VideoDescription& v = d.video;
        fuzz::require(v.bitRate >= 0);
        fuzz::require(v.sequenceConfigLength >= 0 &&
                      static_cast<size_t>(v.sequenceConfigLength) <= sizeof v.sequenceConfig);
        fuzz::require(v.pictureConfigLength >= 0 &&
                      static_cast<size_t>(v.pictureConfigLength) <= sizeof v.pictureConfig);
        fuzz::require(v.frameRate >= 0.0);
    } else {
        fuzz::require(d.audio.bytesPerSecond >= 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool texts = [] {
        setCameraIdentificationText("MediaInspectTestCam-01");
        setTagsIdentificationText("MediaInspectTestTags-01");
        return true;
    }();
    (void)texts;

    const std::vector<uint8_t> bytes(data, data + size);
    test::MemorySource source(bytes);
    StreamList list;
    Mp4StreamParser parser;
    parser.setKeepBoxTree(true);
    const int32_t result = parser.enumerateStreams(source, &list, 0);
    fuzz::require(result == 0 || result == 1);
    fuzz::require(list.count() >= 0 && list.count() <= 2);
    for (const StreamListNode* node = list.head(); node != nullptr; node = node->next) {
        checkRecord(*node->description);
    }
    fuzz::require(parser.wzkqFlag() <= 1 && parser.identifiedFlag() <= 1 &&
                  parser.movieFirstFlag() <= 1);
    fuzz::require(parser.thumbnail() == nullptr || parser.thumbnailLength() > 0);
    const MediaDateTime date = parser.creationDate();
    fuzz::require(date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31);

    const BoxTree tree = parser.takeBoxTree();
    if (tree != nullptr) {
        const int32_t mpeg4 = findMpeg4FieldOrder(source, tree.get());
        fuzz::require(mpeg4 >= 0 && mpeg4 <= 2);
        double rate = 50.0;
        const int32_t h264 = findH264FieldOrder(source, tree.get(), &rate);
        fuzz::require(h264 >= 0 && h264 <= 2);
        fuzz::require(rate == 50.0 || rate == 25.0);
    }

    // The header readers on the raw bytes.
    const fuzz::ExactCopy copy(data, size);
    const std::span<const uint8_t> raw(copy.data(), size);
    const uint32_t resolution = size >= 2 ? (uint32_t{data[0]} << 8) | data[1] : 0;
    const int32_t vop = readVopFieldOrder(raw, resolution);
    fuzz::require(vop >= 0 && vop <= 2);
    static const auto sets = [] {
        auto s = std::make_unique<std::pair<SequenceParameterSet, PictureParameterSet>>();
        parseSequenceParameterSet(s->first, kSps.data(), static_cast<uint32_t>(kSps.size()));
        parsePictureParameterSet(s->second, kPps.data(), static_cast<uint32_t>(kPps.size()));
        return s;
    }();
    for (uint32_t lengthSize = 1; lengthSize <= 4; ++lengthSize) {
        const int32_t slice = readH264SliceFieldOrder(raw, lengthSize, sets->first, sets->second);
        fuzz::require(slice >= 0 && slice <= 2);
    }
    return 0;
}
