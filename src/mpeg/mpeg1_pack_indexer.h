// Pack indexer for MPEG-1 program streams (ISO/IEC 11172-1), container
// types 1 and 3: 12-byte pack headers and MPEG-1 PES headers.
#pragma once

#include <cstdint>

#include "mpeg/open_pack.h"
#include "mpeg/pack_indexer.h"

namespace mediainspect {

class Mpeg1PackIndexer final : public PackIndexer {
public:
    Mpeg1PackIndexer() = default;
    ~Mpeg1PackIndexer() override = default;

    int32_t indexPacks(const uint8_t* buffer, int32_t length, PackRecordList* list,
                       bool final) override;
    void setWantVideoInfo(bool flag) override { wantVideoInfo_ = flag; }

    // 90 kHz; -1 until a video PES with a PTS has been handled.
    [[nodiscard]] int64_t firstVideoPts() const { return firstVideoPts_; }

private:
    bool wantVideoInfo_ = false;
    int64_t firstVideoPts_ = -1;
    VideoKeyFrames video_;  // the video stream's key-frame scan
};

}  // namespace mediainspect
