// mediainspect_indexstore.dll: the SQLite index store as a COM class of its
// own (CLSID_MediaIndexStore), so that Windows hosts, and the
// MediaInspector's index job when the host gave it no factory, create it
// by class ID.  The server has one class; its registration, counters and
// registry access are the component server's own code, compiled in again.
//
// The database: the string value "DatabasePath" of the class's key
// (HKEY_CLASSES_ROOT\CLSID\{class ID}), read whenever a store is made,
// else %LOCALAPPDATA%\mediainspect\mediainspect-index.sqlite.
#include <windows.h>

#include <array>
#include <atomic>
#include <new>
#include <string>

#include "com/class_factory.h"
#include "com/registration.h"
#include "com/server_counters.h"
#include "indexstore/sqlite_index_store.h"
#include "mediainspect/index_store.h"
#include "platform/module_path.h"
#include "platform/registry.h"

namespace mediainspect {

namespace {

constexpr const char* kDatabasePathValue = "DatabasePath";

// A store handed to a host: the SQLite store, counted as a live object of
// this server for as long as it exists.
class ServedIndexStore final : public IMediaIndexStore {
public:
    explicit ServedIndexStore(IMediaIndexStore* inner) : inner_(inner) {}
    ServedIndexStore(const ServedIndexStore&) = delete;
    ServedIndexStore& operator=(const ServedIndexStore&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) {
            return E_POINTER;
        }
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMediaIndexStore)) {
            *ppvObject = static_cast<IMediaIndexStore*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return refCount_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0) {
            delete this;
        }
        return count;
    }
    HRESULT STDMETHODCALLTYPE Open(const PathChar* mediaPath, int32_t flags,
                                   uint64_t* handle) override {
        return inner_->Open(mediaPath, flags, handle);
    }
    HRESULT STDMETHODCALLTYPE AddEntry(uint64_t handle, int32_t attribute, uint64_t time,
                                       int32_t valueSize, const uint8_t* value) override {
        return inner_->AddEntry(handle, attribute, time, valueSize, value);
    }
    HRESULT STDMETHODCALLTYPE RemoveEntries(uint64_t handle, int32_t attribute, uint64_t fromTime,
                                            uint64_t toTime) override {
        return inner_->RemoveEntries(handle, attribute, fromTime, toTime);
    }
    HRESULT STDMETHODCALLTYPE Close(uint64_t handle, int32_t flags, int32_t* status) override {
        return inner_->Close(handle, flags, status);
    }

private:
    ~ServedIndexStore() { inner_->Release(); }

    IMediaIndexStore* inner_;
    std::atomic<ULONG> refCount_{0};
    LiveObjectToken liveObject_;
};

// UTF-8 of a wide text; empty when it has none.
std::string utf8Of(const wchar_t* text, int length) {
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), needed, nullptr, nullptr) !=
        needed) {
        return {};
    }
    return out;
}

// The database the class's stores write to (see the top of the file);
// empty when neither setting is there.
std::string databasePath() {
    std::string path;
    if (registryGetString(classKeyPath(CLSID_MediaIndexStore), kDatabasePathValue, path) ==
            kRegistryOk &&
        !path.empty()) {
        return path;
    }
    wchar_t base[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    const std::string local = utf8Of(base, static_cast<int>(length));
    return local.empty() ? local : local + "\\mediainspect\\mediainspect-index.sqlite";
}

HRESULT createServedStore(IUnknown* outer, IUnknown** nonDelegating) {
    *nonDelegating = nullptr;
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    IMediaIndexStore* inner = nullptr;
    std::string path;
    try {
        path = databasePath();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT created = createSqliteIndexStore(path, &inner);
    if (FAILED(created)) {
        return created;
    }
    auto* store = new (std::nothrow) ServedIndexStore(inner);
    if (store == nullptr) {
        inner->Release();
        return E_OUTOFMEMORY;
    }
    *nonDelegating = store;
    return S_OK;
}

// The store is made and used on the index job's worker thread, which is in
// the multithreaded apartment, and a host may make it on a thread of either
// kind.  "Both" lets COM hand it out directly in whichever apartment creates
// it, with no proxy or apartment thread of COM's own in between.  The
// object may be called from more than one thread over its life (its
// reference count is atomic and SQLite is built thread-safe), but its
// handle is used by one thread at a time, as the index job does.
const std::array<ClassEntry, 1> kClassTable = {{
    {&CLSID_MediaIndexStore, "MediaIndexStore Class", &createServedStore, nullptr, "Both", nullptr},
}};

// The class factory of the store: no aggregation, LockServer as the
// component server's.
class StoreClassFactory final : public IClassFactory {
public:
    StoreClassFactory() = default;
    StoreClassFactory(const StoreClassFactory&) = delete;
    StoreClassFactory& operator=(const StoreClassFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) {
            return E_POINTER;
        }
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
            *ppvObject = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return refCount_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0) {
            delete this;
        }
        return count;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             void** ppvObject) override {
        if (ppvObject == nullptr) {
            return E_POINTER;
        }
        *ppvObject = nullptr;
        IUnknown* object = nullptr;
        const HRESULT created = kClassTable[0].create(pUnkOuter, &object);
        if (FAILED(created)) {
            return created;
        }
        object->AddRef();
        const HRESULT result = object->QueryInterface(riid, ppvObject);
        object->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
        if (fLock) {
            addServerLock();
        } else {
            removeServerLock();
        }
        return S_OK;
    }

private:
    ~StoreClassFactory() = default;

    std::atomic<ULONG> refCount_{0};
};

}  // namespace

// The class table that self-registration (com/registration.cpp) walks.
std::span<const ClassEntry> classTable() {
    return kClassTable;
}

const ClassEntry* findClassEntry(REFCLSID classId) {
    for (const ClassEntry& entry : kClassTable) {
        if (IsEqualGUID(*entry.classId, classId)) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace mediainspect

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        mediainspect::setModuleHandle(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) {
        return E_NOINTERFACE;
    }
    if (mediainspect::findClassEntry(rclsid) == nullptr) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    auto* factory = new (std::nothrow) mediainspect::StoreClassFactory();
    if (factory == nullptr) {
        return E_OUTOFMEMORY;
    }
    factory->AddRef();
    *ppv = static_cast<IClassFactory*>(factory);
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return mediainspect::serverCanUnload() ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    return mediainspect::registerServer(true);
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return mediainspect::registerServer(false);
}
