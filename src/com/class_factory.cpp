#include "com/class_factory.h"

#include <array>
#include <new>

#include "com/server_counters.h"
#include "inspector/media_inspector.h"
#include "mediainspect/media_inspector.h"

namespace mediainspect {

namespace {

// The MediaInspector takes no lock and serves one call at a time on the
// thread that made it, so it is registered as "Apartment": COM then calls it
// only on the thread of the apartment it was created in and hands other
// apartments a proxy, never the object itself.  "Free" or "Both" would let
// several threads call it at once, which it is not built for.
const std::array<ClassEntry, 1> kClassTable = {{
    {&CLSID_MediaInspector, "MediaInspector Class", &MediaInspector::create, nullptr, "Apartment",
     nullptr},
}};

}  // namespace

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

HRESULT ClassFactory::QueryInterface(REFIID riid, void** ppvObject) {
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

ULONG ClassFactory::AddRef() {
    return refCount_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG ClassFactory::Release() {
    const ULONG count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        delete this;
    }
    return count;
}

HRESULT ClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    *ppvObject = nullptr;
    // An aggregate's outer object must hold the inner object's
    // non-delegating IUnknown, so nothing else may be asked for.
    if (pUnkOuter != nullptr && !IsEqualGUID(riid, IID_IUnknown)) {
        return E_NOINTERFACE;
    }
    IUnknown* object = nullptr;
    const HRESULT created = entry_.create(pUnkOuter, &object);
    if (FAILED(created)) {
        return created;
    }
    if (object == nullptr) {
        return E_OUTOFMEMORY;
    }
    object->AddRef();
    const HRESULT result = object->QueryInterface(riid, ppvObject);
    object->Release();
    return result;
}

HRESULT ClassFactory::LockServer(BOOL fLock) {
    if (fLock) {
        addServerLock();
    } else {
        removeServerLock();
    }
    return S_OK;
}

}  // namespace mediainspect
