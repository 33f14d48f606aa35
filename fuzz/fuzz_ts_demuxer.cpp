// The transport-stream analyser over arbitrary bytes: a run for the tables
// only (no selection, no list) with the program queries, a run with the
// first program's first video and audio stream selected, and a run with
// PIDs and stream types taken from the input; each selected run is followed
// by key-frame searches and the time summary, whose fields must be 100-ns
// times or -1.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "source/stream_parser.h"
#include "support/memory_source.h"
#include "ts/program_tables.h"
#include "ts/ts_demuxer.h"

using namespace mediainspect;

namespace {

void checkSummary(const TsDemuxer& demuxer) {
    TimingSummary summary{};
    summary.startTime = -1;
    fuzz::require(demuxer.timeSummary(&summary) == &summary);
    for (const int64_t time : {summary.startTime, summary.firstVideoTime, summary.firstAudioTime,
                               summary.videoEnd, summary.audioEnd}) {
        fuzz::require(time >= -1);
    }
    // The start is the earlier first time, and every end lies at or after
    // it on the unwrapped time line.
    if (summary.firstVideoTime >= 0 && summary.videoEnd >= 0) {
        fuzz::require(summary.videoEnd >= summary.startTime);
    }
    if (summary.firstAudioTime >= 0 && summary.audioEnd >= 0) {
        fuzz::require(summary.audioEnd >= summary.startTime);
    }
    fuzz::require(demuxer.timeSummary(nullptr) == nullptr);
}

void checkList(const StreamList& list, const TsSelection& selection) {
    fuzz::require(list.count() >= 0 && list.count() <= 2);
    for (int32_t i = 0; i < list.count(); ++i) {
        const StreamDescription* d = list.at(i);
        fuzz::require(d != nullptr);
        const int32_t pid = d->kind == kStreamVideo ? selection.videoPid : selection.audioPid;
        fuzz::require(static_cast<int32_t>(d->streamId) == pid);
    }
}

void selectedRun(const std::vector<uint8_t>& bytes, const TsSelection& selection, uint32_t position,
                 bool extended = false) {
    test::MemorySource source(bytes);
    StreamList list;
    TsDemuxer demuxer;
    demuxer.setExtendedDetection(extended);
    fuzz::require(demuxer.selectStreams(selection.videoPid, selection.videoStreamType,
                                        selection.audioPid, selection.audioStreamType));
    const int32_t result = demuxer.enumerateStreams(source, &list, 0);
    fuzz::require(result == 0 || result == 1);
    checkList(list, selection);
    checkSummary(demuxer);
    int64_t time = -1;
    demuxer.keyFrameTime(&source, 0, 0, time);
    demuxer.keyFrameTime(&source, position, 0, time);
    if (extended) {
        std::vector<uint8_t> head(4096);
        source.seekTo(0);
        fuzz::require(demuxer.videoHead(&source, head.data(), 4096) <= 4096);
    }
    uint8_t flag = 2;
    demuxer.registrationSeen(&flag);
    fuzz::require(flag == 0 || flag == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    TsSelection fromTables{0, 0, 0, 0};
    {
        test::MemorySource source(bytes);
        TsDemuxer demuxer;
        const int32_t result = demuxer.enumerateStreams(source, nullptr, 0);
        fuzz::require(result == 0 || result == 1);
        int32_t count = -1;
        int32_t pmtPids[kTsMaxPrograms] = {};
        if (demuxer.listPrograms(count, pmtPids)) {
            fuzz::require(count >= 1 && count <= kTsMaxPrograms);
            for (int32_t p = 0; p <= count; ++p) {
                const int32_t program = p == count ? 0 : pmtPids[p];
                int32_t videoCount = -1;
                int32_t audioCount = -1;
                int32_t videoPids[kTsMaxProgramStreams] = {};
                int32_t audioPids[kTsMaxProgramStreams] = {};
                fuzz::require(demuxer.listProgramStreams(program, &videoCount, videoPids,
                                                         &audioCount, audioPids));
                fuzz::require(videoCount >= -1 && videoCount <= kTsMaxProgramStreams);
                fuzz::require(audioCount >= -1 && audioCount <= kTsMaxProgramStreams);
                if (p == 0 && videoCount > 0) {
                    fromTables.videoPid = videoPids[0];
                }
                if (p == 0 && audioCount > 0) {
                    fromTables.audioPid = audioPids[0];
                }
            }
        }
        checkSummary(demuxer);
        int64_t time = -1;
        fuzz::require(!demuxer.keyFrameTime(&source, 0, 0, time));
    }
    const uint32_t position = size > 0 ? static_cast<uint32_t>(data[size - 1]) * 997 : 0;
    if (fromTables.videoPid > 0 || fromTables.audioPid > 0) {
        selectedRun(bytes, fromTables, position);
    }
    {
        // With the extended detection HEVC (0x24) is a video stream too.
        test::MemorySource source(bytes);
        TsDemuxer demuxer;
        demuxer.setExtendedDetection(true);
        demuxer.enumerateStreams(source, nullptr, 0);
        int32_t videoCount = 0;
        int32_t audioCount = 0;
        int32_t videoPids[kTsMaxProgramStreams] = {};
        int32_t audioPids[kTsMaxProgramStreams] = {};
        if (demuxer.listProgramStreams(0, &videoCount, videoPids, &audioCount, audioPids) &&
            videoCount > 0) {
            const TsSelection extended{videoPids[0], audioCount > 0 ? audioPids[0] : 0, 0, 0};
            selectedRun(bytes, extended, position, true);
        }
    }
    if (size >= 6) {
        // PIDs and stream types from the first bytes: selections of streams
        // no PMT lists, of odd types, or of PID 0.
        const TsSelection fromInput{
            static_cast<int32_t>(((data[0] << 8) | data[1]) & 0x1FFF),
            static_cast<int32_t>(((data[3] << 8) | data[4]) & 0x1FFF),
            static_cast<int32_t>(data[2]),
            static_cast<int32_t>(data[5]),
        };
        selectedRun(bytes, fromInput, position);
    }
    return 0;
}
