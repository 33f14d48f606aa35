#include "inspection.h"

#include <cstdio>

#ifdef _WIN32
#include <filesystem>
#include <fstream>
#include <system_error>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "component_loader.h"
#include "extended_detection.h"
#include "hevc_bit_depth.h"
#include "mediainspect/container_type.h"
#include "platform/path_conversion.h"
#include "timing_report.h"

namespace mediainspect::tool {

namespace {

// AudioSummary::audioFormat of AAC.
constexpr uint32_t kAacAudioFormat = 6;

std::string hresultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// The component reports a missing or unreadable file as an unrecognised
// one, so the tool looks first: a name that cannot be looked up is "no such
// file", a directory "is a directory", a file that cannot be opened for
// reading "cannot be read".
#ifdef _WIN32
bool checkReadable(const std::string& file, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path(std::u8string(file.begin(), file.end()));
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        error = "no such file";
        return false;
    }
    if (fs::is_directory(status)) {
        error = "is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return false;
    }
    return true;
}
#else
// With the system calls themselves (the names are bytes here): a file
// stream would set up a buffer and its locale for every file.
bool checkReadable(const std::string& file, std::string& error) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        error = "no such file";
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = "is a directory";
        return false;
    }
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = "cannot be read";
        return false;
    }
    ::close(descriptor);
    return true;
}
#endif

}  // namespace

std::unique_ptr<Inspector> Inspector::create(std::string& error) {
    // Found through the registry (or --library), loaded at run time and
    // made by its class factory, as any host makes it.
    IMediaInspector* inspector = nullptr;
    if (!createInspectorObject(IID_IMediaInspector, reinterpret_cast<void**>(&inspector), error)) {
        return nullptr;
    }
    IMediaProperties* properties = nullptr;
    const HRESULT hr =
        inspector->QueryInterface(IID_IMediaProperties, reinterpret_cast<void**>(&properties));
    if (FAILED(hr)) {
        inspector->Release();
        error = "the inspector has no properties (" + hresultText(hr) + ")";
        return nullptr;
    }
    return std::unique_ptr<Inspector>(new Inspector(inspector, properties));
}

Inspector::~Inspector() {
    properties_->Release();
    inspector_->Release();
}

bool Inspector::setDetectionHint(int32_t hint) {
    return SUCCEEDED(properties_->SetProperty(kPropertyDetectionHint, &hint));
}

bool Inspector::setCameraIdentification(const std::string& text) {
    return tool::setCameraIdentification(*properties_, text);
}

bool Inspector::setTagsIdentification(const std::string& text) {
    return tool::setTagsIdentification(*properties_, text);
}

std::optional<std::vector<uint8_t>> Inspector::thumbnail(std::string& reason) {
    return readThumbnail(*properties_, reason);
}

bool Inspector::inspect(const std::string& file, FileReport& report, std::string& error) {
    report = FileReport{};
    report.file = file;
    if (!checkReadable(file, error)) {
        return false;
    }
    PathString path;
    if (!narrowToPath(file, path)) {
        error = "the name is not valid UTF-8";
        return false;
    }
    int32_t containerType = 0;
    const HRESULT hr = inspector_->Open(path.c_str(), &containerType);
    if (hr == E_INVALIDARG && path.size() > 259) {
        error = "path too long (the component takes at most 259 characters)";
        return false;
    }
    if (FAILED(hr)) {
        error = "cannot be opened (" + hresultText(hr) + ")";
        return false;
    }
    report.containerType = containerType;
    if (!reopenForReport(*inspector_, *properties_, selection_, report, error)) {
        return false;
    }

    VideoSummary video{};
    if (inspector_->GetVideoSummary(&video) == S_OK) {
        report.video = video;
    }
    AudioSummary audio{};
    if (inspector_->GetAudioInfo(&audio) == S_OK) {
        report.audio = audio;
    }
    MpegAudioInfo mpeg{};
    if (inspector_->GetMpegAudioInfo(&mpeg) == S_OK) {
        report.mpegAudio = mpeg;
    }
    SurroundAudioInfo surround{};
    if (inspector_->GetSurroundAudioInfo(&surround) == S_OK) {
        report.surroundAudio = surround;
    }
    // Not cleared: GetProperty copies the whole record, and it is read
    // only when it did.
    auto config = std::make_unique_for_overwrite<CodecConfigRecord>();
    if (properties_->GetProperty(kPropertyCodecConfig, config.get()) == S_OK) {
        report.codecConfig =
            CodecConfigLengths{config->sequenceConfigLength, config->pictureConfigLength};
        if (report.video && report.video->videoFormat == kVideoFormatHevc) {
            report.videoBitDepth = hevcConfigBitDepth(*config);
        }
    }
    int64_t duration = 0;
    if (inspector_->GetDuration(&duration) == S_OK) {
        report.durationSeconds = static_cast<double>(duration) / 1e7;
    }
    if (report.audio && report.audio->audioFormat == kAacAudioFormat) {
        report.aacProfile = readAacProfile(*properties_);
    }
    if (containerType == kContainerMp4) {
        report.camera = readCameraFacts(*properties_);
    }
    report.timing = readTiming(*inspector_);
    if (reportEstimate_ && report.timing) {
        report.timingEstimated = readTimingEstimated(*properties_);
    }
    return true;
}

}  // namespace mediainspect::tool
