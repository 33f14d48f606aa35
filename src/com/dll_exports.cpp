// The exports of the in-process server that hosts call: the class factory,
// the unload query and self-registration.
#include <new>

#include "com/class_factory.h"
#include "com/registration.h"
#include "com/server_counters.h"
#include "mediainspect/media_inspector.h"

using mediainspect::ClassEntry;
using mediainspect::ClassFactory;

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) {
        return E_NOINTERFACE;
    }
    const ClassEntry* entry = mediainspect::findClassEntry(rclsid);
    if (entry == nullptr) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    auto* factory = new (std::nothrow) ClassFactory(*entry);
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
