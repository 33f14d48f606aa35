#include "mp4/fragment_boxes.h"

#include <algorithm>
#include <new>

#include "common/byte_reader.h"
#include "mp4/box_parsing.h"
#include "mp4/full_box_payload.h"

namespace mediainspect {

namespace {

Box* readMovieExtendsHeader(std::span<const uint8_t> box) {
    std::unique_ptr<MovieExtendsHeaderBox> record(new (std::nothrow) MovieExtendsHeaderBox);
    ByteReader reader;
    if (!record || !openFullBox(*record, box, reader)) {
        return nullptr;
    }
    record->fragmentDuration = record->version == 1 ? reader.u64() : reader.u32();
    return reader.ok() ? record.release() : nullptr;
}

Box* readTrackExtends(std::span<const uint8_t> box) {
    std::unique_ptr<TrackExtendsBox> record(new (std::nothrow) TrackExtendsBox);
    ByteReader reader;
    if (!record || !openFullBox(*record, box, reader)) {
        return nullptr;
    }
    record->trackId = reader.u32();
    record->defaultSampleDescriptionIndex = reader.u32();
    record->defaultSampleDuration = reader.u32();
    record->defaultSampleSize = reader.u32();
    record->defaultSampleFlags = reader.u32();
    return reader.ok() ? record.release() : nullptr;
}

Box* readMovieFragmentHeader(std::span<const uint8_t> box) {
    std::unique_ptr<MovieFragmentHeaderBox> record(new (std::nothrow) MovieFragmentHeaderBox);
    ByteReader reader;
    if (!record || !openFullBox(*record, box, reader)) {
        return nullptr;
    }
    record->sequenceNumber = reader.u32();
    return reader.ok() ? record.release() : nullptr;
}

Box* readTrackFragmentHeader(std::span<const uint8_t> box) {
    std::unique_ptr<TrackFragmentHeaderBox> record(new (std::nothrow) TrackFragmentHeaderBox);
    ByteReader reader;
    if (!record || !openFullBox(*record, box, reader)) {
        return nullptr;
    }
    const uint32_t flags = record->flags;
    record->trackId = reader.u32();
    if ((flags & kTfhdBaseDataOffsetPresent) != 0) {
        record->baseDataOffset = reader.u64();
    }
    if ((flags & kTfhdSampleDescriptionIndexPresent) != 0) {
        record->sampleDescriptionIndex = reader.u32();
    }
    if ((flags & kTfhdDefaultSampleDurationPresent) != 0) {
        record->defaultSampleDuration = reader.u32();
    }
    if ((flags & kTfhdDefaultSampleSizePresent) != 0) {
        record->defaultSampleSize = reader.u32();
    }
    if ((flags & kTfhdDefaultSampleFlagsPresent) != 0) {
        record->defaultSampleFlags = reader.u32();
    }
    return reader.ok() ? record.release() : nullptr;
}

Box* readTrackRun(std::span<const uint8_t> box) {
    std::unique_ptr<TrackRunBox> record(new (std::nothrow) TrackRunBox);
    ByteReader reader;
    if (!record || !openFullBox(*record, box, reader)) {
        return nullptr;
    }
    const uint32_t flags = record->flags;
    const uint32_t declared = reader.u32();
    if ((flags & kTrunDataOffsetPresent) != 0) {
        record->dataOffset = static_cast<int32_t>(reader.u32());
    }
    if ((flags & kTrunFirstSampleFlagsPresent) != 0) {
        record->firstSampleFlags = reader.u32();
    }
    if (!reader.ok()) {
        return nullptr;
    }
    const bool hasDurations = (flags & kTrunSampleDurationPresent) != 0;
    const bool hasSizes = (flags & kTrunSampleSizePresent) != 0;
    const bool hasFlags = (flags & kTrunSampleFlagsPresent) != 0;
    const bool hasOffsets = (flags & kTrunSampleCompositionTimeOffsetPresent) != 0;
    const size_t perSample =
        4 * (static_cast<size_t>(hasDurations) + hasSizes + hasFlags + hasOffsets);
    if (perSample == 0) {
        // Every sample takes the defaults; nothing per sample is stored.
        record->sampleCount = declared;
        return record.release();
    }
    const auto count =
        static_cast<uint32_t>(std::min<size_t>(declared, reader.remaining() / perSample));
    if (count == 0) {
        return record.release();
    }
    if (hasDurations) {
        record->sampleDurations = allocateEntries<uint32_t>(count);
    }
    if (hasSizes) {
        record->sampleSizes = allocateEntries<uint32_t>(count);
    }
    if (hasFlags) {
        record->sampleFlags = allocateEntries<uint32_t>(count);
    }
    if (hasOffsets) {
        record->sampleCompositionTimeOffsets = allocateEntries<uint32_t>(count);
    }
    if ((hasDurations && !record->sampleDurations) || (hasSizes && !record->sampleSizes) ||
        (hasFlags && !record->sampleFlags) ||
        (hasOffsets && !record->sampleCompositionTimeOffsets)) {
        // A run whose fields cannot be kept is kept without samples.
        record->sampleDurations.reset();
        record->sampleSizes.reset();
        record->sampleFlags.reset();
        record->sampleCompositionTimeOffsets.reset();
        return record.release();
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (hasDurations) {
            record->sampleDurations[i] = reader.u32();
        }
        if (hasSizes) {
            record->sampleSizes[i] = reader.u32();
        }
        if (hasFlags) {
            record->sampleFlags[i] = reader.u32();
        }
        if (hasOffsets) {
            record->sampleCompositionTimeOffsets[i] = reader.u32();
        }
    }
    record->sampleCount = count;
    return record.release();
}

Box* readTrackFragmentRandomAccess(std::span<const uint8_t> box) {
    std::unique_ptr<TrackFragmentRandomAccessBox> record(new (std::nothrow)
                                                             TrackFragmentRandomAccessBox);
    ByteReader reader;
    if (!record || !openFullBox(*record, box, reader)) {
        return nullptr;
    }
    record->trackId = reader.u32();
    const uint32_t sizes = reader.u32();
    record->lengthSizeOfTrafNum = static_cast<uint8_t>((sizes >> 4) & 3);
    record->lengthSizeOfTrunNum = static_cast<uint8_t>((sizes >> 2) & 3);
    record->lengthSizeOfSampleNum = static_cast<uint8_t>(sizes & 3);
    record->numberOfEntry = reader.u32();
    return reader.ok() ? record.release() : nullptr;
}

Box* readMovieFragmentRandomAccessOffset(std::span<const uint8_t> box) {
    std::unique_ptr<MovieFragmentRandomAccessOffsetBox> record(
        new (std::nothrow) MovieFragmentRandomAccessOffsetBox);
    ByteReader reader;
    if (!record || !openFullBox(*record, box, reader)) {
        return nullptr;
    }
    record->size = reader.u32();
    return reader.ok() ? record.release() : nullptr;
}

}  // namespace

namespace {

bool knownType(uint32_t type) {
    return type == fourCc("mehd") || type == fourCc("trex") || type == fourCc("mfhd") ||
           type == fourCc("tfhd") || type == fourCc("trun") || type == fourCc("tfra") ||
           type == fourCc("mfro");
}

Box* readRecord(uint32_t type, std::span<const uint8_t> box) {
    switch (type) {
        case fourCc("mehd"):
            return readMovieExtendsHeader(box);
        case fourCc("trex"):
            return readTrackExtends(box);
        case fourCc("mfhd"):
            return readMovieFragmentHeader(box);
        case fourCc("tfhd"):
            return readTrackFragmentHeader(box);
        case fourCc("trun"):
            return readTrackRun(box);
        case fourCc("tfra"):
            return readTrackFragmentRandomAccess(box);
        case fourCc("mfro"):
            return readMovieFragmentRandomAccessOffset(box);
        default:
            return nullptr;
    }
}

}  // namespace

Box* readFragmentBox(uint32_t type, std::span<const uint8_t> box) {
    Box* record = readRecord(type, box);
    if (record != nullptr) {
        return record;
    }
    // Too short for its fields (or not one of these types): the head only.
    return knownType(type) ? readHeaderOnlyBox(box) : nullptr;
}

}  // namespace mediainspect
