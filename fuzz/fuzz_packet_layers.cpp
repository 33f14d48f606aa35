// The stateless packet routines of program streams and transport streams
// and the BitRing, over arbitrary bytes.  Routines with a fixed read size
// get an exact-size copy of that many bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "mpeg/ps_packet.h"
#include "source/bit_ring.h"
#include "ts/ts_packet.h"

using namespace mediainspect;

namespace {

void fuzzPsPacket(const uint8_t* data, uint32_t size) {
    const fuzz::ExactCopy copy(data, size);
    {
        const uint8_t* cursor = copy.data();
        uint32_t remaining = copy.size();
        // Walk every start code as the parsers do.
        while (findStartCodePrefix(cursor, remaining)) {
            fuzz::require(cursor >= copy.data() && cursor + remaining == copy.data() + size);
            PesHeaderInfo info{};
            const uint32_t mpeg1 = parseMpeg1PesHeader(cursor, remaining, info);
            fuzz::require(mpeg1 == kPsIncomplete || info.payloadOffset <= mpeg1 ||
                          mpeg1 == kPsInvalidHeader);
            const uint32_t mpeg2 = parseMpeg2PesHeader(cursor, remaining, info);
            static_cast<void>(mpeg2);
            checkSystemHeader(cursor, remaining);
            bool keyFrame = false;
            probeVideoPesKeyFrame(cursor, remaining, keyFrame);
            if (remaining >= 12) {
                const fuzz::ExactCopy pack(cursor, 12);
                decodeMpeg1Scr(pack.data());
            }
            if (remaining >= 14) {
                const fuzz::ExactCopy pack(cursor, 14);
                decodeMpeg2Scr(pack.data());
                mpeg2PackHeaderLength(pack.data());
            }
            if (remaining < 4) {
                break;
            }
            ++cursor;
            --remaining;
        }
    }
    {
        const uint8_t* cursor = copy.data();
        uint32_t remaining = copy.size();
        if (findMaskedWord(cursor, remaining, 0x000001B3, 0xFFFFFFFF)) {
            fuzz::require(remaining >= 4);
        }
    }
    bool closedGop = false;
    bool brokenLink = false;
    findGopFlags(copy.data(), copy.size(), &closedGop, &brokenLink);
    uint32_t temporalReference = 0;
    findTemporalReference(copy.data(), copy.size(), temporalReference);
    if (size >= 5) {
        const fuzz::ExactCopy field(data, 5);
        uint64_t pts = 0;
        decodePtsField(field.data(), pts);
        readPts32(field.data(), pts);
    }
}

void fuzzTsPacket(const uint8_t* data, uint32_t size) {
    const fuzz::ExactCopy copy(data, size);
    const PacketStride stride = detectPacketStride(copy.data(), copy.size());
    if (stride.found) {
        fuzz::require(stride.firstPacketOffset < size);
        fuzz::require(stride.extraBytes == 0 || stride.extraBytes == 4 || stride.extraBytes == 16);
    }
    if (size >= kTsPacketSize) {
        const fuzz::ExactCopy packet(data, kTsPacketSize);
        const PacketPayload payload = locatePacketPayload(packet.data());
        if (payload.present) {
            fuzz::require(payload.offset + payload.length <= kTsPacketSize);
        }
        tsTransportError(packet.data());
        tsPayloadUnitStart(packet.data());
        tsPid(packet.data());
        tsAdaptationFieldControl(packet.data());
    }
    tsPesHeaderLength(copy.data(), copy.size());
    int32_t offset = 0;
    pesPayloadOffset(copy.data(), copy.size(), offset);
    for (const uint32_t unit : {188U, 192U, 204U}) {
        int64_t time = 0;
        lastPesTime(copy.data(), copy.size(), size >= 3 ? static_cast<int32_t>(tsPid(data)) : 0,
                    unit, time);
    }
    if (size >= 11) {
        const fuzz::ExactCopy field(data, 11);
        for (uint32_t bit = 0; bit < 88; bit += 7) {
            uint32_t value = 0;
            const int32_t used = readExpGolombUnsigned(field.data(), bit, value);
            fuzz::require(used >= -1 && used <= 88);
        }
    }
}

void fuzzBitRing(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    BitRing ring(provider.ConsumeIntegralInRange<int32_t>(1, 4096));
    if (!ring.valid()) {
        return;
    }
    std::vector<uint8_t> out(static_cast<size_t>(ring.capacity()));
    while (provider.remaining_bytes() > 0) {
        switch (provider.ConsumeIntegralInRange<int>(0, 13)) {
            case 0: {
                const auto n =
                    std::min(provider.ConsumeIntegralInRange<int32_t>(0, 512), ring.freeSpace());
                const std::vector<uint8_t> bytes = provider.ConsumeBytes<uint8_t>(n);
                ring.putBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
                break;
            }
            case 1:
                ring.putBits(provider.ConsumeIntegral<uint32_t>(),
                             provider.ConsumeIntegralInRange<int32_t>(0, 32));
                break;
            case 2:
                ring.getBits(provider.ConsumeIntegralInRange<int32_t>(0, 40));
                break;
            case 3:
                ring.peekBits(provider.ConsumeIntegralInRange<int32_t>(0, 40));
                break;
            case 4:
                ring.getUe();
                break;
            case 5:
                ring.getSe();
                break;
            case 6:
                ring.moreRbspData();
                break;
            case 7:
                fuzz::require(ring.takeBytes(out.data(), provider.ConsumeIntegralInRange<int32_t>(
                                                             0, ring.capacity())) >= 0);
                break;
            case 8:
                ring.peekBytes(out.data(),
                               provider.ConsumeIntegralInRange<int32_t>(0, ring.capacity()));
                break;
            case 9:
                fuzz::require(ring.takeAll(out.data()) < ring.capacity());
                break;
            case 10:
                ring.saveMark();
                break;
            case 11:
                ring.restoreMark();
                break;
            case 12:
                ring.skipToStartCode();
                break;
            default:
                ring.skipToByte(provider.ConsumeIntegral<uint8_t>());
                break;
        }
        fuzz::require(ring.available() >= 0 && ring.available() < ring.capacity());
        fuzz::require(ring.freeSpace() >= 0 &&
                      ring.available() + ring.freeSpace() + 1 == ring.capacity());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzPsPacket(data, static_cast<uint32_t>(size));
    fuzzTsPacket(data, static_cast<uint32_t>(size));
    fuzzBitRing(data, size);
    return 0;
}
