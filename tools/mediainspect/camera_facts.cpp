/*
 * Reads what a media component says about the file it opened last and turns it into JSON, a text
 * line or a saved picture. readCameraFacts collects the flags, date and thumbnail length into a
 * CameraFacts, which the two formatting functions render without asking the component again.
 * readThumbnail repeats the checks it needs, so it works without an earlier readCameraFacts, and
 * saveBytes writes out a byte vector such as the one it returns. Nothing is kept here between
 * calls; the answers depend on the state of the properties object.
 */
#include "camera_facts.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace mediainspect::tool {

namespace {

// A thumbnail larger than this is taken for a broken length.
constexpr int32_t kLargestThumbnail = 64 * 1024 * 1024;

bool readFlag(IMediaProperties& properties, MediaProperty id, bool& flag) {
    // No size goes along with the address, so the variable must be as wide as the value the
    // component writes.
    uint8_t value = 0;
    if (properties.GetProperty(id, &value) != S_OK) {
        return false;
    }
    flag = value != 0;
    return true;
}

// Only a pointer is passed, so the text ends at its first zero byte.
bool setText(IMediaProperties& properties, MediaProperty id, const std::string& text) {
    return properties.SetProperty(id, text.c_str()) == S_OK;
}

}  // namespace

std::optional<CameraFacts> readCameraFacts(IMediaProperties& properties) {
    CameraFacts facts;
    // The first refusal ends the chain, and the flags read so far are dropped with it.
    if (!readFlag(properties, kPropertyIdentified, facts.identified) ||
        !readFlag(properties, kPropertyWzkqFlag, facts.wzkq) ||
        !readFlag(properties, kPropertyMovieFirst, facts.movieFirst) ||
        !readFlag(properties, kPropertyHasVideo, facts.hasVideo) ||
        !readFlag(properties, kPropertyHasAudio, facts.hasAudio)) {
        return std::nullopt;
    }
    // The creation date and thumbnail belong to identified files only; the
    // component keeps an earlier file's thumbnail until another identified
    // file brings one, so it is not reported for other files.
    if (facts.identified) {
        MediaDateTime date{};
        // A refused or unusable date leaves creationDate empty but does not fail the whole read,
        // unlike a refused flag.
        if (properties.GetProperty(kPropertyCreationDate, &date) == S_OK) {
            facts.creationDate = isoDateTime(date);
        }
        int32_t length = 0;
        if (properties.GetProperty(kPropertyThumbnailLength, &length) == S_OK && length > 0) {
            facts.thumbnailBytes = length;
        }
    }
    return facts;
}

std::optional<std::vector<uint8_t>> readThumbnail(IMediaProperties& properties,
                                                  std::string& reason) {
    uint8_t identified = 0;
    // Tested before the length, because a positive length alone may belong to an earlier file's
    // thumbnail.
    if (properties.GetProperty(kPropertyIdentified, &identified) != S_OK || identified == 0) {
        reason = "not an identified camera file (see --camera-id), so no thumbnail";
        return std::nullopt;
    }
    int32_t length = 0;
    if (properties.GetProperty(kPropertyThumbnailLength, &length) != S_OK || length <= 0) {
        reason = "the camera file holds no thumbnail";
        return std::nullopt;
    }
    // This has to precede the allocation. A length of 67108864 still passes; 67108865 does not.
    if (length > kLargestThumbnail) {
        reason = "the thumbnail length " + std::to_string(length) + " is not plausible";
        return std::nullopt;
    }
    // The component gets no buffer size, so the vector must already hold the full length. The cast
    // cannot wrap, as the length is positive here.
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (properties.GetProperty(kPropertyThumbnail, bytes.data()) != S_OK) {
        reason = "the component refused the thumbnail";
        return std::nullopt;
    }
    return bytes;
}

bool saveBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason) {
    // A char8_t string makes the path read the name as UTF-8; a plain std::string would be taken
    // in the native narrow encoding on Windows.
    const std::filesystem::path target(std::u8string(path.begin(), path.end()));
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) {
        reason = "cannot create " + path;
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so an error such as a full disk may show only now; the stream is
    // therefore tested after it.
    out.close();
    if (!out) {
        reason = "cannot write " + path;
        return false;
    }
    return true;
}

bool setCameraIdentification(IMediaProperties& properties, const std::string& text) {
    return setText(properties, kPropertyCameraIdentification, text);
}

bool setTagsIdentification(IMediaProperties& properties, const std::string& text) {
    return setText(properties, kPropertyTagsIdentification, text);
}

std::optional<int32_t> readAacProfile(IMediaProperties& properties) {
    int32_t code = 0;
    if (properties.GetProperty(kPropertyAacProfile, &code) != S_OK) {
        return std::nullopt;
    }
    return code;
}

std::string aacProfileName(int32_t code) {
    switch (code) {
        case 0:
            return "LC";
        case 1:
            return "HE-AAC";
        default:
            return "other";
    }
}

std::optional<std::string> isoDateTime(const MediaDateTime& date) {
    // The time fields play no part here: a zero date counts as unset even with a time beside it.
    if (date.year == 0 && date.month == 0 && date.day == 0) {
        return std::nullopt;
    }
    // Second 60 is a leap second. The year limit keeps the year at four digits, on which the fixed
    // text length rests.
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || date.hour > 23 ||
        date.minute > 59 || date.second > 60 || date.year > 9999) {
        return std::nullopt;
    }
    // Room for six 16-bit values of five digits each, for the compiler's
    // truncation check; the range check above keeps the text at 19.
    char text[48];
    // For example, 7 March 2024 at 9:05:02 gives "2024-03-07T09:05:02".
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned{date.year},
                  unsigned{date.month}, unsigned{date.day}, unsigned{date.hour},
                  unsigned{date.minute}, unsigned{date.second});
    return std::string(text);
}

nlohmann::ordered_json cameraFactsToJson(const CameraFacts& facts) {
    // This JSON type keeps insertion order, so the order of the assignments is the order of the
    // output.
    nlohmann::ordered_json j;
    j["identified"] = facts.identified;
    j["wzkq"] = facts.wzkq;
    j["movieFirst"] = facts.movieFirst;
    j["hasVideo"] = facts.hasVideo;
    j["hasAudio"] = facts.hasAudio;
    j["creationDate"] = facts.creationDate ? nlohmann::ordered_json(*facts.creationDate)
                                           : nlohmann::ordered_json(nullptr);
    j["thumbnailBytes"] = facts.thumbnailBytes;
    return j;
}

// An identified file with the movie box first, a video track, no date and 5120 thumbnail bytes
// gives "identified camera file, movie first, video track, thumbnail 5120 bytes".
std::string cameraFactsToText(const CameraFacts& facts) {
    std::string text = facts.identified ? "identified camera file" : "not identified";
    if (facts.wzkq) {
        text += ", wzkq";
    }
    text += facts.movieFirst ? ", movie first" : ", media data first";
    if (facts.hasVideo && facts.hasAudio) {
        text += ", video and audio tracks";
    } else if (facts.hasVideo) {
        text += ", video track";
    } else if (facts.hasAudio) {
        text += ", audio track";
    } else {
        text += ", no video or audio track";
    }
    if (facts.creationDate) {
        text += ", created " + *facts.creationDate;
    }
    if (facts.thumbnailBytes > 0) {
        text += ", thumbnail " + std::to_string(facts.thumbnailBytes) + " bytes";
    }
    return text;
}

}  // namespace mediainspect::tool
