// The class table of the in-process server and the class factory that
// DllGetClassObject hands out for one of its entries.
#pragma once

#include <atomic>
#include <span>

#include "mediainspect/com_types.h"

namespace mediainspect {

// One class the server makes.
struct ClassEntry {
    const CLSID* classId;
    const char* displayName;
    // Builds an object aggregated in `outer` (null: not aggregated) and
    // answers its non-delegating IUnknown without a reference added;
    // E_OUTOFMEMORY when it cannot be allocated.
    HRESULT (*create)(IUnknown* outer, IUnknown** nonDelegating);
    // Called at library load (true) and unload (false); null for none.
    void (*processInit)(bool loading);
    // The ThreadingModel value of the class's InprocServer32 key.
    const char* threadingModel;
    // DirectShow filter registration data; null for a class that is not a
    // filter (then self-registration writes the COM keys alone).
    const void* filterData;
};

// The server's classes: one entry, the MediaInspector.
std::span<const ClassEntry> classTable();
// The entry of a class ID; null when the server has no such class.
const ClassEntry* findClassEntry(REFCLSID classId);

// A factory per DllGetClassObject call.  Its reference count starts at 0
// and it deletes itself when the count returns to 0.  Factories are not
// counted as live objects; LockServer keeps the server loaded instead.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(const ClassEntry& entry) : entry_(entry) {}
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    // IUnknown and IClassFactory; E_POINTER for a null out pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // E_POINTER for null ppvObject; E_NOINTERFACE for an aggregated
    // creation with an interface other than IUnknown; the creation
    // function's error; otherwise the result of asking the new object for
    // riid (a failed query destroys the object).
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             void** ppvObject) override;
    // Adds (fLock true) or removes one server lock; S_OK.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

private:
    ~ClassFactory() = default;

    const ClassEntry& entry_;
    std::atomic<ULONG> refCount_{0};
};

}  // namespace mediainspect
