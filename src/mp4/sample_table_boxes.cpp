#include "mp4/sample_table_boxes.h"

#include <algorithm>
#include <new>

#include "common/byte_reader.h"
#include "mp4/box_parsing.h"
#include "mp4/full_box_payload.h"

namespace mediainspect {

namespace {

// Entries of `entryBytes` bytes each that the rest of the box holds, at most
// the declared count.
uint32_t clampedCount(uint32_t declared, const ByteReader& reader, size_t entryBytes) {
    return static_cast<uint32_t>(std::min<size_t>(declared, reader.remaining() / entryBytes));
}

Box* readTimeToSample(std::span<const uint8_t> box) {
    std::unique_ptr<TimeToSampleBox> record(new (std::nothrow) TimeToSampleBox);
    ByteReader reader;
    if (!record || !openFullBox(*record, box, reader)) {
        return nullptr;
    }
    const uint32_t declared = reader.u32();
    if (!reader.ok()) {
        return nullptr;
    }
    const uint32_t count = clampedCount(declared, reader, 8);
    if (count != 0) {
        record->sampleCounts = allocateEntries<uint32_t>(count);
        record->sampleDeltas = allocateEntries<uint32_t>(count);
        if (!record->sampleCounts || !record->sampleDeltas) {
            record->sampleCounts.reset();
            record->sampleDeltas.reset();
            return record.release();
        }
        for (uint32_t i = 0; i < count; ++i) {
            record->sampleCounts[i] = reader.u32();
            record->sampleDeltas[i] = reader.u32();
        }
    }
    record->entryCount = count;
    return record.release();
}

Box* readCompositionOffsets(std::span<const uint8_t> box) {
    std::unique_ptr<CompositionOffsetBox> record(new (std::nothrow) CompositionOffsetBox);
    ByteReader reader;
    if (!record || !openFullBox(*record, box, reader)) {
        return nullptr;
    }
    const uint32_t declared = reader.u32();
    if (!reader.ok()) {
        return nullptr;
    }
    const uint32_t count = clampedCount(declared, reader, 8);
    if (count != 0) {
        record->sampleCounts = allocateEntries<uint32_t>(count);
        record->sampleOffsets = allocateEntries<uint32_t>(count);
        if (!record->sampleCounts || !record->sampleOffsets) {
            record->sampleCounts.reset();
            record->sampleOffsets.reset();
            return record.release();
        }
        for (uint32_t i = 0; i < count; ++i) {
            record->sampleCounts[i] = reader.u32();
            record->sampleOffsets[i] = reader.u32();
        }
    }
    record->entryCount = count;
    return record.release();
}

Box* readSampleSizes(std::span<const uint8_t> box) {
    std::unique_ptr<SampleSizeBox> record(new (std::nothrow) SampleSizeBox);
    ByteReader reader;
    if (!record || !openFullBox(*record, box, reader)) {
        return nullptr;
    }
    record->sampleSize = reader.u32();
    const uint32_t declared = reader.u32();
    if (!reader.ok()) {
        return nullptr;
    }
    if (record->sampleSize != 0) {
        // Every sample has the common size; nothing per sample is stored.
        record->sampleCount = declared;
        return record.release();
    }
    const uint32_t count = clampedCount(declared, reader, 4);
    if (count != 0) {
        record->sizes = allocateEntries<uint32_t>(count);
        if (!record->sizes) {
            return record.release();
        }
        for (uint32_t i = 0; i < count; ++i) {
            record->sizes[i] = reader.u32();
        }
    }
    record->sampleCount = count;
    return record.release();
}

Box* readCompactSampleSizes(std::span<const uint8_t> box) {
    std::unique_ptr<CompactSampleSizeBox> record(new (std::nothrow) CompactSampleSizeBox);
    ByteReader reader;
    if (!record || !openFullBox(*record, box, reader)) {
        return nullptr;
    }
    record->fieldSize = static_cast<uint8_t>(reader.u32());
    record->sampleCount = reader.u32();
    return reader.ok() ? record.release() : nullptr;
}

Box* readSampleToChunk(std::span<const uint8_t> box) {
    std::unique_ptr<SampleToChunkBox> record(new (std::nothrow) SampleToChunkBox);
    ByteReader reader;
    if (!record || !openFullBox(*record, box, reader)) {
        return nullptr;
    }
    const uint32_t declared = reader.u32();
    if (!reader.ok()) {
        return nullptr;
    }
    const uint32_t count = clampedCount(declared, reader, 12);
    if (count != 0) {
        record->firstChunks = allocateEntries<uint32_t>(count);
        record->samplesPerChunk = allocateEntries<uint32_t>(count);
        record->sampleDescriptionIndexes = allocateEntries<uint32_t>(count);
        if (!record->firstChunks || !record->samplesPerChunk || !record->sampleDescriptionIndexes) {
            record->firstChunks.reset();
            record->samplesPerChunk.reset();
            record->sampleDescriptionIndexes.reset();
            return record.release();
        }
        for (uint32_t i = 0; i < count; ++i) {
            record->firstChunks[i] = reader.u32();
            record->samplesPerChunk[i] = reader.u32();
            record->sampleDescriptionIndexes[i] = reader.u32();
        }
    }
    record->entryCount = count;
    return record.release();
}

Box* readChunkOffsets(std::span<const uint8_t> box, bool large) {
    std::unique_ptr<ChunkOffsetBox> record(new (std::nothrow) ChunkOffsetBox);
    ByteReader reader;
    if (!record || !openFullBox(*record, box, reader)) {
        return nullptr;
    }
    const uint32_t declared = reader.u32();
    if (!reader.ok()) {
        return nullptr;
    }
    const uint32_t count = clampedCount(declared, reader, large ? 8 : 4);
    if (count != 0) {
        record->chunkOffsets = allocateEntries<uint64_t>(count);
        if (!record->chunkOffsets) {
            return record.release();
        }
        for (uint32_t i = 0; i < count; ++i) {
            record->chunkOffsets[i] = large ? reader.u64() : reader.u32();
        }
    }
    record->entryCount = count;
    return record.release();
}

Box* readSyncSamples(std::span<const uint8_t> box) {
    std::unique_ptr<SyncSampleBox> record(new (std::nothrow) SyncSampleBox);
    ByteReader reader;
    if (!record || !openFullBox(*record, box, reader)) {
        return nullptr;
    }
    const uint32_t declared = reader.u32();
    if (!reader.ok()) {
        return nullptr;
    }
    const uint32_t count = clampedCount(declared, reader, 4);
    if (count != 0) {
        record->syncSamples = allocateEntries<uint32_t>(count);
        if (!record->syncSamples) {
            // Without its numbers the table cannot tell sync samples apart;
            // it is kept as an empty table (no sample is a sync sample).
            return record.release();
        }
        for (uint32_t i = 0; i < count; ++i) {
            record->syncSamples[i] = reader.u32();
        }
    }
    record->entryCount = count;
    return record.release();
}

}  // namespace

namespace {

bool knownType(uint32_t type) {
    return type == fourCc("stts") || type == fourCc("ctts") || type == fourCc("stsz") ||
           type == fourCc("stz2") || type == fourCc("stsc") || type == fourCc("stco") ||
           type == fourCc("co64") || type == fourCc("stss");
}

Box* readRecord(uint32_t type, std::span<const uint8_t> box) {
    switch (type) {
        case fourCc("stts"):
            return readTimeToSample(box);
        case fourCc("ctts"):
            return readCompositionOffsets(box);
        case fourCc("stsz"):
            return readSampleSizes(box);
        case fourCc("stz2"):
            return readCompactSampleSizes(box);
        case fourCc("stsc"):
            return readSampleToChunk(box);
        case fourCc("stco"):
            return readChunkOffsets(box, false);
        case fourCc("co64"):
            return readChunkOffsets(box, true);
        case fourCc("stss"):
            return readSyncSamples(box);
        default:
            return nullptr;
    }
}

}  // namespace

Box* readSampleTableBox(uint32_t type, std::span<const uint8_t> box) {
    Box* record = readRecord(type, box);
    if (record != nullptr) {
        return record;
    }
    // Too short for its fields (or not one of these types): the head only.
    return knownType(type) ? readHeaderOnlyBox(box) : nullptr;
}

}  // namespace mediainspect
