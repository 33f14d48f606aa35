// Inspecting files through the component's public interfaces, as a host
// does: DllGetClassObject, IClassFactory::CreateInstance, IMediaInspector
// and IMediaProperties.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera_facts.h"
#include "mediainspect/media_inspector.h"
#include "transport_inspection.h"

namespace mediainspect::tool {

struct CodecConfigLengths {
    int32_t sequenceBytes = 0;
    int32_t pictureBytes = 0;
};

// What the component said about one file.
struct FileReport {
    std::string file;  // as given on the command line
    int32_t containerType = 0;
    std::optional<VideoSummary> video;
    std::optional<AudioSummary> audio;
    std::optional<MpegAudioInfo> mpegAudio;
    std::optional<SurroundAudioInfo> surroundAudio;
    std::optional<CodecConfigLengths> codecConfig;
    // HEVC video: the luma bit depth its SPS (in the configuration) gives.
    std::optional<int32_t> videoBitDepth;
    std::optional<double> durationSeconds;
    // AAC audio: the profile code (property 17).
    std::optional<int32_t> aacProfile;
    // MP4 and QuickTime files: the file-level facts.
    std::optional<CameraFacts> camera;
    std::optional<TransportReport> transport;
    std::optional<TimingSummary> timing;
    // With the extended detection: whether the duration is an estimate.
    std::optional<bool> timingEstimated;
};

// One MediaInspector object, reused for every file.
class Inspector {
public:
    // Creates the object; nullptr and a message when the component refuses.
    static std::unique_ptr<Inspector> create(std::string& error);
    ~Inspector();
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    // Passes the detection hint (property 0x1001) to every later open.
    bool setDetectionHint(int32_t hint);
    // The camera identification texts (properties 0x1003 and 0x1004).
    bool setCameraIdentification(const std::string& text);
    bool setTagsIdentification(const std::string& text);
    // The thumbnail of the file inspected last; nothing and the reason when
    // it has none.
    std::optional<std::vector<uint8_t>> thumbnail(std::string& reason);
    // Another interface of the same object (QueryInterface).
    HRESULT query(REFIID iid, void** out) { return inspector_->QueryInterface(iid, out); }
    // The streams and file position the re-opens of every later file use.
    void setSelection(const SelectionOptions& selection) { selection_ = selection; }
    // Whether reports carry the timing estimate flag (the extended
    // detection is on).
    void setReportEstimate(bool report) { reportEstimate_ = report; }

    // Inspects the file named (UTF-8) `file`.  False and a message when the
    // file is missing, unreadable, or refused by the component; a file whose
    // container is not recognised is reported with container type 0.
    bool inspect(const std::string& file, FileReport& report, std::string& error);

private:
    Inspector(IMediaInspector* inspector, IMediaProperties* properties)
        : inspector_(inspector), properties_(properties) {}

    IMediaInspector* inspector_;
    IMediaProperties* properties_;
    SelectionOptions selection_;
    bool reportEstimate_ = false;
};

}  // namespace mediainspect::tool
