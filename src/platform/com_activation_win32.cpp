/*
 * Passes a request with a non-null out to COM and returns its HRESULT unchanged.
 */
#include "platform/com_activation.h"

#include <windows.h>
// windows.h must come first.
#include <objbase.h>

namespace mediainspect {

HRESULT createInstance(REFCLSID classId, REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    // The null outer unknown creates the object standalone, not as part of an aggregate.
    return CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, iid, out);
}

}  // namespace mediainspect
