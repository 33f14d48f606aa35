// Finding, loading and calling the component as a host does: the class ID
// is looked up in the registry (or a library path is given), the library is
// loaded at run time and the object is made by its class factory.  On
// Windows without a library path, CoCreateInstance does all of it.
#pragma once

#include <string>

#include "mediainspect/media_inspector.h"

namespace mediainspect::tool {

// A library path given on the command line (--library); empty: look the
// class up in the registry.
void setComponentLibrary(const std::string& path);
[[nodiscard]] const std::string& componentLibrary();

// The library file next to this program (libmediainspect.so or
// mediainspect.dll in the tool's own directory); empty when unknown.
std::string libraryBesideTool();

// Creates a MediaInspector and answers its interface `iid`.  False and a
// message when the class is not registered, its library cannot be loaded
// or the class factory refuses.
bool createInspectorObject(REFIID iid, void** object, std::string& error);

// Loads the library at `path` and calls its DllRegisterServer (true) or
// DllUnregisterServer (false).  False and a message when the library cannot
// be loaded or the export fails.
bool callRegistrationExport(const std::string& path, bool registering, std::string& error);

// "0x80004002" and the like.
std::string formatHresult(HRESULT hr);

}  // namespace mediainspect::tool
