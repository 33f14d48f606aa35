#include "platform/com_activation.h"

namespace mediainspect {

namespace {
// REGDB_E_CLASSNOTREG: the class is not registered.
constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80040154U);
}  // namespace

// Hosts on these systems give the component a store factory
// (kPropertyIndexStoreFactory); the tool's `index` command does.
HRESULT createInstance(REFCLSID /*classId*/, REFIID /*iid*/, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    return kClassNotRegistered;
}

}  // namespace mediainspect
