#include "inspector/media_inspector.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "inspector/bmp_writer.h"
#include "inspector/field_order_finders.h"
#include "inspector/key_frame_index_export.h"
#include "inspector/mp4_field_order_finders.h"
#include "inspector/summaries.h"
#include "mediainspect/container_type.h"
#include "mp4/camera_identification.h"
#include "mp4/mp4_stream_parser.h"
#include "mpeg/mpeg1_ps_parser.h"
#include "mpeg/mpeg2_ps_parser.h"
#include "mpeg/ps_push_demuxer.h"
#include "platform/path_conversion.h"
#include "source/container_detection.h"
#include "source/elementary_stream_describers.h"
#include "source/file_source.h"
#include "source/stream_parser.h"

namespace mediainspect {

namespace {

// The parser that enumerates the streams of a container type at open time;
// null for the types that are read later or not at all, and when memory is
// short.
std::unique_ptr<StreamParser> makeOpenParser(ContainerType type) {
    switch (type) {
        case kContainerMpeg1Ps:
        case kContainerVideoCd:
            return std::unique_ptr<StreamParser>(new (std::nothrow) Mpeg1PsParser());
        case kContainerMpeg2Ps:
        case kContainerSuperVideoCd:
        case kContainerMpeg4Ps:
        case kContainerDvdVideo:
        case kContainerDvdRecording:
            return std::unique_ptr<StreamParser>(new (std::nothrow) Mpeg2PsParser());
        case kContainerMp4:
            return std::unique_ptr<StreamParser>(new (std::nothrow) Mp4StreamParser());
        default:
            // Transport streams (8, 13) and elementary streams (10-12) are
            // not enumerated at open time.
            return nullptr;
    }
}

template <typename T>
std::unique_ptr<T> makeRecord(const T& value) {
    return std::unique_ptr<T>(new (std::nothrow) T(value));
}

// A 64-bit value as two i32 words, low word first.
void writeWords(void* out, int64_t value) {
    const auto unsignedValue = static_cast<uint64_t>(value);
    const int32_t words[2] = {static_cast<int32_t>(unsignedValue & 0xFFFFFFFFU),
                              static_cast<int32_t>(unsignedValue >> 32)};
    std::memcpy(out, words, sizeof words);
}

template <typename T>
HRESULT copyOut(void* out, const T& value) {
    std::memcpy(out, &value, sizeof value);
    return S_OK;
}

}  // namespace

// --- creation and identity -------------------------------------------------

HRESULT MediaInspector::create(IUnknown* outer, IUnknown** nonDelegating) {
    if (nonDelegating == nullptr) {
        return E_POINTER;
    }
    *nonDelegating = nullptr;
    auto* object = new (std::nothrow) MediaInspector(outer);
    if (object == nullptr) {
        return E_OUTOFMEMORY;
    }
    *nonDelegating = &object->inner_;
    return S_OK;
}

MediaInspector::MediaInspector(IUnknown* outer)
    : inner_(*this), outer_(outer != nullptr ? outer : &inner_) {}

MediaInspector::~MediaInspector() {
    // The index job's worker uses the job record inside this object.
    StopIndexing();
    resetPerFile();
}

HRESULT MediaInspector::InnerUnknown::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    IUnknown* result = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown)) {
        result = this;
    } else if (IsEqualGUID(riid, IID_IMediaInspector) ||
               IsEqualGUID(riid, IID_IMediaInspectorAlias1) ||
               IsEqualGUID(riid, IID_IMediaInspectorAlias2) ||
               IsEqualGUID(riid, IID_IMediaInspectorAlias3)) {
        result = static_cast<IMediaInspector*>(&owner_);
    } else if (IsEqualGUID(riid, IID_IMediaIndexing)) {
        result = static_cast<IMediaIndexing*>(&owner_);
    } else if (IsEqualGUID(riid, IID_IMediaProperties)) {
        result = static_cast<IMediaProperties*>(&owner_);
    } else if (IsEqualGUID(riid, IID_IMediaPictures)) {
        result = static_cast<IMediaPictures*>(&owner_);
    }
    *ppvObject = result;
    if (result == nullptr) {
        return E_NOINTERFACE;
    }
    result->AddRef();
    return S_OK;
}

