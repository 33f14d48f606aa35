// Creation of an outside component by class ID, as the index job makes its
// store when the host gave no factory.
#pragma once

#include "mediainspect/com_types.h"

namespace mediainspect {

// Creates an object of class `classId` and asks it for `iid`; *out holds
// one reference on success and null otherwise.  Windows: CoCreateInstance
// of an in-process server (CLSCTX_INPROC_SERVER) in the calling thread's
// apartment, which the caller has entered (the index worker enters the
// multithreaded one).  Elsewhere there is no system class registry to
// create from: REGDB_E_CLASSNOTREG (0x80040154) for every class.
HRESULT createInstance(REFCLSID classId, REFIID iid, void** out);

}  // namespace mediainspect
