// Box headers, parsing of boxes and box lists with the dispatch by type,
// search and release of box trees.
#include <algorithm>
#include <cstring>
#include <new>

#include "common/byte_reader.h"
#include "mp4/box.h"
#include "mp4/box_parsing.h"
#include "mp4/fragment_boxes.h"
#include "mp4/movie_boxes.h"
#include "mp4/sample_entries.h"
#include "mp4/sample_table_boxes.h"
#include "mp4/user_data_items.h"

namespace mediainspect {

namespace {

// The user type that marks a profile box, which carries a version/flags
// word and an entry count before its children.
constexpr std::array<uint8_t, 4> kProfileUserType{'P', 'R', 'O', 'F'};

enum class Reader {
    container,
    movie,
    sampleEntry,
    userData,
    sampleTable,
    fragment,
    mediaData,
    headerOnly,
};

thread_local size_t tBoxAllowance = kMaxTreeBoxes;
thread_local unsigned tBoxCountScopes = 0;

Reader readerFor(uint32_t type) {
    switch (type) {
        case fourCc("moov"):
        case fourCc("trak"):
        case fourCc("mdia"):
        case fourCc("minf"):
        case fourCc("dinf"):
        case fourCc("stbl"):
        case fourCc("udta"):
        case fourCc("mvex"):
        case fourCc("moof"):
        case fourCc("traf"):
        case fourCc("mfra"):
        case fourCc("uuid"):
            return Reader::container;
        case fourCc("ftyp"):
        case fourCc("mvhd"):
        case fourCc("tkhd"):
        case fourCc("mdhd"):
        case fourCc("hdlr"):
        case fourCc("vmhd"):
        case fourCc("smhd"):
        case fourCc("dref"):
        case fourCc("url "):
        case fourCc("urn "):
        case fourCc("stsd"):
            return Reader::movie;
        case fourCc("avc1"):
        case fourCc("hvc1"):
        case fourCc("hev1"):
        case fourCc("mp4v"):
        case fourCc("s263"):
        case fourCc("cvid"):
        case fourCc("jpeg"):
        case fourCc("mp4a"):
        case fourCc("samr"):
        case fourCc("sawb"):
        case fourCc("twos"):
        case fourCc("sowt"):
        case fourCc("raw "):
        case fourCc(".mp3"):
        case fourCc("damr"):
        case fourCc("ac-3"):
        case fourCc("ec-3"):
            return Reader::sampleEntry;
        case fourCc("INFO"):
        case fourCc("OLYM"):
        case fourCc("TAGS"):
        case fourCc("thmb"):
        case kCameraInfoType:
        case kCameraFormatType:
            return Reader::userData;
        case fourCc("stts"):
        case fourCc("ctts"):
        case fourCc("stsz"):
        case fourCc("stz2"):
        case fourCc("stsc"):
        case fourCc("stco"):
        case fourCc("co64"):
        case fourCc("stss"):
            return Reader::sampleTable;
        case fourCc("mehd"):
        case fourCc("trex"):
        case fourCc("mfhd"):
        case fourCc("tfhd"):
        case fourCc("trun"):
        case fourCc("tfra"):
        case fourCc("mfro"):
            return Reader::fragment;
        case fourCc("mdat"):
            return Reader::mediaData;
        default:
            return Reader::headerOnly;
    }
}

Box* readMovieBox(uint32_t type, std::span<const uint8_t> box, unsigned depth) {
    switch (type) {
        case fourCc("ftyp"):
            return readFileTypeBox(box);
        case fourCc("mvhd"):
            return readMovieHeaderBox(box);
        case fourCc("tkhd"):
            return readTrackHeaderBox(box);
        case fourCc("mdhd"):
            return readMediaHeaderBox(box);
        case fourCc("hdlr"):
            return readHandlerBox(box);
        case fourCc("vmhd"):
            return readVideoMediaHeaderBox(box);
        case fourCc("smhd"):
            return readSoundMediaHeaderBox(box);
        case fourCc("dref"):
            return readDataReferenceBox(box);
        case fourCc("url "):
            return readDataEntryUrlBox(box);
        case fourCc("urn "):
            return readDataEntryUrnBox(box);
        default:
            return readSampleDescriptionBox(box, depth);
    }
}

Box* readSampleEntry(uint32_t type, std::span<const uint8_t> box) {
    switch (type) {
        case fourCc("avc1"):
            return readAvcSampleEntry(box);
        case fourCc("hvc1"):
        case fourCc("hev1"):
            return readHevcSampleEntry(box);
        case fourCc("mp4v"):
            return readMp4VisualSampleEntry(box);
        case fourCc("s263"):
            return readH263SampleEntry(box);
        case fourCc("cvid"):
        case fourCc("jpeg"):
            return readVisualSampleEntry(box);
        case fourCc("mp4a"):
            return readMp4AudioSampleEntry(box);
        case fourCc("samr"):
        case fourCc("sawb"):
            return readAmrSampleEntry(box);
        case fourCc("damr"):
            return readAmrSpecificBox(box);
        case fourCc("ac-3"):
            return readAc3SampleEntry(box);
        case fourCc("ec-3"):
            return readEac3SampleEntry(box);
        default:
            return readAudioSampleEntry(box);
    }
}

Box* readUserDataItem(uint32_t type, std::span<const uint8_t> box) {
    switch (type) {
        case fourCc("INFO"):
            return readInfoItem(box);
        case fourCc("OLYM"):
            return readOlympusItem(box);
        case fourCc("TAGS"):
            return readTagsItem(box);
        case fourCc("thmb"):
            return readThumbnailItem(box);
        case kCameraInfoType:
            return readCameraInfoItem(box);
        default:
            return readCameraFormatItem(box);
    }
}

Box* readContainerBox(std::span<const uint8_t> box, unsigned depth) {
    auto* node = new (std::nothrow) Box;
    if (node == nullptr) {
        return nullptr;
    }
    const size_t header = readBoxHeader(*node, box);
    if (header == 0) {
        delete node;
        return nullptr;
    }
    if (depth + 1 < kMaxBoxDepth) {
        parseBoxListAtDepth(box.subspan(header), &node->firstChild, depth + 1);
    }
    return node;
}

// A growable array of box pointers whose allocation never throws.
class BoxStack {
public:
    BoxStack() = default;
    BoxStack(const BoxStack&) = delete;
    BoxStack& operator=(const BoxStack&) = delete;
    ~BoxStack() { delete[] items_; }

