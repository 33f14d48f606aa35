#include "support/inspector_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "mediainspect/container_type.h"
#include "support/call_watchdog.h"

namespace mediainspect::test {

namespace {

// Room the component may fill: programs of a transport stream, streams of a
// program, channels of a 130-byte transport.
constexpr size_t kMaxPrograms = 32;
constexpr size_t kMaxProgramStreams = 16;
constexpr size_t kMaxChannels = 128;
constexpr int32_t kMaxThumbnailBytes = 64 * 1024 * 1024;

// ---------------------------------------------------------------------------
// Documented results of each call.

bool oneOf(HRESULT hr, std::initializer_list<HRESULT> allowed) {
    return std::find(allowed.begin(), allowed.end(), hr) != allowed.end();
}

// Open: S_OK, E_INVALIDARG (null argument, long path), E_OUTOFMEMORY.  The
// path is a readable file, so only S_OK is right here.
constexpr std::initializer_list<HRESULT> kOpenResults = {S_OK};
// GetDuration, GetTimingSummary: E_INVALIDARG exactly when no file is open.
constexpr std::initializer_list<HRESULT> kTimingResults = {S_OK, E_INVALIDARG, E_FAIL};
// GetVideoInfo, GetVideoSummary, GetAudioInfo, GetMpegAudioInfo.
constexpr std::initializer_list<HRESULT> kSummaryResults = {S_OK, E_INVALIDARG, E_NOTIMPL};
// GetSurroundAudioInfo: E_INVALIDARG only for a null pointer.
constexpr std::initializer_list<HRESULT> kSurroundResults = {S_OK, E_FAIL};
// GetProperty.
constexpr std::initializer_list<HRESULT> kPropertyResults = {S_OK, E_FAIL};
// GetTsPrograms: E_INVALIDARG exactly for another container than type 8.
constexpr std::initializer_list<HRESULT> kProgramsResults = {S_OK, E_INVALIDARG, E_OUTOFMEMORY,
                                                             E_FAIL};
// GetProgramStreams: E_POINTER only for a null count.
constexpr std::initializer_list<HRESULT> kStreamsResults = {S_OK, E_INVALIDARG, E_OUTOFMEMORY,
                                                            E_FAIL};
// OpenTransportSelection: E_INVALIDARG exactly for types other than 8, 13.
constexpr std::initializer_list<HRESULT> kSelectionResults = {S_OK, E_INVALIDARG, E_OUTOFMEMORY,
                                                              E_FAIL};
// OpenProgramStreamAt: E_INVALIDARG exactly for types other than 1 to 7.
constexpr std::initializer_list<HRESULT> kReopenResults = {S_OK, E_INVALIDARG, E_OUTOFMEMORY};

bool isKnownType(int32_t type) {
    return (type >= 0 && type <= static_cast<int32_t>(kContainerTransport130)) ||
           (type >= static_cast<int32_t>(kContainerH264Video) &&
            type <= static_cast<int32_t>(kContainerEac3));
}

}  // namespace

bool extendedDetectionMatters(int32_t type) {
    return type == 0 ||
           (type >= static_cast<int32_t>(kContainerMpeg1Video) &&
            type <= static_cast<int32_t>(kContainerMpeg4Video)) ||
           type >= static_cast<int32_t>(kContainerH264Video);
}

namespace {

// ---------------------------------------------------------------------------
// The calls.

// An exact-size heap area: AddressSanitizer reports a write one byte past it.
class Area {
public:
    explicit Area(size_t size) : bytes_(std::make_unique<uint8_t[]>(std::max<size_t>(size, 1))) {}
    [[nodiscard]] uint8_t* get() const { return bytes_.get(); }
    template <typename T>
    [[nodiscard]] T* as() const {
        return reinterpret_cast<T*>(bytes_.get());
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
};

template <typename T>
T readAs(const Area& area) {
    T value{};
    std::memcpy(&value, area.get(), sizeof value);
    return value;
}

}  // namespace

void InspectorCalls::create() {
    ASSERT_EQ(DllGetClassObject(CLSID_MediaInspector, IID_IClassFactory, factory_.put()), S_OK);
    ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IMediaInspector, inspector_.put()), S_OK);
    ASSERT_EQ(inspector_->QueryInterface(IID_IMediaProperties, properties_.put()), S_OK);
    ASSERT_EQ(properties_->SetProperty(kPropertyCameraIdentification, "MediaInspectTestCam-01"),
              S_OK);
    ASSERT_EQ(properties_->SetProperty(kPropertyTagsIdentification, "MediaInspectTestTags-01"),
              S_OK);
}

void InspectorCalls::release() {
    if (properties_.get() != nullptr) {
        properties_->SetProperty(kPropertyCameraIdentification, "");
        properties_->SetProperty(kPropertyTagsIdentification, "");
    }
    properties_.reset();
    inspector_.reset();
    factory_.reset();
}

