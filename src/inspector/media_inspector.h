// MediaInspector: the component's one COM object.  It opens a media file,
// lets detection and the stream parsers read it, condenses what they report
// into the host records and answers the host's queries about the file
// opened last.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "com/server_counters.h"
#include "mediainspect/index_store.h"
#include "mediainspect/media_inspector.h"
#include "mp4/box.h"
#include "platform/worker_thread.h"

namespace mediainspect {

class ByteSource;
class Mp4StreamParser;
class StreamParser;
struct IndexJob;
class TsDemuxer;
class Transport130Demuxer;
struct StreamDescription;

// Longest path the object keeps, without the terminator.
inline constexpr size_t kMaxPathChars = 259;

class MediaInspector final : public IMediaInspector,
                             public IMediaIndexing,
                             public IMediaProperties,
                             public IMediaPictures {
public:
    // Builds an object aggregated in `outer` (null: not aggregated) and
    // answers its non-delegating IUnknown, with no reference added, in
    // *nonDelegating.  E_POINTER for a null result, E_OUTOFMEMORY.
    static HRESULT create(IUnknown* outer, IUnknown** nonDelegating);

    MediaInspector(const MediaInspector&) = delete;
    MediaInspector& operator=(const MediaInspector&) = delete;

    // IUnknown of the four interfaces: delegates to the outer unknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IMediaInspector
    HRESULT STDMETHODCALLTYPE Open(const PathChar* path, int32_t* containerType) override;
    HRESULT STDMETHODCALLTYPE OpenAnsi(const char* path, int32_t* containerType) override;
    HRESULT STDMETHODCALLTYPE GetDuration(int64_t* duration) override;
    HRESULT STDMETHODCALLTYPE GetTimingSummary(TimingSummary* out) override;
    HRESULT STDMETHODCALLTYPE GetVideoInfo(void* out) override;
    HRESULT STDMETHODCALLTYPE GetVideoSummary(VideoSummary* out) override;
    HRESULT STDMETHODCALLTYPE GetAudioInfo(AudioSummary* out) override;
    HRESULT STDMETHODCALLTYPE GetMpegAudioInfo(MpegAudioInfo* out) override;
    HRESULT STDMETHODCALLTYPE GetSurroundAudioInfo(SurroundAudioInfo* out) override;
    HRESULT STDMETHODCALLTYPE GetTsPrograms(int32_t* count, int32_t* pmtPids, uint32_t offsetLow,
                                            uint32_t offsetHigh) override;
    HRESULT STDMETHODCALLTYPE GetProgramStreams(int32_t program, int32_t* videoCount,
                                                int32_t* videoIds, int32_t* audioCount,
                                                int32_t* audioIds, uint32_t offsetLow,
                                                uint32_t offsetHigh) override;
    HRESULT STDMETHODCALLTYPE OpenTransportSelection(int32_t videoId, int32_t videoType,
                                                     int32_t audioId, int32_t audioType,
                                                     uint32_t offsetLow, uint32_t offsetHigh,
                                                     VideoSummary* videoOut,
                                                     AudioSummaryEx* audioOut) override;
    HRESULT STDMETHODCALLTYPE OpenProgramStreamAt(uint32_t offsetLow, uint32_t offsetHigh,
                                                  VideoSummary* videoOut,
                                                  AudioSummaryEx* audioOut) override;
    HRESULT STDMETHODCALLTYPE Reserved1(void* a, void* b, void* c, void* d) override;
    HRESULT STDMETHODCALLTYPE Reserved2(void* a, void* b, void* c, void* d, void* e, void* f,
                                        void* g) override;

    // IMediaIndexing
    HRESULT STDMETHODCALLTYPE StartIndexing(const PathChar* path, IndexingCompletion callback,
                                            void* userValue) override;
    HRESULT STDMETHODCALLTYPE GetIndexingProgress(int32_t* percent) override;
    HRESULT STDMETHODCALLTYPE StopIndexing() override;

    // IMediaProperties
    HRESULT STDMETHODCALLTYPE SetProperty(int32_t id, const void* value) override;
    HRESULT STDMETHODCALLTYPE GetProperty(int32_t id, void* out) override;

    // IMediaPictures
    HRESULT STDMETHODCALLTYPE WriteBitmap24(const uint8_t* pixels, int32_t width, int32_t height,
                                            const char* path) override;
    HRESULT STDMETHODCALLTYPE WriteBitmap(const uint8_t* pixels, int32_t format, int32_t width,
                                          int32_t height, const PathChar* path) override;

private:
    // The non-delegating IUnknown: owns the reference count; the outer
    // unknown of an aggregate holds it, and it is the outer unknown of an
    // object that is not aggregated.
    class InnerUnknown final : public IUnknown {
    public:
        explicit InnerUnknown(MediaInspector& owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;

    private:
        MediaInspector& owner_;
    };

    explicit MediaInspector(IUnknown* outer);
    ~MediaInspector();

    HRESULT openChecked(const PathChar* path, int32_t* containerType);
    // Frees and clears every per-file result (path, container type, first
    // video time, thumbnail, detection hint and AAC profile code stay).
    void resetPerFile();
    // The summary rules of the open operation; false when a record could
    // not be allocated (the visit ends, what was built stays).
    // Describes a bare elementary stream (types 10-12, 15-19 and 20, extended
    // detection only) through the describers of its kind.
    void openElementaryStream(ByteSource& source, int32_t* containerTypeOut);
    // The timing of such a stream; sets timingEstimated_.
    bool measureElementaryStreamTiming(ByteSource& source, TimingSummary& out);
    // The field order of interlaced H.264 or MPEG-4 Part 2 video read from
    // the first picture of a bare stream; 0 undecided.
    static int32_t elementaryStreamFieldOrder(ByteSource& source, const StreamDescription& d);
    bool summariseFirstVideo(const StreamDescription& d, int64_t firstVideoTime, ByteSource& source,
                             int32_t* containerTypeOut);
    bool summariseFirstAudio(const StreamDescription& a);
    // The finder's field order for the first video record; the H.264 finder
    // of MP4 files may also halve *frameRate (when not null).
    int32_t findFieldOrder(const StreamDescription& d, ByteSource& source,
                           double* frameRate = nullptr);

    // Transport streams and re-opens (media_inspector_transport.cpp).

    // The cached TsDemuxer (Transport130Demuxer) stands for `offset` after
    // these: one analysed from there is kept, any other is replaced by a new
    // one that analyses the stored file from `offset` (programs and streams
    // only, no selection).  E_OUTOFMEMORY when the source or the analyser
    // cannot be made; the analysis result itself does not matter.
    HRESULT refreshTsDemuxer(int64_t offset);
    HRESULT refreshTransport130Demuxer(int64_t offset);
    HRESULT openTransportSelectionChecked(int32_t videoId, int32_t videoType, int32_t audioId,
                                          int32_t audioType, int64_t offset, VideoSummary* videoOut,
                                          AudioSummaryEx* audioOut);
    HRESULT openProgramStreamAtChecked(int64_t offset, VideoSummary* videoOut,
                                       AudioSummaryEx* audioOut);
    // HEVC in a transport stream: the field order of the picture timing
    // messages at the head of the selected video stream (0 when none says).
    int32_t hevcTransportFieldOrder(ByteSource& source);
    // The video rule of the transport re-open: summary, decoder
    // configuration, field order by codec, transfer11 and fieldCodingMode.
    // False when a record could not be allocated.
    bool summariseTransportVideo(const StreamDescription& d, ByteSource& source);
    // The video rule of the program-stream re-open (no decoder
    // configuration, no video CD check).
    bool summariseReopenedVideo(const StreamDescription& d, const StreamParser& parser,
                                ByteSource& source);
    // The audio rule of both re-opens: the extended audio summary with its
    // codec record.  withTrueHdSpeakers false gives TrueHD/MLP layouts the
    // speaker mask 0 (program streams).
    bool summariseReopenedAudio(const StreamDescription& a, bool withTrueHdSpeakers);
    // The last step of both re-opens: the plain audio summary from the
    // extended one, and the copies into the caller's records.
    void copyOutReopened(VideoSummary* videoOut, AudioSummaryEx* audioOut);

    // Timing (media_inspector_timing.cpp).
    // Fills timing_ when it is none: from the cached transport analyser for
    // types 8 and 13, by measureFileTiming for every other type.  False
    // when nothing could be measured (timing_ stays none).  A file whose
    // measurement failed is not measured again until the next open: the
    // same bytes give the same failure.
    bool ensureTiming();
    // The time summary of the cached TsDemuxer or Transport130Demuxer, in
    // 100-ns units or -1 in every time field; false when none is cached.
    bool transportTiming(TimingSummary& out) const;
    // The measurement of program streams (from their time stamps) and MP4
    // files (from the described tracks); false for every other type.
    bool measureFileTiming(TimingSummary& out);

    // MP4 files.

    // Step 7 of the open operation: the file facts of the MP4 parser.
    void takeMp4Facts(Mp4StreamParser& parser);
    // The box tree of the open MP4 file, loaded from `source` when it is not
    // loaded yet; null when the file has none.
    const Box* mp4BoxTree(ByteSource& source);
    int32_t findMp4FieldOrder(const StreamDescription& d, ByteSource& source, double* frameRate);

    InnerUnknown inner_;
    IUnknown* outer_;
    std::atomic<ULONG> refCount_{0};
    LiveObjectToken liveObject_;

    // The key-frame index job (media_inspector_indexing.cpp): its record,
    // shared with the worker thread, the store factory given by the host
    // and the class the store is created by without one.
    std::unique_ptr<IndexJob> indexJob_;
    WorkerThread indexWorker_;
    MediaIndexStoreFactory indexStoreFactory_{};
    CLSID indexStoreClassId_ = CLSID_MediaIndexStore;

    // The file opened last.
    PathChar path_[kMaxPathChars + 1] = {};
    int32_t containerType_ = 0;
    std::unique_ptr<TimingSummary> timing_;
    // measureFileTiming found nothing in the file opened last.
    bool timingFailed_ = false;
    std::unique_ptr<VideoSummary> videoSummary_;
    std::unique_ptr<AudioSummary> audioSummary_;
    std::unique_ptr<AudioSummaryEx> audioSummaryEx_;
    std::unique_ptr<MpegAudioInfo> mpegAudioInfo_;
    std::unique_ptr<SurroundAudioInfo> surroundAudioInfo_;
    // File position of the cached transport analysers and of the last
    // re-open; -1 for none.
    int64_t cachedStartOffset_ = -1;
    std::unique_ptr<CodecConfigRecord> codecConfig_;
    uint8_t transfer11_ = 0;
    // 90 kHz ticks from the program-stream parsers (100-ns units from the
    // transport key-frame search); -1 when unknown.
    int64_t firstVideoTime_ = -1;
    int32_t fieldCodingMode_ = 0;
    // Facts of MP4 files.
    uint8_t wzkqFlag_ = 0;
    uint8_t identifiedFlag_ = 0;
    uint8_t hasVideo_ = 0;
    uint8_t hasAudio_ = 0;
    uint8_t movieFirst_ = 0;
    uint8_t registrationFlag_ = 0;
    // The stream_type values of the video and audio streams the last
    // transport-stream selection read (0 for none).
    int32_t selectedStreamTypes_[2] = {0, 0};
    MediaDateTime creationDate_{};
    int32_t thumbnailLength_ = 0;
    std::unique_ptr<uint8_t[]> thumbnail_;
    int32_t detectionHint_ = 0;
    // kPropertyExtendedDetection as the host set it, and whether the file
    // opened last was opened with it (its results follow that choice).
    int32_t extendedDetection_ = 0;
    bool openedExtended_ = false;
    // The timing of the file opened last is an estimate (per file).
    uint8_t timingEstimated_ = 0;
    int32_t aacProfileCode_ = 0;

    // Cached transport analysers.
    struct TsDemuxerDelete {
        void operator()(TsDemuxer* demuxer) const;
    };
    struct Transport130DemuxerDelete {
        void operator()(Transport130Demuxer* demuxer) const;
    };
    // Made by the transport operations, freed by the per-file reset or by a
    // refresh for another start position.
    std::unique_ptr<TsDemuxer, TsDemuxerDelete> tsDemuxer_;
    std::unique_ptr<Transport130Demuxer, Transport130DemuxerDelete> transport130Demuxer_;

    // Timing state.

    // MP4 state.
    // The box tree of the open MP4 file, loaded on demand by the
    // field-order finders (or handed over by the MP4 parser); freed by the
    // per-file reset.
    BoxTree boxTree_;
};

}  // namespace mediainspect