ULONG MediaInspector::InnerUnknown::AddRef() {
    return owner_.refCount_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG MediaInspector::InnerUnknown::Release() {
    const ULONG count = owner_.refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        delete &owner_;
    }
    return count;
}

HRESULT MediaInspector::QueryInterface(REFIID riid, void** ppvObject) {
    return outer_->QueryInterface(riid, ppvObject);
}

ULONG MediaInspector::AddRef() {
    return outer_->AddRef();
}

ULONG MediaInspector::Release() {
    return outer_->Release();
}

// --- per-file state ----------------------------------------------------------

void MediaInspector::resetPerFile() {
    timing_.reset();
    timingFailed_ = false;
    videoSummary_.reset();
    audioSummary_.reset();
    audioSummaryEx_.reset();
    mpegAudioInfo_.reset();
    surroundAudioInfo_.reset();
    codecConfig_.reset();
    boxTree_.reset();
    transfer11_ = 0;
    fieldCodingMode_ = 0;
    wzkqFlag_ = 0;
    identifiedFlag_ = 0;
    hasVideo_ = 0;
    hasAudio_ = 0;
    movieFirst_ = 0;
    registrationFlag_ = 0;
    selectedStreamTypes_[0] = 0;
    selectedStreamTypes_[1] = 0;
    creationDate_ = MediaDateTime{};
    timingEstimated_ = 0;
    tsDemuxer_.reset();
    transport130Demuxer_.reset();
}

// --- opening -----------------------------------------------------------------

