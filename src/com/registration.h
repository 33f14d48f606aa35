// Self-registration of the server's classes: the COM keys of every class
// entry under the root of classes.
//   CLSID\{class ID}                    default value: the display name
//   CLSID\{class ID}\InprocServer32     default value: the library's path,
//                                       ThreadingModel: the class's model
#pragma once

#include <string>
#include <string_view>

#include "com/class_factory.h"
#include "mediainspect/com_types.h"

namespace mediainspect {

inline constexpr const char* kInprocServerKey = "InprocServer32";
inline constexpr const char* kThreadingModelValue = "ThreadingModel";

// The 38-character registry form of a GUID, braces included, hexadecimal
// digits in upper case: {274DFA9A-D1DD-4BD6-B879-6FD65A9BEBA9}.
std::string guidRegistryString(REFGUID guid);

// "CLSID\{class ID}", the class's registration key.
std::string classKeyPath(REFCLSID classId);

// Writes the class's keys naming `libraryPath` as its server; S_OK or
// 0x80070000 | the registry's error code.
HRESULT writeClassKeys(const ClassEntry& entry, std::string_view libraryPath);
// Removes the class's registration key with all its subkeys; S_OK when it
// is gone (also when it was never there), E_FAIL for an entry without a
// key name.
HRESULT removeClassKeys(const ClassEntry& entry);

// DllRegisterServer (true) and DllUnregisterServer (false) over every class
// entry, with the path of the loaded library.
HRESULT registerServer(bool registering);

// 0x80070000 | code for a system error code, S_OK for 0.
constexpr HRESULT hresultFromSystemError(int32_t code) {
    return code == 0 ? S_OK
                     : static_cast<HRESULT>(0x80070000U | (static_cast<uint32_t>(code) & 0xFFFFU));
}

}  // namespace mediainspect
