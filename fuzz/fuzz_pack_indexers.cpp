// Both pack indexers over arbitrary bytes, with and without video
// information, whole and fed in pieces that keep the open pack in front of
// the next piece as the index job does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "mpeg/mpeg1_pack_indexer.h"
#include "mpeg/mpeg2_pack_indexer.h"
#include "mpeg/pack_indexer.h"

using namespace mediainspect;

namespace {

void checkRecords(const PackRecordList& records, const uint8_t* buffer, uint32_t length) {
    for (const PackRecord& record : records) {
        fuzz::require(record.packStart >= buffer && record.packStart <= buffer + length);
        fuzz::require(record.packOffset <= length);
        fuzz::require(static_cast<uint64_t>(record.packOffset) + record.packLength <= length);
    }
}

void indexWhole(PackIndexer& indexer, const uint8_t* data, uint32_t size) {
    for (const bool final : {false, true}) {
        const fuzz::ExactCopy copy(data, size);
        PackRecordList records;
        const int32_t used =
            indexer.indexPacks(copy.data(), static_cast<int32_t>(copy.size()), &records, final);
        fuzz::require(used >= 0 && static_cast<uint32_t>(used) <= copy.size());
        checkRecords(records, copy.data(), copy.size());
    }
}

void indexInPieces(PackIndexer& indexer, const uint8_t* data, uint32_t size, uint32_t piece) {
    std::vector<uint8_t> pending;
    uint32_t offset = 0;
    while (offset < size || !pending.empty()) {
        const uint32_t take = std::min(piece, size - offset);
        pending.insert(pending.end(), data + offset, data + offset + take);
        offset += take;
        const bool final = offset >= size;
        const fuzz::ExactCopy copy(pending.data(), pending.size());
        PackRecordList records;
        const int32_t used =
            indexer.indexPacks(copy.data(), static_cast<int32_t>(copy.size()), &records, final);
        fuzz::require(used >= 0 && static_cast<uint32_t>(used) <= copy.size());
        checkRecords(records, copy.data(), copy.size());
        if (final) {
            break;
        }
        pending.erase(pending.begin(), pending.begin() + used);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto length = static_cast<uint32_t>(size);
    for (const bool wantVideo : {false, true}) {
        Mpeg1PackIndexer mpeg1;
        mpeg1.setWantVideoInfo(wantVideo);
        indexWhole(mpeg1, data, length);
        Mpeg2PackIndexer mpeg2;
        mpeg2.setWantVideoInfo(wantVideo);
        indexWhole(mpeg2, data, length);
    }
    const uint32_t piece = size > 0 ? 64U + data[0] * 8U : 64U;
    Mpeg1PackIndexer mpeg1;
    mpeg1.setWantVideoInfo(true);
    indexInPieces(mpeg1, data, length, piece);
    Mpeg2PackIndexer mpeg2;
    mpeg2.setWantVideoInfo(true);
    indexInPieces(mpeg2, data, length, piece);
    return 0;
}
