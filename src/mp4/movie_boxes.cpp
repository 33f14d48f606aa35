// Readers of the file-type, movie, track, media, handler, data-reference and
// sample-description boxes.
#include "mp4/movie_boxes.h"

#include <new>

#include "common/byte_reader.h"
#include "mp4/box_parsing.h"

namespace mediainspect {

namespace {

// A new record of type T with its head read from `box` and `payload` over
// the bytes behind the header (behind the version/flags word for a full
// box).  Null without a header or when allocation fails.
template <typename T>
T* openRecord(std::span<const uint8_t> box, bool fullBox, ByteReader& payload) {
    auto* record = new (std::nothrow) T;
    if (record == nullptr) {
        return nullptr;
    }
    const size_t plain = readBoxHeader(*record, box);
    if (plain == 0) {
        delete record;
        return nullptr;
    }
    const size_t header = fullBox ? readFullBoxHeader(*record, box) : plain;
    payload = ByteReader(box.subspan(header));
    if (fullBox && header == plain) {
        // The version/flags word does not fit: nothing behind it can be read.
        payload.skip(payload.remaining() + 1);
    }
    return record;
}

// `record` when its fixed fields were read whole, else a plain Box with the
// head only (the record is freed).
Box* keepOrHeadOnly(Box* record, const ByteReader& payload, std::span<const uint8_t> box) {
    if (record == nullptr || payload.ok()) {
        return record;
    }
    delete record;
    return readHeaderOnlyBox(box);
}

// Creation time, modification time, timescale and duration as laid out in
// "mvhd" and "mdhd": 64-bit times for version 1, 32-bit ones for version 0.
template <typename T>
void readMediaTimes(T& record, ByteReader& payload) {
    if (record.version == 1) {
        record.creationTime = payload.u64();
        record.modificationTime = payload.u64();
        record.timescale = payload.u32();
        record.duration = payload.u64();
    } else {
        record.creationTime = payload.u32();
        record.modificationTime = payload.u32();
        record.timescale = payload.u32();
        record.duration = payload.u32();
    }
}

}  // namespace

SampleDescriptionBox::~SampleDescriptionBox() {
    freeBoxTree(entries);
}

Box* readFileTypeBox(std::span<const uint8_t> box) {
    ByteReader payload;
    auto* record = openRecord<FileTypeBox>(box, false, payload);
    if (record == nullptr) {
        return nullptr;
    }
    record->majorBrand = payload.u32();
    record->minorVersion = payload.u32();
    if (!payload.ok()) {
        return keepOrHeadOnly(record, payload, box);
    }
    const size_t count = payload.remaining() / 4;
    record->compatibleBrandCount = static_cast<uint32_t>(count);
    if (count != 0) {
        record->compatibleBrands.reset(new (std::nothrow) uint32_t[count]);
        if (record->compatibleBrands) {
            for (size_t i = 0; i < count; ++i) {
                record->compatibleBrands[i] = payload.u32();
            }
        }
    }
    return record;
}

Box* readMovieHeaderBox(std::span<const uint8_t> box) {
    ByteReader payload;
    auto* record = openRecord<MovieHeaderBox>(box, true, payload);
    if (record == nullptr) {
        return nullptr;
    }
    readMediaTimes(*record, payload);
    return keepOrHeadOnly(record, payload, box);
}

Box* readTrackHeaderBox(std::span<const uint8_t> box) {
    ByteReader payload;
    auto* record = openRecord<TrackHeaderBox>(box, true, payload);
    if (record == nullptr) {
        return nullptr;
    }
    if (record->version == 1) {
        record->creationTime = payload.u64();
        record->modificationTime = payload.u64();
        record->trackId = payload.u32();
        payload.skip(4);
        record->duration = payload.u64();
    } else {
        record->creationTime = payload.u32();
        record->modificationTime = payload.u32();
        record->trackId = payload.u32();
        payload.skip(4);
        record->duration = payload.u32();
    }
    return keepOrHeadOnly(record, payload, box);
}

Box* readMediaHeaderBox(std::span<const uint8_t> box) {
    ByteReader payload;
    auto* record = openRecord<MediaHeaderBox>(box, true, payload);
    if (record == nullptr) {
        return nullptr;
    }
    readMediaTimes(*record, payload);
    return keepOrHeadOnly(record, payload, box);
}

Box* readHandlerBox(std::span<const uint8_t> box) {
    ByteReader payload;
    auto* record = openRecord<HandlerBox>(box, true, payload);
    if (record == nullptr) {
        return nullptr;
    }
    payload.skip(4);  // pre-defined (QuickTime: component type)
    record->handlerType = payload.u32();
    if (!payload.ok()) {
        return keepOrHeadOnly(record, payload, box);
    }
    // The name starts behind three reserved words.
    if (payload.skip(12)) {
        record->nameLength = readCString(payload.bytes(payload.remaining()), &record->name);
    }
    return record;
}

Box* readVideoMediaHeaderBox(std::span<const uint8_t> box) {
    auto* record = new (std::nothrow) VideoMediaHeaderBox;
    if (record == nullptr) {
        return nullptr;
    }
    record->flags = 1;
    if (readFullBoxHeader(*record, box) == 0) {
        delete record;
        return nullptr;
    }
    return record;
}

Box* readSoundMediaHeaderBox(std::span<const uint8_t> box) {
    ByteReader payload;
    return openRecord<SoundMediaHeaderBox>(box, true, payload);
}

Box* readDataReferenceBox(std::span<const uint8_t> box) {
    ByteReader payload;
    auto* record = openRecord<DataReferenceBox>(box, true, payload);
    if (record == nullptr) {
        return nullptr;
    }
    record->entryCount = payload.u32();
    return keepOrHeadOnly(record, payload, box);
}

Box* readDataEntryUrlBox(std::span<const uint8_t> box) {
    ByteReader payload;
    auto* record = openRecord<DataEntryUrlBox>(box, true, payload);
    if (record == nullptr) {
        return nullptr;
    }
    if (payload.ok()) {
        record->locationLength = readCString(payload.bytes(payload.remaining()), &record->location);
    }
    return record;
}

Box* readDataEntryUrnBox(std::span<const uint8_t> box) {
    ByteReader payload;
    auto* record = openRecord<DataEntryUrnBox>(box, true, payload);
    if (record == nullptr) {
        return nullptr;
    }
    if (!payload.ok()) {
        return record;
    }
    const std::span<const uint8_t> rest = payload.bytes(payload.remaining());
    record->nameLength = readCString(rest, &record->name);
    if (record->nameLength != 0) {
        record->locationLength = readCString(rest.subspan(record->nameLength), &record->location);
    }
    return record;
}

Box* readSampleDescriptionBox(std::span<const uint8_t> box, unsigned depth) {
    ByteReader payload;
    auto* record = openRecord<SampleDescriptionBox>(box, true, payload);
    if (record == nullptr) {
        return nullptr;
    }
    const uint32_t count = payload.u32();
    if (!payload.ok()) {
        return keepOrHeadOnly(record, payload, box);
    }
    // Every entry takes at least a box header.
    const size_t fits = payload.remaining() / 8;
    record->entryCount = count < fits ? count : static_cast<uint32_t>(fits);
    if (count != 0 && depth + 1 < kMaxBoxDepth) {
        parseBoxListAtDepth(payload.bytes(payload.remaining()), &record->entries, depth + 1);
    }
    return record;
}

}  // namespace mediainspect
