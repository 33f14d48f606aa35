// The whole MediaInspector path over arbitrary bytes in a temporary file:
// Open (and OpenAnsi) with the extended detection off and on and with a
// detection hint, then every getter, every property id (0-20 and
// 0x1001-0x1009) into an exact-size and a large buffer, GetDuration,
// GetTimingSummary, the transport queries, OpenTransportSelection and
// OpenProgramStreamAt at the start and at an offset from the input, and the
// getters again after the re-opens.  Every HRESULT must be one that the
// operation documents; every output buffer is exactly as large as the
// operation may write, so AddressSanitizer reports any write past it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "inspector/media_inspector.h"
#include "mediainspect/container_type.h"
#include "mediainspect/media_inspector.h"
#include "mediainspect/records.h"
#include "ts/program_tables.h"

using namespace mediainspect;

namespace {

constexpr int32_t code(ContainerType type) {
    return static_cast<int32_t>(type);
}

bool oneOf(HRESULT hr, std::initializer_list<HRESULT> allowed) {
    for (const HRESULT a : allowed) {
        if (hr == a) {
            return true;
        }
    }
    return false;
}

// A heap block of exactly `size` bytes (at least one).
struct Out {
    explicit Out(size_t size) : bytes(new uint8_t[size == 0 ? 1 : size]()), size(size) {}
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
    [[nodiscard]] void* get() const { return bytes.get(); }
};

template <typename T>
std::unique_ptr<T> exactRecord() {
    return std::make_unique<T>();
}

struct Session {
    IMediaInspector* inspector = nullptr;
    IMediaProperties* properties = nullptr;
    int32_t type = 0;
};

// The size a property id writes; 0 for ids that must write nothing.
size_t propertyBytes(int32_t id, int32_t thumbnailLength) {
    switch (id) {
        case kPropertyCodecConfig:
            return sizeof(CodecConfigRecord);
        case kPropertyFirstVideoTime:
        case kPropertySelectedStreamTypes:
            return 8;
        case kPropertyFieldCodingMode:
        case kPropertyThumbnailLength:
        case kPropertyAacProfile:
        case kPropertyExtendedDetection:
            return 4;
        case kPropertyCreationDate:
            return sizeof(MediaDateTime);
        case kPropertyThumbnail:
            return thumbnailLength > 0 ? static_cast<size_t>(thumbnailLength) : 0;
        case kPropertyTransfer11:
        case kPropertyWzkqFlag:
        case kPropertyIdentified:
        case kPropertyMovieFirst:
        case kPropertyRegistration:
        case kPropertyHasVideo:
        case kPropertyHasAudio:
        case kPropertyTimingEstimated:
            return 1;
        default:
            return 0;
    }
}

void checkProperties(const Session& s) {
    int32_t thumbnailLength = 0;
    fuzz::require(s.properties->GetProperty(kPropertyThumbnailLength, &thumbnailLength) == S_OK);
    fuzz::require(thumbnailLength >= 0);
    std::vector<int32_t> ids;
    for (int32_t id = 0; id <= 20; ++id) {
        ids.push_back(id);
    }
    for (int32_t id = 0x1001; id <= 0x1009; ++id) {
        ids.push_back(id);
    }
    for (const int32_t id : ids) {
        const size_t bytes = propertyBytes(id, thumbnailLength);
        const bool readable = bytes != 0 || id == kPropertyThumbnail;
        const Out small(bytes);
        const HRESULT hr = s.properties->GetProperty(id, small.get());
        fuzz::require(oneOf(hr, {S_OK, E_FAIL}));
        fuzz::require(readable || hr == E_FAIL);
        const Out large(65536 + bytes);
        fuzz::require(s.properties->GetProperty(id, large.get()) == hr ||
                      id == kPropertyTimingEstimated);
        fuzz::require(s.properties->GetProperty(id, nullptr) == E_FAIL);
    }
}

void checkGetters(const Session& s) {
    const bool open = s.type != 0;
    {
        const Out out(kVideoInfoBytes);
        const HRESULT hr = s.inspector->GetVideoInfo(out.get());
        fuzz::require(oneOf(hr, {S_OK, E_INVALIDARG, E_NOTIMPL}) && (open || hr == E_INVALIDARG));
    }
    const auto video = exactRecord<VideoSummary>();
    HRESULT hr = s.inspector->GetVideoSummary(video.get());
    fuzz::require(oneOf(hr, {S_OK, E_INVALIDARG, E_NOTIMPL}) && (open || hr == E_INVALIDARG));
    const auto audio = exactRecord<AudioSummary>();
    hr = s.inspector->GetAudioInfo(audio.get());
    fuzz::require(oneOf(hr, {S_OK, E_INVALIDARG, E_NOTIMPL}) && (open || hr == E_INVALIDARG));
    const auto mpegAudio = exactRecord<MpegAudioInfo>();
    hr = s.inspector->GetMpegAudioInfo(mpegAudio.get());
    fuzz::require(oneOf(hr, {S_OK, E_INVALIDARG, E_NOTIMPL}) && (open || hr == E_INVALIDARG));
    const auto surround = exactRecord<SurroundAudioInfo>();
    fuzz::require(oneOf(s.inspector->GetSurroundAudioInfo(surround.get()), {S_OK, E_FAIL}));
    fuzz::require(s.inspector->GetVideoInfo(nullptr) == E_INVALIDARG);
    fuzz::require(s.inspector->GetVideoSummary(nullptr) == E_INVALIDARG);
    fuzz::require(s.inspector->GetAudioInfo(nullptr) == E_INVALIDARG);
    fuzz::require(s.inspector->GetMpegAudioInfo(nullptr) == E_INVALIDARG);
    fuzz::require(s.inspector->GetSurroundAudioInfo(nullptr) == E_INVALIDARG);

    int64_t duration = -5;
    hr = s.inspector->GetDuration(&duration);
    fuzz::require(oneOf(hr, {S_OK, E_INVALIDARG, E_FAIL}) && (open || hr == E_INVALIDARG));
    if (hr == S_OK) {
        fuzz::require(duration >= 0);
    }
    const auto timing = exactRecord<TimingSummary>();
    hr = s.inspector->GetTimingSummary(timing.get());
    fuzz::require(oneOf(hr, {S_OK, E_INVALIDARG, E_FAIL}) && (open || hr == E_INVALIDARG));
    fuzz::require(s.inspector->GetDuration(nullptr) == E_INVALIDARG);
    fuzz::require(s.inspector->GetTimingSummary(nullptr) == E_INVALIDARG);
    checkProperties(s);
}

void checkTransport(Session& s, uint32_t offset, uint8_t choice) {
    int32_t count = -1;
    std::vector<int32_t> pmtPids(kTsMaxPrograms);
    HRESULT hr = s.inspector->GetTsPrograms(&count, pmtPids.data(), offset, 0);
    fuzz::require(oneOf(hr, {S_OK, E_INVALIDARG, E_OUTOFMEMORY, E_FAIL}));
    fuzz::require(s.type == kContainerTransportStream || hr == E_INVALIDARG);
    if (hr == S_OK) {
        fuzz::require(count >= 0 && count <= kTsMaxPrograms);
    } else {
        count = 0;
    }
    int32_t videoId = 0;
    int32_t audioId = 0;
    for (int32_t p = -1; p < count && p < 3; ++p) {
        const int32_t program = p < 0 ? 0 : pmtPids[static_cast<size_t>(p)];
        int32_t videoCount = 0;
        int32_t audioCount = 0;
        hr = s.inspector->GetProgramStreams(program, &videoCount, nullptr, &audioCount, nullptr,
                                            offset, 0);
        fuzz::require(oneOf(hr, {S_OK, E_POINTER, E_INVALIDARG, E_OUTOFMEMORY, E_FAIL}));
        if (hr != S_OK) {
            continue;
        }
        fuzz::require(videoCount >= 0 && audioCount >= 0);
        fuzz::require(videoCount <= 4096 && audioCount <= 4096);
        // Exactly the room for the counts just reported.
        const Out videoIds(sizeof(int32_t) * static_cast<size_t>(videoCount));
        const Out audioIds(sizeof(int32_t) * static_cast<size_t>(audioCount));
        int32_t videoCount2 = 0;
        int32_t audioCount2 = 0;
        hr = s.inspector->GetProgramStreams(program, &videoCount2,
                                            static_cast<int32_t*>(videoIds.get()), &audioCount2,
                                            static_cast<int32_t*>(audioIds.get()), offset, 0);
        fuzz::require(hr == S_OK && videoCount2 == videoCount && audioCount2 == audioCount);
        if (videoCount > 0) {
            std::memcpy(&videoId, videoIds.get(), sizeof videoId);
        }
        if (audioCount > 0) {
            std::memcpy(&audioId, audioIds.get(), sizeof audioId);
        }
    }
    int32_t unused = 0;
    fuzz::require(s.inspector->GetProgramStreams(0, nullptr, nullptr, &unused, nullptr, 0, 0) ==
                  E_POINTER);

    static constexpr int32_t kVideoTypes[4] = {kTsStreamTypeMpeg2Video, kTsStreamTypeH264,
                                               kTsStreamTypeMpeg4Video, kTsStreamTypeMpeg1Video};
    static constexpr int32_t kAudioTypes[4] = {kTsStreamTypeMpeg1Audio, kTsStreamTypeAc3,
                                               kTsStreamTypeAacAdts, kTsStreamTypeLpcm};
    const auto video = exactRecord<VideoSummary>();
    const auto audio = exactRecord<AudioSummaryEx>();
    hr = s.inspector->OpenTransportSelection(videoId, kVideoTypes[choice & 3], audioId,
                                             kAudioTypes[(choice >> 2) & 3], offset, 0, video.get(),
                                             audio.get());
    fuzz::require(oneOf(hr, {S_OK, E_INVALIDARG, E_OUTOFMEMORY, E_FAIL}));
    fuzz::require(s.type == kContainerTransportStream || s.type == kContainerTransport130 ||
                  hr == E_INVALIDARG);
    checkGetters(s);
    hr = s.inspector->OpenProgramStreamAt(offset, 0, video.get(), audio.get());
    fuzz::require(oneOf(hr, {S_OK, E_INVALIDARG, E_OUTOFMEMORY}));
    fuzz::require((s.type >= code(kContainerMpeg1Ps) && s.type <= code(kContainerDvdRecording)) ||
                  hr == E_INVALIDARG);
    hr = s.inspector->OpenProgramStreamAt(offset, 0, nullptr, nullptr);
    fuzz::require(oneOf(hr, {S_OK, E_INVALIDARG, E_OUTOFMEMORY}));
    checkGetters(s);
}

void run(const fuzz::TempFile& file, int32_t extended, uint32_t hint, uint32_t offset,
         uint8_t choice, bool ansi) {
    IUnknown* unknown = nullptr;
    fuzz::require(MediaInspector::create(nullptr, &unknown) == S_OK);
    Session s;
    fuzz::require(unknown->QueryInterface(IID_IMediaInspector,
                                          reinterpret_cast<void**>(&s.inspector)) == S_OK);
    fuzz::require(unknown->QueryInterface(IID_IMediaProperties,
                                          reinterpret_cast<void**>(&s.properties)) == S_OK);
    fuzz::require(s.properties->SetProperty(kPropertyExtendedDetection, &extended) == S_OK);
    fuzz::require(s.properties->SetProperty(kPropertyDetectionHint, &hint) == S_OK);
    fuzz::require(s.properties->SetProperty(kPropertyDetectionHint, nullptr) == E_INVALIDARG);
    fuzz::require(s.properties->SetProperty(0x1000, &hint) == E_INVALIDARG);

    // Nothing open yet.
    checkGetters(s);
    fuzz::require(s.inspector->Open(nullptr, &s.type) == E_INVALIDARG);
    fuzz::require(s.inspector->Open(file.widePath().c_str(), nullptr) == E_INVALIDARG);
    const HRESULT hr = ansi ? s.inspector->OpenAnsi(file.path().c_str(), &s.type)
                            : s.inspector->Open(file.widePath().c_str(), &s.type);
    fuzz::require(oneOf(hr, {S_OK, E_INVALIDARG, E_OUTOFMEMORY}));
    if (hr == S_OK) {
        fuzz::require(s.type >= 0 && s.type != 14);
        fuzz::require(s.type <= code(extended != 0 ? kContainerEac3 : kContainerTransport130));
    } else {
        s.type = 0;
    }
    checkGetters(s);
    checkTransport(s, 0, choice);
    checkTransport(s, offset, static_cast<uint8_t>(choice >> 4));
    // The same offset again: the cached analysers answer.
    checkTransport(s, offset, choice);
    fuzz::require(s.inspector->Reserved1(nullptr, nullptr, nullptr, nullptr) == E_NOTIMPL);
    s.properties->Release();
    s.inspector->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::TempFile file;
    file.write(data, size);
    const uint8_t last = size == 0 ? 0 : data[size - 1];
    const uint8_t middle = size == 0 ? 0 : data[size / 2];
    // The hint: 0 to 21, or all bits set.
    const uint32_t hintChoice = last % 23U;
    const uint32_t hint = hintChoice == 22 ? 0xFFFFFFFFU : hintChoice;
    // A start offset inside the file (or just past it).
    const auto offset = static_cast<uint32_t>(size == 0 ? 0 : (size_t{middle} * size) / 255);
    run(file, 0, 0, offset, middle, false);
    run(file, 1, hint, offset, last, (last & 0x80) != 0);
    if (hint != 13) {
        run(file, 0, 13, offset, middle, true);
    }
    return 0;
}
