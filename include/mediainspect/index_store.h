// The outside index store of the key-frame index job: a component that keeps
// numbered, time-keyed attributes per media file.  The job opens the media
// file's attributes, adds one entry per key frame under attribute 31 (the
// entry's time is the key frame's video time in 100-ns units, its value the
// 8-byte file position of the pack that begins it), removes them all again
// when the job fails or is cancelled, and closes the handle.
//
// A host chooses the store by giving the MediaInspector a factory
// (IMediaProperties::SetProperty with kPropertyIndexStoreFactory).  Without
// one, the job creates the store by class ID on its own thread
// (kPropertyIndexStoreClassId, CLSID_MediaIndexStore unless set): through
// COM on Windows (CoCreateInstance, in-process server); elsewhere no class
// can be created that way, and the job ends with result 2 (no store).
#pragma once

#include <cstdint>

#include "mediainspect/com_types.h"
#include "mediainspect/path_char.h"

namespace mediainspect {

// The index store that ships with the component: entries in an SQLite
// database, served by mediainspect_indexstore.dll.
// {9536D3D0-B31C-455A-AF1E-CE8CB002A52D}
inline constexpr CLSID CLSID_MediaIndexStore = {
    0x9536d3d0, 0xb31c, 0x455a, {0xaf, 0x1e, 0xce, 0x8c, 0xb0, 0x02, 0xa5, 0x2d}};

// Attribute number of key-frame index entries.
inline constexpr int32_t kKeyFrameIndexAttribute = 31;

// {0227881a-7348-4a20-879d-2f057ff37208}
inline constexpr IID IID_IMediaIndexStore = {
    0x0227881a, 0x7348, 0x4a20, {0x87, 0x9d, 0x2f, 0x05, 0x7f, 0xf3, 0x72, 0x08}};

struct IMediaIndexStore : public IUnknown {
    // Opens the attributes of the media file at the NUL-terminated path;
    // *handle names them in the calls below.  Changes made through the
    // handle take effect together when it is closed.
    virtual HRESULT STDMETHODCALLTYPE Open(const PathChar* mediaPath, int32_t flags,
                                           uint64_t* handle) = 0;
    // Adds (or replaces) the entry of `attribute` at `time`.
    virtual HRESULT STDMETHODCALLTYPE AddEntry(uint64_t handle, int32_t attribute, uint64_t time,
                                               int32_t valueSize, const uint8_t* value) = 0;
    // Removes the entries of `attribute` whose time lies in [fromTime,
    // toTime] (compared as unsigned values).
    virtual HRESULT STDMETHODCALLTYPE RemoveEntries(uint64_t handle, int32_t attribute,
                                                    uint64_t fromTime, uint64_t toTime) = 0;
    // Closes the handle; *status is 0 when every change was kept.
    virtual HRESULT STDMETHODCALLTYPE Close(uint64_t handle, int32_t flags, int32_t* status) = 0;

protected:
    IMediaIndexStore() = default;
    IMediaIndexStore(const IMediaIndexStore&) = default;
    IMediaIndexStore& operator=(const IMediaIndexStore&) = default;
    ~IMediaIndexStore() = default;
};

// How the index job creates its store: create(context, &store) answers a
// new store with one reference, which the job releases at its end.  The
// job calls it on its own thread.
struct MediaIndexStoreFactory {
    HRESULT(STDMETHODCALLTYPE* create)(void* context, IMediaIndexStore** store);
    void* context;
};

}  // namespace mediainspect
