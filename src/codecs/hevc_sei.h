// H.265 supplemental enhancement information: the picture timing message
// (payload type 1) and the field order its pic_struct gives.
#pragma once

#include <cstdint>
#include <span>

namespace mediainspect {

struct HevcSequenceParameterSet;

// pic_struct of the first picture timing message of a prefix SEI NAL unit
// (from its two-byte header on, emulation prevention still in place).  The
// message carries pic_struct only when the SPS's VUI sets
// frame_field_info_present_flag.  -1 when the unit holds no such message or
// is cut short.
int32_t hevcPicStruct(std::span<const uint8_t> nal, const HevcSequenceParameterSet& sps);

// The field order a pic_struct value (Table D.2) gives: 1 top field first
// (1, 3, 5, 10 and 11), 2 bottom field first (2, 4, 6, 9 and 12), 0 for
// frames and reserved values.
int32_t hevcFieldOrderForPicStruct(int32_t picStruct);

// Reads the NAL units of the first pictures of a stream, in decoding order,
// for the field order: the pic_struct of the first picture timing message
// that comes before the second picture.
class HevcFieldOrderScan {
public:
    explicit HevcFieldOrderScan(const HevcSequenceParameterSet& sps) : sps_(sps) {}

    // One NAL unit from its header on.  True once the scan has decided
    // (order() then answers; later units are ignored).
    bool feed(std::span<const uint8_t> nal);
    // 0 undecided or progressive, 1 top field first, 2 bottom field first.
    [[nodiscard]] int32_t order() const { return order_; }

private:
    const HevcSequenceParameterSet& sps_;
    int32_t pictures_ = 0;
    int32_t order_ = 0;
    bool done_ = false;
};

}  // namespace mediainspect
