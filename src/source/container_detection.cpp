#include "source/container_detection.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "common/byte_reader.h"
#include "mpeg/ps_packet.h"
#include "source/byte_source.h"
#include "source/cdxa_probe.h"
#include "source/elementary_stream_describers.h"
#include "source/elementary_stream_probe.h"
#include "source/kept_bytes_source.h"
#include "source/program_stream_classification.h"
#include "source/top_level_box_walk.h"
#include "source/transport130_probe.h"
#include "source/transport_stream_probe.h"

namespace mediainspect {

namespace {

constexpr uint32_t kDetectionBufferSize = 0x80000;  // 512 KiB
// The pack search needs this many bytes behind a pack start.
constexpr uint32_t kPackSearchTail = 2048;
constexpr uint32_t kFileTypeBox = 0x66747970;  // "ftyp"
constexpr uint32_t kCdxaProbeLength = 48;

struct PackSearch {
    bool found = false;
    bool fileTypeBox = false;  // an "ftyp" box came first
    uint32_t position = 0;
};

// The first pack start at a position below length - 2048.  At every
// position the search passes without a pack start, bytes 4-7 of the buffer
// (not of the position) are tested for "ftyp".  That test depends only on the
// buffer start, and the first position passed is always 0, so it is made
// there once.
PackSearch findFirstPack(const uint8_t* buffer, uint32_t length) {
    PackSearch search;
    if (length <= kPackSearchTail) {
        return search;
    }
    const uint32_t end = length - kPackSearchTail;
    if (!isPackStart(buffer) && loadBE32(buffer + 4) == kFileTypeBox) {
        search.fileTypeBox = true;
        return search;
    }
    // Pack starts at positions 0 .. end - 1: the four bytes of the last
    // one end at end + 2, inside the buffer.
    const uint8_t* cursor = buffer;
    uint32_t remaining = end + 3;
    if (findMaskedWord(cursor, remaining, kPackStartWord, 0xFFFFFFFF)) {
        search.found = true;
        search.position = static_cast<uint32_t>(cursor - buffer);
    }
    return search;
}

ContainerType classifyFirstPack(ByteSource& source, const uint8_t* pack, uint32_t position) {
    const uint8_t b4 = pack[4];
    if ((b4 >> 6) == 0x1) {
        // ISO/IEC 13818-1 pack_header: the marker bits around the SCR and
        // behind program_mux_rate.
        const bool markers = (pack[4] & 0x04) != 0 && (pack[6] & 0x04) != 0 &&
                             (pack[8] & 0x04) != 0 && (pack[9] & 0x01) != 0;
        return markers ? classifyMpeg2ProgramStream(source, position) : kContainerUnknown;
    }
    if ((b4 >> 4) == 0x2) {
        // ISO/IEC 11172-1 pack: the marker bits between the SCR parts.
        const bool markers =
            (pack[4] & 0x01) != 0 && (pack[6] & 0x01) != 0 && (pack[8] & 0x01) != 0;
        return markers ? classifyMpeg1ProgramStream(source, position) : kContainerUnknown;
    }
    return kContainerUnknown;
}

// The container tests: everything but the bare H.264 and audio streams.
ContainerType detectContainerFormat(ByteSource& source, const uint8_t* data, uint32_t length,
                                    uint32_t hint) {
    if (probeTransportStream(data, length) == kContainerTransportStream) {
        return kContainerTransportStream;
    }
    if (hint == kContainerTransport130 &&
        probeTransport130Packets(data, length) == kContainerTransport130) {
        return kContainerTransport130;
    }
    const ContainerType cdxa = probeCdxaRiff(data, length);
    if (cdxa == kContainerVideoCd || cdxa == kContainerSuperVideoCd) {
        return cdxa;
    }

    const PackSearch pack = findFirstPack(data, length);
    if (pack.fileTypeBox) {
        return kContainerMp4;
    }
    if (walkTopLevelBoxes(source) == kContainerMovieAndMediaData) {
        return kContainerMp4;
    }
    if (!pack.found) {
        const ContainerType elementary = probeVideoElementaryStream(data, length);
        if (elementary == kContainerMpeg1Video || elementary == kContainerMpeg2Video ||
            elementary == kContainerMpeg4Video) {
            return elementary;
        }
        return kContainerUnknown;
    }
    // At least 2048 bytes follow the pack start.
    return classifyFirstPack(source, data + pack.position, pack.position);
}

// Names the container from the first `length` bytes of the file, held in
// `data`.
ContainerType classifyHead(ByteSource& source, const uint8_t* data, uint32_t length, uint32_t hint,
                           bool extended) {
    // The container tests read the bytes detection already holds from its
    // buffer.
    KeptBytesSource view(source, 0, data, length);
    const ContainerType type = detectContainerFormat(view, data, length, hint);
    if (type != kContainerUnknown || !extended) {
        return type;
    }
    // Bare elementary streams, only where no container test decided: H.264
    // first (its start codes never look like an audio frame sync run).
    if (probeH264ElementaryStream(data, length) == kContainerH264Video) {
        return kContainerH264Video;
    }
    if (probeHevcElementaryStream(data, length) == kContainerHevcVideo) {
        return kContainerHevcVideo;
    }
    return probeAudioElementaryStream(view);
}

}  // namespace

ContainerType detectContainer(ByteSource* source, uint32_t hint, bool extended, FileHead* head) {
    if (source == nullptr) {
        return kContainerUnknown;
    }
    // Room for what the next reader of the file wants to find there.
    const uint32_t capacity =
        head != nullptr ? std::max(head->capacity, kDetectionBufferSize) : kDetectionBufferSize;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
    if (buffer == nullptr) {
        return kContainerUnknown;
    }
    source->seekTo(0);
    uint32_t length = source->read(buffer.get(), kDetectionBufferSize);
    if (length > kDetectionBufferSize) {
        length = kDetectionBufferSize;
    }
    if (length == 0) {
        return kContainerUnknown;
    }
    const ContainerType type = classifyHead(*source, buffer.get(), length, hint, extended);
    if (head != nullptr) {
        head->bytes = std::move(buffer);
        head->length = length;
        head->capacity = capacity;
    }
    return type;
}

CdxaOffset cdxaDataOffset(ByteSource& source) {
    uint8_t header[kCdxaProbeLength] = {};
    source.seekTo(0);
    const uint32_t got = source.read(header, sizeof header);
    if (got >= 12 && loadBE32(header) == kRiffTag && loadBE32(header + 8) == kCdxaFormType) {
        return {true, kCdxaHeaderLength};
    }
    return {false, 0};
}

}  // namespace mediainspect
