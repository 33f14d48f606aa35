// The stream parser of MP4 and QuickTime files (container type 9).
//
// Enumeration loads the file's box tree, picks one video and one audio
// track (the last track of each handler type), describes each with a
// StreamDescription and reads the file facts of camera files: the "wzkq"
// user type, the camera identification text of the user data, the
// creation time and the thumbnail picture.  The facts are read back with
// the accessors after enumeration.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "mediainspect/records.h"
#include "mp4/box.h"
#include "source/stream_parser.h"

namespace mediainspect {

// The tracks a file is described by: the last "trak" of handler type
// "vide" and the last of handler type "soun" among the "moov" children.
// The field-order finders use the same choice, so that they read the track
// the video description was taken from.
struct Mp4TrackChoice {
    const Box* videoTrak = nullptr;
    const Box* audioTrak = nullptr;
    bool hasVideo = false;
    bool hasAudio = false;
};

struct AvcSampleEntry;
struct Mp4AudioSampleEntry;

// The "moov" box of a tree (null when there is none).
const Box* findMovieBox(const Box* tree);
Mp4TrackChoice chooseMp4Tracks(const Box* tree);
// The handler type of a "trak" ("vide", "soun", ...), 0 without one.
uint32_t handlerTypeOf(const Box* trak);
// The first sample entry of a "trak" (its "stsd" in "mdia"/"minf"/"stbl").
const Box* firstSampleEntry(const Box* trak);
// The first sequence (or picture) parameter set NAL unit of an "avc1"
// entry's configuration; empty when there is none.
std::span<const uint8_t> firstParameterSet(const AvcSampleEntry& entry, bool sequence);
// The MPEG-4 audio object type of an "mp4a" entry: 1, 2, 3 for the MPEG-2
// AAC profiles (object type indications 0x66-0x68); for MPEG-4 audio
// (0x40) 5 when spectral band replication is signalled, else the object
// type of the configuration (2 without one); 0 otherwise.
uint32_t aacObjectType(const Mp4AudioSampleEntry& entry);

// The first box of `type` in file order (a box before its children, its
// children before its next sibling) in the list that starts at `first`
// and below it.  Boxes nested deeper than the tree's own depth limit are
// not visited.  Null when none.
const Box* findFirstInFileOrder(const Box* first, uint32_t type);

// Seconds since 1904-01-01 00:00:00 (the MP4 time base) as a Gregorian
// calendar date; day of week and milliseconds are 0.  Years beyond 65535
// keep their low 16 bits.
MediaDateTime mediaDateTimeFromMp4Seconds(uint64_t seconds);

class Mp4StreamParser final : public StreamParser {
public:
    Mp4StreamParser() = default;
    ~Mp4StreamParser() override = default;
    Mp4StreamParser(const Mp4StreamParser&) = delete;
    Mp4StreamParser& operator=(const Mp4StreamParser&) = delete;

    // Loads the tree of the file behind `source` (read from position 0),
    // links an audio and then a video description at the head of the list
    // (so video comes first in discovery order) and reads the file facts.
    // 1 when the tree loaded and has a "moov" with a "trak", else 0.
    int32_t enumerateStreams(ByteSource& source, StreamList* list, int32_t reserved) override;

    // When set before enumeration, the loaded tree is kept after it for
    // takeBoxTree() instead of being freed.
    void setKeepBoxTree(bool keep) { keepBoxTree_ = keep; }
    // kPropertyExtendedDetection of the host: HEVC video tracks ("hvc1",
    // "hev1") and "ac-3" / "ec-3" audio tracks (AC-3 and E-AC-3) are then
    // described.  Off by default.
    void setExtendedDetection(bool on) { extendedDetection_ = on; }
    BoxTree takeBoxTree() { return std::move(tree_); }

    // Valid after enumeration.
    [[nodiscard]] uint8_t wzkqFlag() const { return wzkqFlag_; }
    [[nodiscard]] uint8_t identifiedFlag() const { return identifiedFlag_; }
    [[nodiscard]] uint8_t movieFirstFlag() const { return movieFirstFlag_; }
    void mediaPresence(uint8_t& hasVideo, uint8_t& hasAudio) const {
        hasVideo = hasVideo_;
        hasAudio = hasAudio_;
    }
    // The creation time as a date; set only for identified files.
    [[nodiscard]] MediaDateTime creationDate() const {
        return mediaDateTimeFromMp4Seconds(creationTime_);
    }
    [[nodiscard]] uint64_t creationTime() const { return creationTime_; }
    [[nodiscard]] int32_t thumbnailLength() const { return thumbnailLength_; }
    // Null when there is no thumbnail (or its copy could not be made).
    [[nodiscard]] const uint8_t* thumbnail() const { return thumbnail_.get(); }

private:
    void readCameraFacts(const Box* tree);
    void setThumbnail(const uint8_t* bytes, int32_t length);

    BoxTree tree_;
    bool keepBoxTree_ = false;
    bool extendedDetection_ = false;
    int32_t thumbnailLength_ = 0;
    std::unique_ptr<uint8_t[]> thumbnail_;
    uint8_t wzkqFlag_ = 0;
    uint8_t identifiedFlag_ = 0;
    uint64_t creationTime_ = 0;
    uint8_t movieFirstFlag_ = 0;
    uint8_t hasVideo_ = 0;
    uint8_t hasAudio_ = 0;
};

}  // namespace mediainspect