HRESULT MediaInspector::Open(const PathChar* path, int32_t* containerType) {
    try {
        return openChecked(path, containerType);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT MediaInspector::openChecked(const PathChar* path, int32_t* containerType) {
    if (path == nullptr || containerType == nullptr) {
        return E_INVALIDARG;
    }
    // The path field holds 259 characters; a longer path is refused rather
    // than cut, since a cut path names another file.
    const size_t length = pathLength(path);
    if (length > kMaxPathChars) {
        return E_INVALIDARG;
    }
    std::unique_ptr<FileSource> source(new (std::nothrow) FileSource(path));
    if (source == nullptr) {
        return E_OUTOFMEMORY;
    }

    resetPerFile();
    std::memset(path_, 0, sizeof path_);
    std::memcpy(path_, path, length * sizeof(PathChar));

    source->seekTo(0);
    openedExtended_ = extendedDetection_ != 0;
    // The program-stream parsers take their first chunk from the bytes
    // detection read.
    FileHead head;
    head.capacity = std::max(Mpeg1PsParser::kChunkBytes, Mpeg2PsParser::kChunkBytes);
    const ContainerType type = detectContainer(source.get(), static_cast<uint32_t>(detectionHint_),
                                               openedExtended_, &head);
    containerType_ = static_cast<int32_t>(type);
    if (type == kContainerTransportStream || type == kContainerTransport130) {
        cachedStartOffset_ = -1;
    }
    *containerType = containerType_;
    if (openedExtended_ && isElementaryStreamType(type)) {
        head = FileHead{};
        openElementaryStream(*source, containerType);
        return S_OK;
    }

    const std::unique_ptr<StreamParser> parser = makeOpenParser(type);
    if (parser == nullptr) {
        return S_OK;
    }
    if (auto* mpeg1 = dynamic_cast<Mpeg1PsParser*>(parser.get())) {
        mpeg1->setFileHead(std::move(head));
    } else if (auto* mpeg2 = dynamic_cast<Mpeg2PsParser*>(parser.get())) {
        mpeg2->setFileHead(std::move(head));
    }
    // Other parsers read the file their own way: the head's memory goes
    // before they run.
    head = FileHead{};
    source->seekTo(0);
    StreamList list;
    // The MP4 parser hands its box tree over for the field-order finders.
    auto* mp4Parser = dynamic_cast<Mp4StreamParser*>(parser.get());
    if (mp4Parser != nullptr) {
        mp4Parser->setKeepBoxTree(true);
        mp4Parser->setExtendedDetection(openedExtended_);
    }
    const int32_t enumerated = parser->enumerateStreams(*source, &list, 0);
    if (mp4Parser != nullptr) {
        boxTree_ = mp4Parser->takeBoxTree();
    }
    if (enumerated == 1) {
        // Discovery order: the first video and the first audio stream found
        // are the ones the host hears about.
        for (int32_t i = 0; i < list.count(); ++i) {
            const StreamDescription* d = list.at(i);
            if (d == nullptr) {
                break;
            }
            bool built = true;
            if (d->kind == kStreamVideo) {
                if (videoSummary_ == nullptr) {
                    built =
                        summariseFirstVideo(*d, parser->firstVideoTime(), *source, containerType);
                }
            } else if (d->kind == kStreamAudio) {
                if (audioSummary_ == nullptr) {
                    built = summariseFirstAudio(*d);
                }
            }
            if (!built) {
                break;
            }
        }
    }
    if (mp4Parser != nullptr) {
        takeMp4Facts(*mp4Parser);
    }
    return S_OK;
}

HRESULT MediaInspector::OpenAnsi(const char* path, int32_t* containerType) {
    if (path == nullptr || containerType == nullptr) {
        return E_INVALIDARG;
    }
    try {
        PathString widePath;
        if (!narrowToPath(std::string_view(path), widePath)) {
            return E_INVALIDARG;
        }
        return openChecked(widePath.c_str(), containerType);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

bool MediaInspector::summariseFirstVideo(const StreamDescription& d, int64_t firstVideoTime,
                                         ByteSource& source, int32_t* containerTypeOut) {
    auto summary = makeRecord(summariseVideo(d));
    if (summary == nullptr) {
        return false;
    }
    std::unique_ptr<CodecConfigRecord> config(new (std::nothrow) CodecConfigRecord);
    if (config == nullptr) {
        return false;
    }
    copyCodecConfig(d, *config);
    codecConfig_ = std::move(config);

    // A file in the video-CD sector form whose picture is no video-CD
    // picture is reported as a plain MPEG-1 program stream.
    if (containerType_ == static_cast<int32_t>(kContainerVideoCd) && !isVideoCdPicture(*summary)) {
        containerType_ = static_cast<int32_t>(kContainerMpeg1Ps);
        *containerTypeOut = containerType_;
    }

    if (d.codec == kCodecMpeg2Video) {
        transfer11_ = d.video.transfer11;
    } else if (d.codec == kCodecH264Mp4 || d.codec == kCodecH264Mvc) {
        fieldCodingMode_ = d.video.fieldCodingMode;
    }
    summary->fieldOrder = findFieldOrder(d, source, &summary->frameRate);
    firstVideoTime_ = firstVideoTime;
    videoSummary_ = std::move(summary);
    return true;
}

int32_t MediaInspector::findFieldOrder(const StreamDescription& d, ByteSource& source,
                                       double* frameRate) {
    switch (fieldOrderSearchFor(d)) {
        case FieldOrderSearch::kMpeg2:
            return findMpeg2FieldOrder(source);
        case FieldOrderSearch::kMpeg4:
        case FieldOrderSearch::kH264:
        case FieldOrderSearch::kHevc:
            // These finders read the first samples of an MP4 video track;
            // in other containers there is no decision.
            if (containerType_ != static_cast<int32_t>(kContainerMp4)) {
                return 0;
            }
            return findMp4FieldOrder(d, source, frameRate);
        case FieldOrderSearch::kNone:
            return 0;
    }
    return 0;
}

// --- MP4 files -----------------------------------------------------------------

const Box* MediaInspector::mp4BoxTree(ByteSource& source) {
    if (boxTree_ == nullptr) {
        boxTree_ = loadBoxTree(source);
    }
    return boxTree_.get();
}

int32_t MediaInspector::findMp4FieldOrder(const StreamDescription& d, ByteSource& source,
                                          double* frameRate) {
    const Box* tree = mp4BoxTree(source);
    if (tree == nullptr) {
        return 0;
    }
    if (d.codec == kCodecMpeg4Video) {
        return findMpeg4FieldOrder(source, tree);
    }
    if (d.codec == kCodecHevc) {
        return findHevcFieldOrder(source, tree);
    }
    return findH264FieldOrder(source, tree, frameRate);
}

void MediaInspector::takeMp4Facts(Mp4StreamParser& parser) {
    wzkqFlag_ = parser.wzkqFlag();
    identifiedFlag_ = parser.identifiedFlag();
    movieFirst_ = parser.movieFirstFlag();
    parser.mediaPresence(hasVideo_, hasAudio_);
    if (identifiedFlag_ == 0) {
        return;
    }
    creationDate_ = parser.creationDate();
    const int32_t length = parser.thumbnailLength();
    if (length > 0 && parser.thumbnail() != nullptr) {
        std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
        if (copy != nullptr) {
            std::memcpy(copy.get(), parser.thumbnail(), static_cast<size_t>(length));
            thumbnail_ = std::move(copy);
            thumbnailLength_ = length;
        }
    }
}

bool MediaInspector::summariseFirstAudio(const StreamDescription& a) {
    switch (audioCodecRecordFor(a.codec)) {
        case AudioCodecRecord::kMpeg: {
            auto info = makeRecord(makeMpegAudioInfo(a));
            if (info == nullptr) {
                return false;
            }
            mpegAudioInfo_ = std::move(info);
            break;
        }
        case AudioCodecRecord::kSurround: {
            auto info = makeRecord(makeSurroundAudioInfo(a, true));
            if (info == nullptr) {
                return false;
            }
            surroundAudioInfo_ = std::move(info);
            break;
        }
        case AudioCodecRecord::kNone:
            break;
    }
    AudioSummary summary{};
    if (!summariseAudio(a, summary)) {
        return true;  // a codec without a summary: the next audio record may have one
    }
    auto record = makeRecord(summary);
    if (record == nullptr) {
        return false;
    }
    if (a.codec == kCodecAac) {
        aacProfileCode_ = aacProfileCodeFor(a.audio.detail0);
    }
    audioSummary_ = std::move(record);
    return true;
}

// --- results -----------------------------------------------------------------

HRESULT MediaInspector::GetVideoInfo(void* out) {
    if (out == nullptr || containerType_ == 0) {
        return E_INVALIDARG;
    }
    if (videoSummary_ == nullptr) {
        return E_NOTIMPL;
    }
    // Bytes 0-3 and 8-35; the caller's bytes 4-7 stay as they are.
    const auto* summary = reinterpret_cast<const uint8_t*>(videoSummary_.get());
    auto* area = static_cast<uint8_t*>(out);
    std::memcpy(area, summary, 4);
    std::memcpy(area + 8, summary + 8, kVideoInfoBytes - 8);
    return S_OK;
}

HRESULT MediaInspector::GetVideoSummary(VideoSummary* out) {
    if (out == nullptr || containerType_ == 0) {
        return E_INVALIDARG;
    }
    if (videoSummary_ == nullptr) {
        return E_NOTIMPL;
    }
    return copyOut(out, *videoSummary_);
}

HRESULT MediaInspector::GetAudioInfo(AudioSummary* out) {
    if (out == nullptr || containerType_ == 0) {
        return E_INVALIDARG;
    }
    if (audioSummary_ == nullptr) {
        return E_NOTIMPL;
    }
    return copyOut(out, *audioSummary_);
}

HRESULT MediaInspector::GetMpegAudioInfo(MpegAudioInfo* out) {
    if (out == nullptr || containerType_ == 0) {
        return E_INVALIDARG;
    }
    if (mpegAudioInfo_ == nullptr) {
        return E_NOTIMPL;
    }
    return copyOut(out, *mpegAudioInfo_);
}

HRESULT MediaInspector::GetSurroundAudioInfo(SurroundAudioInfo* out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    if (surroundAudioInfo_ == nullptr) {
        return E_FAIL;
    }
    return copyOut(out, *surroundAudioInfo_);
}

HRESULT MediaInspector::Reserved1(void* /*a*/, void* /*b*/, void* /*c*/, void* /*d*/) {
    return E_NOTIMPL;
}

HRESULT MediaInspector::Reserved2(void* /*a*/, void* /*b*/, void* /*c*/, void* /*d*/, void* /*e*/,
                                  void* /*f*/, void* /*g*/) {
    return E_NOTIMPL;
}

// --- properties --------------------------------------------------------------

HRESULT MediaInspector::SetProperty(int32_t id, const void* value) {
    if (value == nullptr) {
        return E_INVALIDARG;
    }
    try {
        switch (id) {
            case kPropertyDetectionHint:
                std::memcpy(&detectionHint_, value, sizeof detectionHint_);
                return S_OK;
            case kPropertyCameraIdentification: {
                // Only as many characters as are kept are looked at, so a
                // text longer than that needs no terminator within reach.
                const auto* text = static_cast<const char*>(value);
                setCameraIdentificationText(
                    std::string_view(text, strnlen(text, kCameraIdentificationChars)));
                return S_OK;
            }
            case kPropertyTagsIdentification: {
                const auto* text = static_cast<const char*>(value);
                setTagsIdentificationText(
                    std::string_view(text, strnlen(text, kTagsIdentificationChars)));
                return S_OK;
            }
            case kPropertyIndexStoreFactory:
                // Taken by the next index job.
                std::memcpy(&indexStoreFactory_, value, sizeof indexStoreFactory_);
                return S_OK;
            case kPropertyIndexStoreClassId:
                std::memcpy(&indexStoreClassId_, value, sizeof indexStoreClassId_);
                return S_OK;
            case kPropertyTraceLogPath:
                setPushDemuxerTracePath(static_cast<const char*>(value));
                return S_OK;
            case kPropertyExtendedDetection:
                // Takes effect at the next Open.
                std::memcpy(&extendedDetection_, value, sizeof extendedDetection_);
                return S_OK;
            default:
                return E_INVALIDARG;
        }
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT MediaInspector::GetProperty(int32_t id, void* out) {
    if (out == nullptr) {
        return E_FAIL;
    }
    switch (id) {
        case kPropertyCodecConfig:
            if (codecConfig_ == nullptr) {
                return E_FAIL;
            }
            return copyOut(out, *codecConfig_);
        case kPropertyTransfer11:
            return copyOut(out, transfer11_);
        case kPropertyFirstVideoTime:
            writeWords(out, firstVideoTime_);
            return firstVideoTime_ == -1 ? E_FAIL : S_OK;
        case kPropertyFieldCodingMode:
            return copyOut(out, fieldCodingMode_);
        case kPropertyWzkqFlag:
            return copyOut(out, wzkqFlag_);
        case kPropertyIdentified:
            return copyOut(out, identifiedFlag_);
        case kPropertyCreationDate:
            return copyOut(out, creationDate_);
        case kPropertyThumbnailLength:
            return copyOut(out, thumbnailLength_);
        case kPropertyThumbnail:
            if (thumbnail_ != nullptr && thumbnailLength_ > 0) {
                std::memcpy(out, thumbnail_.get(), static_cast<size_t>(thumbnailLength_));
            }
            return S_OK;
        case kPropertyMovieFirst:
            return copyOut(out, movieFirst_);
        case kPropertyRegistration:
            return copyOut(out, registrationFlag_);
        case kPropertySelectedStreamTypes:
            return copyOut(out, selectedStreamTypes_);
        case kPropertyHasVideo:
            return copyOut(out, hasVideo_);
        case kPropertyHasAudio:
            return copyOut(out, hasAudio_);
        case kPropertyAacProfile:
            return copyOut(out, aacProfileCode_);
        case kPropertyExtendedDetection:
            return copyOut(out, extendedDetection_);
        case kPropertyTimingEstimated:
            if (containerType_ == 0) {
                return E_FAIL;
            }
            try {
                if (!ensureTiming()) {
                    return E_FAIL;
                }
            } catch (...) {
                return E_FAIL;
            }
            return copyOut(out, timingEstimated_);
        default:
            return E_FAIL;
    }
}

// --- pictures ----------------------------------------------------------------

HRESULT MediaInspector::WriteBitmap24(const uint8_t* pixels, int32_t width, int32_t height,
                                      const char* path) {
    try {
        return writeBitmap24(pixels, width, height, path) ? S_OK : E_INVALIDARG;
    } catch (...) {
        return E_INVALIDARG;
    }
}

HRESULT MediaInspector::WriteBitmap(const uint8_t* pixels, int32_t format, int32_t width,
                                    int32_t height, const PathChar* path) {
    try {
        return writeBitmap(pixels, format, width, height, path) ? S_OK : E_INVALIDARG;
    } catch (...) {
        return E_INVALIDARG;
    }
}

}  // namespace mediainspect
