// H.264 parameter sets, emulation-prevention removal, the access-unit scan
// and the marker SEI search over arbitrary bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/h264_access_unit.h"
#include "codecs/h264_marker_sei.h"
#include "codecs/h264_parameter_sets.h"
#include "fuzz_support.h"

using namespace mediainspect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy copy(data, size);

    // The records are large; keep them off the stack.
    auto sps = std::make_unique<SequenceParameterSet>();
    if (parseSequenceParameterSet(*sps, copy.data(), copy.size())) {
        fuzz::require(sps->valid == 1);
    }
    int32_t width = 0;
    int32_t height = 0;
    if (h264FrameSize(*sps, width, height)) {
        fuzz::require(width > 0 && height > 0);
    }
    int32_t sarW = 0;
    int32_t sarH = 0;
    h264SampleAspect(*sps, sarW, sarH);

    auto pps = std::make_unique<PictureParameterSet>();
    parsePictureParameterSet(*pps, copy.data(), copy.size());

    {
        const fuzz::ExactCopy scratch(data, size);
        fuzz::require(removeEmulationPrevention(scratch.data(), scratch.size()) <= scratch.size());
    }

    auto scan = std::make_unique<AccessUnitScan>();
    fuzz::require(scanAccessUnit(copy.data(), copy.size(), scan.get()) || size == 0);
    fuzz::require(scan->spsStart >= -1 && scan->spsStart < static_cast<int32_t>(size) + 1);
    fuzz::require(scan->spsLength >= 0);
    if (scan->spsStart >= 0) {
        fuzz::require(static_cast<int64_t>(scan->spsStart) + scan->spsLength <=
                      static_cast<int64_t>(size));
    }

    // The marker search without a marker, then with the first 32 bytes of
    // the input as the marker.
    int32_t index = 0;
    findMarkerSei(*scan, copy.data(), copy.size(), index);
    fuzz::require(index >= -1 && index <= kH264MaxSeiSlots);
    if (size >= kMarkerSeiPayloadSize) {
        setMarkerSeiPayload(data);
        findMarkerSei(*scan, copy.data(), copy.size(), index);
        fuzz::require(index >= -1 && index <= kH264MaxSeiSlots);
        clearMarkerSeiPayload();
    }
    // Slots the scan filled, edited by the data, must still be clamped.
    if (size >= 8) {
        scan->seiStart[0] = static_cast<int32_t>(data[size - 1] | (data[size - 2] << 8));
        scan->seiLength[0] = static_cast<int32_t>(data[size - 3] | (data[size - 4] << 8));
        setMarkerSeiPayload(std::array<uint8_t, 32>{}.data());
        findMarkerSei(*scan, copy.data(), copy.size(), index);
        clearMarkerSeiPayload();
    }
    return 0;
}
