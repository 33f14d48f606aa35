// Pack indexer for MPEG-2 program streams (ISO/IEC 13818-1), container
// types 2, 4, 6 and 7.  Times stay on one origin across backward SCR jumps
// (concatenated or edited streams): every jump adds the SCR reached before
// it to an offset.
#pragma once

#include <cstdint>

#include "mpeg/open_pack.h"
#include "mpeg/pack_indexer.h"

namespace mediainspect {

class Mpeg2PackIndexer final : public PackIndexer {
public:
    Mpeg2PackIndexer() = default;
    ~Mpeg2PackIndexer() override = default;

    int32_t indexPacks(const uint8_t* buffer, int32_t length, PackRecordList* list,
                       bool final) override;
    void setWantVideoInfo(bool flag) override { wantVideoInfo_ = flag; }

    [[nodiscard]] int64_t scrOffset() const { return scrOffset_; }
    [[nodiscard]] int64_t lastScr() const { return lastScr_; }
    [[nodiscard]] int64_t firstVideoPts() const { return firstVideoPts_; }

private:
    bool wantVideoInfo_ = false;
    int64_t scrOffset_ = 0;       // 90 kHz, grows at every backward SCR jump
    int64_t lastScr_ = 0;         // 27 MHz
    int64_t firstVideoPts_ = -1;  // 90 kHz; 0 after a backward SCR jump
    VideoKeyFrames video_;        // the video stream's key-frame scan
};

}  // namespace mediainspect