void InspectorCalls::openAndRunAll(const PathChar* path, int32_t extended, int32_t hint,
                                   uint64_t offset, const std::string& subject, int32_t* typeOut) {
    subject_ = subject;
    ASSERT_EQ(properties_->SetProperty(kPropertyExtendedDetection, &extended), S_OK);
    ASSERT_EQ(properties_->SetProperty(kPropertyDetectionHint, &hint), S_OK);
    int32_t type = -1;
    const HRESULT opened = watched("Open", subject_, [&] { return inspector_->Open(path, &type); });
    ASSERT_TRUE(oneOf(opened, kOpenResults)) << std::hex << opened;
    ASSERT_TRUE(isKnownType(type)) << type;
    type_ = type;
    *typeOut = type;
    ASSERT_NO_FATAL_FAILURE(runGetters());
    ASSERT_NO_FATAL_FAILURE(runTiming());
    ASSERT_NO_FATAL_FAILURE(runTransport(offset));
    // What the re-opens left.
    ASSERT_NO_FATAL_FAILURE(runGetters());
    ASSERT_NO_FATAL_FAILURE(runTiming());
}

// Runs a summary getter (GetVideoInfo, GetVideoSummary, GetAudioInfo,
// GetMpegAudioInfo) into an area of `size` bytes: E_INVALIDARG exactly when
// no file is open.
template <typename Getter>
void checkSummaryGetter(const char* name, const std::string& subject, size_t size, bool open,
                        Getter getter) {
    Area area(size);
    const HRESULT hr = watched(name, subject, [&] { return getter(area.get()); });
    ASSERT_TRUE(oneOf(hr, kSummaryResults)) << name << ": " << std::hex << hr;
    ASSERT_EQ(hr == E_INVALIDARG, !open) << name;
}