    bool push(const Box* box) {
        if (count_ == capacity_) {
            const size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
            auto* items = new (std::nothrow) const Box*[capacity];
            if (items == nullptr) {
                return false;
            }
            std::copy(items_, items_ + count_, items);
            delete[] items_;
            items_ = items;
            capacity_ = capacity;
        }
        items_[count_++] = box;
        return true;
    }
    [[nodiscard]] bool empty() const { return count_ == 0; }
    const Box* pop() { return items_[--count_]; }

private:
    const Box** items_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

}  // namespace

BoxCountScope::BoxCountScope() {
    if (tBoxCountScopes++ == 0) {
        tBoxAllowance = kMaxTreeBoxes;
    }
}

BoxCountScope::~BoxCountScope() {
    --tBoxCountScopes;
}

bool takeBoxAllowance() {
    if (tBoxAllowance == 0) {
        return false;
    }
    --tBoxAllowance;
    return true;
}

bool boxPayloadIsParsed(uint32_t type) {
    const Reader reader = readerFor(type);
    return reader != Reader::mediaData && reader != Reader::headerOnly;
}

size_t readBoxHeader(Box& box, std::span<const uint8_t> bytes) {
    if (bytes.size() < 8) {
        return 0;
    }
    ByteReader reader(bytes);
    box.boxSize = reader.u32();
    box.boxType = reader.u32();
    box.nextSibling = nullptr;
    box.firstChild = nullptr;
    size_t header = 8;
    if (box.boxSize == 1) {
        header = 16;
        if (bytes.size() >= 16) {
            box.largeSize = reader.u64();
        }
    }
    if (box.boxSize == 0) {
        box.boxSize = static_cast<uint32_t>(bytes.size());
    }
    if (box.boxType == fourCc("uuid")) {
        if (header + 16 <= bytes.size()) {
            std::memcpy(box.extendedType.data(), bytes.data() + header, 16);
        }
        header += 16;
        if (std::memcmp(box.extendedType.data(), kProfileUserType.data(), 4) == 0) {
            header += 8;
        }
    }
    return header <= bytes.size() ? header : 0;
}

size_t readFullBoxHeader(Box& box, std::span<const uint8_t> bytes) {
    const size_t header = readBoxHeader(box, bytes);
    if (header == 0 || bytes.size() - header < 4) {
        return header;
    }
    box.flags = loadBE32(bytes.data() + header);
    box.version = static_cast<uint8_t>(box.flags >> 24);
    return header + 4;
}

Box* readHeaderOnlyBox(std::span<const uint8_t> box) {
    auto* node = new (std::nothrow) Box;
    if (node == nullptr) {
        return nullptr;
    }
    if (readBoxHeader(*node, box) == 0) {
        delete node;
        return nullptr;
    }
    return node;
}

Box* parseBoxAtDepth(std::span<const uint8_t> bytes, unsigned depth) {
    if (bytes.size() < 8 || !takeBoxAllowance()) {
        return nullptr;
    }
    const uint32_t size = loadBE32(bytes.data());
    const uint32_t type = loadBE32(bytes.data() + 4);
    size_t available = bytes.size();
    if (size == 1) {
        if (bytes.size() < 16) {
            return nullptr;
        }
        const uint64_t largeSize =
            (static_cast<uint64_t>(loadBE32(bytes.data() + 8)) << 32) | loadBE32(bytes.data() + 12);
        if (largeSize < 16 || largeSize > available) {
            return nullptr;
        }
        available = static_cast<size_t>(largeSize);
    } else if (size != 0) {
        if (size < 8 || size > available) {
            return nullptr;
        }
        available = size;
    }
    const std::span<const uint8_t> box = bytes.first(available);
    switch (readerFor(type)) {
        case Reader::container:
            return readContainerBox(box, depth);
        case Reader::movie:
            return readMovieBox(type, box, depth);
        case Reader::sampleEntry:
            return readSampleEntry(type, box);
        case Reader::userData:
            return readUserDataItem(type, box);
        case Reader::sampleTable:
            return readSampleTableBox(type, box);
        case Reader::fragment:
            return readFragmentBox(type, box);
        case Reader::mediaData:
        case Reader::headerOnly:
            break;
    }
    return readHeaderOnlyBox(box);
}

void parseBoxListAtDepth(std::span<const uint8_t> bytes, Box** first, unsigned depth) {
    Box* head = nullptr;
    Box* last = nullptr;
    while (!bytes.empty()) {
        Box* box = parseBoxAtDepth(bytes, depth);
        if (box == nullptr) {
            break;
        }
        if (box->boxSize == 0) {
            // Only a stored 0 over a length that is a multiple of 2^32.
            freeBoxTree(box);
            break;
        }
        if (last == nullptr) {
            head = box;
        } else {
            last->nextSibling = box;
        }
        last = box;
        // A box with a 64-bit size is always the last one of its list.
        if (box->boxSize == 1 || box->boxSize > bytes.size()) {
            break;
        }
        bytes = bytes.subspan(box->boxSize);
    }
    if (first != nullptr) {
        *first = head;
    } else {
        freeBoxTree(head);
    }
}

Box* parseBox(std::span<const uint8_t> bytes) {
    const BoxCountScope scope;
    return parseBoxAtDepth(bytes, 0);
}

void parseBoxList(std::span<const uint8_t> bytes, Box** first) {
    const BoxCountScope scope;
    parseBoxListAtDepth(bytes, first, 0);
}

// The order is that of a search that visits a box, then searches the rest
// of its sibling list the same way, then its children: every box of a list
// first, then the subtrees of the list from its last box back to its first.
// The boxes of a list are stacked as they are visited, and the subtree of
// the one on top is searched next.
const Box* findBox(const Box* start, uint32_t type) {
    BoxStack pending;
    const Box* list = start;
    while (true) {
        for (const Box* box = list; box != nullptr; box = box->nextSibling) {
            if (box->boxType == type) {
                return box;
            }
            if (box->firstChild != nullptr && !pending.push(box)) {
                return nullptr;
            }
        }
        if (pending.empty()) {
            return nullptr;
        }
        list = pending.pop()->firstChild;
    }
}

// The tree seen as a binary tree (first child on the left, next sibling on
// the right) is released without recursion or extra memory: a node with a
// child is rotated so that its child takes its place, a node without one is
// freed and its sibling takes its place.
void freeBoxTree(Box* box) {
    while (box != nullptr) {
        if (box->firstChild != nullptr) {
            Box* child = box->firstChild;
            box->firstChild = child->nextSibling;
            child->nextSibling = box;
            box = child;
        } else {
            Box* next = box->nextSibling;
            delete box;
            box = next;
        }
    }
}

size_t readCString(std::span<const uint8_t> bytes, std::unique_ptr<char[]>* copy) {
    const void* nul = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
    if (nul == nullptr) {
        return 0;
    }
    const auto length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes.data()) + 1;
    if (copy != nullptr) {
        copy->reset(new (std::nothrow) char[length]);
        if (*copy) {
            std::memcpy(copy->get(), bytes.data(), length);
        }
    }
    return length;
}

}  // namespace mediainspect
