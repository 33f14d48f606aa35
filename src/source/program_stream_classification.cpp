#include "source/program_stream_classification.h"

#include <algorithm>
#include <memory>
#include <new>

#include "common/byte_reader.h"
#include "common/start_code.h"
#include "mpeg/byte_queue.h"
#include "source/byte_source.h"
#include "source/cdxa_probe.h"

namespace mediainspect {

namespace {

constexpr uint32_t kMpeg1ProbeLength = 34;
constexpr uint32_t kMpeg1PackHeaderLength = 12;

// Super video CD packs: one 2324-byte pack per CD-XA form 2 sector.
constexpr uint32_t kSvcdPackSize = 2324;
constexpr uint32_t kSvcdPacksPerBlock = 8;
constexpr uint32_t kSvcdBlockSize = kSvcdPackSize * kSvcdPacksPerBlock;  // 18592
// A video PES right behind a 14-byte MPEG-2 pack header.
constexpr uint32_t kSvcdVideoPesOffset = 14;
constexpr uint32_t kSvcdPayloadOffset = 18;

// Program-stream content scan.
constexpr int32_t kContentQueueCapacity = 512000;
constexpr int32_t kContentReadSize = 10240;
// The scan needs more than this many bytes at the cursor, and a whole packet
// plus this many bytes before it looks into the packet.
constexpr uint32_t kContentScanSlack = 20;

// Each phase reads at most this much of the file: a stream that has not
// decided by then (endless padding or stuffing, no video) is classified by
// what was seen.
constexpr uint64_t kPhaseReadBudget = uint64_t{8} << 20;

// Private stream 2 packets of DVDs (first payload byte = substream).
constexpr uint32_t kRdiPacketLength = 0x07D4;  // DVD-VR real-time data information
constexpr uint8_t kRdiSubstream = 0x50;
constexpr uint32_t kPciPacketLength = 0x03D4;  // DVD-Video presentation control information
constexpr uint8_t kPciSubstream = 0x00;

enum class SvcdVerdict { kUndecided, kSuperVideoCd, kOther };

// Looks at the first sequence header of the block's video packs: the picture
// sizes and rates of super video CDs (IEC 62107) decide for it, any other for
// a plain program stream.
SvcdVerdict svcdSequenceVerdict(const uint8_t* block) {
    for (uint32_t k = 0; k < kSvcdPacksPerBlock; ++k) {
        const uint8_t* pack = block + kSvcdPackSize * k;
        if (!isStartCode(pack + kSvcdVideoPesOffset, 0xE0)) {
            continue;
        }
        for (uint32_t j = kSvcdPayloadOffset; j + 4 <= kSvcdPackSize; ++j) {
            if (!isStartCode(pack + j, 0xB3)) {
                continue;
            }
            // The four bytes behind the start code may lie in the next pack,
            // but never behind the block.
            if (kSvcdPackSize * k + j + 8 > kSvcdBlockSize) {
                break;
            }
            const uint32_t v = loadBE32(pack + j + 4);
            const uint32_t width = v >> 20;
            const uint32_t height = (v >> 8) & 0xFFF;
            const uint32_t frameRateCode = v & 0xF;
            const bool svcdWidth = width == 480 || width == 704;
            if (svcdWidth &&
                ((frameRateCode == 4 && height == 480) || (frameRateCode == 3 && height == 576))) {
                return SvcdVerdict::kSuperVideoCd;
            }
            return SvcdVerdict::kOther;
        }
    }
    return SvcdVerdict::kUndecided;
}

// Phase 1: 2324-byte packs from the first pack on.  True for super video CD.
bool looksLikeSuperVideoCd(ByteSource& source, uint64_t packPosition, uint8_t* block) {
    source.seekTo(packPosition);
    for (uint64_t read = 0;; read += kSvcdBlockSize) {
        // Nothing but 2324-byte packs up to the end, or as far as the
        // phase reads.
        if (read >= kPhaseReadBudget) {
            return true;
        }
        const uint32_t got = source.read(block, kSvcdBlockSize);
        if (got == 0) {
            return true;
        }
        if (got < kSvcdBlockSize) {
            return false;
        }
        for (uint32_t k = 0; k < kSvcdPacksPerBlock; ++k) {
            if (!isStartCode(block + kSvcdPackSize * k, 0xBA)) {
                return false;
            }
        }
        switch (svcdSequenceVerdict(block)) {
            case SvcdVerdict::kSuperVideoCd:
                return true;
            case SvcdVerdict::kOther:
                return false;
            case SvcdVerdict::kUndecided:
                break;
        }
    }
}

struct ContentScan {
    ContainerType result = kContainerMpeg2Ps;
    bool mpeg4 = false;
    bool decided = false;
};

// Looks for MPEG-4 Part 2 start codes in the payload of a video PES of
// length 6 + pesLength at `packet`; the caller has 20 bytes past the packet
// end in the buffer.  True when the packet decides.
bool scanVideoPayload(const uint8_t* packet, uint32_t pesLength, ContentScan& scan) {
    const uint8_t* body = packet + 6;
    // The payload starts behind the 3-byte header prefix and
    // PES_header_data_length bytes.  Every byte read below lies before
    // body + pesLength + 5, inside the 20 bytes the caller has past the end.
    for (uint32_t i = packet[8] + 3u; i + 4 < pesLength; ++i) {
        const uint8_t* s = body + i;
        if (!hasStartCodePrefix(s)) {
            continue;
        }
        if (s[3] == 0xB6) {  // video object plane
            scan.mpeg4 = true;
            return true;
        }
        if (s[3] == 0xB0) {  // visual object sequence
            const uint8_t* next = s + 5;
            if (hasStartCodePrefix(next) && (next[3] == 0xB2 || next[3] <= 0x1F)) {
                scan.mpeg4 = true;
                return true;
            }
        } else if (s[3] == 0xB3) {
            // A 7-byte MPEG-4 group-of-VOP header is followed by a start code;
            // an MPEG-2 sequence header is not.
            if (hasStartCodePrefix(s + 7)) {
                scan.mpeg4 = true;
            }
            return true;
        }
    }
    return false;
}

// Scans the packets of data[0, available); returns the bytes done with.
uint32_t scanContent(const uint8_t* data, uint32_t available, ContentScan& scan) {
    uint32_t pos = 0;
    while (available - pos > kContentScanSlack) {
        const uint8_t* cursor = data + pos;
        const uint32_t code = loadBE32(cursor);
        if (code < 0x1BB || code > 0x1FF) {
            ++pos;
            continue;
        }
        const uint32_t pesLength = loadBE16(cursor + 4);
        if (available - pos < pesLength + kContentScanSlack) {
            break;  // wait for the rest of the packet
        }
        if (code >= 0x1E0 && code <= 0x1EF) {
            if (scanVideoPayload(cursor, pesLength, scan)) {
                scan.decided = true;
                return pos;
            }
        } else if (code == 0x1BF) {
            if (pesLength == kRdiPacketLength && cursor[6] == kRdiSubstream) {
                scan.result = kContainerDvdRecording;
            } else if (pesLength == kPciPacketLength && cursor[6] == kPciSubstream) {
                scan.result = kContainerDvdVideo;
            }
        }
        pos += pesLength + 6;
    }
    return pos;
}

// Phase 2: the packets of the stream from the start of the file until a
// video packet decides, at most kPhaseReadBudget bytes of them.
ContainerType classifyProgramStreamContent(ByteSource& source) {
    ByteQueue queue;
    // Only the bytes read are scanned: the queue need not be cleared.
    if (!queue.allocateUncleared(kContentQueueCapacity, kContentReadSize)) {
        return kContainerMpeg2Ps;
    }
    ContentScan scan;
    source.seekTo(0);
    for (uint64_t read = 0; read < kPhaseReadBudget;) {
        // commit() accepts fewer bytes than are writable.
        const int32_t want = std::min(kContentReadSize, queue.writable() - 1);
        if (want <= 0) {
            break;
        }
        const uint32_t got = source.read(queue.writePointer(), static_cast<uint32_t>(want));
        if (got <= 4 || !queue.commit(static_cast<int32_t>(got))) {
            break;
        }
        read += got;
        int32_t available = 0;
        const uint8_t* data = queue.readPointer(available);
        const uint32_t done = scanContent(data, static_cast<uint32_t>(available), scan);
        if (scan.decided) {
            break;
        }
        queue.consume(static_cast<int32_t>(done));
    }
    return scan.mpeg4 ? kContainerMpeg4Ps : scan.result;
}

}  // namespace

ContainerType classifyMpeg1ProgramStream(ByteSource& source, uint64_t packPosition) {
    uint8_t pack[kMpeg1ProbeLength] = {};
    source.seekTo(packPosition);
    const uint32_t got = source.read(pack, sizeof pack);
    if (got < kMpeg1PackHeaderLength) {
        return kContainerMpeg1Ps;
    }
    const uint32_t muxField = (static_cast<uint32_t>(pack[9]) << 16) | (pack[10] << 8) | pack[11];
    if (isStartCode(pack, 0xBA) && pack[4] == 0x21 && pack[5] == 0x00 &&
        muxField <= kVideoCdMuxRateField) {
        return kContainerVideoCd;
    }
    return kContainerMpeg1Ps;
}

ContainerType classifyMpeg2ProgramStream(ByteSource& source, uint64_t packPosition) {
    {
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kSvcdBlockSize]);
        if (block == nullptr) {
            return kContainerMpeg2Ps;
        }
        if (looksLikeSuperVideoCd(source, packPosition, block.get())) {
            return kContainerSuperVideoCd;
        }
    }
    return classifyProgramStreamContent(source);
}

}  // namespace mediainspect
