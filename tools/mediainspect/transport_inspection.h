// Transport streams in the tool: the programs (or the 130-byte transport's
// channels) a file lists, the re-open with the chosen video and audio
// stream, and the re-open of a program stream at a chosen file position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mediainspect/media_inspector.h"

namespace mediainspect::tool {

struct FileReport;

// What the command line chose; unset values take the first program and its
// first video and audio stream, from the start of the file.
struct SelectionOptions {
    std::optional<int32_t> program;  // PMT PID
    std::optional<int32_t> videoPid;
    std::optional<int32_t> audioPid;
    uint64_t offset = 0;  // bytes
};

struct TransportProgram {
    int32_t pmtPid = 0;
    std::vector<int32_t> video;
    std::vector<int32_t> audio;
};

struct TransportReport {
    // 130-byte transport: one entry with the channels, and pmtPid 0.
    bool channels = false;
    std::vector<TransportProgram> programs;
    // The selection given to OpenTransportSelection (0: none of that kind)
    // and its result.
    int32_t program = 0;
    int32_t videoPid = 0;
    int32_t audioPid = 0;
    uint64_t offset = 0;
    // Whether OpenTransportSelection ran (a stream was chosen), and its result.
    bool reopened = false;
    HRESULT result = S_OK;
    // stream_type of the selected audio PID in its PMT; 0 when unknown.
    int32_t audioStreamType = 0;
};

// After Open: for a transport stream (8) or a 130-byte transport (13) lists
// the programs or channels and re-opens the file with the chosen streams;
// for a program stream (1-7) with a non-zero offset re-opens it there.  The
// inspector's summaries are then those of the re-open.  False and a message
// when the choice names a program the file does not list.
bool reopenForReport(IMediaInspector& inspector, IMediaProperties& properties,
                     const SelectionOptions& options, FileReport& report, std::string& error);

// ffprobe's codec_name of the report's audio stream: as audioCodecName, but
// AAC in LATM frames (stream_type 0x11) is aac_latm.
std::string reportedAudioCodec(const FileReport& report);

// JSON keys programs [{pmtPid, video, audio}] (or channels {video, audio})
// and, when a stream was chosen, selection {program, videoPid, audioPid,
// offset, result}; nothing when the file is no transport stream.
void addTransportJson(const FileReport& report, nlohmann::ordered_json& j);
// Readable lines for the same.
std::string transportText(const FileReport& report);

}  // namespace mediainspect::tool
