#include "inspector/field_order_finders.h"

#include "codecs/mpeg_video_headers.h"
#include "common/start_code.h"
#include "mpeg/byte_queue.h"
#include "mpeg/ps_packet.h"
#include "source/byte_source.h"

namespace mediainspect {

namespace {

constexpr int32_t kBlockBytes = 4096;
constexpr int32_t kQueueBytes = 20480;
constexpr int kMaxBlocks = 1001;
// Picture start codes are looked for up to this many bytes before the end of
// the data at hand, so that the picture header and the picture coding
// extension behind it are there too; the last bytes wait for the next block.
constexpr int32_t kScanTail = 32;
constexpr uint32_t kExtensionStartCode = 0x000001B5;

bool isPictureStartCode(const uint8_t* p) {
    return isStartCode(p, 0x00);
}

}  // namespace

int32_t findMpeg2FieldOrder(ByteSource& source) {
    ByteQueue queue;
    // Reserve one block: once the fill position comes within a block of the
    // end, the unscanned tail moves to the front.
    if (!queue.allocate(kQueueBytes, kBlockBytes)) {
        return 0;
    }
    if (source.seekTo(0) != 0) {
        return 0;
    }
    int32_t fieldOrder = 0;
    for (int block = 0; block < kMaxBlocks; ++block) {
        uint8_t* write = queue.writePointer();
        if (write == nullptr || queue.writable() <= kBlockBytes) {
            break;
        }
        const uint32_t read = source.read(write, kBlockBytes);
        if (read == 0 || !queue.commit(static_cast<int32_t>(read))) {
            break;
        }
        int32_t available = 0;
        const uint8_t* data = queue.readPointer(available);
        if (data == nullptr || available < kScanTail) {
            continue;
        }
        const auto size = static_cast<uint32_t>(available);
        bool paired = false;
        // Positions 0 .. size - kScanTail.
        for (uint32_t p = 0; p + kScanTail <= size; ++p) {
            if (!isPictureStartCode(data + p)) {
                continue;
            }
            const uint8_t* extension = data + p + 4;
            uint32_t left = size - p - 4;
            if (!findMaskedWord(extension, left, kExtensionStartCode, 0xFFFFFFFF)) {
                continue;
            }
            int32_t order = 0;
            if (parsePictureCodingExtension(extension, left, &order, nullptr)) {
                paired = true;
                if (order == 1 || order == 2) {
                    fieldOrder = order;
                }
            }
        }
        if (paired) {
            break;
        }
        queue.consume(available - kScanTail + 1);
    }
    return fieldOrder;
}

}  // namespace mediainspect
