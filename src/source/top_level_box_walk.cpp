#include "source/top_level_box_walk.h"

#include "common/byte_reader.h"
#include "source/byte_source.h"

namespace mediainspect {

namespace {

constexpr uint32_t kMovieBox = 0x6D6F6F76;      // "moov"
constexpr uint32_t kMediaDataBox = 0x6D646174;  // "mdat"
constexpr uint32_t kHeaderLength = 8;
constexpr uint32_t kLargeHeaderLength = 16;

}  // namespace

ContainerType walkTopLevelBoxes(ByteSource& source) {
    bool movieSeen = false;
    bool mediaDataSeen = false;
    uint64_t position = 0;
    for (uint32_t boxes = 0; boxes < kMaxTopLevelBoxes; ++boxes) {
        uint8_t header[kLargeHeaderLength] = {};
        source.seekTo(position);
        const uint32_t got = source.read(header, sizeof header);
        if (got < kHeaderLength) {
            break;  // the end of the file, or a header cut short by it
        }
        ByteReader reader(header, got);
        uint64_t size = reader.u32();
        const uint32_t type = reader.u32();
        uint64_t headerLength = kHeaderLength;
        if (size == 1) {
            size = reader.u64();  // largesize
            headerLength = kLargeHeaderLength;
            if (!reader.ok()) {
                break;
            }
        }
        if (type == kMovieBox) {
            movieSeen = true;
        } else if (type == kMediaDataBox) {
            mediaDataSeen = true;
        }
        if (movieSeen && mediaDataSeen) {
            break;
        }
        // Size 0: the box runs to the end of the file.  A size below its own
        // header could never move the walk on.
        if (size == 0 || size < headerLength || position + size < position) {
            break;
        }
        position += size;
    }
    return movieSeen && mediaDataSeen ? kContainerMovieAndMediaData : kContainerUnknown;
}

}  // namespace mediainspect
