// What a host compiles against to use the component: the MediaInspector's
// class ID, its four interfaces and their IDs, the numbered properties, and
// the exports of the in-process server.
//
// A host gets the class factory with DllGetClassObject(CLSID_MediaInspector,
// IID_IClassFactory, ...), creates the object with CreateInstance and asks it
// for IMediaInspector; the other interfaces are reached with QueryInterface.
// The object serves one thread at a time and keeps the results of the file
// opened last.  Every method reports failures as HRESULTs and never throws.
//
// The order of the methods inside each interface is part of the binary
// interface: new methods are only ever added at the end.
#pragma once

#include <cstdint>

#include "mediainspect/com_types.h"
#include "mediainspect/path_char.h"
#include "mediainspect/records.h"

namespace mediainspect {

// {274dfa9a-d1dd-4bd6-b879-6fd65a9beba9}
inline constexpr CLSID CLSID_MediaInspector = {
    0x274dfa9a, 0xd1dd, 0x4bd6, {0xb8, 0x79, 0x6f, 0xd6, 0x5a, 0x9b, 0xeb, 0xa9}};

// {ed0004bd-fc6a-48e0-9fb5-593d83303a6f}
inline constexpr IID IID_IMediaInspector = {
    0xed0004bd, 0xfc6a, 0x48e0, {0x9f, 0xb5, 0x59, 0x3d, 0x83, 0x30, 0x3a, 0x6f}};
// Three further IDs under which hosts built against earlier revisions ask for
// IMediaInspector; they lead to the same interface pointer.
// {b9e6ad74-c965-4a21-b5fa-a6d16c67eef2}
inline constexpr IID IID_IMediaInspectorAlias1 = {
    0xb9e6ad74, 0xc965, 0x4a21, {0xb5, 0xfa, 0xa6, 0xd1, 0x6c, 0x67, 0xee, 0xf2}};
// {ab221f69-a1c9-4eab-9292-c7388ae79a5d}
inline constexpr IID IID_IMediaInspectorAlias2 = {
    0xab221f69, 0xa1c9, 0x4eab, {0x92, 0x92, 0xc7, 0x38, 0x8a, 0xe7, 0x9a, 0x5d}};
// {e16668b2-5a72-4e2f-a3a3-f3685fea995a}
inline constexpr IID IID_IMediaInspectorAlias3 = {
    0xe16668b2, 0x5a72, 0x4e2f, {0xa3, 0xa3, 0xf3, 0x68, 0x5f, 0xea, 0x99, 0x5a}};
// {4003526e-862b-406d-a08f-46a7ee4652fb}
inline constexpr IID IID_IMediaIndexing = {
    0x4003526e, 0x862b, 0x406d, {0xa0, 0x8f, 0x46, 0xa7, 0xee, 0x46, 0x52, 0xfb}};
// {30ed78b9-c4f7-4764-aad1-4ec643cd9550}
inline constexpr IID IID_IMediaProperties = {
    0x30ed78b9, 0xc4f7, 0x4764, {0xaa, 0xd1, 0x4e, 0xc6, 0x43, 0xcd, 0x95, 0x50}};
// {03711b9a-434d-425a-b940-37dd35b41db3}
inline constexpr IID IID_IMediaPictures = {
    0x03711b9a, 0x434d, 0x425a, {0xb9, 0x40, 0x37, 0xdd, 0x35, 0xb4, 0x1d, 0xb3}};

// Size of the area GetVideoInfo writes: the first 36 bytes of a VideoSummary.
inline constexpr uint32_t kVideoInfoBytes = 36;

// Ids of IMediaProperties.  GetProperty answers 4 to 17 and 0x1008;
// SetProperty takes kPropertyDetectionHint, the two identification texts,
// the index store factory and the trace log path.
enum MediaProperty : int32_t {
    kPropertyCodecConfig = 4,         // CodecConfigRecord (51208 bytes)
    kPropertyTransfer11 = 5,          // u8: MPEG-2 transfer_characteristics 11 signalled
    kPropertyFirstVideoTime = 6,      // two i32, low word first
    kPropertyFieldCodingMode = 7,     // i32: H.264 1 MBAFF, 2 field pictures, else 0
    kPropertyWzkqFlag = 8,            // u8
    kPropertyIdentified = 9,          // u8: an identified camera MP4 file
    kPropertyCreationDate = 10,       // MediaDateTime (16 bytes)
    kPropertyThumbnailLength = 11,    // i32
    kPropertyThumbnail = 12,          // thumbnailLength bytes
    kPropertyMovieFirst = 13,         // u8: the MP4 movie box precedes the media data
    kPropertyRegistration = 14,       // u8: transport-stream registration descriptor seen
    kPropertyHasVideo = 15,           // u8
    kPropertyHasAudio = 16,           // u8
    kPropertyAacProfile = 17,         // i32: 0 AAC LC, 1 HE-AAC (SBR), 2 other
    kPropertyDetectionHint = 0x1001,  // i32, set only: 13 enables the 130-byte transport test
    // i32, set and get, 0 by default.  1: bare H.264, MPEG audio, AC-3, DTS
    // and ADTS AAC elementary streams are recognised (container types 15 to
    // 19), and the elementary streams 10 to 12 and 15 to 19 are described at
    // Open and timed.  0: every result is that of the plain component.
    kPropertyExtendedDetection = 0x1002,
    // Set only, value a NUL-terminated 8-bit text; process-wide: the camera
    // identification text of MP4 user data (at most 22 characters) and the
    // text of "TAGS" items (at most 23).  Empty (the default) identifies no
    // file.
    kPropertyCameraIdentification = 0x1003,
    kPropertyTagsIdentification = 0x1004,
    // Set only, value a MediaIndexStoreFactory (index_store.h), copied: how
    // the next index jobs create their store.  A null create function
    // leaves them without one (result 2).
    kPropertyIndexStoreFactory = 0x1005,
    // Set only, value a NUL-terminated UTF-8 path; process-wide: the log
    // file that the duration measurement's program-stream readers append a
    // trace of every header to.  Empty (the default) writes none.
    kPropertyTraceLogPath = 0x1006,
    // Set only, value a CLSID (16 bytes), copied: the class of the store
    // that the next index jobs create when no factory is set
    // (kPropertyIndexStoreFactory with a null create function, the
    // default).  CLSID_MediaIndexStore (index_store.h) by default.
    kPropertyIndexStoreClassId = 0x1007,
    // Get only, two i32: the stream_type of the video and of the audio
    // stream that the last OpenTransportSelection of a transport stream
    // read (0 where none), e.g. 0x0F AAC in ADTS, 0x11 AAC in LATM.
    kPropertySelectedStreamTypes = 0x1008,
    // Get only, u8: 1 when the duration of the file opened last is an
    // estimate (an elementary stream larger than the read budget, measured
    // from its head and tail, or a rate assumed rather than counted), else
    // 0.  Measures the timing first when no duration was requested yet;
    // E_FAIL when the file has no timing.
    kPropertyTimingEstimated = 0x1009
};

// The host's completion callback of the key-frame index job: called once,
// on the job's thread, with the job's result code (0 done, 1 not a program
// stream, 2 index store failure, 3 write failure or cancelled).  Its own
// result is ignored.
using IndexingCompletion = HRESULT(STDMETHODCALLTYPE*)(void* userValue, int32_t resultCode);

// Opening files and reading what they hold.  Every result method works on
// the file opened last; "no file" means no Open yet or one that found
// container type 0.
struct IMediaInspector : public IUnknown {
    // Opens the file at `path` (NUL-terminated UTF-16, fewer than 260
    // characters), detects its container and, for program streams,
    // summarises its first video and first audio stream.  Writes the
    // container type (0 to 13) to *containerType.  A missing, unreadable or
    // unrecognised file is no error: S_OK with type 0.
    // E_INVALIDARG: null argument or a path of 260 characters or more.
    // E_OUTOFMEMORY: the file source could not be allocated.
    virtual HRESULT STDMETHODCALLTYPE Open(const PathChar* path, int32_t* containerType) = 0;
    // As Open, with the path in the system's 8-bit encoding (the ANSI code
    // page on Windows, UTF-8 elsewhere).  E_INVALIDARG also for a path that
    // is not valid in that encoding.
    virtual HRESULT STDMETHODCALLTYPE OpenAnsi(const char* path, int32_t* containerType) = 0;
    // Duration of the open file in 100-ns units: the later end time minus
    // the start time.  S_OK, E_INVALIDARG (null or no file), E_FAIL.
    virtual HRESULT STDMETHODCALLTYPE GetDuration(int64_t* duration) = 0;
    // The timing measurement the duration comes from.  S_OK, E_INVALIDARG
    // (null or no file), E_FAIL.
    virtual HRESULT STDMETHODCALLTYPE GetTimingSummary(TimingSummary* out) = 0;
    // Writes bytes 0-3 and 8-35 of the VideoSummary into the 36-byte area
    // `out`; bytes 4-7 of the area are left as they are.  E_INVALIDARG (null
    // or no file), E_NOTIMPL (no video stream summarised).
    virtual HRESULT STDMETHODCALLTYPE GetVideoInfo(void* out) = 0;
    // Copies the 48-byte VideoSummary.  E_INVALIDARG, E_NOTIMPL as above.
    virtual HRESULT STDMETHODCALLTYPE GetVideoSummary(VideoSummary* out) = 0;
    // Copies the 28-byte AudioSummary.  E_INVALIDARG, E_NOTIMPL as above.
    virtual HRESULT STDMETHODCALLTYPE GetAudioInfo(AudioSummary* out) = 0;
    // Copies the MpegAudioInfo of MPEG audio.  E_INVALIDARG, E_NOTIMPL.
    virtual HRESULT STDMETHODCALLTYPE GetMpegAudioInfo(MpegAudioInfo* out) = 0;
    // Copies the SurroundAudioInfo of AC-3, DTS, TrueHD/MLP audio.
    // E_INVALIDARG for null only, E_FAIL when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetSurroundAudioInfo(SurroundAudioInfo* out) = 0;
    // Transport streams: the programs found from the file position
    // (offsetLow, offsetHigh).  *count = program count, pmtPids[i] = the PMT
    // PID of program i (room for every program).  E_INVALIDARG when the file
    // is no transport stream, E_OUTOFMEMORY, E_FAIL (no program known).
    virtual HRESULT STDMETHODCALLTYPE GetTsPrograms(int32_t* count, int32_t* pmtPids,
                                                    uint32_t offsetLow, uint32_t offsetHigh) = 0;
    // Transport streams: the video and audio PIDs of the program whose PMT
    // PID is `program`; 130-byte transports: the video and audio channels
    // (program not used).  The id arrays may be null.  E_POINTER (null
    // count), E_INVALIDARG (other containers), E_OUTOFMEMORY, E_FAIL.
    virtual HRESULT STDMETHODCALLTYPE GetProgramStreams(int32_t program, int32_t* videoCount,
                                                        int32_t* videoIds, int32_t* audioCount,
                                                        int32_t* audioIds, uint32_t offsetLow,
                                                        uint32_t offsetHigh) = 0;
    // Transport streams and 130-byte transports: re-reads the file from the
    // position with the chosen video and audio stream (id 0 or less: none)
    // and replaces the summaries; copies them to the outputs that are not
    // null.  E_INVALIDARG (other containers), E_OUTOFMEMORY, E_FAIL.
    virtual HRESULT STDMETHODCALLTYPE OpenTransportSelection(
        int32_t videoId, int32_t videoType, int32_t audioId, int32_t audioType, uint32_t offsetLow,
        uint32_t offsetHigh, VideoSummary* videoOut, AudioSummaryEx* audioOut) = 0;
    // Program streams: re-reads the file from the position and replaces the
    // summaries; copies them to the outputs that are not null.  S_OK also
    // when nothing was found.  E_INVALIDARG (other containers),
    // E_OUTOFMEMORY.
    virtual HRESULT STDMETHODCALLTYPE OpenProgramStreamAt(uint32_t offsetLow, uint32_t offsetHigh,
                                                          VideoSummary* videoOut,
                                                          AudioSummaryEx* audioOut) = 0;
    // Kept for the binary interface; always E_NOTIMPL.
    virtual HRESULT STDMETHODCALLTYPE Reserved1(void* a, void* b, void* c, void* d) = 0;
    // Kept for the binary interface; always E_NOTIMPL.
    virtual HRESULT STDMETHODCALLTYPE Reserved2(void* a, void* b, void* c, void* d, void* e,
                                                void* f, void* g) = 0;

protected:
    IMediaInspector() = default;
    IMediaInspector(const IMediaInspector&) = default;
    IMediaInspector& operator=(const IMediaInspector&) = default;
    ~IMediaInspector() = default;
};

// The background job that exports a key-frame index of a program stream.
struct IMediaIndexing : public IUnknown {
    // Starts the job for the file at `path`; `callback` (userValue, result)
    // is called when it ends.  S_OK also for an empty file (then no job is
    // started).  E_INVALIDARG (null callback), E_OUTOFMEMORY, E_FAIL (not a
    // program stream).  Only one job at a time.
    virtual HRESULT STDMETHODCALLTYPE StartIndexing(const PathChar* path,
                                                    IndexingCompletion callback,
                                                    void* userValue) = 0;
    // Percent of the file done, 0 before any job.  E_INVALIDARG for null.
    virtual HRESULT STDMETHODCALLTYPE GetIndexingProgress(int32_t* percent) = 0;
    // Cancels a running job and waits for its thread to end.  S_OK.
    virtual HRESULT STDMETHODCALLTYPE StopIndexing() = 0;

protected:
    IMediaIndexing() = default;
    IMediaIndexing(const IMediaIndexing&) = default;
    IMediaIndexing& operator=(const IMediaIndexing&) = default;
    ~IMediaIndexing() = default;
};

// Numbered properties (MediaProperty).
struct IMediaProperties : public IUnknown {
    // kPropertyDetectionHint: *value (an i32) is given to detection on every
    // later Open.  kPropertyCameraIdentification and
    // kPropertyTagsIdentification: value is a NUL-terminated 8-bit text that
    // becomes the process-wide identification text for every later Open of
    // an MP4 file (in every object); a longer text than the kept 22 (23)
    // characters is cut, and only that many characters are read; an empty
    // text identifies no file.  E_INVALIDARG for another id or a null
    // value, E_OUTOFMEMORY when a text cannot be stored.
    // kPropertyIndexStoreFactory, kPropertyIndexStoreClassId and
    // kPropertyTraceLogPath: see their ids.
    virtual HRESULT STDMETHODCALLTYPE SetProperty(int32_t id, const void* value) = 0;
    // Writes property `id` (4 to 17, 0x1008) to `out`, which must have room
    // for it.
    // E_FAIL for a null out, an unknown id, no CodecConfigRecord (4), and an
    // unknown first video time (6; the two words -1 are still written).
    // The MP4 facts (8 to 13, 15, 16) are those of the MP4 or QuickTime file
    // opened last (0 for other files); the creation date (10) is set only
    // for identified camera files, and the thumbnail (11, 12) stays from the
    // last identified file that had one until another replaces it.  17 is
    // the profile of the last AAC stream summarised: 0 LC, 1 HE-AAC (SBR
    // signalled), 2 other.
    virtual HRESULT STDMETHODCALLTYPE GetProperty(int32_t id, void* out) = 0;

protected:
    IMediaProperties() = default;
    IMediaProperties(const IMediaProperties&) = default;
    IMediaProperties& operator=(const IMediaProperties&) = default;
    ~IMediaProperties() = default;
};

// Writing pictures the host decoded as uncompressed BMP files: the 14-byte
// file header, the 40-byte information header, then exactly
// width x height x bytes-per-pixel bytes of `pixels`, bottom row first as
// BMP stores them (the writer adds no row padding).  An existing file is
// replaced.  Every failure is E_INVALIDARG.
struct IMediaPictures : public IUnknown {
    // 24 bits per pixel; path in the system's 8-bit encoding.
    virtual HRESULT STDMETHODCALLTYPE WriteBitmap24(const uint8_t* pixels, int32_t width,
                                                    int32_t height, const char* path) = 0;
    // format 0: 24 bits per pixel, 1: 32 bits per pixel; any other format
    // writes the two headers only, with bit count and image size 0.  Path
    // in UTF-16.
    virtual HRESULT STDMETHODCALLTYPE WriteBitmap(const uint8_t* pixels, int32_t format,
                                                  int32_t width, int32_t height,
                                                  const PathChar* path) = 0;

protected:
    IMediaPictures() = default;
    IMediaPictures(const IMediaPictures&) = default;
    IMediaPictures& operator=(const IMediaPictures&) = default;
    ~IMediaPictures() = default;
};

}  // namespace mediainspect

// The exports of the in-process server.
extern "C" {
// The class factory of class `rclsid` as interface `riid` (IID_IUnknown or
// IID_IClassFactory).  E_NOINTERFACE, CLASS_E_CLASSNOTAVAILABLE,
// E_OUTOFMEMORY, E_POINTER (null ppv).
HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
// S_OK when no object is alive and no server lock is held, else S_FALSE.
HRESULT STDAPICALLTYPE DllCanUnloadNow();
// Self-registration: writes (DllRegisterServer) or removes
// (DllUnregisterServer) the class keys of every class; S_OK or the
// registry's error as 0x80070000 | code.
HRESULT STDAPICALLTYPE DllRegisterServer();
HRESULT STDAPICALLTYPE DllUnregisterServer();
}
