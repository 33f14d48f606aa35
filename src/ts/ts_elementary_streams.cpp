#include "ts/ts_elementary_streams.h"

namespace mediainspect {

TsElementaryStreams::TsElementaryStreams() : videoAccumulator_(kTsVideoAccumulatorCapacity) {}

TsElementaryStreams::~TsElementaryStreams() = default;

bool TsElementaryStreams::valid() const {
    return videoAccumulator_.valid();
}

StreamDescription* TsElementaryStreams::readVideoPacket(const uint8_t* /*packet*/,
                                                        int32_t /*streamType*/) {
    return nullptr;
}

StreamDescription* TsElementaryStreams::readAudioPacket(const uint8_t* /*packet*/,
                                                        int32_t /*streamType*/,
                                                        bool /*registrationSeen*/) {
    return nullptr;
}

}  // namespace mediainspect