void InspectorCalls::runGetters() {
    const bool open = type_ != 0;
    IMediaInspector* in = inspector_.get();
    ASSERT_NO_FATAL_FAILURE(checkSummaryGetter("GetVideoInfo", subject_, kVideoInfoBytes, open,
                                               [&](void* out) { return in->GetVideoInfo(out); }));
    ASSERT_NO_FATAL_FAILURE(checkSummaryGetter(
        "GetVideoSummary", subject_, sizeof(VideoSummary), open,
        [&](void* out) { return in->GetVideoSummary(static_cast<VideoSummary*>(out)); }));
    ASSERT_NO_FATAL_FAILURE(checkSummaryGetter(
        "GetAudioInfo", subject_, sizeof(AudioSummary), open,
        [&](void* out) { return in->GetAudioInfo(static_cast<AudioSummary*>(out)); }));
    ASSERT_NO_FATAL_FAILURE(checkSummaryGetter(
        "GetMpegAudioInfo", subject_, sizeof(MpegAudioInfo), open,
        [&](void* out) { return in->GetMpegAudioInfo(static_cast<MpegAudioInfo*>(out)); }));
    {
        Area area(sizeof(SurroundAudioInfo));
        const HRESULT hr = watched("GetSurroundAudioInfo", subject_, [&] {
            return inspector_->GetSurroundAudioInfo(area.as<SurroundAudioInfo>());
        });
        ASSERT_TRUE(oneOf(hr, kSurroundResults)) << std::hex << hr;
    }
    ASSERT_EQ(inspector_->Reserved1(nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
    ASSERT_EQ(inspector_->Reserved2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              E_NOTIMPL);

    // Every readable property into an area of exactly its size; the
    // thumbnail into one of the length the component reports.
    struct PropertyArea {
        int32_t id;
        size_t size;
    };
    static constexpr PropertyArea kProperties[] = {
        {kPropertyCodecConfig, sizeof(CodecConfigRecord)},
        {kPropertyTransfer11, 1},
        {kPropertyFirstVideoTime, 8},
        {kPropertyFieldCodingMode, 4},
        {kPropertyWzkqFlag, 1},
        {kPropertyIdentified, 1},
        {kPropertyCreationDate, sizeof(MediaDateTime)},
        {kPropertyMovieFirst, 1},
        {kPropertyRegistration, 1},
        {kPropertyHasVideo, 1},
        {kPropertyHasAudio, 1},
        {kPropertyAacProfile, 4},
        {kPropertyExtendedDetection, 4},
        {kPropertySelectedStreamTypes, 8},
        {kPropertyTimingEstimated, 1},
    };
    for (const PropertyArea& p : kProperties) {
        Area area(p.size);
        const HRESULT hr = watched("GetProperty", subject_,
                                   [&] { return properties_->GetProperty(p.id, area.get()); });
        ASSERT_TRUE(oneOf(hr, kPropertyResults)) << "property " << p.id << ": " << hr;
    }
    Area lengthArea(4);
    ASSERT_EQ(properties_->GetProperty(kPropertyThumbnailLength, lengthArea.get()), S_OK);
    const auto length = readAs<int32_t>(lengthArea);
    ASSERT_GE(length, 0);
    ASSERT_LE(length, kMaxThumbnailBytes);
    Area thumbnail(static_cast<size_t>(length));
    ASSERT_EQ(properties_->GetProperty(kPropertyThumbnail, thumbnail.get()), S_OK);
}

void InspectorCalls::runTiming() {
    const bool open = type_ != 0;
    int64_t duration = -1;
    const HRESULT hr =
        watched("GetDuration", subject_, [&] { return inspector_->GetDuration(&duration); });
    ASSERT_TRUE(oneOf(hr, kTimingResults)) << std::hex << hr;
    ASSERT_EQ(hr == E_INVALIDARG, !open);
    if (hr == S_OK) {
        ASSERT_GE(duration, 0);
    }
    Area area(sizeof(TimingSummary));
    const HRESULT summary = watched("GetTimingSummary", subject_, [&] {
        return inspector_->GetTimingSummary(area.as<TimingSummary>());
    });
    ASSERT_TRUE(oneOf(summary, kTimingResults)) << std::hex << summary;
    ASSERT_EQ(summary == E_INVALIDARG, !open);
    if (summary == S_OK) {
        const auto timing = readAs<TimingSummary>(area);
        // -1: no stream of the kind selected (130-byte transports).
        ASSERT_GE(timing.videoFramePeriod, -1);
        ASSERT_GE(timing.audioFramePeriod, -1);
    }
}

void InspectorCalls::runTransport(uint64_t offset) {
    const auto low = static_cast<uint32_t>(offset);
    const auto high = static_cast<uint32_t>(offset >> 32);
    const bool ts = type_ == static_cast<int32_t>(kContainerTransportStream);
    const bool t130 = type_ == static_cast<int32_t>(kContainerTransport130);
    const bool ps = type_ >= static_cast<int32_t>(kContainerMpeg1Ps) &&
                    type_ <= static_cast<int32_t>(kContainerDvdRecording);

    int32_t count = -1;
    Area pmtPids(kMaxPrograms * sizeof(int32_t));
    const HRESULT programs = watched("GetTsPrograms", subject_, [&] {
        return inspector_->GetTsPrograms(&count, pmtPids.as<int32_t>(), low, high);
    });
    ASSERT_TRUE(oneOf(programs, kProgramsResults)) << std::hex << programs;
    ASSERT_EQ(programs == E_INVALIDARG, !ts);
    int32_t program = 0;
    if (programs == S_OK) {
        ASSERT_GE(count, 0);
        ASSERT_LE(count, static_cast<int32_t>(kMaxPrograms));
        if (count > 0) {
            program = pmtPids.as<int32_t>()[0];
        }
    }

    const size_t room = t130 ? kMaxChannels : kMaxProgramStreams;
    Area videoIds(room * sizeof(int32_t));
    Area audioIds(room * sizeof(int32_t));
    int32_t videoCount = -1;
    int32_t audioCount = -1;
    HRESULT streams = watched("GetProgramStreams", subject_, [&] {
        return inspector_->GetProgramStreams(program, &videoCount, nullptr, &audioCount, nullptr,
                                             low, high);
    });
    ASSERT_TRUE(oneOf(streams, kStreamsResults)) << std::hex << streams;
    ASSERT_EQ(streams == E_INVALIDARG, !ts && !t130);
    if (streams == S_OK) {
        ASSERT_GE(videoCount, 0);
        ASSERT_LE(static_cast<size_t>(videoCount), room);
        ASSERT_GE(audioCount, 0);
        ASSERT_LE(static_cast<size_t>(audioCount), room);
        streams = watched("GetProgramStreams", subject_, [&] {
            return inspector_->GetProgramStreams(program, &videoCount, videoIds.as<int32_t>(),
                                                 &audioCount, audioIds.as<int32_t>(), low, high);
        });
        ASSERT_EQ(streams, S_OK);
    }
    const int32_t videoId = streams == S_OK && videoCount > 0 ? videoIds.as<int32_t>()[0] : 0;
    const int32_t audioId = streams == S_OK && audioCount > 0 ? audioIds.as<int32_t>()[0] : 0;

    Area video(sizeof(VideoSummary));
    Area audio(sizeof(AudioSummaryEx));
    const HRESULT selection = watched("OpenTransportSelection", subject_, [&] {
        return inspector_->OpenTransportSelection(videoId, 0, audioId, 0, low, high,
                                                  video.as<VideoSummary>(),
                                                  audio.as<AudioSummaryEx>());
    });
    ASSERT_TRUE(oneOf(selection, kSelectionResults)) << std::hex << selection;
    ASSERT_EQ(selection == E_INVALIDARG, !ts && !t130);
    // Timing from the analyser the selection left.
    ASSERT_NO_FATAL_FAILURE(runTiming());

    const HRESULT reopen = watched("OpenProgramStreamAt", subject_, [&] {
        return inspector_->OpenProgramStreamAt(low, high, video.as<VideoSummary>(),
                                               audio.as<AudioSummaryEx>());
    });
    ASSERT_TRUE(oneOf(reopen, kReopenResults)) << std::hex << reopen;
    ASSERT_EQ(reopen == E_INVALIDARG, !ps);
}

}  // namespace mediainspect::test
