// Loading the top-level box list of a whole file: every box whose payload
// the parser reads is read into one reused buffer and parsed; media data,
// free space and boxes of unknown types are skipped by seeking, so only
// metadata is ever read.  A file of more boxes than one tree may hold
// (kMaxTreeBoxes) or with more box bytes than it reads into memory
// (kMaxLoadedBytes) gives no tree.
#include <cstring>
#include <memory>
#include <new>

#include "common/byte_reader.h"
#include "mp4/box.h"
#include "mp4/box_parsing.h"
#include "source/byte_source.h"
#include "source/file_source.h"

namespace mediainspect {

namespace {

constexpr size_t kInitialBufferBytes = size_t{1} << 20;
// The most bytes of boxes read into memory for one tree (a movie box of
// about a million samples' tables): they and the tables parsed from them
// must fit the component's memory bound.  A file with more gives no tree.
constexpr uint64_t kMaxLoadedBytes = uint64_t{16} << 20;

// Reads exactly `count` bytes; false on a short read.
bool readExactly(ByteSource& source, uint8_t* buffer, size_t count) {
    while (count != 0) {
        const auto chunk = static_cast<uint32_t>(count < 0x40000000 ? count : 0x40000000);
        const uint32_t read = source.read(buffer, chunk);
        if (read == 0) {
            return false;
        }
        buffer += read;
        count -= read;
    }
    return true;
}

// The read buffer: 1 MiB, grown to a larger box when one arrives.
class LoadBuffer {
public:
    // At least `bytes` bytes, the first `keep` of them kept.
    bool allocate(size_t bytes, size_t keep = 0) {
        if (bytes <= capacity_) {
            return true;
        }
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[bytes]);
        if (!grown) {
            return false;
        }
        if (keep != 0 && bytes_) {
            std::memcpy(grown.get(), bytes_.get(), keep < capacity_ ? keep : capacity_);
        }
        bytes_ = std::move(grown);
        capacity_ = bytes;
        return true;
    }
    [[nodiscard]] uint8_t* data() const { return bytes_.get(); }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0;
};

// The node of a box whose payload is not parsed (media data, free space),
// from its header alone: the stored size stays as it is (for a stored 0,
// the bytes to the end of the file, cut to 32 bits), so consumers can add
// up the media-data sizes.
Box* headerOnlyNode(std::span<const uint8_t> header, uint64_t boxBytes) {
    if (!takeBoxAllowance()) {
        return nullptr;
    }
    auto* node = new (std::nothrow) Box;
    if (node == nullptr) {
        return nullptr;
    }
    if (readBoxHeader(*node, header) == 0) {
        delete node;
        return nullptr;
    }
    if (loadBE32(header.data()) == 0) {
        node->boxSize = static_cast<uint32_t>(boxBytes);
    }
    return node;
}

}  // namespace

BoxTree loadBoxTree(ByteSource& source) {
    uint64_t remaining = source.size();
    uint64_t position = 0;
    if (source.seekTo(0) != 0) {
        return nullptr;
    }
    LoadBuffer buffer;
    if (!buffer.allocate(kInitialBufferBytes)) {
        return nullptr;
    }
    const BoxCountScope boxCount;
    BoxTree tree;
    Box* last = nullptr;
    bool sawMediaData = false;
    bool sawMovie = false;
    bool complete = true;
    uint64_t loaded = 0;
    while (remaining > 7) {
        uint8_t* bytes = buffer.data();
        if (!readExactly(source, bytes, 8)) {
            complete = false;
            break;
        }
        const uint32_t storedSize = loadBE32(bytes);
        const uint32_t type = loadBE32(bytes + 4);
        const bool isMediaData = type == fourCc("mdat");
        sawMediaData = sawMediaData || isMediaData;
        sawMovie = sawMovie || type == fourCc("moov");
        size_t headerBytes = 8;
        uint64_t size = storedSize;
        if (storedSize == 1) {
            if (remaining < 16 || !readExactly(source, bytes + 8, 8)) {
                complete = false;
                break;
            }
            size = (static_cast<uint64_t>(loadBE32(bytes + 8)) << 32) | loadBE32(bytes + 12);
            headerBytes = 16;
        } else if (storedSize == 0) {
            size = remaining;
        }
        if (size < headerBytes || size > remaining) {
            complete = false;
            break;
        }
        Box* node = nullptr;
        if (!boxPayloadIsParsed(type)) {
            if (source.seekTo(position + size) != 0) {
                complete = false;
                break;
            }
            node = headerOnlyNode({bytes, headerBytes}, size);
        } else {
            loaded += size;
            if (loaded > kMaxLoadedBytes ||
                !buffer.allocate(static_cast<size_t>(size), headerBytes)) {
                complete = false;
                break;
            }
            bytes = buffer.data();
            if (!readExactly(source, bytes + headerBytes,
                             static_cast<size_t>(size) - headerBytes)) {
                complete = false;
                break;
            }
            node = parseBox({bytes, static_cast<size_t>(size)});
        }
        if (node == nullptr && !takeBoxAllowance()) {
            // More boxes than a tree may hold.
            complete = false;
            break;
        }
        if (node != nullptr) {
            if (last == nullptr) {
                tree.reset(node);
            } else {
                last->nextSibling = node;
            }
            last = node;
        }
        remaining -= size;
        position += size;
    }
    if (!complete || remaining != 0 || !sawMediaData || !sawMovie) {
        return nullptr;
    }
    return tree;
}

BoxTree loadBoxTreeFromFile(const PathChar* path) {
    if (path == nullptr) {
        return nullptr;
    }
    FileSource source(path);
    if (!source.isOpen()) {
        return nullptr;
    }
    return loadBoxTree(source);
}

}  // namespace mediainspect
